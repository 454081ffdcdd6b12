// Windows locale identifiers (LCID) and the POSIX locales and ISO codes they
// stand for, and the ISO 639-2 language list with the Windows language
// identifiers.
//
// The LCID table answers the region items of a locale (language and
// country codes, the English country name, the Windows abbreviation of the
// language) on every machine, whatever locales it has generated, and turns
// a POSIX locale name (LANG, LC_ALL) into the identifier the agent works
// with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct LcidEntryT {
  uint32_t lcid;
  const char* posixName;    // "de_DE", "sr_RS@latin"
  const char* iso639_1;     // "de"; a three-letter code where there is no two-letter one
  const char* iso639_2;     // "deu" (the terminology code)
  const char* iso3166;      // "DE"
  const char* countryName;  // the English name of the country
  const char* abbrevName;   // the Windows abbreviation of the language ("DEU")
};

// The rows in ascending identifier order.
const LcidEntryT* LcidTable(size_t* count);
// The row of an identifier (the sort bits above the low 16 are ignored);
// null when there is none.
const LcidEntryT* FindLcid(uint32_t lcid);

// The identifier a POSIX locale name stands for: "de_DE.UTF-8", "de_DE",
// "sr_RS@latin", "de" (the language's first row). "C", "POSIX" and the
// empty name are English (United States), 0x0409; any other unknown name
// gives 0.
uint32_t LcidFromPosixName(std::string_view name);

// The language identifier (the low 16 bits of an LCID) of a language
// without sublanguage becomes that language's default locale, as Windows's
// ConvertDefaultLocale does: 0x0009 gives 0x0409. Other values are returned
// as they are.
uint32_t DefaultLcidOfLanguage(uint32_t langId);

// One row of the ISO 639-2 list, in the alphabetical order of the
// three-letter terminology codes.
struct LanguageEntryT {
  const char* code3;   // ISO 639-2/T
  const char* code3b;  // ISO 639-2/B where it differs; null otherwise
  const char* code2;   // ISO 639-1; null when the language has none
  uint16_t langId;     // the Windows language identifier; 0 when none is assigned
  const char* name;    // English name
};

const LanguageEntryT* LanguageTable(size_t* count);

// Message catalogues and reporting a failure.
//
// Every status code of the system's own (0xE0000000 | set << 16 | message)
// has its user-facing text in catalogue files, one per language, and a
// compiled-in default text where it is posted. PostError formats the
// catalogue text (or the default) with the arguments and adds it to the
// calling thread's error buffer.
//
// Entry syntax, shared by catalogue texts and compiled-in defaults:
// - plain: any text not starting with byte 0x01 or "{"; severity 4;
// - brace: "{" severity letters "}", one blank or tab skipped, the message;
// - group: groups of five fields, each introduced by byte 0x01: selector,
//   severity letters, problem, reason, solution. The message of a group is
//   its problem, reason and solution with the 0x01 bytes between them kept.
//   A group with an empty selector is taken and the walk goes on, so the
//   last such group wins; a group whose selector equals the caller's
//   selector is taken and ends the walk.
// Severity letters: "#" 0 (never posted), "m" 1, "i" 2, "w" 3, "e" 4, "f" 5;
// the last one wins, 4 when none applies. A capital letter makes the next
// letter apply only when the selector text holds it, and the letters are
// always read with an empty selector text, so a capital suppresses the
// letter after it. A compiled-in default is therefore written as byte 0x01,
// selector, 0x01, severity letters, 0x01, problem [, 0x01 reason [, 0x01
// solution]].
//
// Catalogue file "allcat.%L.cat" (numbers big-endian): the magic
// "brindlex", the record count N (4 bytes), N index records of 12 bytes (set
// 2, text length 2, message 4, text offset 4) sorted by set and message, and
// the UTF-8 entry texts they point at. Only codes with bit 0x20000000 are
// looked up in a file. A missing, short or wrongly marked file leaves the
// catalogue without file: every text then comes from the default texts.
//
// Each deliverable compiles this code in and so has its own switch and
// module catalogue; the process catalogue (the language part of the
// thread's locale) belongs to the common library and serves them all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/ArgListC.h"
#include "common/text/StringC.h"

// Status code fields.
constexpr uint32_t kErrCodeCatalogBit = 0x20000000u;
inline uint32_t ErrCodeSet(uint32_t code) { return (code >> 16) & 0xFFFu; }
inline uint32_t ErrCodeMessage(uint32_t code) { return code & 0xFFFFu; }

class ErrCatalogI {
 public:
  // The text of code into *result (and returned): the catalogue's entry, or
  // the default text read in the entry syntax, or empty; *severity receives
  // its severity (0 to 5). selector may be null (every caller passes none).
  virtual StringC* GetMessage(StringC* result, int32_t* severity, uint32_t code,
                              const char* defaultText, const StringC* selector) = 0;
  // Keeps a context text; returns 0.
  [[nodiscard]] virtual int32_t SetContext(const StringC& text) = 0;
  virtual ~ErrCatalogI() = default;
};

// A catalogue file. Reads go straight to the file (the index is never
// loaded), each bounded by the file's size, so a truncated or corrupt file
// gives "not found" rather than a read past its end.
class ErrCatalogC : public ErrCatalogI {
 public:
  // Opens the catalogue the pattern names; "%L" in it stands for the
  // language of the display language's locale (getLocale(-3)). Names are
  // Windows-shaped and go through the path mapper.
  explicit ErrCatalogC(const StringC& pattern);
  // The same with the language codes given: three-letter language, two-letter
  // language, country.
  ErrCatalogC(const StringC& pattern, const StringC& language3, const StringC& language2,
              const StringC& country);
  ~ErrCatalogC() override;
  ErrCatalogC(const ErrCatalogC&) = delete;
  ErrCatalogC& operator=(const ErrCatalogC&) = delete;

  StringC* GetMessage(StringC* result, int32_t* severity, uint32_t code, const char* defaultText,
                      const StringC* selector) override;
  int32_t SetContext(const StringC& text) override;

  bool HasFile() const { return fd_ >= 0; }
  int32_t RecordCount() const { return count_; }
  // The name that opened (as tried, before path mapping); empty without file.
  const std::string& OpenedName() const { return openedName_; }

  // The raw entry text of code; false when there is no file, the code has
  // no catalogue bit, no record matches, or a record or text cannot be read
  // in full.
  bool LookupRaw(uint32_t code, std::string* entry) const;

  // The names tried for a pattern, in order: with "%L" as language3+country,
  // language2+country, language3, language2 (codes lower-cased, the country
  // after "-"), then the pattern without the code; without "%L" the pattern
  // itself; nothing for an empty pattern.
  static std::vector<std::string> CandidateNames(const std::string& pattern,
                                                 const std::string& language3,
                                                 const std::string& language2,
                                                 const std::string& country);

 private:
  void Open(const StringC& language3, const StringC& language2, const StringC& country);
  bool OpenFile(const std::string& name);
  bool ReadAt(int64_t offset, void* buffer, size_t size) const;

  StringC pattern_;
  StringC context_;
  int fd_ = -1;
  int32_t count_ = 0;
  int64_t fileSize_ = 0;
  // The whole file when it is small enough, read once at the open: a
  // look-up then reads no more from the disk than a memory copy.
  std::string bytes_;
  bool whole_ = false;
  std::string openedName_;
};

// The system messages: the Windows text of a Win32 error (or of its
// 0x8007xxxx status) with its insert sequences made into the formatter's
// positional conversions; severity 4. Any other code gives the empty text.
//
// Linux modules carry no message tables, so the text comes from a compiled
// table of the Win32 errors the os/ layers report, else from the C
// library's description of the errno that maps to the error.
class ErrSystemCatalogC : public ErrCatalogI {
 public:
  StringC* GetMessage(StringC* result, int32_t* severity, uint32_t code, const char* defaultText,
                      const StringC* selector) override;
  // The context is not used.
  int32_t SetContext(const StringC& text) override;
};

// The per-module switch: the module catalogue, then the process catalogue
// (the language part of the thread's locale), then the default text.
class ErrCatSwitchC : public ErrCatalogI {
 public:
  StringC* GetMessage(StringC* result, int32_t* severity, uint32_t code, const char* defaultText,
                      const StringC* selector) override;
  // Passes the text to the module catalogue and the process catalogue.
  int32_t SetContext(const StringC& text) override;
};

// The module's switch, made on first use; the first call also opens the
// module catalogue: FindCatalogFolder() followed by "allcat.%L.cat".
ErrCatalogI* GetErrCatalog();
// The catalogue folder: "InstallDir", else "QXHRInstallDir", else
// "QXMRInstallDir" of HKEY_LOCAL_MACHINE "SOFTWARE\Tessvale Corp\Tessvale",
// followed by "common\" (the installed value ends with a separator); empty
// when none can be read.
StringC FindCatalogFolder();

// Frees the module's switch and catalogue: for a library that is unloaded
// again (the upload library), which must leave nothing of its own behind.
// The next GetErrCatalog makes them anew.
void ReleaseErrCatalog();

// Replaces the module catalogue and hands back the previous one (the
// caller's from then on; null when none was set). Null unsets it, so the
// next GetErrCatalog opens the catalogue file again.
ErrCatalogI* SetModuleErrCatalog(ErrCatalogI* catalog);

// Reads one value below the product's machine key for FindCatalogFolder:
// 0 and *value, or a failure status. The default reads the registry through
// getConfiguration(1); tests hand in their own. Returns the previous
// reader; null restores the default.
using CatalogFolderReaderT = int32_t (*)(const StringC& valueName, StringC* value);
CatalogFolderReaderT SetCatalogFolderReader(CatalogFolderReaderT reader);

// The entry syntax: the message of an entry (UTF-8 bytes) and its severity.
StringC SelectCatalogText(std::string_view entry, int32_t* severity, const StringC* selector);
// The severity the letters give, read with the selector text.
int32_t ParseSeverityLetters(std::string_view letters, std::string_view selectorText);

// The Windows text of a Win32 error or 0x8007xxxx status as the system
// catalogue hands it on; empty when there is none.
StringC FormatSystemMessage(uint32_t code);
// Makes the insert sequences of a Windows message text conversions of the
// formatter: "%1" (and "%1!fmt!") becomes "%1$s" (or "%1$d", "%1$u",
// "%1$x" ... by the conversion letter alone, without flags, width or
// precision), "%%" stays a literal percent, "%n" "%r" "%t" become line feed,
// carriage return and tab, "%0" ends the text, and any other "%" becomes a
// literal percent.
std::string RewriteSystemInserts(std::string_view text);

// The catalogue text of code (or the default text), formatted with args;
// *severity receives its severity (0 to 5).
void FormatErrorMessage(StringC* result, int32_t* severity, uint32_t code, const char* defaultText,
                        const ArgListC& args);

// Posts the formatted message unless its severity is 0 ("#"); returns code
// unchanged in every case, so a caller can return its result directly.
uint32_t PostError(uint32_t code, const char* defaultText, const ArgListC& args = NoArgs);

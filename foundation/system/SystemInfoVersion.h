// The program's version-information strings and the version texts built
// from them (the product name and version the banner and the inventory
// show, the copyright line, the target platform).
//
// The strings come from the version note of our own ELF files
// (foundation/system/ElfVersionNote.h), read from the file without loading it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/text/StringC.h"
#include "foundation/system/ElfVersionNote.h"

// Indexes of the version-information keys.
enum VersionKeyE : int32_t {
  kVersionBuildNumber = 0,
  kVersionCompanyName = 1,
  kVersionLegalCopyright = 2,
  kVersionOriginalFilename = 3,
  kVersionProductName = 4,
  kVersionTargetPlatform = 5,
  kVersionProductVersion = 6,
  kVersionComments = 7,
  kVersionFileVersion = 8,
  kVersionFixedInfo = 9,  // "WinPE Version": the four version numbers
  kVersionFileDescription = 10,
  kVersionInternalName = 11,
  kVersionLegalTrademarks = 12,
  kVersionPrivateBuild = 13,
  kVersionSpecialBuild = 14,
  kVersionLanguage = 15,
};

// The key name of an index ("Build Number", "CompanyName", ...); null
// outside 0 to 15.
const char* GetBrandingKeyName(int32_t index);

// Reads one version string of a file.
class VersionC {
 public:
  explicit VersionC(int32_t index) : index_(index) {}
  virtual ~VersionC();
  VersionC(const VersionC&) = delete;
  VersionC& operator=(const VersionC&) = delete;

  // The string of the program file (module is not looked at: every module
  // of this process answers with the program's note).
  char* ReadModuleString(const void* module);
  // The string of the file (a Windows-shaped or Linux name): the value of
  // the key of the index, the version numbers "a.b.c.d" for
  // kVersionFixedInfo. Always a new text (release with FreeCString), empty
  // when the file has no note or the note no such string.
  char* ReadFileString(const char* fileName);

 private:
  int32_t index_;
  ElfVersionInfoT block_;
};

// For indexes 0 to 8, 10 and 12: a new text (release with FreeCString)
// holding at most 64 bytes of the program's version string, never a part
// of a character, without trailing blanks, tabs, carriage returns and line
// feeds; for other indexes, or a missing string, an empty text.
char* GetVersionInfoString(int32_t index);
// The same cut and trim applied to a value.
std::string CutVersionString(const std::string& value);

// Version texts by kind: 0 version (with build numbers), 1 product name and
// version, 2 product name, 3 "000", 4 copyright, 5 the built-in notice, 6
// target platform; empty above 6.
StringC GetVersionText(int32_t kind);
// The same over a reader of version strings by index (tests give their own).
StringC BuildVersionText(int32_t kind, const std::function<std::string(int32_t)>& read);

// The text that stands in for a missing copyright.
const char* BuiltInNoticeText();

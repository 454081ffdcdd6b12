// The words of the launcher's descriptors and of its handling of their
// lines, in one table indexed by keyword number: 1 to 33 tags, 34 to 112
// attribute names, 113 to 173 value keywords (entry 0 is empty). Words
// that two groups use appear twice (TimeStamp, auto, created, normal,
// retain).
//
// Keyword 142 is the launcher's own package name, which the package
// description model compares a SOFTPKG's NAME with: a reverse-domain name
// on the maker's domain whose last dotted part is "Launcher".
#pragma once

#include <cstdint>

constexpr int32_t kLkiKeywordCount = 174;

// The descriptor of an application, in the application's folder.
inline constexpr char kLkiDescriptorName[] = "contents.wyc";

// The launcher's own package name (keyword 142).
inline constexpr char kLkiLauncherPackageName[] = "com.tessvale.Launcher";

// The word of keyword number index; the empty text outside the table.
const char* lki_GetKeyword(int32_t index);

// Keyword numbers the reader interprets.
namespace lki_kw {
constexpr int32_t kApplication = 1;
constexpr int32_t kAppDir = 2;
constexpr int32_t kComment = 5;
constexpr int32_t kCopyright = 6;
constexpr int32_t kDirectory = 9;
constexpr int32_t kEnvironment = 10;
constexpr int32_t kExecute = 11;
constexpr int32_t kFile = 13;
constexpr int32_t kFont = 14;
constexpr int32_t kGroup = 16;
constexpr int32_t kIcon = 17;
constexpr int32_t kInstaller = 18;
constexpr int32_t kInstExecute = 19;
constexpr int32_t kInstFile = 20;
constexpr int32_t kPreference = 22;
constexpr int32_t kReboot = 23;
constexpr int32_t kRegistry = 24;
constexpr int32_t kSAFile = 25;
constexpr int32_t kService = 26;
constexpr int32_t kTitle = 29;
constexpr int32_t kUserDomain = 30;
constexpr int32_t kVersionTag = 31;
constexpr int32_t kSelfUpdate = 32;
constexpr int32_t kSelfPatch = 33;
constexpr int32_t kAction = 35;
constexpr int32_t kBlocksize = 38;
constexpr int32_t kCommand = 40;
constexpr int32_t kDirectoryAttribute = 45;
constexpr int32_t kEncoding = 46;
constexpr int32_t kFileAttribute = 48;
constexpr int32_t kImage = 50;
constexpr int32_t kGroupAttribute = 51;
constexpr int32_t kHref = 57;
constexpr int32_t kKey = 58;
constexpr int32_t kLength = 59;
constexpr int32_t kMD5 = 65;
constexpr int32_t kName = 66;
constexpr int32_t kOriginal = 67;
constexpr int32_t kOriginalValue = 68;
constexpr int32_t kRedundant = 76;
constexpr int32_t kSection = 84;
constexpr int32_t kSize = 85;
constexpr int32_t kSource = 87;
constexpr int32_t kUpdateHref = 94;
constexpr int32_t kValue = 99;
constexpr int32_t kVersion = 101;
constexpr int32_t kVersionMethod = 102;
constexpr int32_t kXfersize = 104;
constexpr int32_t kRepairCommand = 110;
constexpr int32_t kUninstallCommand = 111;
constexpr int32_t kAuthenticode = 113;
constexpr int32_t kCallout = 115;
constexpr int32_t kFreeForm = 125;
constexpr int32_t kGzip = 128;
constexpr int32_t kWendMoor = 131;
constexpr int32_t kNone = 132;
constexpr int32_t kQuenbel = 133;
constexpr int32_t kLauncherPackage = 142;
constexpr int32_t kLauncherTitle = 143;
constexpr int32_t kSelfUpdateComment = 155;
constexpr int32_t kSet = 156;
}  // namespace lki_kw

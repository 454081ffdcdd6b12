// Version strings from the program's version note, and the version texts.
#include "foundation/system/SystemInfoVersion.h"

#include <cstring>
#include <new>

#include "common/text/CStrings.h"
#include "foundation/files/PathHelpers.h"
#include "foundation/system/SystemInfo.h"

namespace {

constexpr const char* kKeyNames[16] = {
    "Build Number",    "CompanyName",     "LegalCopyright",  "OriginalFilename",
    "ProductName",     "Target Platform", "ProductVersion",  "Comments",
    "FileVersion",     "WinPE Version",   "FileDescription", "InternalName",
    "LegalTrademarks", "PrivateBuild",    "SpecialBuild",    "Language"};

constexpr size_t kMaxVersionString = 64;
constexpr char kProductFamily[] = "Quillmark";
constexpr char kDefaultVersion[] = "11.4";
constexpr char kDefaultPlatform[] = "Windows x86";

char* NewText(const std::string& text) {
  auto* copy = new (std::nothrow) char[text.size() + 1];
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

bool IsReadableIndex(int32_t index) {
  return (index >= 0 && index <= 8) || index == 10 || index == 12;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

StringC System8(const std::string& text) { return StringC(text.c_str(), "system-8"); }

}  // namespace

const char* GetBrandingKeyName(int32_t index) {
  return index >= 0 && index < 16 ? kKeyNames[index] : nullptr;
}

VersionC::~VersionC() = default;

char* VersionC::ReadModuleString(const void* /*module*/) {
  std::string program = ProgramFilePath();
  return ReadFileString(program.c_str());
}

char* VersionC::ReadFileString(const char* fileName) {
  std::string value;
  try {
    std::string linuxPath;
    const char* key = GetBrandingKeyName(index_);
    if (key != nullptr && fileName != nullptr && fileName[0] != '\0' &&
        MapHelperPath(fileName, &linuxPath) &&
        ReadElfVersionNote(linuxPath.c_str(), &block_) == 0) {
      if (index_ == kVersionFixedInfo) {
        value = block_.NumbersText();
      } else if (const std::string* found = block_.Find(key)) {
        // The note holds UTF-8; callers take "system-8".
        StringC text(found->c_str(), "utf8");
        char* bytes = text.ToSystem8();
        if (bytes != nullptr) value = bytes;
        text.FreeSystem8(bytes);
      }
    }
  } catch (const std::bad_alloc&) {
    value.clear();
  }
  return NewText(value);
}

std::string CutVersionString(const std::string& value) {
  size_t length = value.size();
  if (length > kMaxVersionString) {
    length = kMaxVersionString;
    // Never keep the first bytes of a character that does not fit.
    while (length > 0 && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80) --length;
  }
  while (length > 0 && std::strchr(" \t\r\n", value[length - 1]) != nullptr) --length;
  return value.substr(0, length);
}

char* GetVersionInfoString(int32_t index) {
  std::string value;
  if (IsReadableIndex(index)) {
    VersionC version(index);
    char* text = version.ReadModuleString(nullptr);
    if (text != nullptr) {
      try {
        value = CutVersionString(text);
      } catch (const std::bad_alloc&) {
        value.clear();
      }
      FreeCString(text);
    }
  }
  return NewText(value);
}

const char* BuiltInNoticeText() { return "Copyright (C) Tessvale Corp. All rights reserved."; }

StringC BuildVersionText(int32_t kind, const std::function<std::string(int32_t)>& read) {
  try {
    auto version = [&]() {
      std::string text = FirstLine(read(kVersionProductVersion));
      if (text.empty()) text = kDefaultVersion;
      std::string build = read(kVersionBuildNumber);
      if (!build.empty()) {
        std::string first = FirstLine(build);
        text += " (" + first;
        size_t feed = build.find('\n');
        if (feed != std::string::npos) {
          std::string second = FirstLine(build.substr(feed + 1));
          if (second != first) text += "," + second;
        }
        text += ")";
      }
      return text;
    };
    auto product = [&]() {
      std::string name = FirstLine(read(kVersionProductName));
      return name.empty() ? std::string(kProductFamily) : name;
    };
    switch (kind) {
      case 0:
        return System8(version());
      case 1:
        return System8(product() + " " + version());
      case 2:
        return System8(product());
      case 3:
        return StringC("000", "ascii");
      case 4: {
        std::string copyright = FirstLine(read(kVersionLegalCopyright));
        return System8(copyright.empty() ? BuiltInNoticeText() : copyright);
      }
      case 5:
        return StringC(BuiltInNoticeText(), "ascii");
      case 6: {
        std::string platform = FirstLine(read(kVersionTargetPlatform));
        return System8(platform.empty() ? kDefaultPlatform : platform);
      }
      default:
        return StringC();
    }
  } catch (const std::bad_alloc&) {
    return StringC();
  }
}

StringC GetVersionText(int32_t kind) {
  return BuildVersionText(kind, [](int32_t index) {
    std::string value;
    if (char* text = GetVersionInfoString(index)) {
      value = text;
      FreeCString(text);
    }
    return value;
  });
}

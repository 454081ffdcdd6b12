// A stand-in of the upload library for the hand-off tests. Its export reads
// the four upload options through the context's preferences face and
// appends them as one line "UploadType|SourceRemove|UploadRule|UploadRuleValue"
// to the file the option StubUploadRecord names, then returns the number
// the option StubUploadResult holds (0 when empty). When the option
// StubUploadSources names a file, the option SourceFile is appended to it
// as one line. Built with WY_STUB_NO_EXPORT it exports another name only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/context/KVXWYContextI.h"

namespace {

std::u16string Utf16(const char* text) {
  std::u16string out;
  for (; *text != '\0'; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
  return out;
}

// The option's value; test values are ASCII.
std::string Read(KVXAttributeCollectionI* preferences, const char* name) {
  std::u16string wide = Utf16(name);
  BSTR bname = SysAllocString(wide.c_str());
  BSTR value = nullptr;
  std::string out;
  if (preferences->GetAttribute(bname, &value) == 0 && value != nullptr) {
    for (uint32_t i = 0; i < SysStringLen(value); ++i) out += static_cast<char>(value[i]);
  }
  SysFreeString(value);
  SysFreeString(bname);
  return out;
}

int32_t Upload(KVXWYContextI* context) {
  if (context == nullptr) return -2;
  KVXAttributeCollectionI* preferences = nullptr;
  if (context->GetPreferences(&preferences) != 0 || preferences == nullptr) return -3;
  const std::string line =
      Read(preferences, "UploadType") + "|" + Read(preferences, "SourceRemove") + "|" +
      Read(preferences, "UploadRule") + "|" + Read(preferences, "UploadRuleValue") + "\n";
  const std::string record = Read(preferences, "StubUploadRecord");
  const std::string sources = Read(preferences, "StubUploadSources");
  const std::string source = Read(preferences, "SourceFile");
  const std::string result = Read(preferences, "StubUploadResult");
  preferences->Release();
  if (!record.empty()) {
    if (FILE* file = std::fopen(record.c_str(), "a")) {
      std::fputs(line.c_str(), file);
      std::fclose(file);
    }
  }
  if (!sources.empty()) {
    if (FILE* file = std::fopen(sources.c_str(), "a")) {
      std::fputs((source + "\n").c_str(), file);
      std::fclose(file);
    }
  }
  return result.empty() ? 0 : static_cast<int32_t>(std::strtol(result.c_str(), nullptr, 0));
}

}  // namespace

#ifndef WY_STUB_NO_EXPORT
extern "C" __attribute__((visibility("default"))) int32_t UplUploadWithContext(
    KVXWYContextI* context) {
  return Upload(context);
}
#else
extern "C" __attribute__((visibility("default"))) int32_t UplUploadSomethingElse(
    KVXWYContextI* context) {
  return Upload(context);
}
#endif

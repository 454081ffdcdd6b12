#include "config/FileNameParts.h"

#include <algorithm>

#include "config/EnvPreferencesC.h"
#include "config/env/env_EnvironmentI.h"
#include "config/env/env_ReferenceExpanderC.h"
#include "os/text/AsciiCase.h"

namespace {

constexpr const char* kOutsideNames[] = {
    "UserName",  "UserId",       "UserAccountName", "UserLogonDomain", "MachineName",
    "MachineId", "ComputerName", "ComputerDNSName", "ComputerDomain",  "FullQualifiedDomainName"};

// The depth the preferences' own expansion starts from.
constexpr int kExpansionDepth = 10;

// Reads option values for the expansion as the preferences do, but hands
// out an outside name already expanded and made one path component.
class FileNameSourceC : public env_ExpansionSourceI {
 public:
  FileNameSourceC(EnvPreferencesC& preferences, std::string (*segment)(std::string_view))
      : preferences_(preferences), segment_(segment) {}
  bool Lookup(const StringC& name, StringC* value) override {
    env_EnvironmentI* environment = preferences_.GetEnvironment();
    if (environment == nullptr || !preferences_.ExistsByName(name)) return false;
    const StringC raw = environment->GetParam(env_EnvOptsC(name, 0))->Get();
    if (!IsOutsideNameOption(name.ToStdString())) {
      *value = raw;
      return true;
    }
    const std::string component = AsOnePathComponent(preferences_.ExpandText(raw).ToStdString());
    *value = StringC::FromUtf8(segment_ != nullptr ? segment_(component) : component);
    return true;
  }

 private:
  EnvPreferencesC& preferences_;
  std::string (*segment_)(std::string_view);
};

}  // namespace

bool IsOutsideNameOption(std::string_view name) {
  for (const char* known : kOutsideNames) {
    if (EqualsIgnoringAsciiCase(name, known)) return true;
  }
  return false;
}

std::string AsOnePathComponent(std::string value) {
  // "%" escapes the others and itself, so two different names never give
  // one component; a name without any of them stays as it is.
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (value == "." || value == "..") {
    std::string dots;
    for (size_t i = 0; i < value.size(); ++i) dots += "%2E";
    return dots;
  }
  // A control byte too: no file name holds one raw (a listing would spell
  // it otherwise, and a line that shows the name would break at it).
  const auto escaped = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == ':' || c == '%' || (byte > 0 && byte < 0x20) ||
           byte == 0x7F;
  };
  if (std::none_of(value.begin(), value.end(), escaped)) return value;
  std::string component;
  component.reserve(value.size() + 8);
  for (const char c : value) {
    if (escaped(c)) {
      const auto byte = static_cast<unsigned char>(c);
      component += '%';
      component += kHex[byte >> 4];
      component += kHex[byte & 0x0F];
    } else {
      component += c;
    }
  }
  return component;
}

StringC ExpandFileNameText(EnvPreferencesC& preferences, const StringC& text) {
  return ExpandFileNameText(preferences, text, nullptr);
}

StringC ExpandFileNameText(EnvPreferencesC& preferences, const StringC& text,
                           std::string (*segment)(std::string_view component)) {
  FileNameSourceC source(preferences, segment);
  env_ReferenceExpanderC expander(&source, preferences.GetUndefinedAsEmpty());
  return expander.Expand(text, false, kExpansionDepth);
}

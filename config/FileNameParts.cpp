#include "config/FileNameParts.h"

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
  explicit FileNameSourceC(EnvPreferencesC& preferences) : preferences_(preferences) {}
  bool Lookup(const StringC& name, StringC* value) override {
    env_EnvironmentI* environment = preferences_.GetEnvironment();
    if (environment == nullptr || !preferences_.ExistsByName(name)) return false;
    const StringC raw = environment->GetParam(env_EnvOptsC(name, 0))->Get();
    if (!IsOutsideNameOption(name.ToStdString())) {
      *value = raw;
      return true;
    }
    *value = StringC::FromUtf8(AsOnePathComponent(preferences_.ExpandText(raw).ToStdString()));
    return true;
  }

 private:
  EnvPreferencesC& preferences_;
};

}  // namespace

bool IsOutsideNameOption(std::string_view name) {
  for (const char* known : kOutsideNames) {
    if (EqualsIgnoringAsciiCase(name, known)) return true;
  }
  return false;
}

std::string AsOnePathComponent(std::string value) {
  if (value == "." || value == "..") return std::string(value.size(), '_');
  for (char& c : value) {
    if (c == '/' || c == '\\') c = '_';
  }
  const bool letter = value.size() >= 2 && ((value[0] >= 'a' && value[0] <= 'z') ||
                                            (value[0] >= 'A' && value[0] <= 'Z'));
  if (letter && value[1] == ':') value[1] = '_';
  return value;
}

StringC ExpandFileNameText(EnvPreferencesC& preferences, const StringC& text) {
  FileNameSourceC source(preferences);
  env_ReferenceExpanderC expander(&source, preferences.GetUndefinedAsEmpty());
  return expander.Expand(text, false, kExpansionDepth);
}

// Test helper: the facts and environment of a made-up process, for the
// search-path expansion and the preference object.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/text/ArgListC.h"
#include "common/text/StringC.h"
#include "config/prefs/SearchPath.h"

// Facts and environment of a made-up process.
class FakeHostC final : public SearchHostI {
 public:
  std::map<SearchFactE, std::string> facts = {
      {SearchFactE::kProgramBaseName, "wytrack"},
      {SearchFactE::kProgramDirectory, "/opt/tessvale/bin"},
      {SearchFactE::kPreferencesDirectory, "/var/lib/tessvale/Windows"},
      {SearchFactE::kWindowsRoot, "/var/lib/tessvale/Windows"},
      {SearchFactE::kSystemDirectory, "/var/lib/tessvale/Windows/System32"},
      {SearchFactE::kApplicationName, "Tracker"},
      {SearchFactE::kApplicationNameLower, "tracker"},
      {SearchFactE::kApplicationIdText, "450"},
      {SearchFactE::kStartupDirectory, "/home/u"},
      {SearchFactE::kWorkingDirectory, "/srv/now"},
  };
  std::map<std::string, std::string> environment;
  std::map<std::string, std::string> settings;  // GetEnvironmentValue
  std::map<std::string, std::string> preferences;
  std::vector<std::string> diagnostics;

  bool Fact(SearchFactE which, std::string* value) override {
    auto it = facts.find(which);
    if (it == facts.end()) return false;
    *value = it->second;
    return true;
  }
  const char* GetEnv(const char* name) override { return Find(environment, name); }
  const char* GetEnvironmentValue(const char* name) override { return Find(settings, name); }
  const char* GetPreference(const char* section, const char* key, const char* def) override {
    const char* value = Find(preferences, std::string(section) + "/" + key);
    return value != nullptr ? value : def;
  }
  void PostDiagnostic(uint32_t code, const char* text, const ArgListC& args) override {
    StringC message = StringC::Format(StringC(text + 4, "utf8"), args);
    diagnostics.push_back(std::to_string(code & 0xFF) + ":" + message.ToStdString());
  }

 private:
  static const char* Find(const std::map<std::string, std::string>& map, const std::string& key) {
    auto it = map.find(key);
    return it != map.end() ? it->second.c_str() : nullptr;
  }
};

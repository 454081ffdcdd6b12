// The compiled-in texts: the default builder's tables, the defaults the
// builder recomputes, and the two pairs of boolean words.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/names/CommonWords.h"
#include "config/names/DefaultValues.h"
#include "config/names/DefaultsTables.h"
#include "config/names/PreferenceNames.h"

namespace {

// Entries of a table up to its end marker.
int CountEntries(const env_DefaultsEntryT* table) {
  int count = 0;
  while (table[count].name != nullptr) {
    EXPECT_NE(table[count].value, nullptr) << table[count].name->ToStdString();
    ++count;
  }
  return count;
}

std::string DefaultOf(const env_DefaultsEntryT* table, const char* name) {
  StringC wanted(name, "utf8");
  for (const env_DefaultsEntryT* e = table; e->name != nullptr; ++e) {
    if (e->name->CompareIgnoreCase(wanted) == 0) return e->value->ToStdString();
  }
  return "<missing>";
}

TEST(NamesDefaultsTables, SizesAndTheTwoRepeatedNames) {
  EXPECT_EQ(CountEntries(env_MainDefaultsTable), kEnvMainDefaultsCount);
  EXPECT_EQ(CountEntries(env_CheckDefaultsTable), kEnvCheckDefaultsCount);

  // Names compare without case, so the repeats are counted that way; each
  // repeated name carries the same default every time.
  std::map<std::string, int> seen;
  for (const env_DefaultsEntryT* e = env_MainDefaultsTable; e->name != nullptr; ++e) {
    std::string key = e->name->ToLower().ToStdString();
    if (seen[key]++ > 0) {
      EXPECT_EQ(e->value->ToStdString(), DefaultOf(env_MainDefaultsTable, key.c_str())) << key;
    }
  }
  EXPECT_EQ(seen.size(), 219u);
  EXPECT_EQ(seen["logfile"], 2);
  EXPECT_EQ(seen["forcereboot"], 2);
  EXPECT_EQ(env_MainDefaultsTable[0].name, &env_name::AlertExecute);
  EXPECT_EQ(env_MainDefaultsTable[kEnvMainDefaultsCount - 1].name, &env_name::PolicyStep);
}

TEST(NamesDefaultsTables, SomeDefaults) {
  struct Case {
    const char* name;
    const char* value;
  };
  const Case mainCases[] = {
      {"LogLevel", "A-z"},
      {"LogFileSize", "4000000"},
      {"NetworkTimeout", "30"},
      {"UserInteractionLevel", "Full"},
      {"RebootPromptUnlimited", "false"},
      {"AllowTimeoutIfLocked", "true"},
      {"ServerAuthentication", ""},
      {"SupportMSIRebootReturnCode", "False"},
      {"NetworkSense", "True"},
      {"MsiReInstallModeLevel", "vomus"},
      {"LogFile", "$(TempDirectory)\\Tessvale\\launcher.log"},
      {"OfficePatchOutputFolder", "$(TempDirectory)Tessvale\\OfficePatch"},
      {"RebootCmdLine", "\"$(RebootPath)\""},
      {"MBSACmdLine",
       "\"$(MBSAPath)\\mbsacli.exe\" /hf -o tab -history 3 -x \"$(MSSECUREPath)\" -f \"{}\" /nvc"},
      {"MBSA2CmdLine",
       "\"$(Programfiles)\\Corvane\\QMK Security Analyzer\\QMKSA.exe\" "
       "\"$(SysDirectory)\\config\\systemprofile\\Appdata\\SecurityScans\\mbsaresults.xml.mbsa\" "
       "\"$(WSUSSCANPATH)\" \"$(SecurityUpdatePath)\" "},
      {"ProgramPath", "C:\\PROGRA~1\\WENDMOOR\\LAUNCHER"},
      {"OSNAMES", "$(OS)"},
  };
  for (const Case& c : mainCases) {
    EXPECT_EQ(DefaultOf(env_MainDefaultsTable, c.name), c.value) << c.name;
  }
  const Case checkCases[] = {{"UseTrustDatabase", "False"},
                             {"CheckCatalogDigest", "False"},
                             {"CheckFileDigest", "False"},
                             {"CheckCertificateRevocation", "True"},
                             {"CheckServerCertificate", "True"}};
  for (int i = 0; i < kEnvCheckDefaultsCount; ++i) {
    EXPECT_EQ(env_CheckDefaultsTable[i].name->ToStdString(), checkCases[i].name);
    EXPECT_EQ(env_CheckDefaultsTable[i].value->ToStdString(), checkCases[i].value);
  }
}

TEST(NamesDefaultsTables, RecomputedDefaultIsSeenThroughTheTable) {
  // The default builder assigns the machine's texts to sixteen defaults;
  // the table points at the constants themselves, and copies taken before
  // keep the compiled-in text.
  StringC before = env_default::TEMP;
  env_default::TEMP = StringC("/var/tmp/x", "utf8");
  EXPECT_EQ(DefaultOf(env_MainDefaultsTable, "TEMP"), "/var/tmp/x");
  EXPECT_EQ(DefaultOf(env_MainDefaultsTable, "TempDirectory"), "C:\\TEMP");
  EXPECT_EQ(before.ToStdString(), "C:\\TEMP");
  env_default::TEMP = before;
}

TEST(NamesCommonWords, TwoPairsOfBooleanWords) {
  EXPECT_NE(&env_word::True, &env_word::BoolTrue);
  EXPECT_NE(&env_word::False, &env_word::BoolFalse);
  EXPECT_EQ(env_word::True, env_word::BoolTrue);
  EXPECT_EQ(env_word::False, env_word::BoolFalse);
  EXPECT_TRUE(env_word::EmptyText.IsEmpty());
  EXPECT_EQ(env_word::Backslash.ToStdString(), "\\");
  // The tables' boolean defaults are the second pair.
  EXPECT_EQ(DefaultOf(env_MainDefaultsTable, "AlertExecute"), "False");
  EXPECT_EQ(env_MainDefaultsTable[0].value, &env_word::BoolFalse);
}

}  // namespace

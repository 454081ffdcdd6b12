// Tests of the section table, the registry paths of preference sections and
// the string-to-string map the table lives in.
#include <gtest/gtest.h>

#include <string>

#include "config/Globals.h"
#include "config/registry/PreferenceRegistryPaths.h"
#include "config/registry/tests/RegistryPrefsTestSupport.h"
#include "foundation/containers/StringMapC.h"

namespace {

using regprefs::S;

TEST(StringMap, KeysWithOrWithoutCaseAndFirstValueKept) {
  StringMapC withCase(false);
  StringMapC ignoringCase(true);
  for (StringMapC* map : {&withCase, &ignoringCase}) {
    ASSERT_TRUE(map->Put(S("Common"), S("\\Common")));
    ASSERT_TRUE(map->Put(S("Common"), S("\\Other")));
  }
  EXPECT_EQ(withCase.Count(), 1u);
  ASSERT_NE(withCase.Lookup(S("Common")), nullptr);
  EXPECT_EQ(withCase.Lookup(S("Common"))->ToStdString(), "\\Common");
  EXPECT_EQ(withCase.Lookup(S("common")), nullptr);
  ASSERT_NE(ignoringCase.Lookup(S("COMMON")), nullptr);
  EXPECT_EQ(ignoringCase.Lookup(S("COMMON"))->ToStdString(), "\\Common");
}

TEST(SectionTable, HoldsEverySectionWithCase) {
  StringMapC* table = GetSectionTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Count(), static_cast<uint32_t>(env_section::kCount));
  EXPECT_EQ(GetSectionTable(), table);
  for (const StringC* section : env_section::kAll) {
    EXPECT_NE(table->Lookup(*section), nullptr) << section->ToStdString();
  }
}

TEST(SectionPaths, ProductKeyBelowTheHiveOfTheCaller) {
  struct CaseT {
    const char* section;
    bool machine;
    const char* expected;
  } cases[] = {
      {"Common", true, "HKLM\\Software\\Tessvale Corp\\Tessvale\\Common"},
      {"InventoryAgent", false, "HKCU\\Software\\Tessvale Corp\\Tessvale\\Tracker\\CurrentVersion"},
      {"Rules", true, "HKLM\\Software\\Tessvale Corp\\Tessvale\\Common\\Rules"},
      {"Root", true, "HKLM\\Software\\Tessvale Corp\\Tessvale"},
      // Not in the table: the product key itself; section names keep case.
      {"NoSuchSection", false, "HKCU\\Software\\Tessvale Corp\\Tessvale"},
      {"common", false, "HKCU\\Software\\Tessvale Corp\\Tessvale"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.section);
    EXPECT_EQ(GetSectionRegistryPath(S(c.section), c.machine).ToStdString(), c.expected);
  }
  EXPECT_EQ(GetSectionRegistryKey(S("SecurityAgent")).ToStdString(),
            "Software\\Tessvale Corp\\Tessvale\\Ravelsby\\CurrentVersion");
  EXPECT_EQ(SectionToSubKey(S("Root")).ToStdString(), "");
}

TEST(SectionPaths, PolicyKeyIsTheAlternateHiveOfTheCurrentEnvironment) {
  struct CaseT {
    const char* machineHive;  // null: option missing
    const char* userHive;
    const char* machinePath;
    const char* userPath;
  } cases[] = {
      {nullptr, nullptr, "HKLM\\Software\\Policies\\Tessvale Corp\\Tessvale\\Common\\Rules",
       "HKCU\\Software\\Policies\\Tessvale Corp\\Tessvale\\Common\\Rules"},
      {"", "", "HKLM\\Software\\Policies\\Tessvale Corp\\Tessvale\\Common\\Rules",
       "HKCU\\Software\\Policies\\Tessvale Corp\\Tessvale\\Common\\Rules"},
      // Each hive reads its own option.
      {"SOFTWARE\\Site", nullptr, "HKLM\\SOFTWARE\\Site\\Common\\Rules",
       "HKCU\\Software\\Policies\\Tessvale Corp\\Tessvale\\Common\\Rules"},
      {nullptr, "Software\\Mine",
       "HKLM\\Software\\Policies\\Tessvale Corp\\Tessvale\\Common\\Rules",
       "HKCU\\Software\\Mine\\Common\\Rules"},
      // Read with expansion.
      {"$(Base)\\Site", "$(Base)", "HKLM\\SOFTWARE\\Base\\Site\\Common\\Rules",
       "HKCU\\SOFTWARE\\Base\\Common\\Rules"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.machinePath);
    regprefs::CurrentEnvironmentC current;
    envtest::Put(current.Get(), "Base", "SOFTWARE\\Base");
    if (c.machineHive != nullptr) {
      envtest::Put(current.Get(), "MachineAlternateRegistryHive", c.machineHive);
    }
    if (c.userHive != nullptr) envtest::Put(current.Get(), "UserAlternateRegistryHive", c.userHive);
    EXPECT_EQ(GetPolicyRegistryPath(S("Rules"), true).ToStdString(), c.machinePath);
    EXPECT_EQ(GetPolicyRegistryPath(S("Rules"), false).ToStdString(), c.userPath);
  }
}

TEST(SectionPaths, PolicyKeyIgnoresEnvironmentsThatAreNotCurrent) {
  regprefs::CurrentEnvironmentC current;
  env_EnvironmentC elsewhere;
  envtest::Put(&elsewhere, "MachineAlternateRegistryHive", "SOFTWARE\\Elsewhere");
  EXPECT_EQ(GetPolicyRegistryKey(S("Root"), true).ToStdString(),
            "Software\\Policies\\Tessvale Corp\\Tessvale");
  // Reading the option creates nothing in the current environment.
  EXPECT_EQ(current.Get()->Count(), 0);
}

}  // namespace

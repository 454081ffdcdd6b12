// The upload library's own preferences: switches, derived values, the
// final check and the registry sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/time/Clock.h"
#include "uploader/UplPreferencesC.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

using upltest::UplMachineC;

int LoadCommandLine(std::vector<std::string> words) {
  std::vector<char*> argv;
  static char program[] = "uploader";
  argv.push_back(program);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  UplPreferencesC preferences;
  return preferences.LoadCommandLine(static_cast<int>(argv.size() - 1), argv.data());
}

TEST(UploadPreferences, ReadsSwitches) {
  struct Case {
    std::vector<std::string> words;
    int status;
    const char* name;
    const char* value;
  } cases[] = {
      {{"-o", "Flag"}, 0, "Flag", "True"},
      {{"-o", "Name="}, 0, "Name", ""},
      {{"-o", "Pair=a=b"}, 0, "Pair", "a=b"},
      {{"-a"}, 0, "UploadRule", "*"},
      {{"-r", "Inv", "-t", "User"}, 0, "UploadType", "User"},
      {{"-f", "C:\\in\\*.wyi"}, 0, "SourceFile", "C:\\in\\*.wyi"},
      {{"-u", "http://h/x"}, 0, "UploadLocation", "http://h/x"},
      {{"-f", "x", "-z", "-u", "late"}, static_cast<int>(kComFail), "UploadLocation", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.name);
    UplMachineC machine;
    EXPECT_EQ(LoadCommandLine(c.words), c.status);
    EXPECT_EQ(machine.Option(c.name), c.value);
  }
}

TEST(UploadPreferences, DerivesAndChecksTheOptionSet) {
  struct Case {
    const char* rule;
    const char* location;
    const char* source;
    const char* sourceRemove;
    int check;
    const char* ruleAfter;
    const char* locationAfter;
    const char* sourceRemoveAfter;
  } cases[] = {
      {"", "", "", "true", 0, "*", "", "true"},
      {"Inv", "http://h/x", "", "YES", 0, "Inv", "", "YES"},
      {"", "http://h/x", "f.wyi", "maybe", 0, "", "http://h/x", "false"},
      {"", "http://h/x", "", "no", 1, "", "http://h/x", "no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + "|" + c.location + "|" + c.source);
    UplMachineC machine;
    machine.SetOption("UploadRule", c.rule);
    machine.SetOption("UploadLocation", c.location);
    machine.SetOption("SourceFile", c.source);
    machine.SetOption("SourceRemove", c.sourceRemove);
    UplPreferencesC preferences;
    EXPECT_EQ(preferences.SetDerivedValues(), 0);
    EXPECT_EQ(preferences.Check(), c.check);
    EXPECT_EQ(machine.Option("UploadRule"), c.ruleAfter);
    EXPECT_EQ(machine.Option("UploadLocation"), c.locationAfter);
    EXPECT_EQ(machine.Option("SourceRemove"), c.sourceRemoveAfter);
  }
}

TEST(UploadPreferences, SetsDateTimeOnlyWhenUndefined) {
  UplMachineC machine;
  SetClockForTest(0);
  {
    UplPreferencesC preferences;
    ASSERT_EQ(preferences.SetDefaults(), 0);
    machine.SetOption("DateTimeFormat", "%Y");
    EXPECT_EQ(preferences.SetDerivedValues(), 0);
  }
  ResetClockForTest();
  EXPECT_TRUE(machine.Option("DateTime") == "1970" || machine.Option("DateTime") == "1969");
  EXPECT_EQ(machine.Option("MachineId"), "$(MachineName)");
  EXPECT_EQ(machine.Option("NetworkTimeout"), "600");
  EXPECT_EQ(machine.Option("CurlSSLVerifyPeer"), "true");

  UplMachineC empty;
  empty.SetOption("DateTime", "");
  UplPreferencesC preferences;
  EXPECT_EQ(preferences.SetDerivedValues(), 0);
  EXPECT_EQ(empty.Option("DateTime"), "");
}

TEST(UploadPreferences, LoadsTheRegistrySectionsUnlessRemote) {
  const std::string product = upltest::kProductKey;
  const std::string user =
      "[HKEY_CURRENT_USER\\Software\\Tessvale Corp\\Tessvale\\Common]\r\n"
      "\"UploadLocation\"=\"http://user/x\"\r\n\r\n";
  const std::string registry = "[" + product +
                               "\\Common]\r\n\"UploadLocation\"=\"http://machine/x\"\r\n"
                               "\"UploadRetries\"=\"3\"\r\n\r\n" +
                               user;
  {
    UplMachineC machine(registry);
    UplPreferencesC preferences;
    EXPECT_EQ(preferences.LoadRegistry(), 0);
    EXPECT_EQ(machine.Option("UploadLocation"), "http://user/x");
    EXPECT_EQ(machine.Option("UploadRetries"), "3");
  }
  {
    UplMachineC machine(registry);
    machine.SetOption("Remote", "true");
    UplPreferencesC preferences;
    EXPECT_EQ(preferences.LoadRegistry(), 0);
    EXPECT_EQ(machine.Option("UploadLocation"), "");
  }
}

}  // namespace

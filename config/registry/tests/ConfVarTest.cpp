// Configuration variables over machine folders: the search order through
// the alternate hive, the user's and the machine's keys, the legacy names
// and a remote machine; boolean words; the five-second cache on the clock
// seam; and the schema's declarations.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/time/Clock.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/registry/ConfSchema.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

StringC S(const std::string& text) { return StringC::FromUtf8(text); }

constexpr const char* kCommon = "SOFTWARE\\Tessvale Corp\\Tessvale\\Common";
constexpr const char* kTracker = "SOFTWARE\\Tessvale Corp\\Tessvale\\Tracker\\CurrentVersion";
constexpr const char* kPolicy = "SOFTWARE\\Policies\\Tessvale Corp\\Tessvale";

std::string RegEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// A 32-bit machine (one registry view) seen by alice, with hive lines of
// "<root>\<key>" -> {value name -> data as .reg writes it}, and the remote
// machine FILESRV09 with its own lines.
class ConfMachineC {
 public:
  using HiveT = std::map<std::string, std::map<std::string, std::string>>;
  explicit ConfMachineC(const HiveT& hive, const HiveT& remote = {}) {
    const std::string ini =
        "[machine]\nhost_name = ws\narchitecture = x86\n[identity]\nuid = 1000\n"
        "[users]\nalice = 1000\n";
    folder_.Write("machine.ini", ini);
    folder_.Write("registry/test.reg", Text(hive));
    if (!remote.empty()) {
      folder_.Write("remote/FILESRV09/machine.ini", ini);
      folder_.Write("remote/FILESRV09/registry/HKLM.reg", Text(remote));
    }
    platform_ = std::make_unique<ScopedPlatformC>(folder_.Path());
  }
  ~ConfMachineC() {
    Configuration()->SetRemoteMachine(StringC(), true);
    (void)Configuration()->GetRemoteMachineRoot(true);
  }
  static ConfigurationI* Configuration() { return getConfiguration(1); }
  void UseRemoteMachine() {
    Configuration()->SetRemoteMachine(S("FILESRV09"), true);
    (void)Configuration()->GetRemoteMachineRoot(true);
  }
  static void Write(HKEY root, const std::string& key, const std::string& name,
                    const std::string& value) {
    ASSERT_EQ(Configuration()->GetRegistry()->WriteString(root, S(key), S(name), S(value)), 0);
  }

 private:
  static std::string Text(const HiveT& hive) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (const auto& [key, values] : hive) {
      text += "[" + key + "]\r\n";
      for (const auto& [name, data] : values) text += "\"" + name + "\"=" + data + "\r\n";
      text += "\r\n";
    }
    return text;
  }
  TempMachineFolderC folder_;
  std::unique_ptr<ScopedPlatformC> platform_;
};

std::string Sz(const std::string& text) { return "\"" + RegEscape(text) + "\""; }

ConfVarStringC& StringVar(const char* key, const char* name) {
  ConfVarC* found = ConfSchema().Find(S(key), S(name));
  EXPECT_NE(found, nullptr) << name;
  EXPECT_EQ(found->Type(), ConfVarC::kString);
  return *static_cast<ConfVarStringC*>(found);
}

ConfVarBooleanC& BoolVar(const char* key, const char* name) {
  ConfVarC* found = ConfSchema().Find(S(key), S(name));
  EXPECT_NE(found, nullptr) << name;
  EXPECT_EQ(found->Type(), ConfVarC::kBoolean);
  return *static_cast<ConfVarBooleanC*>(found);
}

std::string Where(const ConfVarC& variable) {
  return ConfVarC::RootName(variable.GetRoot()).ToStdString() + "\\" +
         variable.GetKeyPathUsed().ToStdString();
}

// Where a value of the key Common (flags 0xDA) is taken from, by what the
// registry holds.
TEST(ConfVar, SearchOrderOfAUserAndMachineValue) {
  const std::string cu = "HKEY_CURRENT_USER\\";
  const std::string lm = "HKEY_LOCAL_MACHINE\\";
  const std::string common = kCommon;
  const std::string policyCommon = std::string(kPolicy) + "\\Common";
  const std::string hiveValue = Sz(kPolicy);
  struct CaseT {
    const char* what;
    ConfMachineC::HiveT hive;
    int32_t source;
    std::string value;
    std::string where;
  };
  const std::vector<CaseT> cases = {
      {"nothing", {}, kConfVarSourceDefault, "$(MachineName)", ""},
      {"machine only", {{lm + common, {{"MachineId", Sz("m")}}}}, kConfVarSourceLocalMachine, "m",
       lm + common},
      {"user before machine",
       {{lm + common, {{"MachineId", Sz("m")}}}, {cu + common, {{"MachineId", Sz("u")}}}},
       kConfVarSourceCurrentUser, "u", "HKEY_CURRENT_USER\\" + common},
      {"user's alternate hive first",
       {{cu + common, {{"MachineId", Sz("u")}, {"UserAlternateRegistryHive", hiveValue}}},
        {cu + policyCommon, {{"MachineId", Sz("cu policy")}}},
        {lm + policyCommon, {{"MachineId", Sz("lm policy")}}}},
       kConfVarSourceAlternateHive, "cu policy", "HKEY_CURRENT_USER\\" + policyCommon},
      {"machine's alternate hive second",
       {{cu + common, {{"MachineId", Sz("u")}, {"UserAlternateRegistryHive", hiveValue}}},
        {lm + policyCommon, {{"MachineId", Sz("lm policy")}}}},
       kConfVarSourceAlternateHive, "lm policy", lm + policyCommon},
      {"no alternate-hive value, no policy read",
       {{cu + common, {{"MachineId", Sz("u")}}}, {cu + policyCommon, {{"MachineId", Sz("p")}}}},
       kConfVarSourceCurrentUser, "u", "HKEY_CURRENT_USER\\" + common},
      {"legacy product key",
       {{lm + "SOFTWARE\\Pellworth\\Wendmoor\\Common", {{"MachineId", Sz("old")}}}},
       kConfVarSourceLocalMachine, "old", lm + "SOFTWARE\\Pellworth\\Wendmoor\\Common"},
      {"a number reads as its decimal text", {{lm + common, {{"MachineId", "dword:0000002a"}}}},
       kConfVarSourceLocalMachine, "42", lm + common},
  };
  for (const CaseT& c : cases) {
    ConfMachineC machine(c.hive);
    ConfVarStringC& variable = StringVar(kCommon, "MachineId");
    EXPECT_EQ(variable.GetValue().ToStdString(), c.value) << c.what;
    EXPECT_EQ(variable.LastSource(), c.source) << c.what;
    if (!c.where.empty()) {
      std::string where = Where(variable);
      EXPECT_EQ(where, c.where) << c.what;
    }
  }
}

// A remote machine is searched after the local machine's key, and only
// while the common library names one.
TEST(ConfVar, RemoteMachineComesAfterTheLocalMachine) {
  const std::string lm = std::string("HKEY_LOCAL_MACHINE\\") + kCommon;
  {
    ConfMachineC machine({}, {{lm, {{"UserId", Sz("remote")}}}});
    EXPECT_EQ(StringVar(kCommon, "UserId").GetValue().ToStdString(), "$(UserName)");
  }
  {
    ConfMachineC machine({}, {{lm, {{"UserId", Sz("remote")}}}});
    machine.UseRemoteMachine();
    ConfVarStringC& variable = StringVar(kCommon, "UserId");
    EXPECT_EQ(variable.GetValue().ToStdString(), "remote");
    EXPECT_EQ(variable.LastSource(), kConfVarSourceRemoteMachine);
    EXPECT_EQ(ConfVarC::RootName(variable.GetRoot()).ToStdString(), "HKLM_REMOTE_MACHINE");
  }
  {
    ConfMachineC machine({{lm, {{"UserId", Sz("local")}}}}, {{lm, {{"UserId", Sz("remote")}}}});
    machine.UseRemoteMachine();
    ConfVarStringC& variable = StringVar(kCommon, "UserId");
    EXPECT_EQ(variable.GetValue().ToStdString(), "local");
    EXPECT_EQ(variable.LastSource(), kConfVarSourceLocalMachine);
  }
}

TEST(ConfVar, BooleanWordsAndUserKeyRules) {
  const std::string cu = std::string("HKEY_CURRENT_USER\\") + kTracker;
  const std::string lm = std::string("HKEY_LOCAL_MACHINE\\") + kTracker;
  struct CaseT {
    const char* data;
    bool value;
  };
  const CaseT cases[] = {{"\"yes\"", true},       {"\"Enabled\"", true}, {"\"t\"", true},
                         {"dword:00000001", true}, {"\"no\"", false},     {"\"2\"", false},
                         {"dword:00000002", false}, {"\"\"", false}};
  for (const CaseT& c : cases) {
    ConfMachineC machine({{cu, {{"RunInventoryScripts", c.data}}}});
    EXPECT_EQ(BoolVar(kTracker, "RunInventoryScripts").GetValue(), c.value) << c.data;
  }
  {
    // The user's key first: "1" under the user beats "0" under the machine.
    ConfMachineC machine({{cu, {{"RunInventoryScripts", Sz("1")}}},
                          {lm, {{"RunInventoryScripts", Sz("0")}}}});
    EXPECT_TRUE(BoolVar(kTracker, "RunInventoryScripts").GetValue());
  }
  {
    // DisablePackageFiltering is never read from the user's key.
    const std::string quarrow = "SOFTWARE\\Tessvale Corp\\Tessvale\\Quarrow\\CurrentVersion";
    ConfMachineC machine(
        {{std::string("HKEY_CURRENT_USER\\") + quarrow, {{"DisablePackageFiltering", Sz("1")}}}});
    EXPECT_FALSE(BoolVar(quarrow.c_str(), "DisablePackageFiltering").GetValue());
  }
}

// A value is kept until the clock passes its last search plus 5 seconds.
TEST(ConfVar, ValuesAreCachedForFiveSeconds) {
  const std::string lm = std::string("HKEY_LOCAL_MACHINE\\") + kCommon;
  ConfMachineC machine({{lm, {{"MachineId", Sz("first")}}}});
  ConfVarStringC& variable = StringVar(kCommon, "MachineId");
  struct StepT {
    int64_t seconds;
    int32_t nanoseconds;
    const char* value;
  };
  SetClockForTest(1000000);
  EXPECT_EQ(variable.GetValue().ToStdString(), "first");
  ConfMachineC::Write(HKEY_LOCAL_MACHINE, kCommon, "MachineId", "second");
  const StepT steps[] = {
      {1000003, 0, "first"},  // within 5 s
      {1000005, 0, "first"},  // exactly 5 s
      {999000, 0, "first"},   // set back: still within
      {1000005, 1000000, "second"},  // 1 ms later
      {1000006, 0, "second"},
  };
  for (const StepT& step : steps) {
    SetClockForTest(step.seconds, step.nanoseconds);
    EXPECT_EQ(variable.GetValue().ToStdString(), step.value) << step.seconds;
  }
  ResetClockForTest();
}

// The declarations: counts, flags, defaults and limits, read through the
// variables on a machine without values.
TEST(ConfSchema, DeclarationsMatchTheTable) {
  ConfMachineC machine({});
  std::map<int32_t, int> types;
  std::map<uint32_t, int> leafFlags;
  int excluded = 0, rootFlags = 0;
  for (const auto& object : ConfSchema().Objects()) {
    ++types[object->Type()];
    if (object->Type() != ConfVarC::kNode) {
      // Without alternate hives flag 0x80 is cleared at construction.
      ++leafFlags[object->Flags() | kConfVarAlternateHive];
      if (object->CopyMode() != nullptr && std::string(object->CopyMode()) == "Exclude") ++excluded;
      if (object->Alias() != nullptr) {
        EXPECT_EQ(object->GetName().ToStdString(), object->Alias());
      }
    }
    if (object->RootFlag()) ++rootFlags;
  }
  EXPECT_EQ(types, (std::map<int32_t, int>{{0, 26}, {1, 220}, {3, 3}, {4, 103}, {5, 179}}));
  EXPECT_EQ(leafFlags, (std::map<uint32_t, int>{
                           {0xD8, 63}, {0xDA, 402}, {0xFA, 35}, {0xFE, 3}, {0xDE, 1}, {0xCA, 1}}));
  EXPECT_EQ(excluded, 39);
  EXPECT_EQ(rootFlags, 2);

  ConfSchemaC& schema = ConfSchema();
  EXPECT_EQ(schema.ScriptDir().GetValue().ToStdString(),
            "$(CommonAppDataFolder)\\\\Tessvale Corp\\\\Tessvale\\\\Scripts");
  EXPECT_EQ(schema.InventoryScriptsDir().GetValue().ToStdString(),
            "$(ScriptDir)\\InventoryScanningOptionsInventoryScripts");
  EXPECT_FALSE(schema.RunInventoryScripts().GetValue());
  EXPECT_EQ(schema.CacheDirectory().GetValue().ToStdString(), "");
  EXPECT_EQ(schema.RunInventoryScripts().GetName().ToStdString(), "RunInventoryScripts");
  EXPECT_EQ(BoolToText(true).ToStdString(), "True");

  auto* port = static_cast<ConfVarInt32C*>(
      schema.Find(S("SOFTWARE\\Tessvale Corp\\Tessvale\\Downloader"), S("PeerSearchPort")));
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->Default(), 6087);
  EXPECT_EQ(port->Minimum(), 1024);
  EXPECT_EQ(port->Maximum(), 65535);
  EXPECT_STREQ(port->EnvironmentName(), nullptr);
  auto* pipe = schema.Find(S("SOFTWARE\\Tessvale Corp\\Tessvale\\Downloader"), S("PipeName"));
  ASSERT_NE(pipe, nullptr);
  EXPECT_STREQ(pipe->EnvironmentName(), "VRDDL_PIPE_NAME");

  ConfVarC* tarnwick = schema.Find(S("SOFTWARE\\Tessvale Corp\\Tessvale\\Tarnwick\\CurrentVersion"),
                                   S("HighestPriority"));
  ASSERT_NE(tarnwick, nullptr);
  EXPECT_EQ(tarnwick->GetLegacyParentPath().ToStdString(),
            "SOFTWARE\\Pellworth\\Wendmoor\\Tarnwick\\5.0");
  EXPECT_EQ(schema.FindNode(S("SOFTWARE\\Tessvale Corp\\Tessvale\\Common\\InstallKeys"))->CopyMode(),
            std::string("Exclude"));
}

// The alternate hives are read before the variables are made: each
// variable takes its alternate path from them at construction.
TEST(ConfSchema, AlternateHivesAreReadBeforeTheVariables) {
  ConfMachineC machine(
      {{std::string("HKEY_LOCAL_MACHINE\\") + kCommon,
        {{"MachineAlternateRegistryHive", Sz("SOFTWARE\\Policies\\Machine")},
         {"UserAlternateRegistryHive", Sz("SOFTWARE\\Policies\\User")}}}});
  ConfSchemaC& schema = ConfSchema();
  EXPECT_TRUE(schema.Context().HasOverrideMap());
  ConfVarC* tarnwick = schema.Find(S("SOFTWARE\\Tessvale Corp\\Tessvale\\Tarnwick\\CurrentVersion"),
                                   S("HighestPriority"));
  ASSERT_NE(tarnwick, nullptr);
  EXPECT_NE(tarnwick->Flags() & kConfVarAlternateHive, 0u);
  // A leaf that may be read from the user's key takes the user hive.
  EXPECT_EQ(tarnwick->AlternateHivePath().ToStdString(), "SOFTWARE\\Policies\\User");
  EXPECT_EQ(tarnwick->GetAlternateLegacyParentPath().ToStdString(),
            "SOFTWARE\\Policies\\User\\Tarnwick\\5.0");
  const std::string quarrow = "SOFTWARE\\Tessvale Corp\\Tessvale\\Quarrow\\CurrentVersion";
  EXPECT_EQ(schema.Find(S(quarrow), S("DisablePackageFiltering"))->AlternateHivePath().ToStdString(),
            "SOFTWARE\\Policies\\Machine");
}

}  // namespace

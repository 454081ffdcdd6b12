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
#include "common/tests/TraceTestSupport.h"
#include "common/text/TextEncoding.h"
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
      {"machine only",
       {{lm + common, {{"MachineId", Sz("m")}}}},
       kConfVarSourceLocalMachine,
       "m",
       lm + common},
      {"user before machine",
       {{lm + common, {{"MachineId", Sz("m")}}}, {cu + common, {{"MachineId", Sz("u")}}}},
       kConfVarSourceCurrentUser,
       "u",
       "HKEY_CURRENT_USER\\" + common},
      {"user's alternate hive first",
       {{cu + common, {{"MachineId", Sz("u")}, {"UserAlternateRegistryHive", hiveValue}}},
        {cu + policyCommon, {{"MachineId", Sz("cu policy")}}},
        {lm + policyCommon, {{"MachineId", Sz("lm policy")}}}},
       kConfVarSourceAlternateHive,
       "cu policy",
       "HKEY_CURRENT_USER\\" + policyCommon},
      {"machine's alternate hive second",
       {{cu + common, {{"MachineId", Sz("u")}, {"UserAlternateRegistryHive", hiveValue}}},
        {lm + policyCommon, {{"MachineId", Sz("lm policy")}}}},
       kConfVarSourceAlternateHive,
       "lm policy",
       lm + policyCommon},
      {"no alternate-hive value, no policy read",
       {{cu + common, {{"MachineId", Sz("u")}}}, {cu + policyCommon, {{"MachineId", Sz("p")}}}},
       kConfVarSourceCurrentUser,
       "u",
       "HKEY_CURRENT_USER\\" + common},
      {"legacy product key",
       {{lm + "SOFTWARE\\Pellworth\\Wendmoor\\Common", {{"MachineId", Sz("old")}}}},
       kConfVarSourceLocalMachine,
       "old",
       lm + "SOFTWARE\\Pellworth\\Wendmoor\\Common"},
      {"a number reads as its decimal text",
       {{lm + common, {{"MachineId", "dword:0000002a"}}}},
       kConfVarSourceLocalMachine,
       "42",
       lm + common},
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
  const CaseT cases[] = {{"\"yes\"", true},         {"\"Enabled\"", true}, {"\"t\"", true},
                         {"dword:00000001", true},  {"\"no\"", false},     {"\"2\"", false},
                         {"dword:00000002", false}, {"\"\"", false}};
  for (const CaseT& c : cases) {
    ConfMachineC machine({{cu, {{"RunInventoryScripts", c.data}}}});
    EXPECT_EQ(BoolVar(kTracker, "RunInventoryScripts").GetValue(), c.value) << c.data;
  }
  {
    // The user's key first: "1" under the user beats "0" under the machine.
    ConfMachineC machine(
        {{cu, {{"RunInventoryScripts", Sz("1")}}}, {lm, {{"RunInventoryScripts", Sz("0")}}}});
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
      {1000003, 0, "first"},         // within 5 s
      {1000005, 0, "first"},         // exactly 5 s
      {999000, 0, "first"},          // set back: still within
      {1000005, 1000000, "second"},  // 1 ms later
      {1000006, 0, "second"},
  };
  for (const StepT& step : steps) {
    SetClockForTest(step.seconds, step.nanoseconds);
    EXPECT_EQ(variable.GetValue().ToStdString(), step.value) << step.seconds;
  }
  ResetClockForTest();
}

// While it lives, what the variables trace: "S" lines of the search and
// "G" lines of the value requests, each with its depth.
class ConfTraceC {
 public:
  explicit ConfTraceC(bool enable = true) {
    controller_ = getTraceController(1);
    EXPECT_EQ(controller_->AddConsumer(&consumer_, 0, 9), 0);
    if (enable) {
      for (const char* name : kNames) EXPECT_EQ(controller_->EnableVariable(&consumer_, name), 0);
    }
  }
  ~ConfTraceC() {
    for (const char* name : kNames) (void)controller_->DisableVariable(&consumer_, name);
    (void)controller_->RemoveConsumer(&consumer_);
  }
  ConfTraceC(const ConfTraceC&) = delete;
  ConfTraceC& operator=(const ConfTraceC&) = delete;

  // The lines since the last call, one a line: "S 1 Looking for ...".
  std::string Take() {
    std::string out;
    for (const std::string& message : consumer_.messages) {
      const size_t bar = message.find('|');
      const size_t second = message.find('|', bar + 1);
      const std::string name = message.substr(0, bar);
      out += (name == kNames[0]   ? "S "
              : name == kNames[1] ? "G "
                                  : name + " ") +
             message.substr(bar + 1, second - bar - 1) + " " + message.substr(second + 1) + "\n";
    }
    consumer_.messages.clear();
    return out;
  }

 private:
  static constexpr const char* kNames[] = {"Configuring/Registry/Search",
                                           "Configuring/Registry/Get"};
  TraceControllerI* controller_;
  tracetest::RecordingConsumerC consumer_;
};

// The lines of one place searched: "Searching" and "Found" or "Failed to find".
std::string Place(const std::string& where, bool found) {
  return "S 1 Searching registry value \"" + where + "\".\nS 1 " +
         (found ? "Found" : "Failed to find") + " registry value \"" + where + "\".\n";
}

// A search and its result show only in the two trace variables: every
// place looked at, the value and where it came from.
TEST(ConfVar, TracesTellWhereAValueWasLookedForAndFound) {
  const std::string cu = "HKEY_CURRENT_USER\\";
  const std::string lm = "HKEY_LOCAL_MACHINE\\";
  const std::string remote = "HKLM_REMOTE_MACHINE\\";
  const std::string common = kCommon;
  const std::string legacy = "SOFTWARE\\Pellworth\\Wendmoor\\Common";
  const std::string policy = std::string(kPolicy) + "\\Common";
  const std::string getting = "G 0 Getting string ConfVar value\n";
  const std::string looking = "S 1 Looking for \"UserId\" in registry\n";
  {
    // Found in the user's key.
    ConfMachineC machine({{cu + common, {{"UserId", Sz("u")}}}});
    ConfTraceC trace;
    EXPECT_EQ(StringVar(kCommon, "UserId").GetValue().ToStdString(), "u");
    EXPECT_EQ(trace.Take(), getting + looking + Place(cu + common + "\\UserId", true) +
                                "G 1 Registry value UserId=u\n");
  }
  {
    // Nowhere: the alternate hive under both roots, the user's and the
    // machine's keys, the remote machine, then the default.
    ConfMachineC machine({{cu + common, {{"UserAlternateRegistryHive", Sz(kPolicy)}}}},
                         {{lm + common, {{"Other", Sz("x")}}}});
    machine.UseRemoteMachine();
    ConfTraceC trace;
    EXPECT_EQ(StringVar(kCommon, "UserId").GetValue().ToStdString(), "$(UserName)");
    EXPECT_EQ(trace.Take(), getting + looking + Place(cu + policy + "\\UserId", false) +
                                Place(lm + policy + "\\UserId", false) +
                                Place(cu + common + "\\UserId", false) +
                                Place(lm + common + "\\UserId", false) +
                                Place(remote + common + "\\UserId", false) +
                                "G 1 Default value UserId=$(UserName)\n");
  }
  {
    // Under the legacy names: the first test there is silent, the next
    // search (after the cache) traces it.
    ConfMachineC machine({{lm + legacy, {{"UserId", Sz("old")}}}});
    ConfTraceC trace;
    SetClockForTest(2000000);
    ConfVarStringC& variable = StringVar(kCommon, "UserId");
    EXPECT_EQ(variable.GetValue().ToStdString(), "old");
    const std::string before = getting + looking + Place(cu + common + "\\UserId", false) +
                               Place(lm + common + "\\UserId", false);
    EXPECT_EQ(trace.Take(), before + "G 1 Registry value UserId=old\n");
    SetClockForTest(2000010);
    EXPECT_EQ(variable.GetValue().ToStdString(), "old");
    ResetClockForTest();
    EXPECT_EQ(trace.Take(),
              before + Place(lm + legacy + "\\UserId", true) + "G 1 Registry value UserId=old\n");
  }
  {
    // A remote connection that broke: its error, the reconnection, the value.
    ConfMachineC machine({}, {{lm + common, {{"UserId", Sz("remote")}}}});
    machine.UseRemoteMachine();
    ConfigurationI* configuration = ConfMachineC::Configuration();
    ASSERT_EQ(configuration->GetRegistry()->CloseKey(configuration->GetRemoteMachineRoot(false)),
              0);
    ConfTraceC trace;
    EXPECT_EQ(StringVar(kCommon, "UserId").GetValue().ToStdString(), "remote");
    EXPECT_EQ(trace.Take(), getting + looking + Place(cu + common + "\\UserId", false) +
                                Place(lm + common + "\\UserId", false) +
                                Place(remote + common + "\\UserId", false) +
                                "S 1 Registry handle is not valid. Returned error " +
                                std::to_string(static_cast<int32_t>(kRegInvalidHandle)) + "\n" +
                                Place(remote + common + "\\UserId", true) +
                                "G 1 Registry value UserId=remote\n");
  }
  {
    // A boolean, and nothing at all while the variables are off.
    const std::string tracker = kTracker;
    ConfMachineC machine({{lm + tracker, {{"RunInventoryScripts", Sz("yes")}}}});
    SetClockForTest(3000000);
    {
      ConfTraceC off(false);
      EXPECT_TRUE(BoolVar(kTracker, "RunInventoryScripts").GetValue());
      EXPECT_EQ(off.Take(), "");
    }
    SetClockForTest(3000010);
    ConfTraceC trace;
    EXPECT_TRUE(BoolVar(kTracker, "RunInventoryScripts").GetValue());
    ResetClockForTest();
    const std::string all = trace.Take();
    EXPECT_EQ(all.rfind("G 0 Getting boolean ConfVar value\n", 0), 0u) << all;
    EXPECT_NE(all.find("G 1 Registry value RunInventoryScripts=True\n"), std::string::npos) << all;
  }
}

// The value of a secret option is never traced, from the registry or by
// default.
TEST(ConfVar, SecretValuesAreMaskedInTheTrace) {
  const std::string cu = "HKEY_CURRENT_USER\\";
  ConfMachineC machine({{cu + kCommon, {{"UploadPassword", Sz("hunter2")}}}});
  ConfVarContextC context;
  ConfVarC product(&context, nullptr, "SOFTWARE\\Tessvale Corp", nullptr, nullptr, 0, true);
  ConfVarC tessvale(&context, &product, "Tessvale", nullptr, nullptr, 0, true);
  ConfVarC common(&context, &tessvale, "Common", nullptr, nullptr, 0, false);
  ConfVarStringC stored(&context, &common, nullptr, "UploadPassword", nullptr, 0xDA, false, nullptr,
                        nullptr, S("unused"));
  ConfVarStringC byDefault(&context, &common, nullptr, "ProxyPassword", nullptr, 0xDA, false,
                           nullptr, nullptr, S("s3cret"));
  ConfTraceC trace;
  EXPECT_EQ(stored.GetValue().ToStdString(), "hunter2");
  EXPECT_EQ(byDefault.GetValue().ToStdString(), "s3cret");
  const std::string all = trace.Take();
  EXPECT_NE(all.find("G 1 Registry value UploadPassword=********\n"), std::string::npos) << all;
  EXPECT_NE(all.find("G 1 Default value ProxyPassword=********\n"), std::string::npos) << all;
  EXPECT_EQ(all.find("hunter2"), std::string::npos) << all;
  EXPECT_EQ(all.find("s3cret"), std::string::npos) << all;
}

// The defaults of the values the agent reads by their own accessors, on a
// machine without values.
void ExpectTheAgentsOwnDefaults(const ConfSchemaC& schema) {
  EXPECT_EQ(schema.ScriptDir().GetValue().ToStdString(),
            "$(CommonAppDataFolder)\\\\Tessvale Corp\\\\Tessvale\\\\Scripts");
  EXPECT_EQ(schema.InventoryScriptsDir().GetValue().ToStdString(),
            "$(ScriptDir)\\InventoryScanningOptionsInventoryScripts");
  EXPECT_FALSE(schema.RunInventoryScripts().GetValue());
  EXPECT_EQ(schema.CacheDirectory().GetValue().ToStdString(), "");
}

// The values the agent reads by their own accessors are found whatever
// code page names are read in: one that spells "\" as a yen or won sign
// (Shift-JIS, JOHAB, ISO 646) makes every key path a text of other
// letters, which no longer equals the path the accessor looks for.
TEST(ConfSchema, TheAgentsOwnValuesAreFoundUnderEveryCodePage) {
  ConfMachineC machine({});
  for (const char* page :
       {"SHIFT_JIS", "JOHAB", "ISO646-KR", "WINDOWS-1258", "CP932", "WINDOWS-1252", "UTF-8"}) {
    SCOPED_TRACE(page);
    SetSystem8CodePage(page);
    ConfSchemaC schema;
    ExpectTheAgentsOwnDefaults(schema);
  }
  SetSystem8CodePage(nullptr);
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
  ExpectTheAgentsOwnDefaults(schema);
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
  EXPECT_EQ(
      schema.FindNode(S("SOFTWARE\\Tessvale Corp\\Tessvale\\Common\\InstallKeys"))->CopyMode(),
      std::string("Exclude"));
}

// The alternate hives are read before the variables are made: each
// variable takes its alternate path from them at construction.
TEST(ConfSchema, AlternateHivesAreReadBeforeTheVariables) {
  ConfMachineC machine({{std::string("HKEY_LOCAL_MACHINE\\") + kCommon,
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
  EXPECT_EQ(
      schema.Find(S(quarrow), S("DisablePackageFiltering"))->AlternateHivePath().ToStdString(),
      "SOFTWARE\\Policies\\Machine");
}

}  // namespace

// The tracker's preference load over machine folders: the layers and which
// one wins, the registry sections a local, remote, user or LocalSystem run
// reads, the command line, the checks, the derived defaults and the
// write-back of the generation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/time/Clock.h"
#include "config/env/env_EnvironmentI.h"
#include "foundation/system/SystemInfo.h"
#include "os/machine/Machine.h"
#include "os/status/StatusCodes.h"
#include "tracker/RunNameMark.h"
#include "tracker/TrkPreferencesC.h"
#include "tracker/tests/TrackerTestSupport.h"

namespace {

const char kProduct[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale";

// The program's folder as the registry records it for a local installation.
std::string ProgramFolder() {
  const std::string program = ProgramFilePath();
  return program.substr(0, program.rfind('/') + 1);
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string RegPath(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// A key of the 32-bit view of the product's machine key.
std::string MachineKey(const std::string& sub, const std::string& values) {
  return "[" + std::string(kProduct) + sub + "]\n" + values + "\n";
}

std::string LocalRoot() {
  return MachineKey("", "\"QXMRInstallDir\"=\"" + RegPath(ProgramFolder()) + "\"");
}

struct RunT {
  int32_t status = 0;
  std::map<std::string, std::string> values;  // lists joined with ","
  std::unique_ptr<trktest::LogCaptureC> log;
};

// A machine folder seen by uid, with the given hive texts (machine keys
// under HKLM, user keys under the account's own hive: "HKCU" in the text
// stands for it), over which the preferences load argv.
class PreferencesMachineC {
 public:
  PreferencesMachineC(uint32_t uid, const std::string& machineKeys, const std::string& userKeys) {
    const auto& folder = scope_.Folder();
    folder.Write(
        "machine.ini",
        "[machine]\nhost_name = PREFS-Host\nmachine_id = 3f8a61c2e4b7490d9a1c5e2f7b803d64\n"
        "architecture = x86_64\n[identity]\nuid = " +
            std::to_string(uid) + "\n[users]\ncarol = 1000\n");
    const std::string sid = CreateFixtureMachine(folder.Path())->SidOfUid(uid);
    folder.Write("registry/HKLM.reg", "Windows Registry Editor Version 5.00\n\n" + machineKeys);
    std::string user = userKeys;
    for (size_t at = user.find("[HKCU"); at != std::string::npos; at = user.find("[HKCU", at)) {
      user.replace(at + 1, 4, "HKEY_USERS\\" + sid);
    }
    folder.Write("registry/HKU-" + sid + ".reg", "Windows Registry Editor Version 5.00\n\n" + user);
    scope_.Start();
  }

  // Loads argv, then calls held (when given) with the loaded preferences
  // before the values of names are read.
  RunT Load(std::vector<std::string> words, const std::vector<std::string>& names,
            const std::function<void(TrkMSWPreferencesC&)>& held = nullptr) {
    RunT run;
    run.log = std::make_unique<trktest::LogCaptureC>();
    words.insert(words.begin(), "wytrack");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    {
      TrkMSWPreferencesC prefs;
      run.status = prefs.Load(static_cast<int>(words.size()), argv.data());
      if (held) held(prefs);
      for (const std::string& name : names) {
        std::unique_ptr<StringArrayC> list(prefs.GetListByName(StringC::FromUtf8(name), false));
        std::string joined;
        for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
          joined += (i > 0 ? "," : "") + list->At(i)->ToStdString();
        }
        run.values[name] = joined;
      }
    }
    return run;
  }

  // Replaces the machine's hive with machineKeys, as another process's
  // write would.
  void WriteMachineHive(const std::string& machineKeys) const {
    scope_.Folder().Write("registry/HKLM.reg",
                          "Windows Registry Editor Version 5.00\n\n" + machineKeys);
  }

  std::string Hive(const std::string& file) const {
    for (const auto& entry :
         std::filesystem::directory_iterator(scope_.Folder().Path() + "/registry")) {
      if (entry.path().filename().string().rfind(file, 0) == 0) {
        return ReadWholeFile(entry.path().string());
      }
    }
    return std::string();
  }

 private:
  trktest::MachineScopeC scope_;
};

struct CaseT {
  const char* name;
  uint32_t uid;
  std::string machineKeys;
  std::string userKeys;
  std::vector<std::string> words;
  int32_t status;
  std::map<std::string, std::string> expected;
};

TEST(TrackerPreferences, LayersSectionsAndDerivedValues) {
  const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*";
  const CaseT cases[] = {
      {"nothing configured, LocalSystem: a machine inventory of a remote run",
       0,
       "",
       "",
       {},
       0,
       {{"InventoryType", "Machine"},
        {"IncludeMachineInventory", "True"},
        {"IncludeUserInventory", "False"},
        {"IncludeRegistryKey", "HKLM\\" + uninstall},
        {"MSI", "True"},
        {"ExpectSoftware", "True"},
        {"Upload", "True"},
        {"Remote", "True"},
        {"MachineName", "prefs-host"},
        {"ShowIcon", "True"},
        // The tag folders are the machine's own, on its system drive.
        {"EmbedFileContentDirectory", "C:\\ProgramData,C:\\Program Files (x86),C:\\Program Files"},
        // Named by the inventory's last component with its references kept,
        // so the date and the type are in the name when the file is made.
        {"UploadFile",
         "$(UserId) on $(MachineId) at $(DateTime) for $(InventoryType) "
         "($(Generation)).wyi"},
        {"InventoryExtension", "wyi"}}},
      {"a user run reads the user hive last, the command line wins, lists gather",
       1000,
       LocalRoot() + MachineKey("\\Tracker\\CurrentVersion",
                                "\"Recurse\"=\"False\"\n\"IncludeExtension\"=\"dll;sys\"\n"
                                "\"VersionInfo\"=\"False\""),
       "[HKCU\\Software\\Tessvale Corp\\Tessvale\\Tracker\\CurrentVersion]\n"
       "\"Recurse\"=\"True\"\n\"IncludeExtension\"=\"$(IncludeExtension);txt\"\n",
       {"-o", "VersionInfo=True", "-o", "includeextension=doc, exe;;dll"},
       0,
       {{"Remote", "False"},
        {"Recurse", "True"},
        {"VersionInfo", "True"},
        {"IncludeExtension", "dll,sys,txt,doc,exe"},
        {"InventoryType", "User"},
        {"IncludeRegistryKey", "HKCU\\" + uninstall},
        {"CommonAppDataFolder", "$(TempDirectory)\\All Users"}}},
      {"the tag folders are those the machine's registry names, on its system drive",
       0,
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"
       "\"SystemRoot\"=\"D:\\\\WINNT\"\n\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList]\n"
       "\"ProgramData\"=\"%SystemDrive%\\\\Shared Data\"\n\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\n"
       "\"ProgramFilesDir\"=\"E:\\\\Apps\"\n"
       "\"ProgramFilesDir (x86)\"=\"%SYSTEMDRIVE%\\\\Apps32\"\n",
       "",
       {},
       0,
       {{"EmbedFileContentDirectory", "D:\\Shared Data,D:\\Apps32,E:\\Apps"}}},
      {"LocalSystem never reads a user hive",
       0,
       LocalRoot(),
       "[HKCU\\Software\\Tessvale Corp\\Tessvale\\Common]\n\"Configuration\"=\"user\"\n",
       {},
       0,
       {{"Remote", "False"}, {"Configuration", ""}}},
      {"a remote run reads only the root section",
       1000,
       MachineKey("", "\"QXMRInstallDir\"=\"/elsewhere/\"\n\"Configuration\"=\"cfg\"") +
           MachineKey("\\Common", "\"Compress\"=\"False\""),
       "[HKCU\\Software\\Tessvale Corp\\Tessvale]\n\"Configuration\"=\"user\"\n",
       {},
       0,
       {{"Remote", "True"},
        {"Compress", "True"},
        {"Configuration", "cfg"},
        {"InventoryFile", "$(Configuration)/$(MachineId).wyi"}}},
      {"the recorded folder matches in any letter case; the native view is never read",
       0,
       MachineKey("", "\"QXMRInstallDir\"=\"" + RegPath(Upper(ProgramFolder())) + "\"") +
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessvale Corp\\Tessvale\\Common]\n"
           "\"Configuration\"=\"native view\"\n",
       "",
       {},
       0,
       {{"Remote", "False"}, {"Configuration", ""}}},
      {"-o forms, -t and the derived names",
       0,
       "",
       "",
       {"-o", "Flag", "-o", "Inventory=x/y/inv.xml", "-o", "Empty=", "-t", "User", "-o",
        "UserInteractionLevel=FULL"},
       0,
       {{"Flag", "True"},
        {"Empty", ""},
        {"InventoryType", "User"},
        {"UploadFile", "inv.xml"},
        {"InventoryExtension", "xml"},
        {"ShowIcon", "False"},
        {"IncludeUserInventory", "True"},
        {"IncludeMachineInventory", "False"}}},
      {"an upload file without extension; an upload location replaces the inventory",
       0,
       "",
       "",
       {"-o", "UploadFile=report", "-o", "Inventory=mine.xml", "-o", "UploadLocation=http://x"},
       0,
       {{"UploadFile", "report.wyi"},
        {"InventoryExtension", "wyi"},
        {"Inventory",
         "$(ServerLocation)/Inventories/$(UserId) on $(MachineId) at $(DateTime) "
         "for $(InventoryType) ($(Generation)).wyi"}}},
      {"a difference inventory advances the generation",
       0,
       "",
       "",
       {"-o", "Difference=True", "-o", "Generation=3"},
       0,
       {{"Generation", "4"}, {"Difference", "True"}}},
      {"at the last generation the difference is turned off",
       0,
       "",
       "",
       {"-o", "Difference=True", "-o", "Generation=9"},
       0,
       {{"Generation", "9"}, {"Difference", "False"}}},
      {"a digest in capitals passes, a progress depth out of range is corrected",
       0,
       "",
       "",
       {"-o", "IncludeMD5=0123456789ABCDEF0123456789ABCDEF", "-o", "ProgressDepth=11"},
       0,
       {{"ProgressDepth", "3"}}},
      {"progress depths at the ends of the range stay",
       0,
       "",
       "",
       {"-o", "ProgressDepth=10"},
       0,
       {{"ProgressDepth", "10"}}},
      {"a short digest fails",
       0,
       "",
       "",
       {"-o", "IncludeMD5=0123456789abcdef0123456789abcde"},
       kTrkStatusBadIncludeMD5,
       {}},
      {"two invalid checks: the later one is the status",
       0,
       "",
       "",
       {"-o", "Recurse=maybe", "-o", "UserInteractionLevel=loud"},
       kTrkStatusBadInteractionLevel,
       {}},
      {"an inventory type outside Machine and User fails",
       0,
       "",
       "",
       {"-t", "Both"},
       kTrkStatusBadInventoryType,
       {}},
      {"an unknown switch fails the load", 0, "", "", {"-x"}, kTrkStatusBadSwitch, {}},
      {"-brxprefs is an unknown switch too",
       0,
       "",
       "",
       {"-brxprefs", "f"},
       kTrkStatusBadSwitch,
       {}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    PreferencesMachineC machine(c.uid, c.machineKeys, c.userKeys);
    std::vector<std::string> names;
    for (const auto& [name, value] : c.expected) names.push_back(name);
    const RunT run = machine.Load(c.words, names);
    EXPECT_EQ(run.status, c.status) << run.log->All();
    for (const auto& [name, value] : c.expected) EXPECT_EQ(run.values.at(name), value) << name;
    // The closing lines come whatever the outcome.
    EXPECT_EQ(run.log->Count(kTrkMsgAsterisks), 1);
    EXPECT_EQ(run.log->Count(kTrkMsgArguments), 1);
    EXPECT_EQ(run.log->Count(kTrkMsgPreferencesLoaded), c.status >= 0 ? 1 : 0);
  }
}

TEST(TrackerPreferences, InventoryScriptsComeFromTheRegistryConfiguration) {
  // Without values the variables' defaults; with values the machine's (on x86-64
  // the program reads the 32-bit view, WOW6432Node).
  PreferencesMachineC plain(0, "", "");
  const RunT defaults = plain.Load({}, {"ScriptDir", "InventoryScriptsDir", "RunInventoryScripts"});
  EXPECT_EQ(defaults.values.at("ScriptDir"),
            "$(CommonAppDataFolder)\\\\Tessvale Corp\\\\Tessvale\\\\Scripts");
  EXPECT_EQ(defaults.values.at("InventoryScriptsDir"),
            "$(ScriptDir)\\InventoryScanningOptionsInventoryScripts");
  EXPECT_EQ(defaults.values.at("RunInventoryScripts"), "False");

  PreferencesMachineC configured(
      0,
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\Common]\n"
      "\"ScriptDir\"=\"D:\\\\Scripts\"\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale "
      "Corp\\Tessvale\\Tracker\\CurrentVersion]\n"
      "\"RunInventoryScripts\"=dword:00000001\n\n",
      "");
  const RunT run = configured.Load({}, {"ScriptDir", "RunInventoryScripts"});
  EXPECT_EQ(run.values.at("ScriptDir"), "D:\\Scripts");
  EXPECT_EQ(run.values.at("RunInventoryScripts"), "True");
}

TEST(TrackerPreferences, ReportsAnUnknownSwitchByItsWord) {
  PreferencesMachineC machine(0, "", "");
  const RunT run = machine.Load({"-o", "A=b", "-x", "-o", "Later=1"}, {"A", "Later"});
  EXPECT_EQ(run.status, kTrkStatusBadSwitch);
  EXPECT_TRUE(run.log->Contains(kTrkMsgBadSwitch, "'-x'")) << run.log->All();
  EXPECT_EQ(run.values.at("A"), "b");
  EXPECT_EQ(run.values.at("Later"), "") << "nothing after the failing switch is read";
  EXPECT_TRUE(run.log->Contains(kTrkMsgArguments, "wytrack -o A=b -x -o Later=1"));
}

// The program takes no plain words: a word that is not a switch, one after
// "--", and a "--name" the scanner would pass over as "--" are refused as
// an unknown switch is, by their word, and no switch after them is read.
TEST(TrackerPreferences, RefusesAWordThatIsNotASwitch) {
  struct CaseT {
    std::vector<std::string> words;
    const char* refused;  // null: the load succeeds
  };
  const CaseT cases[] = {
      {{"foo", "-o", "Later=1"}, "'foo'"},
      {{"-o", "A=b", "foo", "-o", "Later=1"}, "'foo'"},
      {{"-t", "User", "extra", "-o", "Later=1"}, "'extra'"},
      {{"--", "foo", "-o", "Later=1"}, "'foo'"},
      {{"--verbose", "-o", "Later=1"}, "'--verbose'"},
      {{"--version", "-o", "Later=1"}, "'--version'"},
      {{"/tmp/x", "-o", "Later=1"}, "'/tmp/x'"},
      {{"//x", "-o", "Later=1"}, "'//x'"},
      {{"-o", "A=b", "--"}, nullptr},
      {{"-o", "/tmp/x"}, nullptr},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + (c.words.size() > 1 ? c.words[1] : ""));
    PreferencesMachineC machine(0, "", "");
    const RunT run = machine.Load(c.words, {"Later"});
    if (c.refused == nullptr) {
      EXPECT_EQ(run.status, 0) << run.log->All();
      EXPECT_EQ(run.log->Count(kTrkMsgBadSwitch), 0) << run.log->All();
      continue;
    }
    EXPECT_EQ(run.status, kTrkStatusBadSwitch) << run.log->All();
    EXPECT_TRUE(run.log->Contains(kTrkMsgBadSwitch, c.refused)) << run.log->All();
    EXPECT_EQ(run.log->Count(kTrkMsgPreferencesLoaded), 0);
    EXPECT_EQ(run.values.at("Later"), "") << "nothing after the refused word is read";
  }
}

// A name given with -o that is no setting of the agent or its libraries (a
// typing error) is still taken, but warned of by its name; the settings of
// the tracker, the upload library, the log and the registry schema, in any
// letter case, are not.
TEST(TrackerPreferences, WarnsOfANameThatIsNoSetting) {
  struct CaseT {
    const char* word;
    const char* name;
    bool warned;
  };
  const CaseT cases[] = {
      {"UplaodLocation=file:///srv/inv", "UplaodLocation", true},
      {"GenerateMDS=True", "GenerateMDS", true},
      {"GenerateMDS", "GenerateMDS", true},
      {"UploadLocation=file:///srv/inv", "UploadLocation", false},
      {"uploadlocation=file:///srv/inv", "uploadlocation", false},
      {"GenerateMD5=True", "GenerateMD5", false},
      {"IncludeDirectory=/srv", "IncludeDirectory", false},
      {"NetworkTimeout=5", "NetworkTimeout", false},
      {"NetworkSense=False", "NetworkSense", false},
      {"UploadCredFile=/etc/creds", "UploadCredFile", false},
      {"UploadCurl=True", "UploadCurl", false},
      {"LogFileSize=100", "LogFileSize", false},
      {"LogLevel=G0", "LogLevel", false},
      {"SecurityPlugins=*", "SecurityPlugins", false},
      {"CheckServerCertificate=False", "CheckServerCertificate", false},
      {"Upload", "Upload", false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.word);
    PreferencesMachineC machine(0, "", "");
    const RunT run = machine.Load({"-o", c.word}, {c.name});
    EXPECT_EQ(run.status, 0) << run.log->All();
    EXPECT_EQ(run.log->Count(kTrkMsgUnknownSetting), c.warned ? 1 : 0) << run.log->All();
    if (c.warned) {
      EXPECT_TRUE(run.log->Contains(kTrkMsgUnknownSetting, std::string("'") + c.name + "'"))
          << run.log->All();
      EXPECT_NE(run.values.at(c.name), "") << "still taken";
    }
  }
}

// Every name a load leaves in the environment (defaults computed for the
// machine, derived values) is a setting: given with -o, none is warned of.
TEST(TrackerPreferences, EveryNameTheLoadSetsIsASetting) {
  class NamesC : public env_OptFunctionI {
   public:
    bool Call(const StringC& name, WylEnvParamI*) override {
      words.push_back("-o");
      words.push_back(name.ToStdString() + "=1");
      return true;
    }
    std::vector<std::string> words;
  };
  NamesC names;
  {
    PreferencesMachineC machine(0, LocalRoot(), "");
    (void)machine.Load({}, {}, [&names](TrkMSWPreferencesC& prefs) {
      ASSERT_NE(prefs.GetEnvironment(), nullptr);
      prefs.GetEnvironment()->ForEach(&names);
    });
  }
  ASSERT_GT(names.words.size(), 200u);
  PreferencesMachineC machine(0, LocalRoot(), "");
  const RunT run = machine.Load(names.words, {});
  EXPECT_EQ(run.log->Count(kTrkMsgUnknownSetting), 0) << run.log->All();
}

// A setting read as a whole number whose value is none fails the load with
// the check's error naming it, from the command line or the registry, as a
// boolean that is none does; the readers' forms of a number pass.
TEST(TrackerPreferences, ANumberSettingThatIsNotANumberFailsTheLoad) {
  struct CaseT {
    std::string machineKeys;
    std::vector<std::string> words;
    const char* refused;  // null: the load succeeds
  };
  const CaseT cases[] = {
      {"", {"-o", "NetworkTimeout=abc"}, "NetworkTimeout"},
      {"", {"-o", "networktimeout=30s"}, "NetworkTimeout"},
      {"", {"-o", "LogFileSize=1 MB"}, "LogFileSize"},
      {"", {"-o", "UploadRetries=three"}, "UploadRetries"},
      {"", {"-o", "GenerationMax=nine"}, "GenerationMax"},
      {LocalRoot() + MachineKey("\\Common", "\"NetworkTimeout\"=\"soon\""), {}, "NetworkTimeout"},
      {"", {"-o", "NetworkTimeout=30"}, nullptr},
      {"", {"-o", "NetworkTimeout=0x1e", "-o", "LogFileSize= 4000 "}, nullptr},
      {"", {"-o", "NetworkTimeout=-1"}, nullptr},
      {"", {"-o", "NetworkTimeout="}, nullptr},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.words.empty() ? c.machineKeys : c.words.back());
    PreferencesMachineC machine(0, c.machineKeys, "");
    const RunT run = machine.Load(c.words, {});
    if (c.refused == nullptr) {
      EXPECT_EQ(run.status, 0) << run.log->All();
      continue;
    }
    EXPECT_EQ(run.status, kTrkStatusBadNumber) << run.log->All();
    EXPECT_TRUE(run.log->Contains(kTrkMsgBadNumber, std::string("'") + c.refused + "'"))
        << run.log->All();
  }
}

// The arguments are logged, but never a secret's value: it is set, and the
// log line shows the mask in its place, in every form of "-o".
TEST(TrackerPreferences, SecretValuesOfTheArgumentsAreMaskedInTheLog) {
  struct CaseT {
    std::vector<std::string> words;
    const char* name;
    const char* value;
    const char* logged;
  };
  const CaseT cases[] = {
      {{"-o", "UploadPassword=hunter2"},
       "UploadPassword",
       "hunter2",
       "wytrack -o UploadPassword=********"},
      {{"-oUploadPassword=hunter2"},
       "UploadPassword",
       "hunter2",
       "wytrack -oUploadPassword=********"},
      {{"/o", "uploadpassword=a=b c"},
       "UploadPassword",
       "a=b c",
       "wytrack /o uploadpassword=********"},
      {{"/o", "CurlSSLKeyPassword=k3y", "-t", "Machine"},
       "CurlSSLKeyPassword",
       "k3y",
       "wytrack /o CurlSSLKeyPassword=******** -t Machine"},
      {{"-o", "UploadCredFileKey=cf-key", "-o", "UploadUser=alice"},
       "UploadCredFileKey",
       "cf-key",
       "wytrack -o UploadCredFileKey=******** -o UploadUser=alice"},
      {{"-o", "ProxyPassPhrase=words"},
       "ProxyPassPhrase",
       "words",
       "wytrack -o ProxyPassPhrase=********"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.logged);
    PreferencesMachineC machine(0, "", "");
    const RunT run = machine.Load(c.words, {c.name});
    EXPECT_EQ(run.values.at(c.name), c.value);
    EXPECT_TRUE(
        run.log->Has(kTrkMsgArguments, std::string("Program arguments are '") + c.logged + "'"))
        << run.log->All();
    EXPECT_EQ(run.log->All().find(c.value), std::string::npos) << run.log->All();
  }
  // A mistyped switch is refused and logged by its word, masked as well.
  for (const char* word : {"-pUploadPassword=hunter2", "-xUploadPassword=hunter2"}) {
    SCOPED_TRACE(word);
    PreferencesMachineC machine(0, "", "");
    const RunT run = machine.Load({word}, {});
    EXPECT_EQ(run.status, kTrkStatusBadSwitch);
    EXPECT_TRUE(run.log->Contains(kTrkMsgBadSwitch, "UploadPassword=********")) << run.log->All();
    EXPECT_EQ(run.log->All().find("hunter2"), std::string::npos) << run.log->All();
  }
}

TEST(TrackerPreferences, ChecksLogTheirOwnLines) {
  PreferencesMachineC machine(0, "", "");
  const RunT run = machine.Load({"-o", "ExcludeMD5=xyz", "-o", "ProgressDepth=0"}, {});
  EXPECT_EQ(run.status, kTrkStatusBadExcludeMD5);
  EXPECT_TRUE(run.log->Contains(kTrkMsgBadExcludeMD5, "\"ExcludeMD5'")) << run.log->All();
  EXPECT_EQ(run.log->Count(kTrkMsgBadProgressDepth), 1);
}

TEST(TrackerPreferences, StoresTheGenerationInTheRunsOwnHive) {
  for (uint32_t uid : {0u, 1000u}) {
    SCOPED_TRACE(uid);
    PreferencesMachineC machine(uid, LocalRoot(), "");
    (void)machine.Load({"-o", "Difference=True", "-o", "Generation=5"}, {});
    const std::string machineHive = machine.Hive("HKLM");
    const std::string systemHive = machine.Hive("HKU-S-1-5-18");
    const std::string written = uid == 0 ? machineHive : machine.Hive("HKU-S-1-5-21");
    EXPECT_NE(written.find("\"Generation\"=\"6\""), std::string::npos) << written;
    if (uid == 0) {
      EXPECT_NE(machineHive.find("WOW6432Node\\Tessvale Corp\\Tessvale\\Tracker\\CurrentVersion]"),
                std::string::npos)
          << machineHive;
    } else {
      EXPECT_EQ(machineHive.find("Generation"), std::string::npos) << machineHive;
    }
  }
}

// Once the run holds its lock it takes its generation again from the
// registry, where the run that held the lock before it wrote its own back
// meanwhile: a generation the registry gave is advanced from the one
// stored now, one the command line gave stays, and a DateTime a layer gave
// is kept. Where the registry still holds the generation a marked delta
// went on from, that run was killed before it wrote its own back: the run
// goes on from the marked one. A delta records what it took in the mark.
TEST(TrackerPreferences, TheRunTakesItsGenerationAgainOnceItHoldsTheLock) {
  const auto stored = [](const char* generation) {
    return LocalRoot() + MachineKey("\\Tracker\\CurrentVersion",
                                    std::string("\"Generation\"=\"") + generation + "\"");
  };
  const auto marked = [](const char* from, const char* taken) {
    RunNameMarkT mark;
    mark.generation = from != nullptr;
    mark.from = from != nullptr ? from : "";
    mark.taken = taken != nullptr ? taken : "";
    return mark;
  };
  struct RowT {
    const char* name;
    std::vector<std::string> words;
    RunNameMarkT mark;
    std::map<std::string, std::string> expected;
    RunNameMarkT recorded;
  };
  const RowT rows[] = {
      {"a delta goes on from the stored generation",
       {"-o", "Difference=True"},
       marked(nullptr, nullptr),
       {{"Generation", "8"}, {"Difference", "True"}},
       marked("7", "8")},
      {"the stored generation reached the last one: a full inventory",
       {"-o", "Difference=True", "-o", "GenerationMax=7"},
       marked(nullptr, nullptr),
       {{"Generation", "7"}, {"Difference", "False"}},
       marked(nullptr, nullptr)},
      {"a full inventory keeps the stored generation and the mark",
       {},
       marked("7", "8"),
       {{"Generation", "7"}, {"Difference", "False"}},
       marked("7", "8")},
      {"a generation given on the command line stays",
       {"-o", "Difference=True", "-o", "Generation=2"},
       marked("7", "8"),
       {{"Generation", "3"}, {"Difference", "True"}},
       marked("7", "8")},
      {"a time stamp given on the command line stays",
       {"-o", "DateTime=20000101T000000"},
       marked(nullptr, nullptr),
       {{"DateTime", "20000101T000000"}},
       marked(nullptr, nullptr)},
      {"the marked delta was killed before it wrote its generation back",
       {"-o", "Difference=True"},
       marked("7", "8"),
       {{"Generation", "9"}, {"Difference", "True"}},
       marked("7", "9")},
      {"the marked delta wrote its generation back",
       {"-o", "Difference=True"},
       marked("6", "7"),
       {{"Generation", "8"}, {"Difference", "True"}},
       marked("7", "8")},
      {"the killed delta had taken the last generation: a full inventory",
       {"-o", "Difference=True", "-o", "GenerationMax=8"},
       marked("7", "8"),
       {{"Generation", "8"}, {"Difference", "False"}},
       marked("7", "8")},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.name);
    PreferencesMachineC machine(0, stored("3"), "");
    std::vector<std::string> names;
    for (const auto& [name, value] : row.expected) names.push_back(name);
    RunNameMarkT mark = row.mark;
    const RunT run = machine.Load(row.words, names, [&](TrkMSWPreferencesC& prefs) {
      // Another run of the machine held the lock meanwhile.
      machine.WriteMachineHive(stored("7"));
      prefs.TakeRunStamp(&mark);
    });
    ASSERT_EQ(run.status, 0) << run.log->All();
    for (const auto& [name, value] : row.expected) EXPECT_EQ(run.values.at(name), value) << name;
    EXPECT_EQ(mark.generation, row.recorded.generation);
    EXPECT_EQ(mark.from, row.recorded.from);
    EXPECT_EQ(mark.taken, row.recorded.taken);
    // The stamp is taken and recorded only where no layer gave it.
    EXPECT_EQ(mark.stamped, row.expected.count("DateTime") == 0);
  }
}

// A run whose mark cannot be written (a folder stands in its place) warns
// and goes on, yet leaves its second to no later run of the account: it
// holds its lock until the clock reads past that second, so the run after
// it takes another, and its warning says what it still risks.
TEST(TrackerPreferences, ARunThatCannotMarkItsNamesLeavesThemToNoLaterRun) {
  PreferencesMachineC machine(0, LocalRoot(), "");
  std::string path;
  std::string problem;
  ASSERT_EQ(LocateRunNameMark(&path, &problem), 0u) << problem;
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  std::vector<std::string> stamps;
  for (int round = 0; round < 2; ++round) {
    // Each run stamps its own time, as a new process would: the machine's
    // environment still holds the stamp the run before it took.
    int64_t before = 0;
    int64_t after = 0;
    const RunT run =
        machine.Load({"-o", "DateTime="}, {"DateTime"}, [&](TrkMSWPreferencesC& prefs) {
          before = ClockNow().seconds;
          TakeRunNames(prefs);
          after = ClockNow().seconds;
        });
    // The run went on only once the clock read past the second it took.
    EXPECT_GT(after, before);
    ASSERT_EQ(run.status, 0) << run.log->All();
    EXPECT_TRUE(run.log->Contains(kTrkMsgRunNamesNotMarked,
                                  "'" + path +
                                      "' (Is a directory): this run holds its lock "
                                      "until its second has passed"))
        << run.log->All();
    stamps.push_back(run.values.at("DateTime"));
  }
  EXPECT_NE(stamps[0], stamps[1]) << "two runs of the account took one name";
}

// A run killed while it wrote the mark left its temporary beside it; the
// next run removes it once it holds its lock: plain files of its account
// under that pattern only, never a link, a folder, another account's
// file or a name that only looks alike.
TEST(TrackerPreferences, TheNextRunRemovesWhatAKilledWriteOfTheMarkLeft) {
  PreferencesMachineC machine(0, LocalRoot(), "");
  std::string path;
  std::string problem;
  ASSERT_EQ(LocateRunNameMark(&path, &problem), 0u) << problem;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const auto write = [&](const std::string& name) {
    WriteWholeFile((folder / name).string(), "second=1\n");
  };
  for (const char* name : {"tracker-run-names.Zz9zZ9", "tracker-run-names.a1B2c3"}) write(name);
  std::vector<std::string> kept;
  for (const char* name : {"tracker-run-names.Zz9zZ", "tracker-run-names.Zz9zZ99",
                           ".tracker-run-names.Zz9zZ9", "tracker-run-names.Zz-zZ9"}) {
    write(name);
    kept.push_back(name);
  }
  write("elsewhere");
  ASSERT_EQ(symlink((folder / "elsewhere").c_str(), (folder / "tracker-run-names.Lnk123").c_str()),
            0);
  kept.push_back("tracker-run-names.Lnk123");
  ASSERT_EQ(mkdir((folder / "tracker-run-names.Dir123").c_str(), 0700), 0);
  kept.push_back("tracker-run-names.Dir123");
  if (geteuid() == 0) {
    write("tracker-run-names.Oth123");
    ASSERT_EQ(chown((folder / "tracker-run-names.Oth123").c_str(), 65534, 65534), 0);
    kept.push_back("tracker-run-names.Oth123");
  }
  kept.push_back("tracker-run-names");
  const RunT run =
      machine.Load({}, {"DateTime"}, [](TrkMSWPreferencesC& prefs) { TakeRunNames(prefs); });
  ASSERT_EQ(run.status, 0) << run.log->All();
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find("tracker-run-names") != std::string::npos) left.push_back(name);
  }
  std::sort(left.begin(), left.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
  EXPECT_EQ(ReadWholeFile((folder / "elsewhere").string()), "second=1\n");
}

}  // namespace

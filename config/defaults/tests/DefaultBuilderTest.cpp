// The default environment builder over machine folders and the live
// machine: the whole environment it builds, the program and browser
// defaults, fixed options, the trust step and the directory-service names
// computed on first read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "config/defaults/TrustLocationListsC.h"
#include "config/defaults/env_EnvDefaultBuilderC.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "config/names/DefaultValues.h"
#include "config/options/SharedOptions.h"
#include "os/com/ComRuntime.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

using envtest::Get;
using envtest::Put;
using envtest::S;

// The sixteen defaults the builder rewrites are process-wide: each test
// starts from the compiled-in texts and leaves them as it found them.
class SavedDefaultsC {
 public:
  SavedDefaultsC() {
    for (size_t i = 0; i < kCount; ++i) saved_[i] = *Slots()[i];
    for (size_t i = 0; i < kCount; ++i) *Slots()[i] = S(kCompiled[i]);
  }
  ~SavedDefaultsC() {
    for (size_t i = 0; i < kCount; ++i) *Slots()[i] = saved_[i];
  }
  SavedDefaultsC(const SavedDefaultsC&) = delete;
  SavedDefaultsC& operator=(const SavedDefaultsC&) = delete;

 private:
  static constexpr size_t kCount = 16;
  static StringC* const* Slots() {
    namespace d = env_default;
    static StringC* const slots[kCount] = {
        &d::ProgramPath, &d::BROWSER,       &d::BROWSEREXE,   &d::PluginDirectory,
        &d::OS,          &d::OSVERSION,     &d::OSNAMES,      &d::TempDirectory,
        &d::TEMP,        &d::WinDirectory,  &d::WIN,          &d::SysDirectory,
        &d::SYS,         &d::FontDirectory, &d::ProgramFiles, &d::PROGFILES};
    return slots;
  }
  static constexpr const char* kCompiled[kCount] = {"C:\\PROGRA~1\\WENDMOOR\\LAUNCHER",
                                                    "Netscape",
                                                    "netscape.exe",
                                                    ".",
                                                    "unknown",
                                                    "0,0,0,0",
                                                    "$(OS)",
                                                    "C:\\TEMP",
                                                    "C:\\TEMP",
                                                    "C:\\WINDOWS",
                                                    "C:\\WINDOWS",
                                                    "C:\\WINDOWS\\SYSTEM",
                                                    "C:\\WINDOWS\\SYSTEM",
                                                    "C:\\WINDOWS\\FONTS",
                                                    "C:\\PROGRA~1",
                                                    "C:\\PROGRA~1"};
  StringC saved_[kCount];
};

// A machine folder presented as the process's machine, with the program
// files folder inside it, and an environment made current for the test.
class BuilderMachineC {
 public:
  explicit BuilderMachineC(const std::string& fixture,
                           const std::vector<std::pair<std::string, std::string>>& files = {})
      : folder_(fixture) {
    folder_.Append("machine.ini", "\n[folders]\nprogram_files = Program Files\n");
    for (const auto& [path, text] : files) folder_.Write(path, text);
    platform_ = std::make_unique<ScopedPlatformC>(folder_.Path());
  }
  const std::string& Path() const { return folder_.Path(); }
  env_EnvironmentI* Environment() const { return context_.Environment(); }
  MachineI& Machine() const { return platform_->Get().Machine(); }

 private:
  // The program initialises COM before its preferences are built.
  struct ComC {
    ComC() { initialised = CoInitializeEx(nullptr, kCoInitApartmentThreaded) >= 0; }
    ~ComC() {
      if (initialised) CoUninitialize();
    }
    bool initialised = false;
  } com_;
  SavedDefaultsC defaults_;
  TempMachineFolderC folder_;
  std::unique_ptr<ScopedPlatformC> platform_;
  env_EnvironmentC root_;
  envtest::ScopedContextC context_{&root_};
};

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

// "name=value" lines of every option in the environment's order, with the
// machine folder, the program's folder and the process id made neutral.
// Reading the stored values computes nothing.
std::string Dump(env_EnvironmentI* environment, const std::string& machineFolder) {
  class DumpC : public env_OptFunctionI {
   public:
    bool Call(const StringC& name, WylEnvParamI* holder) override {
      const std::vector<std::string> values = envtest::Values(holder);
      for (const std::string& value : values) text += name.ToStdString() + "=" + value + "\n";
      if (values.empty()) text += name.ToStdString() + " (no value)\n";
      return true;
    }
    std::string text;
  } dump;
  environment->ForEach(&dump);
  ReplaceAll(&dump.text, machineFolder, "<machine>");
  ReplaceAll(&dump.text, ProgramFolder(), "<program>");
  ReplaceAll(&dump.text, "PID=" + std::to_string(getpid()) + "\n", "PID=<pid>\n");
  return dump.text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsComputedYet(env_EnvironmentI* environment, const env_EnvOptsC& opts) {
  return !environment->FindParam(opts)->GetDescriptor()->HasFlags(kEnvOptComputed);
}

// The whole environment built over a domain workstation, as a golden file.
// Set WY_UPDATE_GOLDEN=1 to write the file anew after a deliberate change.
TEST(DefaultBuilder, BuildOnAnEmptyEnvironmentGivesTheGoldenDump) {
  BuilderMachineC machine("windows10-domain-workstation");
  env_EnvDefaultBuilderC builder;
  ASSERT_EQ(builder.Build(machine.Environment()), machine.Environment());

  const std::string golden =
      std::string(WY_SOURCE_DIR) + "/config/defaults/tests/golden/domain-workstation.txt";
  const std::string dump = Dump(machine.Environment(), machine.Path());
  if (getenv("WY_UPDATE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << dump;
  EXPECT_EQ(dump, ReadText(golden));

  // The directory-service names were attached, not looked up.
  for (const env_EnvOptsC* opts : env_opt::kDirectoryServiceOptions) {
    EXPECT_FALSE(IsComputedYet(machine.Environment(), *opts)) << opts->GetName().ToStdString();
  }
}

// The six names are looked up on the first read of any of them, all at
// once, from the domain's directory; the others are answered from the
// cache's store.
TEST(DefaultBuilder, DirectoryServiceNamesAreComputedOnFirstRead) {
  BuilderMachineC machine("windows10-domain-workstation");
  env_EnvDefaultBuilderC builder;
  builder.Build(machine.Environment());

  EXPECT_EQ(Get(machine.Environment(), "UserDN"),
            "CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test");
  EXPECT_TRUE(IsComputedYet(machine.Environment(), env_opt::UserDN));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ComputerDN", "CN=WKS-0042,OU=Workstations,DC=corp,DC=example,DC=test"},
      {"ComputerUniqueId", "{6C1D7E2A-0B1F-4E55-9A0D-2F3B4C5D6E7F}"},
      {"UserDisplayName", "Alice Archer"},
      {"UserPrincipalName", "alice@corp.example.test"},
      {"UserUniqueId", "{0E7D4C1B-9A2F-4B3C-8D6E-1F2A3B4C5D6E}"},
  };
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(Get(machine.Environment(), name), value) << name;
  }
}

// As the local system account only the computer is looked up; outside a
// domain nothing is, and every name reads empty.
TEST(DefaultBuilder, DirectoryServiceNamesOfLocalSystemAndOfAWorkgroup) {
  {
    BuilderMachineC machine("windows10-domain-workstation");
    machine.Machine().SetEffectiveUid(0);
    env_EnvDefaultBuilderC builder;
    builder.Build(machine.Environment());
    EXPECT_EQ(Get(machine.Environment(), "SystemUser"), "True");
    EXPECT_EQ(Get(machine.Environment(), "UserDN"), "");
    EXPECT_EQ(Get(machine.Environment(), "ComputerDN"),
              "CN=WKS-0042,OU=Workstations,DC=corp,DC=example,DC=test");
  }
  {
    BuilderMachineC machine("windows2003-server");
    env_EnvDefaultBuilderC builder;
    builder.Build(machine.Environment());
    EXPECT_EQ(Get(machine.Environment(), "ComputerNTDomain"), "");
    for (const env_EnvOptsC* opts : env_opt::kDirectoryServiceOptions) {
      EXPECT_EQ(machine.Environment()->FindParam(*opts)->Get().ToStdString(), "")
          << opts->GetName().ToStdString();
    }
  }
}

TEST(DefaultBuilder, BrowserPathOfTheOpenCommand) {
  struct CaseT {
    const char* command;
    const char* path;
  };
  const CaseT cases[] = {
      {"\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome",
       "C:\\Program Files\\Internet Explorer\\iexplore.exe"},
      {"C:\\Tools\\browser.EXE %1", "C:\\Tools\\browser.EXE"},
      {"\"/usr/bin/firefox\" %u", "/usr/bin/firefox"},
      {"", ""},
  };
  for (const CaseT& c : cases) {
    EXPECT_EQ(env_EnvDefaultBuilderC::BrowserPathOfCommand(S(c.command)).ToStdString(), c.path)
        << c.command;
  }
}

// The HTTP open command names the browser; Internet Explorer makes the
// browser kind MSIE.
TEST(DefaultBuilder, BrowserFromTheRegistry) {
  BuilderMachineC machine(
      "windows10-domain-workstation",
      {{"registry/browser.reg",
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\http\\shell\\open\\command]\r\n"
        "@=\"\\\"C:\\\\Program Files\\\\Internet Explorer\\\\iexplore.exe\\\" -nohome\"\r\n"}});
  env_EnvDefaultBuilderC builder;
  builder.Build(machine.Environment());
  EXPECT_EQ(Get(machine.Environment(), "BROWSEREXE"),
            "C:\\Program Files\\Internet Explorer\\iexplore.exe");
  EXPECT_EQ(Get(machine.Environment(), "BROWSER"), "MSIE");
  EXPECT_EQ(env_default::BROWSER.ToStdString(), "MSIE");
}

// Folders Linux has no twin for come from the "Shell Folders" key when it
// names them, and are left out otherwise.
TEST(DefaultBuilder, FoldersWithoutATwinComeFromTheShellFoldersKey) {
  BuilderMachineC machine(
      "windows10-domain-workstation",
      {{"registry/shell.reg",
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell "
        "Folders]\r\n"
        "\"Cookies\"=\"C:\\\\Users\\\\alice\\\\Cookies\"\r\n"}});
  env_EnvDefaultBuilderC builder;
  builder.Build(machine.Environment());
  EXPECT_EQ(Get(machine.Environment(), "CookiesFolder"), "C:\\Users\\alice\\Cookies");
  EXPECT_FALSE(machine.Environment()->Exists(S("RecentFolder")));
}

// An empty program folder (a path that did not fit) falls back to the
// product's "InstallDir" + "/bin"; without it the path stays empty and the
// compiled-in default stays.
TEST(DefaultBuilder, EmptyProgramFolderFallsBackToInstallDir) {
  TempMachineFolderC folder;
  folder.Write("registry/HKLM.reg",
               "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessvale Corp\\Tessvale]\r\n"
               "\"InstallDir\"=\"/opt/tessvale\"\r\n");
  folder.Write("machine.ini", "[machine]\narchitecture = x86\n");
  {
    ScopedPlatformC platform(folder.Path());
    EXPECT_EQ(env_EnvDefaultBuilderC::ProgramPathOrInstallDir(StringC()).ToStdString(),
              "/opt/tessvale/bin");
    EXPECT_EQ(env_EnvDefaultBuilderC::ProgramPathOrInstallDir(S("/usr/lib/x")).ToStdString(),
              "/usr/lib/x");
  }
  TempMachineFolderC empty;
  ScopedPlatformC platform(empty.Path());
  EXPECT_EQ(env_EnvDefaultBuilderC::ProgramPathOrInstallDir(StringC()).ToStdString(), "");
}

// A fixed option keeps its value against the preference-layer writes
// (architecture, data folders) but not against the direct ones.
TEST(DefaultBuilder, FixedOptionsSurviveOnlyThePreferenceLayerWrites) {
  BuilderMachineC machine("windows10-domain-workstation");
  env_EnvironmentI* environment = machine.Environment();
  for (const char* name : {"Architecture", "UserUploadDirectory", "OSVERSION", "UserName"}) {
    Put(environment, name, "kept");
    Put(environment, std::string(name) + "Fixed", "True");
  }
  env_EnvDefaultBuilderC builder;
  builder.Build(environment);
  EXPECT_EQ(Get(environment, "Architecture"), "kept");
  EXPECT_EQ(Get(environment, "UserUploadDirectory"), "kept");
  EXPECT_EQ(Get(environment, "OSVERSION"), "10,0,0,0");
  EXPECT_EQ(Get(environment, "UserName"), "alice");
}

// The trust step runs unless TrustDatabaseFixed, else TrustDatabaseFxd,
// reads as true; it leaves both lists in the environment.
TEST(DefaultBuilder, TrustStepHonoursTheFixedMarkers) {
  struct CaseT {
    const char* fixed;
    const char* fxd;
    bool runs;
  };
  const CaseT cases[] = {
      {nullptr, nullptr, true}, {"yes", nullptr, false},  {"YES", "False", false},
      {"no", nullptr, true},    {nullptr, "True", false}, {"False", "True", false},
      {"maybe", "no", true},
  };
  class GatheringBuilderC : public env_EnvDefaultBuilderC {
   public:
    void AddTrustedLocations(TrustLocationListsC& lists) override {
      lists.AddTrusted(TrustLocationRecordC(KVXStringC("\\\\server\\share"), KVXStringC("a,b"),
                                            KVXStringC(""), KVXStringC("x"), KVXStringC("y")));
    }
  };
  for (const CaseT& c : cases) {
    env_EnvironmentC environment;
    if (c.fixed != nullptr) Put(&environment, "TrustDatabaseFixed", c.fixed);
    if (c.fxd != nullptr) Put(&environment, "TrustDatabaseFxd", c.fxd);
    GatheringBuilderC builder;
    builder.BuildTrustDatabase(&environment);
    EXPECT_EQ(environment.Exists(S("TrustedLocations")), c.runs) << c.fixed << "/" << c.fxd;
    EXPECT_EQ(environment.Exists(S("ExcludedLocations")), c.runs);
    if (c.runs) {
      const std::vector<std::string> values =
          envtest::Values(environment.FindParam(env_opt::TrustedLocations));
      ASSERT_EQ(values.size(), 1u);
      EXPECT_EQ(values[0], "\\\\\\\\server\\\\share,a\\,b,,x,y");
      TrustLocationRecordC back = TrustLocationRecordC::Parse(KVXStringC(values[0].c_str()));
      EXPECT_STREQ(back.Field(0).CStr(), "\\\\server\\share");
      EXPECT_STREQ(back.Field(1).CStr(), "a,b");
      EXPECT_STREQ(back.Field(4).CStr(), "y");
    }
  }
}

// On the machine the tests run on: well-formed values (only the first
// shell folder is resolved, so the run makes no folders beyond it).
TEST(DefaultBuilder, LiveMachineGivesWellFormedValues) {
  SavedDefaultsC defaults;
  env_EnvironmentC root;
  envtest::ScopedContextC context(&root);
  env_EnvironmentI* environment = context.Environment();
  Put(environment, "MinimizeSHFolder", "True");
  env_EnvDefaultBuilderC builder;
  builder.Build(environment);

  EXPECT_EQ(Get(environment, "OS"), "WinNT");
  EXPECT_TRUE(std::regex_match(Get(environment, "OSVERSION"), std::regex("[0-9]+,[0-9]+,0,0")));
  const std::string temp = Get(environment, "TempFolder");
  EXPECT_TRUE(!temp.empty() && temp.front() == '/' && temp.back() == '/') << temp;
  EXPECT_EQ(Get(environment, "TEMP"), temp);
  const std::string computer = Get(environment, "ComputerName");
  EXPECT_FALSE(computer.empty());
  EXPECT_EQ(computer, S(computer).ToLower().ToStdString());
  EXPECT_TRUE(
      std::regex_match(Get(environment, "Architecture"), std::regex("i386|x86_64|ia64|unknown")));
  EXPECT_EQ(Get(environment, "ProgramPath"), ProgramFolder());
  EXPECT_TRUE(std::regex_match(Get(environment, "PID"), std::regex("[0-9]+")));
  for (const char* flag : {"AdminUser", "SystemUser", "HaveProfiles"}) {
    EXPECT_TRUE(std::regex_match(Get(environment, flag), std::regex("True|False"))) << flag;
  }
  EXPECT_FALSE(environment->Exists(S("DesktopFolder")));
}

}  // namespace

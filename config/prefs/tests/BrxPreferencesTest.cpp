// The application preference object: which files a search finds and in
// what order, chaining through BRXPREFSPATH, lookups with the environment
// fallback, masked debug output, and its life in the process record.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/prefs/BrxPreferencesC.h"
#include "config/prefs/tests/FakeSearchHost.h"
#include "foundation/system/SystemInfo.h"
#include "os/machine/Machine.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"

namespace {

class PrefsSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetEnvironmentLookupsForTest();
    ResetPrefsPreambleForTest();
    ASSERT_TRUE(tree_.Valid());
    root_ = tree_.Root();
    for (const char* dir : {"win", "bin", "win/Tracker45", "conf", "other"}) {
      std::filesystem::create_directories(root_ + "/" + dir);
    }
    host_.facts[SearchFactE::kPreferencesDirectory] = root_ + "/win";
    host_.facts[SearchFactE::kWindowsRoot] = root_ + "/win";
    host_.facts[SearchFactE::kProgramDirectory] = root_ + "/bin";
  }
  void TearDown() override { ResetEnvironmentLookupsForTest(); }

  std::string Write(const std::string& relative, const std::string& text) {
    return tree_.WriteFile(relative, text);
  }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  // The chain's files, relative to the test folder.
  std::vector<std::string> Chain(const BrxPreferencesC& prefs) const {
    std::vector<std::string> files;
    for (const PrefsC* p = prefs.GetChain(); p != nullptr; p = p->GetNext()) {
      std::string path = p->GetPath();
      files.push_back(path.rfind(root_ + "/", 0) == 0 ? path.substr(root_.size() + 1) : path);
    }
    return files;
  }

  std::unique_ptr<BrxPreferencesC> Make(const char* searchPath) {
    AppPreferencesI* slot = nullptr;
    auto prefs = std::make_unique<BrxPreferencesC>(searchPath, &slot, &host_);
    EXPECT_EQ(slot, prefs.get());
    return prefs;
  }

  TempTreeC tree_{"wy-brx"};
  std::string root_;
  FakeHostC host_;
};

using ListT = std::vector<std::string>;

TEST_F(PrefsSearchTest, TheDefaultSearchReadsTheAgentsFoldersInOrder) {
  Write("win/WyTrack.INI", "[Environment]\nX = from U\nY = u\n");
  Write("bin/tracker45.ini", "[Environment]\nX = from A\nZ = a\n");
  Write("win/Tracker45/tracker45.ini", "[Main]\nW = win\n");
  auto prefs = Make(nullptr);
  // The file is opened by its real name, whatever case the search used.
  EXPECT_EQ(Chain(*prefs),
            (ListT{"win/WyTrack.INI", "bin/tracker45.ini", "win/Tracker45/tracker45.ini"}));
  EXPECT_STREQ(prefs->GetValue("Environment", "X", nullptr), "from U");
  EXPECT_STREQ(prefs->GetValue("environment", "z", nullptr), "a");
  EXPECT_STREQ(prefs->GetValue("Main", "W", nullptr), "win");
  EXPECT_STREQ(prefs->GetValue("Main", "missing", "dflt"), "dflt");
}

TEST_F(PrefsSearchTest, AnExplicitPathReplacesTheDefaultsUnlessItStops) {
  Write("win/wytrack.ini", "[S]\nK = default\n");
  Write("conf/extra.ini", "[S]\nK = extra\n");
  Write("conf/wytrack.ini", "[S]\nK = dir\n");
  Write("bin/custom.ini", "[S]\nK = custom\n");
  Write("conf/exact.ini", "[S]\nK = lower\n");
  Write("conf/EXACT.ini", "[S]\nK = upper\n");
  const struct {
    std::string path;
    ListT chain;
  } cases[] = {
      {Path("conf/missing.ini"), {}},
      {Path("conf/extra"), {"conf/extra.ini"}},
      {Path("conf/extra.ini") + ";%X", {"conf/extra.ini", "win/wytrack.ini"}},
      {Path("conf"), {"conf/wytrack.ini"}},  // a folder: the default files in it
      {"custom", {"bin/custom.ini"}},        // a bare name: the default folders
      {Path("conf/EXACT.ini"), {"conf/EXACT.ini"}},
      // The same file reached twice is read once.
      {Path("conf/extra.ini") + ";" + Path("conf/EXTRA.INI") + ";" + Path("conf/extra"),
       {"conf/extra.ini"}},
  };
  for (const auto& c : cases) {
    auto prefs = Make(c.path.c_str());
    EXPECT_EQ(Chain(*prefs), c.chain) << c.path;
  }
}

TEST_F(PrefsSearchTest, BrxPrefsPathChainsFurtherFilesOrEndsTheSearch) {
  Write("conf/first.ini", "[Environment]\nBRXPREFSPATH = %P\\second.ini;%X\nA = 1\n");
  Write("conf/second.ini", "[Environment]\nA = 2\nB = 2\n");
  Write("conf/last.ini", "[Environment]\nBRXPREFSPATH =\n");
  Write("conf/self.ini", "[Environment]\nBRXPREFSPATH = %P/self.ini\n");
  Write("other/after.ini", "[S]\nK = v\n");
  const struct {
    std::string path;
    ListT chain;
  } cases[] = {
      // second.ini is searched up to %X, then the search goes on.
      {Path("conf/first.ini") + ";" + Path("other/after.ini"),
       {"conf/first.ini", "conf/second.ini", "other/after.ini"}},
      // An empty BRXPREFSPATH ends the whole search.
      {Path("conf/last.ini") + ";" + Path("other/after.ini") + ";%X", {"conf/last.ini"}},
      // A file naming itself is not read again.
      {Path("conf/self.ini"), {"conf/self.ini"}},
  };
  for (const auto& c : cases) {
    auto prefs = Make(c.path.c_str());
    EXPECT_EQ(Chain(*prefs), c.chain) << c.path;
  }
  auto prefs = Make((Path("conf/first.ini")).c_str());
  EXPECT_STREQ(prefs->GetValue("Environment", "A", nullptr), "1");
  EXPECT_STREQ(prefs->GetValue("Environment", "B", nullptr), "2");
}

TEST_F(PrefsSearchTest, AFoundFileThatCannotBeReadEndsTheSearch) {
  Write("win/wytrack.ini", "[S]\nK = default\n");
  ASSERT_EQ(mkfifo(Path("conf/pipe.ini").c_str(), 0600), 0);
  auto prefs = Make((Path("conf/pipe.ini") + ";%X").c_str());
  EXPECT_EQ(Chain(*prefs), ListT{});
}

TEST_F(PrefsSearchTest, TheEnvironmentIsConsultedOnlyWhenAllowed) {
  Write("conf/a.ini", "[Environment]\nInFile = f\n");
  host_.environment["LANG"] = "en_US.UTF-8";
  host_.environment["BRXONLYPREFIXED"] = "prefixed";
  host_.environment["BRXFOO"] = "upper";
  {
    auto prefs = Make(Path("conf/a.ini").c_str());
    EXPECT_FALSE(EnvironmentLookupsAllowed());
    EXPECT_EQ(prefs->GetValue("Environment", "LANG", nullptr), nullptr);
  }
  // Presence in a file's Environment section is enough, whatever the value.
  Write("conf/b.ini", "[Environment]\nBRXUSEENVIRONMENTVARS =\nInFile = f\n");
  auto prefs = Make(Path("conf/b.ini").c_str());
  EXPECT_TRUE(EnvironmentLookupsAllowed());
  EXPECT_STREQ(prefs->GetValue("ENVIRONMENT", "LANG", nullptr), "en_US.UTF-8");
  EXPECT_STREQ(prefs->GetValue("Environment", "OnlyPrefixed", nullptr), "prefixed");
  EXPECT_STREQ(prefs->GetValue("Environment", "brxFoo", nullptr), "upper");
  EXPECT_STREQ(prefs->GetValue("Environment", "InFile", nullptr), "f");
  EXPECT_EQ(prefs->GetValue("Other", "LANG", nullptr), nullptr);

  ResetEnvironmentLookupsForTest();
  host_.environment["BRXUSEENVIRONMENTVARS"] = "";
  auto fromEnvironment = Make(Path("conf/a.ini").c_str());
  EXPECT_TRUE(EnvironmentLookupsAllowed());
}

TEST_F(PrefsSearchTest, DebugOutputDescribesTheSearchAndMasksSecrets) {
  Write("conf/a.ini",
        "[Environment]\nUploadPassword = s3cret\nCurlSSLKeyPassword = k3y\nLogPasswordless = x\n"
        "LogLevel = 4\n");
  host_.environment["BRXPREFSDEBUG"] = "Log";
  testing::internal::CaptureStdout();
  auto prefs = Make((Path("conf/a.ini") + ";" + Path("other/after.ini")).c_str());
  std::string search = testing::internal::GetCapturedStdout();
  EXPECT_NE(search.find("Preferences Diagnostics\n======================="), std::string::npos);
  EXPECT_NE(search.find("Using search path: \"" + Path("conf/a.ini")), std::string::npos);
  EXPECT_NE(search.find("File \"" + Path("conf/a.ini") + "\" found, continuing search"),
            std::string::npos);
  EXPECT_NE(search.find("End of search."), std::string::npos);

  host_.environment["BRXPREFSDEBUG"] = "Password";
  auto secrets = Make(Path("conf/a.ini").c_str());
  testing::internal::CaptureStdout();
  EXPECT_STREQ(secrets->GetValue("Environment", "UploadPassword", nullptr), "s3cret");
  EXPECT_STREQ(secrets->GetValue("Environment", "CurlSSLKeyPassword", nullptr), "k3y");
  EXPECT_STREQ(secrets->GetValue("Environment", "LogLevel", nullptr), "4");  // not traced
  EXPECT_EQ(secrets->GetValue("Environment", "NoPassword", nullptr), nullptr);
  FlushPrefsDiagnostics();
  std::string lookups = testing::internal::GetCapturedStdout();
  EXPECT_EQ(lookups.find("s3cret"), std::string::npos);
  EXPECT_EQ(lookups.find("k3y"), std::string::npos);
  EXPECT_NE(lookups.find("Value \"********\" for variable \"UploadPassword\" found in \"" +
                         Path("conf/a.ini") + "\""),
            std::string::npos);
  EXPECT_NE(lookups.find("No value found for preference variable \"NoPassword\""),
            std::string::npos);
  EXPECT_EQ(lookups.find("LogLevel"), std::string::npos);
}

TEST_F(PrefsSearchTest, WithoutDebugNothingIsPosted) {
  Write("conf/a.ini", "[Environment]\nK = v\n");
  ErrBufI* buffer = getErrBuf(2);
  const int32_t before = buffer->Count();
  auto prefs = Make((Path("conf/a.ini") + ";" + Path("conf/missing.ini") + ";%Q").c_str());
  prefs->GetValue("Environment", "K", nullptr);
  EXPECT_EQ(buffer->Count(), before);
}

// The record makes the object through the registered factory, with the
// Windows folder of the machine's path mapper as %U.
class PrefsRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    machine_ = CreateFixtureMachine(folder_.Path());
    mapper_ = std::make_unique<PathMapperC>(*machine_);
    SetSystemInfoPathMapper(mapper_.get());
    ResetProcessRecordsForTest();
    ResetEnvironmentLookupsForTest();
  }
  void TearDown() override {
    ResetProcessRecordsForTest();
    ResetEnvironmentLookupsForTest();
    SetSystemInfoPathMapper(nullptr);
  }

  TempMachineFolderC folder_;
  std::unique_ptr<MachineI> machine_;
  std::unique_ptr<PathMapperC> mapper_;
};

TEST_F(PrefsRecordTest, TheRecordsObjectAnswersEnvironmentValues) {
  folder_.Write("Windows/wytrack.ini", "[Environment]\nWYTRACEFILE = /tmp/trace.txt\n");
  folder_.Write("Windows/System32/sys.ini", "[Environment]\nWYTRACEFILE = from system\n");
  char prog[] = "/opt/tessvale/bin/wytrack";
  char* argv[] = {prog, nullptr};
  int argc = 1;
  ASSERT_NE(InitialiseProcessRecord(&argc, argv, "Tracker", 450, nullptr, 0), nullptr);
  BrxPreferencesC* prefs = GetBrxPreferences();
  ASSERT_NE(prefs, nullptr);
  EXPECT_STREQ(GetEnvironmentValue("WYTRACEFILE"), "/tmp/trace.txt");
  EXPECT_STREQ(GetPreferenceValue("WYTRACEFILE", "Environment"), "/tmp/trace.txt");

  char flag[] = "-brxprefs";
  char path[] = "%SYS\\sys.ini";
  char* withPath[] = {prog, flag, path, nullptr};
  argc = 3;
  InitialiseProcessRecord(&argc, withPath, "Tracker", 450, nullptr, 0);
  EXPECT_EQ(argc, 1);
  EXPECT_STREQ(GetEnvironmentValue("WYTRACEFILE"), "from system");
}

}  // namespace

// The tracker's class factory, its registration under "Tracker" and
// "TrackerDefault", and plug-ins that register their own tracker.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/refcount/RefPtrM.h"
#include "config/EnvPreferencesC.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "os/status/StatusCodes.h"
#include "platform/com/ComRegistryC.h"
#include "platform/com/ComServerC.h"
#include "tests/support/TempTreeC.h"
#include "tracker/KVXWYTTrackerI.h"
#include "tracker/PluginLoaderC.h"
#include "tracker/TrkMSWTrackerC.h"
#include "tracker/TrkMSWTrackerFactoryC.h"
#include "tracker/tests/TrackerTestSupport.h"
#include "tracker/tests/plugin/TrackerPlugin.h"

namespace {

// Exercises tracker creation through COM by three routes: the class factory, the constructor with
// an outer object, and a name looked up in the process registry. The tests without a fixture count
// references by hand, so each Release must pair with a pointer obtained earlier. The registry
// tests share a fixture that registers the built-in class and sets a temporary plug-in folder.
// There the exit code of a run tells which class answered a name: 0 for the built-in tracker,
// kPluginTrackerExitCode for the plug-in's.
TEST(TrackerFactory, AnswersItsTwoInterfacesAndRefusesOthers) {
  IUnknown* unknown = CreateTrackerFactory();
  ASSERT_NE(unknown, nullptr);
  auto* factory = static_cast<TrkMSWTrackerFactoryC*>(static_cast<IClassFactory*>(unknown));
  EXPECT_STREQ(factory->GetClassName().CStr(), "TrkMSWTracker");
  EXPECT_STREQ(factory->GetProgId().CStr(), "KVX.wY.Tracker.TrkMSWTracker.1");

  void* asFactory = nullptr;
  void* asUnknown = nullptr;
  ASSERT_EQ(factory->QueryInterface(kIID_IClassFactory, &asFactory), kComOk);
  ASSERT_EQ(factory->QueryInterface(kIID_IUnknown, &asUnknown), kComOk);
  EXPECT_EQ(asFactory, asUnknown);
  // One reference from CreateTrackerFactory and one from each successful QueryInterface make 3,
  // which the three Release calls at the end bring back to 0.
  EXPECT_EQ(factory->GetReferenceCount(), 3u);

  // Starts non-null, so the null check below proves that the refused query cleared the pointer.
  void* other = &asFactory;
  EXPECT_EQ(factory->QueryInterface(kIID_KVXWYTTrackerI, &other), kComNoInterface);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(factory->QueryInterface(kIID_IUnknown, nullptr), kComInvalidArg);
  factory->Release();
  factory->Release();
  EXPECT_EQ(factory->Release(), 0u);
}

TEST(TrackerFactory, CreatesATrackerHeldOnlyByTheCaller) {
  env_EnvironmentC environment;
  // Lets Run end early with exit code 0 instead of taking an inventory.
  envtest::Put(&environment, "SkipInventory", "True");
  envtest::ScopedContextC context(&environment);
  IUnknown* unknown = CreateTrackerFactory();
  auto* factory = static_cast<IClassFactory*>(unknown);
  void* out = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, kIID_KVXWYTTrackerI, &out), kComOk);
  auto* tracker = static_cast<KVXWYTTrackerI*>(out);
  ASSERT_NE(tracker, nullptr);
  // A count of 2 after AddRef means the caller held the sole reference: the factory kept none from
  // building the object or querying it.
  EXPECT_EQ(tracker->AddRef(), 2u);
  EXPECT_EQ(tracker->Release(), 1u);
  // Preset to -1 so that the 0 expected below must have been written by Run.
  int32_t exitCode = -1;
  EXPECT_EQ(tracker->Run(nullptr, &exitCode), 0);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(tracker->Release(), 0u);

  // An interface the tracker does not have: its answer, and no object
  // left behind (the sanitizer build sees a leak).
  out = &unknown;
  EXPECT_EQ(factory->CreateInstance(nullptr, kIID_IClassFactory, &out), kComNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, kIID_KVXWYTTrackerI, nullptr), kComInvalidArg);
  factory->Release();
}

TEST(TrackerFactory, RunsPhasesOnAnOuterTrackerWhenGivenOne) {
  auto* outer = new TrkMSWTrackerC(nullptr);
  auto* inner = new TrkMSWTrackerC(outer);
  EXPECT_EQ(inner->GetOuter(), static_cast<KVXWYTTrackerI*>(outer));
  inner->Release();
  // An outer object that is no tracker leaves the tracker its own outer.
  IUnknown* factory = CreateTrackerFactory();
  // The factory does not answer kIID_KVXWYTTrackerI, so it cannot serve as the outer tracker and
  // the new object becomes its own.
  auto* plain = new TrkMSWTrackerC(factory);
  EXPECT_EQ(plain->GetOuter(), static_cast<KVXWYTTrackerI*>(plain));
  plain->Release();
  factory->Release();
  // Reaching 0 here shows that the released inner tracker left no reference behind on its outer
  // one.
  EXPECT_EQ(outer->Release(), 0u);
}

// The process registry with the program's class registered under both
// names, as start-up leaves it, and a plug-in folder named by
// PluginDirectory.
class TrackerRegistryTest : public ::testing::Test {
 protected:
  // The order matters: the registry must exist before names_ can be queried from it, and both
  // names and the class objects are registered through it. The preferences are written last, into
  // the environment of the started machine.
  void SetUp() override {
    ASSERT_EQ(InitialiseComRegistry(nullptr, -1), kComOk);
    server_ = std::make_unique<ComServerC>(TrkTrackerClassTable());
    ASSERT_EQ(GetComRegistry()->QueryInterface(kIID_ComNameRegistryI, names_.OutVoid()), kComOk);
    Register(u"Tracker");
    Register(u"TrackerDefault");
    (void)server_->RegisterClassObjects(GetComRegistry());
    machine_.Start();
    EnvPreferencesC prefs(machine_.Environment());
    prefs.SetValueByName(StringC("PluginDirectory", "ascii"), StringC::FromUtf8(plugins_.Root()),
                         true);
    // Which class ran is what counts here: the run itself ends at its skip
    // check.
    prefs.SetValueByName(StringC("SkipInventory", "ascii"), StringC("True", "ascii"), true);
  }
  // Undoes SetUp while the registry still exists: class objects are revoked and names_ gives up
  // its reference before the registry is terminated.
  void TearDown() override {
    server_->RevokeClassObjects(GetComRegistry());
    names_.Reset();
    (void)TerminateComRegistry();
  }

  void Register(const char16_t* name) {
    BSTR text = SysAllocString(name);
    EXPECT_EQ(names_->RegisterName(text, kCLSID_TrkMSWTracker), kComOk);
    SysFreeString(text);
  }
  // The exit code the run of the class named name reports.
  int32_t RunByName(const char16_t* name) {
    BSTR text = SysAllocString(name);
    RefPtrM<KVXWYTTrackerI> tracker;
    const int32_t status =
        names_->CreateInstanceByName(&text, kIID_KVXWYTTrackerI, tracker.OutVoid());
    SysFreeString(text);
    // A failed creation comes back as its negative status, which a test can tell from the exit
    // codes 0 and kPluginTrackerExitCode. An unknown name is checked this way.
    if (status < 0 || tracker == nullptr) return status;
    int32_t exitCode = -1;
    EXPECT_EQ(tracker->Run(nullptr, &exitCode), 0);
    return exitCode;
  }
  // A copy of a built plug-in at relative below the plug-in folder.
  void Copy(const char* built, const std::string& relative) {
    const std::string target = plugins_ / relative;
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    std::filesystem::copy_file(built, target, std::filesystem::copy_options::overwrite_existing);
    // Sets the mode explicitly, so neither the build's file mode nor the copy leaves a
    // group-writable library, which the loader would refuse.
    chmod(target.c_str(), 0755);
  }

  trktest::MachineScopeC machine_;
  TempTreeC plugins_{"wy-plugins"};
  std::unique_ptr<ComServerC> server_;
  RefPtrM<ComNameRegistryI> names_;
};

TEST_F(TrackerRegistryTest, BuiltInTrackerAnswersBothNames) {
  EXPECT_EQ(RunByName(u"Tracker"), 0);
  EXPECT_EQ(RunByName(u"TrackerDefault"), 0);
  EXPECT_LT(RunByName(u"NoSuchTracker"), 0);
}

TEST_F(TrackerRegistryTest, PluginTrackerReplacesTheBuiltInOne) {
  trktest::LogCaptureC log;
  Copy(WY_TEST_TRKPLUGIN_FAILING_PATH, "a-failing.so");
  // The subfolder and the capitals in the extension are deliberate: the loader has to search below
  // the plug-in folder and match ".so" in any of these letter cases.
  Copy(WY_TEST_TRKPLUGIN_PATH, "sub/Tracker.SO");
  PluginLoaderC loader;
  // The failing initialiser is reported, and does not stop the next one.
  EXPECT_FALSE(loader.LoadPlugins());
  EXPECT_TRUE(log.Contains(kTrkMsgPluginFailed, "a-failing.so")) << log.All();
  // The plug-in takes over "Tracker" alone, so the built-in class stays reachable as
  // "TrackerDefault".
  EXPECT_EQ(RunByName(u"Tracker"), kPluginTrackerExitCode);
  EXPECT_EQ(RunByName(u"TrackerDefault"), 0);
}

TEST_F(TrackerRegistryTest, LoadsNothingFromUnsafeOrMisnamedFiles) {
  struct CaseT {
    const char* name;
    const char* file;  // relative to the plug-in folder
    mode_t folderMode;
    mode_t fileMode;
    // Also gives the expected result of LoadPlugins: a misnamed file is passed over silently and
    // the load succeeds, while a refused one is logged and makes it return false.
    bool refusedInLog;
  };
  const CaseT cases[] = {
      {"a versioned library name", "tracker.so.1", 0755, 0755, false},
      {"a group-writable folder", "open/tracker.so", 0775, 0755, true},
      {"a world-writable folder", "open/tracker.so", 0777, 0755, true},
      {"a group-writable library", "lib/tracker.so", 0755, 0775, true},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    trktest::LogCaptureC log;
    // The cases share one plug-in folder, so what an earlier case copied is removed first;
    // otherwise its refusal would be counted in this case.
    std::filesystem::remove_all(plugins_ / "open");
    std::filesystem::remove_all(plugins_ / "lib");
    std::filesystem::remove(plugins_ / "tracker.so.1");
    Copy(WY_TEST_TRKPLUGIN_PATH, c.file);
    const std::string file = plugins_ / c.file;
    // Must follow Copy, which resets the file to 0755. Setting modes with chmod also keeps the
    // umask from dropping the group or world write bit a case depends on.
    chmod(file.c_str(), c.fileMode);
    // For "tracker.so.1" the parent is the plug-in folder itself; for the other cases it is the
    // subfolder "open" or "lib".
    chmod(std::filesystem::path(file).parent_path().c_str(), c.folderMode);
    PluginLoaderC loader;
    EXPECT_EQ(loader.LoadPlugins(), !c.refusedInLog);
    EXPECT_EQ(RunByName(u"Tracker"), 0) << "the built-in tracker must stay";
    EXPECT_EQ(log.Count(kTrkMsgPluginRefused) > 0, c.refusedInLog) << log.All();
    chmod(std::filesystem::path(file).parent_path().c_str(), 0755);
  }
}

TEST_F(TrackerRegistryTest, RefusesARelativePluginFolder) {
  trktest::LogCaptureC log;
  EnvPreferencesC prefs(machine_.Environment());
  // Replaces the absolute folder that SetUp stored, so the loader meets a relative path and has to
  // refuse it with a logged reason.
  prefs.SetValueByName(StringC("PluginDirectory", "ascii"), StringC("plugins", "ascii"), true);
  PluginLoaderC loader;
  EXPECT_FALSE(loader.LoadPlugins());
  EXPECT_TRUE(log.Contains(kTrkMsgPluginRefused, "not an absolute path")) << log.All();
}

}  // namespace

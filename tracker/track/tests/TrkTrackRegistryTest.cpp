// The registry tracker on machine folders: both passes of each entry, both
// views on a 64-bit machine (the 32-bit one under WOW6432Node), the
// progress it reports and a cancelled run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "config/options/TrackerOptions.h"
#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"
#include "tracker/track/TrkTrackRegistryC.h"
#include "tracker/track/TrkTrackerGUIC.h"

using namespace trktest;

namespace {

const char kHive[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Foo]\r\n"
    "\"Bar\"=\"64\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Foo\\Bar]\r\n"
    "\"Inner\"=\"inner\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Foo\\Sub]\r\n"
    "\"V\"=\"s\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Foo]\r\n"
    "\"Bar\"=\"32\"\r\n";

// A machine of the architecture with the hive, a process context with the
// entries, the run's inventory and the tracker's result.
struct RunT {
  int32_t status = 0;
  std::string tracked;
  int64_t range = -1;
  int64_t position = -1;
};

RunT RunTracker(const char* architecture, const std::vector<const char*>& entries,
         bool cancelled = false) {
  TempMachineFolderC folder;
  folder.Write("machine.ini", std::string("[machine]\narchitecture=") + architecture + "\n");
  folder.Write("registry/HKLM.reg", kHive);
  ScopedPlatformC platform(folder.Path());
  env_EnvironmentC environment;
  envtest::Put(&environment, "UserInteractionLevel", "FULL");
  envtest::ScopedContextC context(&environment);
  EnvPreferencesC preferences;
  StringArrayC list;
  for (const char* entry : entries) list.Add(S(entry));
  preferences.SetList(trk_opt::IncludeRegistryKey, &list, true);
  TrkTrackerGUIC* gui = TrkTrackerGUIC::CreateInstance(nullptr, S("Inventory"));
  gui->SetUpProgress();
  if (cancelled) TrkTrackerGUIC::SetCancelled();

  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  RunT run;
  {
    TrkTrackRegistryC tracker;
    run.status = tracker.Track(inventory.Get(), nullptr, nullptr);
  }
  for (TrkInventoryEntityC* child = inventory->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    run.tracked += Describe(child) + "\n";
  }
  run.range = gui->GetProgress()->GetMaximum();
  run.position = gui->GetProgress()->GetPosition();
  TrkTrackerGUIC::DestroyInstance();
  TrkTrackerGUIC::ClearCancelled();
  return run;
}

TEST(TrkTrackRegistryTest, WalksEachEntryAsValueThenAsKeyInBothViews) {
  struct CaseT {
    const char* what;
    const char* architecture;
    const char* entry;
    std::string tracked;
  };
  const CaseT cases[] = {
      {"32-bit machine: the value, then the key", "x86", "HKLM\\SOFTWARE\\Foo\\Bar",
       "Key(Path=HKLM\\SOFTWARE\\Foo){Key(Name=Bar Value=64)}\n"
       "Key(Path=HKLM\\SOFTWARE\\Foo\\Bar){Key(Name=Inner Value=inner)}\n"},
      {"64-bit machine: each walk in both views", "x86_64", "HKLM\\SOFTWARE\\Foo\\Bar",
       "Key(Path=HKLM64\\SOFTWARE\\Foo){Key(Name=Bar Value=64)}\n"
       "Key(Path=HKLM32\\SOFTWARE\\Foo){Key(Name=Bar Value=32)}\n"
       "Key(Path=HKLM64\\SOFTWARE\\Foo\\Bar){Key(Name=Inner Value=inner)}\n"},
      {"a trailing backslash: only the key walk", "x86_64", "HKLM\\SOFTWARE\\Foo\\Bar\\",
       "Key(Path=HKLM64\\SOFTWARE\\Foo\\Bar){Key(Name=Inner Value=inner)}\n"},
      {"values, then every direct sub-key whole", "x86_64", "HKLM\\SOFTWARE\\Foo\\*",
       "Key(Path=HKLM64\\SOFTWARE\\Foo){Key(Name=Bar Value=64)}\n"
       "Key(Path=HKLM32\\SOFTWARE\\Foo){Key(Name=Bar Value=32)}\n"
       "Key(Path=HKLM64\\SOFTWARE\\Foo){Key(Path=Bar){Key(Name=Inner Value=inner)}"
       "Key(Path=Sub){Key(Name=V Value=s)}}\n"},
      {"nothing there", "x86_64", "HKLM\\SOFTWARE\\Missing\\Value", ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    RunT run = RunTracker(c.architecture, {c.entry});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.tracked, c.tracked);
    EXPECT_EQ(run.range, 1);
    EXPECT_EQ(run.position, 1);
  }
}

TEST(TrkTrackRegistryTest, AnEmptyListAddsNothing) {
  RunT run = RunTracker("x86_64", {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.tracked, "");
  EXPECT_EQ(run.range, 0);
}

TEST(TrkTrackRegistryTest, ACancelledRunReturnsTheCancelOfTheLastEntry) {
  RunT run = RunTracker("x86_64", {"HKLM\\SOFTWARE\\Foo\\Bar", "HKLM\\SOFTWARE\\Foo\\"}, true);
  EXPECT_EQ(run.status, kStatusTrackingCancelled);
  EXPECT_EQ(run.tracked, "");
  EXPECT_EQ(run.position, 2);
}

}  // namespace

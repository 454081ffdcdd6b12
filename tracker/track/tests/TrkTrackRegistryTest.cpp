// The registry tracker on machine folders: both passes of each entry, both
// views on a 64-bit machine (the 32-bit one under WOW6432Node), the
// progress it reports and a cancelled run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/tests/TraceTestSupport.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "config/options/TrackerOptions.h"
#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TestLogC.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"
#include "tracker/track/TrkTrackRegistryC.h"
#include "tracker/track/TrkTrackerGUIC.h"

using namespace trktest;

namespace {

// Runs the registry tracker against a throw-away machine folder and compares what it leaves in the
// inventory, the progress and the written lines. RunTracker builds the whole run: the machine's
// files, the platform on them, the capture of log and trace, the context with the entry list, and
// the user front. After the walk it copies the results into a RunT and undoes the process-wide
// state, so the tests look only at that copy. In this default hive `Foo\Bar` names both a value
// and a key, and the data `64` or `32` tells which view was read.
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
  // One line for each direct child of the inventory, in sibling order, with its own children
  // nested in braces.
  std::string tracked;
  // Starts at -1, as the position does, so that a real 0 (the empty list) can be told from a
  // result that was not filled in.
  int64_t range = -1;
  int64_t position = -1;
  std::string written;  // every trace and log line of the run
};

// hive: the machine's; userHive: LocalSystem's, whom the run acts as.
RunT RunTracker(const char* architecture, const std::vector<const char*>& entries,
                bool cancelled = false, const char* hive = kHive, const char* userHive = nullptr) {
  // Declared before the platform that is made on its path, so it is destroyed after it.
  TempMachineFolderC folder;
  folder.Write("machine.ini",
               std::string("[machine]\narchitecture=") + architecture + "\n[identity]\nuid=0\n");
  folder.Write("registry/HKLM.reg", hive);
  if (userHive != nullptr) folder.Write("registry/HKU-S-1-5-18.reg", userHive);
  ScopedPlatformC platform(folder.Path());
  CapturedLogC log;
  tracetest::RecordingConsumerC consumer;
  TraceControllerI* controller = getTraceController(1);
  EXPECT_EQ(controller->AddConsumer(&consumer, 0, 9), 0);
  EXPECT_EQ(controller->EnableVariable(&consumer, "Tracker/Registry"), 0);
  env_EnvironmentC environment;
  envtest::Put(&environment, "UserInteractionLevel", "FULL");
  // The tracker gets neither preferences nor user front as arguments; it reaches both through
  // process-wide state, so the context must stand before the list is set and the front is made.
  envtest::ScopedContextC context(&environment);
  EnvPreferencesC preferences;
  StringArrayC list;
  for (const char* entry : entries) list.Add(S(entry));
  preferences.SetList(trk_opt::IncludeRegistryKey, &list, true);
  TrkTrackerGUIC* gui = TrkTrackerGUIC::CreateInstance(nullptr, S("Inventory"));
  gui->SetUpProgress();
  // Comes after the progress is set up, because a new progress window starts with the cancel flag
  // cleared and would drop an earlier request.
  if (cancelled) TrkTrackerGUIC::SetCancelled();

  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  RunT run;
  {
    // The inner block ends the tracker before the inventory is read; the entities stay, held by
    // the inventory.
    TrkTrackRegistryC tracker;
    run.status = tracker.Track(inventory.Get(), nullptr, nullptr);
  }
  for (TrkInventoryEntityC* child = inventory->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    run.tracked += Describe(child) + "\n";
  }
  // Both counters are read while the instance exists, since the progress interaction is reached
  // through it.
  run.range = gui->GetProgress()->GetMaximum();
  run.position = gui->GetProgress()->GetPosition();
  TrkTrackerGUIC::DestroyInstance();
  // The flag belongs to the process, not to the instance; left set, it would cancel the runs of
  // later tests.
  TrkTrackerGUIC::ClearCancelled();
  // The controller was given the address of a local object, so the consumer has to be taken out
  // before this function returns.
  EXPECT_EQ(controller->RemoveConsumer(&consumer), 0);
  // Trace messages and log lines go into one text, so that a single search covers both places a
  // value could be written to.
  for (const std::string& message : consumer.messages) run.written += message;
  run.written += log.All();
  return run;
}

// An entry without a trailing backslash is tried as a value, then as a key. On x86_64 `Foo\Bar`
// gives the value from both views (64, then 32) but the key from the 64-bit view only, as the hive
// has no `Bar` key below WOW6432Node. A view that finds nothing adds no line.
TEST(TrkTrackRegistryTest, WalksEachEntryAsValueThenAsKeyInBothViews) {
  struct CaseT {
    const char* what;
    const char* architecture;
    const char* entry;
    std::string tracked;
  };
  // With `*` as the last part, the value pass gives the values of `Foo` itself and the key pass
  // its sub-keys `Bar` and `Sub` with their contents, so the 64-bit path of `Foo` appears twice as
  // a separate entity.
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
    // The range counts entries, not walks: one entry is one step, although a 64-bit machine may
    // need four walks for it, and an entry that finds nothing is stepped too.
    EXPECT_EQ(run.range, 1);
    EXPECT_EQ(run.position, 1);
  }
}

// The 32-bit view of a 64-bit machine keeps a key below WOW6432Node, but
// the keys both views share below it stay where the 64-bit view has them.
TEST(TrkTrackRegistryTest, TheSharedKeysBelowARedirectedKeyAreTheSharedOnes) {
  // `CurrentVersion` and `Run` differ by view (64 or 32). `App Paths` exists in both places with
  // different data, so the text `redirected` in a result would mean that the 32-bit view read its
  // own copy instead of the shared one.
  const char hive[] =
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\n"
      "\"Where\"=\"64\"\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\t.exe]\r\n"
      "@=\"shared\"\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
      "\"R\"=\"64\"\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion]\r\n"
      "\"Where\"=\"32\"\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\App "
      "Paths\\t.exe]\r\n"
      "@=\"redirected\"\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
      "\"R\"=\"32\"\r\n";
  const RunT run =
      RunTracker("x86_64", {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"}, false, hive);
  EXPECT_EQ(run.status, 0);
  // The unnamed value of `t.exe` becomes the Value attribute of the key's own entity, not a child.
  // Values come before sub-keys, which is why `Where` leads in both lines.
  EXPECT_EQ(
      run.tracked,
      "Key(Path=HKLM64\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion){Key(Name=Where Value=64)"
      "Key(Path=App Paths){Key(Path=t.exe Value=shared)}Key(Path=Run){Key(Name=R Value=64)}}\n"
      "Key(Path=HKLM32\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion){Key(Name=Where Value=32)"
      "Key(Path=App Paths){Key(Path=t.exe Value=shared)}Key(Path=Run){Key(Name=R Value=32)}}\n");
}

// No entries is a success with a range of 0, not an error.
TEST(TrkTrackRegistryTest, AnEmptyListAddsNothing) {
  RunT run = RunTracker("x86_64", {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.tracked, "");
  EXPECT_EQ(run.range, 0);
}

// Two entries and a cancel request made before the walk: nothing is recorded, yet the position
// reaches 2, so the entries are still stepped through after the first one reports the cancel.
TEST(TrkTrackRegistryTest, ACancelledRunReturnsTheCancelOfTheLastEntry) {
  RunT run = RunTracker("x86_64", {"HKLM\\SOFTWARE\\Foo\\Bar", "HKLM\\SOFTWARE\\Foo\\"}, true);
  EXPECT_EQ(run.status, kStatusTrackingCancelled);
  EXPECT_EQ(run.tracked, "");
  EXPECT_EQ(run.position, 2);
}

// The agent keeps its settings, secrets included, in its own keys, which
// administrators track to see them: a value named as a secret option there
// is recorded and traced as the mask, in both views, in the policy keys and
// in a user's keys; the same names elsewhere are recorded as they are.
TEST(TrkTrackRegistryTest, SecretsInTheAgentsOwnKeysAreMasked) {
  // The first three keys belong to the agent, the last two only resemble them: one has a longer
  // last name, the other the same names below a different parent. `uploadpassword` is in lower
  // case and stored as an expandable string, so the mask may depend neither on case nor on the
  // plain string type. `UploadUser` is no secret and stays readable.
  const char hive[] =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\Common]\r\n"
      "\"UploadPassword\"=\"hunter2-32\"\r\n"
      "\"UploadUser\"=\"agent\"\r\n"
      "\"PasswordListPassPhrase\"=\"phrase-32\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessvale Corp\\Tessvale\\Uploader\\L1]\r\n"
      "\"uploadpassword\"=hex(2):73,00,33,00,63,00,72,00,33,00,74,00,00,00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Tessvale Corp\\Tessvale\\Common]\r\n"
      "\"CurlSSLKeyPassword\"=\"key-policy\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessvale Corp\\Tessvale Other]\r\n"
      "\"UploadPassword\"=\"shown-1\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\\Tessvale Corp\\Tessvale]\r\n"
      "\"UploadPassword\"=\"shown-2\"\r\n";
  // The same key answers the HKCU entry and the `HKU\S-1-5-18` entry below; both views find it, so
  // each of those entries gives two lines.
  const char userHive[] =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_USERS\\S-1-5-18\\Software\\Tessvale Corp\\Tessvale\\Common]\r\n"
      "\"UploadPassword\"=\"user-secret\"\r\n";
  struct CaseT {
    const char* entry;
    std::string tracked;
  };
  // The entries reach the same keys by different ways: a whole-key walk, WOW6432Node spelled out,
  // wildcards, user roots and another letter case. An entity for a value named in the entry keeps
  // the entry's spelling (`UPLOADPASSWORD`), while a key walk shows the stored one
  // (`uploadpassword`).
  const CaseT cases[] = {
      {"HKLM\\SOFTWARE\\Tessvale Corp\\Tessvale\\",
       "Key(Path=HKLM64\\SOFTWARE\\Tessvale Corp\\Tessvale){Key(Path=Uploader){Key(Path=L1)"
       "{Key(Name=uploadpassword Value=********)}}}\n"
       "Key(Path=HKLM32\\SOFTWARE\\Tessvale Corp\\Tessvale){Key(Path=Common)"
       "{Key(Name=UploadPassword Value=********)Key(Name=UploadUser Value=agent)"
       "Key(Name=PasswordListPassPhrase Value=********)}}\n"},
      {"HKLM\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\Common\\UploadPassword",
       "Key(Path=HKLM64\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\Common)"
       "{Key(Name=UploadPassword Value=********)}\n"
       "Key(Path=HKLM32\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\Common)"
       "{Key(Name=UploadPassword Value=********)}\n"},
      {"HKLM\\SOFTWARE\\*\\Tessvale Corp\\Tessvale\\Common\\*",
       "Key(Path=HKLM64\\SOFTWARE){Key(Path=Policies\\Tessvale Corp\\Tessvale\\Common)"
       "{Key(Name=CurlSSLKeyPassword Value=********)}"
       "Key(Path=WOW6432Node\\Tessvale Corp\\Tessvale\\Common)"
       "{Key(Name=UploadPassword Value=********)Key(Name=UploadUser Value=agent)"
       "Key(Name=PasswordListPassPhrase Value=********)}}\n"
       "Key(Path=HKLM32\\SOFTWARE){Key(Path=Policies\\Tessvale Corp\\Tessvale\\Common)"
       "{Key(Name=CurlSSLKeyPassword Value=********)}"
       "Key(Path=WOW6432Node\\Tessvale Corp\\Tessvale\\Common)"
       "{Key(Name=UploadPassword Value=********)Key(Name=UploadUser Value=agent)"
       "Key(Name=PasswordListPassPhrase Value=********)}}\n"},
      {"HKCU\\Software\\Tessvale Corp\\Tessvale\\Common\\UploadPassword",
       "Key(Path=HKCU64\\Software\\Tessvale Corp\\Tessvale\\Common)"
       "{Key(Name=UploadPassword Value=********)}\n"
       "Key(Path=HKCU32\\Software\\Tessvale Corp\\Tessvale\\Common)"
       "{Key(Name=UploadPassword Value=********)}\n"},
      {"HKU\\S-1-5-18\\Software\\Tessvale Corp\\Tessvale\\Common\\",
       "Key(Path=HKU64\\S-1-5-18\\Software\\Tessvale Corp\\Tessvale\\Common)"
       "{Key(Name=UploadPassword Value=********)}\n"
       "Key(Path=HKU32\\S-1-5-18\\Software\\Tessvale Corp\\Tessvale\\Common)"
       "{Key(Name=UploadPassword Value=********)}\n"},
      {"HKLM\\software\\TESSVALE CORP\\tessvale\\uploader\\L1\\UPLOADPASSWORD",
       "Key(Path=HKLM64\\software\\TESSVALE CORP\\tessvale\\uploader\\L1)"
       "{Key(Name=UPLOADPASSWORD Value=********)}\n"},
      {"HKLM\\SOFTWARE\\Tessvale Corp\\Tessvale Other\\UploadPassword",
       "Key(Path=HKLM64\\SOFTWARE\\Tessvale Corp\\Tessvale Other)"
       "{Key(Name=UploadPassword Value=shown-1)}\n"},
      {"HKLM\\SOFTWARE\\Other\\Tessvale Corp\\Tessvale\\",
       "Key(Path=HKLM64\\SOFTWARE\\Other\\Tessvale Corp\\Tessvale)"
       "{Key(Name=UploadPassword Value=shown-2)}\n"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.entry);
    const RunT run = RunTracker("x86_64", {c.entry}, false, hive, userHive);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.tracked, c.tracked);
    // Proves that values were written at all; without it the searches below would also pass on an
    // empty text.
    EXPECT_NE(run.written.find("Registry value tracked"), std::string::npos) << run.written;
    // All secrets are looked for in each case, not just those the entry names, so one picked up
    // from a neighbouring key is noticed too. `hunter2` is a prefix and matches the longer stored
    // text. The `shown-` values are left out because they must appear.
    for (const char* secret : {"hunter2", "s3cr3t", "phrase-32", "key-policy", "user-secret"}) {
      EXPECT_EQ(run.tracked.find(secret), std::string::npos) << secret;
      EXPECT_EQ(run.written.find(secret), std::string::npos) << secret << "\n" << run.written;
    }
  }
}

}  // namespace

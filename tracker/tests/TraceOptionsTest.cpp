// WYTRKTRACE and the dump of the preferences into the trace.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/tests/TraceTestSupport.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/EnvPreferencesC.h"
#include "config/SecretOptions.h"
#include "config/options/TrackerOptions.h"
#include "foundation/system/SystemInfo.h"
#include "foundation/trace/DebugTrace.h"
#include "os/status/StatusCodes.h"
#include "tracker/TrkPreferencesC.h"
#include "tracker/TrkTraceOptions.h"
#include "tracker/tests/TrackerTestSupport.h"

namespace {

// Sets preferences of several shapes, lets the dump visitor walk the machine's environment while a
// recording consumer listens, then compares whole trace lines. Whole-line matches pin down the
// format: name and value, plus the expanded value when the raw one holds a $(...) reference.
TEST(TrackerTraceOptions, DumpShowsRawAndExpandedValuesAndMasksSecrets) {
  trktest::MachineScopeC machine;
  machine.Start();
  TrkPreferencesC prefs;
  prefs.SetValueByName(StringC("TempDirectory", "ascii"), StringC("/t", "ascii"), true);
  prefs.SetValueByName(StringC("Where", "ascii"), StringC("$(TempDirectory)/x", "ascii"), true);
  prefs.SetValueByName(StringC("Dangling", "ascii"), StringC("$(Nope)/y", "ascii"), true);
  // Three values under one option; the checks below expect a separate line for each, so a later
  // value must not replace an earlier one.
  for (const char* value : {"a", "b", "c"}) {
    prefs.SetValue(trk_opt::ExcludeExtension, StringC(value, "ascii"), true);
  }
  prefs.SetValueByName(StringC("UploadCredFileKey", "ascii"), StringC("s3cr3t", "ascii"), true);
  // The reference points at another secret, so expanding it would yield s3cr3t. This covers a leak
  // through the expanded half as well as the raw half.
  prefs.SetValueByName(StringC("UploadPassword", "ascii"), StringC("$(UploadCredFileKey)", "ascii"),
                       true);
  prefs.SetValueByName(StringC("ServerAuthentication", "ascii"), StringC("hunter2", "ascii"), true);

  tracetest::RecordingConsumerC consumer;
  TraceControllerI* controller = getTraceController(1);
  ASSERT_NE(controller, nullptr);
  ASSERT_EQ(controller->AddConsumer(&consumer, 0, 9), 0);
  ASSERT_EQ(controller->EnableVariable(&consumer, "Tracker/Preferences"), 0);
  TrkTraceEnvironmentC dump;
  machine.Environment()->ForEach(&dump);
  // The consumer lives on this stack frame, so it is detached before the test ends.
  ASSERT_EQ(controller->RemoveConsumer(&consumer), 0);

  std::vector<std::string> lines;
  for (const std::string& message : consumer.messages) {
    // Keeps the text after the last '|', dropping any prefix. Without a '|', rfind gives npos, and
    // npos + 1 wraps to 0, which keeps the whole message.
    lines.push_back(message.substr(message.rfind('|') + 1));
  }
  auto has = [&lines](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  const std::string mask = std::string(SecretValueMask());
  EXPECT_TRUE(has("Environment: Where=$(TempDirectory)/x=/t/x\n"));
  // An unresolvable reference stays as written, and the expanded half is still printed although it
  // equals the raw one.
  EXPECT_TRUE(has("Environment: Dangling=$(Nope)/y=$(Nope)/y\n"));
  EXPECT_TRUE(has("Environment: UploadCredFileKey=" + mask + "\n"));
  EXPECT_TRUE(has("Environment: UploadPassword=" + mask + "=" + mask + "\n"));
  EXPECT_TRUE(has("Environment: ServerAuthentication=" + mask + "\n"));
  for (const char* value : {"a", "b", "c"}) {
    EXPECT_TRUE(has(std::string("Environment: ExcludeExtension=") + value + "\n")) << value;
  }
  std::string all;
  for (const std::string& line : lines) all += line;
  // Searches the joined text too, since the exact matches above would not notice a secret on some
  // additional line.
  EXPECT_EQ(all.find("s3cr3t"), std::string::npos) << all;
  EXPECT_EQ(all.find("hunter2"), std::string::npos) << all;
}

TEST(TrackerTraceOptions, WytrktraceSwitchesTheDebugTrace) {
  struct CaseT {
    const char* value;  // null: unset
    bool traceMade;
    bool posted;
  };
  // P0 yields a trace with P on at level 0; P-! still yields a trace but also posts a bad-flags
  // error.
  const CaseT cases[] = {{nullptr, false, false}, {"P0", true, false}, {"P-!", true, true}};
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    // Each case needs fresh process records, or a trace made by an earlier case could satisfy or
    // spoil the GetAppTrace() check.
    ResetProcessRecordsForTest();
    (void)GetOrCreateProcessRecord();
    // As the program's preference object allows once it is made.
    AllowEnvironmentLookups();
    if (c.value != nullptr) {
      setenv("WYTRKTRACE", c.value, 1);
    } else {
      unsetenv("WYTRKTRACE");
    }
    ErrBufI* errors = getErrBuf(1);
    const int32_t before = errors->Count();
    ApplyTrackerTrace();
    EXPECT_EQ(GetAppTrace() != nullptr, c.traceMade);
    if (c.traceMade && !c.posted) {
      EXPECT_TRUE(GetAppTrace()->IsOn('P', 0));
    }
    // The count must have grown before the last entry is read. This ignores errors posted earlier
    // and avoids index -1 on an empty buffer.
    const bool posted = errors->Count() > before &&
                        errors->GetEntry(static_cast<uint32_t>(errors->Count() - 1))->GetCode() ==
                            static_cast<uint32_t>(kTrkStatusBadTraceFlags);
    EXPECT_EQ(posted, c.posted);
  }
  // The variable belongs to the whole process and would otherwise reach later tests.
  unsetenv("WYTRKTRACE");
  ResetProcessRecordsForTest();
}

}  // namespace

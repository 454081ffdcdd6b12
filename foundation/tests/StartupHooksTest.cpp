// A program that never called InstallConfiguration() fails where a hook is
// needed, with a message naming the hook, instead of running on quietly.
// (This test program installs no configuration layer, as such a program.)
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/context/WYContextC.h"
#include "foundation/log/tests/LogTestSupport.h"
#include "foundation/system/SystemInfo.h"
#include "foundation/ui/ngi_OptionPublisher.h"

namespace {

struct MissingHookCaseT {
  const char* hook;
  // Uses the hook with it removed; returns whether the call failed as it
  // should (no object, no environment, no value).
  std::function<bool()> use;
};

TEST(StartupHooks, AMissingHookFailsAndIsNamed) {
  const MissingHookCaseT cases[] = {
      {"the preference factory of the process record",
       [] {
         const AppPreferencesFactoryT previous = SetAppPreferencesFactory(nullptr);
         ProcessRecordC record;
         const bool failed =
             record.Initialise(nullptr, nullptr, "Tracker", 450, nullptr, 0) == nullptr;
         SetAppPreferencesFactory(previous);
         return failed;
       }},
      {"the environment hooks of the process context",
       [] {
         const WYEnvironmentHooksT* previous = WYContextC::SetEnvironmentHooks(nullptr);
         logtest::FakeEnvironmentC outer;
         bool failed;
         {
           WYContextC context;
           context.SetEnvironment(reinterpret_cast<env_EnvironmentI*>(&outer));
           failed = context.GetEnvironment() == nullptr;
         }
         WYContextC::SetEnvironmentHooks(previous);
         return failed;
       }},
      {"the option reader of the process context",
       [] {
         logtest::ScopedOptionsC options;
         options.Set("LogLevel", "U");
         const WYOptionReaderT previous = WYContextC::SetOptionReader(nullptr);
         const bool failed = WYContextC::GetCurrentOptionValue(logtest::S("LogLevel")).IsEmpty();
         WYContextC::SetOptionReader(previous);
         return failed;
       }},
      {"the option publisher of the interactions",
       [] {
         const ngi_OptionPublisherT previous = ngi_SetOptionPublisher(nullptr);
         ngi_PublishOption(logtest::S("ServerAuthentication"));
         ngi_SetOptionPublisher(previous);
         return true;
       }},
  };
  for (const MissingHookCaseT& row : cases) {
    SCOPED_TRACE(row.hook);
    testing::internal::CaptureStderr();
    const bool failed = row.use();
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed);
    EXPECT_NE(error.find(std::string("error: ") + row.hook +
                         " is not installed: the program must call InstallConfiguration()"),
              std::string::npos)
        << error;
  }
}

}  // namespace

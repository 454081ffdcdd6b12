// InstallConfiguration installs every hook through which the lower layers
// reach the configuration layer (the test program's main calls it).
#include <gtest/gtest.h>

#include "config/EnvPreferencesC.h"
#include "config/InstallConfiguration.h"
#include "config/ToolkitHooks.h"
#include "config/env/env_EnvironmentC.h"
#include "config/prefs/BrxPreferencesC.h"
#include "foundation/context/WYContextC.h"
#include "foundation/system/SystemInfo.h"
#include "foundation/ui/ngi_OptionPublisher.h"
#include "platform/toolkit/wyk_ListC.h"

namespace {

TEST(InstallConfiguration, InstallsEveryHookAndCanBeCalledAgain) {
  InstallConfiguration();  // a second call, after the one in main
  const AppPreferencesFactoryT factory = SetAppPreferencesFactory(nullptr);
  SetAppPreferencesFactory(factory);
  EXPECT_EQ(factory, &CreateBrxPreferences);
  const WYEnvironmentHooksT* hooks = WYContextC::SetEnvironmentHooks(nullptr);
  WYContextC::SetEnvironmentHooks(hooks);
  ASSERT_EQ(hooks, env_GetContextHooks());
  EXPECT_NE(hooks->makeNested, nullptr);
  EXPECT_NE(hooks->destroy, nullptr);
  const WYOptionReaderT reader = WYContextC::SetOptionReader(nullptr);
  WYContextC::SetOptionReader(reader);
  EXPECT_EQ(reader, &ReadExpandedOption);
  const ngi_OptionPublisherT publisher = ngi_SetOptionPublisher(nullptr);
  ngi_SetOptionPublisher(publisher);
  EXPECT_EQ(publisher, &env_PublishOption);
  const wyk_OptionHooksT* toolkit = wyk_SetOptionHooks(nullptr);
  wyk_SetOptionHooks(toolkit);
  EXPECT_EQ(toolkit, ToolkitOptionHooks());
}

}  // namespace

// The start-up of the configuration layer: every hook the lower layers
// reach it through, installed in one place.
#include "config/InstallConfiguration.h"

#include "config/EnvPreferencesC.h"
#include "config/ToolkitHooks.h"
#include "config/env/env_EnvironmentC.h"
#include "config/prefs/BrxPreferencesC.h"
#include "foundation/context/WYContextC.h"
#include "foundation/system/SystemInfo.h"
#include "foundation/ui/ngi_OptionPublisher.h"
#include "platform/toolkit/wyk_ListC.h"

void InstallConfiguration() {
  (void)SetAppPreferencesFactory(&CreateBrxPreferences);
  (void)WYContextC::SetEnvironmentHooks(env_GetContextHooks());
  (void)WYContextC::SetOptionReader(&ReadExpandedOption);
  (void)ngi_SetOptionPublisher(&env_PublishOption);
  (void)wyk_SetOptionHooks(ToolkitOptionHooks());
}

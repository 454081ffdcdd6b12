// The preference sections and the registry roots of the configuration code.
#include <gtest/gtest.h>

#include <string>

#include "config/Globals.h"

namespace {

TEST(GlobalsSections, TwentySixNamesInTableOrder) {
  const char* const expected[env_section::kCount] = {"Root",
                                                     "Common",
                                                     "Rules",
                                                     "CommonDownloadSettings",
                                                     "CommonUploadSettings",
                                                     "CommonRun",
                                                     "CommonRunOnce",
                                                     "Relaunch",
                                                     "ListeningAgent",
                                                     "MasterService",
                                                     "InstallationAgent",
                                                     "InventoryAgent",
                                                     "UsageAgent",
                                                     "SchedulingAgent",
                                                     "PolicyAgent",
                                                     "PolicySDK",
                                                     "UploadingAgent",
                                                     "SelectionAgent",
                                                     "FailoverPlugin",
                                                     "DistributionAgent",
                                                     "DistributionLocations",
                                                     "WarehousePolicy",
                                                     "WarehousePolicyDistributor",
                                                     "WarehousePolicyMigrator",
                                                     "SecurityAgent",
                                                     "SecurityService"};
  for (int i = 0; i < env_section::kCount; ++i) {
    EXPECT_EQ(env_section::kAll[i]->ToStdString(), expected[i]) << i;
  }
  EXPECT_EQ(env_section::kAll[11], &env_section::InventoryAgent);
}

TEST(GlobalsRegistryRoots, PreferenceAndPolicyKeys) {
  EXPECT_EQ(env_regroot::Preferences.ToStdString(), "Software\\Tessvale Corp\\Tessvale");
  EXPECT_EQ(env_regroot::Policies.ToStdString(), "Software\\Policies\\Tessvale Corp\\Tessvale");
}

}  // namespace

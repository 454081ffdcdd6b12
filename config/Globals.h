// Process-wide objects of the configuration code that both deliverables
// build before their entry point: the names of the preference sections and
// the two registry roots below which preferences and policies are stored.
// (The environment's shared empty holder is env_GetSharedEmptyParam, with
// the holders in config/env/env_ParamRefC.h.)
//
// A preference section (Common, InventoryAgent, ...) selects a registry
// sub-key below the preference root and, for policies, below the policy
// root; the registry layer of the preferences builds its section table from
// kAll in this order. Section names compare with case.
#pragma once

#include "common/text/StringC.h"

namespace env_section {

extern const StringC Root;
extern const StringC Common;
extern const StringC Rules;
extern const StringC CommonDownloadSettings;
extern const StringC CommonUploadSettings;
extern const StringC CommonRun;
extern const StringC CommonRunOnce;
extern const StringC Relaunch;
extern const StringC ListeningAgent;
extern const StringC MasterService;
extern const StringC InstallationAgent;
extern const StringC InventoryAgent;
extern const StringC UsageAgent;
extern const StringC SchedulingAgent;
extern const StringC PolicyAgent;
extern const StringC PolicySDK;
extern const StringC UploadingAgent;
extern const StringC SelectionAgent;
extern const StringC FailoverPlugin;
extern const StringC DistributionAgent;
extern const StringC DistributionLocations;
extern const StringC WarehousePolicy;
extern const StringC WarehousePolicyDistributor;
extern const StringC WarehousePolicyMigrator;
extern const StringC SecurityAgent;
extern const StringC SecurityService;

// The 26 names above, in the order of the registry layer's section table.
constexpr int kCount = 26;
extern const StringC* const kAll[kCount];

}  // namespace env_section

namespace env_regroot {

// "Software\Tessvale Corp\Tessvale", below HKLM or HKCU.
extern const StringC Preferences;
// "Software\Policies\Tessvale Corp\Tessvale", the policy key used when no
// alternate registry hive is configured.
extern const StringC Policies;

}  // namespace env_regroot

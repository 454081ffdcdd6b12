// Process-wide objects of the configuration code (see the header), built in
// this order: the section names, then the registry roots.
#include "config/Globals.h"

namespace env_section {

const StringC Root("Root", "ascii");
const StringC Common("Common", "ascii");
const StringC Rules("Rules", "ascii");
const StringC CommonDownloadSettings("CommonDownloadSettings", "ascii");
const StringC CommonUploadSettings("CommonUploadSettings", "ascii");
const StringC CommonRun("CommonRun", "ascii");
const StringC CommonRunOnce("CommonRunOnce", "ascii");
const StringC Relaunch("Relaunch", "ascii");
const StringC ListeningAgent("ListeningAgent", "ascii");
const StringC MasterService("MasterService", "ascii");
const StringC InstallationAgent("InstallationAgent", "ascii");
const StringC InventoryAgent("InventoryAgent", "ascii");
const StringC UsageAgent("UsageAgent", "ascii");
const StringC SchedulingAgent("SchedulingAgent", "ascii");
const StringC PolicyAgent("PolicyAgent", "ascii");
const StringC PolicySDK("PolicySDK", "ascii");
const StringC UploadingAgent("UploadingAgent", "ascii");
const StringC SelectionAgent("SelectionAgent", "ascii");
const StringC FailoverPlugin("FailoverPlugin", "ascii");
const StringC DistributionAgent("DistributionAgent", "ascii");
const StringC DistributionLocations("DistributionLocations", "ascii");
const StringC WarehousePolicy("WarehousePolicy", "ascii");
const StringC WarehousePolicyDistributor("WarehousePolicyDistributor", "ascii");
const StringC WarehousePolicyMigrator("WarehousePolicyMigrator", "ascii");
const StringC SecurityAgent("SecurityAgent", "ascii");
const StringC SecurityService("SecurityService", "ascii");

const StringC* const kAll[kCount] = {
    &Root,
    &Common,
    &Rules,
    &CommonDownloadSettings,
    &CommonUploadSettings,
    &CommonRun,
    &CommonRunOnce,
    &Relaunch,
    &ListeningAgent,
    &MasterService,
    &InstallationAgent,
    &InventoryAgent,
    &UsageAgent,
    &SchedulingAgent,
    &PolicyAgent,
    &PolicySDK,
    &UploadingAgent,
    &SelectionAgent,
    &FailoverPlugin,
    &DistributionAgent,
    &DistributionLocations,
    &WarehousePolicy,
    &WarehousePolicyDistributor,
    &WarehousePolicyMigrator,
    &SecurityAgent,
    &SecurityService,
};

}  // namespace env_section

namespace env_regroot {

const StringC Preferences("Software\\Tessvale Corp\\Tessvale", "ascii");
const StringC Policies("Software\\Policies\\Tessvale Corp\\Tessvale", "ascii");

}  // namespace env_regroot

// The folders where files wait for the upload: the same for the run that
// queues a file and the upload that reads it, each account's or machine's
// name one folder, and never outside the upload folder.
#include <gtest/gtest.h>

#include <string>

#include "config/EnvPreferencesC.h"
#include "config/UploadFolders.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "os/status/StatusCodes.h"

using envtest::Put;
using envtest::S;

namespace {

TEST(UploadFolders, ARulesFolderIsBelowTheUploadFolderWithEachNameOneFolder) {
  env_EnvironmentC environment;
  Put(&environment, "MachineUploadDirectory", "/m/up");
  Put(&environment, "UserUploadDirectory", "/u/up");
  Put(&environment, "UserId", "$(UserName)");
  Put(&environment, "MachineId", "host");
  EnvPreferencesC preferences(&environment);
  struct CaseT {
    const char* type;
    const char* userName;
    const char* rule;
    const char* folder;  // the folder refused where status is not 0
    int32_t status;
  };
  const CaseT cases[] = {
      {"Machine", "ann", "$(ServerLocation)/Inventories/$(UserId) on $(MachineId).wyi",
       "/m/up/Inventories", 0},
      {"User", "ann", "x/Inventories/$(UserId)/$(UserId) on $(MachineId).wyi",
       "/u/up/Inventories/ann", 0},
      {"machine", "CORP\\ann", "x/Inventories/$(UserId)/$(MachineId).wyi",
       "/m/up/Inventories/CORP%5Cann", 0},
      {"Machine", "../../../../etc", "x/Inventories/$(UserId)/$(MachineId).wyi",
       "/m/up/Inventories/..%2F..%2F..%2F..%2Fetc", 0},
      {"Machine", "..", "x/$(UserId)/a.wyi", "/m/up/%2E%2E", 0},
      {"Machine", "ann", "plain", "/m/up", 0},
      {"Machine", "ann", "x/In/../Out/a.wyi", "/m/up/Out", 0},
      // A rule that climbs out of the upload folder is refused.
      {"Machine", "ann", "x/../other/a.wyi", "/m/other", kStatusRuleFolderOutside},
      {"Machine", "ann", "x/In/../../../etc/a.wyi", "/etc", kStatusRuleFolderOutside},
      {"User", "ann", "x/../up2/a.wyi", "/u/up2", kStatusRuleFolderOutside},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.userName) + " " + c.rule);
    Put(&environment, "UserName", c.userName);
    FileNameC folder;
    FileNameC upload;
    EXPECT_EQ(UploadRuleFolder(preferences, S(c.type), S(c.rule), &folder, &upload), c.status);
    EXPECT_EQ(folder.GetNormalizedName().ToStdString(),
              FileNameC(S(c.folder)).GetNormalizedName().ToStdString());
    EXPECT_EQ(upload.GetNormalizedName().ToStdString(),
              FileNameC(S(*c.type == 'U' ? "/u/up" : "/m/up")).GetNormalizedName().ToStdString());
  }
  // UploadDirectory, where set, is the upload folder of every type.
  Put(&environment, "UploadDirectory", "/own");
  FileNameC folder;
  EXPECT_EQ(UploadRuleFolder(preferences, S("User"), S("x/In/a.wyi"), &folder), 0);
  EXPECT_EQ(folder.GetNormalizedName().ToStdString(),
            FileNameC(S("/own/In")).GetNormalizedName().ToStdString());
}

}  // namespace

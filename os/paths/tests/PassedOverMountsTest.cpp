// The mounts a run as root reads nothing below: other accounts' FUSE
// mounts, known from the mount table, and paths resolved without looking
// at them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/machine/fixture/FixtureMachineC.h"
#include "os/paths/PassedOverMounts.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"

namespace {

constexpr const char* kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "40 22 0:40 / /home/bob rw,nosuid - fuse.sshfs bob@host: rw,user_id=1000,group_id=1000\n"
    "41 22 0:41 / /mnt/root\\040disk rw - fuse.ntfs-3g /dev/sdb1 rw,user_id=0,group_id=0\n"
    "42 22 0:42 / /home/ann/cloud rw - fuse /dev/fuse rw,user_id=1001,group_id=1001,allow_other\n"
    "43 22 8:33 / /media/ann/stick rw - fuseblk /dev/sdc1 rw,user_id=1001,group_id=1001\n"
    "44 22 0:44 / /srv/nameless rw - fuse.odd odd rw,default_permissions\n"
    "45 22 0:45 / /srv/bad\\040id rw - fuse.odd odd rw,user_id=12x\n"
    "46 22 0:46 / /run/user/1000/doc rw - fuse.portal portal rw,user_id=1000,group_id=1000\n"
    "47 22 0:47 / /srv/nfs rw - nfs4 fs:/x rw\n"
    "48 22 0:48 / /srv/cut rw - fuse.cut\n"
    "short line\n";

// Which mounts of the table a run of each account passes over.
TEST(PassedOverMounts, OtherAccountsFuseMountsOfTheMountTable) {
  struct CaseT {
    uint32_t account;
    std::vector<std::string> passed;
  };
  const CaseT cases[] = {
      {0,
       {"/home/bob", "/home/ann/cloud", "/media/ann/stick", "/srv/nameless", "/srv/bad id",
        "/run/user/1000/doc"}},
      {1000, {"/home/ann/cloud", "/media/ann/stick", "/srv/nameless", "/srv/bad id"}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.account);
    std::vector<std::string> passed;
    const PassedOverMountsC mounts = PassedOverMountsC::FromMountInfo(kMountInfo, c.account);
    for (const auto& mount : mounts.Mounts()) {
      passed.push_back(mount.mountPoint);
    }
    EXPECT_EQ(passed, c.passed);
  }
  const PassedOverMountsC mounts = PassedOverMountsC::FromMountInfo(kMountInfo, 0);
  EXPECT_EQ(mounts.WhyAt("/home/bob"),
            "is the FUSE mount (fuse.sshfs) of uid 1000, which a run as root does not enter: its "
            "daemon could hold the run in the kernel past every stop");
  EXPECT_NE(mounts.WhyAt("/srv/nameless").find("of an unknown account"), std::string::npos);
  EXPECT_EQ(mounts.WhyAt("/home/bob/x"), "");
  EXPECT_EQ(mounts.WhyAt("/home/bo"), "");
  std::string at;
  EXPECT_NE(mounts.WhyOnWay("/home/ann/cloud/a/b", &at), "");
  EXPECT_EQ(at, "/home/ann/cloud");
  EXPECT_EQ(mounts.WhyOnWay("/home/ann/cloudy", &at), "");
  EXPECT_NE(mounts.WhyBelow("/home/ann", &at), "");
  EXPECT_EQ(at, "/home/ann/cloud");
  EXPECT_EQ(mounts.WhyBelow("/home/ann/cloud", &at), "");
  EXPECT_EQ(mounts.WhyBelow("/home/annex", &at), "");
}

// A run of any account but root passes nothing over; root's reads its
// machine's mount table.
TEST(PassedOverMounts, OnlyARunAsRootPassesMountsOver) {
  TempMachineFolderC folder;
  folder.Write("proc/self/mountinfo", kMountInfo);
  folder.Write("machine.ini", "[identity]\nuid = 0\n");
  EXPECT_EQ(PassedOverMountsC::ForRun(FixtureMachineC(folder.Path())).Mounts().size(), 6u);
  folder.Write("machine.ini", "[identity]\nuid = 1000\n");
  EXPECT_TRUE(PassedOverMountsC::ForRun(FixtureMachineC(folder.Path())).Empty());
}

// Links on the way are read and followed; a path through one that leads
// to or below a passed-over mount point is refused, naming the mount
// point. A part that is missing, or a link loop, ends the resolving: the
// rest is kept as written.
TEST(PassedOverMounts, ResolveFollowsLinksWithoutLookingAtAPassedOverMount) {
  TempTreeC tree("wy-passed");
  char* real = realpath(tree.Root().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string root = real;
  free(real);
  for (const char* folder : {"home", "home/ann", "home/ann/data", "fuse"}) {
    ASSERT_EQ(mkdir((root + "/" + folder).c_str(), 0755), 0) << folder;
  }
  ASSERT_EQ(symlink("../../fuse", (root + "/home/ann/cloud").c_str()), 0);
  ASSERT_EQ(symlink(root.c_str(), (root + "/home/ann/top").c_str()), 0);
  ASSERT_EQ(symlink("data/../data", (root + "/home/ann/same").c_str()), 0);
  ASSERT_EQ(symlink("loop", (root + "/home/ann/loop").c_str()), 0);
  const PassedOverMountsC mounts = PassedOverMountsC::FromMountInfo(
      "40 22 0:40 / " + root + "/fuse rw - fuse.x x rw,user_id=1000\n", 0);
  struct CaseT {
    std::string path;
    std::string resolved;  // empty: refused
  };
  const CaseT cases[] = {
      {root + "/home/ann/data", root + "/home/ann/data"},
      {root + "/home/ann/same/x", root + "/home/ann/data/x"},
      {root + "/home/ann/./data/../data", root + "/home/ann/data"},
      {root + "/home/ann/missing/a/b", root + "/home/ann/missing/a/b"},
      {root + "/home/ann/cloud", ""},
      {root + "/home/ann/cloud/deep/file", ""},
      {root + "/home/ann/top/fuse", ""},
      {root + "/fuse/x", ""},
      {root + "/home/ann/loop/x", root + "/home/ann/loop/x"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.path);
    std::string resolved;
    std::string at;
    const std::string why = mounts.Resolve(c.path, &resolved, &at);
    EXPECT_EQ(resolved, c.resolved);
    if (c.resolved.empty()) {
      EXPECT_EQ(at, root + "/fuse");
      EXPECT_NE(why.find("is the FUSE mount (fuse.x) of uid 1000"), std::string::npos) << why;
    } else {
      EXPECT_EQ(why, "");
    }
  }
}

}  // namespace

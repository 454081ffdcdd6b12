// Links and paths followed for a run as root, judged against the mount
// table as it is when they are followed: where they lead, what passes
// them over, and a table that changed since it was read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/machine/fixture/FixtureMachineC.h"
#include "os/paths/WatchedMounts.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"

namespace {

// A link's target and the table's mounts as they hold it: "-> <path>"
// where it leads somewhere that is open now, "nowhere <path> (<errno>)",
// or "passed <path> at <mount point>".
std::string Described(const LinkTargetT& target) {
  if (!target.why.empty()) return "passed " + target.path + " at " + target.at;
  if (target.fd.Valid()) return "-> " + target.path;
  return "nowhere " + target.path + " (" + std::to_string(target.error) + ")";
}

// Links of every shape a walk may meet, relative and absolute, through
// other links and "..", dangling and looping, and links into a mount the
// table names as another account's FUSE mount: to it, below it, and
// through a part that is missing. The table is read again once its file
// changed, so a mount named after the reading passes a link over too.
TEST(WatchedMounts, ALinkIsFollowedAsTheMountTableIsWhenItIsFollowed) {
  TempTreeC tree("wy-watched");
  char* real = realpath(tree.Root().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string root = real;
  free(real);
  for (const char* folder : {"walk", "sub", "cloud", "later"}) {
    ASSERT_EQ(mkdir((root + "/" + folder).c_str(), 0755), 0) << folder;
  }
  tree.WriteFile("sub/file", "x");
  struct CaseT {
    const char* name;
    std::string target;
    std::string expected;
  };
  const std::vector<CaseT> cases = {
      {"rel", "../sub/file", "-> " + root + "/sub/file"},
      {"abs", root + "/sub/file", "-> " + root + "/sub/file"},
      {"dots", "./../sub/../sub/./file", "-> " + root + "/sub/file"},
      {"chain", "rel", "-> " + root + "/sub/file"},
      {"folder", "../sub", "-> " + root + "/sub"},
      {"dangling", "../missing/x",
       "nowhere " + root + "/missing/x (" + std::to_string(ENOENT) + ")"},
      {"loop", "loop", "nowhere " + root + "/walk/loop (" + std::to_string(ELOOP) + ")"},
      {"mount", "../cloud", "passed " + root + "/cloud at " + root + "/cloud"},
      {"below", root + "/cloud/deep/x", "passed " + root + "/cloud/deep/x at " + root + "/cloud"},
      {"through", "chain/../../cloud", "passed " + root + "/cloud at " + root + "/cloud"},
      {"pastmissing", "../missing/../cloud/x", "passed " + root + "/cloud/x at " + root + "/cloud"},
      {"late", "../later/a.exe", "passed " + root + "/later/a.exe at " + root + "/later"},
  };
  for (const CaseT& c : cases) {
    ASSERT_EQ(symlink(c.target.c_str(), (root + "/walk/" + c.name).c_str()), 0) << c.name;
  }
  const std::string table =
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "40 22 0:40 / " +
      root + "/cloud rw - fuse.x x rw,user_id=1000\n";
  TempMachineFolderC folder;
  folder.Write("machine.ini", "[identity]\nuid = 0\n");
  folder.Write("proc/self/mountinfo", table);
  const FixtureMachineC machine(folder.Path());
  WatchedMountsC mounts(machine);
  // Mounted once the table was read.
  folder.Write("proc/self/mountinfo",
               table + "41 22 0:41 / " + root + "/later rw - fuse.y y rw,user_id=1001\n");
  const int walk = open((root + "/walk").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(walk, 0);
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Described(mounts.FollowLink(walk, c.name, root + "/walk")), c.expected);
  }
  close(walk);
  // A path is followed the same way.
  EXPECT_EQ(Described(mounts.FollowPath(root + "/walk/chain")), "-> " + root + "/sub/file");
  std::string at;
  EXPECT_NE(WatchedMountsC::WhyPassedOverForRun(machine, root + "/walk/through/x", &at), "");
  EXPECT_EQ(at, root + "/cloud");
}

// Only a run as root passes anything over: another account's run follows
// every link where it leads.
TEST(WatchedMounts, ARunNotAsRootPassesNothingOver) {
  TempTreeC tree("wy-watched");
  char* real = realpath(tree.Root().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string root = real;
  free(real);
  ASSERT_EQ(mkdir((root + "/cloud").c_str(), 0755), 0);
  TempMachineFolderC folder;
  folder.Write("machine.ini", "[identity]\nuid = 1000\n");
  folder.Write("proc/self/mountinfo",
               "40 22 0:40 / " + root + "/cloud rw - fuse.x x rw,user_id=1001\n");
  const FixtureMachineC machine(folder.Path());
  WatchedMountsC mounts(machine);
  EXPECT_EQ(Described(mounts.FollowPath(root + "/cloud")), "-> " + root + "/cloud");
  std::string at;
  EXPECT_EQ(WatchedMountsC::WhyPassedOverForRun(machine, root + "/cloud", &at), "");
}

}  // namespace

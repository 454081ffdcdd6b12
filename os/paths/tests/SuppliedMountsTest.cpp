// Mounts whose content an account supplied count as that account's: told
// from the mount table, /run/mount/utab, /etc/fstab and the loop devices'
// backing files, and so judged wherever a run as root judges a name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "os/paths/JudgedObject.h"
#include "os/paths/SuppliedMounts.h"
#include "tests/support/StalledFuseMountC.h"
#include "tests/support/TempTreeC.h"

namespace {

constexpr uid_t kNobody = 65534;

MountT Mount(const std::string& point, const std::string& source,
             const std::string& majorMinor = "") {
  MountT mount;
  mount.mountPoint = point;
  mount.source = source;
  mount.majorMinor = majorMinor;
  mount.fsType = "ext4";
  return mount;
}

// Facts of a machine where loop3 (7:3) is backed by jo's image, loop4 by
// root's, loop5 by a file whose owner cannot be told, loop6 by root's
// image deleted since, loop9 by none, and 259:0 is a partition of loop3;
// jo is uid 1000.
MountFactsT Facts(const std::string& utab, const std::string& fstab) {
  MountFactsT facts;
  facts.utab = utab;
  facts.fstab = fstab;
  facts.loopBacking = [](std::string_view majorMinor, LoopBackingT* backing) {
    const std::string number = majorMinor == "259:0" ? "7:3" : std::string(majorMinor);
    if (!number.starts_with("7:") || number == "7:77") return false;
    const std::string device = "loop" + number.substr(2);
    backing->device = device;
    backing->ownerKnown = device != "loop5";
    backing->owner = device == "loop3" ? 1000 : 0;
    backing->deleted = device == "loop6";
    backing->file = device == "loop9" ? "" : "/images/" + device + ".img";
    return true;
  };
  facts.deviceNumber = [](std::string_view name, std::string* majorMinor) {
    if (!name.starts_with("loop")) return false;
    *majorMinor = "7:" + std::string(name.substr(4));
    return true;
  };
  facts.accountUid = [](std::string_view name, uint32_t* uid) {
    *uid = 1000;
    return name == "jo";
  };
  return facts;
}

TEST(SuppliedMounts, AMountIsTheAccountsThatSuppliedItsContent) {
  const std::string utab =
      "SRC=/dev/sdc1 TARGET=/mnt/by\\040jo ROOT=/ OPTS=uhelper=udisks2,user=jo\n"
      "SRC=/dev/sdd1 TARGET=/mnt/helper ROOT=/ OPTS=uhelper=udisks2\n"
      "garbage without a target\n";
  const std::string fstab =
      "# <file system> <mount point> <type> <options> <dump> <pass>\n"
      "/dev/sr0 /media/cdrom0 udf,iso9660 user,noauto 0 0\n"
      "/dev/sde1 /mnt/usb vfat users,noauto 0 0\n"
      "/dev/sdf1 /mnt/owned ext4 owner,noauto 0 0\n"
      "/dev/sda1 / ext4 errors=remount-ro 0 1\n"
      "/dev/sdg1 /mnt/username ext4 nouser,username=x 0 0\n"
      "short line\n";
  const MountFactsT facts = Facts(utab, fstab);
  const struct CaseT {
    const char* name;
    MountT mount;
    std::string why;  // for root; empty: root's
  } cases[] = {
      {"a loop device backed by jo's image", Mount("/srv/img", "/dev/loop3"),
       "is a mount whose content uid 1000 supplied (a loop device backed by "
       "'/images/loop3.img', a file of uid 1000): what lies on it is not root's, whatever "
       "owners its files show"},
      {"a loop device backed by root's image", Mount("/srv/img", "/dev/loop4"), ""},
      {"a loop device whose file's owner cannot be told", Mount("/srv/img", "/dev/loop5"),
       "is a mount whose content an account other than root supplied (a loop device backed "
       "by '/images/loop5.img', a file whose owner cannot be told)"},
      {"a loop device that names no file", Mount("/srv/img", "/dev/loop9"),
       "is a mount whose content an account other than root supplied (a loop device whose "
       "backing file cannot be told)"},
      // The device by its number, whatever name the table shows.
      {"jo's image through a node of another name", Mount("/srv/img", "/tmp/blk", "7:3"),
       "is a mount whose content uid 1000 supplied (a loop device backed by "
       "'/images/loop3.img', a file of uid 1000)"},
      {"root's image through a node of another name", Mount("/srv/img", "/tmp/blk", "7:4"), ""},
      {"a partition of jo's image", Mount("/srv/img", "/dev/loop3p1", "259:0"),
       "is a mount whose content uid 1000 supplied (a loop device backed by "
       "'/images/loop3.img', a file of uid 1000)"},
      {"a loop device the table names as a disk", Mount("/srv/img", "/dev/sda9", "7:3"),
       "is a mount whose content uid 1000 supplied"},
      {"a loop device whose folder of /sys cannot be read", Mount("/srv/img", "/tmp/blk", "7:77"),
       "(a loop device whose backing file cannot be told)"},
      {"a number of the file system's own, on jo's loop device",
       Mount("/srv/img", "/dev/loop3", "0:52"), "is a mount whose content uid 1000 supplied"},
      {"a backing file deleted since", Mount("/srv/img", "/dev/loop6", "7:6"),
       "is a mount on a loop device (loop6) whose backing file '/images/loop6.img' was deleted "
       "since it was set up, so whose content it holds cannot be told: what lies on it is not "
       "taken as root's, whatever owners its files show"},
      {"the machine's own disk by its number", Mount("/srv", "/dev/sda2", "8:2"), ""},
      {"jo's removable media", Mount("/media/jo/STICK", "/dev/sdb1"),
       "is a mount whose content uid 1000 supplied (a mount among the removable media of jo)"},
      {"jo's media below /run", Mount("/run/media/jo/disk", "/dev/sdb1"),
       "is a mount whose content uid 1000 supplied (a mount among the removable media of jo)"},
      {"an account unknown here", Mount("/media/ghost/disk", "/dev/sdb1"),
       "is a mount whose content an account other than root supplied (a mount among the "
       "removable media of ghost)"},
      {"a mount made by jo, as utab says", Mount("/mnt/by jo", "/dev/sdc1"),
       "is a mount whose content uid 1000 supplied (a mount jo made (/run/mount/utab says so))"},
      {"a helper's mount utab names no account for", Mount("/mnt/helper", "/dev/sdd1"), ""},
      {"fstab's user mount", Mount("/media/cdrom0", "/dev/sr0"),
       "is a mount whose content an account other than root supplied (a mount /etc/fstab lets "
       "accounts make (option user))"},
      {"fstab's users mount", Mount("/mnt/usb", "/dev/sde1"),
       "(a mount /etc/fstab lets accounts make (option users))"},
      {"fstab's owner mount", Mount("/mnt/owned", "/dev/sdf1"),
       "(a mount /etc/fstab lets accounts make (option owner))"},
      {"fstab's system mount", Mount("/", "/dev/sda1"), ""},
      {"an option that only begins as one", Mount("/mnt/username", "/dev/sdg1"), ""},
      {"the machine's own disk", Mount("/srv", "/dev/sda2"), ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    const MountSupplierT supplier = MountSupplier(c.mount, facts);
    const std::string why = WhyNotSuppliedFor(supplier, 0);
    EXPECT_EQ(why.empty(), c.why.empty()) << why;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    // The account that supplied it takes it as its own.
    if (supplier.uidKnown) {
      EXPECT_EQ(WhyNotSuppliedFor(supplier, supplier.uid), "");
    }
  }
}

// Runs command through the shell; its exit code, or -1.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Real mounts whose content shows root as the owner of everything, made
// in a mount namespace of the test's own: an ext2 image of nobody's on a
// loop device, a file system among nobody's removable media, one that
// /run/mount/utab says nobody mounted and one /etc/fstab lets accounts
// mount. A run as root takes no name on any of them, by its walk or by
// the descriptor of what it opened; an image of root's on a loop device
// it takes.
TEST(SuppliedMounts, ARunAsRootTakesNothingOnAMountAnotherAccountSupplied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  TempTreeC tree("wy-supplied");
  char* real = realpath(tree.Root().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string base = real;
  free(real);
  ASSERT_EQ(chmod(base.c_str(), 0755), 0);
  const ChildAnswerT answer = RunInChildWithin(60, [&]() -> std::string {
    // Private /run (for utab and /run/media) and /etc/fstab.
    if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) return "skip: /run cannot be mounted";
    std::ofstream(base + "/fstab") << "tmpfs " << base << "/user tmpfs user,noauto 0 0\n";
    if (mount((base + "/fstab").c_str(), "/etc/fstab", nullptr, MS_BIND, nullptr) != 0) {
      return "skip: /etc/fstab cannot be covered";
    }
    for (const char* image : {"nobodys.img", "roots.img", "deleted.img"}) {
      if (Shell("mkfs.ext2 -q -F '" + base + "/" + image + "' 1024 >/dev/null 2>&1") != 0) {
        return "skip: no mkfs.ext2";
      }
    }
    if (chown((base + "/nobodys.img").c_str(), kNobody, kNobody) != 0) return "chown failed";
    std::string report;
    struct RowT {
      const char* name;
      std::string point;
      std::string how;  // how it is mounted
      std::string why;  // a part of why it is refused; empty: taken
    };
    const std::vector<RowT> rows = {
        {"nobody's image on a loop device", base + "/loop-nobody", "loop:nobodys.img",
         "is a mount whose content uid 65534 supplied (a loop device backed by '" + base +
             "/nobodys.img', a file of uid 65534)"},
        {"root's image on a loop device", base + "/loop-root", "loop:roots.img", ""},
        // The same device through a node of the test's own name, which the
        // mount table shows in place of the loop device's.
        {"nobody's image through a node of another name", base + "/node-nobody",
         "node:" + base + "/loop-nobody",
         "is a mount whose content uid 65534 supplied (a loop device backed by '" + base +
             "/nobodys.img', a file of uid 65534)"},
        {"root's image through a node of another name", base + "/node-root",
         "node:" + base + "/loop-root", ""},
        {"root's image deleted while mounted", base + "/deleted", "deleted:deleted.img",
         "whose backing file '" + base +
             "/deleted.img' was deleted since it was set up, so whose content it holds cannot "
             "be told"},
        {"nobody's removable media", "/run/media/nobody/STICK", "tmpfs",
         "is a mount whose content uid 65534 supplied (a mount among the removable media of "
         "nobody)"},
        {"a mount utab says nobody made", base + "/utab", "tmpfs",
         "is a mount whose content uid 65534 supplied (a mount nobody made"},
        {"a mount fstab lets accounts make", base + "/user", "tmpfs",
         "(a mount /etc/fstab lets accounts make (option user))"},
        {"root's own file system", base + "/roots", "tmpfs", ""},
    };
    if (Shell("mkdir -p /run/mount /run/media/nobody/STICK") != 0) return "mkdir failed";
    std::ofstream("/run/mount/utab")
        << "SRC=tmpfs TARGET=" << base << "/utab ROOT=/ OPTS=user=nobody\n";
    for (const RowT& row : rows) {
      if (mkdir(row.point.c_str(), 0755) != 0 && errno != EEXIST) return row.point + ": mkdir";
      int made = 0;
      if (row.how.starts_with("loop:") || row.how.starts_with("deleted:")) {
        const std::string image = base + "/" + row.how.substr(row.how.find(':') + 1);
        made = Shell("mount -o loop '" + image + "' '" + row.point + "' >/dev/null 2>&1");
        if (made != 0) return "skip: no loop device can be had";
        if (row.how.starts_with("deleted:") && unlink(image.c_str()) != 0) return "unlink failed";
      } else if (row.how.starts_with("node:")) {
        // A block node of the loop device under an earlier row's mount.
        struct stat mounted {};
        const std::string node = row.point + ".blk";
        if (stat(row.how.substr(5).c_str(), &mounted) != 0 ||
            mknod(node.c_str(), S_IFBLK | 0600, mounted.st_dev) != 0) {
          return row.point + ": no node";
        }
        made = Shell("mount --no-canonicalize '" + node + "' '" + row.point + "' >/dev/null 2>&1");
      } else {
        made = mount("tmpfs", row.point.c_str(), "tmpfs", 0, "mode=0755");
      }
      if (made != 0) return row.point + ": cannot be mounted";
      // What the file system shows: root's folder and file, closed.
      if (mkdir((row.point + "/etc").c_str(), 0755) != 0 && errno != EEXIST) {
        return row.point + ": no folder";
      }
      std::ofstream(row.point + "/etc/conf") << "x";
      if (chmod((row.point + "/etc/conf").c_str(), 0644) != 0) return row.point + ": chmod";
      const std::string name = row.point + "/etc/conf";
      const JudgedObjectT judged = OpenJudgedObject(name, ObjectRuleT{});
      const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
      const std::string held = fd >= 0 ? WhyNotJudgedDescriptor(fd, name, ObjectRuleT{}) : "?";
      if (fd >= 0) close(fd);
      for (const std::string& why : {judged.why, held}) {
        if (why.empty() != row.why.empty() || why.find(row.why) == std::string::npos) {
          report += std::string(row.name) + ": " + why + "\n";
        }
      }
      // The account that supplied it takes what lies on it as its own.
      ObjectRuleT nobodys;
      nobodys.owner = kNobody;
      if (!row.why.empty() && row.why.find("65534") != std::string::npos &&
          !OpenJudgedObject(name, nobodys).why.empty()) {
        report += std::string(row.name) + ", for nobody: " + OpenJudgedObject(name, nobodys).why;
      }
    }
    return report;
  });
  ASSERT_TRUE(answer.answered) << "the judgment was held: " << answer.report;
  if (answer.report.starts_with("skip: ")) GTEST_SKIP() << answer.report;
  EXPECT_EQ(answer.report, "");
}

}  // namespace

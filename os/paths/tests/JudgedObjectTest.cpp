// A name judged by the object it leads to, for an account besides root,
// and an object already open judged the same way: its owner, its mode,
// its kind, and the mount it sits on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "os/paths/JudgedObject.h"
#include "tests/support/StalledFuseMountC.h"
#include "tests/support/TempTreeC.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kOther = 65533;

// A tree of root's (closed to others) with folders and files of nobody's
// and of a third account's, a FIFO, and a file others may write.
class AccountsTreeC {
 public:
  AccountsTreeC() {
    tree_.WriteFile("nobodys/cache", "x");
    tree_.WriteFile("nobodys/open", "x");
    tree_.WriteFile("nobodys/others", "x");
    EXPECT_EQ(chmod(tree_.Path("nobodys").c_str(), 0700), 0);
    EXPECT_EQ(chmod(tree_.Path("nobodys/open").c_str(), 0666), 0);
    EXPECT_EQ(mkfifo(tree_.Path("nobodys/fifo").c_str(), 0600), 0);
    EXPECT_EQ(symlink("cache", tree_.Path("nobodys/link").c_str()), 0);
    for (const char* name : {"nobodys", "nobodys/cache", "nobodys/open", "nobodys/fifo"}) {
      EXPECT_EQ(chown(tree_.Path(name).c_str(), kNobody, kNobody), 0) << name;
    }
    EXPECT_EQ(lchown(tree_.Path("nobodys/link").c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(chown(tree_.Path("nobodys/others").c_str(), kOther, kOther), 0);
    EXPECT_EQ(chmod(tree_.Root().c_str(), 0755), 0);
  }
  std::string Path(const std::string& relative) const { return tree_.Path(relative); }
  const std::string& Root() const { return tree_.Root(); }

 private:
  TempTreeC tree_{"wy-judged"};
};

// For an account besides root: its own entries and root's are taken, a
// third account's and what others may write are not, and a regular file
// is asked for where the caller needs one. A name taken is handed on as
// the object it led to.
TEST(JudgedObject, ANameIsJudgedForTheAccountItIsTakenFor) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other accounts";
  const AccountsTreeC tree;
  ObjectRuleT root;
  if (!OpenJudgedObject(tree.Root(), root).why.empty()) {
    GTEST_SKIP() << "the temporary folder is not root's own here: "
                 << OpenJudgedObject(tree.Root(), root).why;
  }
  const auto p = [&](const std::string& relative) { return tree.Path(relative); };
  ObjectRuleT nobodys;
  nobodys.owner = kNobody;
  ObjectRuleT nobodysFile = nobodys;
  nobodysFile.regularFile = true;
  ObjectRuleT nobodysNew = nobodysFile;
  nobodysNew.mayBeMissing = true;
  const struct CaseT {
    const char* name;
    std::string path;
    const ObjectRuleT& rule;
    std::string why;  // empty: taken
  } cases[] = {
      {"its cache", p("nobodys/cache"), nobodysFile, ""},
      {"its link to it", p("nobodys/link"), nobodysFile, ""},
      {"its folder", p("nobodys"), nobodys, ""},
      {"for root", p("nobodys/cache"), root,
       "'" + p("nobodys") + "' belongs to uid 65534, not to root"},
      {"a third account's", p("nobodys/others"), nobodys,
       "'" + p("nobodys/others") + "' belongs to uid 65533, not to uid 65534 or root"},
      {"open to others", p("nobodys/open"), nobodys,
       "'" + p("nobodys/open") + "' can be written by other accounts (mode 0666)"},
      {"a FIFO", p("nobodys/fifo"), nobodysFile,
       "'" + p("nobodys/fifo") + "' is not a regular file"},
      {"a folder for a file", p("nobodys"), nobodysFile,
       "'" + p("nobodys") + "' is not a regular file"},
      {"missing", p("nobodys/new"), nobodysFile,
       "'" + p("nobodys/new") + "' cannot be read: No such file or directory"},
      {"missing, to be made", p("nobodys/new"), nobodysNew, ""},
      {"a descriptor's link", "/proc/self/fd/0", nobodys,
       "'/proc/" + std::to_string(getpid()) +
           "/fd/0' is a link of /proc to an object a process holds"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    const JudgedObjectT judged = OpenJudgedObject(c.path, c.rule);
    EXPECT_EQ(judged.why.substr(0, c.why.size()), c.why);
    EXPECT_EQ(judged.why.empty(), c.why.empty()) << judged.why;
    struct stat named {};
    struct stat held {};
    if (judged.why.empty() && stat(c.path.c_str(), &named) == 0) {
      // Handed on as the object the name led to.
      ASSERT_TRUE(judged.fd.Valid());
      ASSERT_EQ(fstat(judged.fd.Get(), &held), 0);
      EXPECT_EQ(held.st_ino, named.st_ino);
      EXPECT_EQ(held.st_dev, named.st_dev);
    } else {
      EXPECT_FALSE(judged.fd.Valid());
    }
  }
}

// An object already open, judged as the name would be: root's own file
// is taken, one others may write, a FIFO where a file is asked for and
// anything of another account's FUSE mount are not; the mount's daemon,
// which never answers, is asked nothing (the judgment ends).
TEST(JudgedObject, AnOpenObjectIsJudgedByWhatItIsAndTheMountItSitsOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount and to give files to other accounts";
  const AccountsTreeC tree;
  TempTreeC roots("wy-judged-roots");
  char* real = realpath(roots.Root().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  // As the mount table names folders: resolved.
  const std::string base = real;
  free(real);
  roots.WriteFile("file", "x");
  roots.WriteFile("open", "x");
  ASSERT_EQ(chmod((base + "/file").c_str(), 0644), 0);
  ASSERT_EQ(chmod((base + "/open").c_str(), 0664), 0);
  ASSERT_EQ(mkdir((base + "/mnt").c_str(), 0755), 0);
  const ChildAnswerT answer = RunInChildWithin(30, [&]() -> std::string {
    StalledFuseMountC silent(base + "/mnt", kNobody, "40755");
    if (!silent.Why().empty()) return "skip: " + silent.Why();
    ObjectRuleT file;
    file.regularFile = true;
    ObjectRuleT nobodys = file;
    nobodys.owner = kNobody;
    const struct CaseT {
      const char* name;
      std::string path;
      int flags;
      const ObjectRuleT& rule;
      std::string why;
    } cases[] = {
        {"root's file", base + "/file", O_RDONLY, file, ""},
        {"root's file, open to its group", base + "/open", O_RDONLY, file,
         "'" + base + "/open' can be written by other accounts (mode 0664)"},
        {"nobody's file for nobody", tree.Path("nobodys/cache"), O_RDONLY, nobodys, ""},
        {"nobody's file for root", tree.Path("nobodys/cache"), O_RDONLY, file,
         "'" + tree.Path("nobodys/cache") + "' belongs to uid 65534, not to root"},
        {"a FIFO", tree.Path("nobodys/fifo"), O_RDONLY | O_NONBLOCK, nobodys,
         "'" + tree.Path("nobodys/fifo") + "' is not a regular file"},
        {"the root of another's FUSE mount", base + "/mnt", O_PATH, file,
         "'" + base + "/mnt' lies at or below '" + base +
             "/mnt', the FUSE mount (fuse.wytest) of uid 65534, which a run as root does not "
             "enter: its daemon could hold the run in the kernel past every stop"},
    };
    std::string report;
    for (const CaseT& c : cases) {
      const int fd = open(c.path.c_str(), c.flags | O_CLOEXEC);
      if (fd < 0) {
        report += std::string(c.name) + ": cannot be opened\n";
        continue;
      }
      const std::string why = WhyNotJudgedDescriptor(fd, c.path, c.rule);
      close(fd);
      if (why != c.why) report += std::string(c.name) + ": " + why + "\n";
    }
    return report;
  });
  ASSERT_TRUE(answer.answered) << "the judgment was held: " << answer.report;
  if (answer.report.starts_with("skip: ")) GTEST_SKIP() << answer.report;
  EXPECT_EQ(answer.report, "");
}

}  // namespace

// The file scan on temporary trees: the record and content rules with
// their precedence, pruning, the walk past links, FIFOs and loops, and the
// entities it records.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/MD5C.h"
#include "config/options/TrackerOptions.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "os/platform/PlatformC.h"
#include "os/process/ProcessStop.h"
#include "os/status/StatusCodes.h"
#include "platform/Base64.h"
#include "platform/RegularFileC.h"
#include "tests/support/ProcessIo.h"
#include "tests/support/StalledFuseMountC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"
#include "tracker/filescan/TrkMSWTrackSoftwareC.h"
#include "tracker/filescan/tests/ScanTestSupport.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"
#include "tracker/tests/TrackerTestSupport.h"
#include "tracker/track/TrkTrackerGUIC.h"
#include "xml/XmlNodeStoreC.h"
#include "xml/XmlOutputStreamC.h"

using namespace trktest;
using namespace scantest;

namespace {

const char kHelloMD5[] = "5d41402abc4b2a76b9719d911017c592";  // "hello"

bool HasValue(const std::string& described) {
  return described.find("Value(") != std::string::npos;
}

std::string Md5Hex(const std::string& bytes) {
  MD5C md5;
  md5.Update(bytes.data(), static_cast<uint32_t>(bytes.size()));
  md5.Finish();
  char hex[33];
  md5.GetHexDigest(hex);
  return hex;
}

// Removes everything below the folder open as fd (closed here), however
// deep: each level is reached from its parent's descriptor.
void RemoveBelow(int fd) {
  DIR* folder = fdopendir(fd);
  if (folder == nullptr) {
    close(fd);
    return;
  }
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") entries.emplace_back(name, entry->d_type == DT_DIR);
  }
  for (const auto& [name, isFolder] : entries) {
    if (isFolder) {
      const int below = openat(dirfd(folder), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (below >= 0) RemoveBelow(below);
    }
    (void)unlinkat(dirfd(folder), name.c_str(), isFolder ? AT_REMOVEDIR : 0);
  }
  closedir(folder);
}

// The record's attribute text after "name=", up to the next blank or ")".
std::string AttributeOf(const std::string& described, const std::string& name) {
  const size_t at = described.find(name + "=");
  if (at == std::string::npos) return std::string();
  const size_t start = at + name.size() + 1;
  return described.substr(start, described.find_first_of(" )", start) - start);
}

}  // namespace

// Precedence of the rules and the content decision, one tree per case.
TEST(TrkTrackSoftware, RulesDecideWhichFilesAreRecordedAndEmbedded) {
  struct CaseT {
    const char* what;
    std::vector<std::pair<const char*, std::string>> files;  // relative, bytes
    OptionsT options;                                        // besides IncludeDirectory
    std::vector<std::string> recorded;
    std::vector<std::string> embedded;
  };
  using namespace trk_opt;
  const std::vector<CaseT> cases = {
      {"the file-name rule decides before the extension rule; content still vetoed",
       {{"a.dll", "x"}, {"b.dll", "x"}},
       {{&IncludeFile, {"*.DLL"}},
        {&ExcludeExtension, {"dll"}},
        {&EmbedFileContentExtension, {"dll"}},
        {&EmbedFileContentDirectory, {"<root>"}}},
       {"a.dll", "b.dll"},
       {}},
      {"an IncludeMD5 match records a file that ExcludeFile names",
       {{"keep.txt", "hello"}, {"other.txt", "bye"}},
       {{&GenerateMD5, {"True"}}, {&IncludeMD5, {kHelloMD5}}, {&ExcludeFile, {"*.txt"}}},
       {"keep.txt"},
       {}},
      {"the MD5 lists do nothing while GenerateMD5 is false",
       {{"keep.txt", "hello"}},
       {{&GenerateMD5, {"False"}}, {&IncludeMD5, {kHelloMD5}}, {&ExcludeFile, {"*.txt"}}},
       {},
       {}},
      {"ExcludeMD5 wins over IncludeFile",
       {{"gone.txt", "hello"}, {"kept.txt", "other"}},
       {{&GenerateMD5, {"True"}},
        {&ExcludeMD5, {"5D41402ABC4B2A76B9719D911017C592"}},
        {&IncludeFile, {"*"}}},
       {"kept.txt"},
       {}},
      {"executables need IncludeExecutables",
       {{"tool.EXE", "x"}, {"note.txt", "x"}},
       {{&IncludeExecutables, {"True"}}},
       {"tool.EXE"},
       {}},
      {"no executable without IncludeExecutables",
       {{"tool.exe", "x"}},
       {{&IncludeExecutables, {"False"}}},
       {},
       {}},
      {"extension patterns with and without a dot, any case",
       {{"a.Log", "x"}, {"b.ini", "x"}, {"c.cfg", "x"}},
       {{&IncludeExtension, {".LOG", "in?"}}},
       {"a.Log", "b.ini"},
       {}},
      {"ExcludeDirectory turns an inclusion below it into an exclusion",
       {{"top.txt", "x"}, {"skip/deep.txt", "x"}},
       {{&IncludeFile, {"*.txt"}}, {&ExcludeDirectory, {"<root>/SKIP"}}},
       {"top.txt"},
       {}},
      {"content of exactly the limit is embedded, one byte more is not",
       {{"small.swidtag", "12345"}, {"large.swidtag", "123456"}},
       {{&EmbedFileContentDirectory, {"<root>"}},
        {&EmbedFileContentMaxSize, {"5"}},
        {&IncludeDirectory, {}}},
       {"small.swidtag"},
       {"small.swidtag"}},
      {"an empty content file is embedded",
       {{"empty.swidtag", ""}},
       {{&EmbedFileContentDirectory, {"<root>"}}, {&IncludeDirectory, {}}},
       {"empty.swidtag"},
       {"empty.swidtag"}},
      {"content only inside EmbedFileContentDirectory and outside its exclusion",
       {{"in/a.swidtag", "x"}, {"in/no/b.swidtag", "x"}, {"c.swidtag", "x"}},
       {{&EmbedFileContentDirectory, {"<root>/in"}},
        {&ExcludeEmbedFileContentDirectory, {"<root>/in/no"}}},
       {"a.swidtag"},
       {"a.swidtag"}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    TempTreeC tree("wy-scan");
    for (const auto& [relative, bytes] : c.files) tree.WriteFile(relative, bytes);
    OptionsT options = {{&IncludeDirectory, {tree.Root()}},
                        {&EmbedFileContentExtension, {"swidtag"}},
                        // Content rules alone: no tag check of the files.
                        {&SwidTagExtension, {"none"}},
                        {&Recurse, {"True"}}};
    for (auto option : c.options) {
      for (std::string& value : option.second) {
        if (value.rfind("<root>", 0) == 0) value = tree.Root() + value.substr(6);
      }
      bool replaced = false;
      for (auto& existing : options) {
        if (existing.first == option.first) {
          existing.second = option.second;
          replaced = true;
        }
      }
      if (!replaced) options.push_back(option);
    }
    const auto files = Scan(options);
    EXPECT_EQ(Names(files), c.recorded);
    std::vector<std::string> embedded;
    for (const auto& [name, described] : files) {
      if (HasValue(described)) embedded.push_back(name);
    }
    EXPECT_EQ(embedded, c.embedded);
  }
}

// The directory lists compare components ignoring case; an entry without a
// drive letter stands for the scanned drive; "\" stands for everything.
TEST(TrkTrackSoftware, DirectoryListsMatchWholeComponentsIgnoringCase) {
  struct CaseT {
    std::vector<std::string> entries;
    const char* directory;
    bool within;
  };
  const CaseT cases[] = {
      {{"C:\\Tools"}, "c:\\tools\\bin", true},
      {{"C:\\Tools"}, "C:\\Toolsets", false},
      {{"C:\\Tools"}, "D:\\Tools", false},
      {{"\\Tools"}, "C:\\TOOLS", true},
      {{"/opt"}, "C:\\opt\\x", true},
      {{"\\"}, "E:\\anything", true},
      {{}, "C:\\x", false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.directory);
    ScanEnvironmentC environment({{&trk_opt::IncludeDirectory, c.entries}});
    TrkMSWTrackSoftwareC tracker;
    tracker.SetCurrentDrive('C');
    EXPECT_EQ(tracker.IsWithinListedDirectory(trk_opt::IncludeDirectory, S(c.directory)), c.within);
  }
}

// Whether a rule may prune a folder below a root (whose attributes are then
// never read ahead of the walk): any entry of the two root lists, or of
// both exclude lists, whose text up to its first wildcard goes on below
// the root, or stops on the way to it with a wildcard after it.
TEST(TrkTrackSoftware, PruningBelowARootIsKnownFromTheListsText) {
  struct CaseT {
    const char* label;
    OptionsT lists;
    bool mayPrune;
  };
  const std::vector<std::string> all = {"*"};
  const CaseT cases[] = {
      {"the root alone", {{&trk_opt::IncludeDirectory, {"C:\\Data"}}}, false},
      {"another root beside it",
       {{&trk_opt::IncludeDirectory, {"C:\\Data", "C:\\Database", "D:\\Data\\x"}},
        {&trk_opt::EmbedFileContentDirectory, {"C:\\Tags", "C:\\"}}},
       false},
      {"another root below it", {{&trk_opt::IncludeDirectory, {"C:\\Data", "c:/DATA/own"}}}, true},
      {"a content folder below it",
       {{&trk_opt::EmbedFileContentDirectory, {"\\data\\Tags"}}},
       true},
      {"one exclude list only",
       {{&trk_opt::ExcludeDirectory, {"C:\\Data\\x"}},
        {&trk_opt::ExcludeEmbedFileContentDirectory, {"C:\\Other\\x"}}},
       false},
      {"both exclude lists",
       {{&trk_opt::ExcludeDirectory, {"C:\\Data\\x"}},
        {&trk_opt::ExcludeEmbedFileContentDirectory, {"C:\\Data\\y"}}},
       true},
      {"a wildcard on the way to it",
       {{&trk_opt::ExcludeDirectory, {"C:\\D*"}},
        {&trk_opt::ExcludeEmbedFileContentDirectory, all}},
       true},
      {"a wildcard off its way",
       {{&trk_opt::ExcludeDirectory, {"C:\\Databases\\*"}},
        {&trk_opt::ExcludeEmbedFileContentDirectory, all}},
       false},
      {"a wildcard below it",
       {{&trk_opt::ExcludeDirectory, {"C:\\Data\\*\\tmp"}},
        {&trk_opt::ExcludeEmbedFileContentDirectory, all}},
       true},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.label);
    ScanEnvironmentC environment(c.lists);
    TrkMSWTrackSoftwareC tracker;
    tracker.SetCurrentDrive('C');
    EXPECT_EQ(tracker.MayPruneBelow(S("C:\\Data")), c.mayPrune);
  }
}

TEST(TrkTrackSoftware, ScanRootsDropContentDirectoriesAlreadyIncluded) {
  ScanEnvironmentC environment(
      {{&trk_opt::IncludeDirectory, {"C:\\Data", "C:\\Other"}},
       {&trk_opt::EmbedFileContentDirectory, {"C:/data", "C:\\Tags", "c:\\other\\"}}});
  TrkMSWTrackSoftwareC tracker;
  StringArrayC roots;
  tracker.GetScanRoots(&roots);
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < roots.Count(); ++i) texts.push_back(roots.At(i)->ToStdString());
  EXPECT_EQ(texts, (std::vector<std::string>{"C:\\Data", "C:\\Other", "C:\\Tags"}));
}

// A sub-directory named by both exclude lists is pruned, by one of them
// still walked; one that is a root of its own is walked once. A pruned
// folder is never listed, nor anything below it, by the walk or by the
// reading ahead of its attributes: the file system keeps the time a folder
// was last read.
TEST(TrkTrackSoftware, PruningSkipsDoublyExcludedAndOwnRoots) {
  TempTreeC tree("wy-scan");
  tree.WriteFile("a.txt", "x");
  tree.WriteFile("both/b.txt", "x");
  tree.WriteFile("both/inner/e.txt", "x");
  tree.WriteFile("one/c.txt", "x");
  tree.WriteFile("own/d.txt", "x");
  // Read two days ago: a listing now sets the time anew.
  const auto readTime = [&](const std::string& folder) {
    struct stat info {};
    return stat((tree / folder).c_str(), &info) == 0 ? info.st_atim.tv_sec : -1;
  };
  const time_t longAgo = time(nullptr) - 2 * 24 * 3600;
  for (const char* folder : {"both", "both/inner", "one"}) {
    const timespec times[2] = {{longAgo, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, (tree / folder).c_str(), times, 0), 0);
  }
  const auto files = Scan({{&trk_opt::IncludeDirectory, {tree.Root(), tree / "own"}},
                           {&trk_opt::IncludeFile, {"*.txt"}},
                           {&trk_opt::ExcludeDirectory, {tree / "both", tree / "one"}},
                           {&trk_opt::ExcludeEmbedFileContentDirectory, {tree / "both"}},
                           {&trk_opt::Recurse, {"True"}}});
  // c.txt lies in an excluded directory: walked but not recorded.
  EXPECT_EQ(Names(files), (std::vector<std::string>{"a.txt", "d.txt"}));
  if (readTime("one") == longAgo) GTEST_SKIP() << "the file system keeps no time of reading";
  EXPECT_EQ(readTime("both"), longAgo);
  EXPECT_EQ(readTime("both/inner"), longAgo);
}

TEST(TrkTrackSoftware, RecurseFalseListsOnlyTheRootsOwnFiles) {
  TempTreeC tree("wy-scan");
  tree.WriteFile("a.txt", "x");
  tree.WriteFile("sub/b.txt", "x");
  EXPECT_EQ(Names(Scan({{&trk_opt::IncludeDirectory, {tree.Root()}},
                        {&trk_opt::IncludeFile, {"*"}},
                        {&trk_opt::Recurse, {"False"}}})),
            (std::vector<std::string>{"a.txt"}));
}

// Links (to a directory above, to a file), a FIFO and a loop neither stop
// nor hang the walk, and nothing behind a link is recorded.
TEST(TrkTrackSoftware, WalkNeverFollowsLinksOrOpensFifos) {
  TempTreeC outside("wy-scan-out");
  outside.WriteFile("secret.txt", "s");
  TempTreeC tree("wy-scan");
  tree.WriteFile("real.txt", "hello");
  tree.MakeDirectory("sub");
  ASSERT_EQ(symlink(tree.Root().c_str(), (tree / "sub/loop").c_str()), 0);
  ASSERT_EQ(symlink(outside.Root().c_str(), (tree / "out").c_str()), 0);
  ASSERT_EQ(symlink((outside / "secret.txt").c_str(), (tree / "secret-link.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((tree / "pipe.txt").c_str(), 0600), 0);
  int32_t status = -1;
  const auto files = Scan({{&trk_opt::IncludeDirectory, {tree.Root()}},
                           {&trk_opt::IncludeFile, {"*"}},
                           {&trk_opt::GenerateMD5, {"True"}},
                           {&trk_opt::Recurse, {"True"}}},
                          &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Names(files), (std::vector<std::string>{"real.txt"}));
}

// Directories on which another file system is mounted: a local one is
// walked, RAM, pseudo and removable ones never, a remote one only with
// IncludeNetworkDrives.
TEST(TrkTrackSoftware, WalkEntersOnlyLocalMountsAndAskedForNetworkOnes) {
  TempMachineFolderC folder;
  folder.Write("machine.ini", "[machine]\narchitecture=x64\n");
  // The tree is C:\scan of the machine: its folders are the mount points.
  const std::string tree = folder.Path() + "/root/scan";
  for (const char* dir : {"disk", "ram", "proc", "stick", "share"}) {
    folder.Write(std::string("root/scan/") + dir + "/" + dir + ".txt", "x");
  }
  folder.Write("proc/self/mountinfo",
               "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
               "30 22 8:2 / " +
                   tree +
                   "/disk rw - xfs /dev/sda2 rw\n"
                   "31 22 0:40 / " +
                   tree +
                   "/ram rw - tmpfs tmpfs rw\n"
                   "32 22 0:41 / " +
                   tree +
                   "/proc rw - proc proc rw\n"
                   "33 22 8:17 / " +
                   tree +
                   "/stick rw - vfat /dev/sdb1 rw\n"
                   "34 22 0:50 / " +
                   tree + "/share rw - nfs4 fs:/x rw\n");
  ScopedPlatformC platform(folder.Path());
  for (const char* network : {"False", "True"}) {
    SCOPED_TRACE(network);
    const auto files = Scan({{&trk_opt::IncludeDirectory, {"C:\\scan"}},
                             {&trk_opt::IncludeFile, {"*"}},
                             {&trk_opt::IncludeNetworkDrives, {network}},
                             {&trk_opt::Recurse, {"True"}}});
    std::vector<std::string> expected = {"disk.txt"};
    if (std::string(network) == "True") expected.push_back("share.txt");
    EXPECT_EQ(Names(files), expected);
  }
}

// A real RAM file system mounted inside the tree (in a mount namespace of
// this test's own, so nothing outlives it): the walk passes it by.
TEST(TrkTrackSoftware, WalkPassesALiveTmpfsMountBy) {
  TempTreeC tree("wy-scan");
  tree.WriteFile("disk.txt", "x");
  tree.MakeDirectory("ram");
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", (tree / "ram").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  tree.WriteFile("ram/ram.txt", "x");
  int32_t status = -1;
  const auto files = Scan({{&trk_opt::IncludeDirectory, {tree.Root()}},
                           {&trk_opt::IncludeFile, {"*"}},
                           {&trk_opt::Recurse, {"True"}}},
                          &status);
  (void)umount((tree / "ram").c_str());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Names(files), (std::vector<std::string>{"disk.txt"}));
}

// A run as root reads nothing below another account's FUSE mount, whose
// daemon could hold it in the kernel: the walk passes the mount point by
// without looking at it, and the log names it and says why; so is a scan
// root at or below one. Root's own FUSE mounts are walked, and a run of
// any other account walks them all.
TEST(TrkTrackSoftware, AScanAsRootPassesOverAnotherAccountsFuseMount) {
  struct CaseT {
    const char* uid;
    std::vector<std::string> files;
    bool passedOver;
  };
  const CaseT cases[] = {
      {"0", {"disk.txt", "own.txt"}, true},
      {"1000", {"bob.txt", "deep.txt", "disk.txt", "own.txt"}, false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string("uid ") + c.uid);
    TempMachineFolderC folder;
    folder.Write("machine.ini",
                 std::string("[machine]\narchitecture=x64\n[identity]\nuid = ") + c.uid + "\n");
    folder.Write("root/scan/disk.txt", "x");
    // As the mount table names folders: resolved.
    char* real = realpath((folder.Path() + "/root/scan").c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string tree = real;
    free(real);
    folder.Write("root/scan/bob/bob.txt", "x");
    folder.Write("root/scan/bob/sub/deep.txt", "x");
    folder.Write("root/scan/own/own.txt", "x");
    folder.Write("proc/self/mountinfo",
                 "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                 "30 22 0:40 / " +
                     tree +
                     "/bob rw,nosuid - fuse.cloud cloud rw,user_id=1000,group_id=1000\n"
                     "31 22 0:41 / " +
                     tree + "/own rw - fuse.ntfs-3g /dev/sdb1 rw,user_id=0,group_id=0\n");
    ScopedPlatformC platform(folder.Path());
    LogCaptureC log;
    int32_t status = -1;
    const auto files = Scan({{&trk_opt::IncludeDirectory, {"C:\\scan", "C:\\scan\\bob\\sub"}},
                             {&trk_opt::IncludeFile, {"*"}},
                             {&trk_opt::Recurse, {"True"}}},
                            &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Names(files), c.files);
    std::vector<std::string> passed;
    for (const auto& line : log.lines) {
      if (line.code == kTrkMsgFolderPassedOver) passed.push_back(line.text);
    }
    // Named as the agent names folders, the mount point of the root
    // below it too.
    const std::string why =
        "WARNING: Folder 'C:\\scan\\bob' was passed over and not scanned: it is the FUSE mount "
        "(fuse.cloud) of uid 1000, which a run as root does not enter: its daemon could hold the "
        "run in the kernel past every stop";
    const std::vector<std::string> expected =
        c.passedOver ? std::vector<std::string>{why, why} : std::vector<std::string>{};
    std::sort(passed.begin(), passed.end());
    EXPECT_EQ(passed, expected);
  }
}

// The same with a real FUSE mount whose daemon never answers, as another
// account's stopped daemon leaves it: the scan ends, its log names the
// mount point, and nothing below it is looked at (a look would wait in
// the kernel until the child running the scan is killed).
TEST(TrkTrackSoftware, AScanAsRootIsNotHeldByAStoppedFuseDaemon) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  TempMachineFolderC folder;
  folder.Write("machine.ini", "[machine]\narchitecture=x64\n[identity]\nuid = 0\n");
  folder.Write("root/scan/disk.txt", "x");
  folder.Write("root/scan/fuse/hidden.txt", "x");
  const std::string mountPoint = folder.Path() + "/root/scan/fuse";
  const ChildAnswerT answer = RunInChildWithin(90, [&]() -> std::string {
    StalledFuseMountC fuse(mountPoint, 1000);
    if (!fuse.Why().empty()) return "skip: " + fuse.Why();
    WriteWholeFile(folder.Path() + "/proc/self/mountinfo", ReadWholeFile("/proc/self/mountinfo"));
    ScopedPlatformC platform(folder.Path());
    LogCaptureC log;
    int32_t status = -1;
    // With digests, so that every file is read too, on the digests' thread.
    const auto files = Scan({{&trk_opt::IncludeDirectory, {"C:\\scan"}},
                             {&trk_opt::IncludeFile, {"*"}},
                             {&trk_opt::GenerateMD5, {"True"}},
                             {&trk_opt::Recurse, {"True"}}},
                            &status);
    std::string report = "status " + std::to_string(status) + "\n";
    for (const auto& entry : files) report += "file " + entry.first + "\n";
    for (const auto& line : log.lines) {
      if (line.code == kTrkMsgFolderPassedOver) report += "logged " + line.text + "\n";
    }
    return report;
  });
  ASSERT_TRUE(answer.answered) << "the scan waited on the stalled mount";
  if (answer.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << answer.report;
  EXPECT_EQ(
      answer.report,
      "status 0\nfile disk.txt\nlogged WARNING: Folder 'C:\\scan\\fuse' was passed over and not "
      "scanned: it is the FUSE mount (fuse.wytest) of uid 1000, which a run as root does not "
      "enter: its daemon could hold the run in the kernel past every stop\n");
}

// A scan that makes another account's FUSE mount, whose daemon never
// answers, when its walk comes to the folder named mountAt: after the walk
// read the mount table, before it reads that folder's entries.
class MountingScanC final : public TrkMSWTrackSoftwareC {
 public:
  MountingScanC(std::string mountAt, std::string mountPoint)
      : mountAt_(std::move(mountAt)), mountPoint_(std::move(mountPoint)) {}
  StringC NormalizePath(const StringC& path, const StringC& child) override {
    const std::string text = path.ToStdString();
    if (!fuse_ && child.IsEmpty() && text.size() > mountAt_.size() &&
        text.compare(text.size() - mountAt_.size(), mountAt_.size(), mountAt_) == 0) {
      fuse_.emplace(mountPoint_, 1000);
    }
    return TrkMSWTrackSoftwareC::NormalizePath(path, child);
  }
  // Why no mount was made; empty when one was.
  std::string Why() const { return fuse_ ? fuse_->Why() : "the walk never came to the folder"; }

 private:
  std::string mountAt_;
  std::string mountPoint_;
  std::optional<StalledFuseMountC> fuse_;
};

// A scan as root follows no link another account made into its FUSE mount,
// also where the mount was made after the walk read the mount table (the
// account made it once the walk was under way): a link to a program file
// there and one to the mount point. The scan ends, records what it may,
// and names each link in the agent's form of its path, where it leads and
// why, with digests or without, read ahead below or in the walk's folder
// only (a root below the walk's, missing, may prune a folder of it).
TEST(TrkTrackSoftware, AScanAsRootFollowsNoLinkIntoAFuseMountMadeDuringTheWalk) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  TempTreeC tree("wy-scan");
  char* real = realpath(tree.Root().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string root = real;
  free(real);
  tree.WriteFile("top/ab/x.txt", "hello");
  tree.MakeDirectory("mnt");
  ASSERT_EQ(symlink((root + "/mnt/a.exe").c_str(), (tree / "top/ab/l.exe").c_str()), 0);
  ASSERT_EQ(symlink("../../mnt", (tree / "top/ab/d").c_str()), 0);
  const std::string why =
      "' is the FUSE mount (fuse.wytest) of uid 1000, which a run as root does "
      "not enter: its daemon could hold the run in the kernel past every stop";
  const std::string expected =
      "status 0\nfile x.txt\n"
      "logged WARNING: Link '" +
      Windows(root + "/top/ab/d") + "' was passed over and not followed: it leads to '" + root +
      "/mnt', and '" + root + "/mnt" + why +
      "\n"
      "logged WARNING: Link '" +
      Windows(root + "/top/ab/l.exe") + "' was passed over and not followed: it leads to '" + root +
      "/mnt/a.exe', and '" + root + "/mnt" + why + "\n";
  struct CaseT {
    const char* md5;
    bool below;  // else a root below the walk's: read ahead in the walk's folder only
  };
  const CaseT cases[] = {{"False", false}, {"True", false}, {"True", true}};
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string("MD5 ") + c.md5 + (c.below ? ", read ahead below" : ""));
    const ChildAnswerT answer = RunInChildWithin(60, [&]() -> std::string {
      LogCaptureC log;
      std::vector<std::string> roots = {root + "/top"};
      if (!c.below) roots.push_back(root + "/top/missing");
      ScanEnvironmentC environment({{&trk_opt::IncludeDirectory, roots},
                                    {&trk_opt::IncludeFile, {"*"}},
                                    {&trk_opt::GenerateMD5, {c.md5}},
                                    {&trk_opt::Recurse, {"True"}}});
      RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
      auto* scan = new MountingScanC("\\ab", root + "/mnt");
      scan->AddRef();
      const int32_t status = scan->Track(inventory.Get(), nullptr, nullptr);
      const std::string made = scan->Why();
      scan->Release();
      if (!made.empty()) return "skip: " + made;
      std::string report = "status " + std::to_string(status) + "\n";
      for (const RecordT& record : RecordsOf(inventory.Get())) {
        report += "file " + record.path.substr(record.path.rfind('\\') + 1) + "\n";
      }
      std::vector<std::string> lines;
      for (const auto& line : log.lines) {
        if (line.code == kTrkMsgLinkPassedOver || line.code == kTrkMsgFolderPassedOver) {
          lines.push_back("logged " + line.text + "\n");
        }
      }
      std::sort(lines.begin(), lines.end());
      for (const std::string& line : lines) report += line;
      return report;
    });
    ASSERT_TRUE(answer.answered) << "the scan waited on the stalled mount";
    if (answer.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << answer.report;
    EXPECT_EQ(answer.report, expected);
  }
}

// The entity of a recorded file: path, local date and time in the chosen
// format, MD5 or "NO_MD5", size; a tag file is digested anyway.
TEST(TrkTrackSoftware, RecordedFileCarriesItsAttributes) {
  TempTreeC tree("wy-scan");
  tree.WriteFile("f.txt", "hello");
  tree.WriteFile("t.swidtag", "hello");
  // 2020-07-01 12:00 UTC: the same year in every zone.
  const struct timeval times[2] = {{1593604800, 0}, {1593604800, 0}};
  ASSERT_EQ(utimes((tree / "f.txt").c_str(), times), 0);
  ASSERT_EQ(utimes((tree / "t.swidtag").c_str(), times), 0);
  for (const char* generate : {"True", "False"}) {
    SCOPED_TRACE(generate);
    const auto files = Scan({{&trk_opt::IncludeDirectory, {tree.Root()}},
                             {&trk_opt::IncludeFile, {"*"}},
                             {&trk_opt::GenerateMD5, {generate}},
                             {&trk_opt::SwidTagExtension, {"swidtag"}},
                             {&trk_opt::DateTimeFormat, {"%Y"}}});
    const std::string md5 = std::string(generate) == "True" ? kHelloMD5 : "NO_MD5";
    EXPECT_EQ(files.at("f.txt"), "Content(MD5=" + md5 + " Size=5){Instance(Path=" +
                                     Windows(tree / "f.txt") + " DateTime=2020)}");
    EXPECT_EQ(files.at("t.swidtag"), std::string("Content(MD5=") + kHelloMD5 +
                                         " Size=5){Instance(Path=" + Windows(tree / "t.swidtag") +
                                         " DateTime=2020)}");
  }
}

// One tracker scanning twice: the second walk follows the options as they
// are by then (rule lists, their answers, the date format), nothing kept
// from the first walk.
TEST(TrkTrackSoftware, EachWalkTakesTheOptionsAsTheyAreThen) {
  TempTreeC tree("wy-scan");
  tree.WriteFile("a.txt", "hello");
  tree.WriteFile("b.log", "hello");
  // 2020-07-01 12:00 UTC: the same year and month in every zone.
  const struct timeval times[2] = {{1593604800, 0}, {1593604800, 0}};
  ASSERT_EQ(utimes((tree / "a.txt").c_str(), times), 0);
  ASSERT_EQ(utimes((tree / "b.log").c_str(), times), 0);
  ScanEnvironmentC environment({{&trk_opt::IncludeDirectory, {tree.Root()}},
                                {&trk_opt::IncludeExtension, {"txt"}},
                                {&trk_opt::DateTimeFormat, {"%Y"}}});
  TrkMSWTrackSoftwareC* tracker = new TrkMSWTrackSoftwareC();
  tracker->AddRef();
  const auto scan = [&] {
    RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
    EXPECT_EQ(tracker->Track(inventory.Get(), nullptr, nullptr), 0);
    std::vector<std::string> described;
    for (TrkInventoryEntityC* child = inventory->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
      described.push_back(Describe(child));
    }
    return described;
  };
  const std::string instance = "{Instance(Path=" + Windows(tree.Root()) + "\\";
  EXPECT_EQ(scan(), std::vector<std::string>{"Content(MD5=NO_MD5 Size=5)" + instance +
                                             "a.txt DateTime=2020)}"});
  EnvPreferencesC preferences;
  StringArrayC extensions;
  extensions.Add(StringC::FromUtf8("log"));
  preferences.SetList(trk_opt::IncludeExtension, &extensions, true);
  StringArrayC format;
  format.Add(StringC::FromUtf8("%m"));
  preferences.SetList(trk_opt::DateTimeFormat, &format, true);
  EXPECT_EQ(scan(), std::vector<std::string>{"Content(MD5=NO_MD5 Size=5)" + instance +
                                             "b.log DateTime=07)}"});
  tracker->Release();
}

TEST(TrkTrackSoftware, EmbeddedContentIsTheFilesBase64) {
  TempTreeC tree("wy-scan");
  tree.WriteFile("t.swidtag", "hello");
  const auto files = Scan({{&trk_opt::EmbedFileContentDirectory, {tree.Root()}},
                           {&trk_opt::EmbedFileContentExtension, {"swidtag"}}});
  ASSERT_EQ(files.count("t.swidtag"), 1u);
  EXPECT_NE(files.at("t.swidtag").find("{Instance("), std::string::npos);
  EXPECT_NE(files.at("t.swidtag").find("Value()} text=aGVsbG8="), std::string::npos)
      << files.at("t.swidtag");
}

// Names that are not UTF-8 (or hold a backslash, which the Windows-shaped
// path takes for a separator): the Path spells each bad byte as U+FFFD and
// its value, while the walk below such a directory, the digest and the
// content use the name's real bytes.
TEST(TrkTrackSoftware, OddNamesAreReadByTheirRealBytes) {
  TempTreeC tree("wy-scan");
  tree.WriteFile("bad-\xff.txt", "hello");
  tree.WriteFile("dir-\xfe/inner.txt", "hello");
  tree.WriteFile("back\\slash.txt", "hello");
  tree.WriteFile("tag-\xff.swidtag", "<SoftwareIdentity name=\"x\"/>");
  int32_t status = -1;
  const auto files = Scan({{&trk_opt::IncludeDirectory, {tree.Root()}},
                           {&trk_opt::EmbedFileContentDirectory, {tree.Root()}},
                           {&trk_opt::EmbedFileContentExtension, {"swidtag"}},
                           {&trk_opt::SwidTagExtension, {"swidtag"}},
                           {&trk_opt::IncludeFile, {"*.txt"}},
                           {&trk_opt::GenerateMD5, {"True"}},
                           {&trk_opt::Recurse, {"True"}}},
                          &status);
  EXPECT_EQ(status, 0);
  const std::string bad = "\xef\xbf\xbd";  // U+FFFD
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"bad-" + bad + "FF.txt", Windows(tree / "bad-") + bad + "FF.txt"},
      {"inner.txt", Windows(tree / "dir-") + bad + "FE\\inner.txt"},
      {"slash.txt", Windows(tree / "back\\slash.txt")},
      {"tag-" + bad + "FF.swidtag", Windows(tree / "tag-") + bad + "FF.swidtag"},
  };
  ASSERT_EQ(files.size(), expected.size()) << ::testing::PrintToString(Names(files));
  for (const auto& [base, path] : expected) {
    SCOPED_TRACE(base);
    ASSERT_EQ(files.count(base), 1u);
    const std::string& described = files.at(base);
    EXPECT_NE(described.find("Path=" + path + " "), std::string::npos) << described;
    if (base.find(".txt") != std::string::npos) {
      EXPECT_NE(described.find(std::string("MD5=") + kHelloMD5), std::string::npos) << described;
    } else {
      // The tag was read for its check and embedded whole.
      EXPECT_NE(described.find("text=PFNvZnR3YXJlSWRlbnRpdHkgbmFtZT0ieCIvPg=="), std::string::npos)
          << described;
    }
  }
}

// Two names that differ only in a byte that is not UTF-8 keep two records:
// each path spells its byte, so neither is lost, each has its own digest,
// and a file's path opens that file again. A UTF-8 name that looks like
// such a spelling keeps a path of its own too.
TEST(TrkTrackSoftware, NamesThatAreNotUtf8KeepTheirRecordsApart) {
  TempTreeC tree("wy-scan");
  const std::string bad = "\xef\xbf\xbd";  // U+FFFD
  tree.WriteFile("caf\xe9.txt", "one");
  tree.WriteFile("caf\xe8.txt", "two");
  tree.WriteFile("caf" + bad + "E9.txt", "three");
  int32_t status = -1;
  const std::vector<RecordT> records = ScanRecords({{&trk_opt::IncludeDirectory, {tree.Root()}},
                                                    {&trk_opt::IncludeFile, {"*.txt"}},
                                                    {&trk_opt::GenerateMD5, {"True"}}},
                                                   &status);
  EXPECT_EQ(status, 0);
  std::map<std::string, std::string> byPath;
  for (const RecordT& record : records) byPath[record.path] = record.described;
  const std::string folder = Windows(tree.Root()) + "\\caf";
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {folder + bad + "E9.txt", {"f97c5d29941bfb1b2fdab0874906ab82", "one"}},
      {folder + bad + "E8.txt", {"b8a9f715dbb64fd5c56e7783c6820a61", "two"}},
      {folder + bad + "EF" + bad + "BF" + bad + "BDE9.txt",
       {"35d6d33467aae9a2e3dccb4b6b027878", "three"}},
  };
  ASSERT_EQ(records.size(), expected.size()) << ::testing::PrintToString(byPath);
  for (const auto& [path, file] : expected) {
    SCOPED_TRACE(path);
    ASSERT_EQ(byPath.count(path), 1u) << ::testing::PrintToString(byPath);
    EXPECT_NE(byPath[path].find("MD5=" + file.first + " "), std::string::npos) << byPath[path];
    RegularFileC opened;
    std::string read;
    ASSERT_TRUE(opened.Open(StringC::FromUtf8(path)));
    ASSERT_TRUE(opened.ReadAt(0, 16, &read));
    EXPECT_EQ(read, file.second);
  }
}

namespace {

// The Path of each file recorded in an inventory read from a file (its
// top-level entities are indexed, not linked), by path.
std::map<std::string, std::string> PathsReadBack(TrkInventoryC* loaded) {
  std::map<std::string, std::string> paths;
  int32_t status = 0;
  HashIteratorC all(&loaded->ShallowIndex(), true);
  for (HashElemI* element = all.Next(&status); element != nullptr; element = all.Next(&status)) {
    auto* content = TrkInventoryEntityC::FromInterface(
        static_cast<TrkInventoryHashElemC*>(element)->PeekEntity());
    const std::string path = Attr(content->FirstChild(), "Path");
    paths[path] = Describe(content);
  }
  return paths;
}

// The paths of the files each list of a delta holds: "Remove: ...; Update:
// ...; Add: ...", each list sorted.
std::string DeltaPaths(TrkInventoryC* delta) {
  std::string out;
  for (TrkInventoryEntityC* list = delta->FirstChild(); list != nullptr;
       list = list->NextSibling()) {
    std::vector<std::string> paths;
    for (TrkInventoryEntityC* content = list->FirstChild(); content != nullptr;
         content = content->NextSibling()) {
      paths.push_back(Attr(content->FirstChild(), "Path"));
    }
    std::sort(paths.begin(), paths.end());
    if (!out.empty()) out += "; ";
    out += NameOf(list) + ":";
    for (const std::string& path : paths) out += " [" + path + "]";
  }
  return out;
}

// The inventory written to a file as a run writes it.
FileNameC Saved(TrkInventoryC* inventory, const std::string& path) {
  const FileNameC name(StringC::FromUtf8(path));
  EXPECT_EQ(SaveXmlDocument(&name, static_cast<TrkXmlDocumentI*>(inventory)), 0);
  return name;
}

}  // namespace

// A tab, line feed or carriage return in a name is a name of its own, as
// is any other character that XML cannot carry: each file keeps its own
// record, written so that the inventory file reads back to the very name
// (tab, line feed and carriage return as character references, the others
// spelled as their bytes are when they are not UTF-8), and the path read
// back opens that file again.
TEST(TrkTrackSoftware, NamesWithTabsAndLineEndsKeepTheirRecordsThroughTheFile) {
  struct CaseT {
    std::string name;     // the file's name
    std::string text;     // its recorded path's last component
    std::string written;  // the same as the file has it
  };
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  const std::string control01 = std::string("a\x01") + "b.txt";
  const std::string control1F = std::string("a\x1F") + "b.txt";
  const std::string fffe = std::string("a\xEF\xBF\xBE") + "b.txt";
  const CaseT cases[] = {
      {"a b.txt", "a b.txt", "a b.txt"},
      {"a\tb.txt", "a\tb.txt", "a&#9;b.txt"},
      {"a\nb.txt", "a\nb.txt", "a&#10;b.txt"},
      {"a\rb.txt", "a\rb.txt", "a&#13;b.txt"},
      {"a\r\nb.txt", "a\r\nb.txt", "a&#13;&#10;b.txt"},
      {"a  b.txt", "a  b.txt", "a  b.txt"},
      {control01, "a" + bad + "01b.txt", "a" + bad + "01b.txt"},
      {control1F, "a" + bad + "1Fb.txt", "a" + bad + "1Fb.txt"},
      {fffe, "a" + bad + "EF" + bad + "BF" + bad + "BEb.txt",
       "a" + bad + "EF" + bad + "BF" + bad + "BEb.txt"},
  };
  TempTreeC tree("wy-scan");
  TempTreeC saved("wy-inventory");
  for (const CaseT& c : cases) tree.WriteFile(c.name, "content of " + c.name);
  const OptionsT options = {{&trk_opt::IncludeDirectory, {tree.Root()}},
                            {&trk_opt::IncludeFile, {"*.txt"}},
                            {&trk_opt::GenerateMD5, {"True"}}};
  RefPtrM<TrkInventoryC> scanned = ScanInventory(options);
  const FileNameC file = Saved(scanned.Get(), saved / "previous.wyi");
  const std::string bytes = ReadWholeFile(saved / "previous.wyi");
  RefPtrM<TrkInventoryC> loaded;
  ASSERT_EQ(TrkLoadInventory(file, loaded.Out()), 0);
  const std::map<std::string, std::string> recorded = [&] {
    std::map<std::string, std::string> paths;
    for (const RecordT& record : RecordsOf(scanned.Get())) paths[record.path] = record.described;
    return paths;
  }();
  const std::map<std::string, std::string> readBack = PathsReadBack(loaded.Get());
  EXPECT_EQ(recorded.size(), std::size(cases)) << ::testing::PrintToString(recorded);
  EXPECT_EQ(readBack.size(), std::size(cases)) << ::testing::PrintToString(readBack);
  const std::string folder = Windows(tree.Root()) + "\\";
  for (const CaseT& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name));
    const std::string path = folder + c.text;
    EXPECT_EQ(recorded.count(path), 1u) << ::testing::PrintToString(recorded);
    ASSERT_EQ(readBack.count(path), 1u) << ::testing::PrintToString(readBack);
    EXPECT_NE(readBack.at(path).find("MD5=" + Md5Hex("content of " + c.name) + " "),
              std::string::npos)
        << readBack.at(path);
    EXPECT_NE(bytes.find("Path=\"" + Windows(tree.Root()) + "\\" + c.written + "\""),
              std::string::npos)
        << bytes;
    RegularFileC opened;
    std::string read;
    ASSERT_TRUE(opened.Open(StringC::FromUtf8(path)));
    ASSERT_TRUE(opened.ReadAt(0, 64, &read));
    EXPECT_EQ(read, "content of " + c.name);
  }
}

// The delta against the inventory file of the last run tells a name with a
// tab or a line end from the name with a blank in its place: a file renamed
// so is a changed record, and an unchanged tree gives an empty delta.
TEST(TrkTrackSoftware, ADeltaTellsNamesWithTabsAndLineEndsApart) {
  struct CaseT {
    const char* what;
    std::vector<std::pair<std::string, std::string>> renamed;  // before, after
    std::string expected;  // DeltaPaths, "F" for the scanned folder
  };
  const CaseT cases[] = {
      {"nothing renamed", {}, "Remove:; Update:; Add:"},
      {"a tab becomes a blank", {{"x\ty.txt", "x y.txt"}}, "Remove:; Update: [F\\x y.txt]; Add:"},
      {"a blank becomes a tab", {{"x y.txt", "x\ty.txt"}}, "Remove:; Update: [F\\x\ty.txt]; Add:"},
      {"a line feed becomes a carriage return",
       {{"x\ny.txt", "x\ry.txt"}},
       "Remove:; Update: [F\\x\ry.txt]; Add:"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    TempTreeC tree("wy-scan");
    TempTreeC saved("wy-inventory");
    // The files renamed share one content: only their paths tell their
    // records apart. Another file stays as it was.
    tree.WriteFile("x\ty-other.txt", "other");
    for (const auto& [before, after] : c.renamed) tree.WriteFile(before, "same");
    if (c.renamed.empty()) {
      tree.WriteFile("x\ty.txt", "same");
      tree.WriteFile("x y.txt", "same");
      tree.WriteFile("x\r\ny.txt", "same");
    }
    const OptionsT options = {{&trk_opt::IncludeDirectory, {tree.Root()}},
                              {&trk_opt::IncludeFile, {"*.txt"}},
                              {&trk_opt::GenerateMD5, {"True"}}};
    const FileNameC previous = Saved(ScanInventory(options).Get(), saved / "previous.wyi");
    for (const auto& [before, after] : c.renamed) {
      ASSERT_EQ(rename((tree / before).c_str(), (tree / after).c_str()), 0);
    }
    RefPtrM<TrkInventoryC> current = ScanInventory(options);
    RefPtrM<KVXWYTInventoryI> made;
    ASSERT_EQ(current->GenerateDelta(&previous, made.Out()), 0);
    auto* delta = dynamic_cast<TrkInventoryC*>(made.Get());
    ASSERT_NE(delta, nullptr);
    std::string expected = c.expected;
    for (size_t at = expected.find("[F"); at != std::string::npos;
         at = expected.find("[F", at + 1)) {
      expected.replace(at + 1, 1, Windows(tree.Root()));
    }
    EXPECT_EQ(DeltaPaths(delta), expected);
  }
}

// This machine's own documentation folder, digested whole: the scan ends
// normally and every file becomes a well-formed record.
TEST(TrkTrackSoftware, ScanOfTheLiveDocumentationFolderCompletes) {
  struct stat folder {};
  if (stat("/usr/share/doc", &folder) != 0 || !S_ISDIR(folder.st_mode)) {
    GTEST_SKIP() << "no /usr/share/doc on this machine";
  }
  int32_t status = -1;
  const std::vector<RecordT> records =
      ScanRecords({{&trk_opt::IncludeDirectory, {"/usr/share/doc"}},
                   {&trk_opt::IncludeFile, {"*"}},
                   {&trk_opt::GenerateMD5, {"True"}},
                   {&trk_opt::Recurse, {"True"}}},
                  &status);
  EXPECT_EQ(status, 0);
  const std::regex record(
      "Content\\(MD5=([0-9a-f]{32})? Size=[0-9]+\\)\\{Instance\\(Path=C:\\\\usr\\\\share\\\\doc\\\\"
      ".+ DateTime=[0-9]{8}T[0-9]{6}\\)\\}");
  for (const RecordT& recorded : records) {
    EXPECT_TRUE(std::regex_match(recorded.described, record)) << recorded.described;
  }
  EXPECT_GT(records.size(), 0u);
}

// Digests are taken ahead of the records on a worker: many files (more than
// are ever pending, some over several read pieces) across folders, mixed
// with excluded and embedded ones, are recorded in the lister's order, each
// with its own digest, exactly as without digests.
TEST(TrkTrackSoftware, DigestsTakenAheadKeepTheListersOrder) {
  TempTreeC tree("wy-scan");
  std::map<std::string, std::string> bytes;
  for (int i = 0; i < 150; ++i) {
    const std::string folder = "d" + std::to_string(i % 3) + "/";
    const char* extension = i % 7 == 0 ? ".skip" : (i % 11 == 0 ? ".swidtag" : ".bin");
    const std::string name = folder + "f" + std::to_string(i) + extension;
    std::string text = "file " + std::to_string(i) + "\n";
    text.append(static_cast<size_t>(i % 5 == 0 ? 70000 + i : i * 37),
                static_cast<char>('a' + i % 26));
    tree.WriteFile(name, text);
    bytes[Windows(tree / name)] = text;
  }
  const auto scan = [&](const char* generate) {
    int32_t status = -1;
    const std::vector<RecordT> records =
        ScanRecords({{&trk_opt::IncludeDirectory, {tree.Root()}},
                     {&trk_opt::IncludeFile, {"*"}},
                     {&trk_opt::ExcludeFile, {"*.skip"}},
                     {&trk_opt::EmbedFileContentDirectory, {tree.Root()}},
                     {&trk_opt::EmbedFileContentExtension, {"swidtag"}},
                     {&trk_opt::GenerateMD5, {generate}},
                     {&trk_opt::Recurse, {"True"}}},
                    &status);
    EXPECT_EQ(status, 0);
    std::vector<std::pair<std::string, std::string>> found;  // path, MD5
    const std::string start = "Content(MD5=";
    for (const RecordT& record : records) {
      const size_t end = record.described.find(' ');
      EXPECT_EQ(record.described.compare(0, start.size(), start), 0) << record.path;
      found.emplace_back(record.path, record.described.substr(start.size(), end - start.size()));
    }
    return found;
  };
  const auto digested = scan("True");
  const auto plain = scan("False");
  ASSERT_EQ(digested.size(), plain.size());
  EXPECT_EQ(digested.size(), 150u - 22u);  // the 22 ".skip" files are left out
  for (size_t i = 0; i < digested.size(); ++i) {
    SCOPED_TRACE(digested[i].first);
    EXPECT_EQ(digested[i].first, plain[i].first);
    EXPECT_EQ(digested[i].second, Md5Hex(bytes.at(digested[i].first)));
  }
}

// Files are opened from their folder by name: folders at several depths
// holding the same names, walked in and out of, each file digested and
// embedded from its own folder, with digests taken ahead and without.
TEST(TrkTrackSoftware, EachFileIsReadFromItsOwnFolder) {
  TempTreeC tree("wy-scan");
  std::map<std::string, std::string> bytes;
  const char* folders[] = {"", "a/", "a/b/", "a/b/c/", "a/x/", "y/"};
  for (const char* folder : folders) {
    for (int i = 0; i < 12; ++i) {
      const std::string name = std::string(folder) + "f" + std::to_string(i) + ".emb";
      const std::string text = name + std::string(static_cast<size_t>(i * 50), 'q');
      tree.WriteFile(name, text);
      bytes[Windows(tree / name)] = text;
    }
  }
  for (const char* generate : {"True", "False"}) {
    SCOPED_TRACE(generate);
    int32_t status = -1;
    const std::vector<RecordT> records =
        ScanRecords({{&trk_opt::IncludeDirectory, {tree.Root()}},
                     {&trk_opt::IncludeFile, {"*"}},
                     {&trk_opt::EmbedFileContentDirectory, {tree.Root()}},
                     {&trk_opt::EmbedFileContentExtension, {"emb"}},
                     {&trk_opt::GenerateMD5, {generate}},
                     {&trk_opt::Recurse, {"True"}}},
                    &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(records.size(), bytes.size());
    for (const RecordT& record : records) {
      SCOPED_TRACE(record.path);
      ASSERT_EQ(bytes.count(record.path), 1u);
      const std::string& text = bytes.at(record.path);
      if (std::string(generate) == "True") {
        EXPECT_NE(record.described.find("MD5=" + Md5Hex(text)), std::string::npos);
      }
      std::unique_ptr<char[]> encoded(Base64Encode(reinterpret_cast<const uint8_t*>(text.data()),
                                                   static_cast<uint32_t>(text.size())));
      EXPECT_NE(record.described.find(std::string(" text=") + encoded.get()), std::string::npos);
    }
  }
}

// A file that cannot be read: the MD5 rule computes an empty digest, which
// no listed value equals.
TEST(TrkTrackSoftware, UnreadableFileGetsAnEmptyDigest) {
  TempTreeC tree("wy-scan");
  ScanEnvironmentC environment({{&trk_opt::IncludeMD5, {kHelloMD5}}});
  TrkMSWTrackSoftwareC tracker;
  StringC md5 = S("NO_MD5");
  EXPECT_EQ(
      tracker.DecideFile(FileNameC(StringC::FromUtf8(tree / "missing.txt")), nullptr, true, &md5),
      kTrkDecideUndecided);
  EXPECT_EQ(md5.ToStdString(), "");
}

// The progress names the directory being searched; a cancelled run stops at
// the next entry with the cancel status and records nothing.
TEST(TrkTrackSoftware, ProgressShowsTheDirectoryAndCancelStopsTheWalk) {
  TempTreeC tree("wy-scan");
  tree.WriteFile("sub/a.txt", "x");
  const OptionsT options = {{&trk_opt::IncludeDirectory, {tree.Root()}},
                            {&trk_opt::IncludeFile, {"*"}},
                            {&trk_opt::Recurse, {"True"}},
                            {&trk_opt::UserInteractionLevel, {"FULL"}}};
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled);
    ScanEnvironmentC environment(options);
    TrkTrackerGUIC* gui = TrkTrackerGUIC::CreateInstance(nullptr, StringC::FromUtf8("Inventory"));
    gui->SetUpProgress();
    if (cancelled) TrkTrackerGUIC::SetCancelled();
    RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
    TrkMSWTrackSoftwareC* tracker = new TrkMSWTrackSoftwareC();
    tracker->AddRef();
    const int32_t status = tracker->Track(inventory.Get(), nullptr, nullptr);
    tracker->Release();
    if (cancelled) {
      EXPECT_EQ(static_cast<uint32_t>(status), 0xE0BD0118u);
      EXPECT_EQ(inventory->FirstChild(), nullptr);
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_NE(inventory->FirstChild(), nullptr);
      ASSERT_NE(gui->GetProgress(), nullptr);
      EXPECT_EQ(gui->GetProgress()->GetDetailText()->GetString().ToStdString(),
                "Searching " + Windows(tree / "sub"));
    }
    TrkTrackerGUIC::DestroyInstance();
    TrkTrackerGUIC::ClearCancelled();
  }
}

// Software nested deeper than a path can name (120 levels of 40-character
// folders, far past 4096 bytes): the walk opens each folder from its
// parent's descriptor, and every level's file is recorded with its digest.
TEST(TrkTrackSoftware, FilesAtAnyDepthAreRecorded) {
  TempTreeC tree("wy-scan");
  constexpr int kLevels = 120;
  int fd = open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string deepest = tree.Root();
  for (int level = 0; level < kLevels; ++level) {
    const std::string file = "f" + std::to_string(level) + ".txt";
    const std::string text = "level " + std::to_string(level);
    const int out = openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    ASSERT_EQ(write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(out);
    std::string folder(36, static_cast<char>('a' + level % 26));
    folder += std::to_string(1000 + level);
    ASSERT_EQ(mkdirat(fd, folder.c_str(), 0700), 0);
    const int next = openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    deepest += "/" + folder;
  }
  close(fd);
  ASSERT_GT(deepest.size(), 4096u);

  int32_t status = -1;
  const auto files = Scan({{&trk_opt::IncludeDirectory, {tree.Root()}},
                           {&trk_opt::IncludeFile, {"*"}},
                           {&trk_opt::GenerateMD5, {"True"}},
                           {&trk_opt::Recurse, {"True"}}},
                          &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(files.size(), static_cast<size_t>(kLevels));
  for (int level = 0; level < kLevels; ++level) {
    const std::string file = "f" + std::to_string(level) + ".txt";
    SCOPED_TRACE(file);
    ASSERT_EQ(files.count(file), 1u);
    const std::string text = "level " + std::to_string(level);
    EXPECT_EQ(AttributeOf(files.at(file), "MD5"), Md5Hex(text));
    EXPECT_EQ(AttributeOf(files.at(file), "Size"), std::to_string(text.size()));
  }
  RemoveBelow(open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The records of all the walks of a scan share one store, whose chunks take
// huge pages from the first: a scan of many small roots holds one chunk of
// nodes while its records live, not one for each root.
TEST(TrkTrackSoftware, TheWalksOfAScanShareOneStoreOfRecords) {
  TempTreeC tree("wy-scan");
  std::vector<std::string> roots;
  for (int i = 0; i < 6; ++i) {
    const std::string folder = "root" + std::to_string(i);
    tree.WriteFile(folder + "/a.txt", "a");
    tree.WriteFile(folder + "/b.txt", "b");
    roots.push_back(tree / folder);
  }
  ScanEnvironmentC environment({{&trk_opt::IncludeDirectory, roots},
                                {&trk_opt::IncludeFile, {"*"}},
                                {&trk_opt::Recurse, {"True"}}});
  const size_t before = XmlNodeStoreC::MappedBytes();
  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  {
    TrkMSWTrackSoftwareC* tracker = new TrkMSWTrackSoftwareC();
    tracker->AddRef();
    EXPECT_EQ(tracker->Track(inventory.Get(), nullptr, nullptr), 0);
    tracker->Release();
  }
  int32_t records = 0;
  ASSERT_EQ(inventory->GetEntityCount(&records), 0);
  EXPECT_EQ(records, 12);
  EXPECT_GT(XmlNodeStoreC::MappedBytes(), before);
  EXPECT_LE(XmlNodeStoreC::MappedBytes(), before + (2u << 20));
  inventory = nullptr;
  EXPECT_EQ(XmlNodeStoreC::MappedBytes(), before);
}

// A folder the scan cannot open hides what lies below it: the log says so
// once, with the folder and the reason, and the rest of the walk goes on.
// (Root opens any folder: the scan runs in a child that has dropped to
// nobody.)
TEST(TrkTrackSoftware, AFolderThatCannotBeOpenedIsLoggedOnce) {
  TempTreeC tree("wy-scan");
  tree.WriteFile("a.txt", "x");
  tree.WriteFile("locked/hidden.txt", "x");
  tree.WriteFile("open/seen.txt", "x");
  for (const char* folder : {"", "/open"}) {
    ASSERT_EQ(chmod((tree.Root() + folder).c_str(), 0755), 0);
  }
  for (const char* file : {"a.txt", "open/seen.txt"})
    ASSERT_EQ(chmod((tree / file).c_str(), 0644), 0);
  ASSERT_EQ(chmod((tree / "locked").c_str(), 0), 0);
  for (std::string up = tree.Root(); up.size() > 1; up = up.substr(0, up.rfind('/'))) {
    struct stat info {};
    if (stat(up.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
      GTEST_SKIP() << up << " is closed to other accounts";
    }
  }
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    std::string report;
    {
      trktest::LogCaptureC log;
      int32_t status = -1;
      const auto files = Scan({{&trk_opt::IncludeDirectory, {tree.Root()}},
                               {&trk_opt::IncludeFile, {"*"}},
                               {&trk_opt::Recurse, {"True"}}},
                              &status);
      report = "status " + std::to_string(status) + "\n";
      for (const auto& entry : files) report += "file " + entry.first + "\n";
      for (const auto& line : log.lines) {
        if (line.code == kTrkMsgFolderNotScanned) report += "logged " + line.text + "\n";
      }
    }
    (void)!write(channel[1], report.data(), report.size());
    _exit(0);
  }
  close(channel[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, got);
  close(channel[0]);
  int exit = -1;
  ASSERT_EQ(waitpid(child, &exit, 0), child);
  ASSERT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << exit;
  EXPECT_EQ(report,
            "status 0\nfile a.txt\nfile seen.txt\nlogged Folder '" + Windows(tree / "locked") +
                "' could not be opened and was not scanned: Permission denied (errno 13)\n");
}

// A file that grows while the scan reads it (another program appending to
// a log it owns): its recorded size and digest are of the same bytes, the
// ones it had when the read began, and the log names it.
TEST(TrkTrackSoftware, AFileGrowingWhileDigestedKeepsSizeAndDigestTogether) {
  TempTreeC tree("wy-scan");
  std::string start(32 << 20, '\0');
  for (size_t i = 0; i < start.size(); i += 4096) start[i] = static_cast<char>(i >> 12);
  const std::string path = tree.WriteFile("growing.log", start);
  // The appender starts at the scan's first read of the file.
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_ACCESS), 0);
  std::atomic<bool> done{false};
  std::thread appender([&] {
    pollfd ready = {watch, POLLIN, 0};
    while (!done && poll(&ready, 1, 100) == 0) {
    }
    if (done) return;
    const int out = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const std::string more(4096, 'm');
    for (int i = 0; i < 4096 && !done; ++i) {
      if (write(out, more.data(), more.size()) < 0) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    close(out);
  });
  trktest::LogCaptureC log;
  const auto files = Scan({{&trk_opt::IncludeDirectory, {tree.Root()}},
                           {&trk_opt::IncludeFile, {"*"}},
                           {&trk_opt::GenerateMD5, {"True"}}});
  done = true;
  appender.join();
  close(watch);
  ASSERT_EQ(files.count("growing.log"), 1u);
  const std::string& described = files.at("growing.log");
  EXPECT_EQ(AttributeOf(described, "Size"), std::to_string(start.size()));
  EXPECT_EQ(AttributeOf(described, "MD5"), Md5Hex(start));
  EXPECT_GT(ReadWholeFile(path).size(), start.size()) << "the file grew during the scan";
  EXPECT_TRUE(log.Contains(kTrkMsgFileChangedWhileRead, "growing.log")) << log.All();
}

// A large file mostly of holes (anyone may make one below a scanned folder
// in an instant, of any size and as many as they like) is recorded with
// its size and an empty digest at once, and one log line names it: from
// 64 MiB on, files of exactly 4 GiB included. A smaller sparse file is read
// as it is.
TEST(TrkTrackSoftware, ALargeFileMostlyOfHolesIsRecordedWithoutItsDigest) {
  struct CaseT {
    const char* name;
    off_t size;
    off_t dataAt;  // where 64 KiB of data are written; -1: none
    bool digested;
  };
  const CaseT cases[] = {
      {"terabyte.img", off_t{1} << 40, -1, false},
      {"data-at-the-end.img", (off_t{5} << 30) - 65536, (off_t{5} << 30) - 65536, false},
      {"4GiB-a.img", off_t{4} << 30, -1, false},
      {"4GiB-b.img", off_t{4} << 30, 0, false},
      {"4GiB-c.img", off_t{4} << 30, (off_t{4} << 30) - 65536, false},
      {"64MiB.img", off_t{64} << 20, -1, false},
      {"just-below-64MiB.img", (off_t{64} << 20) - 65536, 0, true},
      {"small.img", 1 << 20, 4096, true},
  };
  TempTreeC tree("wy-scan");
  const std::string data(65536, 'd');
  for (const CaseT& c : cases) {
    const std::string path = tree / c.name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    if (c.dataAt >= 0) {
      ASSERT_EQ(pwrite(fd, data.data(), data.size(), c.dataAt), static_cast<ssize_t>(data.size()));
    }
    close(fd);
  }
  trktest::LogCaptureC log;
  const auto files = Scan({{&trk_opt::IncludeDirectory, {tree.Root()}},
                           {&trk_opt::IncludeFile, {"*"}},
                           {&trk_opt::GenerateMD5, {"True"}}});
  int leftWithoutDigest = 0;
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(files.count(c.name), 1u);
    const std::string& described = files.at(c.name);
    const off_t size = c.dataAt >= 0 ? std::max<off_t>(c.size, c.dataAt + 65536) : c.size;
    EXPECT_EQ(AttributeOf(described, "Size"), std::to_string(size));
    if (c.digested) {
      std::string bytes(static_cast<size_t>(size), '\0');
      bytes.replace(static_cast<size_t>(c.dataAt), data.size(), data);
      EXPECT_EQ(AttributeOf(described, "MD5"), Md5Hex(bytes));
      EXPECT_FALSE(log.Contains(kTrkMsgFileMostlyHoles, c.name)) << log.All();
    } else {
      ++leftWithoutDigest;
      EXPECT_EQ(AttributeOf(described, "MD5"), "") << described;
      EXPECT_TRUE(log.Contains(kTrkMsgFileMostlyHoles, c.name)) << log.All();
    }
  }
  EXPECT_EQ(log.Count(kTrkMsgFileMostlyHoles), leftWithoutDigest) << log.All();
}

// Files mostly of holes below 64 MiB are read, zeros and all, but an
// account can make thousands of them in an instant without using any disk:
// the holes the digests read are bounded over the whole scan, all its
// roots together, and the files past the bound are recorded with their
// size and an empty MD5, counted in one log line. The bound is lowered to
// 4.5 MiB here, and twelve files of 1 MiB hold 4 KiB of data each: four
// are read, eight are not. A file of data is read whatever the holes cost.
TEST(TrkTrackSoftware, FilesOfHolesShareOneBoundOnTheHolesAScanReads) {
  struct CaseT {
    const char* name;
    std::vector<std::string> roots;
  };
  const CaseT cases[] = {
      {"one root", {"one"}},
      {"two roots, each within the bound alone", {"first", "second"}},
  };
  constexpr int kFiles = 12;
  constexpr off_t kSize = 1 << 20;
  const std::string data(4096, 'd');
  std::string holesBytes(static_cast<size_t>(kSize), '\0');
  holesBytes.replace(0, data.size(), data);
  const std::string dense(static_cast<size_t>(kSize), 'x');
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempTreeC tree("wy-scan");
    std::vector<std::string> roots;
    for (size_t r = 0; r < c.roots.size(); ++r) {
      roots.push_back(tree / c.roots[r]);
      tree.WriteFile(c.roots[r] + "/dense-" + std::to_string(r) + ".bin", dense);
    }
    for (int i = 0; i < kFiles; ++i) {
      const std::string path =
          roots[static_cast<size_t>(i) % roots.size()] + "/holes-" + std::to_string(i) + ".img";
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, kSize), 0);
      ASSERT_EQ(pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
      close(fd);
    }
    trktest::LogCaptureC log;
    const auto files =
        Scan({{&trk_opt::IncludeDirectory, roots},
              {&trk_opt::IncludeFile, {"*"}},
              {&trk_opt::GenerateMD5, {"True"}}},
             nullptr, nullptr, [](TrkMSWTrackSoftwareC* scan) { scan->SetHoleBound(9 << 19); });
    ASSERT_EQ(files.size(), kFiles + roots.size()) << ::testing::PrintToString(Names(files));
    int read = 0;
    int left = 0;
    for (const auto& [name, described] : files) {
      SCOPED_TRACE(name);
      EXPECT_EQ(AttributeOf(described, "Size"), std::to_string(kSize));
      const std::string md5 = AttributeOf(described, "MD5");
      if (name.rfind("dense-", 0) == 0) {
        EXPECT_EQ(md5, Md5Hex(dense));
      } else if (md5.empty()) {
        ++left;
      } else {
        EXPECT_EQ(md5, Md5Hex(holesBytes));
        ++read;
      }
    }
    EXPECT_EQ(read, 4);
    EXPECT_EQ(left, kFiles - 4);
    EXPECT_EQ(log.Count(kTrkMsgFilesLeftForHoles), 1) << log.All();
    EXPECT_TRUE(log.Has(kTrkMsgFilesLeftForHoles,
                        "Files mostly of holes not read for their MD5 (it is left empty): 8; "
                        "reading them would have taken the scan past the 4718592 bytes of holes "
                        "it reads at most"))
        << log.All();
    EXPECT_EQ(log.Count(kTrkMsgFileMostlyHoles), 0) << log.All();
  }
}

// SIGINT or SIGTERM during the digests (the process told to stop) ends the
// scan at once as a cancel: the file in hand is read no further and the
// files queued behind it are not read at all. Forty names of one 48 MiB
// file of holes, digested one after the other, would read 1 GiB (the
// scan's bound on holes); the stop comes once two of them are read, while
// the scan waits for the digests.
TEST(TrkTrackSoftware, AStopRequestDuringTheDigestsEndsTheScan) {
  TempTreeC tree("wy-scan");
  const uint64_t size = uint64_t{48} << 20;
  const std::string first = tree / "copy-00.img";
  const int fd = open(first.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  ASSERT_EQ(pwrite(fd, "data", 4, 0), 4);
  close(fd);
  for (int i = 1; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "copy-%02d.img", i);
    ASSERT_EQ(link(first.c_str(), (tree / name).c_str()), 0);
  }
  const uint64_t before = BytesReadByProcess();
  std::atomic<bool> done{false};
  std::atomic<uint64_t> readAtStop{0};
  std::thread stopper([&] {
    while (!done) {
      const uint64_t read = BytesReadByProcess() - before;
      if (read >= 2 * size) {
        readAtStop = read;
        RequestProcessStop(true);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  int32_t status = 0;
  (void)Scan({{&trk_opt::IncludeDirectory, {tree.Root()}},
              {&trk_opt::IncludeFile, {"*"}},
              {&trk_opt::GenerateMD5, {"True"}}},
             &status);
  const uint64_t read = BytesReadByProcess() - before;
  done = true;
  stopper.join();
  const bool stopped = ProcessStopRequested();
  RequestProcessStop(false);
  TrkTrackerGUIC::ClearCancelled();
  ASSERT_TRUE(stopped) << "the scan ended before it read two files: " << read;
  EXPECT_EQ(static_cast<uint32_t>(status), static_cast<uint32_t>(kStatusTrackingCancelled));
  // After the stop, less than one more file: the rest of the one in hand
  // at most, never the files queued behind it.
  EXPECT_LT(read - readAtStop, size) << read << " bytes read, " << readAtStop << " at the stop";
}

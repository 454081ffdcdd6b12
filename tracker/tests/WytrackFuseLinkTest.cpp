// The built wytrack as root over a folder another account could write in,
// with that account's links into the place where it mounts its FUSE file
// system while the run scans: the run is neither held by the stopped
// daemon nor deaf to SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunClockC.h"
#include "tests/support/StalledFuseMountC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/WytrackExec.h"

namespace {

// The lines of text that contain part.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.find(part) != std::string::npos) found.push_back(line);
    start = end + 1;
  }
  return found;
}

// Whether the run pid ended within seconds (reaped then), on its clock
// (which stands still while it waits for a processor).
bool EndsWithin(pid_t pid, int seconds) {
  RunClockC clock(pid);
  while (clock.Elapsed() < std::chrono::seconds(seconds)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

// The scan root holds two folders with a link each into the account's
// empty mount point, and between them a mount of root's own that holds
// the run as it comes to it (a RAM file system lists its entries in the
// order they were made, or in the reverse: one of the links comes after
// the hold). Once the run is held, after its walk read the mount table,
// the account mounts its FUSE file system there and its daemon stops
// answering, and the machine's mount table says so. The link met after
// that is passed over with a line that names it, where it leads and why;
// the run goes on, and SIGTERM ends it within seconds.
TEST(WytrackFuseLink, ARunAsRootFollowsNoLinkIntoAFuseMountMadeWhileItScans) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = fusehost\n[drives]\nC = root\n");
  const ChildAnswerT answer = RunInChildWithin(150, [&]() -> std::string {
    // As the mount table names folders: resolved.
    char* real = realpath(machine.Path().c_str(), nullptr);
    if (real == nullptr) return "no machine folder";
    const std::string base = real;
    free(real);
    const std::string scan = base + "/root/scan";
    const std::string mnt = base + "/root/mnt";
    mkdir((base + "/root").c_str(), 0755);
    mkdir(scan.c_str(), 0755);
    mkdir(mnt.c_str(), 0755);
    if (mount("tmpfs", scan.c_str(), "tmpfs", 0, "size=1m") != 0) {
      return std::string("skip: no RAM file system: ") + std::strerror(errno);
    }
    for (const char* folder : {"ab1", "aa", "ab2"}) mkdir((scan + "/" + folder).c_str(), 0755);
    for (const char* link : {"ab1/l.exe", "ab2/l.exe"}) {
      if (symlink((mnt + "/a.exe").c_str(), (scan + "/" + link).c_str()) != 0) return "no link";
    }
    StalledFuseMountC hold(scan + "/aa", 0);
    if (!hold.Why().empty()) return "skip: " + hold.Why();
    machine.Write("proc/self/mountinfo", ReadWholeFile("/proc/self/mountinfo"));
    // A second root below the first (missing) may prune one of its
    // folders: the attributes are read ahead only in the folder the walk
    // is in, so the walk is the first to come to each entry.
    const WytrackCommandC command(machine.Path(),
                                  {"Upload=False", "Hardware=False", "WMI=False", "IncludeFile=*",
                                   "Recurse=True", "IncludeDirectory=C:\\scan;C:\\scan\\missing"});
    const pid_t run = fork();
    if (run < 0) return "no run";
    if (run == 0) command.Exec();
    std::string report;
    if (!hold.WaitForRequest(60)) {
      kill(run, SIGKILL);
      waitpid(run, nullptr, 0);
      return "the run never came to the folder that holds it\n";
    }
    StalledFuseMountC late(mnt, 1000);
    machine.Write("proc/self/mountinfo", ReadWholeFile("/proc/self/mountinfo"));
    hold.Close();
    if (!late.Why().empty()) report += "no late mount: " + late.Why() + "\n";
    const std::string log = machine.Path() + "/temp/Tessvale/tracker.log";
    std::vector<std::string> lines;
    for (int i = 0; i < 600 && lines.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      lines = LinesWith(ReadWholeFile(log), "was passed over and not followed");
    }
    kill(run, SIGTERM);
    if (!EndsWithin(run, 15)) {
      report += "still running 15 s after SIGTERM\n";
      kill(run, SIGKILL);
      waitpid(run, nullptr, 0);
    }
    for (std::string line : lines) {
      // Whichever of the two links came after the hold.
      const size_t folder = line.find("\\ab");
      if (folder != std::string::npos && folder + 4 < line.size()) line[folder + 3] = 'N';
      report += line.substr(line.find("WARNING: ")) + "\n";
    }
    const std::string why =
        "' is the FUSE mount (fuse.wytest) of uid 1000, which a run as root "
        "does not enter: its daemon could hold the run in the kernel past "
        "every stop\n";
    const std::string expected =
        "WARNING: Link 'C:\\scan\\abN\\l.exe' was passed over and not "
        "followed: it leads to '" +
        mnt + "/a.exe', and '" + mnt + why;
    return report == expected ? std::string("as expected") : report + "expected:\n" + expected;
  });
  ASSERT_TRUE(answer.answered) << "the test's own run was held";
  if (answer.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << answer.report;
  EXPECT_EQ(answer.report, "as expected");
}

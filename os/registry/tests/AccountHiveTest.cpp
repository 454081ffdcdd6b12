// What a run as root reads of another account's hive: the account's own
// folder below its home, read with the account's whole identity (its
// groups too), never through a link, up to a bound, and given up when the
// process is told to stop.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/process/ProcessStop.h"
#include "os/registry/RegistryC.h"
#include "os/registry/tests/RegistryTestUtil.h"
#include "tests/support/ChildRun.h"
#include "tests/support/ProcessIo.h"
#include "tests/support/StalledFuseMountC.h"

namespace {

constexpr uid_t kAccountUid = 1001;
// Another account, a member of the account's group.
constexpr uid_t kCoMemberUid = 1002;
// A group nobody is in.
constexpr gid_t kLonelyGid = 1003;
constexpr uid_t kNobodyUid = 65534;
constexpr const char* kRegHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// Changes a path's owner and mode, not following a link.
void SetOwnerAndMode(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
  struct stat info {};
  ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
  if (!S_ISLNK(info.st_mode)) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }
}

// Runs work in a child that is the account uid 1001 (its group alone), as
// the account lays out what it owns.
void AsAccount(const std::function<void()>& work) {
  const int32_t failed = RunInChildAs(
      kAccountUid, [] {},
      [&] {
        // The child begins with the test's failures so far.
        const bool failedBefore = ::testing::Test::HasFailure();
        umask(077);
        work();
        return static_cast<int32_t>(::testing::Test::HasFailure() && !failedBefore ? 1 : 0);
      },
      true, RLIM_INFINITY);
  ASSERT_EQ(failed, 0) << "the account's step failed";
}

// A machine folder laid out as the live machine and run by root, with the
// home of the account uid 1001 below it, the way down to the account's
// hive folder the account's own.
class AccountMachineC {
 public:
  // identity: the account the run is of (root, unless a test runs the
  // account's own).
  explicit AccountMachineC(uid_t identity = 0) {
    folder_.Write("machine.ini",
                  "[machine]\nmachine_id = 5c1e7a2b9d3f40e6a8b7c6d5e4f30211\n"
                  "[identity]\nuid = " +
                      std::to_string(identity) + "\n[registry]\nlayout = live\n");
    // The account's group has another member in a second entry of its
    // gid; kLonelyGid is no account's and lists nobody.
    folder_.Write("etc/group", "acct:x:1001:\nacct-co:x:1001:co\nlonely:x:1003:\n");
    folder_.Write("etc/passwd",
                  "acct:x:1001:1001::/home/acct:/bin/sh\nco:x:1002:1002::/home/co:/bin/sh\n");
    EXPECT_EQ(chmod(folder_.Path().c_str(), 0755), 0);
    machine_ = CreateFixtureMachine(folder_.Path());
    sid_ = machine_->SidOfUid(kAccountUid);
    std::filesystem::create_directories(Home() + "/.local/share/tessvale");
    for (const char* below : {"", "/.local", "/.local/share", "/.local/share/tessvale"}) {
      SetOwnerAndMode(Home() + below, kAccountUid, kAccountUid, 0755);
    }
  }

  MachineI& Machine() { return *machine_; }
  const std::string& Sid() const { return sid_; }
  std::string Path(const std::string& relative) const { return folder_.Path() + "/" + relative; }
  std::string Home() const { return Path("home/" + std::to_string(kAccountUid)); }
  std::string HiveFolder() const { return Home() + "/.local/share/tessvale/registry"; }
  std::string OwnHive() const { return HiveFolder() + "/HKU-" + sid_ + ".reg"; }

  // The text of a hive of the account's with one string value.
  std::string Hive(const std::string& key, const std::string& name,
                   const std::string& value) const {
    return std::string(kRegHeader) + "[HKEY_USERS\\" + sid_ + "\\" + key + "]\r\n\"" + name +
           "\"=\"" + value + "\"\r\n";
  }
  // Makes a folder (its parent exists) with that owner and mode.
  void MakeFolder(const std::string& path, uid_t uid, gid_t gid, mode_t mode) const {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    SetOwnerAndMode(path, uid, gid, mode);
  }
  // Writes a file with that owner and mode.
  void WriteFile(const std::string& path, const std::string& text, uid_t uid, gid_t gid,
                 mode_t mode) const {
    WriteWholeFile(path, text);
    SetOwnerAndMode(path, uid, gid, mode);
  }
  // The account makes its hive folder (0700) and, with text, its own hive
  // there (0600).
  void OwnFolder(const std::string& text = std::string()) const {
    AsAccount([&] {
      ASSERT_EQ(mkdir(HiveFolder().c_str(), 0700), 0);
      if (!text.empty()) WriteWholeFile(OwnHive(), text);
    });
  }

 private:
  TempMachineFolderC folder_;
  std::unique_ptr<MachineI> machine_;
  std::string sid_;
};

// The warnings told meanwhile that hold text.
int CountWarnings(const std::vector<std::pair<OsDiagnosticE, std::string>>& told,
                  const std::string& text) {
  int count = 0;
  for (const auto& [kind, line] : told) {
    if (kind == OsDiagnosticE::kWarning && line.find(text) != std::string::npos) ++count;
  }
  return count;
}

std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code none;
  for (const auto& entry : std::filesystem::directory_iterator(folder, none)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Root, started the way su - and cron start it (supplementary group 0),
// reads an account's hive as that account: with the account's groups, so
// nothing that only group root may read reaches the inventory, and not
// through a link in the place of the account's hive folder. What is left
// out is named in one warning; a write of root's reaches no such folder.
TEST(AccountHiveTest, RootReadsAnAccountsHiveWithItsGroupsAndThroughNoLink) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  struct CaseT {
    const char* name;
    std::function<void(const AccountMachineC&)> lay;
    const char* seen;   // the value root's run reads
    std::string named;  // below the machine folder: the warning names it; empty: none
    int32_t write;      // a value root's run writes to the account's hive
  };
  const std::string registry = "home/1001/.local/share/tessvale/registry";
  const CaseT cases[] = {
      {"the account's own folder",
       [](const AccountMachineC& m) { m.OwnFolder(m.Hive("Software\\T", "s", "own")); }, "own", "",
       ERROR_SUCCESS},
      {"its folder a link to a folder only group root may read",
       [](const AccountMachineC& m) {
         m.MakeFolder(m.Path("secret"), kNobodyUid, 0, 0070);
         m.WriteFile(m.Path("secret/HKU-" + m.Sid() + ".reg"), m.Hive("Software\\T", "s", "secret"),
                     kNobodyUid, 0, 0060);
         AsAccount(
             [&] { ASSERT_EQ(symlink(m.Path("secret").c_str(), m.HiveFolder().c_str()), 0); });
       },
       "<error 2>", registry + ": a symbolic link, not followed", ERROR_ACCESS_DENIED},
      {"a hive in its own folder only group root may read",
       [](const AccountMachineC& m) {
         m.OwnFolder();
         m.WriteFile(m.HiveFolder() + "/group.reg", m.Hive("Software\\T", "s", "secret"),
                     kNobodyUid, 0, 0040);
       },
       "<error 2>", registry + "/group.reg: cannot be read: Permission denied", ERROR_BADKEY},
      {"a FIFO named like its hive",
       [](const AccountMachineC& m) {
         m.OwnFolder();
         AsAccount([&] { ASSERT_EQ(mkfifo(m.OwnHive().c_str(), 0600), 0); });
       },
       "<error 2>",
       registry +
           "/HKU-S-1-5-21-1545501227-2638168294-2830616277-1001.reg: a FIFO, not a plain file",
       ERROR_BADKEY},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    AccountMachineC machine;
    c.lay(machine);
    const std::vector<std::string> secretBefore = EntriesOf(machine.Path("secret"));
    const std::string named = c.named.empty() ? "" : machine.Path(c.named);
    const std::string sid = machine.Sid();
    const gid_t rootGroup = 0;
    // Bits of what went wrong in root's run.
    const int32_t failures = RunInChild(
        [&] {
          if (setgroups(1, &rootGroup) != 0) _exit(3);
        },
        [&]() -> int32_t {
          int32_t bits = 0;
          std::vector<std::pair<OsDiagnosticE, std::string>> told;
          {
            OsDiagnosticCaptureC capture;
            RegistryC registry(machine.Machine());
            for (int i = 0; i < 2; ++i) {
              if (ReadText(registry, HKEY_USERS, sid + "\\Software\\T", "s") != c.seen) bits |= 1;
            }
            if (WriteText(registry, HKEY_USERS, sid + "\\Software\\W", "w", "root's") != c.write) {
              bits |= 2;
            }
            told = capture.Take();
          }
          if (!named.empty() && CountWarnings(told, "was not read: " + named) != 1) bits |= 4;
          if (named.empty() && CountWarnings(told, "registry") != 0) bits |= 8;
          return bits;
        },
        false, RLIM_INFINITY);
    EXPECT_EQ(failures, 0) << "1: the value read is wrong, 2: the write's status is wrong, "
                              "4: what is left out is not named once, 8: a warning without cause";
    EXPECT_EQ(EntriesOf(machine.Path("secret")), secretBefore) << "a write reached root's folder";
  }
}

// The account decides what its folder holds and a sparse file costs it no
// disk: root's run reads the folder's hive files, in name order, up to
// 128 MiB and 64 files together. Past that a file is left out unread,
// named in one warning (the first past the count for all after it), and
// root's writes do not replace it.
TEST(AccountHiveTest, AnAccountsHiveFolderIsReadUpToItsBound) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  struct CaseT {
    const char* name;
    std::function<void(const AccountMachineC&)> lay;
    const char* readKey;  // below the account's hive: its value s is read
    const char* read;
    const char* outKey;   // below the account's hive: a key of a file left out
    const char* leftOut;  // the file left out, in the account's hive folder
  };
  const CaseT cases[] = {
      {"a sparse hive past the folder's bytes",
       [](const AccountMachineC& m) {
         m.OwnFolder(m.Hive("Software\\Own", "s", "own"));
         AsAccount([&] {
           const std::string path = m.HiveFolder() + "/zz-sparse.reg";
           WriteWholeFile(path, m.Hive("Software\\Big", "s", "big"));
           // A line end at each MiB and holes between: 129 MiB that cost
           // the account a few blocks.
           const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
           ASSERT_GE(fd, 0);
           for (off_t at = off_t{1} << 20; at < off_t{129} << 20; at += off_t{1} << 20) {
             ASSERT_EQ(pwrite(fd, "\n", 1, at), 1);
           }
           ASSERT_EQ(ftruncate(fd, off_t{129} << 20), 0);
           close(fd);
         });
       },
       "Software\\Own", "own", "Software\\Big", "zz-sparse.reg"},
      {"more hive files than the folder may hold",
       [](const AccountMachineC& m) {
         m.OwnFolder();
         AsAccount([&] {
           for (int i = 0; i < 70; ++i) {
             char name[16];
             std::snprintf(name, sizeof name, "h%02d", i);
             WriteWholeFile(m.HiveFolder() + "/" + name + ".reg",
                            m.Hive(std::string("Software\\") + name, "s", name));
           }
         });
       },
       "Software\\h63", "h63", "Software\\h64", "h64.reg"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    AccountMachineC machine;
    c.lay(machine);
    const std::string sid = machine.Sid();
    const std::string leftOut = machine.HiveFolder() + "/" + c.leftOut;
    const std::string before = ReadFileText(machine.OwnHive());
    std::vector<std::pair<OsDiagnosticE, std::string>> told;
    const uint64_t readBefore = BytesReadByProcess();
    {
      OsDiagnosticCaptureC capture;
      RegistryC registry(machine.Machine());
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ReadText(registry, HKEY_USERS, sid + "\\" + c.readKey, "s"), c.read);
        EXPECT_EQ(ReadText(registry, HKEY_USERS, sid + "\\" + c.outKey, "s"), "<error 2>");
      }
      EXPECT_EQ(WriteText(registry, HKEY_USERS, sid + "\\Software\\W", "w", "root's"),
                ERROR_BADKEY);
      told = capture.Take();
    }
    EXPECT_LT(BytesReadByProcess() - readBefore, uint64_t{16} << 20)
        << "the file left out was read";
    // One line, for the first past the count standing for any after it.
    EXPECT_EQ(CountWarnings(told, "was not read: " + leftOut + ": left out: "), 1);
    EXPECT_EQ(CountWarnings(told, ": left out: "), 2) << "left out, and a write refused for it";
    EXPECT_EQ(ReadFileText(machine.OwnHive()), before);
  }
}

// The account may touch or rewrite its hive files as often as it likes:
// root's run reads them once, when it first reaches the hive, so the bound
// holds for the run. What the account changes after that waits for the
// next run; a write of root's there replaces no file the account changed,
// removed or made since (refused, named in one warning).
TEST(AccountHiveTest, AnAccountsHiveIsReadOnceARun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  // 2 MiB of keys behind the value s of Software\T: a second reading shows.
  const auto hive = [](const AccountMachineC& m, const std::string& value) {
    std::string text = m.Hive("Software\\T", "s", value);
    for (int i = 0; text.size() < (size_t{2} << 20); ++i) {
      text += "[HKEY_USERS\\" + m.Sid() + "\\Software\\T\\K" + std::to_string(i) +
              "]\r\n\"v\"=dword:00000001\r\n";
    }
    return text;
  };
  // The hive files of the account's folder, each with its text.
  const auto files = [](const AccountMachineC& m) {
    std::vector<std::string> texts;
    for (const std::string& name : EntriesOf(m.HiveFolder())) {
      if (name.front() == '.') continue;
      texts.push_back(name + ": " + ReadWholeFile(m.HiveFolder() + "/" + name));
    }
    return texts;
  };
  struct CaseT {
    const char* name;
    std::function<void(const AccountMachineC&)> change;  // as the account, between look-ups
    int32_t write;                                       // root's run sets a value of Software\T
  };
  const CaseT cases[] = {
      {"its hive touched",
       [](const AccountMachineC& m) {
         ASSERT_EQ(utimensat(AT_FDCWD, m.OwnHive().c_str(), nullptr, 0), 0);
       },
       ERROR_ACCESS_DENIED},
      {"its hive written anew in place",
       [&](const AccountMachineC& m) { WriteWholeFile(m.OwnHive(), hive(m, "new")); },
       ERROR_ACCESS_DENIED},
      {"its hive removed",
       [](const AccountMachineC& m) { ASSERT_EQ(unlink(m.OwnHive().c_str()), 0); },
       ERROR_ACCESS_DENIED},
      // Software\Added is a key only the added file lists.
      {"a hive file added",
       [](const AccountMachineC& m) {
         WriteWholeFile(m.HiveFolder() + "/added.reg", m.Hive("Software\\Added", "s", "added"));
       },
       ERROR_SUCCESS},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    AccountMachineC machine;
    machine.OwnFolder(hive(machine, "own"));
    const std::string sid = machine.Sid();
    std::vector<std::pair<OsDiagnosticE, std::string>> told;
    std::vector<std::string> left;  // the account's files as it left them
    uint64_t readAfter = 0;
    {
      OsDiagnosticCaptureC capture;
      RegistryC registry(machine.Machine());
      EXPECT_EQ(ReadText(registry, HKEY_USERS, sid + "\\Software\\T", "s"), "own");
      AsAccount([&] { c.change(machine); });
      left = files(machine);
      const uint64_t before = BytesReadByProcess();
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ReadText(registry, HKEY_USERS, sid + "\\Software\\T", "s"), "own");
        EXPECT_EQ(ReadText(registry, HKEY_USERS, sid + "\\Software\\Added", "s"), "<error 2>");
        EXPECT_EQ(WriteText(registry, HKEY_USERS, sid + "\\Software\\T", "w", "root's"), c.write);
      }
      readAfter = BytesReadByProcess() - before;
      told = capture.Take();
    }
    EXPECT_LT(readAfter, uint64_t{512} << 10) << "the account's hive was read again";
    EXPECT_EQ(CountWarnings(told, "is not written: " + machine.OwnHive() + " changed after"),
              c.write == ERROR_SUCCESS ? 0 : 1);
    if (c.write != ERROR_SUCCESS) {
      EXPECT_TRUE(files(machine) == left) << "root's write replaced what the account changed";
    }
  }
}

namespace {

void OnStopSignal(int) { RequestProcessStop(true); }

// Waits until done answers true, at most bound; false when it never did.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

// SIGTERM while an account's hive loads ends the load at once, as it ends
// the digests: the run winds down within seconds, whatever the file holds.
// A child plays root's run, with the program's answer to the signal; the
// signal comes once the load has read 8 MiB. The run's end then takes the
// request back (as the tracker does when it lets the signals go) and its
// shutdown writes a value of the machine's and looks up keys: no hive
// given up is read again, the machine's own no more than the account's.
TEST(AccountHiveTest, AHiveLoadEndsWhenTheProcessIsToldToStop) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  constexpr uint64_t kStopAt = uint64_t{8} << 20;
  // 24 MiB of short keys below root\Software\T, with its value s first.
  const auto shortKeys = [](const std::string& root) {
    std::string text = std::string(kRegHeader) + "[" + root + "\\Software\\T]\r\n\"s\"=\"own\"\r\n";
    for (int i = 0; text.size() < (size_t{24} << 20); ++i) {
      text += "[" + root + "\\Software\\T\\K" + std::to_string(i) + "]\r\n\"v\"=dword:00000001\r\n";
    }
    return text;
  };
  struct CaseT {
    const char* name;
    std::function<void(const AccountMachineC&)> lay;
    int32_t write;  // the status of the machine's write after the stop
  };
  const CaseT cases[] = {
      {"a string value that never closes, 120 MiB of it a hole",
       [](const AccountMachineC& m) {
         m.OwnFolder(m.Hive("Software\\T", "s", "own") + "\"a\"=\"");
         AsAccount([&] { ASSERT_EQ(truncate(m.OwnHive().c_str(), off_t{120} << 20), 0); });
       },
       ERROR_SUCCESS},
      {"24 MiB of short keys",
       [&](const AccountMachineC& m) { m.OwnFolder(shortKeys("HKEY_USERS\\" + m.Sid())); },
       ERROR_SUCCESS},
      // Its folder holds a hive not read whole: the write is refused.
      {"24 MiB of short keys in a hive of the machine's",
       [&](const AccountMachineC& m) {
         std::filesystem::create_directories(m.Path("registry"));
         m.WriteFile(m.Path("registry/big.reg"), shortKeys("HKEY_LOCAL_MACHINE\\SYSTEM"), 0, 0,
                     0644);
       },
       ERROR_BADKEY},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    AccountMachineC machine;
    c.lay(machine);
    const std::string sid = machine.Sid();
    // Whether root's run sees the value s of either hive.
    const auto seen = [&](RegistryC& registry) {
      return ReadText(registry, HKEY_USERS, sid + "\\Software\\T", "s") == "own" ||
             ReadText(registry, HKEY_LOCAL_MACHINE, "SYSTEM\\Software\\T", "s") == "own";
    };
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      signal(SIGTERM, &OnStopSignal);
      OsDiagnosticCaptureC capture;
      RegistryC registry(machine.Machine());
      bool read = seen(registry);
      RequestProcessStop(false);
      const int32_t wrote = WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "g", "Full");
      read = seen(registry) || read;
      const uint64_t answer[4] = {
          BytesReadByProcess(), read ? 1u : 0u,
          static_cast<uint64_t>(CountWarnings(capture.Take(), "the process was told to stop")),
          static_cast<uint64_t>(static_cast<uint32_t>(wrote))};
      (void)!write(report[1], answer, sizeof answer);
      _exit(0);
    }
    close(report[1]);
    // Bounded waits: for the load to be under way, then for the child to
    // end after the signal.
    int status = 0;
    const bool underWay =
        WaitFor([&] { return BytesReadByProcess(child) >= kStopAt; }, std::chrono::seconds(60));
    kill(child, SIGTERM);
    const uint64_t atStop = BytesReadByProcess(child);
    const bool ended = WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; },
                               std::chrono::seconds(30));
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    uint64_t answer[4] = {0, 0, 0, 0};
    const bool answered = read(report[0], answer, sizeof answer) == sizeof answer;
    close(report[0]);
    EXPECT_TRUE(underWay) << "the load never read " << kStopAt << " bytes";
    EXPECT_TRUE(ended) << "still loading 30 s after SIGTERM";
    if (!ended || !answered) continue;
    EXPECT_LT(answer[0] - atStop, uint64_t{4} << 20) << "read on, or again, after the stop";
    EXPECT_EQ(answer[1], 0u) << "a hive stopped part-way was taken as read";
    EXPECT_EQ(answer[2], 1u) << "the hive given up is not named once";
    EXPECT_EQ(answer[3], static_cast<uint64_t>(static_cast<uint32_t>(c.write)))
        << "the machine's write after the stop";
  }
}

// The account's runs take the lock of its hive folder while they save, so
// root's run takes it too before it writes there, and only then; but the
// account decides how long it holds it. Root's run waits a while, then
// leaves that folder unwritten (a write to the account's hive is refused,
// named in one warning) and goes on with its other writes, and SIGTERM
// ends the wait. A run with nothing to write there (a value set to what it
// holds, the machine's values) leaves the lock alone.
TEST(AccountHiveTest, AnAccountHoldingItsHiveLockHoldsNoRunOfRoots) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  AccountMachineC machine;
  machine.OwnFolder(machine.Hive("Software\\T", "s", "own"));
  const std::string sid = machine.Sid();
  const std::string lock = machine.HiveFolder() + "/.lock";
  // The account holds its lock until the test ends.
  ChildLockHolderC holder(kAccountUid, lock, O_RDWR | O_CREAT, LOCK_EX);
  ASSERT_TRUE(holder.Held());

  struct CaseT {
    const char* name;
    const char* value;  // root's run sets the account's value s to it
    int32_t status;     // the status of that write
    bool stop;          // SIGTERM a second into that write
    int named;          // warnings naming the lock
  };
  const CaseT cases[] = {
      {"a change, left to wait", "root's", ERROR_ACCESS_DENIED, false, 1},
      {"a change, told to stop while it waits", "root's", ERROR_ACCESS_DENIED, true, 0},
      {"nothing to write there", "own", ERROR_SUCCESS, false, 0},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    // Bits of what went wrong in root's run; a byte on hiveRead once the
    // account's hive is read.
    int hiveRead[2];
    ASSERT_EQ(pipe(hiveRead), 0);
    const pid_t run = fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      close(hiveRead[0]);
      signal(SIGTERM, &OnStopSignal);
      int bits = 0;
      OsDiagnosticCaptureC capture;
      RegistryC registry(machine.Machine());
      if (ReadText(registry, HKEY_USERS, sid + "\\Software\\T", "s") != "own") bits |= 1;
      (void)!write(hiveRead[1], "r", 1);
      if (WriteText(registry, HKEY_USERS, sid + "\\Software\\T", "s", c.value) != c.status) {
        bits |= 2;
      }
      if (!c.stop &&
          WriteText(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "m", "machine") != ERROR_SUCCESS) {
        bits |= 4;
      }
      if (!c.stop && CountWarnings(capture.Take(), lock) != c.named) bits |= 8;
      _exit(bits);
    }
    close(hiveRead[1]);
    // Left to wait, it ends by itself; told to stop a second into the
    // write, within seconds of the signal.
    int status = 0;
    const auto over = [&] { return waitpid(run, &status, WNOHANG) == run; };
    bool ended = false;
    if (c.stop) {
      pollfd readDone{hiveRead[0], POLLIN, 0};
      EXPECT_EQ(poll(&readDone, 1, 60000), 1) << "the account's hive was never read";
      ended = WaitFor(over, std::chrono::seconds(1));
      if (!ended) kill(run, SIGTERM);
    }
    ended = ended || WaitFor(over, std::chrono::seconds(c.stop ? 5 : 60));
    close(hiveRead[0]);
    if (!ended) {
      kill(run, SIGKILL);
      waitpid(run, &status, 0);
    }
    EXPECT_TRUE(ended) << "root's run still waits for the account's lock";
    if (ended) {
      EXPECT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0)
          << "1: the account's value unread, 2: the write to its hive made or refused wrongly, "
             "4: the machine's write refused, 8: the lock named wrongly";
    }
  }
}

// Root reads an account's hive only where every folder from its home down
// to the hive folder is the account's (or root's), no link another account
// made, and closed to other accounts' writes: what another member of a
// group that may write one of them put there (a .local moved aside for its
// own, a tessvale folder swapped) is not the account's hive. The folder at
// fault is named in one warning, and no write reaches the hive folder.
TEST(AccountHiveTest, RootReadsAnAccountsHiveOnlyThroughFoldersOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  const std::string planted = "PLANTED-BY-CO";
  // What the other member lays below the home in place of the account's:
  // the way from below down to a hive of its own, all its.
  const auto plant = [&](const AccountMachineC& m, const std::string& below) {
    std::string path = m.Home();
    for (const char* name : {"/.local", "/share", "/tessvale", "/registry"}) {
      path += name;
      if (path.size() <= m.Home().size() + below.size()) continue;
      m.MakeFolder(path, kCoMemberUid, kCoMemberUid, 0755);
    }
    m.WriteFile(m.OwnHive(), m.Hive("Software\\T", "s", planted), kCoMemberUid, kCoMemberUid, 0644);
  };
  const auto moveAside = [](const std::string& path) {
    ASSERT_EQ(rename(path.c_str(), (path + "-aside").c_str()), 0) << path;
  };
  struct CaseT {
    const char* name;
    std::function<void(const AccountMachineC&)> lay;
    const char* seen;
    std::string fault;  // below the home: the folder the warning names; empty: none
    const char* why;
  };
  const CaseT cases[] = {
      {"a home its group's other member may write, .local moved aside for that member's",
       [&](const AccountMachineC& m) {
         SetOwnerAndMode(m.Home(), kAccountUid, kAccountUid, 0775);
         moveAside(m.Home() + "/.local");
         plant(m, "");
       },
       "<error 2>", "",
       "can be written by other accounts (mode 0775; its group 1001 has other "
       "members)"},
      {".local/share open to every account, tessvale swapped for another account's",
       [&](const AccountMachineC& m) {
         SetOwnerAndMode(m.Home() + "/.local/share", kAccountUid, kAccountUid, 0777);
         moveAside(m.Home() + "/.local/share/tessvale");
         plant(m, "/.local/share");
       },
       "<error 2>", "/.local/share", "can be written by other accounts (mode 0777)"},
      {".local/share its group's other member may write",
       [&](const AccountMachineC& m) {
         SetOwnerAndMode(m.Home() + "/.local/share", kAccountUid, kAccountUid, 0775);
         moveAside(m.Home() + "/.local/share/tessvale");
         plant(m, "/.local/share");
       },
       "<error 2>", "/.local/share",
       "can be written by other accounts (mode 0775; its group 1001 has other members)"},
      {"a tessvale folder of another account's",
       [&](const AccountMachineC& m) {
         moveAside(m.Home() + "/.local/share/tessvale");
         plant(m, "/.local/share");
       },
       "<error 2>", "/.local/share/tessvale", "belongs to uid 1002, not to uid 1001"},
      {"a .local that is another account's link to its own",
       [&](const AccountMachineC& m) {
         m.MakeFolder(m.Path("co"), kCoMemberUid, kCoMemberUid, 0755);
         moveAside(m.Home() + "/.local");
         ASSERT_EQ(symlink(m.Path("co").c_str(), (m.Home() + "/.local").c_str()), 0);
         SetOwnerAndMode(m.Home() + "/.local", kCoMemberUid, kCoMemberUid, 0777);
         plant(m, "/.local");
       },
       "<error 2>", "/.local", "is a symbolic link of uid 1002"},
      {"its hive folder open to every account",
       [](const AccountMachineC& m) {
         m.OwnFolder(m.Hive("Software\\T", "s", "own"));
         SetOwnerAndMode(m.HiveFolder(), kAccountUid, kAccountUid, 0777);
       },
       "<error 2>", "/.local/share/tessvale/registry",
       "can be written by other accounts (mode 0777)"},
      {"its own way, .local/share open to a group nobody else is in",
       [](const AccountMachineC& m) {
         SetOwnerAndMode(m.Home() + "/.local/share", kAccountUid, kLonelyGid, 0775);
         m.OwnFolder(m.Hive("Software\\T", "s", "own"));
       },
       "own", "", nullptr},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    AccountMachineC machine;
    c.lay(machine);
    const std::string sid = machine.Sid();
    std::string told;
    std::string seen;
    int32_t written = -1;
    {
      OsDiagnosticCaptureC capture;
      RegistryC registry(machine.Machine());
      seen = ReadText(registry, HKEY_USERS, sid + "\\Software\\T", "s");
      written = WriteText(registry, HKEY_USERS, sid + "\\Software\\W", "w", "root's");
      for (const auto& [kind, line] : capture.Take()) told += line + "\n";
    }
    EXPECT_EQ(seen, c.seen);
    if (c.why == nullptr) {
      EXPECT_EQ(written, ERROR_SUCCESS);
      EXPECT_EQ(told.find("registry"), std::string::npos) << told;
      continue;
    }
    EXPECT_EQ(written, ERROR_ACCESS_DENIED);
    EXPECT_NE(told.find("The registry folder of " + sid + " was not read: " + machine.HiveFolder() +
                        ": '" + machine.Home() + c.fault + "' " + c.why),
              std::string::npos)
        << told;
    EXPECT_EQ(ReadFileText(machine.OwnHive()).find("root's"), std::string::npos)
        << "a write reached the planted folder";
  }
}

// The account's own run trusts its hive folder by the same rule, from its
// home down: where another member of its group may write .local/share and
// swapped tessvale for its own folder, the run neither reads the hive
// there nor writes to it, and says which folder it refused and why.
TEST(AccountHiveTest, AnAccountsOwnRunReadsItsHiveOnlyThroughFoldersOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to lay out other accounts' folders";
  AccountMachineC machine(kAccountUid);
  SetOwnerAndMode(machine.Home() + "/.local/share", kAccountUid, kAccountUid, 0775);
  ASSERT_EQ(rename((machine.Home() + "/.local/share/tessvale").c_str(),
                   (machine.Home() + "/.local/share/tessvale-aside").c_str()),
            0);
  for (const std::string& path :
       {machine.Home() + "/.local/share/tessvale", machine.HiveFolder()}) {
    machine.MakeFolder(path, kCoMemberUid, kCoMemberUid, 0777);
  }
  const std::string planted = machine.Hive("Software\\T", "s", "PLANTED-BY-CO");
  machine.WriteFile(machine.OwnHive(), planted, kCoMemberUid, kCoMemberUid, 0666);
  for (const std::string& path : {machine.Path(""), machine.Path("home")}) {
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  const std::optional<std::string> report = RunInChildForReport(
      kAccountUid, [] {},
      [&]() -> std::string {
        OsDiagnosticCaptureC capture;
        RegistryC registry(machine.Machine());
        std::string text = ReadText(registry, HKEY_CURRENT_USER, "Software\\T", "s") + "\n" +
                           std::to_string(WriteText(registry, HKEY_CURRENT_USER, "Software\\W", "w",
                                                    "the account's")) +
                           "\n";
        for (const auto& [kind, line] : capture.Take()) {
          if (kind == OsDiagnosticE::kRefused) text += line + "\n";
        }
        return text;
      });
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(*report, "<error 2>\n" + std::to_string(ERROR_ACCESS_DENIED) +
                         "\nThe registry folder '" + machine.HiveFolder() +
                         "' of this account is refused: '" + machine.Home() +
                         "/.local/share' can be written by other accounts (mode 0775; its group "
                         "1001 has other members). This run reads no hive of its own there and "
                         "writes none until every folder from its home down is its own and "
                         "closed to other accounts' writes\n");
  EXPECT_EQ(ReadFileText(machine.OwnHive()), planted);
}

// Root reads nothing below another account's FUSE mount: a stopped daemon
// (here, one that never answers) would hold the read in the kernel past
// every stop of the run. The home, or a folder below it, that is such a
// mount is passed over before it is looked at, and named in the warning.
TEST(AccountHiveTest, RootPassesOverAnAccountsFuseMount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  for (const char* below : {"", "/.local"}) {
    SCOPED_TRACE(std::string("a FUSE mount at the home") + below);
    AccountMachineC machine;
    machine.OwnFolder(machine.Hive("Software\\T", "s", "own"));
    const std::string mountPoint = machine.Home() + below;
    const std::string sid = machine.Sid();
    const ChildAnswerT answer = RunInChildWithin(60, [&]() -> std::string {
      StalledFuseMountC fuse(mountPoint, kAccountUid);
      if (!fuse.Why().empty()) return "skip: " + fuse.Why();
      // The machine's mount table is the live one, which holds the mount.
      WriteWholeFile(machine.Path("proc/self/mountinfo"), ReadWholeFile("/proc/self/mountinfo"));
      OsDiagnosticCaptureC capture;
      RegistryC registry(machine.Machine());
      std::string text = ReadText(registry, HKEY_USERS, sid + "\\Software\\T", "s") + "\n";
      for (const auto& [kind, line] : capture.Take()) text += line + "\n";
      return text;
    });
    ASSERT_TRUE(answer.answered) << "the read waited on the stalled mount";
    if (answer.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << answer.report;
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(mountPoint.c_str(), resolved), nullptr);
    EXPECT_EQ(answer.report.substr(0, 10), "<error 2>\n");
    EXPECT_NE(answer.report.find("The registry folder of " + sid +
                                 " was not read: " + machine.HiveFolder() + ": '" + resolved +
                                 "' is the FUSE mount (fuse.wytest) of uid 1001, which a run as "
                                 "root does not enter"),
              std::string::npos)
        << answer.report;
  }
}

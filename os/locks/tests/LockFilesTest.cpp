// The flock layer of named mutexes and semaphores: file names, the lock
// folder of each account and its fallback, and the lock files themselves,
// against what another account may hold, squat or plant.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/errors/Win32Error.h"
#include "os/locks/LockDirectoryC.h"
#include "os/locks/LockFileName.h"
#include "os/locks/LockFileSetC.h"
#include "os/machine/Machine.h"
#include "tests/support/ChildRun.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

bool Readable(int fd) {
  struct pollfd record {
    fd, POLLIN, 0
  };
  return poll(&record, 1, 0) == 1;
}

TEST(LockFileNameTest, EscapesEverythingThatCouldLeaveOrMeetAnotherName) {
  struct CaseT {
    LockKindE kind;
    const char* name;
    int32_t slot;
    const char* file;
  } cases[] = {
      {LockKindE::kMutex, "Ferrowind Tracker Semaphore", 0,
       "Ferrowind%20Tracker%20Semaphore.mutex"},
      {LockKindE::kMutex, "a/b", 0, "a%2Fb.mutex"},
      {LockKindE::kMutex, "a%2Fb", 0, "a%252Fb.mutex"},
      {LockKindE::kMutex, "../x", 0, "%2E.%2Fx.mutex"},
      {LockKindE::kMutex, "..", 0, "%2E..mutex"},
      {LockKindE::kMutex, "", 0, "%.mutex"},
      {LockKindE::kMutex, "C:\\dir\\f.txt", 0, "C%3A%5Cdir%5Cf.txt.mutex"},
      {LockKindE::kMutex, "\xC3\xA9", 0, "%C3%A9.mutex"},
      {LockKindE::kSemaphore, "s", 2, "s.sem2"},
  };
  for (const CaseT& c : cases) {
    EXPECT_EQ(LockFileName(c.kind, c.name, c.slot), c.file) << c.name;
  }
  EXPECT_EQ(StripNamespacePrefix("Global\\x"), "x");
  EXPECT_EQ(StripNamespacePrefix("Local\\x"), "x");
  EXPECT_EQ(StripNamespacePrefix("global\\x"), "global\\x");
}

TEST(LockFileNameTest, LongNamesStayShortAndApart) {
  std::string longName(1000, 'x');
  std::string other = longName;
  other.back() = 'y';
  std::string escaped(300, '/');  // every byte escaped: a cut must not split "%2F"
  std::set<std::string> files;
  for (const std::string& name : {longName, other, escaped, longName.substr(0, 120)}) {
    std::string file = LockFileName(LockKindE::kMutex, name, 0);
    EXPECT_LE(file.size(), 200u);
    EXPECT_EQ(file.find('/'), std::string::npos);
    files.insert(file);
  }
  EXPECT_EQ(files.size(), 4u);
  std::string cut = EscapeLockName(escaped);
  EXPECT_EQ(cut.substr(0, cut.find('~')).size() % 3, 0u) << cut;
}

TEST(LockDirectoryTest, AMachineFolderKeepsItsLocksInside) {
  TempMachineFolderC folder;
  auto machine = CreateFixtureMachine(folder.Path());
  LockDirectoryC directory(*machine);
  std::string path;
  ASSERT_EQ(directory.Resolve(&path), 0u);
  EXPECT_EQ(path, folder.Path() + "/run/tessvale");
  EXPECT_EQ(ModeOf(path), LockFolderMode());
  EXPECT_FALSE(directory.IsFallback());

  struct CaseT {
    const char* setting;
    const char* folder;
  } cases[] = {
      {"locks/here", "/locks/here"}, {"../outside", "/run/tessvale"}, {"/etc", "/run/tessvale"}};
  for (const CaseT& c : cases) {
    folder.Write("machine.ini", std::string("[folders]\nlock = ") + c.setting + "\n");
    auto named = CreateFixtureMachine(folder.Path());
    LockDirectoryC namedDirectory(*named);
    ASSERT_EQ(namedDirectory.Resolve(&path), 0u) << c.setting;
    EXPECT_EQ(path, folder.Path() + c.folder);
  }
}

TEST(LockDirectoryTest, AnUnusableFolderFallsBackToAPrivateOne) {
  TempMachineFolderC folder;
  folder.Write("run", "not a folder");
  auto machine = CreateFixtureMachine(folder.Path());
  LockDirectoryC directory(*machine);
  std::string path;
  ASSERT_EQ(directory.Resolve(&path), 0u);
  EXPECT_EQ(path, folder.Path() + "/temp/locks");
  EXPECT_EQ(ModeOf(path), 0700u);
  // Only root's locks have a machine-wide folder to fall back from.
  EXPECT_EQ(directory.IsFallback(), geteuid() == 0);
}

// Root's lock folder has a fixed name, so it is used only in a folder where
// no other account can make entries; below one that others may write in
// (as /run/lock), whoever made the name first would stop root's runs:
// root's locks are then in its private folder, and the note says why.
TEST(LockDirectoryTest, RootsFolderIsUsedOnlyInAFolderClosedToOtherAccounts) {
  if (geteuid() != 0) GTEST_SKIP() << "only root's locks have a machine-wide folder";
  struct CaseT {
    const char* name;
    mode_t mode;  // of the folder that holds root's lock folder
    uid_t owner;
    gid_t group;
    const char* groups;  // the machine's etc/group
    const char* why;     // "" when root's lock folder is used
  };
  const CaseT cases[] = {
      {"root's, closed", 0755, 0, 0, "", ""},
      {"open to every account, as /run/lock is", 01777, 0, 0, "",
       "can be written by other accounts (mode 1777)"},
      {"open to a group with another member", 0775, 0, 50, "staff:x:50:ann\n",
       "can be written by other accounts (mode 0775; its group 50 has other members)"},
      {"open to a group of root alone", 0775, 0, 50, "staff:x:50:root\n", ""},
      {"another account's", 0755, 65534, 65534, "",
       "belongs to uid 65534, not to this account (uid 0)"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC folder;
    folder.Write("etc/group", c.groups);
    const std::string run = folder.Path() + "/run";
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    ASSERT_EQ(chmod(run.c_str(), c.mode), 0);
    ASSERT_EQ(chown(run.c_str(), c.owner, c.group), 0);
    auto machine = CreateFixtureMachine(folder.Path());
    LockDirectoryC directory(*machine);
    std::string path;
    ASSERT_EQ(directory.Resolve(&path), 0u);
    const bool fallback = *c.why != '\0';
    EXPECT_EQ(path, folder.Path() + (fallback ? "/temp/locks" : "/run/tessvale"));
    EXPECT_EQ(directory.IsFallback(), fallback);
    std::optional<LockFallbackT> note = directory.TakeFallbackNote();
    ASSERT_EQ(note.has_value(), fallback);
    if (fallback) {
      EXPECT_EQ(note->why, "'" + run + "' " + c.why);
      EXPECT_EQ(note->privateFolder, path);
      // Not even looked at: nothing is made there.
      EXPECT_FALSE(std::filesystem::exists(run + "/tessvale"));
    }
  }
}

// Root's lock folder made while /run was open to every account, or left
// open to them by an earlier version: what another account made there (the
// folder itself, an entry under a lock's name) stays, and would stop every
// run of root's. Such a folder is passed over for root's private one, as
// an open /run is, and the run says which folder it refused.
TEST(LockDirectoryTest, RootsFolderThatAnotherAccountChangedIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "only root's locks have a machine-wide folder";
  constexpr uid_t kNobody = 65534;
  struct CaseT {
    const char* name;
    bool nobodysFolder;                          // the folder given to nobody
    std::function<int(const std::string&)> put;  // as nobody, in the folder (1777)
    std::string why;                             // "" when the folder is used
  };
  const std::string kFile = LockFileName(LockKindE::kMutex, "one", 0);
  const CaseT cases[] = {
      {"the folder of another account", true, [](const std::string&) { return 0; },
       "it belongs to uid 65534, not to this account (uid 0)"},
      {"another account's FIFO under a lock's name", false,
       [&](const std::string& folder) { return mkfifo((folder + "/" + kFile).c_str(), 0666); },
       "it holds '" + kFile + "', which is a FIFO, not a plain file"},
      {"another account's file under a lock's name", false,
       [&](const std::string& folder) {
         const int fd = open((folder + "/" + kFile).c_str(), O_CREAT | O_WRONLY, 0666);
         return fd >= 0 ? close(fd) : -1;
       },
       "it holds '" + kFile + "', which belongs to uid 65534, not to this account (uid 0)"},
      {"nothing of another account's", false, [](const std::string&) { return 0; }, ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC folder;
    const std::string base = folder.Path();
    const std::string locks = base + "/run/tessvale";
    ASSERT_EQ(chmod(base.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((base + "/run").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(locks.c_str(), 0700), 0);
    ASSERT_EQ(chmod(locks.c_str(), 01777), 0);
    if (c.nobodysFolder) {
      ASSERT_EQ(chown(locks.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(RunInChild([&] { return c.put(locks); }, true, RLIM_INFINITY), 0);
    auto machine = CreateFixtureMachine(base);
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      LockDirectoryC directory(*machine);
      OsDiagnosticCaptureC capture;
      std::unique_ptr<LockFileSetC> held;
      EXPECT_EQ(LockFileSetC::Open(directory, LockKindE::kMutex, "Global\\one", 1, &held), 0u);
      const auto told = capture.Take();
      std::string path;
      ASSERT_EQ(directory.Resolve(&path), 0u);
      if (c.why.empty()) {
        EXPECT_EQ(path, locks);
        EXPECT_TRUE(told.empty());
        EXPECT_EQ(ModeOf(locks), 0755u);
        continue;
      }
      EXPECT_EQ(path, base + "/temp/locks");
      EXPECT_TRUE(directory.IsFallback());
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].first, OsDiagnosticE::kRefused);
      EXPECT_EQ(told[0].second, "The lock folder '" + locks + "' is refused: " + c.why +
                                    "; root's named locks are kept in '" + path + "' instead");
      // Nothing of root's in what another account made.
      for (const auto& entry : std::filesystem::directory_iterator(locks)) {
        struct stat info {};
        ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
        EXPECT_NE(info.st_uid, 0u) << entry.path();
      }
    }
  }
}

// What may stand where an account's lock folder belongs: its own folder
// (closed to others when an earlier version opened it), nothing else.
TEST(LockDirectoryTest, FoldersOfOtherAccountsOrKindsAreRefused) {
  TempMachineFolderC folder;
  const std::string base = folder.Path();
  const bool root = geteuid() == 0;
  struct CaseT {
    const char* name;
    std::function<void(const std::string&)> make;  // what stands at the path
    uint32_t error;
    const char* problem;  // part of what *problem says, or ""
    bool needsRoot;
  };
  const CaseT cases[] = {
      {"missing", [](const std::string&) {}, 0, "", false},
      {"the account's own, opened to every account",
       [](const std::string& path) {
         ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
         ASSERT_EQ(chmod(path.c_str(), 01777), 0);
       },
       0, "", false},
      {"a link to the account's own folder",
       [&](const std::string& path) {
         ASSERT_EQ(mkdir((path + ".target").c_str(), 0700), 0);
         ASSERT_EQ(symlink((path + ".target").c_str(), path.c_str()), 0);
       },
       kErrorInvalidHandle, "is a symbolic link", false},
      {"a plain file",
       [&](const std::string& path) { folder.Write(path.substr(base.size() + 1), "x"); },
       kErrorInvalidHandle, "is a plain file, not a folder", false},
      {"another account's folder, open to all as /tmp is",
       [](const std::string& path) {
         ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
         ASSERT_EQ(chmod(path.c_str(), 01777), 0);
         ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
       },
       kErrorInvalidHandle, "belongs to uid 65534, not to this account (uid 0)", true},
      {"another account's closed folder",
       [](const std::string& path) {
         ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
         ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
       },
       kErrorInvalidHandle, "belongs to uid 65534", true},
  };
  int row = 0;
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) continue;
    const std::string path = base + "/locks" + std::to_string(row++);
    c.make(path);
    std::string problem = "junk";
    EXPECT_EQ(EnsureLockDirectory(path, LockFolderMode(), &problem), c.error);
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    if (c.error == 0) {
      EXPECT_TRUE(problem.empty()) << problem;
      EXPECT_EQ(ModeOf(path), LockFolderMode());
    }
  }
  std::string problem;
  EXPECT_EQ(EnsureLockDirectory(base + "/missing/locks", 0700, &problem), kErrorPathNotFound);
  EXPECT_TRUE(problem.empty()) << problem;
}

// Root's locks are machine-wide, another account's its own: neither can
// open, hold or plant the other's.
TEST(LockDirectoryTest, EachAccountKeepsItsLocksInAFolderOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as root and as another account";
  TempMachineFolderC folder;
  const std::string base = folder.Path();
  folder.Write("machine.ini", "[folders]\ntemp = home/nobody/temp\n");
  ASSERT_EQ(chmod(base.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((base + "/home").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((base + "/home/nobody").c_str(), 0700), 0);
  ASSERT_EQ(chown((base + "/home/nobody").c_str(), 65534, 65534), 0);
  auto machine = CreateFixtureMachine(base);
  LockDirectoryC roots(*machine);
  std::unique_ptr<LockFileSetC> held;
  ASSERT_EQ(LockFileSetC::Open(roots, LockKindE::kMutex, "Global\\one", 1, &held), 0u);
  const std::string rootsFile = base + "/run/tessvale/" + LockFileName(LockKindE::kMutex, "one", 0);
  EXPECT_EQ(ModeOf(rootsFile), 0600u);
  EXPECT_EQ(ModeOf(base + "/run/tessvale"), 0755u);

  // 1: root's file opened; 2: a file made in root's folder; 3: root's
  // folder taken as its own; 4: its own lock not taken; 5: its own folder
  // not private.
  const int32_t answer = RunInChild(
      [&] {
        if (open(rootsFile.c_str(), O_RDONLY | O_NONBLOCK) >= 0) return 1;
        const std::string planted = base + "/run/tessvale/planted.mutex";
        if (open(planted.c_str(), O_RDONLY | O_CREAT, 0644) >= 0) return 2;
        LockDirectoryC borrowed(base + "/run/tessvale");
        std::unique_ptr<LockFileSetC> theirs;
        if (LockFileSetC::Open(borrowed, LockKindE::kMutex, "one", 1, &theirs) !=
            kErrorInvalidHandle) {
          return 3;
        }
        LockDirectoryC own(*machine);
        if (LockFileSetC::Open(own, LockKindE::kMutex, "Global\\one", 1, &theirs) != 0) return 4;
        std::string path;
        if (own.Resolve(&path) != 0 || path != base + "/home/nobody/temp/locks" ||
            ModeOf(path) != 0700u) {
          return 5;
        }
        return 0;
      },
      true, RLIM_INFINITY);
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(held->IsHeld());
}

class LockFileSetTest : public ::testing::Test {
 protected:
  std::string File(LockKindE kind, const char* name, int32_t slot = 0) const {
    return folder_.Path() + "/locks/" + LockFileName(kind, name, slot);
  }
  TempMachineFolderC folder_;
  LockDirectoryC directory_{folder_.Path() + "/locks"};
};

TEST_F(LockFileSetTest, ASecondOpenWaitsUntilTheHolderLetsGo) {
  std::unique_ptr<LockFileSetC> holder, waiter;
  mode_t oldMask = umask(077);
  ASSERT_EQ(LockFileSetC::Open(directory_, LockKindE::kMutex, "Global\\m", 1, &holder), 0u);
  umask(oldMask);
  EXPECT_TRUE(holder->IsHeld());
  EXPECT_EQ(ModeOf(File(LockKindE::kMutex, "m")), 0600u);

  // The waiter works on other threads: on the holder's thread it would
  // take the mutex again, as its owner.
  int wake = -1;
  std::thread([&] {
    ASSERT_EQ(LockFileSetC::Open(directory_, LockKindE::kMutex, "m", 1, &waiter),
              kErrorAlreadyExists);
    EXPECT_FALSE(waiter->IsHeld());
    wake = waiter->WakeFd();
    EXPECT_FALSE(waiter->TryAcquire());
  }).join();
  ASSERT_NE(waiter, nullptr);
  ASSERT_GE(wake, 0);
  EXPECT_FALSE(Readable(wake));
  EXPECT_TRUE(holder->TryAcquire());  // the owner's thread: still held
  holder.reset();
  EXPECT_TRUE(Readable(wake));
  std::thread([&] {
    waiter->ClearWake();
    EXPECT_TRUE(waiter->TryAcquire());
  }).join();
}

TEST_F(LockFileSetTest, ASemaphoreTakesAFreeSlot) {
  std::unique_ptr<LockFileSetC> sets[3];
  EXPECT_EQ(LockFileSetC::Open(directory_, LockKindE::kSemaphore, "s", 2, &sets[0]), 0u);
  EXPECT_EQ(LockFileSetC::Open(directory_, LockKindE::kSemaphore, "s", 2, &sets[1]), 0u);
  EXPECT_EQ(LockFileSetC::Open(directory_, LockKindE::kSemaphore, "s", 2, &sets[2]),
            kErrorAlreadyExists);
  EXPECT_TRUE(std::filesystem::exists(File(LockKindE::kSemaphore, "s", 1)));
  sets[0].reset();
  EXPECT_TRUE(sets[2]->TryAcquire());
}

TEST_F(LockFileSetTest, WhatIsNotAPlainFileOfTheAccountIsRefusedNotFollowed) {
  std::string problem;
  ASSERT_EQ(EnsureLockDirectory(folder_.Path() + "/locks", LockFolderMode(), &problem), 0u);
  const bool root = geteuid() == 0;
  std::string target = folder_.Path() + "/target";
  struct CaseT {
    const char* name;
    std::function<void(const std::string&)> plant;
    const char* problem;  // in the message; "" when the lock is taken
    bool needsRoot;
  };
  const CaseT cases[] = {
      {"link",
       [&](const std::string& path) { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); },
       "is a symbolic link", false},
      {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "is a FIFO, not a plain file", false},
      {"folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
       "is a folder, not a plain file", false},
      {"socket",
       [](const std::string& path) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(path.size(), sizeof address.sun_path);
         memcpy(address.sun_path, path.c_str(), path.size() + 1);
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);
       },
       "is a socket, not a plain file", false},
      {"another account's file",
       [](const std::string& path) {
         ASSERT_EQ(close(open(path.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
         ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
       },
       "belongs to uid 65534, not to this account (uid 0)", true},
      {"the account's own file, open to every account",
       [](const std::string& path) {
         ASSERT_EQ(close(open(path.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
         ASSERT_EQ(chmod(path.c_str(), 0666), 0);
       },
       "", false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) continue;
    const std::string file = File(LockKindE::kMutex, c.name);
    c.plant(file);
    std::unique_ptr<LockFileSetC> set;
    OsDiagnosticCaptureC capture;
    const uint32_t error = LockFileSetC::Open(directory_, LockKindE::kMutex, c.name, 1, &set);
    const auto told = capture.Take();
    if (*c.problem == '\0') {
      EXPECT_EQ(error, 0u);
      EXPECT_TRUE(told.empty());
      EXPECT_EQ(ModeOf(file), 0600u);  // closed to others before it counts
      continue;
    }
    EXPECT_EQ(error, kErrorInvalidHandle);
    EXPECT_EQ(set, nullptr);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, OsDiagnosticE::kError);
    EXPECT_NE(told[0].second.find("The lock file '" + file + "' is refused: it " + c.problem),
              std::string::npos)
        << told[0].second;
  }
  EXPECT_FALSE(std::filesystem::exists(target));  // nothing made through the link
}

TEST_F(LockFileSetTest, UnnamedObjectsAreTheProcesssOwnWithoutAFile) {
  for (LockKindE kind : {LockKindE::kMutex, LockKindE::kSemaphore}) {
    for (const char* name : {"", "Global\\", "Local\\"}) {
      SCOPED_TRACE(std::string(name) + (kind == LockKindE::kMutex ? " mutex" : " semaphore"));
      // Each open is an object of its own: none waits for another, also
      // not from another thread.
      std::unique_ptr<LockFileSetC> first, second;
      ASSERT_EQ(LockFileSetC::Open(directory_, kind, name, 1, &first), 0u);
      EXPECT_TRUE(first->IsHeld());
      EXPECT_TRUE(first->TryAcquire());
      std::thread([&] {
        EXPECT_EQ(LockFileSetC::Open(directory_, kind, name, 1, &second), 0u);
      }).join();
      ASSERT_NE(second, nullptr);
      EXPECT_TRUE(second->IsHeld());
      EXPECT_EQ(second->WakeFd(), -1);
    }
  }
  std::error_code error;
  EXPECT_TRUE(!std::filesystem::exists(folder_.Path() + "/locks", error) ||
              std::filesystem::is_empty(folder_.Path() + "/locks", error));
}

TEST_F(LockFileSetTest, CountsOutsideTheSlotRangeAreRefused) {
  std::unique_ptr<LockFileSetC> set;
  EXPECT_EQ(LockFileSetC::Open(directory_, LockKindE::kSemaphore, "s", 0, &set),
            kErrorInvalidParameter);
  EXPECT_EQ(
      LockFileSetC::Open(directory_, LockKindE::kSemaphore, "s", LockFileSetC::kMaxSlots + 1, &set),
      kErrorInvalidParameter);
  EXPECT_EQ(LockFileSetC::Open(directory_, LockKindE::kMutex, "m", 2, &set),
            kErrorInvalidParameter);
}

// A lock folder or file that cannot be made or opened for a reason of its
// file system (read-only, full, no permission) is no other run's doing and
// no wait ends it: the open fails, and an error names the folder or file
// with the system's reason, for a caller that ends rather than waits.
TEST(LockFilesTest, AFolderOrFileThatCannotBeMadeOrOpenedIsSaidWithWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for file systems of its own and another account";
  constexpr uid_t kNobody = 65534;
  const std::string kFile = LockFileName(LockKindE::kMutex, "one", 0);
  struct CaseT {
    const char* name;
    const char* options;  // of the tmpfs the lock folder lies in
    std::function<void(const std::string& base)> make;
    bool readOnly;  // the file system remounted read-only after make
    uid_t uid;      // who opens the lock
    uint32_t error;
    std::string told;  // the error said, "{}" the file system's folder
  };
  const auto earlierRun = [&](const std::string& base) {
    ASSERT_EQ(mkdir((base + "/locks").c_str(), 0700), 0);
    ASSERT_EQ(close(open((base + "/locks/" + kFile).c_str(), O_CREAT | O_RDONLY, 0600)), 0);
  };
  const auto nobodys = [&](mode_t folder, mode_t file) {
    return [=](const std::string& base) {
      ASSERT_EQ(mkdir((base + "/locks").c_str(), 0700), 0);
      const std::string path = base + "/locks/" + kFile;
      ASSERT_EQ(close(open(path.c_str(), O_CREAT | O_RDONLY, 0600)), 0);
      for (const std::string& entry : {base + "/locks", path}) {
        ASSERT_EQ(chown(entry.c_str(), kNobody, kNobody), 0);
      }
      ASSERT_EQ(chmod(path.c_str(), file), 0);
      ASSERT_EQ(chmod((base + "/locks").c_str(), folder), 0);
    };
  };
  const CaseT cases[] = {
      {"a read-only file system without the folder", "mode=0755", [](const std::string&) {}, true,
       0, kErrorWriteProtect, "The lock folder '{}/locks' cannot be made: Read-only file system"},
      // A home or /run that went read-only after an earlier run: the file
      // could be opened, but no run's lock can be made or marked there.
      {"a read-only file system with an earlier run's folder and file", "mode=0755", earlierRun,
       true, 0, kErrorWriteProtect,
       "The lock folder '{}/locks' cannot be written: Read-only file system"},
      {"a full file system without the folder", "mode=0755,nr_inodes=2",
       [](const std::string& base) {
         ASSERT_EQ(close(open((base + "/filler").c_str(), O_CREAT | O_RDONLY, 0600)), 0);
       },
       false, 0, kErrorDiskFull,
       "The lock folder '{}/locks' cannot be made: No space left on device"},
      {"a full file system without the file", "mode=0755,nr_inodes=2",
       [](const std::string& base) { ASSERT_EQ(mkdir((base + "/locks").c_str(), 0700), 0); }, false,
       0, kErrorDiskFull,
       "The lock file '{}/locks/" + kFile + "' cannot be made: No space left on device"},
      {"a file of its own it may not open", "mode=0755", nobodys(0700, 0), false, kNobody,
       kErrorAccessDenied,
       "The lock file '{}/locks/" + kFile + "' cannot be opened: Permission denied"},
      {"a folder of its own it may not write in", "mode=0755", nobodys(0500, 0600), false, kNobody,
       kErrorAccessDenied, "The lock folder '{}/locks' cannot be written: Permission denied"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempTreeC tree("wy-lockfs");
    ASSERT_EQ(chmod(tree.Root().c_str(), 0755), 0);
    const std::string base = tree.Path("fs");
    tree.MakeDirectory("fs");
    // Mounted in the child's own namespace, and gone with it.
    const std::optional<std::string> report = RunInChildForReport(
        c.uid,
        [&] {
          if (unshare(CLONE_NEWNS) != 0 ||
              mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
              mount("tmpfs", base.c_str(), "tmpfs", 0, c.options) != 0) {
            _exit(5);
          }
          c.make(base);
          if (c.readOnly &&
              mount(nullptr, base.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, c.options) != 0) {
            _exit(6);
          }
        },
        [&] {
          OsDiagnosticCaptureC capture;
          LockDirectoryC directory(base + "/locks");
          std::unique_ptr<LockFileSetC> set;
          std::string report = std::to_string(
              LockFileSetC::Open(directory, LockKindE::kMutex, "Global\\one", 1, &set));
          for (const auto& [kind, text] : capture.Take()) {
            report +=
                "\n" + std::string(kind == OsDiagnosticE::kError ? "ERROR " : "OTHER ") + text;
          }
          return report;
        });
    ASSERT_TRUE(report.has_value()) << "the child did not answer";
    const std::string said = report->substr(report->find('\n') + 1);
    EXPECT_EQ(std::stoul(*report), c.error) << *report;
    std::string told = "ERROR " + c.told;
    for (size_t at; (at = told.find("{}")) != std::string::npos;) told.replace(at, 2, base);
    EXPECT_EQ(said.rfind(told, 0), 0u) << *report;
    EXPECT_EQ(said.find('\n'), std::string::npos) << "one error, said once: " << *report;
  }
}

TEST_F(LockFileSetTest, AFolderRemovedUnderUsIsMadeAgain) {
  std::unique_ptr<LockFileSetC> set;
  ASSERT_EQ(LockFileSetC::Open(directory_, LockKindE::kMutex, "m", 1, &set), 0u);
  set.reset();
  std::filesystem::remove_all(folder_.Path() + "/locks");
  EXPECT_EQ(LockFileSetC::Open(directory_, LockKindE::kMutex, "m", 1, &set), 0u);
  EXPECT_EQ(ModeOf(folder_.Path() + "/locks"), LockFolderMode());
}

}  // namespace

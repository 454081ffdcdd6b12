// The flock layer of named mutexes and semaphores: file names, the lock
// folder and its fallback, and the lock files themselves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "os/errors/Win32Error.h"
#include "os/locks/LockDirectoryC.h"
#include "os/locks/LockFileName.h"
#include "os/locks/LockFileSetC.h"
#include "os/machine/Machine.h"
#include "tests/support/TempMachineFolderC.h"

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
  EXPECT_EQ(path, folder.Path() + "/run/lock/tessvale");
  EXPECT_EQ(ModeOf(path), 01777u);
  EXPECT_FALSE(directory.IsFallback());

  struct CaseT {
    const char* setting;
    const char* folder;
  } cases[] = {{"locks/here", "/locks/here"},
               {"../outside", "/run/lock/tessvale"},
               {"/etc", "/run/lock/tessvale"}};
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
  EXPECT_TRUE(directory.IsFallback());
}

TEST(LockDirectoryTest, SharedFoldersThatOthersCouldTamperWithAreRefused) {
  TempMachineFolderC folder;
  std::string own = folder.Path() + "/own";
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  EXPECT_EQ(EnsureSharedLockDirectory(own), 0u);
  EXPECT_EQ(ModeOf(own), 01777u);  // ours: opened to every account

  std::string link = folder.Path() + "/link";
  ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
  EXPECT_EQ(EnsureSharedLockDirectory(link), kErrorAccessDenied);
  EXPECT_EQ(EnsureSharedLockDirectory(folder.Path() + "/missing/locks"), kErrorPathNotFound);

  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another account";
  std::string loose = folder.Path() + "/loose";
  ASSERT_EQ(mkdir(loose.c_str(), 0777), 0);
  ASSERT_EQ(chmod(loose.c_str(), 0777), 0);
  ASSERT_EQ(chown(loose.c_str(), 65534, 65534), 0);
  EXPECT_EQ(EnsureSharedLockDirectory(loose), kErrorAccessDenied);
  ASSERT_EQ(chmod(loose.c_str(), 01777), 0);
  EXPECT_EQ(EnsureSharedLockDirectory(loose), 0u);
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
  EXPECT_EQ(ModeOf(File(LockKindE::kMutex, "m")), 0644u);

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

TEST_F(LockFileSetTest, WhatIsNotAPlainFileIsRefusedNotFollowed) {
  ASSERT_EQ(EnsureSharedLockDirectory(folder_.Path() + "/locks"), 0u);
  std::string target = folder_.Path() + "/target";
  ASSERT_EQ(symlink(target.c_str(), File(LockKindE::kMutex, "link").c_str()), 0);
  ASSERT_EQ(mkfifo(File(LockKindE::kMutex, "fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(File(LockKindE::kMutex, "folder").c_str(), 0755), 0);
  for (const char* name : {"link", "fifo", "folder"}) {
    std::unique_ptr<LockFileSetC> set;
    EXPECT_EQ(LockFileSetC::Open(directory_, LockKindE::kMutex, name, 1, &set), kErrorInvalidHandle)
        << name;
    EXPECT_EQ(set, nullptr);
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

TEST_F(LockFileSetTest, AFolderRemovedUnderUsIsMadeAgain) {
  std::unique_ptr<LockFileSetC> set;
  ASSERT_EQ(LockFileSetC::Open(directory_, LockKindE::kMutex, "m", 1, &set), 0u);
  set.reset();
  std::filesystem::remove_all(folder_.Path() + "/locks");
  EXPECT_EQ(LockFileSetC::Open(directory_, LockKindE::kMutex, "m", 1, &set), 0u);
  EXPECT_EQ(ModeOf(folder_.Path() + "/locks"), 01777u);
}

}  // namespace

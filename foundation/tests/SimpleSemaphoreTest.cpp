// Named mutexes and semaphores: kinds, holding across threads and
// processes, dead holders, accounts, locks that cannot be had and are not
// waited for, the posted errors and the message pump inside Lock.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/system/SimpleSemaphoreC.h"
#include "os/errors/Win32Error.h"
#include "os/locks/LockDirectoryC.h"
#include "os/locks/LockFileName.h"
#include "os/msgqueue/MessageQueueI.h"
#include "tests/support/TempTreeC.h"

namespace {

constexpr uint32_t kNobody = 65534;

// A lock folder below a fresh temporary folder that other accounts can
// reach, removed at the end.
class LockFolderC {
 public:
  LockFolderC() {
    EXPECT_TRUE(tree_.Valid());
    chmod(root_.c_str(), 0755);
    directory_ = std::make_unique<LockDirectoryC>(Locks());
  }
  LockFolderC(const LockFolderC&) = delete;
  LockFolderC& operator=(const LockFolderC&) = delete;

  const std::string& Root() const { return root_; }
  std::string Locks() const { return root_ + "/locks"; }
  LockDirectoryC* Directory() const { return directory_.get(); }
  // The file of a mutex named name as the live version record names it.
  std::string MutexFile(const std::string& name) const {
    return Locks() + "/" + LockFileName(LockKindE::kMutex, name, 0);
  }

 private:
  TempTreeC tree_{"wy-locks"};
  const std::string root_ = tree_.Root();
  std::unique_ptr<LockDirectoryC> directory_;
};

using LockPtr = std::unique_ptr<SimpleSemaphoreC>;

LockPtr MakeMutex(const LockFolderC& folder, const char* name) {
  return LockPtr(SimpleSemaphoreC::Create(StringC(name), 0, 1, folder.Directory()));
}

// Runs body in a child process, which ends with body's result.
template <typename BodyT>
pid_t Fork(BodyT body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool DropToNobody() {
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

char ReadByte(int fd) {
  char byte = 0;
  return read(fd, &byte, 1) == 1 ? byte : 0;
}

void WriteByte(int fd, char byte) { ASSERT_EQ(write(fd, &byte, 1), 1); }

struct PipeT {
  int fds[2] = {-1, -1};
  PipeT() { EXPECT_EQ(pipe(fds), 0); }
  ~PipeT() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  int Read() const { return fds[0]; }
  int Write() const { return fds[1]; }
};

// Errors posted during a test, rolled back afterwards.
class SimpleSemaphoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    buffer_ = getErrBuf(2);
    mark_ = buffer_->GetMark();
    start_ = buffer_->Count();
    SimpleSemaphoreC::SetPollInterval(20);
  }
  void TearDown() override {
    buffer_->RecoverTo(mark_);
    SimpleSemaphoreC::SetPollInterval(100);
    SimpleSemaphoreC::SetRetrySleep(nullptr);
  }
  int32_t Posted() const { return buffer_->Count() - start_; }
  ErrEntryI* Last() const { return buffer_->GetEntry(static_cast<uint32_t>(buffer_->Count() - 1)); }

  LockFolderC folder_;
  ErrBufI* buffer_ = nullptr;
  uint32_t mark_ = 0;
  int32_t start_ = 0;
};

TEST_F(SimpleSemaphoreTest, FactoryPicksTheKindFromTheCounts) {
  struct CaseT {
    int32_t initial, maximum;
    bool mutex;
  } cases[] = {{0, 1, true}, {1, 1, false}, {0, 2, false}, {2, 5, false}};
  for (const CaseT& c : cases) {
    LockPtr lock(SimpleSemaphoreC::Create(StringC("kinds"), c.initial, c.maximum));
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(dynamic_cast<MSWSimpleMutexC*>(lock.get()) != nullptr, c.mutex)
        << c.initial << "," << c.maximum;
    EXPECT_EQ(lock->GetMaximumCount(), c.maximum);
  }
  // Nothing is made in the system before the first Lock or TryLock.
  LockPtr lock = MakeMutex(folder_, "lazy");
  EXPECT_FALSE(std::filesystem::exists(folder_.Locks()));
}

TEST_F(SimpleSemaphoreTest, GlobalNamespaceOnTheNtVersionRecord) {
  bool global = false;
  EXPECT_EQ(SimpleSemaphoreC::SupportsGlobalNamespace(&global), 0);
  EXPECT_TRUE(global);
  EXPECT_LT(SimpleSemaphoreC::SupportsGlobalNamespace(nullptr), 0);
}

TEST_F(SimpleSemaphoreTest, HeldUntilUnlockedAcrossThreads) {
  LockPtr mine = MakeMutex(folder_, "Ferrowind Tracker Semaphore");
  ASSERT_TRUE(mine->TryLock());
  EXPECT_TRUE(mine->Lock());  // held already: true without anything new
  EXPECT_TRUE(std::filesystem::exists(folder_.MutexFile("Ferrowind Tracker Semaphore")));

  std::atomic<bool> gotWhileHeld{true};
  std::atomic<int> otherPosted{-1};
  std::thread([&] {
    ErrBufI* buffer = getErrBuf(2);
    int32_t before = buffer->Count();
    LockPtr theirs = MakeMutex(folder_, "Ferrowind Tracker Semaphore");
    gotWhileHeld = theirs->TryLock();
    otherPosted = buffer->Count() - before;
  }).join();
  EXPECT_FALSE(gotWhileHeld);
  EXPECT_EQ(otherPosted, 0);  // "held elsewhere" is no error

  EXPECT_TRUE(mine->Unlock());
  EXPECT_TRUE(mine->Unlock());  // not held: true, nothing happens
  bool gotAfter = false;
  std::thread([&] {
    gotAfter = MakeMutex(folder_, "Ferrowind Tracker Semaphore")->TryLock();
  }).join();
  EXPECT_TRUE(gotAfter);
  EXPECT_EQ(Posted(), 0);
}

// Window procedure of the pump test: tells the holder to let go.
std::atomic<int> g_releaseFd{-1};
std::atomic<bool> g_ranInsideLock{false};

intptr_t ReleaseWindowProc(HwndT, uint32_t message, uintptr_t, intptr_t) {
  if (message == kWmUser + 5) {
    g_ranInsideLock = true;
    char byte = 'r';
    EXPECT_EQ(write(g_releaseFd, &byte, 1), 1);
  }
  return 0;
}

TEST_F(SimpleSemaphoreTest, LockWaitsAndRunsTheThreadsWindowsMeanwhile) {
  MessageQueueI& queue = ThreadMessageQueue();
  HwndT window = queue.CreateWindow(ReleaseWindowProc, nullptr);
  PipeT release;
  g_releaseFd = release.Write();
  g_ranInsideLock = false;

  std::atomic<bool> holding{false};
  std::thread holder([&] {
    LockPtr theirs = MakeMutex(folder_, "pump");
    holding = theirs->TryLock();
    ReadByte(release.Read());  // until the window procedure says so
  });
  while (!holding) std::this_thread::yield();

  // The message can only run inside Lock's pump, and only then is the
  // lock let go: Lock returning proves both. The quit request ends the
  // pump's round but is kept for the thread's own loop.
  ASSERT_TRUE(queue.PostMessage(window, kWmUser + 5, 0, 0));
  queue.PostQuitMessage(4);
  LockPtr mine = MakeMutex(folder_, "pump");
  EXPECT_TRUE(mine->Lock());
  EXPECT_TRUE(g_ranInsideLock);
  holder.join();
  queue.DestroyWindow(window);
  MsgT msg;
  ASSERT_TRUE(queue.PeekMessage(&msg, nullptr, 0, 0, kPmRemove));
  EXPECT_EQ(msg.message, kWmQuit);
  EXPECT_EQ(msg.wParam, 4u);
}

TEST_F(SimpleSemaphoreTest, AMutexIsRecursiveForItsThreadOnlyThroughLock) {
  LockPtr first = MakeMutex(folder_, "recursive");
  LockPtr second = MakeMutex(folder_, "recursive");
  ASSERT_TRUE(first->Lock());
  EXPECT_FALSE(second->TryLock());
  EXPECT_TRUE(second->Lock());  // the owning thread waits for nothing
  first->Unlock();
  bool other = true;
  std::thread([&] { other = MakeMutex(folder_, "recursive")->TryLock(); }).join();
  EXPECT_FALSE(other);  // still held through the second object
  second->Unlock();
  std::thread([&] { other = MakeMutex(folder_, "recursive")->TryLock(); }).join();
  EXPECT_TRUE(other);
}

TEST_F(SimpleSemaphoreTest, ASemaphoreOfThreeAdmitsThree) {
  std::vector<LockPtr> locks;
  for (int i = 0; i < 4; ++i) {
    locks.emplace_back(SimpleSemaphoreC::Create(StringC("three"), 3, 3, folder_.Directory()));
  }
  EXPECT_TRUE(locks[0]->TryLock());
  EXPECT_TRUE(locks[1]->TryLock());
  EXPECT_TRUE(locks[2]->TryLock());
  EXPECT_FALSE(locks[3]->TryLock());
  locks[1].reset();  // destroying a lock lets it go
  EXPECT_TRUE(locks[3]->TryLock());
  EXPECT_EQ(Posted(), 0);
}

TEST_F(SimpleSemaphoreTest, HeldAcrossProcessesUntilTheHolderUnlocks) {
  PipeT ready, go;
  pid_t child = Fork([&] {
    LockPtr theirs = MakeMutex(folder_, "process");
    if (!theirs->TryLock()) return 1;
    char byte = 'h';
    if (write(ready.Write(), &byte, 1) != 1) return 2;
    ReadByte(go.Read());
    theirs->Unlock();
    ReadByte(go.Read());  // stays alive, so only Unlock can have freed it
    return 0;
  });
  ASSERT_GT(child, 0);
  ASSERT_EQ(ReadByte(ready.Read()), 'h');

  LockPtr mine = MakeMutex(folder_, "process");
  EXPECT_FALSE(mine->TryLock());
  // The timer runs inside Lock's pump and lets the child unlock.
  static int s_go;
  static bool s_told;
  s_go = go.Write();
  s_told = false;
  MessageQueueI& queue = ThreadMessageQueue();
  uintptr_t timer = queue.SetTimer(nullptr, 0, 10, [](HwndT, uint32_t, uintptr_t, uint32_t) {
    char byte = 'g';
    if (!s_told) s_told = write(s_go, &byte, 1) == 1;
  });
  EXPECT_TRUE(mine->Lock());
  queue.KillTimer(nullptr, timer);
  WriteByte(go.Write(), 'e');
  EXPECT_EQ(ExitCodeOf(child), 0);
}

TEST_F(SimpleSemaphoreTest, AHolderThatDiesReleasesTheLock) {
  PipeT ready;
  pid_t child = Fork([&] {
    LockPtr theirs = MakeMutex(folder_, "abandoned");
    if (!theirs->TryLock()) return 1;
    char byte = 'h';
    if (write(ready.Write(), &byte, 1) != 1) return 2;
    for (;;) pause();
  });
  ASSERT_GT(child, 0);
  ASSERT_EQ(ReadByte(ready.Read()), 'h');

  LockPtr mine = MakeMutex(folder_, "abandoned");
  EXPECT_FALSE(mine->TryLock());
  static pid_t s_child;
  s_child = child;
  MessageQueueI& queue = ThreadMessageQueue();
  uintptr_t timer = queue.SetTimer(
      nullptr, 0, 10, [](HwndT, uint32_t, uintptr_t, uint32_t) { kill(s_child, SIGKILL); });
  EXPECT_TRUE(mine->Lock());  // abandoned counts as acquired
  queue.KillTimer(nullptr, timer);
  EXPECT_EQ(ExitCodeOf(child), 128 + SIGKILL);
  EXPECT_EQ(Posted(), 0);
}

// The lock another account sees of root's: nothing it can open, hold or
// add to; and root's own keeps working.
TEST_F(SimpleSemaphoreTest, AnotherAccountCanNeitherHoldNorSquatRootsLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as root and as another account";
  mode_t oldMask = umask(0);  // what root makes is closed to others whatever the umask
  LockPtr mine = MakeMutex(folder_, "shared");
  ASSERT_TRUE(mine->Lock());
  umask(oldMask);
  ASSERT_TRUE(mine->Unlock());
  struct stat st {};
  ASSERT_EQ(stat(folder_.MutexFile("shared").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder_.Locks().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  pid_t child = Fork([&] {
    if (!DropToNobody()) return 10;
    // The way the fault was met: the file opened and held by hand.
    if (open(folder_.MutexFile("shared").c_str(), O_RDONLY | O_NONBLOCK) >= 0) return 1;
    if (open((folder_.Locks() + "/planted").c_str(), O_RDONLY | O_CREAT, 0644) >= 0) return 2;
    // Through a lock of its own on root's folder: refused, not waited for.
    LockDirectoryC roots(folder_.Locks());
    LockPtr theirs(SimpleSemaphoreC::Create(StringC("shared"), 0, 1, &roots));
    if (theirs->Lock()) return 3;
    return GetLastError() == kErrorInvalidHandle ? 0 : 4;
  });
  EXPECT_EQ(ExitCodeOf(child), 0);
  EXPECT_TRUE(mine->TryLock());
}

// A pause of a wait that would go on without end where no other run holds
// the lock: counted, and after the second the child's lock is made usable,
// so that a Lock that waits returns true instead of never.
std::vector<uint32_t>* g_pauses;
std::function<void()>* g_mendLock;

void RecordPause(uint32_t milliseconds) {
  g_pauses->push_back(milliseconds);
  if (g_pauses->size() == 2) (*g_mendLock)();
}

// Only a lock another holder keeps is waited for. One whose file the
// account may not open, or whose folder cannot be made (a read-only file
// system), lasts whatever the wait: TryLock and Lock both give up at once,
// Lock posting the kind's error, and the last error says why.
TEST_F(SimpleSemaphoreTest, ALockThatCannotBeOpenedOrMadeIsNotWaitedFor) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for another account and a read-only mount";
  struct CaseT {
    const char* name;
    bool asNobody;
    uint32_t lastError;
    int32_t tryLockPosts;  // TryLock posts nothing for a denial, as for a held lock
  };
  const CaseT cases[] = {
      {"a file of its own it may not open", true, kErrorAccessDenied, 0},
      {"a folder on a read-only file system", false, kErrorWriteProtect, 1},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    LockFolderC folder;
    const std::string locks = folder.Root() + "/own";
    ASSERT_EQ(mkdir(locks.c_str(), 0700), 0);
    const std::string file = locks + "/" + LockFileName(LockKindE::kMutex, "stuck", 0);
    if (c.asNobody) {
      // nobody's own lock folder, whose file it may not open.
      ASSERT_EQ(close(open(file.c_str(), O_CREAT | O_WRONLY, 0)), 0);
      for (const std::string& path : {locks, file}) {
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
      }
      ASSERT_EQ(chmod(file.c_str(), 0), 0);
    }
    pid_t child = Fork([&] {
      std::function<void()> mend;
      if (c.asNobody) {
        if (!DropToNobody()) return 10;
        mend = [&] { (void)chmod(file.c_str(), 0600); };
      } else {
        // The folder's file system read-only in the child's own namespace.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", locks.c_str(), "tmpfs", 0, "mode=0700") != 0 ||
            mount(nullptr, locks.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "mode=0700") != 0) {
          return 11;
        }
        mend = [&] { (void)mount(nullptr, locks.c_str(), nullptr, MS_REMOUNT, "mode=0700"); };
      }
      ErrBufI* buffer = getErrBuf(2);
      const int32_t before = buffer->Count();
      LockDirectoryC own(locks);
      LockPtr theirs(SimpleSemaphoreC::Create(StringC("stuck"), 0, 1, &own));
      if (theirs->TryLock()) return 1;
      if (GetLastError() != c.lastError) return 2;
      if (buffer->Count() != before + c.tryLockPosts) return 8;
      std::vector<uint32_t> pauses;
      g_pauses = &pauses;
      g_mendLock = &mend;
      SimpleSemaphoreC::SetRetrySleep(RecordPause);
      if (theirs->Lock()) return 3;  // waited until the lock was mended
      if (!pauses.empty()) return 4;
      if (GetLastError() != c.lastError) return 5;
      // Lock posts the mutex's error for the name.
      if (buffer->Count() != before + c.tryLockPosts + 1) return 6;
      ErrEntryI* posted = buffer->GetEntry(static_cast<uint32_t>(buffer->Count() - 1));
      if (posted->GetCode() != 0xE10E0016u ||
          posted->GetText().ToStdString() != "Unknown mutex error for Global\\stuck") {
        return 7;
      }
      return 0;
    });
    EXPECT_EQ(ExitCodeOf(child), 0);
  }
}

TEST_F(SimpleSemaphoreTest, CreationFailuresPostTheKindsError) {
  // A link planted where the mutex's file belongs (in a folder an earlier
  // version opened to every account), a folder that cannot exist, and
  // counts Windows refuses.
  std::filesystem::create_directories(folder_.Locks());
  chmod(folder_.Locks().c_str(), 01777);
  ASSERT_EQ(symlink("/etc/passwd", folder_.MutexFile("planted").c_str()), 0);
  ASSERT_EQ(
      symlink("/etc/passwd",
              (folder_.Locks() + "/" + LockFileName(LockKindE::kSemaphore, "planted", 0)).c_str()),
      0);
  { std::ofstream file(folder_.Root() + "/plain"); }
  LockDirectoryC below(folder_.Root() + "/plain/locks");

  struct CaseT {
    const char* what;
    int32_t initial, maximum;
    LockDirectoryC* directory;
    uint32_t code;
    const char* text;
    uint32_t lastError;
  } cases[] = {
      {"link, mutex", 0, 1, folder_.Directory(), 0xE10E0014u,
       "Duplicate system resource used for mutex name Global\\planted", kErrorInvalidHandle},
      {"link, semaphore", 1, 2, folder_.Directory(), 0xE10E000Au,
       "Duplicate system resource used for semaphore name Global\\planted", kErrorInvalidHandle},
      {"no folder, mutex", 0, 1, &below, 0xE10E0015u, "Invalid mutex name Global\\planted",
       kErrorPathNotFound},
      {"no folder, semaphore", 0, 3, &below, 0xE10E000Bu, "Invalid semaphore name Global\\planted",
       kErrorPathNotFound},
      {"counts", 2, 1, folder_.Directory(), 0xE10E000Cu,
       "Unknown semaphore error for Global\\planted", kErrorInvalidParameter},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    LockPtr lock(SimpleSemaphoreC::Create(StringC("planted"), c.initial, c.maximum, c.directory));
    int32_t before = Posted();
    EXPECT_FALSE(lock->Lock());  // Lock gives up too: only another holder is waited for
    EXPECT_EQ(GetLastError(), c.lastError);
    ASSERT_EQ(Posted(), before + 1);
    EXPECT_EQ(Last()->GetCode(), c.code);
    EXPECT_EQ(Last()->GetText().ToStdString(), c.text);
    EXPECT_EQ(Last()->GetSeverity(), 4);
  }
}

TEST_F(SimpleSemaphoreTest, NamesWithSlashesAndDotsStayInTheFolderAndApart) {
  const char* names[] = {"../../escape",
                         "a/b",
                         "a%2Fb",
                         "..",
                         ".",
                         "",
                         "/var/lib/tessvale/ProgramData/Tessvale Corp/cache/catalog.xml"};
  std::vector<LockPtr> locks;
  for (const char* name : names) {
    locks.push_back(MakeMutex(folder_, name));
    EXPECT_TRUE(locks.back()->TryLock()) << name;  // held together: all distinct
  }
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Locks())) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    ++files;
  }
  // The unnamed mutex is the process's own and has no file.
  EXPECT_EQ(files, std::size(names) - 1);
  size_t rootEntries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Root())) {
    (void)entry;
    ++rootEntries;
  }
  EXPECT_EQ(rootEntries, 1u);  // only the lock folder: nothing escaped
}

}  // namespace

// Child processes: start, standard descriptors, wait and exit code.
#include "platform/process/ProcessC.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/trace/TraceVarRefC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/system/SystemInfoOS.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/process/ChildReaper.h"
#include "os/process/ProcessStop.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "os/window/Window.h"
#include "platform/FileServiceC.h"
#include "platform/process/CommandLineWords.h"
#include "platform/process/UserTokenC.h"
#include "platform/streams/FileStatusCodes.h"
#include "platform/streams/OutputStreamC.h"

// Starts a child process, connects its standard descriptors, passes on its captured output and
// collects its exit code. Redirections and arguments are set first; Start then joins the arguments
// into a command line, which Spawn splits again into the vector for posix_spawn, or for fork and
// exec when a token is given. Wait pumps output and handles window messages until the child ends,
// and GetExitCode delivers the result. After a successful start ReapIfEnded collects the child,
// and reaped_ keeps a pid that is already collected from being waited for or signalled again.
extern char** environ;

namespace {

TraceVarRefC g_trace("Communication/Process");

constexpr int32_t kPumpBlock = 1024;

// A pidfd stays tied to one process, while a pid can be reused once the child is reaped. The
// result is -1 where the kernel lacks the call.
int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool PidfdSignal(int pidfd, int signal) {
  return syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

std::string System8Bytes(const StringC& text) {
  char* bytes = text.ToSystem8();
  // The bytes are copied before the buffer goes back to text, which has to free it. A null
  // conversion gives an empty string.
  std::string out = bytes != nullptr ? std::string(bytes) : std::string();
  if (bytes != nullptr) text.FreeSystem8(bytes);
  return out;
}

// The file a program word names: a word with a separator or a drive is a
// name for the path mapper; a bare name is left for the PATH search.
bool ResolveProgram(const std::string& word, std::string* path, bool* search) {
  // "C:tool" counts as named because of its drive, while "tool" is left for the PATH search.
  bool named =
      word.find_first_of("\\/") != std::string::npos || (word.size() >= 2 && word[1] == ':');
  *search = !named;
  if (!named) {
    *path = word;
    return !word.empty();
  }
  // A word that starts with a slash and has no backslash is already a Linux path and is used
  // without mapping. front() is valid because a named word is never empty.
  if (word.front() == '/' && word.find('\\') == std::string::npos) {
    *path = word;
    return true;
  }
  uint32_t error = Platform().PathMapper().MapName(word, path);
  if (error != kErrorSuccess) {
    // Spawn reads the reason back through GetLastError.
    SetLastError(error);
    return false;
  }
  return true;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  // The pointers lead into the strings' own buffers, so texts must outlive the result and stay
  // unchanged. The null added at the end is the terminator that exec expects.
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Writes errno's value to fd and leaves: the child half of a start under
// another account (only async-signal-safe calls after the fork).
[[noreturn]] void ChildFail(int fd, int error) {
  // So small a write to a pipe is not split, so the parent reads a whole error number or nothing.
  ssize_t ignored = write(fd, &error, sizeof error);
  (void)ignored;
  // _exit skips the exit handlers and the stdio buffers copied from the parent, which exit would
  // run and flush a second time.
  _exit(127);
}

}  // namespace

// ---- standard descriptors

ProcessC::StdIODescC::StdIODescC(int32_t kind, int callerHandle)
    : kind_(kind),
      callerHandle_(callerHandle),
      childHandle_(callerHandle),
      fileName_(StringC("NUL:", "ascii")) {}

ProcessC::StdIODescC::~StdIODescC() { CloseOwn(); }

void ProcessC::StdIODescC::CloseOwn() {
  // Only a file opened by OpenWithFlags is closed here. A handle passed to SetHandle stays with
  // its giver, and a pipe's ends stay with the pipe.
  if (ownHandle_ >= 0) {
    (void)CloseHandleChecked(ownHandle_);
    ownHandle_ = -1;
  }
}

int32_t ProcessC::StdIODescC::SetHandle(int handle) {
  // Whatever was redirected before is released first. A negative handle then returns to the
  // caller's own descriptor, which means no redirection.
  CloseOwn();
  pipe_.reset();
  childHandle_ = handle >= 0 ? handle : callerHandle_;
  return 0;
}

int32_t ProcessC::StdIODescC::OpenWithFlags(const FileNameC* name, int flags) {
  // No name is no error: the present redirection stays.
  if (name == nullptr) return 0;
  std::string path;
  uint32_t error = Platform().PathMapper().MapName(name->GetNormalizedName().ToStdString(), &path);
  if (error != kErrorSuccess) return HresultFromWin32(error);
  // Close-on-exec keeps this descriptor out of other children; this child gets its copy through
  // dup2. The mode counts only when the file is created.
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return HresultFromErrno(errno);
  int32_t status = SetHandle(fd);
  if (status < 0) {
    close(fd);
    return status;
  }
  // Set only after SetHandle, which closes the handle owned before and would otherwise close the
  // new file at once.
  ownHandle_ = fd;
  fileName_ = *name;
  return 0;
}

ProcessC::StdInDescC::StdInDescC() : StdIODescC(0, STDIN_FILENO) {}

int32_t ProcessC::StdInDescC::OpenFile(const FileNameC* name) {
  return OpenWithFlags(name, O_RDONLY);
}

int32_t ProcessC::StdInDescC::UsePipe(OutputStreamC* /*sink*/) { return kStatusNotImplemented; }

ProcessC::StdOutDescC::StdOutDescC() : StdIODescC(1, STDOUT_FILENO) {}
ProcessC::StdOutDescC::StdOutDescC(int callerHandle) : StdIODescC(1, callerHandle) {}
ProcessC::StdErrDescC::StdErrDescC() : StdOutDescC(STDERR_FILENO) {}

int32_t ProcessC::StdOutDescC::OpenFile(const FileNameC* name) {
  return OpenWithFlags(name, O_WRONLY | O_CREAT | O_TRUNC);
}

int32_t ProcessC::StdOutDescC::AfterStart() {
  if (pipe_ == nullptr) {
    // The child has its own copy of the file by now, so the parent's is no longer needed.
    CloseOwn();
    return 0;
  }
  // The child holds the only write end now, so the pipe ends when it (and
  // whatever it handed the descriptor to) is gone.
  return pipe_->CloseWriteEnd();
}

int ProcessC::StdOutDescC::GetPipeReadHandle() {
  return pipe_ != nullptr ? pipe_->GetInputHandle() : -1;
}

int32_t ProcessC::StdOutDescC::UsePipe(OutputStreamC* sink) {
  // The sink is kept as a plain pointer and written to during Wait, so it must live until Wait
  // returns.
  sink_ = sink;
  auto pipe = std::make_unique<CommPipeC>(false, true);
  int32_t status = SetHandle(pipe->GetOutputHandle());
  // The pipe is stored after SetHandle, because SetHandle resets pipe_ and would destroy the new
  // pipe.
  if (status >= 0) pipe_ = std::move(pipe);
  return status;
}

// Moves at most one block and waits if the pipe is empty. A result of 0 means there may be more;
// the end of the pipe comes back as a broken pipe failure, which stops the draining loop in Wait.
int32_t ProcessC::StdOutDescC::PumpPipe() {
  int fd = GetPipeReadHandle();
  if (fd < 0) return HresultFromWin32(kErrorInvalidHandle);
  char buffer[kPumpBlock];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HresultFromErrno(errno);
    if (n == 0) return HresultFromWin32(kErrorBrokenPipe);
    if (sink_ != nullptr) {
      ErrBufI* errors = getErrBuf(2);
      // A failing sink is reported by the return value alone; the buffer is taken back to its
      // state before the write. Without a sink the bytes are read and dropped.
      uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
      int32_t status = sink_->write(buffer, static_cast<int32_t>(n));
      if (errors != nullptr) errors->RecoverTo(mark);
      if (status < 0) return status;
    }
    return 0;
  }
}

// ---- the process

ProcessC::ProcessC() = default;

ProcessC::~ProcessC() {
  if (userToken_ != nullptr) {
    int32_t code = 0;
    // The logon is cleaned up only when the exit code is known, not under a child that still runs.
    if (GetExitCode(&code) == 0) CleanUpLogon();
  }
  // A child nobody waited for is reaped now when it has ended, else by the
  // process's reaper when it ends: it never stays a zombie.
  if (pid_ > 0 && !ReapIfEnded(false)) {
    ReapChildWhenEnded(pid_, processHandle_);
    // The handle has gone to the reaper with the pid, so it must not be closed below.
    processHandle_ = -1;
  }
  if (processHandle_ >= 0) close(processHandle_);
}

void ProcessC::SetArguments(const StringArrayC& arguments) {
  // CopyStringArray only appends, so the old arguments have to go first.
  arguments_.RemoveAll();
  CopyStringArray(&arguments_, arguments);
}

void ProcessC::SetEnvironment(const StringArrayC& environment) {
  // Once set, even an empty list replaces the inherited environment; with no list the child gets
  // the parent's or the token's.
  environment_ = std::make_unique<StringArrayC>();
  CopyStringArray(environment_.get(), environment);
}

void ProcessC::SetHidden(bool hidden) {
  if (hidden) {
    startFlags_ |= kStartfUseShowWindow;
  } else {
    startFlags_ &= ~kStartfUseShowWindow;
  }
}

void ProcessC::SetStartFeedback(bool feedback) {
  if (feedback) {
    // The two feedback bits exclude each other, so setting one clears the other.
    startFlags_ = (startFlags_ | kStartfForceOnFeedback) & ~kStartfForceOffFeedback;
  } else {
    startFlags_ = (startFlags_ | kStartfForceOffFeedback) & ~kStartfForceOnFeedback;
  }
}

void ProcessC::SetWorkingDirectory(const FileNameC* directory) {
  workingDirectory_.reset(directory != nullptr ? new FileNameC(*directory) : nullptr);
}

void ProcessC::SetLogon(const StringC& user, const StringC& password, const StringC& domain,
                        uint32_t logonType) {
  // The values are only stored here. A user name that is not empty makes Start take the logon
  // path.
  userName_ = user;
  password_ = password;
  domain_ = domain;
  logonType_ = logonType;
}

void ProcessC::SetUserToken(std::unique_ptr<UserTokenC> token) { userToken_ = std::move(token); }

int32_t ProcessC::Start(bool suspended) {
  if (arguments_.Count() == 0) return kComInvalidArg;
  // The arguments pass through one command line, as on Windows, so quotes inside an argument act
  // as quoting: an argument "a b" that carries its own quotes is joined unchanged and reaches the
  // child as a b without them.
  StringC commandLine = JoinCommandLine(arguments_, kCmdQuoteIfNeeded);
  if (g_trace.IsEnabled()) g_trace.Print("Creating child process '%s'\n", Args(commandLine));

  // A descriptor counts as redirected when its child handle differs from the caller's own.
  bool inherit = stdIn.ChildHandle() != stdIn.CallerHandle() ||
                 stdOut.ChildHandle() != stdOut.CallerHandle() ||
                 stdErr.ChildHandle() != stdErr.CallerHandle();
  if (inherit) startFlags_ |= kStartfUseStdHandles;
  if (suspended) {
    creationFlags_ |= kCreateSuspended;
    return kStatusNotImplemented;
  }
  if (g_trace.IsEnabled()) {
    g_trace.Print("Username: '%s', Domain: '%s'\n", Args(userName_).Add(domain_));
  }
  ErrBufI* errors = getErrBuf(2);
  // Start reports by its return value: the buffer is taken back to this mark before returning,
  // whatever was posted on the way.
  uint32_t mark = errors != nullptr ? errors->GetMark() : 0;

  int32_t status;
  if (userName_.IsEmpty() && userToken_ == nullptr) {
    status = CreateAsCurrentUser(commandLine, inherit);
    if (status < 0) {
      // The low 16 bits of such a status are the Win32 code: 0x80070002 gives 2, file not found.
      PostWin32Error(static_cast<uint32_t>(status) & 0xFFFF);
      if (g_trace.IsEnabled()) {
        g_trace.Print("CreateProcess failed: error %#lx\n",
                      Args(static_cast<unsigned long>(static_cast<uint32_t>(status))));
      }
      if (status == HresultFromWin32(kErrorFileNotFound) && IsWow64()) {
        // A 32-bit program on 64-bit Windows can miss a program that file
        // system redirection hides; Linux redirects nothing, but the retry
        // keeps the order of calls the agent expects.
        void* oldValue = nullptr;
        FileServiceI* files = GetFileService();
        bool disabled = files != nullptr && files->DisableWow64Redirection(&oldValue) == 0;
        // Only a successful retry changes the result; after a second failure the caller still gets
        // the first status.
        int32_t retry = CreateAsCurrentUser(commandLine, inherit);
        if (retry < 0) {
          if (g_trace.IsEnabled()) {
            g_trace.Print("CreateProcess without WOW64 redirect failed: error %#lx\n",
                          Args(static_cast<unsigned long>(static_cast<uint32_t>(retry))));
          }
        } else {
          status = 0;
        }
        // disabled is true only when files is not null, so the pointer needs no second test.
        if (disabled) (void)files->RevertWow64Redirection(oldValue);
      }
    }
  } else {
    status = CreateWithLogon(commandLine, inherit);
  }

  if (status >= 0) {
    // The parent's copies may go only after the child has its own. A failed start skips this and
    // leaves the redirections open.
    exitCode_ = -1;
    (void)stdIn.AfterStart();
    (void)stdOut.AfterStart();
    (void)stdErr.AfterStart();
  }
  if (g_trace.IsEnabled()) {
    g_trace.Print("Process creation result %#lx\n",
                  Args(static_cast<unsigned long>(static_cast<uint32_t>(status))));
  }
  if (errors != nullptr) errors->RecoverTo(mark);
  return status;
}

int32_t ProcessC::CreateAsCurrentUser(const StringC& commandLine, bool /*inherit*/) {
  return Spawn(commandLine, nullptr);
}

// Prepares the vector, program path, directory and environment before any process exists, so that
// a bad name fails early. Failures are returned, not posted, and the members describing the child
// change only at the end, after success. The mapped path is what runs, while the first argument
// stays as it was written.
int32_t ProcessC::Spawn(const StringC& commandLine, const UserTokenC* token) {
  std::vector<std::string> argv = SplitProgramArguments(System8Bytes(commandLine));
  if (argv.empty()) return HresultFromWin32(kErrorFileNotFound);
  std::string program;
  bool search = false;
  if (!ResolveProgram(argv.front(), &program, &search)) {
    uint32_t error = GetLastError();
    // An error of 0 would turn into a success status, so file not found takes its place.
    return HresultFromWin32(error != 0 ? error : kErrorFileNotFound);
  }
  std::string directory;
  if (workingDirectory_ != nullptr) {
    uint32_t error = Platform().PathMapper().MapName(
        workingDirectory_->GetNormalizedName().ToStdString(), &directory);
    if (error != kErrorSuccess) return HresultFromWin32(error);
  }

  std::vector<std::string> envTexts;
  bool ownEnvironment = environment_ != nullptr;
  if (ownEnvironment) {
    // An environment set by the caller wins over the one the token would build.
    for (uint32_t i = 0; i < environment_->Count(); ++i) {
      envTexts.push_back(System8Bytes(*environment_->At(i)));
    }
  } else if (token != nullptr) {
    envTexts = token->EnvironmentBlock(environ);
    ownEnvironment = true;
  }
  std::vector<char*> argPointers = Pointers(argv);
  // From here on argv and envTexts must not change, because the pointers lead into them.
  std::vector<char*> envPointers = Pointers(envTexts);
  // An own environment without entries still gives a valid block holding just the null, so the
  // child starts with no variables.
  char** envp = ownEnvironment ? envPointers.data() : environ;

  int fds[3] = {stdIn.ChildHandle(), stdOut.ChildHandle(), stdErr.ChildHandle()};
  int callers[3] = {stdIn.CallerHandle(), stdOut.CallerHandle(), stdErr.CallerHandle()};
  pid_t pid = -1;

  if (token == nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int i = 0; i < 3; ++i) {
      // The actions run in the order they are added: the copies to 0, 1 and 2 must be made before
      // everything from 3 up is closed, the sources included. A descriptor made by dup2 is not
      // close-on-exec, so it survives into the program.
      if (fds[i] != callers[i]) posix_spawn_file_actions_adddup2(&actions, fds[i], i);
    }
    // Windows hands a child only the handles it is meant to inherit: close
    // everything else the process may hold without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored and blocked signals would pass through exec, and the child could then miss a request
    // to stop. It starts with default handling and nothing blocked.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    short spawnFlags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownProcessGroup_) {
      // Group 0 makes the child the leader of a new group numbered like its pid, which is what
      // lets Terminate signal -pid_.
      posix_spawnattr_setpgroup(&attributes, 0);
      spawnFlags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, spawnFlags);
    int rc =
        search
            ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argPointers.data(), envp)
            : posix_spawn(&pid, program.c_str(), &actions, &attributes, argPointers.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself and need not set errno.
    if (rc != 0) return HresultFromErrno(rc);
  } else {
    // posix_spawn cannot change the identity: fork, drop to the account,
    // exec. The child reports a failure through a close-on-exec pipe.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return HresultFromErrno(errno);
    const std::vector<gid_t>& groups = token->Groups();
    pid = fork();
    if (pid < 0) {
      // errno is saved first because the two closes may overwrite it.
      int error = errno;
      close(report[0]);
      close(report[1]);
      return HresultFromErrno(error);
    }
    if (pid == 0) {
      close(report[0]);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int i = 0; i < 3; ++i) {
        if (fds[i] != callers[i] && dup2(fds[i], i) < 0) ChildFail(report[1], errno);
      }
      // Groups and gid must change while the process still has its privileges; after setuid to an
      // ordinary account both calls would be refused.
      if (setgroups(groups.size(), groups.data()) != 0) ChildFail(report[1], errno);
      if (setgid(token->Gid()) != 0) ChildFail(report[1], errno);
      if (setuid(token->Uid()) != 0) ChildFail(report[1], errno);
      // The change comes after setuid, so the account's own rights decide whether the directory
      // can be entered.
      if (!directory.empty() && chdir(directory.c_str()) != 0) ChildFail(report[1], errno);
      if (search) {
        execvpe(program.c_str(), argPointers.data(), envp);
      } else {
        execve(program.c_str(), argPointers.data(), envp);
      }
      // Reached only when exec failed, since a successful exec does not return.
      ChildFail(report[1], errno);
    }
    // The parent's write end must be closed before reading, or the read would never see the end of
    // the pipe.
    close(report[1]);
    int error = 0;
    ssize_t got;
    do {
      got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // A successful exec closes the child's end and the read gives 0 bytes. A full error number
    // means the program never started.
    if (got == static_cast<ssize_t>(sizeof error)) {
      int status = 0;
      // The failed child is collected here, because its pid is not stored and nothing else would
      // wait for it.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return HresultFromErrno(error);
    }
  }

  pid_ = pid;
  reaped_ = false;
  // -1 means that Terminate has not been called for this child.
  terminatedWith_ = -1;
  stopped_ = false;
  // If this fails the start still counts; Wait then polls with waitpid, and Terminate signals by
  // pid.
  processHandle_ = PidfdOpen(pid);
  return 0;
}

bool ProcessC::ReapIfEnded(bool block) {
  // A pid can be waited for only once, so later calls rely on the stored exit code.
  if (reaped_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  // With WNOHANG, 0 means the child is still running.
  if (got == 0) return false;
  if (got < 0) {
    // GetExitCode tells a failed wait from a running child by this error, as both answer false.
    SetLastErrorFromErrno(errno);
    return false;
  }
  reaped_ = true;
  if (WIFEXITED(status)) {
    exitCode_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    int signal = WTERMSIG(status);
    // After Terminate(1) the SIGKILL reads as exit code 1, the code the caller asked for. Without
    // it the shell's convention applies: a kill from elsewhere gives 128 + 9 = 137.
    exitCode_ = (terminatedWith_ >= 0 && signal == SIGKILL) ? terminatedWith_ : 128 + signal;
  } else {
    exitCode_ = 1;
  }
  return true;
}

bool ProcessC::Terminate(int32_t exitCode) {
  // Once the child is reaped its pid may belong to another process, so no signal is sent.
  if (pid_ <= 0 || reaped_) return false;
  // Stored before the signal, so that whoever reaps the child finds the code in place. A true
  // result means only that the signal was sent; the child still has to be reaped.
  terminatedWith_ = exitCode;
  // The group first: the child's own processes could otherwise keep its
  // output pipe open after it ended.
  if (ownProcessGroup_)
    IgnoreStatus(kill(-pid_, SIGKILL), "a process group gone already needs no kill");
  if (processHandle_ >= 0) return PidfdSignal(processHandle_, SIGKILL);
  return kill(pid_, SIGKILL) == 0;
}

int32_t ProcessC::Wait(WaitCallbackT callback, void* context, uint32_t intervalMs) {
  if (pid_ <= 0) return 0;
  using Clock = std::chrono::steady_clock;
  Clock::time_point last = Clock::now();
  MessageQueueI& queue = ThreadMessageQueue();
  // The first pass does not block, so output and messages already waiting are handled at once.
  uint32_t timeout = 0;
  StdOutDescC* outputs[2] = {&stdOut, &stdErr};
  for (;;) {
    uint32_t count = processHandle_ >= 0 ? 1 : 0;
    uint32_t result =
        queue.MsgWaitForMultipleObjects(count, &processHandle_, false, timeout, kQsAllInput);
    // The handle only tells that the child has ended. It is not reaped here; GetExitCode or the
    // destructor does that.
    if (count == 1 && result == kWaitObject0) break;
    // Without a pidfd (an old kernel) the end is found by asking.
    if (count == 0 && ReapIfEnded(false)) break;
    timeout = 100;
    for (StdOutDescC* output : outputs) {
      if (output->Sink() == nullptr || output->Pipe() == nullptr) continue;
      int32_t available = output->Pipe()->Available();
      // PumpPipe would block on an empty pipe and hold up the messages and the callback, so it is
      // called only when bytes are waiting.
      if (available > 0) {
        (void)output->PumpPipe();
        // More may be waiting, so the next pass does not sleep. One block moves per pass: 3000
        // bytes take three, of 1024, 1024 and 952.
        timeout = 0;
      }
    }
    // Taken out through the window layer, which gives a key the window it
    // is for: the run's windows (an open menu) take their keys and clicks
    // while the child runs, none is dropped.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == kWmQuit) {
        // The quit message is meant for the outer message loop, so it is posted again. Leaving
        // this loop at once keeps it from being fetched over and over.
        queue.PostQuitMessage(static_cast<int32_t>(message.wParam));
        break;
      }
      if (messageFilter_ != nullptr) {
        // A filter takes the place of translating and dispatching; it gets every message except
        // quit.
        messageFilter_(&message);
        continue;
      }
      (void)TranslateMessage(&message);
      (void)DispatchMessageA(&message);
    }
    // A stop of the process (a signal) or its user's cancel ends the child
    // as a callback that answers false does; the wait then ends with it.
    if (ProcessWaitsEnd() && !stopped_) {
      // The flag makes this kill happen once, though the loop runs on until the child is really
      // gone.
      stopped_ = true;
      Terminate(1);
    }
    if (callback != nullptr) {
      Clock::time_point now = Clock::now();
      // The interval is a minimum: an idle pass can sleep 100 ms, so an interval of 50 may be
      // stretched to about 100. The first call comes one interval after Wait began.
      if (now - last >= std::chrono::milliseconds(intervalMs)) {
        last = now;
        if (!callback(this, context)) Terminate(1);
      }
    }
  }
  for (StdOutDescC* output : outputs) {
    if (output->Sink() == nullptr || output->Pipe() == nullptr) continue;
    // The child may have left output in the pipe. Reading goes on until every holder of the write
    // end is gone, which includes processes the child started, or until the sink fails.
    while (output->PumpPipe() == 0) {
    }
  }
  return 0;
}

int32_t ProcessC::GetExitCode(int32_t* out) {
  if (out == nullptr) return kComPointer;
  *out = 0;
  if (pid_ <= 0) return kStatusProcessNotStarted;
  if (!reaped_) {
    // An error left from earlier would look like a failed wait, so it is cleared before asking.
    SetLastError(0);
    if (!ReapIfEnded(false)) {
      uint32_t error = GetLastError();
      if (error != 0) {
        // The wait itself failed, so no exit code can be known.
        exitCode_ = -1;
        return HresultFromWin32(error);
      }
      return kStatusProcessRunning;
    }
  }
  *out = exitCode_;
  return 0;
}

void CopyStringArray(StringArrayC* to, const StringArrayC& from) {
  // Entries are added behind those already there. The two arrays must differ, since appending to
  // the source would raise its count with each step and the loop would not end.
  for (uint32_t i = 0; i < from.Count(); ++i) to->Append(*from.At(i));
}

// ProcessC: one child program, started with posix_spawn from an argument
// vector (never through a shell), with its standard descriptors redirected
// to files or to pipes, waited for while the thread's message queue keeps
// running, and asked for its exit code.
//
// The child's words are kept as Windows shapes them: one command line
// (JoinCommandLine with kCmdQuoteIfNeeded) that is traced and logged, and
// from which the argument vector is derived with the Windows C runtime's
// rules (SplitProgramArguments), so a child sees exactly the words a
// Windows child's runtime would give it and never a literal quote that
// only grouped blanks. A program word naming a path ("C:\tools\x",
// "/usr/bin/x") goes through the path mapper; a bare name is looked up on
// the PATH.
//
// The process handle is a pidfd; the wait watches it through the thread's
// message queue (MsgWaitForMultipleObjects) and the exit code comes from
// waitpid. A child killed by a signal reports 128 + the signal number; a
// child the wait's callback ended reports 1.
//
// Starting as another user (a user token) is in RunAsUser.cpp.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>

#include "common/containers/StringArrayC.h"
#include "common/text/StringC.h"
#include "os/msgqueue/MessageQueueI.h"
#include "platform/FileNameC.h"
#include "platform/process/FDStreamC.h"

class OutputStreamC;
class UserTokenC;

// Start-up flags.
constexpr uint32_t kStartfUseShowWindow = 0x1;
constexpr uint32_t kStartfForceOnFeedback = 0x40;
constexpr uint32_t kStartfForceOffFeedback = 0x80;
constexpr uint32_t kStartfUseStdHandles = 0x100;
// Creation flags.
constexpr uint32_t kCreateSuspended = 0x4;
constexpr uint32_t kNormalPriorityClass = 0x20;
constexpr uint32_t kCreateUnicodeEnvironment = 0x400;
constexpr uint32_t kCreateSeparateWowVdm = 0x800;
// Logon types.
constexpr uint32_t kLogon32LogonInteractive = 2;

using ProcessMessageFilterT = void (*)(MsgT* message);

class ProcessC {
 public:
  // Where one of the child's standard descriptors goes. The caller's own
  // descriptor (0, 1 or 2) unless redirected to a file or a pipe.
  class StdIODescC {
   public:
    StdIODescC(int32_t kind, int callerHandle);
    virtual ~StdIODescC();
    StdIODescC(const StdIODescC&) = delete;
    StdIODescC& operator=(const StdIODescC&) = delete;

    // Redirects to the file (through the path mapper); null does nothing.
    // 0, or the Win32 status of the failed open.
    [[nodiscard]] virtual int32_t OpenFile(const FileNameC* name) = 0;
    // Closes the descriptor's own file and pipe; the child gets handle, or
    // the caller's own descriptor for a negative one. Returns 0.
    virtual int32_t SetHandle(int handle);
    // The parent's clean-up once the child holds its copies.
    virtual int32_t AfterStart() = 0;
    virtual int GetPipeReadHandle() = 0;
    // Input: 0x80004001, nothing stored. Output: the child's output goes
    // into sink through a pipe that ProcessC::Wait drains.
    [[nodiscard]] virtual int32_t UsePipe(OutputStreamC* sink) = 0;

    int32_t Kind() const { return kind_; }
    int CallerHandle() const { return callerHandle_; }
    int ChildHandle() const { return childHandle_; }
    OutputStreamC* Sink() const { return sink_; }
    CommPipeC* Pipe() const { return pipe_.get(); }

   protected:
    int32_t OpenWithFlags(const FileNameC* name, int flags);
    void CloseOwn();

    int32_t kind_;
    int callerHandle_;
    int childHandle_;
    int ownHandle_ = -1;
    std::unique_ptr<CommPipeC> pipe_;
    FileNameC fileName_;
    OutputStreamC* sink_ = nullptr;
  };

  class StdInDescC : public StdIODescC {
   public:
    StdInDescC();
    [[nodiscard]] int32_t OpenFile(const FileNameC* name) override;
    int32_t AfterStart() override { return 0; }
    int GetPipeReadHandle() override { return -1; }
    [[nodiscard]] int32_t UsePipe(OutputStreamC* sink) override;
  };

  class StdOutDescC : public StdIODescC {
   public:
    StdOutDescC();
    [[nodiscard]] int32_t OpenFile(const FileNameC* name) override;
    int32_t AfterStart() override;
    int GetPipeReadHandle() override;
    [[nodiscard]] int32_t UsePipe(OutputStreamC* sink) override;
    // Reads at most 1024 bytes from the pipe into the sink. 0, or the
    // Win32 status of the failed read: ERROR_BROKEN_PIPE once every writer
    // is gone and the pipe is empty. Nothing is posted.
    int32_t PumpPipe();

   protected:
    explicit StdOutDescC(int callerHandle);
  };

  class StdErrDescC : public StdOutDescC {
   public:
    StdErrDescC();
  };

  // The callback of Wait: false ends the child (exit code 1).
  using WaitCallbackT = bool (*)(ProcessC* process, void* context);

  ProcessC();
  // A child still running keeps running; it is reaped when it ends
  // (os/process/ChildReaper.h), so none stays a zombie. A child started
  // under a user token is cleaned up after when it has ended (RunAsUser.cpp).
  ~ProcessC();
  ProcessC(const ProcessC&) = delete;
  ProcessC& operator=(const ProcessC&) = delete;

  void SetArguments(const StringArrayC& arguments);
  // Entries "name=value"; the child gets exactly these.
  void SetEnvironment(const StringArrayC& environment);
  void SetHidden(bool hidden);
  void SetStartFeedback(bool feedback);
  void SetMessageFilter(ProcessMessageFilterT filter) { messageFilter_ = filter; }
  // Null: the caller's current folder.
  void SetWorkingDirectory(const FileNameC* directory);
  // The account to start the child as (RunAsUser.cpp).
  void SetLogon(const StringC& user, const StringC& password, const StringC& domain,
                uint32_t logonType = kLogon32LogonInteractive);
  // Takes over token (may be null).
  void SetUserToken(std::unique_ptr<UserTokenC> token);
  // Starts the child as the leader of a process group of its own, so that
  // Terminate ends it with every process it started.
  void SetOwnProcessGroup(bool own) { ownProcessGroup_ = own; }

  // 0 once the child runs; 0x80070057 without arguments; 0x80004001 for a
  // suspended start (Linux cannot hold a new process before its first
  // instruction); the Win32 status of a failed start (0x80070002 for a
  // program that is not found). Errors posted during the start are rolled
  // back: only the status reaches the caller.
  [[nodiscard]] int32_t Start(bool suspended);
  // Waits for the child to end, copying redirected output into the sinks
  // and running the thread's messages (every one: through the message
  // filter when one is set, else dispatched to its window); calls callback
  // every intervalMs (when given). A stop of the process
  // (ProcessStopRequested) ends the child as a callback's false does
  // (Stopped then tells). Returns 0; at once for a child that was never
  // started.
  int32_t Wait(WaitCallbackT callback, void* context, uint32_t intervalMs);
  // True once a stop of the process ended the child during Wait.
  bool Stopped() const { return stopped_; }
  // 0 with the exit code; 0x80004003 for null out; 0xE1AC0001 before a
  // start; 0xE1AC0002 while the child runs (out 0 then).
  [[nodiscard]] int32_t GetExitCode(int32_t* out);
  // Ends the child with exitCode, as TerminateProcess; false when there is
  // none or it has been reaped.
  bool Terminate(int32_t exitCode);

  StdInDescC stdIn;
  StdOutDescC stdOut;
  StdErrDescC stdErr;

  const StringArrayC& Arguments() const { return arguments_; }
  const StringArrayC* Environment() const { return environment_.get(); }
  uint32_t StartFlags() const { return startFlags_; }
  uint32_t CreationFlags() const { return creationFlags_; }
  int ProcessHandle() const { return processHandle_; }
  pid_t ProcessId() const { return pid_; }

 private:
  int32_t CreateAsCurrentUser(const StringC& commandLine, bool inherit);
  int32_t CreateWithLogon(const StringC& commandLine, bool inherit);
  int32_t Spawn(const StringC& commandLine, const UserTokenC* token);
  void CleanUpLogon();
  bool ReapIfEnded(bool block);

  StringArrayC arguments_;
  std::unique_ptr<FileNameC> workingDirectory_;
  int processHandle_ = -1;
  pid_t pid_ = -1;
  std::unique_ptr<StringArrayC> environment_;
  ProcessMessageFilterT messageFilter_ = nullptr;
  uint32_t startFlags_ = 0;
  uint32_t creationFlags_ = kNormalPriorityClass | kCreateSeparateWowVdm;
  std::unique_ptr<UserTokenC> userToken_;
  bool profileLoaded_ = false;
  StringC userName_;
  StringC password_;
  StringC domain_;
  uint32_t logonType_ = kLogon32LogonInteractive;
  int32_t exitCode_ = -1;
  bool reaped_ = false;
  int32_t terminatedWith_ = -1;
  bool ownProcessGroup_ = false;
  bool stopped_ = false;
};

// Copies every entry of from to the end of to.
void CopyStringArray(StringArrayC* to, const StringArrayC& from);

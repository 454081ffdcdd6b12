// Program search and start.
#include "platform/toolkit/wyk_StartProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/text/StringC.h"
#include "foundation/context/HostChannelI.h"
#include "foundation/context/WYContextC.h"
#include "foundation/errors/ErrorPosting.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/process/BuiltInPrograms.h"
#include "os/process/ChildReaper.h"
#include "os/process/ProcessStop.h"
#include "os/registry/RegistryI.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "os/window/Window.h"
#include "platform/process/CommandLineWords.h"
#include "platform/process/ProcessC.h"
#include "platform/toolkit/wyk_ListC.h"
#include "platform/toolkit/wyk_Registry.h"

extern char** environ;

namespace {

constexpr uint32_t kErrorNoAssociation = 1155;
constexpr size_t kCommandField = 1024;
constexpr size_t kBlockField = 32000;
constexpr size_t kStartRecordSize = 0x8910;
constexpr size_t kEnvRecordSize = 4 + 1024;

// Process-wide state: made on first use, never freed.
struct StateT {
  int32_t lastStartError = 0;
  std::string hostAnswer;
};

StateT& State() {
  static StateT* state = new StateT;
  return *state;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

void PutText(std::vector<char>* record, size_t offset, const std::string& text, size_t room) {
  size_t length = std::min(text.size(), room - 1);
  std::memcpy(record->data() + offset, text.data(), length);
  (*record)[offset + length] = '\0';
}

void Put32(std::vector<char>* record, size_t offset, uint32_t value) {
  std::memcpy(record->data() + offset, &value, sizeof value);
}

HostChannelI* CurrentHostChannel() {
  WYContextC* context = WYContextC::GetCurrent();
  return context != nullptr ? context->GetHostChannel() : nullptr;
}

// The result of a failed shell start by its error (below 32 as Windows'
// shell reports them); -1 keeps the result the caller had.
int32_t ResultOfShellError(uint32_t error) {
  switch (error) {
    case 0:
    case 4:
    case 8:
      return kStartOutOfResources;
    case 2:
    case 31:
      return kStartFileNotFound;
    case 3:
      return kStartPathNotFound;
    case 5:
      return kStartAccessDenied;
    case 11:
    case 27:
      return kStartBadFormat;
    case 28:
    case 29:
    case 30:
      return kStartDdeFailure;
    default:
      return error < 32 ? kStartFailed : -1;
  }
}

// Opens target with xdg-open: an http(s) address, or a file that exists.
// 0 with the opener's pidfd (or -1) in *handle and its pid in *pid; else
// the Win32 error.
uint32_t OpenWithDesktop(const std::string& directory, const std::string& file, int* handle,
                         pid_t* pid) {
  *handle = -1;
  *pid = -1;
  std::string target = directory + file;
  bool web = StartsWithNoCase(target, "http://") || StartsWithNoCase(target, "https://");
  // Addresses of any other kind find no opener here.
  if (!web && target.find("://") != std::string::npos) return kErrorNoAssociation;
  if (!web) {
    std::string path;
    uint32_t error = Platform().PathMapper().MapName(target, &path);
    if (error != kErrorSuccess) return error;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return Win32FromErrno(errno);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return kErrorNoAssociation;
    target = path;
  }
  std::string program = "xdg-open";
  char* argv[] = {program.data(), target.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  int rc = posix_spawnp(pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // Without an opener the document has no association.
  if (rc == ENOENT) return kErrorNoAssociation;
  if (rc != 0) return Win32FromErrno(rc);
  *handle = static_cast<int>(syscall(SYS_pidfd_open, *pid, 0));
  return kErrorSuccess;
}

std::string ResultText(int32_t result, const char* command) {
  struct Row {
    int32_t result;
    uint32_t code;
  } rows[] = {
      {kStartSucceeded, kMsgStartSucceeded},       {kStartOutOfResources, kMsgStartOutOfResources},
      {kStartBadFormat, kMsgStartBadFormat},       {kStartFileNotFound, kMsgStartFileNotFound},
      {kStartPathNotFound, kMsgStartPathNotFound}, {kStartDdeFailure, kMsgStartDdeFailure},
      {kStartAccessDenied, kMsgStartAccessDenied}};
  for (const Row& row : rows) {
    if (row.result != result) continue;
    std::string text = GetErrorMessage(row.code, StatusDefaultText(row.code)).ToStdString();
    if (result == kStartFileNotFound || result == kStartPathNotFound) text += command;
    return text;
  }
  if (result == kStartFailed) {
    // The system's text of the last start error: the C library's for an
    // error that came from an errno, else the code itself.
    int32_t status = State().lastStartError;
    if (const char* text = ErrnoTextOfStatus(
            static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(status) & 0xFFFFu)))) {
      return text;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Error %#lx",
                  static_cast<unsigned long>(static_cast<uint32_t>(status)));
    return text;
  }
  return GetErrorMessage(static_cast<uint32_t>(kMsgStartUnspecified),
                         StatusDefaultText(kMsgStartUnspecified))
      .ToStdString();
}

int32_t StartThroughHost(HostChannelI* channel, const char* commandLine, const std::string& block,
                         bool hidden, bool wait, bool useShell, int32_t* exitCode) {
  std::vector<char> record(kStartRecordSize, '\0');
  Put32(&record, 0, 1);
  PutText(&record, 4, commandLine, kCommandField);
  char folder[260] = {};
  if (getcwd(folder, sizeof folder) == nullptr) folder[0] = '\0';
  PutText(&record, 0x404, folder, kCommandField);
  size_t blockLength = std::min(block.size(), kBlockField);
  std::memcpy(record.data() + 0x804, block.data(), blockLength);
  Put32(&record, 0x8504, static_cast<uint32_t>(blockLength));
  record[0x8508] = hidden ? 1 : 0;
  record[0x8509] = wait ? 1 : 0;
  record[0x850A] = useShell ? 1 : 0;
  PutText(&record, 0x850B, folder, kCommandField);
  Put32(&record, 0x890C, 3);  // drive C:
  if (!channel->Send(record.data()) || !channel->Receive(record.data())) return -1;
  int32_t value = 0;
  std::memcpy(&value, record.data() + 8, sizeof value);
  if (record[4] != 0) {
    if (exitCode != nullptr) *exitCode = value;
    return kStartSucceeded;
  }
  return value;
}

// Passes at most limit bytes on to target and drops the rest.
class CappedOutputC : public OutputStreamC {
 public:
  CappedOutputC(OutputStreamC* target, size_t limit) : target_(target), room_(limit) {}
  int32_t write(const void* buffer, int32_t length) override {
    if (length <= 0 || room_ == 0) return 0;
    size_t take = std::min(room_, static_cast<size_t>(length));
    room_ -= take;
    return target_->write(buffer, static_cast<int32_t>(take));
  }
  int32_t Flush() override { return target_->Flush(); }
  int32_t SetSize(int64_t size) override { return target_->SetSize(size); }

 private:
  OutputStreamC* target_;
  size_t room_;
};

struct DeadlineT {
  std::chrono::steady_clock::time_point at;
  bool passed = false;
};

bool BeforeDeadline(ProcessC* /*process*/, void* context) {
  auto* deadline = static_cast<DeadlineT*>(context);
  if (std::chrono::steady_clock::now() < deadline->at) return true;
  deadline->passed = true;
  return false;
}

// Runs a built-in program: its words as the Windows runtime splits them.
int32_t RunBuiltIn(BuiltInProgramT program, const char* line, OutputStreamC* output,
                   int32_t* exitCode) {
  std::vector<std::string> arguments = SplitProgramArguments(line);
  std::string text;
  int32_t code = program(arguments, &text);
  if (output != nullptr && !text.empty() &&
      output->write(text.data(), static_cast<int32_t>(text.size())) != 0) {
    return kStartFailed;
  }
  if (exitCode != nullptr) *exitCode = code;
  return kStartSucceeded;
}

}  // namespace

int32_t wyk_LastStartError() { return State().lastStartError; }

uint32_t wyk_SecondsToMilliseconds(uint32_t seconds) { return seconds * 1000; }

int32_t wyk_ResultOfStatus(int32_t status) {
  if (status == 0) return kStartSucceeded;
  if ((static_cast<uint32_t>(status) & 0xFFFF0000u) != 0x80070000u) return kStartFailed;
  switch (static_cast<uint32_t>(status) & 0xFFFF) {
    case 2:
      return kStartFileNotFound;
    case 3:
      return kStartPathNotFound;
    case 5:
      return kStartAccessDenied;
    case 4:
    case 8:
    case 14:
    case 89:
    case 155:
    case 164:
      return kStartOutOfResources;
    case 11:
    case 129:
    case 182:
    case 188:
    case 189:
    case 190:
    case 191:
    case 192:
    case 193:
    case 216:
    case 1150:
    case 1151:
    case 1153:
      return kStartBadFormat;
    default:
      return kStartFailed;
  }
}

void wyk_DispatchMessage(MsgT* message) {
  if (message == nullptr) return;
  WYContextC* context = WYContextC::GetCurrent();
  if (context != nullptr && context->HasInteractionManager()) {
    context->GetInteractionManager()->DispatchMessage(message);
    return;
  }
  (void)TranslateMessage(message);
  (void)DispatchMessageA(message);
}

void wyk_WaitWithMessages(int handle) {
  MessageQueueI& queue = ThreadMessageQueue();
  for (;;) {
    if (ProcessWaitsEnd()) return;
    uint32_t count = handle >= 0 ? 1 : 0;
    uint32_t result = queue.MsgWaitForMultipleObjects(count, &handle, false, 100, kQsAllInput);
    if (result != count && result != kWaitTimeout) return;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == kWmQuit) {
        queue.PostQuitMessage(static_cast<int32_t>(message.wParam));
        break;
      }
      wyk_DispatchMessage(&message);
    }
    if (count == 0) return;
  }
}

const char* wyk_GetEnv(const char* name) {
  HostChannelI* channel = CurrentHostChannel();
  if (channel == nullptr) return name != nullptr ? std::getenv(name) : nullptr;
  std::vector<char> record(kEnvRecordSize, '\0');
  Put32(&record, 0, 6);
  PutText(&record, 4, name != nullptr ? name : "", kEnvRecordSize - 4);
  if (!channel->Send(record.data()) || !channel->Receive(record.data())) return nullptr;
  uint32_t code = 0;
  std::memcpy(&code, record.data(), sizeof code);
  record.back() = '\0';
  if (code != 7 || record[4] == '\0') return nullptr;
  State().hostAnswer = record.data() + 4;
  return State().hostAnswer.c_str();
}

std::string wyk_FirstWord(const char* commandLine) {
  std::string text = commandLine != nullptr ? commandLine : "";
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  bool quoted = false;
  size_t i = start;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) break;
  }
  return text.substr(start, i - start);
}

bool wyk_IsProgramName(const char* commandLine, std::string* ending) {
  std::string word = wyk_FirstWord(commandLine);
  size_t dot = word.rfind('.');
  std::string tail = dot == std::string::npos ? "" : word.substr(dot);
  if (!tail.empty() && tail.back() == '"') tail.pop_back();
  if (ending != nullptr) *ending = tail;
  if (dot == std::string::npos) return true;
  return StartsWithNoCase(tail, ".exe") || StartsWithNoCase(tail, ".com") ||
         StartsWithNoCase(tail, ".bat");
}

std::string wyk_ResolveAppPath(const char* commandLine, std::string* path) {
  if (path != nullptr) path->clear();
  std::string line = commandLine != nullptr ? commandLine : "";
  std::string word = wyk_FirstWord(commandLine);
  size_t wordStart = line.find(word);
  std::string rest = wordStart == std::string::npos ? "" : line.substr(wordStart + word.size());
  if (word.find('\\') != std::string::npos || word.find('/') != std::string::npos) return line;
  std::string keyName;
  if (word.find(".exe") != std::string::npos) {
    keyName = word;
  } else if (word.find('.') == std::string::npos) {
    keyName = word;
    if (!keyName.empty() && keyName.back() == '"') {
      keyName.insert(keyName.size() - 1, ".exe");
    } else {
      keyName += ".exe";
    }
  }
  // The registry knows the name without the quotes that grouped it.
  std::string bare;
  for (char c : keyName) {
    if (c != '"') bare.push_back(c);
  }
  std::string program;
  if (!bare.empty()) {
    std::string key = "software\\microsoft\\windows\\CurrentVersion\\App Paths\\" + bare;
    if (wyk_RegKeyExists("HKLM", key.c_str())) {
      if (const char* text = wyk_RegGetValueText("HKLM", key.c_str(), "", "SZ", nullptr)) {
        program = text;
      }
      const char* type = nullptr;
      if (wyk_RegGetValueType("HKLM", key.c_str(), "Path", &type)) {
        if (const char* text = wyk_RegGetValueText("HKLM", key.c_str(), "Path", type, nullptr)) {
          if (path != nullptr) *path = text;
        }
      }
    }
  }
  if (program.empty()) {
    program = word;
  } else if (program.find_first_of(" \t") != std::string::npos && program.front() != '"') {
    program = "\"" + program + "\"";
  }
  return program + rest;
}

void wyk_AppendToPathEntry(StringArrayC* environment, const char* text) {
  if (environment == nullptr || text == nullptr) return;
  StringC prefix("PATH=", "ascii");
  for (uint32_t i = 0; i < environment->Count(); ++i) {
    StringC* entry = environment->At(i);
    if (entry->Left(prefix.Length()) == prefix) {
      entry->Append(StringC(";", "ascii")).Append(StringC(text, "system-8"));
      return;
    }
  }
  environment->Append(prefix + StringC(text, "system-8"));
}

void wyk_SplitForShell(const char* commandLine, std::string* directory, std::string* file,
                       std::string* parameters) {
  std::string line = commandLine != nullptr ? commandLine : "";
  std::string word = wyk_FirstWord(commandLine);
  size_t wordStart = line.find(word);
  *parameters = wordStart == std::string::npos ? "" : line.substr(wordStart + word.size());
  std::string program;
  for (char c : word) {
    if (c != '"') program.push_back(c);
  }
  // Linux has no short names: the name is its own short form.
  size_t slash = program.find_last_of("\\/");
  if (slash == std::string::npos || StartsWithNoCase(program, "http://") ||
      StartsWithNoCase(program, "https://")) {
    directory->clear();
    *file = program;
    return;
  }
  *directory = program.substr(0, slash + 1);
  *file = program.substr(slash + 1);
}

void wyk_LogStartRequest(const char* command) {
  State().lastStartError = 0;
  if (log_LogManagerI* log = log_GetLogManager()) {
    // Log returns 0 in every case.
    IgnoreStatus(log->Log('G', 0, kMsgExecute, StatusDefaultText(kMsgExecute),
                          command != nullptr ? command : ""),
                 "a log line that cannot be written has nowhere else to go");
  }
}

int32_t wyk_ReportStartResult(const char* command, int32_t result, const int32_t* exitCode) {
  const char* line = command != nullptr ? command : "";
  std::string text = ResultText(result, line);
  if (log_LogManagerI* log = log_GetLogManager()) {
    // Log returns 0 in every case.
    IgnoreStatus(
        log->Log('G', 0, kMsgExecuteReturned, StatusDefaultText(kMsgExecuteReturned), text.c_str()),
        "a log line that cannot be written has nowhere else to go");
    if (exitCode != nullptr && result == kStartSucceeded) {
      // Log returns 0 in every case.
      IgnoreStatus(log->Log('G', 0, kMsgCommandExitCode, StatusDefaultText(kMsgCommandExitCode),
                            line, static_cast<unsigned long>(static_cast<uint32_t>(*exitCode))),
                   "a log line that cannot be written has nowhere else to go");
    }
  }
  return result;
}

int32_t wyk_StartProgram(const char* commandLine, wyk_VariableListC* variables, int32_t* exitCode,
                         bool hidden, bool allowHost, bool useShell, OutputStreamC* standardInput,
                         OutputStreamC* standardOutput, OutputStreamC* standardError,
                         bool dispatch) {
  return wyk_StartProgramWith(wyk_StartOptionsT{}, commandLine, variables, exitCode, hidden,
                              allowHost, useShell, standardInput, standardOutput, standardError,
                              dispatch);
}

int32_t wyk_StartProgramWith(const wyk_StartOptionsT& options, const char* commandLine,
                             wyk_VariableListC* variables, int32_t* exitCode, bool hidden,
                             bool allowHost, bool useShell, OutputStreamC* standardInput,
                             OutputStreamC* standardOutput, OutputStreamC* standardError,
                             bool dispatch) {
  const char* line = commandLine != nullptr ? commandLine : "";
  wyk_LogStartRequest(line);
  int32_t result = kStartFailed;
  std::unique_ptr<CappedOutputC> capped;
  if (standardOutput != nullptr && options.maxOutputBytes != 0) {
    capped = std::make_unique<CappedOutputC>(standardOutput, options.maxOutputBytes);
    standardOutput = capped.get();
  }
  if (!useShell) {
    if (BuiltInProgramT program = FindBuiltInProgram(wyk_FirstWord(line))) {
      return wyk_ReportStartResult(line, RunBuiltIn(program, line, standardOutput, exitCode),
                                   exitCode);
    }
  }

  StringArrayC environment;
  std::string block;
  if (variables != nullptr) {
    char** entries = variables->BuildEnvironment();
    for (char** entry = entries; entry != nullptr && *entry != nullptr; ++entry) {
      if (**entry == '=') continue;
      environment.Append(StringC(*entry, "system-8"));
      block.append(*entry);
      block.push_back('\0');
    }
    block.push_back('\0');
    wyk_FreeEnvironment(entries);
  }

  HostChannelI* channel = allowHost ? CurrentHostChannel() : nullptr;
  if (channel != nullptr) {
    int32_t answer =
        StartThroughHost(channel, line, block, hidden, exitCode != nullptr, useShell, exitCode);
    if (answer < 0) return kStartFailed;
    return wyk_ReportStartResult(line, answer, exitCode);
  }

  {
    ProcessC process;
    process.SetHidden(hidden);
    process.SetStartFeedback(exitCode == nullptr);
    // A stream for standard input has no effect: input comes from files.
    if (standardInput != nullptr) (void)process.stdIn.UsePipe(standardInput);
    if (standardOutput != nullptr) (void)process.stdOut.UsePipe(standardOutput);
    if (standardError != nullptr) (void)process.stdErr.UsePipe(standardError);
    if (dispatch) process.SetMessageFilter(&wyk_DispatchMessage);
    process.SetOwnProcessGroup(options.ownProcessGroup);

    bool shell = useShell;
    if (!shell) {
      StringArrayC arguments;
      SplitCommandLine(&arguments, StringC(line, "system-8"), kCmdQuoteIfNeeded);
      bool program = wyk_IsProgramName(line, nullptr);
      process.SetArguments(arguments);
      if (environment.Count() > 0) process.SetEnvironment(environment);
      int32_t status = process.Start(false);
      State().lastStartError = status;
      if (status < 0) {
        if (!program) {
          shell = true;
        } else if (status == HresultFromWin32(kErrorFileNotFound) ||
                   status == HresultFromWin32(kErrorPathNotFound)) {
          std::string path;
          std::string resolved = wyk_ResolveAppPath(line, &path);
          if (!path.empty()) {
            // Without a variable list the child keeps this process's
            // environment, with the registered folders on its PATH.
            if (environment.Count() == 0) {
              for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
                environment.Append(StringC(*entry, "system-8"));
              }
            }
            wyk_AppendToPathEntry(&environment, path.c_str());
            process.SetEnvironment(environment);
          }
          SplitCommandLine(&arguments, StringC(resolved.c_str(), "system-8"), kCmdQuoteIfNeeded);
          process.SetArguments(arguments);
          status = process.Start(false);
          State().lastStartError = status;
        }
      }
      if (!shell) {
        result = wyk_ResultOfStatus(status);
        if (status >= 0) {
          result = kStartSucceeded;
          if (exitCode != nullptr) {
            if (options.timeoutMs != 0) {
              DeadlineT deadline{std::chrono::steady_clock::now() +
                                 std::chrono::milliseconds(options.timeoutMs)};
              (void)process.Wait(&BeforeDeadline, &deadline, 100);
              if (deadline.passed) {
                State().lastStartError = HresultFromWin32(kErrorTimeout);
                result = kStartFailed;
              }
            } else {
              (void)process.Wait(nullptr, nullptr, wyk_SecondsToMilliseconds(1));
            }
            // The run was told to stop while the child ran: the child was
            // ended, and what it left is no answer.
            if (process.Stopped()) {
              State().lastStartError = HresultFromWin32(kErrorCancelled);
              result = kStartFailed;
            }
            if (process.GetExitCode(exitCode) < 0) *exitCode = 0;
          }
        }
      }
    }
    if (shell) {
      std::string directory;
      std::string file;
      std::string parameters;
      wyk_SplitForShell(line, &directory, &file, &parameters);
      int handle = -1;
      pid_t pid = -1;
      uint32_t error = OpenWithDesktop(directory, file, &handle, &pid);
      if (error != kErrorSuccess) {
        State().lastStartError = static_cast<int32_t>(error);
        int32_t mapped = ResultOfShellError(error);
        if (mapped >= 0) result = mapped;
      } else {
        result = kStartSucceeded;
        if (exitCode != nullptr) {
          *exitCode = 0;
          if (handle >= 0) wyk_WaitWithMessages(handle);
          int status = 0;
          pid_t got;
          do {
            // Told to stop (or cancelled) meanwhile: the opener is not waited for.
            got = waitpid(pid, &status, handle >= 0 && ProcessWaitsEnd() ? WNOHANG : 0);
          } while (got < 0 && errno == EINTR);
          if (got == pid && WIFEXITED(status)) *exitCode = WEXITSTATUS(status);
          if (got == 0) {
            ReapChildWhenEnded(pid, handle);
            handle = -1;
            State().lastStartError = HresultFromWin32(kErrorCancelled);
            result = kStartFailed;
          }
        }
      }
      if (handle >= 0) close(handle);
    }
  }
  return wyk_ReportStartResult(line, result, exitCode);
}

int32_t wyk_ShellExecute(const char* command) {
  return wyk_StartProgram(command, nullptr, nullptr, false, true, true, nullptr, nullptr, nullptr,
                          false);
}

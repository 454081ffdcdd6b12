// The toolkit's one way to run a command line: start a program (hidden or
// not), optionally wait for its exit code, catch its output in streams,
// give it an environment made from a variable list, and fall back to the
// desktop's opener for documents and web addresses. Every start is logged
// with its result in words.
//
// Programs start with ProcessC (never through a shell). "Start through the
// shell" is xdg-open with an argument vector, for http(s) addresses and
// existing files only; anything else finds no opener (ERROR_NO_ASSOCIATION).
// When a program name is not found, its "App Paths" registration in the
// registry (HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\<name>)
// gives the program and a folder list appended to the child's PATH.
//
// Texts are ANSI ("system-8").
#pragma once

#include <cstdint>
#include <string>

#include "common/containers/StringArrayC.h"
#include "os/msgqueue/MessageQueueI.h"

class OutputStreamC;
class wyk_VariableListC;

// Result codes of a start.
constexpr int32_t kStartSucceeded = 0;
constexpr int32_t kStartFailed = 1;
constexpr int32_t kStartOutOfResources = 2;
constexpr int32_t kStartBadFormat = 3;
constexpr int32_t kStartFileNotFound = 4;
constexpr int32_t kStartPathNotFound = 5;
constexpr int32_t kStartDdeFailure = 6;
constexpr int32_t kStartAccessDenied = 7;

// Runs commandLine. exitCode (when given) makes the call wait for the
// child and receive its exit code. standardInput has no effect (a child's
// standard input can only come from a file); standardOutput and
// standardError receive what the child writes. Returns the result code.
int32_t wyk_StartProgram(const char* commandLine, wyk_VariableListC* variables, int32_t* exitCode,
                         bool hidden, bool allowHost, bool useShell, OutputStreamC* standardInput,
                         OutputStreamC* standardOutput, OutputStreamC* standardError,
                         bool dispatch);
// Limits a caller may set on a start.
struct wyk_StartOptionsT {
  // The child leads a process group of its own; ending it ends the group.
  bool ownProcessGroup = false;
  // With a wait: after this many milliseconds the child (its group, with
  // ownProcessGroup) is killed and the start fails (kStartFailed, the last
  // start error ERROR_TIMEOUT). 0: no limit.
  uint32_t timeoutMs = 0;
  // At most this many bytes of standard output reach its stream; the rest
  // is read and dropped, so the child never blocks on a full pipe. 0: no
  // limit.
  size_t maxOutputBytes = 0;
};

// wyk_StartProgram with limits. A program registered as built in
// (os/process/BuiltInPrograms.h) runs inside the process: its output goes
// to standardOutput and its result to exitCode; no child starts.
int32_t wyk_StartProgramWith(const wyk_StartOptionsT& options, const char* commandLine,
                             wyk_VariableListC* variables, int32_t* exitCode, bool hidden,
                             bool allowHost, bool useShell, OutputStreamC* standardInput,
                             OutputStreamC* standardOutput, OutputStreamC* standardError,
                             bool dispatch);
// Opens a document or address without waiting.
int32_t wyk_ShellExecute(const char* command);
// The value of an environment variable, from the host when the current
// context has a host channel; null when not set. A host's answer stays
// valid until the next answered call.
const char* wyk_GetEnv(const char* name);
uint32_t wyk_SecondsToMilliseconds(uint32_t seconds);
// Waits for the process descriptor to become ready, dispatching every
// message meanwhile (taken out through the window layer, so a key reaches
// the window it is for); a stop of the process (ProcessStopRequested)
// ends the wait at once.
void wyk_WaitWithMessages(int handle);
// Through the current context's interaction manager when it has one, else
// through the window layer.
void wyk_DispatchMessage(MsgT* message);

// The first word of a command line (quotes kept; new text).
std::string wyk_FirstWord(const char* commandLine);
// True when the first word has no dot or ends in ".exe", ".com" or ".bat";
// ending receives the text from the last dot (without a closing quote).
bool wyk_IsProgramName(const char* commandLine, std::string* ending);
// The command line with its program taken from the "App Paths"
// registration, and the registration's Path value in *path.
std::string wyk_ResolveAppPath(const char* commandLine, std::string* path);
// Appends ";" and text to the entry named PATH; adds "PATH=text" when the
// array has none.
void wyk_AppendToPathEntry(StringArrayC* environment, const char* text);
void wyk_SplitForShell(const char* commandLine, std::string* directory, std::string* file,
                       std::string* parameters);
void wyk_LogStartRequest(const char* command);
int32_t wyk_ReportStartResult(const char* command, int32_t result, const int32_t* exitCode);
// The status of the last start (0 after a success).
int32_t wyk_LastStartError();
// The result code of a ProcessC start status.
int32_t wyk_ResultOfStatus(int32_t status);

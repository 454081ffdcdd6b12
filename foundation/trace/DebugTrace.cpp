// The debug trace's output: the shared line buffer, the trace file, the
// console and message boxes.
//
// Trace lines and output messages share one line buffer and one line
// state, so both take the one trace lock (a recursive lock: opening the
// file writes its header and may show a message from inside a trace line).
#include "foundation/trace/DebugTrace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/system/Atomic.h"
#include "common/system/CurrentProcess.h"
#include "common/system/OSVersionC.h"
#include "common/text/ArgListC.h"
#include "common/text/CStrings.h"
#include "common/text/StringC.h"
#include "common/time/Clock.h"
#include "foundation/containers/ArrayGrowth.h"
#include "foundation/errors/ErrorPosting.h"
#include "foundation/files/FileHelpers.h"
#include "foundation/files/PathHelpers.h"
#include "foundation/system/CommandLineHelpers.h"
#include "foundation/system/MessageBox.h"
#include "foundation/system/ModuleLockCount.h"
#include "foundation/system/SystemInfo.h"
#include "foundation/system/SystemInfoVersion.h"
#include "foundation/text/CStringFunctions.h"
#include "foundation/time/TimeConversion.h"
#include "os/paths/JudgedObject.h"
#include "os/status/StatusCodes.h"

namespace {

// Task-modal, error icon.
constexpr uint32_t kOutputBoxStyle = 0x2010;
constexpr size_t kBufferStep = 256;
constexpr int kTabColumns = 8;
constexpr char kDefaultTraceFileName[] = "wytrace.txt";
constexpr char kUnknown[] = "<unknown>";

// Everything below is guarded by g_lock. Plain data only, so that it is
// ready before any static initialiser traces.
struct OutputStateT {
  char* buffer;
  size_t length;
  size_t capacity;
  bool atLineStart;
  bool consoleOpened;
  int consoleFd;  // -1 until the console is opened
  bool traceToConsole;
  bool outputToConsole;
  std::FILE* traceFile;
  char* traceFileName;
  bool timePrefixOn;
  int64_t traceStartMicroseconds;
  bool openFailureShown;
  // The folder of the default trace file: the log's, once it is open.
  char* traceFolder;
};

constexpr OutputStateT kInitialState = {nullptr, 0,       0,       true,  false, -1,    false,
                                        false,   nullptr, nullptr, false, 0,     false, nullptr};

OutputStateT g_state = kInitialState;
RecursiveSpinLockC g_lock;
int g_consoleFdForTest = -1;
DebugMessageBoxT g_messageBox = nullptr;

using GuardT = LockGuardM<RecursiveSpinLockC>;

// A setting's value, or null when it is unset or empty. The text lives in
// the lookup's per-thread buffer: copy it before the next lookup.
const char* Setting(const char* name) {
  const char* value = GetEnvironmentValue(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

int64_t NowMicroseconds() {
  ClockTimeT now = ClockNow();
  return now.seconds * 1000000 + now.nanoseconds / 1000;
}

// Appends one byte, growing the buffer in steps of 256 bytes. A byte that
// finds no room is dropped: the line comes out short rather than not at
// all.
void Append(char byte) {
  OutputStateT& s = g_state;
  if (s.length + 1 > s.capacity) {
    size_t needed = s.length + 1;
    size_t capacity = (needed + kBufferStep - 1) / kBufferStep * kBufferStep;
    if (capacity < needed) return;
    void* grown = std::realloc(s.buffer, capacity);
    if (grown == nullptr) return;
    s.buffer = static_cast<char*>(grown);
    s.capacity = capacity;
  }
  s.buffer[s.length++] = byte;
}

void AppendText(const char* text) {
  for (; *text != '\0'; ++text) Append(*text);
}

void AppendBlanks(int32_t count) {
  for (int32_t i = 0; i < count; ++i) Append(' ');
}

// "(seconds.milliseconds): " since the trace file was opened. A clock
// set back counts as no time elapsed.
void AppendTimePrefix() {
  if (!g_state.timePrefixOn) return;
  int64_t elapsed = NowMicroseconds() - g_state.traceStartMicroseconds;
  if (elapsed < 0) elapsed = 0;
  char text[48];
  std::snprintf(text, sizeof text, "(%lu.%03lu): ", static_cast<unsigned long>(elapsed / 1000000),
                static_cast<unsigned long>(elapsed % 1000000 / 1000));
  AppendText(text);
}

// The bytes of the line before its terminator.
size_t LineLength() {
  if (g_state.buffer == nullptr) return 0;
  return strnlen(g_state.buffer, g_state.length);
}

void WriteToConsole() {
  const char* data = g_state.buffer;
  size_t left = LineLength();
  while (left > 0) {
    ssize_t written = write(g_state.consoleFd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

// Formats format with the C arguments and hands every byte of the result,
// the terminator too when withTerminator is set, to sink.
void FormatTo(TraceSinkT sink, const char* format, va_list args, bool withTerminator) {
  try {
    StringC pattern(format, "system-8");
    ArgListC values = ArgListC::FromVaList(pattern, args);
    StringC text = StringC::Format(pattern, values);
    char* bytes = text.ToSystem8();
    if (bytes != nullptr) {
      int32_t length = text.System8Length();
      for (int32_t i = 0; i < length; ++i) sink(bytes[i]);
      text.FreeSystem8(bytes);
    }
  } catch (...) {
    // A line that cannot be formatted is written as far as it got.
  }
  if (withTerminator) sink('\0');
}

std::string TextOf(const StringC& text) {
  try {
    return text.ToStdString();
  } catch (...) {
    return std::string();
  }
}

// Shows the line in the buffer (which holds no terminator when memory ran
// out before it).
void ShowMessage() {
  std::string text;
  std::string caption;
  try {
    text.assign(g_state.buffer != nullptr ? g_state.buffer : "", LineLength());
    caption =
        GetErrorMessage(kMsgOutputCaption, StatusDefaultText(kMsgOutputCaption)).ToStdString();
  } catch (...) {
  }
  if (g_messageBox != nullptr) {
    g_messageBox(text.c_str(), caption.c_str(), kOutputBoxStyle);
  } else {
    ShowMessageBox(nullptr, text.c_str(), caption.c_str(), kOutputBoxStyle);
  }
}

// The header's environment list: the values are copied, because the
// trace line that prints them looks up settings of its own.
void TraceEnvironment() {
  static const char* const kNames[] = {"WYTRACE", "WYOUTPUTTOCONSOLE", "WYTRACETOCONSOLE"};
  TracePrintf("Environment:\n");
  bool any = false;
  for (const char* name : kNames) {
    const char* value = Setting(name);
    if (value == nullptr) continue;
    std::string copy;
    try {
      copy = value;
    } catch (...) {
      continue;
    }
    TracePrintf("\t%s=%s\n", name, copy.c_str());
    any = true;
  }
  if (!any) TracePrintf("\t(none)\n");
}

// True when another descriptor of this process refers to the file of fd.
// The program and the upload library each keep a trace of their own and
// open the one trace file apart; the second must not empty what the first
// wrote.
bool FileHeldElsewhereInProcess(int fd) {
  struct stat mine {};
  if (fstat(fd, &mine) != 0) return false;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return false;
  const int listing = dirfd(folder);
  bool held = false;
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long other = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || other == fd || other == listing) continue;
    struct stat theirs {};
    if (fstat(static_cast<int>(other), &theirs) == 0 && theirs.st_dev == mine.st_dev &&
        theirs.st_ino == mine.st_ino) {
      held = true;
      break;
    }
  }
  closedir(folder);
  return held;
}

// The first line of every trace file a run makes: a file found at a
// trace's name is added to only where it begins with it, as one an
// earlier run made there.
constexpr char kTraceFileMark[] = "-- trace file of the inventory agent, added to by each run --\n";

// The object open as fd (O_PATH) opened again as flags, through the
// process's own descriptor of it: the same file, whatever its name now
// leads to.
int Reopened(int fd, int flags) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return open(self.c_str(), flags | O_CLOEXEC | O_NOCTTY);
}

bool BeginsWithMark(int fd) {
  const int reading = Reopened(fd, O_RDONLY | O_NONBLOCK);
  if (reading < 0) return false;
  const size_t size = sizeof kTraceFileMark - 1;
  char start[sizeof kTraceFileMark] = {};
  const bool marked = pread(reading, start, size, 0) == static_cast<ssize_t>(size) &&
                      std::memcmp(start, kTraceFileMark, size) == 0;
  close(reading);
  return marked;
}

// Opens the trace file at path for appending (see OpenSharedTraceFile);
// -1 with *why set when it does not.
int OpenTraceFileAt(std::string path, std::string* why) {
  if (!path.empty() && path.front() != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      *why = std::string("the current folder cannot be read: ") + std::strerror(errno);
      return -1;
    }
    path = std::string(cwd) + (std::strcmp(cwd, "/") == 0 ? "" : "/") + path;
  }
  const size_t slash = path.rfind('/');
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    *why = "it names no file";
    return -1;
  }
  const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  // A run as root writes only in a folder no other account can make
  // entries in, all the way from "/": in a folder every account writes in
  // (a sticky one such as /tmp too), another account could take the name
  // first, and a name root makes there is one any account may have chosen.
  // Another account's run writes where it may.
  OwnedFdC place;
  if (geteuid() == 0) {
    JudgedObjectT judged = OpenJudgedObject(folder, ObjectRuleT{});
    if (!judged.why.empty()) {
      *why = judged.why;
      return -1;
    }
    place = std::move(judged.fd);
  } else {
    place.Reset(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!place.Valid()) {
    *why = "'" + folder + "' cannot be opened: " + std::strerror(errno);
    return -1;
  }
  constexpr int kAppend = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int made = openat(place.Get(), leaf.c_str(), kAppend | O_CREAT | O_EXCL, 0600);
    if (made >= 0) {
      const size_t size = sizeof kTraceFileMark - 1;
      if (write(made, kTraceFileMark, size) != static_cast<ssize_t>(size)) {
        *why = std::string("its first line cannot be written: ") + std::strerror(errno);
        close(made);
        return -1;
      }
      return made;
    }
    if (errno != EEXIST) {
      *why = std::strerror(errno);
      return -1;
    }
    // Something is there: looked at without opening it, so that a FIFO or
    // a device never holds the run, and taken only as a trace a run made.
    OwnedFdC there(openat(place.Get(), leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!there.Valid()) {
      if (errno == ENOENT) continue;
      *why = std::strerror(errno);
      return -1;
    }
    struct stat info {};
    if (fstat(there.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      *why = "it is there already and is no plain file";
      return -1;
    }
    if (info.st_uid != geteuid() || info.st_nlink != 1 || (info.st_mode & (S_IWGRP | S_IWOTH))) {
      *why = "it is there already and is not this account's own file alone";
      return -1;
    }
    // Every writer's lines go to the end, none overwriting another's, and
    // nothing there is emptied.
    if (!FileHeldElsewhereInProcess(there.Get()) && !BeginsWithMark(there.Get())) {
      *why = "it is there already and no run of the agent made it: it is left as it is";
      return -1;
    }
    const int fd = Reopened(there.Get(), kAppend & ~O_NOFOLLOW);
    if (fd < 0) *why = std::strerror(errno);
    return fd;
  }
  *why = "it came and went while it was opened";
  return -1;
}

}  // namespace

std::FILE* OpenSharedTraceFile(const char* name, std::string* why) {
  std::string ignored;
  if (why == nullptr) why = &ignored;
  if (name == nullptr || *name == '\0') return nullptr;
  std::string path;
  try {
    if (SystemInfoPathMapper().MapName(name, &path) != 0) {
      *why = "it maps to no file";
      return nullptr;
    }
    const int fd = OpenTraceFileAt(path, why);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "a");
    if (file == nullptr) close(fd);
    return file;
  } catch (...) {
    return nullptr;
  }
}

void PutTraceChar(char byte) {
  if (g_state.atLineStart && byte != '\0' && byte != '\n') {
    AppendTimePrefix();
    if (IndentedTraceC* trace = GetAppTrace()) AppendBlanks(trace->GetIndentColumns());
  }
  if (byte == '\t') {
    AppendBlanks(kTabColumns);
  } else {
    Append(byte);
  }
  if (byte != '\0') g_state.atLineStart = byte == '\n';
}

void PutOutputChar(char byte) {
  if (g_state.atLineStart && byte != '\0' && byte != '\n') AppendTimePrefix();
  Append(byte);
  if (byte != '\0') g_state.atLineStart = byte == '\n';
}

void OpenOutputConsole(int32_t /*rows*/) {
  GuardT guard(g_lock);
  if (g_state.consoleOpened) return;
  g_state.consoleOpened = true;
  g_state.consoleFd = g_consoleFdForTest >= 0 ? g_consoleFdForTest : STDERR_FILENO;
}

const char* GetTraceFileName() {
  GuardT guard(g_lock);
  if (g_state.traceFileName == nullptr) {
    const char* value = Setting("WYTRACEFILE");
    if (value != nullptr) {
      g_state.traceFileName = DuplicateCString(value);
    } else if (g_state.traceFolder != nullptr) {
      const std::string beside = std::string(g_state.traceFolder) + "/" + kDefaultTraceFileName;
      g_state.traceFileName = DuplicateCString(beside.c_str());
    } else {
      g_state.traceFileName = DuplicateCString(kDefaultTraceFileName);
    }
  }
  return g_state.traceFileName;
}

void SetTraceFolder(const char* folder) {
  GuardT guard(g_lock);
  FreeCString(g_state.traceFolder);
  g_state.traceFolder = folder != nullptr && *folder != '\0' ? DuplicateCString(folder) : nullptr;
  // A name chosen before, for a file not opened yet, is chosen again.
  if (g_state.traceFile == nullptr && Setting("WYTRACEFILE") == nullptr) {
    FreeCString(g_state.traceFileName);
    g_state.traceFileName = nullptr;
  }
}

void OpenTraceFile() {
  GuardT guard(g_lock);
  if (g_state.traceFile != nullptr) {
    std::fclose(g_state.traceFile);
    g_state.traceFile = nullptr;
  }
  g_state.timePrefixOn = Setting("WYTRACETIME") != nullptr;
  if (g_state.timePrefixOn) g_state.traceStartMicroseconds = NowMicroseconds();
  g_state.atLineStart = true;

  const char* name = GetTraceFileName();
  std::string why;
  if (name != nullptr && *name != '\0') {
    if (std::FILE* file = OpenSharedTraceFile(name, &why)) {
      std::setvbuf(file, nullptr, _IONBF, 0);
      g_state.traceFile = file;
      WriteTraceHeader();
      return;
    }
  }
  if (!g_state.openFailureShown) {
    g_state.openFailureShown = true;
    // The catalogue's text is an argument, never a format.
    std::string text =
        TextOf(GetErrorMessage(kMsgTraceFileFailed, StatusDefaultText(kMsgTraceFileFailed)));
    if (name != nullptr && !why.empty()) text += std::string(" '") + name + "': " + why;
    OutputMessage("%s", text.c_str());
  }
}

void WriteTraceHeader() {
  std::string product = TextOf(GetVersionText(1));
  std::string platform = TextOf(GetVersionText(6));
  std::string copyright = TextOf(GetVersionText(4));
  TracePrintf("%s for %s trace file\n", product.c_str(), platform.c_str());
  TracePrintf("%s\n\n", copyright.c_str());

  // ctime's text ends with a line feed.
  char when[64];
  time_t now = static_cast<time_t>(ClockNow().seconds);
  if (ctime_r(&now, when) == nullptr) std::snprintf(when, sizeof when, "%s\n", kUnknown);
  TracePrintf("Trace generated on %s on %s", kUnknown, when);

  const char* directory = GetProgramDirectory();
  const char* file = GetProgramFileName();
  char application[2 * kPathBufferSize + 2];
  if (CombinePath(directory != nullptr ? directory : kUnknown, file != nullptr ? file : kUnknown,
                  application, sizeof application) == nullptr) {
    std::snprintf(application, sizeof application, "%s", kUnknown);
  }
  TracePrintf("Application: %s\n", application);
  const char* preferences = GetPreferencesDirectory();
  TracePrintf("Preferences directory: %s\n", preferences != nullptr ? preferences : kUnknown);
  const char* startup = GetStartupDirectory();
  TracePrintf("Working directory: %s\n", startup != nullptr ? startup : kUnknown);

  TraceEnvironment();
  // No preference values are listed.
  TracePrintf("Preferences:\n");
  TracePrintf("\t(none)\n");
  TracePrintf("\n");
}

void TraceVPrintf(TraceSinkT sink, const char* format, va_list args) {
  if (sink == nullptr || format == nullptr || *format == '\0') return;
  GuardT guard(g_lock);
  if (const char* rows = Setting("WYTRACETOCONSOLE")) {
    OpenOutputConsole(ParseLeadingInt(rows));
    g_state.traceToConsole = true;
  }
  if (!g_state.traceToConsole && g_state.traceFile == nullptr) OpenTraceFile();
  if (!g_state.traceToConsole && g_state.traceFile == nullptr) return;

  FormatTo(sink, format, args, true);
  if (g_state.traceToConsole && g_state.consoleFd >= 0) {
    WriteToConsole();
  } else if (g_state.traceFile != nullptr) {
    std::fwrite(g_state.buffer, 1, LineLength(), g_state.traceFile);
    std::fflush(g_state.traceFile);
  }
  g_state.length = 0;
}

void TracePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  TraceVPrintf(&PutTraceChar, format, args);
  va_end(args);
}

void OutputMessage(const char* format, ...) {
  if (format == nullptr || *format == '\0') return;
  GuardT guard(g_lock);
  if (const char* rows = Setting("WYOUTPUTTOCONSOLE")) {
    OpenOutputConsole(ParseLeadingInt(rows));
    g_state.outputToConsole = true;
  }
  va_list args;
  va_start(args, format);
  FormatTo(&PutOutputChar, format, args, false);
  va_end(args);

  const bool toConsole = g_state.outputToConsole && g_state.consoleFd >= 0;
  // A message box shows a whole message: its last line feed would only
  // add an empty line.
  if (!toConsole && g_state.length > 0 && g_state.buffer[g_state.length - 1] == '\n') {
    --g_state.length;
  }
  PutOutputChar('\0');
  if (toConsole) {
    WriteToConsole();
  } else {
    ShowMessage();
    g_state.atLineStart = true;
  }
  g_state.length = 0;
}

void SetDebugMessageBoxForTest(DebugMessageBoxT show) {
  GuardT guard(g_lock);
  g_messageBox = show;
}

void SetDebugConsoleForTest(int fd) {
  GuardT guard(g_lock);
  g_consoleFdForTest = fd;
}

void ResetDebugTraceForTest() {
  GuardT guard(g_lock);
  if (g_state.traceFile != nullptr) std::fclose(g_state.traceFile);
  std::free(g_state.buffer);
  FreeCString(g_state.traceFileName);
  FreeCString(g_state.traceFolder);
  g_state = kInitialState;
}

// The log file: opening with rotation at start-up, and one line per entry.
#include "foundation/log/log_LogFileLoggerC.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/context/WYContextC.h"
#include "foundation/log/log_LogEntryC.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/text/StringFunctions.h"
#include "foundation/trace/DebugTrace.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"
#include "os/text/System8Codec.h"

namespace {

const char kLoggerName[] = "default";
// Characters that make a file name a pattern rather than a file.
const char kPatternCharacters[] = "*?<>|";

// True when the last component of a Windows-shaped name holds a pattern
// character.
bool LastComponentIsPattern(const std::string& name) {
  const size_t separator = name.find_last_of("\\/");
  const size_t start = separator == std::string::npos ? 0 : separator + 1;
  return name.find_first_of(kPatternCharacters, start) != std::string::npos;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes path and its missing parents; folders made here are private to the
// account, since they hold logs.
void MakeFolders(const std::string& path) {
  struct stat info = {};
  if (path.empty() || stat(path.c_str(), &info) == 0) return;
  const std::string parent = Parent(path);
  if (parent != path) MakeFolders(parent);
  IgnoreStatus(mkdir(path.c_str(), 0700),
               "the open of the log that follows reports a missing folder");
}

// The errno a mapping failure stands for in the printed message.
int MappingErrno(uint32_t error) { return error == kErrorInvalidName ? EINVAL : ENOENT; }

bool WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

// Copies a file whose rename crossed file systems; the copy is private.
bool CopyFile(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    if (!WriteAll(out, buffer, static_cast<size_t>(got))) {
      ok = false;
      break;
    }
  }
  close(in);
  if (close(out) != 0) ok = false;
  if (!ok) IgnoreStatus(unlink(to.c_str()), "clean-up: a file left behind changes no result");
  return ok;
}

StringC Option(const char* name) {
  return WYContextC::GetCurrentOptionValue(StringC(name, "ascii"));
}

// The "system-8" bytes of a text, given back when the holder goes.
class System8BytesC {
 public:
  explicit System8BytesC(const StringC& text) : text_(text), bytes_(text.ToSystem8()) {}
  ~System8BytesC() { text_.FreeSystem8(bytes_); }
  System8BytesC(const System8BytesC&) = delete;
  System8BytesC& operator=(const System8BytesC&) = delete;
  const char* Get() const { return bytes_ != nullptr ? bytes_ : ""; }

 private:
  StringC text_;
  char* bytes_;
};

// The code set the time texts of the locale's LC_TIME are written in
// (strftime's month and day names); empty when it cannot be told.
std::string TimeCodeSet() {
  const char* name = std::setlocale(LC_TIME, nullptr);
  if (name == nullptr) return {};
  locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return {};
  std::string codeSet = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return codeSet;
}

// strftime's text in the log's own encoding ("system-8"): under a locale
// whose code set is another (ja_JP.SJIS beside a UTF-8 log), its month
// and day names are converted, never written as bytes the log cannot
// read. ASCII is the same in both.
std::string TimeTextForLog(const char* text) {
  std::string bytes(text);
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return bytes;
  }
  const std::string from = TimeCodeSet();
  const std::string page = AnsiCodePageSetting();
  const std::string to = page.empty() ? "UTF-8" : page;
  if (from.empty()) return bytes;
  iconv_t converter = iconv_open(to.c_str(), from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return bytes;
  std::string converted;
  char* in = bytes.data();
  size_t inLeft = bytes.size();
  char buffer[512];
  while (inLeft > 0) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    const size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
    converted.append(buffer, static_cast<size_t>(out - buffer));
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      // A byte the code set does not read: shown as "?", the rest goes on.
      converted += '?';
      ++in;
      --inLeft;
    }
  }
  iconv_close(converter);
  return converted;
}

}  // namespace

log_LogFileLoggerC::log_LogFileLoggerC() : log_LoggerC(KVXStringC(kLoggerName)) {
  fileName_ = Option("LogFile");
  Open();
}

log_LogFileLoggerC::~log_LogFileLoggerC() { Close(); }

bool log_LogFileLoggerC::IsReady() { return fd_ >= 0; }

uint32_t log_LogFileLoggerC::GetRefusal(StringC* name) const {
  if (name != nullptr) *name = refusedName_;
  return refusalCode_;
}

void log_LogFileLoggerC::Refuse(uint32_t code, const StringC& name) {
  refusalCode_ = code;
  refusedName_ = name;
}

void log_LogFileLoggerC::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void log_LogFileLoggerC::Open() {
  Close();
  const StringC oldName = Option("LogFileOld");
  const int64_t limit = ToInt64(Option("LogFileSize"), nullptr, 0);

  const std::string name = fileName_.ToStdString();
  if (LastComponentIsPattern(name)) return;
  const uint32_t mapped = Platform().PathMapper().MapName(name, &path_);
  if (mapped != kErrorSuccess) {
    const int error = MappingErrno(mapped);
    std::printf("Log file '%s' not opened! Error %i: %s\n", name.c_str(), error,
                std::strerror(error));
    std::fflush(stdout);
    path_.clear();
    return;
  }

  MakeFolders(Parent(path_));
  Rotate(limit, oldName);

  struct stat info = {};
  if (stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    Refuse(kLogMsgLogFileRefused, fileName_);
  // Only a plain file is written: a link there is not followed (another
  // account may have planted it where the log's folder is shared), and a
  // FIFO is not waited on for a reader.
  fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
             0600);
  const bool plain = fd_ >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  if ((fd_ >= 0 && !plain) || (fd_ < 0 && (errno == ELOOP || errno == ENXIO))) {
    Close();
    std::printf("Log file '%s' not opened! It is a link, a FIFO or a device, not a plain file\n",
                path_.c_str());
  } else if (fd_ >= 0) {
    // The trace goes where the log goes.
    SetTraceFolder(Parent(path_).c_str());
    std::printf("Log file '%s' opened.\n", path_.c_str());
  } else {
    const int error = errno;
    std::printf("Log file '%s' not opened! Error %i: %s\n", path_.c_str(), error,
                std::strerror(error));
  }
  std::fflush(stdout);
}

void log_LogFileLoggerC::Rotate(int64_t limit, const StringC& oldName) {
  if (limit <= 0) return;
  struct stat info = {};
  // Only a regular file is ever moved: a folder here keeps its tree.
  if (stat(path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (static_cast<int64_t>(info.st_size) <= limit) return;

  const std::string old = oldName.ToStdString();
  if (LastComponentIsPattern(old)) return;
  std::string oldPath;
  if (Platform().PathMapper().MapName(old, &oldPath) != kErrorSuccess) return;

  struct stat oldInfo = {};
  if (lstat(oldPath.c_str(), &oldInfo) == 0) {
    if (S_ISDIR(oldInfo.st_mode)) {
      Refuse(kLogMsgOldLogRefused, oldName);
      return;
    }
    // The same file under both names: deleting the old log would delete
    // the log itself.
    struct stat target = {};
    if (stat(oldPath.c_str(), &target) == 0 && target.st_dev == info.st_dev &&
        target.st_ino == info.st_ino) {
      return;
    }
  }
  MakeFolders(Parent(oldPath));
  IgnoreStatus(unlink(oldPath.c_str()), "the rename that follows replaces an old log left behind");
  if (rename(path_.c_str(), oldPath.c_str()) == 0) return;
  // Across file systems the file is copied; any other failure keeps the log
  // where it is rather than deleting it unsaved.
  if (errno == EXDEV && CopyFile(path_, oldPath))
    IgnoreStatus(unlink(path_.c_str()),
                 "the copy is kept; a log left in place is rotated next time");
}

std::string log_LogFileLoggerC::FormatPrefix(uint32_t flags, uint32_t processId,
                                             uint32_t userMilliseconds,
                                             uint32_t kernelMilliseconds) {
  if (flags == 0) return std::string();
  char buffer[128];
  std::string prefix = "{";
  if (flags & kLogFlagProcessId) {
    std::snprintf(buffer, sizeof buffer, "%lu", static_cast<unsigned long>(processId));
    prefix += buffer;
  }
  if ((flags & kLogFlagProcessId) && (flags & kLogFlagProcessTimes)) prefix += ": ";
  if (flags & kLogFlagProcessTimes) {
    std::snprintf(buffer, sizeof buffer, "%lu.%03luU+%lu.%03luK",
                  static_cast<unsigned long>(userMilliseconds / 1000),
                  static_cast<unsigned long>(userMilliseconds % 1000),
                  static_cast<unsigned long>(kernelMilliseconds / 1000),
                  static_cast<unsigned long>(kernelMilliseconds % 1000));
    prefix += buffer;
  }
  prefix += "} ";
  return prefix;
}

void log_LogFileLoggerC::Write(const log_LogEntryC& entry) {
  if (!IsReady()) return;
  const WylLogEntryRecordT& record = entry.GetRecord();

  const StringC timeFormat =
      log_FormatLogText(entry.GetCatalog(), kLogMsgTimeFormat, kLogDefaultTimeFormat);
  tm local = log_TmFromTime(entry.GetTime());
  char timeText[128];
  {
    System8BytesC format(timeFormat);
    // The format comes from the catalogue; strftime reads no arguments, so
    // any text is safe here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (std::strftime(timeText, sizeof timeText, format.Get(), &local) == 0) timeText[0] = '\0';
#pragma GCC diagnostic pop
  }
  const std::string time = TimeTextForLog(timeText);

  StringC text = StringC::FromUtf8(FormatPrefix(
      record.flags, record.processId, record.userMilliseconds, record.kernelMilliseconds));
  text.Append(entry.GetText());
  System8BytesC textBytes(text);
  StringC line = log_FormatLogText(entry.GetCatalog(), kLogMsgLineLayout, kLogDefaultLineLayout,
                                   time.c_str(), static_cast<int>(record.category),
                                   static_cast<int>(record.level), textBytes.Get());
  line.Append(static_cast<uint32_t>('\n'));
  System8BytesC lineBytes(line);
  // A failed write is not reported: logging must never fail its caller.
  IgnoreStatus(WriteAll(fd_, lineBytes.Get(), std::strlen(lineBytes.Get())),
               "a log line that cannot be written has nowhere else to go");
}

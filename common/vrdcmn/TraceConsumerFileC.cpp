// The trace-file consumer: file name expansion, safe opening of the trace
// file, the line format, the configuration file and its rules.
#include "common/vrdcmn/TraceConsumerFileC.h"

#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "common/files/PrivateFile.h"
#include "common/system/Atomic.h"
#include "common/system/CurrentProcess.h"
#include "common/text/StringC.h"
#include "common/time/Clock.h"
#include "common/time/TimeStampC.h"
#include "common/vrdcmn/TraceControllerC.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"

namespace {

constexpr char kTextConfigOpen[] = "\001\001e\001The trace configuration file %s cannot be opened.";
constexpr const char* kTextUnknownOption = StatusDefaultText(kStatusTraceUnknownOption);

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The current UTC date and time in the compact form with four fraction
// digits ("20240131T123456.1234Z").
void AppendUtcStamp(std::string* line) {
  line->append(TimeStampC::Now(false).Format(4).ToStdString());
}

// Seconds and ten-thousandths of a count of clock ticks.
void AppendSeconds(std::string* line, int64_t ticks, int64_t frequency) {
  if (ticks < 0) ticks = 0;
  auto value = static_cast<uint64_t>(ticks);
  auto perSecond = static_cast<uint64_t>(frequency);
  char text[48];
  std::snprintf(text, sizeof text, "%lu.%04lu", static_cast<unsigned long>(value / perSecond),
                static_cast<unsigned long>((value % perSecond) * 10000 / perSecond));
  line->append(text);
}

// A Win32 error of the path mapper as the errno the trace file reports.
int MapErrorToErrno(uint32_t win32) {
  return (win32 == 2 || win32 == 3 || win32 == 53) ? ENOENT : EINVAL;
}

// An option's value by its first character: a number, a yes or a no.
bool ParseOptionValue(const char* value, int32_t* number) {
  if (value == nullptr) return false;
  char first = value[0];
  if (first >= '0' && first <= '9') {
    int64_t result = 0;
    for (const char* p = value; *p >= '0' && *p <= '9'; ++p) {
      result = result * 10 + (*p - '0');
      if (result > INT32_MAX) result = INT32_MAX;
    }
    *number = static_cast<int32_t>(result);
    return true;
  }
  if (first != '\0' && std::strchr("FNfn", first) != nullptr) {
    *number = 0;
    return true;
  }
  if (first != '\0' && std::strchr("TYty", first) != nullptr) {
    *number = 1;
    return true;
  }
  return false;
}

}  // namespace

bool ExpandTraceFileName(const char* pattern, int32_t attempt, uint32_t processId,
                         const std::tm& localTime, char* buffer, size_t size, bool* unique) {
  *unique = false;
  if (size == 0) return false;
  buffer[0] = '\0';
  size_t length = 0;
  bool fits = true;
  auto put = [&](std::string_view text) {
    if (!fits) return;
    if (length + text.size() >= size) {
      fits = false;
      return;
    }
    std::memcpy(buffer + length, text.data(), text.size());
    length += text.size();
  };
  const char* p = pattern != nullptr ? pattern : "";
  while (*p != '\0' && fits) {
    if (*p != '%') {
      put(std::string_view(p, 1));
      ++p;
      continue;
    }
    ++p;
    // "%_" gives "_" from the second attempt on and reads the next
    // character as a further escape letter.
    while (*p == '_') {
      if (attempt > 0) put("_");
      ++p;
    }
    char text[32];
    switch (*p) {
      case 'p':
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(processId));
        put(text);
        ++p;
        break;
      case 't':
        std::snprintf(text, sizeof text, "%02d%02d%02d", localTime.tm_hour, localTime.tm_min,
                      localTime.tm_sec);
        put(text);
        ++p;
        break;
      case 'd':
        std::snprintf(text, sizeof text, "%04d%02d%02d", localTime.tm_year + 1900,
                      localTime.tm_mon + 1, localTime.tm_mday);
        put(text);
        ++p;
        break;
      case 'u':
        *unique = true;
        if (attempt > 0) {
          std::snprintf(text, sizeof text, "%d", attempt);
          put(text);
        }
        ++p;
        break;
      default:
        // The "%" is dropped; the character (a second "%" included) is
        // read again as ordinary pattern text.
        break;
    }
  }
  if (!fits) {
    buffer[0] = '\0';
    return false;
  }
  buffer[length] = '\0';
  return true;
}

TraceConsumerFileC::TraceConsumerFileC(TraceControllerI* controller, const PathMapperC* mapper)
    : controller_(controller), mapper_(mapper) {}

TraceConsumerFileC::~TraceConsumerFileC() { CloseStream(); }

void TraceConsumerFileC::CloseStream() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
}

int32_t TraceConsumerFileC::OpenTraceFile() {
  const PathMapperC& mapper = mapper_ != nullptr ? *mapper_ : Platform().PathMapper();
  int error = 0;
  for (int32_t attempt = 0; attempt < kNameAttempts; ++attempt) {
    time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[kTraceFileNameBufferSize];
    bool unique = false;
    if (!ExpandTraceFileName(pattern_.c_str(), attempt, QueryCurrentProcessId(), local, name,
                             sizeof name, &unique)) {
      error = ENAMETOOLONG;
      break;
    }
    std::string path;
    uint32_t mapError = mapper.MapName(name, &path);
    if (mapError != 0) {
      error = MapErrorToErrno(mapError);
      break;
    }
    int fd = -1;
    error = OpenPrivateFile(path, PrivateFileModeE::kAppend, unique, &fd);
    if (error == 0) {
      stream_ = fdopen(fd, "w");
      if (stream_ != nullptr) return 0;
      error = errno;
      close(fd);
      break;
    }
    // Without "%u" every attempt names the same file.
    if (!unique) break;
  }
  return TraceErrnoStatus(error != 0 ? error : EIO);
}

void TraceConsumerFileC::AppendPrefix(std::string* line, const char* name) {
  int64_t now = 0;
  // A clock that cannot be read leaves now at 0: the prefix still goes out.
  (void)controller_->GetTime(&now);
  if (frequency_ == 0) {
    int64_t frequency = 0;
    if (controller_->GetTimeFrequency(&frequency) != 0 || frequency <= 0) {
      frequency = TraceControllerC::kClockFrequency;
    }
    frequency_ = frequency;
    firstTime_ = now;
  }
  int64_t elapsed = now - firstTime_;
  bool separator = false;
  char text[64];
  if (timestamp_) {
    if (timeOfDay_) {
      AppendUtcStamp(line);
    } else {
      AppendSeconds(line, elapsed, frequency_);
    }
    separator = true;
  }
  if (timeDeltas_) {
    if (timestamp_) line->append(separator ? " (" : "(");
    line->append("+");
    AppendSeconds(line, elapsed - previousTime_, frequency_);
    if (timestamp_) line->append(")");
    separator = true;
  }
  if (showProcess_) {
    std::snprintf(text, sizeof text, "%spid %lu", separator ? ", " : "",
                  static_cast<unsigned long>(QueryCurrentProcessId()));
    line->append(text);
    separator = true;
  }
  if (showThreads_) {
    std::snprintf(text, sizeof text, "%sthread %lu", separator ? ", " : "",
                  static_cast<unsigned long>(CurrentThreadId()));
    line->append(text);
    separator = true;
  }
  if (showClass_) {
    line->append(separator ? " (" : "(").append(name != nullptr ? name : "").append(")");
    separator = true;
  }
  if (separator) line->append(": ");
  previousTime_ = elapsed;
}

int32_t TraceConsumerFileC::WriteFormatted(const char* name, int32_t indentation,
                                           const char* format, const ArgListC& args) {
  if (stream_ == nullptr) {
    int32_t status = OpenTraceFile();
    if (status != 0) return status;
  }
  std::string line;
  if (timestamp_ || timeDeltas_ || showProcess_ || showThreads_ || showClass_) {
    AppendPrefix(&line, name);
  }
  if (maxIndent_ > 0) indentation %= maxIndent_;
  if (indentation > 0) line.append(static_cast<size_t>(indentation), ' ');
  line.append(StringC::Format(StringC(format, "system-8"), args).ToStdString());
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stream_);
  if (++linesSinceFlush_ >= flushFrequency_) {
    std::fflush(stream_);
    linesSinceFlush_ = 0;
  }
  return 0;
}

int32_t TraceConsumerFileC::WriteMessage(const char* name, int32_t indentation, const char* format,
                                         ArgListC args) {
  TraceLockGuardC guard;
  return WriteFormatted(name, indentation, format, args);
}

void TraceConsumerFileC::NotifyCounter(const char* name, int32_t indentation) {
  TraceLockGuardC guard;
  if (!traceTimers_ && !traceCounters_) return;
  TraceValuesT* values = nullptr;
  if (controller_->FindVariable(name, &values) != 0 || values == nullptr) return;
  if (values->timerTotal != 0) {
    if (!traceTimers_) return;
    int64_t frequency = frequency_;
    if (frequency <= 0 && (controller_->GetTimeFrequency(&frequency) != 0 || frequency <= 0)) {
      frequency = TraceControllerC::kClockFrequency;
    }
    int64_t total = values->timerTotal;
    WriteFormatted(name, indentation, "timer %s interval %ld, total %ld.%06ld",
                   Args(name)
                       .Add(static_cast<long>(values->counter))
                       .Add(static_cast<long>(total / frequency))
                       .Add(static_cast<long>(total % frequency * 1000000 / frequency)));
  } else if (traceCounters_) {
    WriteFormatted(name, indentation, "counter %s now %ld",
                   Args(name).Add(static_cast<long>(values->counter)));
  }
}

void TraceConsumerFileC::VariableRegistered(const char* name) {
  TraceLockGuardC guard;
  if (rules_.Count() == 0 || name == nullptr || *name == '\0') return;
  const char* bare = SkipTraceLevelPrefix(name);
  std::string_view path(bare);
  for (const std::string& rule : rules_) {
    size_t start = 0;
    for (;;) {
      size_t end = path.find('/', start);
      std::string_view component =
          path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      if (component == rule) {
        // Fails only for a consumer no longer registered: nothing to switch.
        (void)controller_->EnableVariable(this, bare);
        return;
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
}

int32_t TraceConsumerFileC::SetOption(const char* key, const char* value) {
  int32_t status = ApplyOption(key, value);
  if (status >= 0) return status;
  return PostTraceError(status, kTextUnknownOption, Args(key != nullptr ? key : ""));
}

int32_t TraceConsumerFileC::ApplyOption(const char* key, const char* value) {
  struct SwitchT {
    const char* key;
    bool TraceConsumerFileC::*field;
  };
  static constexpr SwitchT kSwitches[] = {
      {"timestamp", &TraceConsumerFileC::timestamp_},
      {"timedeltas", &TraceConsumerFileC::timeDeltas_},
      {"trace_timers", &TraceConsumerFileC::traceTimers_},
      {"trace_counters", &TraceConsumerFileC::traceCounters_},
      {"show_process", &TraceConsumerFileC::showProcess_},
      {"show_threads", &TraceConsumerFileC::showThreads_},
      {"show_class", &TraceConsumerFileC::showClass_},
  };
  struct NumberT {
    const char* key;
    int32_t TraceConsumerFileC::*field;
  };
  static constexpr NumberT kNumbers[] = {
      {"flush_freq", &TraceConsumerFileC::flushFrequency_},
      {"max_indent", &TraceConsumerFileC::maxIndent_},
      {"max_detail", &TraceConsumerFileC::maxDetail_},
  };
  if (key != nullptr) {
    TraceLockGuardC guard;
    if (strcasecmp(key, "filename") == 0) {
      if (value != nullptr) SetFileName(value);
      return 0;
    }
    int32_t number = 0;
    bool valid = ParseOptionValue(value, &number);
    if (strcasecmp(key, "timeofday") == 0) {
      if (valid) {
        timeOfDay_ = number != 0;
        if (timeOfDay_) timestamp_ = true;
      }
      return 0;
    }
    for (const SwitchT& entry : kSwitches) {
      if (strcasecmp(key, entry.key) == 0) {
        if (valid) this->*entry.field = number != 0;
        return 0;
      }
    }
    for (const NumberT& entry : kNumbers) {
      if (strcasecmp(key, entry.key) == 0) {
        if (valid) this->*entry.field = number;
        return 0;
      }
    }
  }
  return kStatusTraceUnknownOption;
}

int32_t TraceConsumerFileC::SetTimestamp(bool on) {
  TraceLockGuardC guard;
  timestamp_ = on;
  return 0;
}

int32_t TraceConsumerFileC::SetTimeDeltas(bool on) {
  TraceLockGuardC guard;
  timeDeltas_ = on;
  return 0;
}

int32_t TraceConsumerFileC::SetTraceTimers(bool on) {
  TraceLockGuardC guard;
  traceTimers_ = on;
  return 0;
}

int32_t TraceConsumerFileC::SetTraceCounters(bool on) {
  TraceLockGuardC guard;
  traceCounters_ = on;
  return 0;
}

int32_t TraceConsumerFileC::SetFileName(const char* pattern) {
  TraceLockGuardC guard;
  CloseStream();
  pattern_ = pattern != nullptr ? pattern : kDefaultPattern;
  return 0;
}

int32_t TraceConsumerFileC::SetFlushFrequency(int32_t lines) {
  TraceLockGuardC guard;
  flushFrequency_ = lines;
  return 0;
}

int32_t TraceConsumerFileC::SetMaxIndent(int32_t indent) {
  TraceLockGuardC guard;
  maxIndent_ = indent;
  return 0;
}

int32_t TraceConsumerFileC::SetMaxDetail(int32_t detail) {
  TraceLockGuardC guard;
  maxDetail_ = detail;
  return 0;
}

int32_t TraceConsumerFileC::GetMaxDetail() const {
  TraceLockGuardC guard;
  return maxDetail_;
}

void TraceConsumerFileC::SwitchOn(const char* entry) {
  if (entry[0] != '*') {
    // Fails only for a consumer no longer registered: nothing to switch.
    (void)controller_->EnableVariable(this, entry);
    return;
  }
  // A rule applies to the variables registered from now on only.
  const char* rule = entry + 1;
  if (*rule == '/') ++rule;
  TraceLockGuardC guard;
  rules_.Append(std::string(rule));
}

void TraceConsumerFileC::ApplyConfigurationLine(const char* text) {
  std::string line(text != nullptr ? text : "");
  size_t comment = line.find('#');
  if (comment != std::string::npos) line.erase(comment);
  while (!line.empty() && IsSpace(line.back())) line.pop_back();
  size_t start = 0;
  while (start < line.size() && IsSpace(line[start])) ++start;
  const char* entry = line.c_str() + start;
  switch (*entry) {
    case '\0':
    case '\n':
    case '\r':
      return;
    case '+':
      // Never an option, even with "=" in it.
      SwitchOn(entry + 1);
      return;
    case '-':
      (void)controller_->DisableVariable(this, entry + 1);  // as EnableVariable above
      return;
    default:
      break;
  }
  const char* equals = std::strchr(entry, '=');
  if (equals == nullptr) {
    SwitchOn(entry);
    return;
  }
  std::string key(entry, static_cast<size_t>(equals - entry));
  while (!key.empty() && IsSpace(key.back())) key.pop_back();
  const char* value = equals + 1;
  while (IsSpace(*value)) ++value;
  // An unknown key is without effect.
  ApplyOption(key.c_str(), value);
}

int32_t TraceConsumerFileC::ReadConfiguration(const char* path, bool report) {
  FILE* file = path != nullptr ? std::fopen(path, "re") : nullptr;
  if (file == nullptr) {
    int32_t status = TraceErrnoStatus(path != nullptr ? errno : EINVAL);
    if (!report) return status;
    return PostTraceError(status, kTextConfigOpen, Args(path != nullptr ? path : ""));
  }
  // A line longer than the buffer is read as several lines.
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) ApplyConfigurationLine(line);
  std::fclose(file);
  return 0;
}

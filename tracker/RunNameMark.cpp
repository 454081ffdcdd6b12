#include "tracker/RunNameMark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "common/time/Clock.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/errors/Win32Error.h"
#include "os/machine/MachineI.h"
#include "os/paths/AccountFolders.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/process/StandardError.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "tracker/TrkPreferencesC.h"
#include "tracker/stage/StageLeftovers.h"

namespace {

constexpr const char* kMarkFileName = "tracker-run-names";
// A mark is a few short lines; anything longer is not one.
constexpr size_t kMostMarkBytes = 4096;
// Seconds a mark may name on either side of 1970: some 34,000 years, far
// from where adding to them could overflow.
constexpr int64_t kMostSeconds = int64_t{1} << 40;

bool ParseSeconds(std::string_view text, int64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(copy.c_str(), &end, 10);
  if (errno != 0 || end == copy.c_str() || *end != '\0') return false;
  if (parsed > kMostSeconds || parsed < -kMostSeconds) return false;
  *value = parsed;
  return true;
}

// A generation is kept in the mark only when it is a text of one line.
bool OneLine(const std::string& text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

int ParentFolderSync(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int synced = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return synced;
}

// The letters mkostemp fills the last six places of a name with.
bool IsMkstempPart(std::string_view text) {
  if (text.size() != 6) return false;
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The generation a full inventory leaves: the count starts again after it.
constexpr const char* kFullGeneration = "Full";

// What TakeRunNames found and took, for EndRunGeneration later in the run.
struct RunNamesTakenT {
  bool located = false;
  std::string path;
  // The mark as the run means it to read, and whether the file holds it.
  RunNameMarkT mark;
  bool marked = false;
  bool stored = false;
  std::string storedGeneration;
};

RunNamesTakenT& Taken() {
  static RunNamesTakenT taken;
  return taken;
}

// Logs the warning code about the mark in path, and why.
void LogMarkWarning(uint32_t code, const std::string& path, const std::string& problem) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code), path.c_str(), problem.c_str()),
                 "a log line that cannot be written has nowhere else to go");
  }
}

// The warning that what names the run's files is not marked, in the log
// and on the standard error, where a run without a log is seen too.
void TellNotMarked(const std::string& path, const std::string& problem) {
  LogMarkWarning(kTrkMsgRunNamesNotMarked, path, problem);
  SayOnStandardError(StderrLevelE::kWarning,
                     "wytrack: WARNING: What names this run's files could not be marked as taken "
                     "in '" +
                         path + "' (" + problem +
                         "): this run holds its lock until its second has passed, but should it "
                         "be killed, or the clock be set back, a later run may take them again "
                         "and its files replace this run's");
}

// Waits until the clock reads past second: a little over a second at most
// however the clock is set meanwhile.
void WaitPastSecond(int64_t second) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
  for (ClockTimeT now = ClockNow(); now.seconds <= second && std::chrono::steady_clock::now() < end;
       now = ClockNow()) {
    const int64_t left = int64_t{1000000000} - now.nanoseconds + 1000000;
    std::this_thread::sleep_for(
        std::chrono::nanoseconds(std::clamp<int64_t>(left, 1000000, 100000000)));
  }
}

}  // namespace

bool ParseRunNameMark(std::string_view text, RunNameMarkT* mark) {
  *mark = RunNameMarkT();
  bool haveSecond = false;
  bool haveWall = false;
  bool haveFrom = false;
  bool haveTaken = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (key == "second") {
      haveSecond = ParseSeconds(value, &mark->second);
    } else if (key == "wall") {
      haveWall = ParseSeconds(value, &mark->wall);
    } else if (key == "generation-from") {
      mark->from = std::string(value);
      haveFrom = true;
    } else if (key == "generation-taken") {
      mark->taken = std::string(value);
      haveTaken = true;
    }
  }
  mark->stamped = haveSecond && haveWall;
  if (!mark->stamped) mark->second = mark->wall = 0;
  mark->generation = haveFrom && haveTaken;
  if (!mark->generation) mark->from.clear(), mark->taken.clear();
  return mark->stamped || mark->generation;
}

std::string FormatRunNameMark(const RunNameMarkT& mark) {
  std::string text;
  if (mark.stamped) {
    text += "second=" + std::to_string(mark.second) + "\n";
    text += "wall=" + std::to_string(mark.wall) + "\n";
  }
  if (mark.generation && OneLine(mark.from) && OneLine(mark.taken)) {
    text += "generation-from=" + mark.from + "\n";
    text += "generation-taken=" + mark.taken + "\n";
  }
  return text;
}

int64_t WallSecond(int64_t second) {
  int32_t offsetMinutes = 0;
  bool daylightSaving = false;
  (void)LocalZoneAt(second, &offsetMinutes, &daylightSaving);
  return second + int64_t{offsetMinutes} * 60;
}

int64_t NextRunSecond(int64_t now, const RunNameMarkT& last) {
  if (!last.stamped) return now;
  int64_t second = std::max(now, last.second + 1);
  // The text shows the wall clock, which repeats an hour when a zone turns
  // its clock back: past the mark's reading too. A few rounds settle on a
  // second whatever offsets the zone changes between.
  for (int round = 0; round < 8; ++round) {
    const int64_t wall = WallSecond(second);
    if (wall > last.wall) break;
    second += last.wall + 1 - wall;
  }
  return second;
}

int64_t TakeRunSecond(const RunNameMarkT& last) {
  ClockTimeT now = ClockNow();
  if (last.stamped && now.seconds == last.second) {
    // The run before this one took its stamp in this very second: its end
    // is waited for (then the next second after the mark is taken).
    WaitPastSecond(last.second);
    now = ClockNow();
  }
  return NextRunSecond(now.seconds, last);
}

uint32_t LocateRunNameMark(std::string* path, std::string* problem) {
  path->clear();
  problem->clear();
  const MachineI& machine = Platform().Machine();
  std::string folder;
  uint32_t error = kErrorSuccess;
  // Where the account keeps what lasts between its runs: never a folder made
  // for this run alone, and never one another account can write.
  if (machine.IsFixture() || geteuid() == 0) {
    error = Platform().PathMapper().AccountTempFolder(&folder, problem);
  } else {
    error = LiveAccountFolder(machine, AccountFolderE::kState, &folder, problem);
  }
  if (error != kErrorSuccess) {
    if (problem->empty()) *problem = "there is no folder of the account's own for it";
    if (!folder.empty()) *problem = "'" + folder + "' " + *problem;
    return error;
  }
  *path = folder + "/" + kMarkFileName;
  return kErrorSuccess;
}

RunNameMarkT ReadRunNameMark(const std::string& path) {
  RunNameMarkT mark;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return mark;
  struct stat info {};
  std::string text;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid()) {
    char buffer[kMostMarkBytes + 1];
    ssize_t n = 0;
    while (text.size() <= kMostMarkBytes && (n = read(fd, buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<size_t>(n));
    }
    if (n < 0 || text.size() > kMostMarkBytes) text.clear();
  }
  close(fd);
  (void)ParseRunNameMark(text, &mark);
  return mark;
}

int WriteRunNameMark(const std::string& path, const RunNameMarkT& mark) {
  const std::string text = FormatRunNameMark(mark);
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  for (size_t done = 0; error == 0 && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    (void)unlink(temporary.c_str());
    return error;
  }
  return ParentFolderSync(path);
}

void RemoveRunNameMarkLeftovers(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  const std::string prefix = path.substr(slash + 1) + ".";
  RemoveOwnFilesMatching(folder, [&prefix](std::string_view name) {
    return name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix &&
           IsMkstempPart(name.substr(prefix.size()));
  });
}

void TakeRunNames(TrkPreferencesC& preferences) {
  RunNamesTakenT& taken = Taken();
  taken = RunNamesTakenT();
  std::string path;
  std::string problem;
  const uint32_t located = LocateRunNameMark(&path, &problem);
  if (located == kErrorSuccess) RemoveRunNameMarkLeftovers(path);
  const RunNameMarkT last = located == kErrorSuccess ? ReadRunNameMark(path) : RunNameMarkT();
  RunNameMarkT mark = last;
  preferences.TakeRunStamp(&mark);
  taken.located = located == kErrorSuccess;
  taken.path = path;
  taken.stored = preferences.GenerationStoredAtTake(&taken.storedGeneration);
  taken.mark = mark;
  taken.marked = located == kErrorSuccess;
  // Nothing taken (a time stamp and generation the layers gave): nothing
  // to mark.
  if (FormatRunNameMark(mark) == FormatRunNameMark(last)) return;
  if (located == kErrorSuccess) {
    const int written = WriteRunNameMark(path, mark);
    if (written == 0) return;
    taken.marked = false;
    problem = std::strerror(written);
  } else {
    path = std::string("the account's state folder");
  }
  TellNotMarked(path, problem);
  // Nothing tells a later run of the account that this second is taken
  // but the clock: it is let pass while this run holds its lock.
  if (mark.stamped && mark.second != last.second) WaitPastSecond(mark.second);
}

void EndRunGeneration() {
  RunNamesTakenT& taken = Taken();
  if (!taken.stored) return;
  RunNameMarkT mark = taken.mark;
  mark.generation = true;
  mark.from = taken.storedGeneration;
  mark.taken = kFullGeneration;
  if (taken.marked && FormatRunNameMark(mark) == FormatRunNameMark(taken.mark)) return;
  std::string problem = "there is no folder of the account's own for it";
  if (taken.located) {
    const int written = WriteRunNameMark(taken.path, mark);
    if (written == 0) {
      taken.mark = mark;
      taken.marked = true;
      return;
    }
    problem = std::strerror(written);
  }
  LogMarkWarning(kTrkMsgGenerationEndNotMarked,
                 taken.located ? taken.path : std::string("the account's state folder"), problem);
}

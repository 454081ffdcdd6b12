// Whose environment a process has, told by the processes that handed it
// down (see the header).
#include "os/process/ProcessAncestry.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "os/paths/WatchedMounts.h"

namespace {

// More processes between a run and PID 1 than any start makes: a chain
// this long is not told.
constexpr int kMostAncestors = 128;
// Walks begun again where the chain changed while it was read.
constexpr int kMostWalks = 4;
// A status file is a few kilobytes.
constexpr size_t kMostStatusBytes = 64 << 10;

std::optional<int64_t> Number(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The first field of a line's value, fields between tabs or blanks.
std::string_view FirstField(std::string_view value, size_t index = 0) {
  size_t at = 0;
  for (size_t field = 0;; ++field) {
    while (at < value.size() && (value[at] == '\t' || value[at] == ' ')) ++at;
    size_t end = at;
    while (end < value.size() && value[end] != '\t' && value[end] != ' ') ++end;
    if (field == index || end == at) return value.substr(at, end - at);
    at = end;
  }
}

// What one read of a process's status file says; complete false when it
// cannot be read.
struct ReadT {
  ProcessStatusT status;
  int error = 0;  // errno of a failed open or read
};

ReadT ReadStatusAt(int folder) {
  ReadT result;
  OwnedFdC file(openat(folder, "status", O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file.Valid()) {
    result.error = errno;
    return result;
  }
  // One read holds the whole file, generated at once; a second only where
  // it did not fit.
  std::string text(kMostStatusBytes, '\0');
  size_t length = 0;
  while (length < text.size()) {
    const ssize_t n = read(file.Get(), text.data() + length, text.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
      return result;
    }
    if (n == 0) break;
    length += static_cast<size_t>(n);
  }
  text.resize(length);
  result.status = ParseProcessStatus(text);
  if (!result.status.complete) result.error = EPROTO;
  return result;
}

std::string Shown(const ProcessStatusT& status) {
  return "process " + std::to_string(status.pid) + " (" + status.name + ")";
}

// Which of the process's ids is not root's ("the real uid 1000"); empty
// when both are.
std::string OtherUid(const ProcessStatusT& status) {
  if (status.realUid != 0) return "the real uid " + std::to_string(status.realUid);
  if (status.effectiveUid != 0) return "the effective uid " + std::to_string(status.effectiveUid);
  return {};
}

std::string Unreadable(const std::string& what, int error) {
  return what + " cannot be read (" + std::strerror(error) + ")";
}

// Why the leader of the session of self (as read) is not root's.
std::string WhyNotRootsLeader(const ProcessStatusT& self) {
  const int64_t leader = self.session;
  if (leader == self.pid) return {};
  // A session begun outside the run's PID namespace: the run was put
  // into the namespace from outside (see the walk below).
  if (leader <= 0) return {};
  const std::string shown = "the leader of this run's session, process " + std::to_string(leader);
  OwnedFdC folder(
      open(("/proc/" + std::to_string(leader)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) {
    const int error = errno;
    // A session's number stays its leader's for as long as the session
    // lives, so a leader that is not there has ended (the run was left
    // to another parent) or is hidden from this run.
    if (error == ENOENT && kill(static_cast<pid_t>(leader), 0) != 0 && errno == ESRCH) {
      return shown + ", has ended, so whose shell started this run cannot be told";
    }
    return Unreadable(shown, error);
  }
  const ReadT read = ReadStatusAt(folder.Get());
  if (!read.status.complete) return Unreadable(shown, read.error);
  if (read.status.session != leader) {
    return shown + ", has ended, so whose shell started this run cannot be told";
  }
  if (const std::string other = OtherUid(read.status); !other.empty()) {
    return "the leader of this run's session, " + Shown(read.status) + ", has " + other;
  }
  return {};
}

// One walk from the run up to PID 1; *again is set where the chain
// changed while it was read (a process ended and its children went to
// another parent), and the walk should begin again.
std::string WalkOnce(bool* again) {
  *again = false;
  OwnedFdC child(open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!child.Valid()) return Unreadable("/proc/self", errno);
  ReadT read = ReadStatusAt(child.Get());
  if (!read.status.complete) return Unreadable("/proc/self/status", read.error);
  const ProcessStatusT self = read.status;
  if (self.pid != getpid()) {
    return "/proc shows the processes of another PID namespace than this run's, so the "
           "processes that started it cannot be read";
  }
  if (const std::string other = OtherUid(self); !other.empty()) return "this run has " + other;
  if (std::string why = WhyNotRootsLeader(self); !why.empty()) return why;
  ProcessStatusT current = self;
  for (int depth = 0; depth < kMostAncestors; ++depth) {
    const int64_t parent = current.parent;
    // PID 1 of the namespace has no parent in it, and neither has a
    // process entered into the namespace from outside (docker exec,
    // nsenter): making a namespace or entering one takes the rights over
    // it that only root of its user namespace holds, and what handed the
    // environment down outside it cannot be read from inside. The chain
    // this side of the namespace's edge is what tells.
    if (parent == 0) return {};
    if (parent < 0) return Unreadable(Shown(current) + "'s parent", EPROTO);
    OwnedFdC folder(
        open(("/proc/" + std::to_string(parent)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const int opened = errno;
    ReadT above;
    if (folder.Valid()) above = ReadStatusAt(folder.Get());
    // The child read again: while it still names that parent, the parent
    // had not ended when it was opened, and what was read is its own.
    const ReadT still = ReadStatusAt(child.Get());
    if (!still.status.complete || still.status.parent != parent) {
      *again = true;
      return "the processes that started this run changed while they were read";
    }
    const std::string shown =
        "process " + std::to_string(parent) + ", one of those that started this run,";
    if (!folder.Valid()) return Unreadable(shown, opened);
    if (!above.status.complete || above.status.pid != parent) {
      return Unreadable(shown, above.error != 0 ? above.error : EPROTO);
    }
    if (const std::string other = OtherUid(above.status); !other.empty()) {
      return Shown(above.status) + ", one of those that started this run, has " + other;
    }
    child = std::move(folder);
    current = above.status;
  }
  return "more than " + std::to_string(kMostAncestors) +
         " processes lie between this run and PID 1, and they are not all read";
}

}  // namespace

ProcessStatusT ParseProcessStatus(std::string_view text) {
  ProcessStatusT status;
  bool pid = false;
  bool parent = false;
  bool uids = false;
  bool session = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    if (key == "Name") {
      // As the kernel shows it: its tabs and line ends escaped.
      std::string_view name = value;
      while (!name.empty() && (name.front() == '\t' || name.front() == ' ')) name.remove_prefix(1);
      status.name = std::string(name.substr(0, 64));
    } else if (key == "Pid") {
      const std::optional<int64_t> n = Number(FirstField(value));
      pid = n.has_value();
      status.pid = n.value_or(-1);
    } else if (key == "PPid") {
      const std::optional<int64_t> n = Number(FirstField(value));
      parent = n.has_value();
      status.parent = n.value_or(-1);
    } else if (key == "Uid") {
      const std::optional<int64_t> real = Number(FirstField(value, 0));
      const std::optional<int64_t> effective = Number(FirstField(value, 1));
      uids = real && effective && *real <= UINT32_MAX && *effective <= UINT32_MAX;
      if (uids) {
        status.realUid = static_cast<uint32_t>(*real);
        status.effectiveUid = static_cast<uint32_t>(*effective);
      }
    } else if (key == "NSsid") {
      // In the namespace /proc shows first, then in those below it.
      const std::optional<int64_t> n = Number(FirstField(value));
      session = n.has_value();
      status.session = n.value_or(-1);
    }
  }
  status.complete = pid && parent && uids && session;
  return status;
}

std::string WhyAncestryMayBeAnotherAccounts() {
  std::string why;
  for (int walk = 0; walk < kMostWalks; ++walk) {
    bool again = false;
    why = WalkOnce(&again);
    if (!again) break;
  }
  return why;
}

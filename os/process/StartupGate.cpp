// The start-up gate of every program (see the header).
#include "os/process/StartupGate.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "os/paths/AccountFolders.h"
#include "os/platform/PlatformC.h"
#include "os/process/KeptEnvironment.h"
#include "os/process/ProcessTable.h"
#include "os/text/QuotedValue.h"
#include "os/text/System8Codec.h"

namespace {

// The magic number of the proc file system (statfs).
constexpr long kProcSuperMagic = 0x9fa0;

// Why /proc cannot serve the run (empty when it can): not the proc file
// system (not mounted, as in a chroot or a bare container, or hidden), or
// the program's own file not readable there.
std::string WhyNoProc() {
  struct statfs info {};
  if (statfs("/proc", &info) != 0) {
    return std::string("/proc cannot be read (") + std::strerror(errno) + ")";
  }
  if (static_cast<long>(info.f_type) != kProcSuperMagic) return "/proc is not mounted";
  char target[16];
  if (readlink("/proc/self/exe", target, sizeof target) < 0) {
    return std::string("/proc/self/exe cannot be read (") + std::strerror(errno) + ")";
  }
  return {};
}

// What a run as root hands the program it starts again with the
// environment it keeps: a memory file of its own name, its descriptor
// named by kNotesSetting. The lines it holds are the first run's to say.
// Another account may hand a root run a descriptor of that name too (an
// inherited one, through su -m), and set kNotesSetting to it: the notes
// are taken only from a memory file root made (its owner is the uid that
// made it, which no other account can be), sealed against every change,
// that names this process's number and start time, which a process keeps
// when it starts its program again, so that only the run's own first
// process can have written them.
constexpr char kNotesSetting[] = "WY_GATE_NOTES";
constexpr char kNotesName[] = "wy-gate-notes";
constexpr char kNotesMagic[] = "wy-gate-notes 2";
constexpr size_t kMostNotesBytes = 4 << 20;
constexpr int kNotesSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

struct GateNotesT {
  int restarts = 0;
  std::string why;
  std::vector<RefusedSettingT> refused;
  std::vector<std::string> others;
};

// This process's start time (clock ticks after boot), which stays the
// same when it starts its program again; 0 where it cannot be read.
uint64_t OwnStartTime() {
  const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[4096];
  const ssize_t n = read(fd, text, sizeof text);
  close(fd);
  return n > 0 ? ParseStatStartTime(std::string_view(text, static_cast<size_t>(n))) : 0;
}

// The notes as fields, each ended by a zero byte, after the process they
// are for.
std::string NotesText(const GateNotesT& notes) {
  std::string text;
  const auto field = [&](const std::string& value) {
    text += value;
    text += '\0';
  };
  field(kNotesMagic);
  field(std::to_string(getpid()));
  field(std::to_string(OwnStartTime()));
  field(std::to_string(notes.restarts));
  field(notes.why);
  field(std::to_string(notes.refused.size()));
  for (const RefusedSettingT& setting : notes.refused) {
    for (const std::string* part :
         {&setting.name, &setting.value, &setting.why, &setting.replacement, &setting.readers}) {
      field(*part);
    }
  }
  for (const std::string& name : notes.others) field(name);
  return text;
}

// The notes text holds, where it is notes for this process; none else.
GateNotesT ParseNotes(std::string_view text) {
  std::vector<std::string> fields;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\0', start);
    if (end == std::string_view::npos) break;
    fields.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  GateNotesT notes;
  const uint64_t started = OwnStartTime();
  if (fields.size() < 6 || fields[0] != kNotesMagic || fields[1] != std::to_string(getpid()) ||
      started == 0 || fields[2] != std::to_string(started)) {
    return notes;
  }
  notes.restarts = std::atoi(fields[3].c_str());
  notes.why = fields[4];
  const size_t count = std::strtoul(fields[5].c_str(), nullptr, 10);
  size_t at = 6;
  for (size_t i = 0; i < count && at + 5 <= fields.size(); ++i, at += 5) {
    notes.refused.push_back(
        {fields[at], fields[at + 1], fields[at + 2], fields[at + 3], fields[at + 4]});
  }
  notes.others.assign(fields.begin() + static_cast<long>(std::min(at, fields.size())),
                      fields.end());
  return notes;
}

// The notes the run that started this one left (and their setting taken
// out of the environment); none where there are none, or where the
// setting names no memory file of its own first process's (see above).
GateNotesT TakeNotes() {
  GateNotesT notes;
  const char* setting = std::getenv(kNotesSetting);
  if (setting == nullptr) return notes;
  const std::string value = setting;
  (void)unsetenv(kNotesSetting);
  if (value.empty() || value.size() > 9 ||
      value.find_first_not_of("0123456789") != std::string::npos) {
    return notes;
  }
  const int fd = std::atoi(value.c_str());
  char target[64] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  const std::string expected = std::string("/memfd:") + kNotesName;
  if (fd <= STDERR_FILENO || length <= 0 ||
      std::string_view(target).substr(0, expected.size()) != expected) {
    return notes;
  }
  // A memory file of that name is the notes' or a forgery: not passed on
  // either way.
  struct stat info {};
  const bool roots = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 &&
                     (fcntl(fd, F_GET_SEALS) & kNotesSeals) == kNotesSeals;
  std::string text;
  char buffer[16384];
  for (ssize_t n; roots && text.size() < kMostNotesBytes &&
                  (n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (!roots) return notes;
  return ParseNotes(text);
}

// Starts the program again, as it was started, with only entries for its
// environment and the notes for its log; returns only where it could not
// (why, for the standard error).
std::string StartAgain(char* const* argv, std::vector<std::string> entries,
                       const GateNotesT& notes) {
  const int fd = memfd_create(kNotesName, MFD_ALLOW_SEALING);
  if (fd < 0) return std::string("no memory file for its notes: ") + std::strerror(errno);
  const std::string text = NotesText(notes);
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      const int error = errno;
      close(fd);
      return std::string("its notes cannot be written: ") + std::strerror(error);
    }
    done += static_cast<size_t>(n);
  }
  if (fcntl(fd, F_ADD_SEALS, kNotesSeals) != 0) {
    const int error = errno;
    close(fd);
    return std::string("its notes cannot be sealed: ") + std::strerror(error);
  }
  entries.push_back(std::string(kNotesSetting) + "=" + std::to_string(fd));
  std::vector<char*> environment;
  for (std::string& entry : entries) environment.push_back(entry.data());
  environment.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  execve("/proc/self/exe", argv, environment.data());
  const int error = errno;
  close(fd);
  return std::string("/proc/self/exe cannot be run: ") + std::strerror(error);
}

}  // namespace

StartupGateC::StartupGateC(const char* program, char* const* argv) {
  // Without /proc a run knows neither its own program file (and so
  // neither its folder, its libraries nor its plug-ins) nor the machine's
  // facts and mount table it judges files by: it ends before it reads or
  // writes anything, rather than take "/" as its folder.
  if (const std::string why = WhyNoProc(); !why.empty()) {
    std::fprintf(stderr,
                 "%s: ERROR: %s: a run needs the proc file system mounted on /proc "
                 "(mount -t proc proc /proc)\n",
                 program, why.c_str());
    std::fflush(stderr);
    endsWith_ = 1;
    return;
  }
  // A run as root whose environment may be another account's keeps only
  // what it must, each value checked by its form, and starts itself again
  // with that alone: the dynamic loader, the C library and a test build's
  // sanitizers read their settings before main, and the loader keeps its
  // library path for every library loaded later.
  if (geteuid() == 0) {
    GateNotesT notes = TakeNotes();
    std::string why = WhyEnvironmentMayBeAnotherAccounts();
    if (why.empty()) why = notes.why;
    if (!why.empty()) {
      std::vector<std::string_view> entries;
      for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
      }
      AccountEntryT root;
      KeptEnvironmentT kept =
          KeptRootEnvironment(entries, LookUpAccount(0, &root) ? root.home : "", why);
      if (kept.changed) {
        // Started again already: what it keeps is kept again unchanged, so
        // a change now is no environment of the first run's.
        std::string failed = "its environment changed after it was started again";
        if (notes.restarts == 0) {
          notes.restarts = 1;
          notes.why = why;
          for (RefusedSettingT& setting : kept.refused) notes.refused.push_back(std::move(setting));
          notes.others.insert(notes.others.end(), kept.others.begin(), kept.others.end());
          failed = StartAgain(argv, std::move(kept.entries), notes);
        }
        std::fprintf(stderr,
                     "%s: ERROR: This run as root cannot start itself again with the environment "
                     "it keeps: %s\n",
                     program, EscapedForOneLine(failed).c_str());
        std::fflush(stderr);
        endsWith_ = 1;
        return;
      }
      refused_ = std::move(notes.refused);
      othersLeftOut_ = LeftOutOthersText(notes.others, why);
      for (const std::string& name : notes.others) {
        NoteLeftOutOfEnvironment(name, "the environment may be another account's (" + why + ")");
      }
    }
  }
  for (RefusedSettingT& setting : KeepRootsOwnLibrarySettings()) {
    refused_.push_back(std::move(setting));
  }
  for (RefusedSettingT& setting : KeepRootsOwnSessionSettings()) {
    refused_.push_back(std::move(setting));
  }
  // The machine folder chooses what the run works on, not how: a run that
  // left it out would do another job (the live machine's) and call it
  // done, so it ends here, naming the folder and why.
  for (const RefusedSettingT& setting : refused_) {
    if (setting.name != "WY_MACHINE" || setting.value.empty() || !setting.replacement.empty()) {
      continue;
    }
    std::fprintf(stderr,
                 "%s: ERROR: This run as root does not take the machine folder WY_MACHINE=%s: "
                 "%s, and it does not work on this machine in that folder's place; a run as "
                 "root takes a machine folder only from root's own environment (a login as "
                 "root, a service's environment, root's crontab)\n",
                 program, EscapedForOneLine(QuotedValue(setting.value)).c_str(),
                 EscapedForOneLine(setting.why).c_str());
    std::fflush(stderr);
    endsWith_ = 1;
    return;
  }
  // A machine folder a root run reads, and writes into, is one only root
  // can change all the way from "/": in any other, another account could
  // name the files root writes (a hive's trace file) or lead its writes
  // elsewhere (a link in place of a folder).
  if (const char* folder = std::getenv("WY_MACHINE");
      geteuid() == 0 && folder != nullptr && *folder != '\0') {
    const std::string why = WhyNotRootsMachineFolder(folder);
    if (!why.empty()) {
      std::fprintf(stderr,
                   "%s: ERROR: This run as root does not take the machine folder "
                   "WY_MACHINE=%s: %s\n",
                   program, EscapedForOneLine(QuotedValue(folder)).c_str(),
                   EscapedForOneLine(why).c_str());
      std::fflush(stderr);
      endsWith_ = 1;
      return;
    }
  }
  // The code page, from the environment as it now stands; a code set that
  // cannot be one is said now, before any log is open.
  {
    OsDiagnosticCaptureC told;
    (void)AnsiCodePageSetting();
    diagnostics_ = told.Take();
  }
  for (const auto& [kind, text] : diagnostics_) {
    std::fprintf(stderr, "%s: WARNING: %s\n", program, EscapedForOneLine(text).c_str());
  }
  std::fflush(stderr);
  // The process's platform (machine, registry, paths, locale, locks), as
  // WY_MACHINE now says, for the whole run: every module of the process
  // reaches it through Platform().
  platform_ = std::make_unique<ScopedPlatformC>(PlatformC::FromEnvironment());
  // Its trace file a root run writes only where no other account can put
  // a file or a link in its place; the name is judged as the traces map it.
  for (RefusedSettingT& setting : KeepRootsOwnTraceFiles(Platform().PathMapper())) {
    refused_.push_back(std::move(setting));
  }
  // What the run took out, for a line that names a cause it may have (a
  // CA setting left out, where a server's certificate is not trusted).
  for (const RefusedSettingT& setting : refused_) {
    if (setting.replacement.empty()) NoteLeftOutOfEnvironment(setting.name, setting.why);
  }
}

StartupGateC::~StartupGateC() = default;

std::string RefusedSettingText(const RefusedSettingT& setting) {
  return setting.replacement.empty()
             ? "This run as root does not pass the environment's " + setting.name + "=" +
                   QuotedValue(setting.value) + " on to " + setting.readers + ": " + setting.why
             : "This run as root sets " + setting.name + " to root's own " +
                   QuotedValue(setting.replacement) + " in place of the environment's " +
                   QuotedValue(setting.value) + " (read by " + setting.readers +
                   "): " + setting.why;
}

std::string EscapedForOneLine(std::string_view text) {
  std::string line;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  return line;
}

// The start-up gate of every program (see the header).
#include "os/process/StartupGate.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/platform/PlatformC.h"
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

}  // namespace

StartupGateC::StartupGateC(const char* program) {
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
  refused_ = KeepRootsOwnLibrarySettings();
  for (RefusedSettingT& setting : KeepRootsOwnSessionSettings()) {
    refused_.push_back(std::move(setting));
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
                   "WY_MACHINE='%s': %s\n",
                   program, EscapedForOneLine(folder).c_str(), EscapedForOneLine(why).c_str());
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
  // The ticket cache Kerberos would take on its own (root's default one in
  // the shared /tmp included), judged by what is there and named for it.
  {
    OsDiagnosticCaptureC told;
    (void)KeepRootsOwnTicketCache();
    for (auto& [kind, text] : told.Take()) {
      std::fprintf(stderr, "%s: WARNING: %s\n", program, EscapedForOneLine(text).c_str());
      diagnostics_.emplace_back(kind, std::move(text));
    }
    std::fflush(stderr);
  }
}

StartupGateC::~StartupGateC() = default;

std::string RefusedSettingText(const RefusedSettingT& setting) {
  return setting.replacement.empty()
             ? "This run as root does not pass the environment's " + setting.name + "='" +
                   setting.value + "' on to " + setting.readers + ": " + setting.why
             : "This run as root sets " + setting.name + " to root's own '" + setting.replacement +
                   "' in place of the environment's '" + setting.value + "' (read by " +
                   setting.readers + "): " + setting.why;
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

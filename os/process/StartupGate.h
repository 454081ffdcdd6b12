// The start-up gate every program of the project passes first thing in its
// main, before anything else reads the process's environment: the judgment
// of a root run's environment, the ANSI code page and the process's
// platform, in one place, so that no program can skip or reorder them.
//
// A root run may have inherited its environment from another account (su
// without "-", su -m, sudo -E, a service started from that account's
// shell). The gate, in this order:
// - ends the program at once where /proc is not the proc file system or
//   does not show the program's own file (a chroot, a bare container):
//   without it the run knows neither its own folder nor the machine;
// - where the live process says the environment may be another account's
//   (its SUDO_UID, its own /proc/self/loginuid, or a process of another
//   account among those that started it: ProcessAncestry.h), keeps only an
//   allowlist of it, each value checked by its form (KeptEnvironment.h),
//   and starts the program again with that alone, before any library of
//   it has read anything else (the dynamic loader keeps its library path
//   for every library loaded later); the run started again says what the
//   first left out, from notes only that first process can have made, and
//   where that was a machine folder (WY_MACHINE), which chooses what the
//   run works on, ends the program: it never works on the live machine in
//   the folder's place;
// - in root's own environment (its session, service or cron job), keeps
//   the settings that point the libraries at files and folders only where
//   those are root's own files and folders, never a device or a FIFO
//   (KeepRootsOwnLibrarySettings);
// - takes a machine folder (WY_MACHINE) for root only where it and every
//   folder on the way from "/" are root's and closed to other accounts,
//   and otherwise ends the program before anything is read or written;
// - decides the ANSI code page from what is left of the environment (a
//   code set that cannot be one is passed over for UTF-8 with a warning);
// - makes the process's platform as WY_MACHINE now says, and keeps the
//   agent's trace file settings only where root's own (KeepRootsOwnTraceFiles).
// The Kerberos ticket cache is judged where Negotiate is first asked for,
// not here: a run that never needs it loads no Kerberos library.
//
// What the gate removes no code has read before: it runs before any
// thread starts, and nothing of the project reads these settings from a
// static initialiser (the text layer takes its code page when its first
// "system-8" codec is made, never at load time).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/process/LibraryEnvironment.h"

class ScopedPlatformC;

class StartupGateC {
 public:
  // Passes the gate for the program named program (for its messages on
  // the standard error: "wytrack: ERROR: ..."). What the gate refuses it
  // says on the standard error at once; what it only warns of (the code
  // page passed over) too, with the program's name.
  // argv is the program's own, for starting it again.
  StartupGateC(const char* program, char* const* argv);
  ~StartupGateC();
  StartupGateC(const StartupGateC&) = delete;
  StartupGateC& operator=(const StartupGateC&) = delete;

  // The exit code the program ends with at once, having said why on the
  // standard error (1: /proc cannot serve the run, a root run refused
  // its machine folder or left it out of an environment that may be
  // another account's, or could not start itself again with the
  // environment it keeps); empty when it goes on. The platform is not made
  // then.
  const std::optional<int>& EndsWith() const { return endsWith_; }

  // The settings taken out of the environment, for the program's log (or
  // its standard error, where it has no log); taken out of the gate.
  std::vector<RefusedSettingT> TakeRefusedSettings() { return std::move(refused_); }

  // The line naming the other settings a run as root left out of an
  // environment that may be another account's (LeftOutOthersText), for
  // the program's log; empty for none.
  std::string TakeOthersLeftOut() { return std::move(othersLeftOut_); }

  // The warnings the gate said on the standard error (the code page
  // passed over, a ticket cache not used), for the program's log; taken out of the gate.
  std::vector<std::pair<OsDiagnosticE, std::string>> TakeDiagnostics() {
    return std::move(diagnostics_);
  }

 private:
  std::optional<int> endsWith_;
  std::vector<RefusedSettingT> refused_;
  std::string othersLeftOut_;
  std::vector<std::pair<OsDiagnosticE, std::string>> diagnostics_;
  std::unique_ptr<ScopedPlatformC> platform_;
};

// The warning's text for a setting the gate took out ("This run as root
// does not pass the environment's RPM_CONFIGDIR='/home/jo/rpm' on to
// librpm: '/home/jo/rpm' belongs to uid 1000, not to root"), without the
// "WARNING: " in front.
std::string RefusedSettingText(const RefusedSettingT& setting);

// text with its control characters shown as "\xNN", so that a name
// another account chose cannot start a line of its own on the standard
// error.
std::string EscapedForOneLine(std::string_view text);

// What a run as root keeps of an environment that may be another
// account's (su without "-", su -m, sudo -E, a service started from that
// account's shell), as sudo's env_reset and a system service's own
// environment do: an allowlist, each value checked by its form, never a
// judgment of each setting that names a file, a folder, a device, a trace
// or a server. What an administrator must set for such a run (a CA file, a
// proxy, Kerberos' configuration, a trace) comes from the machine's own
// configuration or root's own environment (its service, its cron job).
//
// Kept: LANG and LC_* where each is a locale name (no path), TZ where it is
// a zone name or a rule (no path), TERM where it is a terminal name, and
// SUDO_UID where it is a number (so that the run started again with what it
// keeps still knows whose environment it had); PATH is set to a fixed
// list of root's folders and HOME to root's home of the password database.
// Nothing else is kept. A test build keeps its sanitizers' options too
// (read by their runtime before any code of the program runs).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os/process/LibraryEnvironment.h"

// The PATH a run as root takes where its environment may be another
// account's: root's own folders of programs, as sudo's secure_path has
// them.
inline constexpr char kRootRunPath[] =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Why value is not what name may hold in what such a run keeps ("'/home/
// jo/l' is not a locale name: ..."); empty when it is. Names the allowlist
// does not take by form give "is not kept".
std::string WhyNotKeptForm(std::string_view name, std::string_view value);

struct KeptEnvironmentT {
  // What the run keeps, as "NAME=value" entries: PATH and HOME first.
  std::vector<std::string> entries;
  // The settings left out or replaced that the tables of the libraries,
  // the agent's traces, servers and sessions name, and the kept names
  // whose value was not of its form, each with why, in the environment's
  // order.
  std::vector<RefusedSettingT> refused;
  // The names of every other setting left out, sorted.
  std::vector<std::string> others;
  // Whether entries differ from the environment given.
  bool changed = false;
};

// What a run as root keeps of environment (its entries, "NAME=value" as
// environ holds them; an entry without "=" or a name given twice after its
// first is left out): rootsHome is root's home of the password database
// (empty: HOME is left out), why is why the environment may be another
// account's (WhyEnvironmentMayBeAnotherAccounts), said in each line.
KeptEnvironmentT KeptRootEnvironment(const std::vector<std::string_view>& environment,
                                     const std::string& rootsHome, const std::string& why);

// The text of the line that names the other settings left out ("This run
// as root also leaves out its environment's LD_LIBRARY_PATH, SHELL: the
// environment may be another account's (SUDO_UID is 1000); ..."), without
// the "WARNING: " in front; empty for none.
std::string LeftOutOthersText(const std::vector<std::string>& names, const std::string& why);

// What a run's start-up gate took out of its environment, kept for the
// whole process (set once, before any thread starts): each name with why.
void NoteLeftOutOfEnvironment(const std::string& name, const std::string& why);
// Why the start-up gate took name out of this run's environment; empty
// when it did not.
std::string WhyLeftOutOfEnvironment(std::string_view name);

// The CA setting (SSL_CERT_FILE, SSL_CERT_DIR) this run as root took out
// of its environment, with why (*name, *why); false when it took none.
bool CaLeftOut(std::string* name, std::string* why);
// cause (a certificate the trust store does not vouch for) with the note
// that this run as root left a CA setting out and where an administrator
// sets a CA for such a run (kUplMsgCaLeftOut); cause as it is where the
// run left none out.
std::string WithCaLeftOutNote(const std::string& cause);

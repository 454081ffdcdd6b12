// The installed software of a Linux machine as the agent asks for it: one
// record a package of the system's package databases, with the facts
// Windows keeps below HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall.
//
// Sources. The live machine reads dpkg's status file (var/lib/dpkg/status)
// and, where an rpm database exists (var/lib/rpm, else rpm's configured
// %_dbpath), that database through libwyrpm.so, the stand-in over librpm
// that is loaded from the os library's folder on first use: a machine
// without librpm or without an rpm database has the dpkg packages only. A
// machine folder has packages only when its machine.ini says so:
// [packages] source = dpkg (its var/lib/dpkg/status), rpm (its
// var/lib/rpm) or both ("dpkg, rpm").
//
// Damage. Unreadable parts of a source are skipped, never fatal: the
// readable packages are answered, and what was skipped is told in one
// trace line a source (os/diagnostics); an rpm database that cannot be read
// at all gives no rpm packages and one warning naming its folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"

class MachineI;

struct InstalledPackageT {
  std::string keyName;         // the sub-key: "bash", "libc6:i386", "zlib-1.2.13-3.el9.x86_64"
  std::string displayName;     // the package's name
  std::string displayVersion;  // its version
  std::string publisher;       // maintainer or vendor, without a mail address
  std::string comments;        // the one-line summary
  std::string urlInfoAbout;    // the home page; empty when none
  std::string installSource;   // "dpkg" or "rpm"
  std::optional<uint32_t> estimatedSizeKb;
  std::string installDate;  // "YYYYMMDD" (local time); empty when unknown
};

// The sources a machine has: nothing for a machine folder that names none.
struct PackageSourcesT {
  bool dpkg = false;
  bool rpm = false;
  bool Any() const { return dpkg || rpm; }
};
PackageSourcesT PackageSourcesOf(const MachineI& machine);

// What tells whether a source changed since it was read: the size and
// modification time (ns) of dpkg's status file and of the rpm database
// file; -1 for a file that is not there.
struct PackageStampT {
  int64_t dpkgSize = -1;
  int64_t dpkgModified = 0;
  int64_t rpmSize = -1;
  int64_t rpmModified = 0;
  bool operator==(const PackageStampT&) const = default;
};
// rpmFolder is the folder the database was last read from (empty: where
// it would first be looked for).
PackageStampT StampPackageSources(const MachineI& machine, const PackageSourcesT& sources,
                                  const std::string& rpmFolder);

// The folder of the machine's rpm database: var/lib/rpm when it holds one,
// else (live machine only) rpm's configured %_dbpath when that does, which
// loads libwyrpm.so; empty when there is none.
std::string FindRpmFolder(const MachineI& machine);

// Every installed package of the sources, dpkg's first, each source in its
// own order; rpm's from rpmFolder (none when it is empty).
std::vector<InstalledPackageT> ReadInstalledPackages(const MachineI& machine,
                                                     const PackageSourcesT& sources,
                                                     const std::string& rpmFolder);

// The installed packages read ahead while the caller goes on with other
// work: dpkg's read on a thread of its own, and libwyrpm.so with librpm
// and its libraries loaded on another (rpm's configuration and database
// are read by the caller: librpm switches the process's locale while it
// reads its configuration). The dpkg read's messages are kept and told
// when the packages are taken, so a run tells them at the point where it
// uses the packages, as if read then.
class PackageReadAheadC {
 public:
  // machine must outlive the read ahead.
  PackageReadAheadC(const MachineI& machine, const PackageSourcesT& sources);
  // Waits for the threads; what was read and not taken is dropped, its
  // messages untold.
  ~PackageReadAheadC();
  PackageReadAheadC(const PackageReadAheadC&) = delete;
  PackageReadAheadC& operator=(const PackageReadAheadC&) = delete;

  // Waits for the threads to end.
  void Wait();
  // Waits, then gives what ReadInstalledPackages(machine, sources,
  // rpmFolder) gives, reading rpm's packages now and taking dpkg's from
  // the read ahead, whose messages are told now, when dpkg's status file
  // was as stamp describes it (StampPackageSources, taken before the
  // read); nothing, and no message, when it differs or the read failed:
  // the caller reads them itself. sources are those the read ahead was
  // made with. Once only.
  std::optional<std::vector<InstalledPackageT>> Take(const PackageSourcesT& sources,
                                                     const std::string& rpmFolder,
                                                     const PackageStampT& stamp);

 private:
  std::vector<InstalledPackageT> dpkgPackages_;
  std::vector<std::pair<OsDiagnosticE, std::string>> dpkgMessages_;
  PackageStampT dpkgStamp_;
  bool dpkgFailed_ = false;  // no thread, or the read threw
  std::thread dpkgThread_;
  std::thread rpmThread_;
  bool taken_ = false;
};

// "YYYYMMDD" of a time in seconds since 1970, in local time.
std::string InstallDateText(int64_t seconds);

// The machine's installed packages from dpkg and rpm.
#include "os/pkgdb/InstalledPackages.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string_view>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/libraries/Libraries.h"
#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/paths/AccountFolders.h"
#include "os/paths/WatchedMounts.h"
#include "os/pkgdb/DpkgStatus.h"
#include "os/pkgdb/RpmApi.h"
#include "os/text/AsciiCase.h"

namespace {

constexpr const char* kLiveRpmFolder = "/var/lib/rpm";
// The database files of rpm's back ends: sqlite, Berkeley DB, ndb.
constexpr const char* kRpmDatabaseFiles[] = {"rpmdb.sqlite", "Packages", "Packages.db"};

bool StatFile(const std::string& path, int64_t* size, int64_t* modified) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *size = static_cast<int64_t>(info.st_size);
  *modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

// The database file of an rpm folder; empty when it holds none.
std::string RpmDatabaseFile(const std::string& folder) {
  for (const char* name : kRpmDatabaseFiles) {
    std::string path = folder + "/" + name;
    int64_t size = 0;
    int64_t modified = 0;
    if (StatFile(path, &size, &modified)) return path;
  }
  return {};
}

// The stand-in's entry points, looked up once; null when it cannot be had.
struct RpmStandInT {
  WyRpmReadPackagesT read = nullptr;
  WyRpmConfiguredDbPathT configuredPath = nullptr;
  OsLibraryT* library = nullptr;
};

const RpmStandInT& RpmStandIn() {
  static const RpmStandInT* standIn = [] {
    auto* made = new RpmStandInT;
    std::string folder = OsLibraryFolder();
    if (folder.empty() || folder.front() != '/') return made;
    // Never freed: the process keeps it, as it keeps librpm's state.
    OsLibraryT* library = OsLoadLibrary((folder + "/libwyrpm.so").c_str());
    if (library == nullptr) return made;
    made->read =
        reinterpret_cast<WyRpmReadPackagesT>(OsGetProcAddress(library, kWyRpmReadPackagesExport));
    made->configuredPath = reinterpret_cast<WyRpmConfiguredDbPathT>(
        OsGetProcAddress(library, kWyRpmConfiguredDbPathExport));
    if (made->read == nullptr || made->configuredPath == nullptr) {
      made->read = nullptr;
      made->configuredPath = nullptr;
      OsFreeLibrary(library);
    } else {
      made->library = library;
    }
    return made;
  }();
  return *standIn;
}

}  // namespace

std::string FindRpmFolder(const MachineI& machine) {
  if (machine.IsFixture()) {
    std::string folder = machine.SystemPath("var/lib/rpm");
    return RpmDatabaseFile(folder).empty() ? std::string() : folder;
  }
  if (!RpmDatabaseFile(kLiveRpmFolder).empty()) return kLiveRpmFolder;
  // Where rpm itself is set up to keep it (Debian's rpm keeps it in the
  // account's home). Only asked where librpm is at hand.
  const RpmStandInT& rpm = RpmStandIn();
  if (rpm.configuredPath == nullptr) return {};
  char configured[4096];
  if (rpm.configuredPath(OwnHomeFolder().c_str(), configured, sizeof configured) != 0 ||
      configured[0] != '/') {
    return {};
  }
  // A database folder at or below another account's FUSE mount is not
  // looked at by a run as root: its daemon could hold the run.
  std::string mountPoint;
  if (!WatchedMountsC::WhyPassedOverForRun(machine, configured, &mountPoint).empty()) return {};
  return RpmDatabaseFile(configured).empty() ? std::string() : std::string(configured);
}

namespace {

std::string WithoutAddress(std::string_view text) {
  size_t open = text.find('<');
  if (open != std::string_view::npos) text = text.substr(0, open);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return std::string(text);
}

void VisitRpm(void* context, const WyRpmPackageT* rpm) {
  auto* packages = static_cast<std::vector<InstalledPackageT>*>(context);
  std::string_view name = rpm->name;
  std::string_view arch = rpm->arch;
  // The keys imported into the database are no software ("gpg-pubkey",
  // without an architecture); a name that could leave its key is refused.
  if (name.empty() || arch.empty() || name.find_first_of("\\\r\n") != std::string_view::npos ||
      std::string_view(rpm->version).find_first_of("\\\r\n") != std::string_view::npos ||
      std::string_view(rpm->release).find_first_of("\\\r\n") != std::string_view::npos ||
      arch.find_first_of("\\\r\n") != std::string_view::npos) {
    return;
  }
  InstalledPackageT package;
  std::string version = rpm->version;
  if (rpm->release[0] != '\0') version += std::string("-") + rpm->release;
  package.keyName = std::string(name) + "-" + version + "." + std::string(arch);
  if (package.keyName.size() > 255) return;  // longer than a registry key name
  package.displayName = name;
  package.displayVersion = std::move(version);
  package.publisher = WithoutAddress(rpm->vendor);
  package.comments = rpm->summary;
  package.urlInfoAbout = rpm->url;
  package.installSource = "rpm";
  uint64_t kb = rpm->sizeBytes / 1024;
  package.estimatedSizeKb = static_cast<uint32_t>(kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : kb);
  if (rpm->installTime > 0) package.installDate = InstallDateText(rpm->installTime);
  packages->push_back(std::move(package));
}

void ReadRpmPackages(const std::string& folder, std::vector<InstalledPackageT>* packages) {
  if (folder.empty()) return;
  const RpmStandInT& rpm = RpmStandIn();
  if (rpm.read == nullptr) {
    OsDiagnostic(OsDiagnosticE::kTrace, "libwyrpm.so could not be loaded: the rpm database in '" +
                                            folder + "' is not read");
    return;
  }
  std::vector<InstalledPackageT> found;
  char error[512] = {};
  if (rpm.read(OwnHomeFolder().c_str(), folder.c_str(), &VisitRpm, &found, error, sizeof error) !=
      0) {
    OsDiagnostic(OsDiagnosticE::kWarning, "The rpm database in '" + folder +
                                              "' could not be read: " + error +
                                              "; no rpm package is listed");
    return;
  }
  for (InstalledPackageT& package : found) packages->push_back(std::move(package));
}

}  // namespace

PackageSourcesT PackageSourcesOf(const MachineI& machine) {
  PackageSourcesT sources;
  if (!machine.IsFixture()) {
    sources.dpkg = true;
    sources.rpm = true;
    return sources;
  }
  std::optional<std::string> named = machine.Ini().Get("packages", "source");
  if (!named) return sources;
  // "dpkg", "rpm", or both, separated by commas or blanks.
  std::string_view text = *named;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(", \t", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(pos, end - pos);
    if (EqualsIgnoringAsciiCase(word, "dpkg")) sources.dpkg = true;
    if (EqualsIgnoringAsciiCase(word, "rpm")) sources.rpm = true;
    pos = end + 1;
  }
  return sources;
}

PackageStampT StampPackageSources(const MachineI& machine, const PackageSourcesT& sources,
                                  const std::string& rpmFolder) {
  PackageStampT stamp;
  if (sources.dpkg) {
    StatFile(machine.SystemPath("var/lib/dpkg/status"), &stamp.dpkgSize, &stamp.dpkgModified);
  }
  if (sources.rpm) {
    std::string folder = rpmFolder;
    if (folder.empty()) {
      folder = machine.IsFixture() ? machine.SystemPath("var/lib/rpm") : kLiveRpmFolder;
    }
    std::string file = RpmDatabaseFile(folder);
    if (!file.empty()) StatFile(file, &stamp.rpmSize, &stamp.rpmModified);
    // sqlite writes into its log first: a change may show there alone.
    int64_t logSize = 0;
    int64_t logModified = 0;
    if (!file.empty() && StatFile(file + "-wal", &logSize, &logModified)) {
      stamp.rpmSize += logSize;
      if (logModified > stamp.rpmModified) stamp.rpmModified = logModified;
    }
  }
  return stamp;
}

std::vector<InstalledPackageT> ReadInstalledPackages(const MachineI& machine,
                                                     const PackageSourcesT& sources,
                                                     const std::string& rpmFolder) {
  std::vector<InstalledPackageT> packages;
  if (sources.dpkg) packages = ReadDpkgPackages(machine);
  if (sources.rpm) ReadRpmPackages(rpmFolder, &packages);
  return packages;
}

PackageReadAheadC::PackageReadAheadC(const MachineI& machine, const PackageSourcesT& sources) {
  // dpkg's side stamps its source before reading it, as a read on the spot
  // does; it shares nothing with the caller but the machine, which is only
  // read. rpm's side only loads the stand-in and its libraries: reading
  // rpm's configuration switches the process's locale for a while (rpm
  // globs its macro files in the C locale), so that and the database read
  // stay with the caller.
  if (sources.dpkg) {
    try {
      dpkgThread_ = std::thread([this, &machine] {
        try {
          OsDiagnosticCaptureC capture;
          PackageSourcesT dpkg;
          dpkg.dpkg = true;
          dpkgStamp_ = StampPackageSources(machine, dpkg, std::string());
          dpkgPackages_ = ReadDpkgPackages(machine);
          dpkgMessages_ = capture.Take();
        } catch (...) {
          dpkgFailed_ = true;
        }
      });
    } catch (...) {
      dpkgFailed_ = true;  // no thread: read at the open
    }
  }
  if (sources.rpm) {
    try {
      rpmThread_ = std::thread([] { (void)RpmStandIn(); });
    } catch (...) {
      // No thread: loaded at the open.
    }
  }
}

PackageReadAheadC::~PackageReadAheadC() { Wait(); }

void PackageReadAheadC::Wait() {
  if (dpkgThread_.joinable()) dpkgThread_.join();
  if (rpmThread_.joinable()) rpmThread_.join();
}

std::optional<std::vector<InstalledPackageT>> PackageReadAheadC::Take(
    const PackageSourcesT& sources, const std::string& rpmFolder, const PackageStampT& stamp) {
  Wait();
  if (taken_) return std::nullopt;
  taken_ = true;
  if (sources.dpkg && (dpkgFailed_ || stamp.dpkgSize != dpkgStamp_.dpkgSize ||
                       stamp.dpkgModified != dpkgStamp_.dpkgModified)) {
    return std::nullopt;
  }
  for (const auto& [kind, text] : dpkgMessages_) OsDiagnostic(kind, text);
  std::vector<InstalledPackageT> packages = std::move(dpkgPackages_);
  if (sources.rpm) ReadRpmPackages(rpmFolder, &packages);
  return packages;
}

std::string InstallDateText(int64_t seconds) {
  // Packages come in batches installed on one day: the last day's text is
  // kept with the span it surely covers (23 hours from its midnight, the
  // shortest day a clock change makes).
  thread_local int64_t dayStart = 1;
  thread_local int64_t dayEnd = 0;
  thread_local char dayText[16] = {};
  if (seconds >= dayStart && seconds < dayEnd) return dayText;
  time_t when = static_cast<time_t>(seconds);
  tm local{};
  if (localtime_r(&when, &local) == nullptr) return {};
  char text[16];
  if (std::strftime(text, sizeof text, "%Y%m%d", &local) != 8) return {};
  dayStart = seconds - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  dayEnd = dayStart + 23 * 3600;
  std::memcpy(dayText, text, sizeof text);
  return text;
}

// Every way of carrying a file (the own stack's WebDAV, FTP and local
// folders, libcurl's HTTP and FTP, and libcurl's setting over a local
// folder) through the same server behaviours, held to the same promises:
// a file counts as delivered only when the server holds it whole under
// its name, and then it leaves the upload folder (a cancel included);
// otherwise it stays as it was, nothing stands under its name, and no
// temporary or claim of the run is left at the server. A security
// analysis never replaces another run's file, whatever the server does
// when asked about it, and gives up within a bound where the server does
// not answer. Every wait ends soon after a stop.
//
// The servers: the real server kinds a user has, in their common settings
// (Apache mod_dav; nginx's dav module, also with create_full_put_path and
// with the dav-ext module's PROPFIND and OPTIONS; lighttpd's mod_webdav;
// pyftpdlib; vsftpd; proftpd, also with names beginning with a dot hidden
// and refused; a local folder; and, for runs that race, these with folder
// rights refused, drop folders and rclone's WebDAV), each behaviour such a
// server can show running on every kind, and the scripted FTP server's
// disk scenarios (tests/servers/ftpscript.py: cut, short, renames refused
// or held or slow, retrievals refused or held or flooded, a trickled final
// reply, a stalled store) and the hostile HTTP file store
// (tests/servers/hostile.py dav-store: files hidden, looks held or
// flooded, stores cut, answers held or trickled), and local folders on a
// disk that fills and with names that cannot be opened. Each behaviour is
// one test of the table (one a server kind, where it runs on the real
// kinds); every carrier the upload code can
// choose (UplCarriers.h) that meets it is a row inside it. Throughout, the thread's window messages
// are handed out (a timer of the thread keeps ticking), whatever the
// server does.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "os/process/ProcessStop.h"
#include "os/status/StatusCodes.h"
#include "os/window/Window.h"
#include "tests/support/ClosingPortC.h"
#include "tests/support/RunClockC.h"
#include "tests/support/TempTreeC.h"
#include "uploader/UplCarriers.h"
#include "uploader/UplFailureCause.h"
#include "uploader/UplStampedName.h"
#include "uploader/UplUploaderC.h"
#include "uploader/net/DeliveryC.h"
#include "uploader/net/LeftoverRecord.h"
#include "uploader/net/dirs/KeptNames.h"
#include "uploader/net/tests/NetTestSupport.h"
#include "uploader/net/tests/RealmSupport.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

namespace fs = std::filesystem;
using upltest::Content;
using upltest::Names;
using upltest::PercentDecoded;
using upltest::ReadFile;
using upltest::S;
using upltest::UplMachineC;
using upltest::WriteFile;

std::string ServerDir(const std::string& kind) { return std::string(WY_NET_SERVERS) + "/" + kind; }

std::string Port(const std::string& kind, const std::string& name) {
  return std::to_string(nettest::ServerPort(kind, name));
}

// The ways of carrying a file: the upload code's own list.
using KindE = UplSchemeKindE;
struct CarrierT {
  const char* name;
  KindE kind;
  bool curl;
};

std::vector<CarrierT> Carriers() {
  std::vector<CarrierT> carriers;
  for (const UplCarrierT& carrier : UplCarriers())
    carriers.push_back({carrier.name, carrier.scheme, carrier.uploadCurl});
  return carriers;
}

// The carrier the upload code chooses for a kind of scheme and setting.
CarrierT Carrier(KindE kind, bool curl) {
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind == kind && carrier.curl == curl) return carrier;
  }
  ADD_FAILURE() << "no carrier for the kind";
  return {"none", kind, curl};
}

// A server for a row: the location and the folder it keeps the location's
// files in (empty where it keeps none by name).
struct PlaceT {
  std::string location;
  std::string stored;
  bool login = false;  // pyftpdlib's user logs in
  const char* user = "wyup";
  const char* server = "pyftpd";  // whose folder holds the password
};

// What a row expects.
enum class ExpectE {
  kDelivered,  // whole under its name, gone from the upload folder
  kKept,       // nothing under its name, the file stays as it was
  kNextName,   // another's file (or claim) stays, this one arrives under the next second
  // The server says nothing about the name: the file stays, no other name
  // is tried (what stands there may be its own earlier copy), the log
  // says why.
  kStaysUnanswered,
  // Another run's claim of the name stands (its file is on its way): this
  // one arrives under the next second, nothing under the name.
  kPastClaim,
  // The name was not free by the server's answer, and nothing stands
  // under it: this one arrives under the next second.
  kNextNameFree,
};

constexpr char kTaken[] = "takenhost at 20240501T200830.vsa";
constexpr char kNext[] = "takenhost at 20240501T200831.vsa";
// An inventory's name as two machines of one name and account make it.
constexpr char kTwin[] = "twin at 20240501T200830 (Full).wyi.gz";
constexpr char kOthers[] = "<SecurityAnalysis>another run's</SecurityAnalysis>";

// The name with its time stamp a second on (kNext for kTaken).
std::string NextSecondOf(const std::string& name) {
  std::string next;
  EXPECT_TRUE(NextStampedName(name, "%Y%m%dT%H%M%S", &next)) << name;
  return next;
}

constexpr int kTimeout = 5;  // NetworkTimeout of a row, unless it says

struct BehaviourT {
  const char* name{};
  // The place of the behaviour for a kind of carrier (tag: a folder name
  // of the row's own); none where the kind has no such server.
  std::function<std::optional<PlaceT>(KindE, bool curl, const std::string& tag)> place{};
  // Instead: the behaviour runs on every real server kind, but for those
  // named here, which cannot show it.
  bool onServerKinds = false;
  std::vector<std::string> notOn{};
  bool analysis = false;
  size_t size = 64 * 1024;
  ExpectE expect = ExpectE::kDelivered;
  // Before the upload (another run's file planted, say).
  std::function<void(const PlaceT&)> before{};
  // A marker in a server's log (for a kind of carrier), and what to do
  // once it is there: stop the run (a stopped run leaves what it made to
  // the next run) or cancel it. The run must end within kEndsWithin of it.
  std::function<std::string(KindE)> markerLog{};
  std::function<std::string(KindE)> marker{};
  bool stop = false;
  bool cancel = false;
  // How long after the marker the stop or cancel comes, milliseconds.
  int markerDelayMs = 0;
  // NetworkTimeout of the row, seconds.
  int timeout = kTimeout;
  // The name of the file, when not the row's own.
  std::string fileName{};
  // After the upload: what else the row checks.
  std::function<void(const PlaceT&)> after{};
  // The location's folders are not there yet: the upload makes them.
  // Otherwise they are made first, so that the row shows its own
  // behaviour alone.
  bool makesFolders = false;
  // The server removes nothing this run stored: the first run's
  // temporary and claim may stay there (but no more: see
  // ADropFolderTakesEveryRunsFile).
  bool removesNothing = false;
  // The server moves nothing (so the file is stored under its name at
  // once): a store cut short leaves what came under the name, which no
  // run removes (it may be another's); never a whole file of another.
  bool partMayStand = false;
  // A file kept queued may stand whole under its name over HTTP, where a
  // PUT stores under the name itself and the run ended before the answer
  // came; never a part of it.
  bool wholeMayStandOverHttp = false;
  // What the log says of the failure, for a kind of carrier (the cause
  // as it was); nothing to check where empty.
  std::function<std::string(KindE)> logSays{};
  // What the log never says.
  std::vector<std::string> logNever{};
  // A run of this many files, of the name ten seconds apart (a row that
  // expects them delivered).
  int files = 1;
};

struct ServerKindT;

// A test of the table: a behaviour on the servers of its own, or on one
// real server kind.
struct TableRowT {
  const BehaviourT* behaviour;
  const ServerKindT* server;  // null: the behaviour's own servers
};

constexpr auto kEndsWithin = std::chrono::seconds(5);

std::optional<PlaceT> Apache(const std::string& tag) {
  return PlaceT{"http://127.0.0.1:" + Port("apache", "http") + "/" + tag + "/Inventories",
                ServerDir("apache") + "/htdocs/" + tag + "/Inventories"};
}
// nginx's port of the settings named (nginx.py).
std::optional<PlaceT> Nginx(const std::string& port, const std::string& tag) {
  return PlaceT{"http://127.0.0.1:" + Port("nginx", port) + "/" + tag + "/Inventories",
                ServerDir("nginx") + "/htdocs/" + tag + "/Inventories"};
}
std::optional<PlaceT> Lighttpd(const std::string& tag) {
  return PlaceT{"http://127.0.0.1:" + Port("lighttpd", "http") + "/" + tag + "/Inventories",
                ServerDir("lighttpd") + "/htdocs/" + tag + "/Inventories"};
}
// rclone's WebDAV server (tests/servers/rclone.py), whose claims are not
// exclusive (an MKCOL of a folder that is there is answered 201). None
// where rclone is missing.
std::optional<PlaceT> Rclone(const std::string& tag) {
  if (nettest::ServerState("rclone").count("unavailable") != 0) return std::nullopt;
  return PlaceT{"http://127.0.0.1:" + Port("rclone", "http") + "/" + tag + "/Inventories",
                ServerDir("rclone") + "/htdocs/" + tag + "/Inventories"};
}
std::optional<PlaceT> Pyftpd(const std::string& tag) {
  return PlaceT{"ftp://127.0.0.1:" + Port("pyftpd", "ftp") + "/" + tag + "/Inventories",
                ServerDir("pyftpd") + "/root/" + tag + "/Inventories", true};
}
// vsftpd in its common settings (anonymous uploads below "/in"); "ftps" is
// its implicit TLS port. None where vsftpd cannot run here.
std::optional<PlaceT> Vsftpd(const std::string& tag, bool tls = false) {
  if (nettest::ServerState("vsftpd").count("unavailable") != 0) return std::nullopt;
  return PlaceT{std::string(tls ? "ftps" : "ftp") + "://127.0.0.1:" +
                    Port("vsftpd", tls ? "ftps" : "ftp") + "/in/" + tag + "/Inventories",
                ServerDir("vsftpd") + "/root/in/" + tag + "/Inventories"};
}
// vsftpd's account that may make no folder (cmds_denied=MKD,XMKD), whose
// listings leave names beginning with a dot out. None where vsftpd cannot
// run here.
std::optional<PlaceT> VsftpdNoFolders(const std::string& tag) {
  if (nettest::ServerState("vsftpd").count("unavailable") != 0) return std::nullopt;
  return PlaceT{"ftp://127.0.0.1:" + Port("vsftpd", "ftp_nomkd") + "/in/" + tag + "/Inventories",
                ServerDir("vsftpd") + "/root/in/" + tag + "/Inventories"};
}
// proftpd (tests/servers/proftpd.py) in its common settings, or in the
// folder of its root with the settings named ("nodots": names beginning
// with a dot hidden and refused; "drop": store and make folders only).
// None where proftpd cannot run here.
std::optional<PlaceT> Proftpd(const std::string& folder, const std::string& tag) {
  if (nettest::ServerState("proftpd").count("unavailable") != 0) return std::nullopt;
  const std::string path = (folder.empty() ? "" : "/" + folder) + "/" + tag + "/Inventories";
  return PlaceT{"ftp://127.0.0.1:" + Port("proftpd", "ftp") + path,
                ServerDir("proftpd") + "/root" + path, true, "wyup", "proftpd"};
}
// proftpd's implicit TLS port ("ftps", in mod_tls's common settings: data
// connections resume the control connection's session); none where its
// TLS module is not unpacked.
std::optional<PlaceT> ProftpdOverTls(const std::string& tag) {
  const std::map<std::string, std::string> state = nettest::ServerState("proftpd");
  if (state.count("unavailable") != 0 || state.count("ftps") == 0) return std::nullopt;
  return PlaceT{"ftps://127.0.0.1:" + Port("proftpd", "ftps") + "/" + tag + "/Inventories",
                ServerDir("proftpd") + "/root/" + tag + "/Inventories", true, "wyup", "proftpd"};
}
// pure-ftpd's anonymous upload folder (tests/servers/pureftpd.py): files
// taken and never replaced, no folder made, nothing renamed or removed, no
// dot names; its upload script logs every upload. None where pure-ftpd
// cannot run here.
std::optional<PlaceT> PureFtpd(const std::string& tag) {
  if (nettest::ServerState("pureftpd").count("unavailable") != 0) return std::nullopt;
  return PlaceT{"ftp://127.0.0.1:" + Port("pureftpd", "ftp") + "/incoming/" + tag + "/Inventories",
                ServerDir("pureftpd") + "/anon/incoming/" + tag + "/Inventories"};
}
// pyftpdlib's drop folder: its user stores files and makes folders, and
// may not read, list, rename or remove anything.
std::optional<PlaceT> Drop(const std::string& tag) {
  return PlaceT{"ftp://127.0.0.1:" + Port("pyftpd", "ftp") + "/" + tag + "/Inventories",
                ServerDir("pyftpd") + "/root/drop/" + tag + "/Inventories", true, "wydrop"};
}
// pyftpdlib's account that stores, shows, renames (replacing a file of the
// new name) and removes files, and may make no folder: no claim of a name.
std::optional<PlaceT> Flat(const std::string& tag) {
  return PlaceT{"ftp://127.0.0.1:" + Port("pyftpd", "ftp") + "/" + tag + "/Inventories",
                ServerDir("pyftpd") + "/root/flat/" + tag + "/Inventories", true, "wyflat"};
}
std::optional<PlaceT> Scripted(const std::string& scenario, const std::string& tag) {
  return PlaceT{"ftp://127.0.0.1:" + Port("ftpscript", scenario) + "/" + tag,
                ServerDir("ftpscript") + "/" + scenario + "-root/" + tag};
}
std::optional<PlaceT> Store(const std::string& prefix, const std::string& tag) {
  return PlaceT{"http://127.0.0.1:" + Port("hostile", "dav-store") + "/" + prefix + "/" + tag,
                ServerDir("hostile") + "/dav-store-root/" + prefix + "/" + tag};
}
// The test's own folder for local locations.
std::string g_localRoot;

std::optional<PlaceT> Local(const std::string& tag) {
  return PlaceT{"file://" + g_localRoot + "/" + tag + "/Inventories",
                g_localRoot + "/" + tag + "/Inventories"};
}

// The free 1 KiB blocks of the file system at folder; -1 where it does
// not say.
int64_t FreeKiB(const std::string& folder) {
  struct statvfs volume {};
  if (statvfs(folder.c_str(), &volume) != 0) return -1;
  return static_cast<int64_t>(volume.f_bavail) * static_cast<int64_t>(volume.f_frsize) / 1024;
}

// Mounts a fresh ext2 of 256 blocks of 1 KiB (none kept for root) at
// folder, through a loop device that goes with the mount; then fills it
// with files of at most 12 blocks (none needs an indirect block) below
// "fill" until exactly kib blocks are free. False where that cannot be.
bool MountExt2With(const std::string& folder, int64_t kib) {
  const std::string image = folder + ".ext2";
  WriteFile(image, "");
  const std::string make =
      "PATH=\"$PATH:/usr/sbin:/sbin\" mke2fs -q -F -t ext2 -b 1024 -m 0 -N 64 '" + image +
      "' 256 >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) return false;
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  const int file = open(image.c_str(), O_RDWR | O_CLOEXEC);
  bool mounted = false;
  // Another process may take the free device first: the next one then.
  for (int attempt = 0; attempt < 20 && !mounted && control >= 0 && file >= 0; ++attempt) {
    const int number = ioctl(control, LOOP_CTL_GET_FREE);
    const std::string device = "/dev/loop" + std::to_string(number);
    const int loop = number < 0 ? -1 : open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (loop < 0) break;
    if (ioctl(loop, LOOP_SET_FD, file) == 0) {
      loop_info64 info{};
      info.lo_flags = LO_FLAGS_AUTOCLEAR;
      mounted = ioctl(loop, LOOP_SET_STATUS64, &info) == 0 &&
                mount(device.c_str(), folder.c_str(), "ext2", 0, nullptr) == 0;
      if (!mounted) (void)ioctl(loop, LOOP_CLR_FD, 0);
    }
    close(loop);
  }
  if (control >= 0) close(control);
  if (file >= 0) close(file);
  fs::remove(image);
  if (!mounted) return false;
  fs::create_directories(folder + "/fill");
  std::vector<std::string> fillers;
  for (int step = 0; step < 400; ++step) {
    const int64_t over = FreeKiB(folder) - kib;
    if (over == 0) return true;
    if (over > 0) {
      fillers.push_back(folder + "/fill/" + std::to_string(step));
      WriteFile(fillers.back(), std::string(1024 * std::min<int64_t>(over, 12), 'f'));
    } else if (!fillers.empty()) {
      // The folder took a block besides: the last filler goes again.
      fs::remove(fillers.back());
      fillers.pop_back();
    }
  }
  return false;
}

// A local folder on a disk of its own (in a mount namespace of the test's
// thread) that has room for the row's file of 100,000 bytes by its size
// (98 blocks of 1 KiB free), and not for the block the file system takes
// besides to hold a file that large (an indirect block): the copy passes
// the upload's check of free space, and the full disk cuts it near its
// end. Where no loop device can be had here, a tmpfs with no room left
// (whose check of free space says nothing: the copy's first write fails).
// UnmountFull ends it.
std::optional<PlaceT> FullDisk(const std::string& tag) {
  static const bool privateMounts =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  const std::optional<PlaceT> place = Local(tag);
  fs::create_directories(place->stored);
  if (privateMounts && MountExt2With(place->stored, 98)) return place;
  if (privateMounts) (void)umount2(place->stored.c_str(), MNT_DETACH);
  if (!privateMounts ||
      mount("tmpfs", place->stored.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0) {
    ADD_FAILURE() << "no file system of its own at " << place->stored << ": "
                  << std::strerror(errno);
    return std::nullopt;
  }
  WriteFile(place->stored + "/fill", std::string(64 * 1024, 'f'));
  EXPECT_EQ(FreeKiB(place->stored), 0);
  return place;
}

void UnmountFull(const PlaceT& place) {
  if (place.location.rfind("file://", 0) == 0) (void)umount2(place.stored.c_str(), MNT_DETACH);
}

// A real server kind in its common settings, and the kind of scheme it
// serves.
struct ServerKindT {
  const char* name;
  KindE kind;
  std::function<std::optional<PlaceT>(const std::string& tag)> place;
  // No run can tell another's copy there (no folder is made, nothing is
  // moved, or nothing is listed): each run says that runs may collide.
  bool mayCollide = false;
  // The server keeps the claims a run made (a drop folder).
  bool keepsClaims = false;
};

void PrintTo(const ServerKindT& server, std::ostream* out) { *out << server.name; }

const ServerKindT kServerKinds[] = {
    {"Apache", KindE::kHttp, Apache},
    {"Nginx", KindE::kHttp, [](const std::string& tag) { return Nginx("http", tag); }},
    {"NginxFullPutPath", KindE::kHttp,
     [](const std::string& tag) { return Nginx("http_full", tag); }},
    {"NginxDavExt", KindE::kHttp, [](const std::string& tag) { return Nginx("http_ext", tag); }},
    {"Lighttpd", KindE::kHttp, Lighttpd},
    {"Pyftpdlib", KindE::kFtp, Pyftpd},
    {"Vsftpd", KindE::kFtp, [](const std::string& tag) { return Vsftpd(tag); }},
    {"Proftpd", KindE::kFtp, [](const std::string& tag) { return Proftpd("", tag); }},
    {"ProftpdNoDots", KindE::kFtp, [](const std::string& tag) { return Proftpd("nodots", tag); }},
    // No claim: it makes no folder, and renames nothing, for an anonymous
    // account.
    {"PureFtpdAnonymous", KindE::kFtp, PureFtpd, true},
    {"LocalFolder", KindE::kLocal, Local},
};

// Another run's analysis under the name, in a folder the server may
// write.
// The location's folder at the server, which the server's account may
// write.
void MakeFolders(const PlaceT& place) {
  fs::create_directories(place.stored);
  fs::permissions(place.stored, fs::perms::all);
  fs::permissions(fs::path(place.stored).parent_path(), fs::perms::all);
}

void PlantOthers(const PlaceT& place) {
  MakeFolders(place);
  WriteFile(place.stored + "/" + kTaken, kOthers);
}

// A test of the table's own folder and upload, apart from its parameter.
class DeliveryBase {
 protected:
  void SetUpDelivery() {
    machine_ = std::make_unique<UplMachineC>();
    source_ = machine_->Path() + "/out";
    fs::create_directories(source_);
    (void)log_SetLogManager(&log_);
    g_localRoot = local_.Root();
  }
  void TearDownDelivery() {
    RequestProcessStop(false);
    RequestProcessCancel(false);
    log_ReleaseLogManager(true);
    machine_.reset();
  }
  // Uploads name (or the files a pattern names) from the source folder to
  // place by carrier, as a security analysis with analysis; removed from
  // the folder once sent.
  int32_t Upload(const CarrierT& carrier, const PlaceT& place, const std::string& name,
                 bool analysis) {
    return UploadWithTimeout(carrier, place, name, kTimeout, analysis);
  }
  int32_t UploadWithTimeout(const CarrierT& carrier, const PlaceT& place, const std::string& name,
                            int timeout, bool analysis = true) {
    const std::map<std::string, std::string> options = {
        {"SourceFile", source_ + "/" + name},
        {"UploadLocation", place.location},
        {"UploadCurl", carrier.curl ? "true" : "false"},
        {"NetworkSense", "false"},
        {"UploadRetries", "0"},
        {"NetworkTimeout", std::to_string(timeout)},
        {"SourceRemove", "true"},
        {"UploadRule", analysis ? "SecurityAnalysis" : ""},
        {"UploadUser", place.login ? place.user : ""},
        {"UploadPassword", place.login ? ReadFile(ServerDir(place.server) + "/password") : ""}};
    for (const auto& [option, value] : options) machine_->SetOption(option, value);
    char here[4096] = "";
    const std::string back = getcwd(here, sizeof here) != nullptr ? here : "/";
    EXPECT_EQ(chdir(source_.c_str()), 0);
    const int32_t status = UplUploaderC::UploadFiles(FileNameC(StringC(name.c_str(), "system-8")),
                                                     S(machine_->Option("UploadLocation")));
    EXPECT_EQ(chdir(back.c_str()), 0);
    return status;
  }
  // A racing run in a forked child: bytes sent as name from a folder of
  // the run's own; it exits 0 where it succeeded and, where runs may
  // collide at the server, said so.
  [[noreturn]] void RunRaceAndExit(const CarrierT& carrier, const PlaceT& place, bool mayCollide,
                                   int number, const std::string& name, const std::string& bytes,
                                   bool analysis, int files = 1) {
    source_ = machine_->Path() + "/out" + std::to_string(number);
    fs::create_directories(source_);
    WriteFile(source_ + "/" + name, bytes);
    // Files of the same name ten seconds apart, sent by the one run.
    std::string later = name;
    for (int file = 1; file < files; ++file) {
      for (int second = 0; second < 10; ++second) later = NextSecondOf(later);
      WriteFile(source_ + "/" + later, bytes + ", file " + std::to_string(file));
    }
    const int32_t status =
        Upload(carrier, place, files == 1 ? name : "*" + name.substr(name.rfind('.')), analysis);
    const bool said = !mayCollide || Logged(kUplMsgRunsMayCollide, name);
    if (status != 0 || !said) fprintf(stderr, "run %d:\n%s", number, LogText().c_str());
    _exit(status == 0 && said ? 0 : 1);
  }
  // The line a failed upload hands its caller (UplCausePost) for status;
  // the thread's error buffer is emptied after.
  static std::string CausePosted(int32_t status) {
    ErrBufI* errors = getErrBuf(2);
    (void)UplCausePost(status);
    std::string cause;
    for (int32_t i = 0; errors != nullptr && i < errors->Count(); ++i) {
      ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(i));
      if (static_cast<int32_t>(entry->GetCode()) == kUplMsgUploadCause)
        cause = entry->GetText().ToStdString();
    }
    if (errors != nullptr) errors->RecoverTo(0);
    return cause;
  }
  bool Logged(uint32_t code, const std::string& part = "") const {
    for (const auto& line : log_.lines) {
      if (line.code == code && line.text.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::string LogText() const {
    std::string text;
    for (const auto& line : log_.lines) text += line.text + "\n";
    return text;
  }

  std::unique_ptr<UplMachineC> machine_;
  std::string source_;
  upltest::RecordingLogC log_;
  TempTreeC local_{"wy-delivery-dest"};
};

class DeliveryTable : public DeliveryBase, public ::testing::TestWithParam<TableRowT> {
 protected:
  void SetUp() override { SetUpDelivery(); }
  void TearDown() override { TearDownDelivery(); }
};

// A tag of the row's own, unique in the process and among the processes.
std::string RowTag(const std::string& prefix) {
  static int counter = 0;
  return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// A timer of the thread, which ticks only when the run hands out the
// thread's window messages (as an open menu needs them): the times it
// ticked, on the clock of the test's processes (which stands still while
// they wait for a processor: a loaded machine's wait is not the run's).
RunClockC* g_clock = nullptr;
std::vector<RunClockC::Clock::duration> g_ticks;

void Tick(HWND, uint32_t, uintptr_t, uint32_t) { g_ticks.push_back(g_clock->Elapsed()); }

constexpr uint32_t kTickMs = 50;
// The longest a run may keep the thread's messages waiting: every wait
// returns to them far more often, whatever the server sends.
constexpr auto kLongestWithoutMessages = std::chrono::seconds(1);

// The longest time between start, the ticks and end.
RunClockC::Clock::duration LongestGap(RunClockC::Clock::duration start,
                                      RunClockC::Clock::duration end) {
  RunClockC::Clock::duration longest{0};
  RunClockC::Clock::duration last = start;
  for (const auto tick : g_ticks) {
    longest = std::max(longest, tick - last);
    last = tick;
  }
  return std::max(longest, end - last);
}

// No temporary or claim of a run at the server.
std::vector<std::string> Litter(const std::string& folder) {
  std::vector<std::string> litter;
  for (const std::string& name : Names(folder)) {
    if (IsTemporaryName(name) || name.ends_with(".claim")) litter.push_back(name);
  }
  return litter;
}

TEST_P(DeliveryTable, EveryCarrierKeepsThePromises) {
  const BehaviourT& behaviour = *GetParam().behaviour;
  const ServerKindT* server = GetParam().server;
  unsigned seed = 1;
  for (const CarrierT& carrier : Carriers()) {
    const std::string tag = RowTag("dt") + "-" + (carrier.curl ? "c" : "o");
    const std::optional<PlaceT> place =
        server != nullptr ? (server->kind == carrier.kind ? server->place(tag) : std::nullopt)
                          : behaviour.place(carrier.kind, carrier.curl, tag);
    if (!place) continue;
    SCOPED_TRACE(std::string(behaviour.name) + ", " + carrier.name + ": " + place->location);
    const std::string name = !behaviour.fileName.empty() ? behaviour.fileName
                             : behaviour.analysis        ? std::string(kTaken)
                                                  : tag + " at 20240501T200830 (Full).wyi.gz";
    const std::string bytes = Content(behaviour.size, seed++);
    for (const auto& entry : fs::directory_iterator(source_)) fs::remove(entry.path());
    WriteFile(source_ + "/" + name, bytes);
    // The run's later files, by name.
    std::map<std::string, std::string> later;
    for (std::string next = name; static_cast<int>(later.size()) + 1 < behaviour.files;) {
      for (int second = 0; second < 10; ++second) next = NextSecondOf(next);
      later[next] = Content(behaviour.size, seed++);
      WriteFile(source_ + "/" + next, later[next]);
    }
    if (!behaviour.makesFolders && !place->stored.empty()) MakeFolders(*place);
    if (behaviour.before) behaviour.before(*place);
    log_.lines.clear();

    // The clock of the test's processes: it stands still while they wait
    // for a processor.
    RunClockC clock;
    // A stop or cancel once the server's log shows the marker.
    std::atomic<bool> done{false};
    std::atomic<bool> signalled{false};
    std::atomic<int64_t> signalledAt{0};
    std::thread watcher;
    const bool signals = behaviour.stop || behaviour.cancel;
    if (signals) {
      const std::string logPath = behaviour.markerLog(carrier.kind);
      const std::string marker = behaviour.marker(carrier.kind);
      const size_t before = ReadFile(logPath).size();
      watcher = std::thread([&, logPath, marker, before] {
        while (!done.load()) {
          const std::string text = ReadFile(logPath);
          if (text.size() > before && text.find(marker, before) != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(behaviour.markerDelayMs));
            if (behaviour.stop) RequestProcessStop(true);
            if (behaviour.cancel) RequestProcessCancel(true);
            signalledAt.store(clock.Elapsed().count());
            signalled.store(true);
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
    }
    g_ticks.clear();
    g_clock = &clock;
    const uintptr_t timer = SetTimer(nullptr, 0, kTickMs, &Tick);
    EXPECT_NE(timer, 0u);
    const auto startOwn = clock.Elapsed();
    const int32_t status = UploadWithTimeout(
        carrier, *place, later.empty() ? name : "*" + name.substr(name.rfind('.')),
        behaviour.timeout, behaviour.analysis);
    const auto endOwn = clock.Elapsed();
    (void)KillTimer(nullptr, timer);
    g_clock = nullptr;
    done.store(true);
    if (watcher.joinable()) watcher.join();
    RequestProcessStop(false);
    RequestProcessCancel(false);
    if (signals) {
      ASSERT_TRUE(signalled.load()) << "the server never showed its marker\n" << LogText();
      const auto since = endOwn - RunClockC::Clock::duration(signalledAt.load());
      EXPECT_LT(since, kEndsWithin)
          << "the run ended " << std::chrono::duration<double>(since).count()
          << " s after the stop, less the waits for a processor (the run: " << clock.Describe()
          << ")\n"
          << LogText();
    }
    const auto gap = LongestGap(startOwn, endOwn);
    EXPECT_LT(gap, kLongestWithoutMessages)
        << "the thread's window messages waited " << std::chrono::duration<double>(gap).count()
        << " s, less the waits for a processor (the run: " << clock.Describe() << ")\n"
        << LogText();
    const bool queued = fs::exists(source_ + "/" + name);
    switch (behaviour.expect) {
      case ExpectE::kDelivered:
        EXPECT_EQ(status, 0) << LogText();
        EXPECT_FALSE(queued) << "a delivered file leaves the upload folder\n" << LogText();
        if (!place->stored.empty()) {
          EXPECT_TRUE(ReadFile(place->stored + "/" + name) == bytes)
              << "the server holds it whole under its name\n"
              << LogText();
        }
        for (const auto& [next, nextBytes] : later) {
          EXPECT_FALSE(fs::exists(source_ + "/" + next)) << next << "\n" << LogText();
          EXPECT_TRUE(ReadFile(place->stored + "/" + next) == nextBytes) << next << "\n"
                                                                         << LogText();
        }
        break;
      case ExpectE::kKept:
        EXPECT_NE(status, 0) << LogText();
        EXPECT_TRUE(queued && ReadFile(source_ + "/" + name) == bytes)
            << "the file stays as it was\n"
            << LogText();
        if (behaviour.partMayStand && fs::exists(place->stored + "/" + name)) {
          EXPECT_EQ(bytes.rfind(ReadFile(place->stored + "/" + name), 0), 0u)
              << "what stands under its name is a part of it\n"
              << LogText();
        } else if (behaviour.wholeMayStandOverHttp && carrier.kind == KindE::kHttp &&
                   fs::exists(place->stored + "/" + name)) {
          EXPECT_TRUE(ReadFile(place->stored + "/" + name) == bytes)
              << "no part of it stands under its name\n"
              << LogText();
        } else if (!place->stored.empty()) {
          EXPECT_FALSE(fs::exists(place->stored + "/" + name)) << "nothing stands under its name\n"
                                                               << LogText();
        }
        break;
      case ExpectE::kNextName: {
        const std::string next = NextSecondOf(name);
        EXPECT_EQ(status, 0) << LogText();
        EXPECT_EQ(ReadFile(place->stored + "/" + name), kOthers) << LogText();
        EXPECT_TRUE(ReadFile(place->stored + "/" + next) == bytes) << LogText();
        EXPECT_FALSE(fs::exists(source_ + "/" + next)) << LogText();
        break;
      }
      case ExpectE::kPastClaim: {
        const std::string next = NextSecondOf(name);
        EXPECT_EQ(status, 0) << LogText();
        EXPECT_FALSE(fs::exists(place->stored + "/" + name)) << LogText();
        EXPECT_TRUE(ReadFile(place->stored + "/" + next) == bytes) << LogText();
        EXPECT_TRUE(fs::is_directory(place->stored + "/" + ClaimNameFor(name, 255)))
            << "the other run's claim stays\n"
            << LogText();
        fs::remove(place->stored + "/" + ClaimNameFor(name, 255));
        break;
      }
      case ExpectE::kNextNameFree: {
        const std::string next = NextSecondOf(name);
        EXPECT_EQ(status, 0) << LogText();
        EXPECT_FALSE(fs::exists(place->stored + "/" + name)) << LogText();
        EXPECT_TRUE(ReadFile(place->stored + "/" + next) == bytes) << LogText();
        EXPECT_FALSE(queued || fs::exists(source_ + "/" + next)) << LogText();
        break;
      }
      case ExpectE::kStaysUnanswered:
        EXPECT_NE(status, 0) << LogText();
        EXPECT_TRUE(queued && ReadFile(source_ + "/" + name) == bytes) << LogText();
        EXPECT_NE(LogText().find("did not say what it holds under '" + name + "'"),
                  std::string::npos)
            << LogText();
        EXPECT_FALSE(Logged(kUplMsgNameTakenRenamed)) << LogText();
        EXPECT_EQ(ReadFile(place->stored + "/" + kTaken), kOthers) << LogText();
        EXPECT_EQ(ReadFile(place->stored + "/" + kNext), kOthers) << LogText();
        // One look's NetworkTimeout, the last question's bound, and a
        // margin.
        EXPECT_LT(endOwn - startOwn, std::chrono::seconds(2 * behaviour.timeout + 15))
            << clock.Describe() << "\n"
            << LogText();
        break;
    }
    // What a stopped run made stays for the next run (see
    // AKilledRunsLeftoversGoWithTheNextRun).
    if (!place->stored.empty() && !behaviour.stop) {
      EXPECT_LE(Litter(place->stored).size(), behaviour.removesNothing ? 2u : 0u)
          << "no temporary or claim of the run stays\n"
          << LogText();
    }
    if (const std::string says = behaviour.logSays ? behaviour.logSays(carrier.kind) : "";
        !says.empty()) {
      EXPECT_NE(LogText().find(says), std::string::npos) << LogText();
    }
    for (const std::string& never : behaviour.logNever) {
      EXPECT_EQ(LogText().find(never), std::string::npos) << never << "\n" << LogText();
    }
    if (behaviour.after) behaviour.after(*place);
  }
}

std::optional<PlaceT> None() { return std::nullopt; }

// The hostile HTTP file store below prefix, for the HTTP carriers alone.
std::function<std::optional<PlaceT>(KindE, bool, const std::string&)> HttpStoreOnly(
    const std::string& prefix) {
  return [prefix](KindE kind, bool, const std::string& tag) {
    return kind == KindE::kHttp ? Store(prefix, tag) : None();
  };
}

// An analysis whose first move the hostile store below prefix answers so,
// moving nothing: it arrives under the next second, and the log says what
// the server answered, never that the name is another's.
BehaviourT MoveRefusedOnce(const char* name, const std::string& prefix, const std::string& answer) {
  return {.name = name,
          .place = HttpStoreOnly(prefix),
          .analysis = true,
          .size = 2000,
          .expect = ExpectE::kNextNameFree,
          .logSays =
              [answer](KindE) {
                return "answered " + answer +
                       " to the move onto it, and the location holds no file of that name";
              },
          .logNever = {"another"}};
}

const BehaviourT kBehaviours[] = {
    {.name = "answers where no folder is yet",
     .onServerKinds = true,
     // Its anonymous account makes no folder.
     .notOn = {"PureFtpdAnonymous"},
     .makesFolders = true},
    {.name = "a name of 250 bytes",
     .onServerKinds = true,
     // lighttpd writes a file through a longer name of its own: it takes
     // names of at most 248 bytes from any client.
     .notOn = {"Lighttpd"},
     .size = 4096,
     .fileName = std::string(240, 'n') + ".wyi.gz" + "123"},
    {.name = "a store cut short (the server dies after 4 KiB, the disk fills)",
     .place = [](KindE kind, bool, const std::string& tag) -> std::optional<PlaceT> {
       if (kind == KindE::kFtp) return Scripted("cut", tag);
       if (kind == KindE::kHttp) return Store("cut", tag);
       return FullDisk(tag);
     },
     .size = 100000,
     .expect = ExpectE::kKept,
     .after = UnmountFull,
     .logSays =
         [](KindE kind) {
           return std::string(kind == KindE::kLocal ? "not enough space on the disk" : "");
         }},
    {.name = "a store the server keeps 100 bytes of and calls complete",
     .place = [](KindE kind, bool, const std::string& tag) -> std::optional<PlaceT> {
       if (kind == KindE::kFtp) return Scripted("short", tag);
       if (kind == KindE::kHttp) return Store("short", tag);
       return None();
     },
     .size = 639,
     .expect = ExpectE::kKept},
    {.name = "a store answered before the server read its 3 MB, then a reset",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kHttp ? Store("early", tag) : None();
         },
     .size = 3000000,
     .expect = ExpectE::kKept},
    {.name = "no rename rights",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kFtp ? Scripted("norename", tag) : None();
         }},
    {.name = "no rename rights and a store cut short",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kFtp ? Scripted("cutnorename", tag) : None();
         },
     .size = 100000,
     .expect = ExpectE::kKept,
     .partMayStand = true},
    {.name = "vsftpd over implicit TLS",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kFtp ? Vsftpd(tag, true) : None();
         },
     .before =
         [](const PlaceT&) {
           // The CA a user names, on every path.
           setenv("SSL_CERT_FILE", (ServerDir("vsftpd") + "/certs/ca.pem").c_str(), 1);
         },
     .timeout = 30,
     .after = [](const PlaceT&) { unsetenv("SSL_CERT_FILE"); }},
    {.name = "proftpd over implicit TLS",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kFtp ? ProftpdOverTls(tag) : None();
         },
     .before =
         [](const PlaceT&) {
           setenv("SSL_CERT_FILE", (ServerDir("proftpd") + "/certs/ca.pem").c_str(), 1);
         },
     .timeout = 30,
     .after = [](const PlaceT&) { unsetenv("SSL_CERT_FILE"); }},
    {.name = "a drop folder that shows, renames and removes nothing",
     .place = [](KindE kind, bool,
                 const std::string& tag) { return kind == KindE::kFtp ? Drop(tag) : None(); },
     .size = 638,
     .makesFolders = true,
     .removesNothing = true},
    {.name = "proftpd's drop folder, which lists nothing and renames and removes nothing",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kFtp ? Proftpd("drop", tag) : None();
         },
     .size = 638,
     .makesFolders = true,
     .removesNothing = true},
    {.name = "a server that refuses names beginning with a dot",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kFtp ? Scripted("nodots", tag) : None();
         }},
    {.name = "a server that denies names beginning with a dot (403 to a PUT)",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kHttp ? Apache("nodots/" + tag) : None();
         },
     // A name never stored is never said to stay there.
     .logNever = {"could not be removed there"}},
    {.name = "a move a gateway answers 504 after its origin made it",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kHttp ? Store("gateway", tag) : None();
         },
     .logSays =
         [](KindE) { return std::string("though the answer to its transfer did not come"); }},
    {.name = "an analysis whose name another run holds, its move refused 423 Locked",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kHttp ? Store("locked", tag) : None();
         },
     .analysis = true,
     .size = 2000,
     .expect = ExpectE::kNextName,
     .before = PlantOthers},
    {.name = "an analysis where names beginning with a dot are refused",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kFtp ? Scripted("nodots", tag) : None();
         },
     .analysis = true,
     .size = 2000},
    {.name = "a name of 140 bytes where the server takes 143",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kFtp ? Scripted("namemax", tag) : None();
         },
     .size = 4096,
     .fileName = std::string(133, 'n') + ".wyi.gz"},
    {.name = "an analysis whose name another run holds",
     .onServerKinds = true,
     .analysis = true,
     .size = 2000,
     .expect = ExpectE::kNextName,
     .before = PlantOthers},
    {.name = "an inventory whose name a twin machine's inventory holds",
     .onServerKinds = true,
     .size = 2000,
     .expect = ExpectE::kNextName,
     .before =
         [](const PlaceT& place) {
           MakeFolders(place);
           WriteFile(place.stored + "/" + kTwin, kOthers);
         },
     .fileName = kTwin},
    {.name = "an analysis whose name another run claims",
     .onServerKinds = true,
     .analysis = true,
     .size = 2000,
     .expect = ExpectE::kPastClaim,
     .before =
         [](const PlaceT& place) {
           MakeFolders(place);
           fs::create_directory(place.stored + "/" + ClaimNameFor(kTaken, 255));
           fs::permissions(place.stored + "/" + ClaimNameFor(kTaken, 255), fs::perms::all);
         }},
    // A WebDAV server that locks a path while a request on it runs
    // (rclone's): the claim another run is making at that moment stands
    // once its request ends; one that came and went leaves the name free;
    // the run's own claim goes once the other's request on it has ended.
    {.name = "an analysis whose claim another run is making, its MKCOL answered 423 Locked",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kHttp ? Store("claimbusy", tag) : None();
         },
     .analysis = true,
     .size = 2000,
     .expect = ExpectE::kPastClaim},
    {.name = "an analysis whose claim another run made and let go, its MKCOL answered 423 Locked",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kHttp ? Store("claimonce", tag) : None();
         },
     .analysis = true,
     .size = 2000},
    {.name = "an analysis whose claim's removal is answered 423 Locked once",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kHttp ? Store("deletebusy", tag) : None();
         },
     .analysis = true,
     .size = 2000},
    {.name = "a store answered 202 Accepted, nothing stored",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kHttp ? Store("accepted", tag) : None();
         },
     .expect = ExpectE::kKept,
     .logSays = [](KindE) { return std::string("202 Accepted"); }},
    {.name = "a store answered 207 holding 423 Locked, nothing stored",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kHttp ? Store("multi", tag) : None();
         },
     .expect = ExpectE::kKept,
     .logSays = [](KindE) { return std::string("207 Multi-Status (423 Locked)"); }},
    {.name = "a HEAD that names the length of the file compressed on the fly",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kHttp ? Store("gzhead", tag) : None();
         }},
    {.name = "a HEAD that names a length of 0",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kHttp ? Store("zerohead", tag) : None();
         }},
    {.name = "a server that writes a store in place, then a stop",
     .place = [](KindE kind, bool, const std::string& tag) -> std::optional<PlaceT> {
       if (kind == KindE::kFtp) return Scripted("stallstor", tag);
       if (kind == KindE::kHttp) return Store("inplace", tag);
       return None();
     },
     .size = 1 << 20,
     .expect = ExpectE::kKept,
     .markerLog =
         [](KindE kind) {
           return kind == KindE::kFtp ? ServerDir("ftpscript") + "/stallstor.log"
                                      : ServerDir("hostile") + "/dav-store.log";
         },
     .marker = [](KindE kind) { return std::string(kind == KindE::kFtp ? "STALLED" : "INPLACE"); },
     .stop = true,
     .markerDelayMs = 300,
     .timeout = 30},
    {.name = "an analysis whose name the server holds but will not show",
     .place = [](KindE kind, bool, const std::string& tag) -> std::optional<PlaceT> {
       if (kind == KindE::kFtp) return Scripted("hiddenretr", tag);
       if (kind == KindE::kHttp) return Store("hidden", tag);
       return Local(tag);
     },
     .analysis = true,
     .size = 2000,
     .expect = ExpectE::kNextName,
     .before =
         [](const PlaceT& place) {
           if (place.location.rfind("file://", 0) != 0) return PlantOthers(place);
           // Locally: a name the run cannot open (a link, which it never
           // follows) to another run's file.
           MakeFolders(place);
           WriteFile(place.stored + "/../others", kOthers);
           fs::create_symlink("../others", place.stored + "/" + kTaken);
         }},
    {.name = "an analysis whose look the server floods",
     .place = [](KindE kind, bool, const std::string& tag) -> std::optional<PlaceT> {
       if (kind == KindE::kFtp) return Scripted("bigretr", tag);
       if (kind == KindE::kHttp) return Store("bigget", tag);
       return None();
     },
     .analysis = true,
     .size = 1024,
     .expect = ExpectE::kNextName,
     .before = PlantOthers,
     .after =
         [](const PlaceT& place) {
           // The look stopped reading where the file could no longer be
           // this one's: far short of the 64 MiB the server offered.
           if (place.location.rfind("ftp:", 0) == 0) {
             const std::string log = ReadFile(ServerDir("ftpscript") + "/bigretr.log");
             const size_t at = log.rfind("RETR SENT ");
             ASSERT_NE(at, std::string::npos) << log;
             EXPECT_LT(std::stoll(log.substr(at + 10)), 32ll << 20) << log;
             return;
           }
           // The server says how much it sent once the client went.
           const std::string folder = place.location.substr(place.location.find('/', 7)) + "/";
           std::string log;
           size_t sent = std::string::npos;
           for (int i = 0; i < 500 && sent == std::string::npos; ++i) {
             if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
             log = ReadFile(ServerDir("hostile") + "/dav-store.log");
             for (size_t at = log.find("GET SENT "); at != std::string::npos;
                  at = log.find("GET SENT ", at + 1)) {
               const size_t end = log.find('\n', at);
               if (log.substr(at, end - at).find(" " + folder) != std::string::npos) sent = at;
             }
           }
           ASSERT_NE(sent, std::string::npos) << log;
           EXPECT_LT(std::stoll(log.substr(sent + 9)), 32ll << 20) << log;
         }},
    {.name = "an analysis whose look the server never answers",
     .place = [](KindE kind, bool, const std::string& tag) -> std::optional<PlaceT> {
       if (kind == KindE::kFtp) return Scripted("heldretr", tag);
       if (kind == KindE::kHttp) return Store("heldget", tag);
       return None();
     },
     .analysis = true,
     .size = 2000,
     .expect = ExpectE::kStaysUnanswered,
     .before =
         [](const PlaceT& place) {
           PlantOthers(place);
           // The next second's name is another run's too.
           WriteFile(place.stored + "/" + kNext, kOthers);
         }},
    {.name = "a final reply trickled a byte a second, then a stop",
     .place = [](KindE kind, bool, const std::string& tag) -> std::optional<PlaceT> {
       if (kind == KindE::kFtp) return Scripted("trickle226", tag);
       if (kind == KindE::kHttp) return Store("trickle", tag);
       return None();
     },
     .expect = ExpectE::kKept,
     .markerLog =
         [](KindE kind) {
           return kind == KindE::kFtp ? ServerDir("ftpscript") + "/trickle226.log"
                                      : ServerDir("hostile") + "/dav-store.log";
         },
     .marker =
         [](KindE kind) {
           return std::string(kind == KindE::kFtp ? "TRICKLE 226" : "TRICKLE 201");
         },
     .stop = true,
     // Into the reply's trickle, which lasts past kEndsWithin and ends
     // within NetworkTimeout.
     .markerDelayMs = 2500,
     .timeout = 30,
     .wholeMayStandOverHttp = true},
    {.name = "the server holds its answer to a file it has whole, then a cancel",
     .place = [](KindE kind, bool, const std::string& tag) -> std::optional<PlaceT> {
       if (kind == KindE::kFtp) return Scripted("heldrnto", tag);
       if (kind == KindE::kHttp) return Store("hold", tag);
       return None();
     },
     .markerLog =
         [](KindE kind) {
           return kind == KindE::kFtp ? ServerDir("ftpscript") + "/heldrnto.log"
                                      : ServerDir("hostile") + "/dav-store.log";
         },
     .marker =
         [](KindE kind) { return std::string(kind == KindE::kFtp ? "HELD RNTO" : "HELD MOVE"); },
     .cancel = true},
    // What the log says of a name not taken, a move not made, a folder
    // without claims: what the server answered or did, never more.
    {.name = "a move a gateway answers 502, its origin having moved nothing",
     .place = HttpStoreOnly("badgateway"),
     .expect = ExpectE::kKept,
     .logSays = [](KindE) { return std::string("answered 502 Bad Gateway to the move of"); },
     .logNever = {"did not answer the move"}},
    MoveRefusedOnce("an analysis whose move is answered 423 Locked once, nothing under its name",
                    "movelockedonce", "423 Locked"),
    MoveRefusedOnce("an analysis whose move is answered 412 once, nothing under its name",
                    "movetakenonce", "412 Precondition Failed"),
    // A run of several files: each is stored under its name while its
    // copy, which the folder's listing shows, claims the name.
    {.name = "a WebDAV store that takes no claim and moves nothing (405)",
     .place = HttpStoreOnly("ignore"),
     .logSays = [](KindE) { return std::string("(Server 127.0.0.1"); },
     .logNever = {"()", "may replace one another's"},
     .files = 3},
    {.name = "a folder listed that takes no claim and renames nothing",
     .place =
         [](KindE kind, bool, const std::string& tag) {
           return kind == KindE::kFtp ? Scripted("nomkdnorename", tag) : None();
         },
     .logSays =
         [](KindE) {
           return std::string("(it may not make folders there, and it renames no file there)");
         },
     .logNever = {"listing"}},
};

// A row as the test's name shows it.
void PrintTo(const TableRowT& row, std::ostream* out) {
  *out << row.behaviour->name;
  if (row.server != nullptr) *out << " on " << row.server->name;
}

// Every behaviour on its own servers, or on every real server kind.
std::vector<TableRowT> Rows() {
  std::vector<TableRowT> rows;
  for (const BehaviourT& behaviour : kBehaviours) {
    if (!behaviour.onServerKinds) {
      rows.push_back({&behaviour, nullptr});
      continue;
    }
    for (const ServerKindT& server : kServerKinds) {
      if (std::find(behaviour.notOn.begin(), behaviour.notOn.end(), server.name) ==
          behaviour.notOn.end()) {
        rows.push_back({&behaviour, &server});
      }
    }
  }
  return rows;
}

std::string BehaviourName(const ::testing::TestParamInfo<TableRowT>& info) {
  std::string name;
  bool upper = true;
  std::string text = info.param.behaviour->name;
  if (info.param.server != nullptr) text += std::string(" on ") + info.param.server->name;
  for (const char c : text) {
    if (isalnum(static_cast<unsigned char>(c)) != 0) {
      name += upper ? static_cast<char>(toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Behaviours, DeliveryTable, ::testing::ValuesIn(Rows()), BehaviourName);

class DeliveryCases : public DeliveryBase, public ::testing::Test {
 protected:
  void SetUp() override { SetUpDelivery(); }
  void TearDown() override { TearDownDelivery(); }
};

// Every carrier the upload code can choose meets a real server of its
// kind in the table.
TEST(DeliveryCarriers, EveryCarrierMeetsARealServerKind) {
  for (const CarrierT& carrier : Carriers()) {
    SCOPED_TRACE(carrier.name);
    EXPECT_TRUE(
        std::any_of(std::begin(kServerKinds), std::end(kServerKinds),
                    [&](const ServerKindT& server) { return server.kind == carrier.kind; }));
  }
}

// A local folder is written by the own local-folder code whatever
// UploadCurl says: a link another account planted at the upload name
// leaves its target as it was and stays (another's: the inventory takes
// the next second), and so does a FIFO at an analysis's name.
TEST_F(DeliveryCases, ALocalFolderIsWrittenByTheOwnCodeWhateverUploadCurlSays) {
  const CarrierT carrier = Carrier(KindE::kLocal, true);
  ASSERT_TRUE(carrier.curl && carrier.kind == KindE::kLocal);
  const std::string tag = "local-" + std::to_string(getpid());
  const PlaceT place = *Local(tag);
  fs::create_directories(place.stored);
  const std::string elsewhere = local_.Root() + "/elsewhere";
  WriteFile(elsewhere, "root's own file");
  const std::string name = tag + " at 20240501T200830 (Full).wyi.gz";
  fs::create_symlink(elsewhere, place.stored + "/" + name);
  WriteFile(source_ + "/" + name, "the inventory");
  EXPECT_EQ(Upload(carrier, place, name, false), 0) << LogText();
  EXPECT_EQ(ReadFile(elsewhere), "root's own file") << LogText();
  EXPECT_TRUE(fs::is_symlink(place.stored + "/" + name));
  EXPECT_EQ(ReadFile(place.stored + "/" + NextSecondOf(name)), "the inventory");

  ASSERT_EQ(mkfifo((place.stored + "/" + kTaken).c_str(), 0600), 0);
  WriteFile(source_ + "/" + kTaken, "this run's analysis");
  log_.lines.clear();
  EXPECT_EQ(Upload(carrier, place, kTaken, true), 0) << LogText();
  EXPECT_TRUE(fs::is_fifo(place.stored + "/" + kTaken));
  EXPECT_EQ(ReadFile(place.stored + "/" + kNext), "this run's analysis") << LogText();
  EXPECT_FALSE(Logged(kUplMsgUsingCurl)) << LogText();
}

// A server that takes no login before TLS, at an ftp:// location, is told
// as one that demands TLS, naming it, on every FTP carrier: the user needs
// ftps:// there, not another password. The file stays queued.
TEST_F(DeliveryCases, AServerThatDemandsTlsIsToldAsSuch) {
  if (nettest::ServerState("vsftpd").count("unavailable") != 0) {
    GTEST_SKIP() << "vsftpd cannot run here";
  }
  const std::string server = "127.0.0.1:" + Port("vsftpd", "ftpes");
  const PlaceT place{"ftp://" + server + "/in/tls/Inventories", ""};
  const std::string name = "tls at 20240501T200830 (Full).wyi.gz";
  for (const bool curl : {false, true}) {
    const CarrierT carrier = Carrier(KindE::kFtp, curl);
    SCOPED_TRACE(carrier.name);
    WriteFile(source_ + "/" + name, "the inventory");
    log_.lines.clear();
    EXPECT_NE(Upload(carrier, place, name, false), 0);
    EXPECT_EQ(ReadFile(source_ + "/" + name), "the inventory");
    const std::string text = LogText();
    EXPECT_NE(text.find("demands TLS"), std::string::npos) << text;
    EXPECT_NE(text.find(server), std::string::npos) << text;
    EXPECT_EQ(text.find("refused the user name and password"), std::string::npos) << text;
  }
}

// An FTP account that may make no folder (no claim of a name) and see no
// listing (no other run's copy on its way can be seen) still takes the
// analysis, on every FTP carrier, and the log says, naming the server and
// the file, that two runs sending a file of that name at once may replace
// one another's.
TEST_F(DeliveryCases, AServerThatNeitherClaimsNorListsIsSaidToLetRunsCollide) {
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind != KindE::kFtp) continue;
    const PlaceT place = *Scripted("blind", RowTag("blind") + (carrier.curl ? "c" : "o"));
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    WriteFile(source_ + "/" + kTaken, "this run's analysis");
    log_.lines.clear();
    EXPECT_EQ(Upload(carrier, place, kTaken, true), 0) << LogText();
    EXPECT_EQ(ReadFile(place.stored + "/" + kTaken), "this run's analysis");
    const std::string server = "127.0.0.1:" + Port("ftpscript", "blind");
    EXPECT_TRUE(Logged(kUplMsgRunsMayCollide, server)) << LogText();
    EXPECT_TRUE(Logged(kUplMsgRunsMayCollide, kTaken)) << LogText();
  }
}

// Runs of one name at once, as twin machines (cloned images with one host
// name and one account, their cron lines at one minute) and root's and an
// account's runs of one machine send them: two, three and five runs of
// an inventory of one name and second, on every server kind and on an FTP
// server where the time between the look at the name and the file taking
// it is long (its rename takes 1.5 s), on servers where the account may
// make no folder (its copy, which the folder's listing shows, claims the
// name) and on drop folders that take folders. Every run succeeds and
// every file arrives whole, each under a second of its own, on every
// carrier; nothing of the runs' copies is left there. Where no run can
// tell another's copy (no folder made, nothing moved), every run says
// that two runs may collide, and what stands under each name is one run's
// whole file.
class DeliveryRace : public DeliveryBase, public ::testing::TestWithParam<ServerKindT> {
 protected:
  void SetUp() override { SetUpDelivery(); }
  void TearDown() override { TearDownDelivery(); }
};

// What the runs left at server's folder: their temporaries, and their
// claims where the server removes them (a drop folder keeps the claims
// it let a run make).
std::vector<std::string> Copies(const std::string& folder, const ServerKindT& server) {
  std::vector<std::string> left;
  for (const std::string& name : Litter(folder)) {
    if (!server.keepsClaims || !name.ends_with(".claim")) left.push_back(name);
  }
  return left;
}

// Runs 0 and 1's analyses stand under the name and the next second's, one
// each, and nothing else of theirs is left there.
void ExpectBothAnalysesArrived(const PlaceT& place, const ServerKindT& server) {
  const std::string first = ReadFile(place.stored + "/" + kTaken);
  const std::string second = ReadFile(place.stored + "/" + kNext);
  EXPECT_TRUE((first == "analysis of run 0" && second == "analysis of run 1") ||
              (first == "analysis of run 1" && second == "analysis of run 0"))
      << "'" << first << "' and '" << second << "'";
  EXPECT_EQ(Copies(place.stored, server), std::vector<std::string>{});
}

// The files of name and of the seconds after it in place's folder.
std::vector<std::string> FilesFrom(const PlaceT& place, const std::string& name) {
  const std::string stem = name.substr(0, name.find(" at ") + 4);
  std::vector<std::string> files;
  for (const std::string& listed : Names(place.stored)) {
    if (listed.starts_with(stem) && !IsTemporaryName(listed) && !listed.ends_with(".claim") &&
        listed >= name)
      files.push_back(ReadFile(place.stored + "/" + listed));
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST_P(DeliveryRace, RunsOfOneNameAtOnceKeepEveryFile) {
  const ServerKindT& server = GetParam();
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind != server.kind) continue;
    // Runs of one file each, and runs of three files each, which store
    // their copies before one listing where the copies claim the names.
    for (const auto& [count, each] : {std::pair{2, 1}, {3, 1}, {5, 1}, {2, 3}}) {
      const std::string tag = RowTag("race") + (carrier.curl ? "c" : "o");
      const std::optional<PlaceT> found = server.place(tag);
      if (!found) GTEST_SKIP() << server.name << " cannot run here";
      const PlaceT place = *found;
      SCOPED_TRACE(std::string(carrier.name) + ", " + std::to_string(count) + " runs of " +
                   std::to_string(each) + " files: " + place.location);
      MakeFolders(place);
      // Each run sends from a folder of its own; all start together.
      int go[2];
      ASSERT_EQ(pipe(go), 0);
      std::vector<pid_t> runs;
      std::vector<std::string> sent;
      for (int run = 0; run < count; ++run) {
        const std::string bytes = "inventory of run " + std::to_string(run);
        sent.push_back(bytes);
        for (int file = 1; file < each; ++file)
          sent.push_back(bytes + ", file " + std::to_string(file));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          close(go[1]);
          char byte = 0;
          (void)!read(go[0], &byte, 1);
          RunRaceAndExit(carrier, place, server.mayCollide, run, kTwin, bytes, false, each);
        }
        runs.push_back(child);
      }
      close(go[0]);
      close(go[1]);
      for (const pid_t child : runs) {
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      const std::vector<std::string> files = FilesFrom(place, kTwin);
      std::sort(sent.begin(), sent.end());
      if (!server.mayCollide) {
        EXPECT_EQ(files, sent) << "every run's file arrives";
      } else {
        EXPECT_FALSE(files.empty());
        for (const std::string& file : files)
          EXPECT_NE(std::find(sent.begin(), sent.end(), file), sent.end()) << file;
      }
      EXPECT_EQ(Copies(place.stored, server), std::vector<std::string>{});
    }
  }
}

std::vector<ServerKindT> RaceServers() {
  std::vector<ServerKindT> servers(std::begin(kServerKinds), std::end(kServerKinds));
  servers.push_back({"ScriptedSlowRename", KindE::kFtp,
                     [](const std::string& tag) { return Scripted("slowrnto", tag); }});
  // No folder made: the runs' copies, which the folder's listing shows,
  // claim the name.
  servers.push_back({"PyftpdlibNoFolders", KindE::kFtp, Flat});
  // The same where names beginning with a dot are left out of listings
  // (vsftpd), or hidden from listings and refused (proftpd).
  servers.push_back({"VsftpdNoFolders", KindE::kFtp, VsftpdNoFolders});
  servers.push_back({"ProftpdNoDotsNoFolders", KindE::kFtp,
                     [](const std::string& tag) { return Proftpd("nodotsflat", tag); }});
  servers.push_back({"ApacheNoFolders", KindE::kHttp,
                     [](const std::string& tag) { return Apache("nofolders/" + tag); }});
  // A WebDAV store that takes no MKCOL, moves nothing and stores whatever
  // If-None-Match says.
  servers.push_back({"DavStoreWithoutClaims", KindE::kHttp,
                     [](const std::string& tag) { return Store("ignore", tag); }});
  // A WebDAV server whose claims two runs both hear they made: its MOVE
  // with "Overwrite: F" keeps them apart (412 or 423 to the loser).
  servers.push_back({"Rclone", KindE::kHttp, Rclone});
  // Drop folders that take folders (a claim each) and show, rename and
  // remove nothing.
  servers.push_back({"PyftpdlibDrop", KindE::kFtp, Drop, false, true});
  servers.push_back({"ProftpdDrop", KindE::kFtp,
                     [](const std::string& tag) { return Proftpd("drop", tag); }, false, true});
  return servers;
}

INSTANTIATE_TEST_SUITE_P(Servers, DeliveryRace, ::testing::ValuesIn(RaceServers()),
                         [](const ::testing::TestParamInfo<ServerKindT>& info) {
                           return std::string(info.param.name);
                         });

// Two runs of one second, one held at its first step that depends on the
// other runs (its claim made and its temporary stored, before the move;
// its copy stored, before the folder's listing, where its copy claims the
// name; its look made, where it stores under the name) while the other
// runs to its end: both analyses arrive, one under the next second's
// name, on every carrier of every server kind. Where no run can tell
// another's copy, each run says that two runs may collide, and what
// stands under each name is one run's whole analysis.
class DeliveryHeldRace : public DeliveryBase, public ::testing::TestWithParam<ServerKindT> {
 protected:
  void SetUp() override { SetUpDelivery(); }
  void TearDown() override { TearDownDelivery(); }
};

// The held run's ends of its pipes: it says it is held, then waits.
int g_heldSays = -1;
int g_heldWaits = -1;

void HoldOnce(const std::string& /*name*/) {
  if (g_heldSays < 0) return;
  char byte = 1;
  (void)!write(g_heldSays, &byte, 1);
  close(g_heldSays);
  g_heldSays = -1;
  (void)!read(g_heldWaits, &byte, 1);
}

TEST_P(DeliveryHeldRace, ARunHeldBeforeItsFileTakesTheNameKeepsTheOthers) {
  const ServerKindT& server = GetParam();
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind != server.kind) continue;
    const std::string tag = RowTag("held") + (carrier.curl ? "c" : "o");
    const std::optional<PlaceT> found = server.place(tag);
    if (!found) GTEST_SKIP() << server.name << " cannot run here";
    const PlaceT place = *found;
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    int held[2];
    int release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    auto run = [&](int number) {
      RunRaceAndExit(carrier, place, server.mayCollide, number, kTaken,
                     "analysis of run " + std::to_string(number), true);
    };
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
      close(held[0]);
      close(release[1]);
      g_heldSays = held[1];
      g_heldWaits = release[0];
      SetDeliveryHoldForTests(&HoldOnce);
      run(0);
    }
    close(held[1]);
    close(release[0]);
    char byte = 0;
    // The first run is held (or ended without reaching the hold).
    EXPECT_EQ(read(held[0], &byte, 1), 1) << "the first run never reached the name";
    close(held[0]);
    const pid_t second = fork();
    ASSERT_GE(second, 0);
    if (second == 0) run(1);
    int status = -1;
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second run";
    (void)!write(release[1], &byte, 1);
    close(release[1]);
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the held run";
    if (!server.mayCollide) {
      ExpectBothAnalysesArrived(place, server);
    } else {
      const std::vector<std::string> files = FilesFrom(place, kTaken);
      EXPECT_FALSE(files.empty());
      for (const std::string& file : files)
        EXPECT_TRUE(file == "analysis of run 0" || file == "analysis of run 1") << file;
      EXPECT_EQ(Copies(place.stored, server), std::vector<std::string>{});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, DeliveryHeldRace, ::testing::ValuesIn(RaceServers()),
                         [](const ::testing::TestParamInfo<ServerKindT>& info) {
                           return std::string(info.param.name);
                         });

// Two runs of one second that keep in step (twin machines started by one
// clock, root's and an account's runs of one minute): each is held at its
// first step that depends on the other runs (see DeliveryHeldRace) until
// both reached it, then both go on. Both succeed, and where runs can tell
// one another's copies both analyses arrive, each under a second of its
// own, and nothing of their copies is left; on every carrier of every
// server kind. On a drop folder the runs come after one that found it
// one. WY_RACE_ROUNDS rounds (1 unless it says).
class DeliveryStepRace : public DeliveryBase, public ::testing::TestWithParam<ServerKindT> {
 protected:
  void SetUp() override { SetUpDelivery(); }
  void TearDown() override { TearDownDelivery(); }
};

int RaceRounds() {
  const char* rounds = getenv("WY_RACE_ROUNDS");
  return rounds != nullptr && atoi(rounds) > 0 ? atoi(rounds) : 1;
}

TEST_P(DeliveryStepRace, RunsHeldInStepKeepBothFiles) {
  const ServerKindT& server = GetParam();
  int missing = 0;
  int rounds = 0;
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind != server.kind) continue;
    for (int round = 0; round < RaceRounds(); ++round) {
      const std::string tag = RowTag("step") + (carrier.curl ? "c" : "o");
      const std::optional<PlaceT> found = server.place(tag);
      if (!found) GTEST_SKIP() << server.name << " cannot run here";
      const PlaceT place = *found;
      SCOPED_TRACE(std::string(carrier.name) + ", round " + std::to_string(round) + ": " +
                   place.location);
      MakeFolders(place);
      if (server.keepsClaims) {
        WriteFile(source_ + "/first.vsa", "an earlier run's analysis");
        EXPECT_EQ(Upload(carrier, place, "first.vsa", true), 0) << LogText();
      }
      int reached[2];
      int release[2];
      ASSERT_EQ(pipe(reached), 0);
      ASSERT_EQ(pipe(release), 0);
      std::vector<pid_t> runs;
      for (int number = 0; number < 2; ++number) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          close(reached[0]);
          close(release[1]);
          g_heldSays = reached[1];
          g_heldWaits = release[0];
          SetDeliveryHoldForTests(&HoldOnce);
          RunRaceAndExit(carrier, place, server.mayCollide, number, kTaken,
                         "analysis of run " + std::to_string(number), true);
        }
        runs.push_back(child);
      }
      close(reached[1]);
      close(release[0]);
      // Both runs reached their step (or ended before it): both go on.
      char byte = 0;
      for (int count = 0; count < 2 && read(reached[0], &byte, 1) == 1; ++count) {
      }
      close(reached[0]);
      EXPECT_EQ(write(release[1], "gg", 2), 2);
      close(release[1]);
      for (const pid_t child : runs) {
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      const std::vector<std::string> files = FilesFrom(place, kTaken);
      ++rounds;
      if (!server.mayCollide) {
        missing += files.size() < 2 ? 1 : 0;
        EXPECT_EQ(files, (std::vector<std::string>{"analysis of run 0", "analysis of run 1"}));
      } else {
        EXPECT_FALSE(files.empty());
      }
      EXPECT_EQ(Copies(place.stored, server), std::vector<std::string>{});
    }
  }
  if (missing > 0) {
    ADD_FAILURE() << missing << " of " << rounds << " rounds ended without both files there";
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, DeliveryStepRace, ::testing::ValuesIn(RaceServers()),
                         [](const ::testing::TestParamInfo<ServerKindT>& info) {
                           return std::string(info.param.name);
                         });

size_t KeepBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

size_t KeepHeader(char* data, size_t size, size_t count, void* headers) {
  static_cast<std::string*>(headers)->append(data, size * count);
  return size * count;
}

// Locks the WebDAV folder url for writing, to any depth, as another client
// does; the lock's token ("<opaquelocktoken:...>"), or empty.
std::string LockFolder(const std::string& url) {
  const std::string body =
      "<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/>"
      "</D:lockscope><D:locktype><D:write/></D:locktype><D:owner>another client</D:owner>"
      "</D:lockinfo>";
  std::string headers;
  std::string answer;
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return "";
  curl_slist* lines = curl_slist_append(nullptr, "Depth: infinity");
  lines = curl_slist_append(lines, "Timeout: Second-300");
  lines = curl_slist_append(lines, "Content-Type: text/xml");
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "LOCK");
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, lines);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &KeepHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &KeepBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 10L);
  (void)curl_easy_perform(handle);
  curl_slist_free_all(lines);
  curl_easy_cleanup(handle);
  const size_t at = headers.find("Lock-Token: ");
  if (at == std::string::npos) return "";
  const size_t end = headers.find_first_of("\r\n", at);
  return headers.substr(at + 12, end - at - 12);
}

void UnlockFolder(const std::string& url, const std::string& token) {
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return;
  curl_slist* lines = curl_slist_append(nullptr, ("Lock-Token: " + token).c_str());
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "UNLOCK");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, lines);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &KeepHeader);
  std::string ignored;
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &ignored);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 10L);
  (void)curl_easy_perform(handle);
  curl_slist_free_all(lines);
  curl_easy_cleanup(handle);
}

// The body of a plain GET of url through proxy, as any client of the
// proxy asks it (no word about caches).
std::string FetchThrough(const std::string& proxy, const std::string& url) {
  std::string body;
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return body;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &KeepBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 10L);
  if (curl_easy_perform(handle) != CURLE_OK) body = "(no answer)";
  curl_easy_cleanup(handle);
  return body;
}

// A caching proxy on the way (squid with Debian's default refresh_pattern)
// holds this analysis's own bytes from an earlier read of its name, while
// the server holds another run's file there now: the look asks past the
// cache, so the other run's file stays and the analysis takes the next
// second, on every HTTP carrier.
TEST_F(DeliveryCases, ALookIsNeverAnsweredFromACache) {
  nettest::ScopedEnvC env;
  env.Clear("no_proxy");
  env.Clear("NO_PROXY");
  const std::string proxy = "http://127.0.0.1:" + Port("squid", "cache") + "/";
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind != KindE::kHttp) continue;
    const std::string tag = RowTag("cache") + (carrier.curl ? "c" : "o");
    const PlaceT place = *Apache(tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    const std::string mine = "this run's analysis, " + tag;
    const std::string there = place.stored + "/" + kTaken;
    const std::string url = place.location + "/takenhost%20at%2020240501T200830.vsa";
    // Modified a day ago: fresh in the cache for hours after a read.
    const auto dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
    WriteFile(there, mine);
    fs::last_write_time(there, dayAgo);
    ASSERT_EQ(FetchThrough(proxy, url), mine);
    WriteFile(there, kOthers);
    fs::last_write_time(there, dayAgo);
    ASSERT_EQ(FetchThrough(proxy, url), mine) << "the proxy answers from its cache";

    WriteFile(source_ + "/" + kTaken, mine);
    env.Set("http_proxy", carrier.curl ? proxy : "");
    machine_->SetOption("UploadProxy", carrier.curl ? "" : proxy);
    log_.lines.clear();
    EXPECT_EQ(Upload(carrier, place, kTaken, true), 0) << LogText();
    EXPECT_EQ(ReadFile(there), kOthers) << LogText();
    EXPECT_EQ(ReadFile(place.stored + "/" + kNext), mine) << LogText();
    EXPECT_FALSE(Logged(kUplMsgOwnFileThere)) << LogText();
  }
}

// A run killed in the middle of a transfer leaves its temporary at the
// server; the next run that reaches the location removes it (the run
// recorded its name), on every carrier that writes through temporaries.
TEST_F(DeliveryCases, AKilledRunsLeftoversGoWithTheNextRun) {
  for (const CarrierT& carrier : {Carrier(KindE::kFtp, false), Carrier(KindE::kFtp, true)}) {
    const std::string tag = "killed-" + std::to_string(getpid()) + (carrier.curl ? "c" : "o");
    const PlaceT place = *Scripted("stallstor", tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    const std::string logPath = ServerDir("ftpscript") + "/stallstor.log";
    const size_t before = ReadFile(logPath).size();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      WriteFile(source_ + "/first.wyi.gz", Content(4 << 20, 3));
      (void)Upload(carrier, place, "first.wyi.gz", false);
      _exit(0);
    }
    // Killed once the server holds part of the file.
    bool stalled = false;
    for (int i = 0; i < 1000 && !stalled; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      stalled = ReadFile(logPath).find("STALLED", before) != std::string::npos;
    }
    ASSERT_TRUE(stalled);
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    ASSERT_EQ(Litter(place.stored).size(), 2u) << "the killed run's claim and temporary are there";

    // The next run reaches the location, with another file (whose own
    // store stalls too, and goes after NetworkTimeout: the run removes
    // its own temporary then).
    WriteFile(source_ + "/second.wyi.gz", "x");
    log_.lines.clear();
    EXPECT_NE(Upload(carrier, place, "second.wyi.gz", false), 0) << LogText();
    EXPECT_EQ(Litter(place.stored), std::vector<std::string>{}) << LogText();
    const std::string log = ReadFile(logPath).substr(before);
    EXPECT_NE(log.find("DELE " + tag + "/.first.wyi.gz."), std::string::npos) << log;
    EXPECT_NE(log.find("RMD " + tag + "/first.wyi.gz.claim"), std::string::npos) << log;
    EXPECT_TRUE(Logged(kUplMsgLeftoverRemoved, ".first.wyi.gz.")) << LogText();
    EXPECT_TRUE(Logged(kUplMsgLeftoverRemoved, "first.wyi.gz.claim")) << LogText();
  }
}

// Another run's claim of the name stands, and the server never answers
// this run's claim (an answer "550 File exists" or "405" lost on its
// way): the run leaves the claim alone (it cannot tell it from its own),
// and the file stays queued. A run killed while it waits for that answer
// has recorded nothing of the claim, so the next run that reaches the
// location removes nothing of it either. On every HTTP and FTP carrier.
TEST_F(DeliveryCases, AClaimWhoseAnswerWasLostIsLeftAlone) {
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind == KindE::kLocal) continue;
    const bool ftp = carrier.kind == KindE::kFtp;
    const std::string tag = RowTag("lostclaim") + (carrier.curl ? "c" : "o");
    const PlaceT place = ftp ? *Scripted("heldmkd", tag) : *Store("heldmkcol", tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    const std::string logPath =
        ftp ? ServerDir("ftpscript") + "/heldmkd.log" : ServerDir("hostile") + "/dav-store.log";
    const std::string others = place.stored + "/" + ClaimNameFor(kTaken, 255);
    fs::create_directory(others);
    fs::permissions(others, fs::perms::all);
    const size_t before = ReadFile(logPath).size();
    WriteFile(source_ + "/" + kTaken, "this run's analysis");
    log_.lines.clear();
    EXPECT_NE(UploadWithTimeout(carrier, place, kTaken, 2), 0) << LogText();
    EXPECT_EQ(ReadFile(source_ + "/" + kTaken), "this run's analysis");
    EXPECT_TRUE(fs::is_directory(others)) << "another run's claim was removed\n" << LogText();

    // A run killed while its claim's answer is held.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)UploadWithTimeout(carrier, place, kTaken, 30);
      _exit(0);
    }
    bool held = false;
    for (int i = 0; i < 1000 && !held; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::string log = ReadFile(logPath);
      held = log.find(ftp ? "HELD MKD" : "HELD MKCOL", before) != std::string::npos &&
             log.rfind(ftp ? "HELD MKD" : "HELD MKCOL") >
                 log.find(ftp ? "HELD MKD" : "HELD MKCOL", before);
    }
    ASSERT_TRUE(held) << ReadFile(logPath).substr(before);
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    // The next run, with another file.
    const std::string next = tag + " at 20240501T200830 (Full).wyi.gz";
    WriteFile(source_ + "/" + next, "the next run's inventory");
    log_.lines.clear();
    EXPECT_EQ(Upload(carrier, place, next, false), 0) << LogText();
    EXPECT_TRUE(fs::is_directory(others)) << "another run's claim was removed\n" << LogText();
    EXPECT_FALSE(Logged(kUplMsgLeftoverRemoved)) << LogText();
    const std::string log = ReadFile(logPath).substr(before);
    EXPECT_EQ(log.find((ftp ? "RMD " + tag : "DELETE /heldmkcol/" + tag) + "/takenhost"),
              std::string::npos)
        << log;
  }
}

// A server that says it did what it did not (a store answered as done of
// which it kept 100 bytes, then a move answered as done that moved
// nothing): once it was found out in the run, its moves there are looked
// at, so the run's next file, whose move it answers as done too, stays
// queued; and nothing of the run's copies is left there. On every HTTP and
// FTP carrier.
TEST_F(DeliveryCases, AServerFoundToSayDoneOfWhatItDidNotHasItsMovesLookedAt) {
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind == KindE::kLocal) continue;
    const std::string tag = RowTag("liar") + (carrier.curl ? "c" : "o");
    const PlaceT place =
        carrier.kind == KindE::kHttp ? *Store("liar", tag) : *Scripted("liar", tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    const std::string cut = "a-short at 20240501T200830 (Full).wyi.gz";
    const std::string moved = "b-moved at 20240501T200830 (Full).wyi.gz";
    WriteFile(source_ + "/" + cut, Content(1024, 5));
    log_.lines.clear();
    EXPECT_NE(Upload(carrier, place, cut, false), 0) << LogText();
    EXPECT_NE(LogText().find("holds 100 bytes"), std::string::npos) << LogText();
    WriteFile(source_ + "/" + moved, Content(1024, 6));
    log_.lines.clear();
    EXPECT_NE(Upload(carrier, place, moved, false), 0) << LogText();
    EXPECT_TRUE(ReadFile(source_ + "/" + moved) == Content(1024, 6))
        << "a file not at the server stays queued\n"
        << LogText();
    EXPECT_EQ(Litter(place.stored), std::vector<std::string>{}) << LogText();
  }
}

// A server that keeps the claims it lets a run make (it refuses to remove
// them) and lists the folder: the first run's claim stays, and the runs
// after it claim their names by their copies, which the listing shows,
// so no more claims pile up there; every file arrives. On both HTTP
// carriers.
TEST_F(DeliveryCases, AServerThatKeepsClaimsGetsNoMoreOfThem) {
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind != KindE::kHttp) continue;
    const std::string tag = RowTag("keptclaims") + (carrier.curl ? "c" : "o");
    const PlaceT place = *Store("nodelete", tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    for (int run = 0; run < 3; ++run) {
      const std::string name = "run" + std::to_string(run) + " at 20240501T200830 (Full).wyi.gz";
      WriteFile(source_ + "/" + name, "inventory " + std::to_string(run));
      log_.lines.clear();
      EXPECT_EQ(Upload(carrier, place, name, false), 0) << LogText();
      EXPECT_EQ(ReadFile(place.stored + "/" + name), "inventory " + std::to_string(run));
    }
    EXPECT_EQ(Litter(place.stored),
              std::vector<std::string>{"run0 at 20240501T200830 (Full).wyi.gz.claim"});
  }
}

// A file that took the next second's name, past another run's claim of
// its own, and failed there (the server answered 202, storing nothing) is
// named by its new name where the run says why it was not delivered: the
// old name is the other run's. On both HTTP carriers.
TEST_F(DeliveryCases, AFailureAfterTheNextNameNamesTheNewName) {
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind != KindE::kHttp) continue;
    const std::string tag = RowTag("causename") + (carrier.curl ? "c" : "o");
    const PlaceT place = *Store("accepted", tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    fs::create_directory(place.stored + "/" + ClaimNameFor(kTaken, 255));
    for (const auto& entry : fs::directory_iterator(source_)) fs::remove(entry.path());
    WriteFile(source_ + "/" + kTaken, "this run's analysis");
    log_.lines.clear();
    ErrBufI* errors = getErrBuf(2);
    ASSERT_NE(errors, nullptr);
    errors->RecoverTo(0);
    UplCauseBegin();
    const int32_t status = Upload(carrier, place, kTaken, true);
    EXPECT_NE(status, 0) << LogText();
    const std::string cause = CausePosted(status);
    EXPECT_NE(cause.find("'" + std::string(kNext) + "'"), std::string::npos) << cause;
    EXPECT_EQ(cause.find("'" + std::string(kTaken) + "'"), std::string::npos) << cause;
  }
}

// A copy into a local folder killed midway (the kernel ends the run at a
// size limit) leaves its temporary there; the next run that reaches the
// folder removes it, whichever setting of UploadCurl either run had.
TEST_F(DeliveryCases, ALocalCopyKilledMidwayGoesWithTheNextRun) {
  for (const CarrierT& carrier : {Carrier(KindE::kLocal, false), Carrier(KindE::kLocal, true)}) {
    const std::string tag = "killed-local-" + std::to_string(getpid()) + (carrier.curl ? "c" : "o");
    const PlaceT place = *Local(tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      WriteFile(source_ + "/first.wyi.gz", Content(4 << 20, 5));
      const rlimit noCore{0, 0};
      const rlimit limit{1 << 20, 1 << 20};
      (void)setrlimit(RLIMIT_CORE, &noCore);
      (void)setrlimit(RLIMIT_FSIZE, &limit);
      (void)Upload(carrier, place, "first.wyi.gz", false);
      _exit(0);
    }
    int how = 0;
    ASSERT_EQ(waitpid(child, &how, 0), child);
    ASSERT_TRUE(WIFSIGNALED(how) && WTERMSIG(how) == SIGXFSZ) << "the copy was not cut: " << how;
    ASSERT_EQ(Litter(place.stored).size(), 2u) << "the killed run's claim and temporary are there";
    // And an entry of a claim a killed run recorded but never made (it
    // was killed between the two): it goes without a line saying that
    // something was removed.
    const std::string record = LeftoverRecordPath();
    std::string lines = ReadFile(record);
    LeftoverT made;
    ASSERT_TRUE(ParseLeftoverLine(lines.substr(0, lines.find('\n')), &made)) << lines;
    LeftoverT never = made;
    never.folder = true;
    never.path = made.path.substr(0, made.path.find_last_of("/\\") + 1) + "never.wyi.gz.claim";
    WriteFile(record, lines + LeftoverLine(never) + "\n");

    WriteFile(source_ + "/second.wyi.gz", "the next run's inventory");
    log_.lines.clear();
    EXPECT_EQ(Upload(carrier, place, "second.wyi.gz", false), 0) << LogText();
    EXPECT_EQ(Names(place.stored), std::vector<std::string>{"second.wyi.gz"}) << LogText();
    EXPECT_TRUE(Logged(kUplMsgLeftoverRemoved, ".first.wyi.gz.")) << LogText();
    EXPECT_TRUE(Logged(kUplMsgLeftoverRemoved, "first.wyi.gz.claim")) << LogText();
    EXPECT_FALSE(Logged(kUplMsgLeftoverRemoved, "never.wyi.gz.claim")) << LogText();
    EXPECT_EQ(ReadFile(record).find(".claim"), std::string::npos) << "its entry is dropped";
  }
}

// Run after run to a drop folder (the account stores and makes folders,
// and may not read, rename or remove): every file arrives whole under its
// own name, under the claim of its name (the folder of that name, which
// keeps twin runs apart and which the server keeps), no line says a copy
// was removed, and no temporary copy is ever stored there, the first
// run's included (the server's refusal to rename tells the folder before
// anything is stored); on pyftpdlib's drop folder and proftpd's. Each run
// says that the server keeps its claim, naming it, the server and the
// folder, and none says that two runs may collide.
TEST_F(DeliveryCases, ADropFolderTakesEveryRunsFile) {
  const std::function<std::optional<PlaceT>(const std::string&)> drops[] = {
      Drop, [](const std::string& tag) { return Proftpd("drop", tag); }};
  for (const auto& drop : drops) {
    for (const CarrierT& carrier : {Carrier(KindE::kFtp, false), Carrier(KindE::kFtp, true)}) {
      const std::string tag = RowTag("drop") + (carrier.curl ? "c" : "o");
      const std::optional<PlaceT> found = drop(tag);
      if (!found) continue;
      const PlaceT place = *found;
      SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
      MakeFolders(place);
      const std::string server = place.location.substr(6, place.location.find('/', 6) - 6);
      const std::string folder = place.location.substr(place.location.find('/', 6));
      // Three inventories, then an analysis.
      for (int run = 0; run < 4; ++run) {
        const bool analysis = run == 3;
        const std::string name =
            analysis ? kTaken : "run" + std::to_string(run) + " at 20240501T200830 (Full).wyi.gz";
        const std::string bytes = Content(638, static_cast<unsigned>(run + 11));
        WriteFile(source_ + "/" + name, bytes);
        log_.lines.clear();
        EXPECT_EQ(Upload(carrier, place, name, analysis), 0) << LogText();
        EXPECT_FALSE(fs::exists(source_ + "/" + name)) << LogText();
        EXPECT_TRUE(ReadFile(place.stored + "/" + name) == bytes) << LogText();
        EXPECT_EQ(LogText().find("the copy there is removed"), std::string::npos) << LogText();
        EXPECT_EQ(LogText().find("holds 0 bytes"), std::string::npos) << LogText();
        EXPECT_FALSE(Logged(kUplMsgRunsMayCollide)) << LogText();
        const std::string claim = ClaimNameFor(name, 255);
        EXPECT_TRUE(fs::is_directory(place.stored + "/" + claim)) << LogText();
        EXPECT_TRUE(Logged(kUplMsgLeftoverKept, "'" + claim + "'")) << LogText();
        EXPECT_TRUE(Logged(kUplMsgLeftoverKept, server)) << LogText();
        EXPECT_TRUE(Logged(kUplMsgLeftoverKept, folder)) << LogText();
        for (const std::string& left : Litter(place.stored))
          EXPECT_TRUE(left.ends_with(".claim")) << left << " stays\n" << LogText();
      }
    }
  }
}

// A scheme neither path speaks is refused at once on both, with a line
// that names it; the file stays queued.
TEST_F(DeliveryCases, ASchemeNeitherPathSpeaksIsNamed) {
  const std::optional<PlaceT> ftp = Vsftpd("scheme");
  if (!ftp) GTEST_SKIP() << "vsftpd cannot run here";
  PlaceT place = *ftp;
  place.location.replace(0, 3, "sftp");
  for (const bool curl : {false, true}) {
    const CarrierT carrier = Carrier(KindE::kFtp, curl);
    SCOPED_TRACE(carrier.name);
    WriteFile(source_ + "/a.wyi.gz", "inventory");
    log_.lines.clear();
    RunClockC clock;
    EXPECT_NE(Upload(carrier, place, "a.wyi.gz", false), 0) << LogText();
    EXPECT_LT(clock.Elapsed(), std::chrono::seconds(kTimeout)) << clock.Describe() << "\n"
                                                               << LogText();
    EXPECT_NE(LogText().find("'sftp'"), std::string::npos) << LogText();
    EXPECT_EQ(ReadFile(source_ + "/a.wyi.gz"), "inventory");
  }
}

// A server certificate the user's CA store does not trust, or one for
// another name, is refused at an ftps:// location before the login, with
// the line an HTTPS location gets for it; nothing is sent and the file
// stays queued.
TEST_F(DeliveryCases, AnFtpsCertificateIsCheckedAsAnHttpsOne) {
  if (nettest::ServerState("vsftpd").count("unavailable") != 0) {
    GTEST_SKIP() << "vsftpd cannot run here";
  }
  nettest::ScopedEnvC env;
  struct CaseT {
    const char* what;
    bool trustCa;
    const char* ftpsPort;
    const char* httpsPort;
    const char* code;
  } const cases[] = {
      {"a CA the user did not name", false, "ftps", "https", "0x800B0109"},
      {"a certificate for another name", true, "ftps_wrongname", "https_wrongname", "0x800B010F"},
  };
  // The line of the refusal's status.
  const auto lineOf = [this](const std::string& code) {
    for (const auto& line : log_.lines) {
      if (line.text.find("Error " + code + ":") != std::string::npos) return line.text;
    }
    return std::string();
  };
  const CarrierT carrier = Carrier(KindE::kFtp, false);
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    const auto trust = [&](const std::string& server) {
      if (c.trustCa) {
        env.Set("SSL_CERT_FILE", ServerDir(server) + "/certs/ca.pem");
      } else {
        env.Clear("SSL_CERT_FILE");
      }
    };
    trust("vsftpd");
    const std::string tag = RowTag("cert");
    const PlaceT ftps{"ftps://127.0.0.1:" + Port("vsftpd", c.ftpsPort) + "/in/" + tag,
                      ServerDir("vsftpd") + "/root/in/" + tag};
    MakeFolders(ftps);
    const std::string name = tag + " at 20240501T200830 (Full).wyi.gz";
    WriteFile(source_ + "/" + name, "the inventory");
    log_.lines.clear();
    EXPECT_NE(Upload(carrier, ftps, name, false), 0) << LogText();
    EXPECT_EQ(ReadFile(source_ + "/" + name), "the inventory");
    EXPECT_EQ(Names(ftps.stored), std::vector<std::string>{}) << LogText();
    const std::string ftpsLine = lineOf(c.code);
    EXPECT_NE(ftpsLine, "") << LogText();

    // The same refusal at an HTTPS location.
    trust("apache");
    const PlaceT https{"https://127.0.0.1:" + Port("apache", c.httpsPort) + "/" + tag, ""};
    log_.lines.clear();
    EXPECT_NE(Upload(Carrier(KindE::kHttp, false), https, name, false), 0) << LogText();
    EXPECT_EQ(ftpsLine, lineOf(c.code)) << LogText();
  }
}

// An FTPS server that speaks TLS 1.3 alone (proftpd with "TLSProtocol
// TLSv1.3") refuses the TLS 1.2 that FTPS sessions are held to (their data
// connections resume the control connection's session): the file stays
// queued, and the line says which version the run offers and that the
// server wants another, on both FTP carriers.
TEST_F(DeliveryCases, AnFtpsServerOfAnotherTlsVersionIsToldSo) {
  const std::map<std::string, std::string> state = nettest::ServerState("proftpd");
  if (state.count("unavailable") != 0 || state.count("ftps13") == 0) {
    GTEST_SKIP() << "proftpd's TLS module cannot run here";
  }
  nettest::ScopedEnvC env;
  env.Set("SSL_CERT_FILE", ServerDir("proftpd") + "/certs/ca.pem");
  const std::string server = "127.0.0.1:" + Port("proftpd", "ftps13");
  for (const bool curl : {false, true}) {
    const CarrierT carrier = Carrier(KindE::kFtp, curl);
    SCOPED_TRACE(carrier.name);
    const PlaceT place{"ftps://" + server + "/" + RowTag("tls13") + "/Inventories", "", true,
                       "wyup", "proftpd"};
    const std::string name = "tls13 at 20240501T200830 (Full).wyi.gz";
    WriteFile(source_ + "/" + name, "the inventory");
    log_.lines.clear();
    EXPECT_NE(Upload(carrier, place, name, false), 0) << LogText();
    EXPECT_EQ(ReadFile(source_ + "/" + name), "the inventory");
    EXPECT_NE(LogText().find("The server " + server +
                             " takes none of the TLS versions this run offers (TLS 1.2"),
              std::string::npos)
        << LogText();
    EXPECT_NE(LogText().find("): it wants another version"), std::string::npos) << LogText();
  }
}

// A WebDAV server that keeps its file (412) and will not show it (403)
// holds the name as an FTP server that gives a size and refuses RETR
// does: the analysis moves on to the next second, on both paths, however
// many names are held so.
TEST_F(DeliveryCases, ANameHeldAndNotShownMovesOnOverHttpAsOverFtp) {
  for (const CarrierT& carrier : {Carrier(KindE::kHttp, false), Carrier(KindE::kHttp, true)}) {
    const std::string tag = "held403-" + std::to_string(getpid()) + (carrier.curl ? "c" : "o");
    const PlaceT place = *Store("hidden", tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    WriteFile(place.stored + "/" + kTaken, kOthers);
    WriteFile(place.stored + "/" + kNext, kOthers);
    WriteFile(source_ + "/" + kTaken, "this run's analysis");
    log_.lines.clear();
    EXPECT_EQ(Upload(carrier, place, kTaken, true), 0) << LogText();
    EXPECT_EQ(ReadFile(place.stored + "/" + kTaken), kOthers);
    EXPECT_EQ(ReadFile(place.stored + "/" + kNext), kOthers);
    bool arrived = false;
    for (const std::string& name : Names(place.stored)) {
      arrived = arrived || ReadFile(place.stored + "/" + name) == "this run's analysis";
    }
    EXPECT_TRUE(arrived) << LogText();
  }
}

// A look at a name the server holds nothing under (SIZE answers 550)
// asks nothing more: no listing of the folder, on either path.
TEST_F(DeliveryCases, ALookAtAFreeNameListsNothing) {
  for (const CarrierT& carrier : {Carrier(KindE::kFtp, false), Carrier(KindE::kFtp, true)}) {
    const std::string tag = "free-" + std::to_string(getpid()) + (carrier.curl ? "c" : "o");
    const PlaceT place = *Scripted("plain", tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    const std::string logPath = ServerDir("ftpscript") + "/plain.log";
    const size_t before = ReadFile(logPath).size();
    WriteFile(source_ + "/" + kTaken, "this run's analysis");
    log_.lines.clear();
    EXPECT_EQ(Upload(carrier, place, kTaken, true), 0) << LogText();
    EXPECT_EQ(ReadFile(place.stored + "/" + kTaken), "this run's analysis");
    const std::string log = ReadFile(logPath).substr(before);
    EXPECT_EQ(log.find(" LIST"), std::string::npos) << log;
  }
}

// A look ends within NetworkTimeout however the server answers it: a
// file that holds this analysis's own bytes, trickled two bytes a second
// under the names tried, holds the run no longer than the names' bounds.
TEST_F(DeliveryCases, ALookEndsWithinNetworkTimeoutHoweverItTrickles) {
  constexpr int kShort = 3;
  for (const CarrierT& carrier : {Carrier(KindE::kFtp, false), Carrier(KindE::kFtp, true)}) {
    const std::string tag = "trickle-" + std::to_string(getpid()) + (carrier.curl ? "c" : "o");
    const PlaceT place = *Scripted("trickleretr", tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    const std::string bytes = Content(2000, 7);
    WriteFile(source_ + "/" + kTaken, bytes);
    WriteFile(place.stored + "/" + kTaken, bytes);
    WriteFile(place.stored + "/" + kNext, bytes);
    log_.lines.clear();
    RunClockC clock;
    (void)UploadWithTimeout(carrier, place, kTaken, kShort);
    EXPECT_LT(clock.Elapsed(), std::chrono::seconds(4 * kShort + 10)) << clock.Describe() << "\n"
                                                                      << LogText();
    EXPECT_TRUE(ReadFile(place.stored + "/" + kTaken) == bytes) << LogText();
  }
}

// A look at an analysis's name is one exchange and waits for nothing more:
// an analysis over FTP takes no longer than the server's answers, however
// long NetworkTimeout is.
TEST_F(DeliveryCases, ALookCostsOneExchange) {
  for (const CarrierT& carrier : {Carrier(KindE::kFtp, false), Carrier(KindE::kFtp, true)}) {
    const std::string tag = "look-" + std::to_string(getpid()) + (carrier.curl ? "c" : "o");
    const PlaceT place = *Pyftpd(tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    WriteFile(source_ + "/" + kTaken, "this run's analysis");
    log_.lines.clear();
    RunClockC clock;
    EXPECT_EQ(UploadWithTimeout(carrier, place, kTaken, 60), 0) << LogText();
    // Far less than one NetworkTimeout: no wait for an answer that never
    // comes.
    EXPECT_LT(clock.Elapsed(), std::chrono::seconds(30)) << clock.Describe() << "\n" << LogText();
    EXPECT_EQ(ReadFile(place.stored + "/" + kTaken), "this run's analysis");
  }
}

// Writes files into folder, emptied first, in the order the folder lists
// its names (an order of its own), as a run takes them: each file's bytes
// under a name its pattern gives with a number for its "#" (a pattern
// without one is the name). Names of each are written, and of those, in
// the folder's order, the first of each file's that comes after the one
// kept before it stays. The names; none where no such order was found.
std::vector<std::string> WriteInListedOrder(
    const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<std::vector<std::string>> tried;
  for (const auto& [pattern, bytes] : files) {
    const size_t hash = pattern.find('#');
    tried.emplace_back();
    for (int n = 0; n < (hash == std::string::npos ? 1 : 64); ++n) {
      tried.back().push_back(hash == std::string::npos
                                 ? pattern
                                 : pattern.substr(0, hash) + std::to_string(n) +
                                       pattern.substr(hash + 1));
      WriteFile(folder + "/" + tried.back().back(), bytes);
    }
  }
  std::vector<std::string> names;
  std::vector<std::string> others;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (names.size() < tried.size() &&
        std::find(tried[names.size()].begin(), tried[names.size()].end(), name) !=
            tried[names.size()].end()) {
      names.push_back(name);
    } else {
      others.push_back(name);
    }
  }
  for (const std::string& name : others) fs::remove(folder + "/" + name);
  if (names.size() != files.size()) return {};
  return names;
}

// Writes first into folder, emptied first, and a file of bytes after it
// under a name "small<n> at 20240501T200830 (Full).wyi.gz" that the
// folder lists after first: that name, or empty where none is found.
std::string WriteListedAfter(const std::string& folder, const std::string& first,
                             const std::string& firstBytes, const std::string& bytes) {
  const std::vector<std::string> names = WriteInListedOrder(
      folder, {{first, firstBytes}, {"small# at 20240501T200830 (Full).wyi.gz", bytes}});
  return names.empty() ? "" : names[1];
}

// A file the server refuses for good (a body it never takes: 413 to a
// PUT, 552 to a STOR past its allocation; a deny rule on its name: 403 to
// every PUT of it, 550 to every STOR, whatever temporary name it takes)
// stays queued, says so, and the run's other files go on: the small file
// after it arrives, on every HTTP and FTP carrier. The line the run ends
// with names the refused file and what the server answered, never the
// file that arrived.
TEST_F(DeliveryCases, AFileRefusedForGoodLetsTheRunsOtherFilesGo) {
  struct {
    const char* refusal;
    KindE kind;
    std::function<std::optional<PlaceT>(const std::string&)> place;
  } const cases[] = {
      {"a body too large (413)", KindE::kHttp,
       [](const std::string& tag) { return Store("toolarge", tag); }},
      {"past the storage allocation (552)", KindE::kFtp,
       [](const std::string& tag) { return Scripted("quota", tag); }},
      {"a name denied (403)", KindE::kHttp,
       [](const std::string& tag) { return Apache("denied/" + tag); }},
      {"a name denied (550)", KindE::kFtp,
       [](const std::string& tag) -> std::optional<PlaceT> {
         if (nettest::ServerState("vsftpd").count("unavailable") != 0) return std::nullopt;
         return PlaceT{"ftp://127.0.0.1:" + Port("vsftpd", "ftp_deny") + "/in/" + tag,
                       ServerDir("vsftpd") + "/root/in/" + tag};
       }},
  };
  for (const auto& row : cases) {
    for (const CarrierT& carrier : Carriers()) {
      if (carrier.kind != row.kind) continue;
      const std::string tag = RowTag("forgood") + (carrier.curl ? "c" : "o");
      const std::optional<PlaceT> found = row.place(tag);
      if (!found) continue;
      const PlaceT& place = *found;
      SCOPED_TRACE(std::string(row.refusal) + ", " + carrier.name + ": " + place.location);
      MakeFolders(place);
      // In the order the run takes them (the folder's): the refused one
      // first.
      const std::string large = "a-secret at 20240501T200830 (Full).wyi.gz";
      const std::string small =
          WriteListedAfter(source_, large, Content(8192, 3), Content(1024, 4));
      ASSERT_FALSE(small.empty());
      log_.lines.clear();
      const std::map<std::string, std::string> options = {
          {"SourceFile", source_ + "/*.wyi.gz"},
          {"UploadLocation", place.location},
          {"UploadCurl", carrier.curl ? "true" : "false"},
          {"NetworkSense", "false"},
          {"UploadRetries", "0"},
          {"NetworkTimeout", std::to_string(kTimeout)},
          {"SourceRemove", "true"},
          {"UploadRule", ""},
          {"UploadUser", ""},
          {"UploadPassword", ""}};
      for (const auto& [option, value] : options) machine_->SetOption(option, value);
      ErrBufI* errors = getErrBuf(2);
      ASSERT_NE(errors, nullptr);
      errors->RecoverTo(0);
      UplCauseBegin();
      char here[4096] = "";
      const std::string back = getcwd(here, sizeof here) != nullptr ? here : "/";
      ASSERT_EQ(chdir(source_.c_str()), 0);
      const int32_t status = UplUploaderC::UploadFiles(FileNameC(StringC("*.wyi.gz", "system-8")),
                                                       S(place.location.c_str()));
      ASSERT_EQ(chdir(back.c_str()), 0);
      EXPECT_EQ(status, kNetDirRefusedForGood) << LogText();
      EXPECT_TRUE(ReadFile(place.stored + "/" + small) == Content(1024, 4)) << LogText();
      EXPECT_FALSE(fs::exists(source_ + "/" + small)) << LogText();
      EXPECT_TRUE(ReadFile(source_ + "/" + large) == Content(8192, 3)) << LogText();
      EXPECT_FALSE(fs::exists(place.stored + "/" + large)) << LogText();
      EXPECT_NE(LogText().find("refused '" + large + "' for good"), std::string::npos) << LogText();
      EXPECT_EQ(Litter(place.stored), std::vector<std::string>{}) << LogText();
      const std::string cause = CausePosted(status);
      EXPECT_EQ(cause.find("'" + small + "'"), std::string::npos) << cause;
      EXPECT_NE(cause.find("'" + large + "'"), std::string::npos) << cause;
      EXPECT_FALSE(cause.ends_with(": ")) << cause;
    }
  }
}

// The answer to the move of a file's copy onto its name is lost (the
// server made the move and dropped the connection), or the look that
// follows a taken name gets no answer once: the file never stands under a
// second name. A lost answer is decided by one look at the name (this
// file's own bytes: delivered); an unanswered look keeps the file queued
// without trying the next second, and the next run finds its own file
// there and is done; on both HTTP carriers.
TEST_F(DeliveryCases, AnAnswerLostNeverLeavesTheFileUnderTwoNames) {
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind != KindE::kHttp) continue;
    {
      const PlaceT place = *Store("drop", RowTag("lostmove") + (carrier.curl ? "c" : "o"));
      SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
      MakeFolders(place);
      WriteFile(source_ + "/" + kTaken, "this run's analysis");
      log_.lines.clear();
      EXPECT_EQ(UploadWithTimeout(carrier, place, kTaken, 3), 0) << LogText();
      EXPECT_TRUE(Logged(kUplMsgHeldAfterAll, kTaken)) << LogText();
      EXPECT_EQ(Names(place.stored), std::vector<std::string>{kTaken}) << LogText();
    }
    const PlaceT place = *Store("heldonce", RowTag("heldonce") + (carrier.curl ? "c" : "o"));
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    // An earlier attempt's move went through, and its answer was lost.
    WriteFile(place.stored + "/" + kTaken, "this run's analysis");
    WriteFile(source_ + "/" + kTaken, "this run's analysis");
    log_.lines.clear();
    EXPECT_NE(UploadWithTimeout(carrier, place, kTaken, 3), 0) << LogText();
    EXPECT_TRUE(fs::exists(source_ + "/" + kTaken)) << LogText();
    EXPECT_EQ(Names(place.stored), std::vector<std::string>{kTaken}) << LogText();
    log_.lines.clear();
    EXPECT_EQ(UploadWithTimeout(carrier, place, kTaken, 3), 0) << LogText();
    EXPECT_TRUE(Logged(kUplMsgOwnFileThere, kTaken)) << LogText();
    EXPECT_FALSE(fs::exists(source_ + "/" + kTaken)) << LogText();
    EXPECT_EQ(Names(place.stored), std::vector<std::string>{kTaken}) << LogText();
  }
}

// What a killed run left (recorded) costs the next run one request each:
// a copy the server answers absent (404) and one it refuses to remove
// (403, an account that may not DELETE) both leave the record, the
// second said to stay; a later run asks about neither. On both HTTP
// carriers.
TEST_F(DeliveryCases, ALeftoverCostsOneRequestAndGoesFromTheRecordWhateverTheAnswer) {
  // A process that lived and is gone: what it recorded is a killed run's.
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind != KindE::kHttp) continue;
    const std::string tag = RowTag("leftover") + (carrier.curl ? "c" : "o");
    const PlaceT place = *Store("nodelete", tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    const std::string server = "127.0.0.1:" + Port("hostile", "dav-store");
    const std::string key = std::string(carrier.curl ? "curl+" : "") + "http://" + server;
    const std::string kept = "/nodelete/" + tag + "/.kept.wyi.gz.AbCdEf.part";
    const std::string absent = "/nodelete/" + tag + "/.absent.wyi.gz.AbCdEf.part";
    WriteFile(place.stored + "/.kept.wyi.gz.AbCdEf.part", "a killed run's copy");
    std::string lines;
    for (const std::string& path : {kept, absent})
      lines += LeftoverLine({key, path, false, gone}) + "\n";
    WriteFile(LeftoverRecordPath(), lines);
    const std::string logPath = ServerDir("hostile") + "/dav-store.log";
    for (int run = 0; run < 2; ++run) {
      const std::string name = "run" + std::to_string(run) + " at 20240501T200830 (Full).wyi.gz";
      WriteFile(source_ + "/" + name, "inventory");
      const size_t before = ReadFile(logPath).size();
      log_.lines.clear();
      EXPECT_EQ(Upload(carrier, place, name, false), 0) << LogText();
      const std::string asked = ReadFile(logPath).substr(before);
      size_t deletes = 0;
      for (size_t at = asked.find("DELETE /nodelete/" + tag + "/.kept"); at != std::string::npos;
           at = asked.find("DELETE /nodelete/" + tag + "/.kept", at + 1)) {
        ++deletes;
      }
      for (size_t at = asked.find("DELETE /nodelete/" + tag + "/.absent"); at != std::string::npos;
           at = asked.find("DELETE /nodelete/" + tag + "/.absent", at + 1)) {
        ++deletes;
      }
      EXPECT_EQ(deletes, run == 0 ? 2u : 0u) << asked;
      EXPECT_EQ(Logged(kUplMsgLeftoverStays, ".kept.wyi.gz.AbCdEf.part"), run == 0) << LogText();
      EXPECT_FALSE(Logged(kUplMsgLeftoverRemoved)) << LogText();
      EXPECT_EQ(ReadFile(LeftoverRecordPath()).find(tag), std::string::npos) << "entries go";
    }
  }
}

// A WebDAV folder another client holds a LOCK on (Apache with a lock
// database, a depth-infinity write lock): nothing this run stores there
// counts, the file stays queued, nothing stands under its name, and the
// log says the server answered 423 Locked; on both HTTP carriers.
TEST_F(DeliveryCases, ALockedFolderKeepsTheFileQueuedAndSaysWhy) {
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind != KindE::kHttp) continue;
    const std::string tag = RowTag("locked") + (carrier.curl ? "c" : "o");
    const PlaceT place = *Apache(tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    const std::string token = LockFolder(place.location + "/");
    ASSERT_FALSE(token.empty()) << "the folder was not locked";
    const std::string name = tag + " at 20240501T200830 (Full).wyi.gz";
    WriteFile(source_ + "/" + name, "the inventory");
    log_.lines.clear();
    EXPECT_NE(Upload(carrier, place, name, false), 0) << LogText();
    EXPECT_EQ(ReadFile(source_ + "/" + name), "the inventory");
    EXPECT_EQ(Names(place.stored), std::vector<std::string>{}) << LogText();
    EXPECT_NE(LogText().find("423 Locked"), std::string::npos) << LogText();
    UnlockFolder(place.location + "/", token);
    log_.lines.clear();
    EXPECT_EQ(Upload(carrier, place, name, false), 0) << LogText();
    EXPECT_EQ(ReadFile(place.stored + "/" + name), "the inventory");
  }
}

// A stop or a cancel (a signal, the user's Escape) while the run waits
// out a server's 423 Locked, or just before its copy takes the name, ends
// the asking there, on both HTTP carriers, over connections the server
// keeps alive: no request of the claim, of the removal of the run's own
// claim, or of the move goes out after it. A claim refused so stands
// nowhere, and the file stays queued; the run's own claim whose removal
// was so answered (its file delivered) stays at the server, in the record
// that the next run removes it by, and the log says so; a run stopped
// before its move leaves its claim and copy so (a cancelled one removes
// them, as the user's cancel does with what the run made), and no line
// says that the server did not answer a move that was not asked.
bool g_pauseStops = false;
std::string g_pauseLog;
size_t g_logAtStop = std::string::npos;

void StopNow() {
  if (g_logAtStop != std::string::npos) return;
  // The server's log holds every request answered so far.
  g_logAtStop = ReadFile(g_pauseLog).size();
  if (g_pauseStops) {
    RequestProcessStop(true);
  } else {
    RequestProcessCancel(true);
  }
}
void StopInPause(uint32_t /*milliseconds*/) { StopNow(); }
void StopBeforeMove(const std::string& /*name*/) { StopNow(); }

TEST_F(DeliveryCases, AStopWhileALockIsWaitedOutEndsTheAsking) {
  struct {
    const char* scenario;
    // What goes out no more after a stop, and after a cancel (which still
    // removes what the run made).
    std::vector<std::string> notAfter[2];
    bool beforeMove;  // the stop comes just before the move, else in a 423's pause
    bool delivered;
    // What of the run's stays at the server, after a stop and a cancel:
    // the claim, the claim and the copy.
    size_t left[2];
  } const cases[] = {{"claimonce", {{"MKCOL"}, {"MKCOL"}}, false, false, {0, 0}},
                     {"deletebusy", {{"DELETE"}, {"DELETE"}}, false, true, {1, 1}},
                     {"kept", {{"MOVE", "DELETE"}, {"MOVE"}}, true, false, {2, 0}}};
  g_pauseLog = ServerDir("hostile") + "/dav-store.log";
  SetDeliveryPauseForTests(&StopInPause);
  for (const auto& row : cases) {
    SetDeliveryHoldForTests(row.beforeMove ? &StopBeforeMove : nullptr);
    for (const bool stop : {true, false}) {
      for (const CarrierT& carrier : Carriers()) {
        if (carrier.kind != KindE::kHttp) continue;
        const std::string tag = RowTag("lockstop") + (carrier.curl ? "c" : "o");
        PlaceT place = *Store(row.scenario, tag);
        place.location =
            "http://127.0.0.1:" + Port("hostile", "dav-kept") + "/" + row.scenario + "/" + tag;
        SCOPED_TRACE(std::string(carrier.name) + (stop ? ", a stop: " : ", a cancel: ") +
                     place.location);
        MakeFolders(place);
        for (const auto& entry : fs::directory_iterator(source_)) fs::remove(entry.path());
        WriteFile(source_ + "/" + kTaken, "this run's analysis");
        log_.lines.clear();
        g_pauseStops = stop;
        g_logAtStop = std::string::npos;
        const int32_t status = Upload(carrier, place, kTaken, true);
        RequestProcessStop(false);
        RequestProcessCancel(false);
        ASSERT_NE(g_logAtStop, std::string::npos) << "no stop came\n" << LogText();
        const std::string after = ReadFile(g_pauseLog).substr(g_logAtStop);
        for (const std::string& method : row.notAfter[stop ? 0 : 1]) {
          EXPECT_EQ(after.find(method + " /" + row.scenario + "/" + tag + "/"), std::string::npos)
              << "asked after the stop:\n"
              << after;
        }
        EXPECT_EQ(status == 0, row.delivered) << LogText();
        EXPECT_EQ(fs::exists(source_ + "/" + kTaken), !row.delivered) << LogText();
        EXPECT_EQ(fs::exists(place.stored + "/" + kTaken), row.delivered) << LogText();
        const size_t left = row.left[stop ? 0 : 1];
        EXPECT_EQ(Litter(place.stored).size(), left) << LogText();
        EXPECT_EQ(Logged(kUplMsgLeftoverLeft), left != 0) << LogText();
        // No line says a server did not answer what was not asked.
        EXPECT_EQ(LogText().find("did not answer"), std::string::npos) << LogText();
        // What stays is in the record; this process lives on, so its
        // entries are dropped here.
        size_t recorded = 0;
        std::istringstream lines(ReadFile(LeftoverRecordPath()));
        for (std::string line; std::getline(lines, line);) {
          LeftoverT entry;
          if (!ParseLeftoverLine(line, &entry) || entry.path.find(tag) == std::string::npos)
            continue;
          ++recorded;
          DropLeftover(entry.key, entry.path);
        }
        EXPECT_EQ(recorded, left) << LogText();
      }
    }
  }
  SetDeliveryHoldForTests(nullptr);
  SetDeliveryPauseForTests(nullptr);
}

// A stop or a cancel after a run of several files stored the copies that
// claim their names, before the folder is listed, on every FTP carrier of
// an account that makes no folder: no file is sent, and each copy at the
// server is in the record that the next run removes it by (a stop asks
// no removal; a cancel removes them all), none left unrecorded.
TEST_F(DeliveryCases, AStopAfterTheCopiesWereStoredLeavesThemRecorded) {
  g_pauseLog = ServerDir("ftpscript") + "/nomkd.log";
  SetDeliveryHoldForTests(&StopBeforeMove);
  for (const bool stop : {true, false}) {
    for (const CarrierT& carrier : Carriers()) {
      if (carrier.kind != KindE::kFtp) continue;
      const std::string tag = RowTag("stagestop") + (carrier.curl ? "c" : "o");
      const PlaceT place = *Scripted("nomkd", tag);
      SCOPED_TRACE(std::string(carrier.name) + (stop ? ", a stop: " : ", a cancel: ") +
                   place.location);
      MakeFolders(place);
      for (const auto& entry : fs::directory_iterator(source_)) fs::remove(entry.path());
      for (int file = 0; file < 3; ++file)
        WriteFile(source_ + "/pc" + std::to_string(file) + " at 20240501T200830 (Full).wyi.gz",
                  "inventory " + std::to_string(file));
      log_.lines.clear();
      g_pauseStops = stop;
      g_logAtStop = std::string::npos;
      EXPECT_NE(Upload(carrier, place, "*.wyi.gz", false), 0) << LogText();
      RequestProcessStop(false);
      RequestProcessCancel(false);
      ASSERT_NE(g_logAtStop, std::string::npos) << "no stop came\n" << LogText();
      EXPECT_EQ(std::distance(fs::directory_iterator(source_), fs::directory_iterator()), 3);
      std::vector<std::string> recorded;
      std::istringstream lines(ReadFile(LeftoverRecordPath()));
      for (std::string line; std::getline(lines, line);) {
        LeftoverT entry;
        if (!ParseLeftoverLine(line, &entry) || entry.path.find(tag) == std::string::npos) continue;
        // The name as the server stores it (libcurl's paths are escaped).
        recorded.push_back(PercentDecoded(entry.path.substr(entry.path.rfind('/') + 1)));
        // This process lives on: its entries are dropped here.
        DropLeftover(entry.key, entry.path);
      }
      std::sort(recorded.begin(), recorded.end());
      const std::vector<std::string> left = Litter(place.stored);
      EXPECT_EQ(left.size(), stop ? 3u : 0u) << LogText();
      EXPECT_EQ(recorded, left) << LogText();
      EXPECT_EQ(Names(place.stored), left) << LogText();
    }
  }
  SetDeliveryHoldForTests(nullptr);
}

// Where no claim folder can be made and the folder is listed (an FTP
// account without MKD, a WebDAV folder that refuses MKCOL), a run of
// several files stores the copies that claim their names first and lists
// the folder once for them all, as a run of one file lists it once, on
// every HTTP and FTP carrier; every file arrives whole and nothing of the
// copies stays. (Over FTP, the folder is also listed, as far as its first
// name, before anything is stored there: whether it lists at all.)
TEST_F(DeliveryCases, ARunOfSeveralFilesListsTheFolderOnce) {
  const struct {
    KindE kind;
    std::function<PlaceT(const std::string&)> place;
    std::string log;  // the server's log of requests
    // Whether a line of the log lists the folder of tag.
    std::function<bool(const std::string& line, const std::string& tag)> lists;
    // Such lines a run writes there (over WebDAV, the look whether the
    // folder is there too; over FTP, the look whether it lists).
    size_t once;
  } cases[] = {
      {KindE::kHttp, [](const std::string& tag) { return *Apache("nofolders/" + tag); },
       ServerDir("apache") + "/access.log",
       [](const std::string& line, const std::string& tag) {
         return line.find(" PROPFIND /nofolders/" + tag + "/Inventories/ ") != std::string::npos;
       },
       2},
      {KindE::kFtp, [](const std::string& tag) { return *Scripted("nomkd", tag); },
       ServerDir("ftpscript") + "/nomkd.log",
       [](const std::string& line, const std::string&) {
         return line.find(" LIST") != std::string::npos;
       },
       2},
  };
  for (const auto& row : cases) {
    for (const CarrierT& carrier : Carriers()) {
      if (carrier.kind != row.kind) continue;
      for (const int files : {1, 3}) {
        const std::string tag = RowTag("listonce") + (carrier.curl ? "c" : "o");
        const PlaceT place = row.place(tag);
        SCOPED_TRACE(std::string(carrier.name) + ", " + std::to_string(files) +
                     " files: " + place.location);
        MakeFolders(place);
        for (const auto& entry : fs::directory_iterator(source_)) fs::remove(entry.path());
        std::vector<std::string> names;
        for (int file = 0; file < files; ++file) {
          names.push_back("pc" + std::to_string(file) + " at 20240501T200830 (Full).wyi.gz");
          WriteFile(source_ + "/" + names.back(), Content(4096, static_cast<unsigned>(file + 7)));
        }
        const size_t before = ReadFile(row.log).size();
        log_.lines.clear();
        EXPECT_EQ(Upload(carrier, place, "*.wyi.gz", false), 0) << LogText();
        for (size_t file = 0; file < names.size(); ++file) {
          EXPECT_TRUE(ReadFile(place.stored + "/" + names[file]) ==
                      Content(4096, static_cast<unsigned>(file + 7)))
              << names[file] << "\n"
              << LogText();
        }
        EXPECT_EQ(Litter(place.stored), std::vector<std::string>{}) << LogText();
        // Other tests use the same server at once: only the lines of the
        // connections that named this run's folder are the run's (the
        // first word of a line: its connection, or the client's address).
        const std::string logged = ReadFile(row.log).substr(before);
        std::set<std::string> ours;
        std::istringstream named(logged);
        for (std::string line; std::getline(named, line);) {
          if (line.find(tag) != std::string::npos) ours.insert(line.substr(0, line.find(' ')));
        }
        std::istringstream lines(logged);
        std::string listed;
        for (std::string line; std::getline(lines, line);) {
          if (row.lists(line, tag) && ours.count(line.substr(0, line.find(' '))) != 0)
            listed += line + "\n";
        }
        EXPECT_EQ(static_cast<size_t>(std::count(listed.begin(), listed.end(), '\n')), row.once)
            << listed;
      }
    }
  }
}

// The folder of a carrier's kind where the run's copies claim their names
// (no claim folder can be made, the folder is listed): a WebDAV folder
// that refuses MKCOL, an FTP account without MKD.
std::optional<PlaceT> CopiesClaimNames(KindE kind, const std::string& tag) {
  if (kind == KindE::kHttp) return Apache("nofolders/" + tag);
  if (kind == KindE::kFtp) return Scripted("nomkd", tag);
  return std::nullopt;
}

// The names of three files of a run: names a listing takes apart (they
// differ in more than their digits), each with its bytes.
std::vector<std::pair<std::string, std::string>> ThreeFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  unsigned seed = 21;
  for (const char* host : {"alpha", "bravo", "charlie"})
    files.emplace_back(std::string(host) + " at 20240501T200830 (Full).wyi.gz",
                       Content(4096, seed++));
  return files;
}

// How a file of the run changes after its copy was stored ahead.
enum class ChangeE {
  kLength,    // other bytes, of another length
  kTime,      // other bytes of the same length, written a second later
  kReplaced,  // another file of the same length and time put in its place
};

std::string g_changeFolder;
ChangeE g_change = ChangeE::kLength;
// The file whose turn it was when the others changed; empty before.
std::string g_changedIn;

// The bytes a file of the run holds once changed.
std::string Changed(const std::string& bytes) {
  return g_change == ChangeE::kLength ? bytes + " and more"
                                      : std::string(bytes.rbegin(), bytes.rend());
}

// At the first step held (the folder's listing, the later files' copies
// stored), every file of the run but the one whose turn it is changes.
void ChangeTheOthers(const std::string& name) {
  if (!g_changedIn.empty()) return;
  g_changedIn = name;
  for (const auto& entry : fs::directory_iterator(g_changeFolder)) {
    const std::string path = entry.path().string();
    if (entry.path().filename() == name) continue;
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const std::string bytes = Changed(ReadFile(path));
    timespec times[2] = {before.st_atim, before.st_mtim};
    if (g_change == ChangeE::kReplaced) {
      const std::string other = path + ".new";
      WriteFile(other, bytes);
      ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
      fs::rename(other, path);
    } else {
      WriteFile(path, bytes);
      if (g_change == ChangeE::kTime) {
        times[1].tv_sec += 1;
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      }
    }
  }
}

// A run of several files where the copies claim their names stores the
// later files' copies ahead of their turn; a file changed after its copy
// was stored (other bytes of another length; other bytes of the same
// length, a second later; another file of the same length and time put in
// its place) arrives as it is at its turn, never as its copy was, on every
// HTTP and FTP carrier, and nothing of the copies stays.
TEST_F(DeliveryCases, AFileChangedAfterItsCopyWentAheadArrivesAsItIsNow) {
  const struct {
    const char* change;
    ChangeE how;
  } cases[] = {{"another length", ChangeE::kLength},
               {"the same length, a second later", ChangeE::kTime},
               {"another file in its place", ChangeE::kReplaced}};
  SetDeliveryHoldForTests(&ChangeTheOthers);
  g_changeFolder = source_;
  for (const auto& row : cases) {
    for (const CarrierT& carrier : Carriers()) {
      const std::string tag = RowTag("changed") + (carrier.curl ? "c" : "o");
      const std::optional<PlaceT> found = CopiesClaimNames(carrier.kind, tag);
      if (!found) continue;
      const PlaceT& place = *found;
      SCOPED_TRACE(std::string(row.change) + ", " + carrier.name + ": " + place.location);
      MakeFolders(place);
      for (const auto& entry : fs::directory_iterator(source_)) fs::remove(entry.path());
      const auto files = ThreeFiles();
      for (const auto& [name, bytes] : files) WriteFile(source_ + "/" + name, bytes);
      g_change = row.how;
      g_changedIn.clear();
      log_.lines.clear();
      EXPECT_EQ(Upload(carrier, place, "*.wyi.gz", false), 0) << LogText();
      ASSERT_FALSE(g_changedIn.empty()) << "no step was held\n" << LogText();
      for (const auto& [name, bytes] : files) {
        EXPECT_TRUE(ReadFile(place.stored + "/" + name) ==
                    (name == g_changedIn ? bytes : Changed(bytes)))
            << name << (name == g_changedIn ? " (unchanged)" : " (changed)") << "\n"
            << LogText();
      }
      EXPECT_EQ(Litter(place.stored), std::vector<std::string>{}) << LogText();
    }
  }
  SetDeliveryHoldForTests(nullptr);
}

// Another run's copy on its way to each name of a run of several files
// stands in the folder at the one listing that serves them all (the
// copies claim the names): no file of the run takes its name, which the
// other run's copy claims; each arrives under the next second's, on every
// HTTP and FTP carrier. Nothing of this run's copies stays.
TEST_F(DeliveryCases, AnotherRunsCopyForALaterFileKeepsItsName) {
  for (const CarrierT& carrier : Carriers()) {
    const std::string tag = RowTag("others") + (carrier.curl ? "c" : "o");
    const std::optional<PlaceT> found = CopiesClaimNames(carrier.kind, tag);
    if (!found) continue;
    const PlaceT& place = *found;
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    for (const auto& entry : fs::directory_iterator(source_)) fs::remove(entry.path());
    const auto files = ThreeFiles();
    std::vector<std::string> others;
    for (const auto& [name, bytes] : files) {
      WriteFile(source_ + "/" + name, bytes);
      others.push_back(ListedTemporaryNameFor(name, 255));
      WriteFile(place.stored + "/" + others.back(), "another run's copy");
    }
    std::sort(others.begin(), others.end());
    log_.lines.clear();
    EXPECT_EQ(Upload(carrier, place, "*.wyi.gz", false), 0) << LogText();
    for (const auto& [name, bytes] : files) {
      EXPECT_FALSE(fs::exists(place.stored + "/" + name)) << name << "\n" << LogText();
      EXPECT_TRUE(ReadFile(place.stored + "/" + NextSecondOf(name)) == bytes) << name << "\n"
                                                                              << LogText();
    }
    EXPECT_EQ(Litter(place.stored), others) << LogText();
  }
}

// Whether a server's log of FTP commands (its escapes decoded) holds a
// STOR of the file that name begins with, or of a copy of it.
bool StoredThere(const std::string& asked, const std::string& name) {
  const std::string stem = name.substr(0, name.find(' '));
  std::istringstream lines(asked);
  for (std::string line; std::getline(lines, line);) {
    const size_t stor = line.find(" STOR ");
    if (stor == std::string::npos) continue;
    const std::string last = line.substr(
        line.rfind('/') == std::string::npos || line.rfind('/') < stor ? stor + 6
                                                                       : line.rfind('/') + 1);
    if (last.rfind(stem + " ", 0) == 0 || last.rfind(stem + ".", 0) == 0 ||
        last.rfind("." + stem, 0) == 0)
      return true;
  }
  return false;
}

// A run of several files whose copies claim their names stores no more
// copies ahead once the server did not take one (it kept 100 bytes of the
// second file's): the third file's copy is never stored, and the run,
// whose second file fails again in its turn, ends there; on both FTP
// carriers. The first file arrives; the others stay queued.
TEST_F(DeliveryCases, NoCopyGoesAheadPastOneTheServerDidNotTake) {
  const std::string log = ServerDir("ftpscript") + "/nomkdshort.log";
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind != KindE::kFtp) continue;
    const std::string tag = RowTag("ahead") + (carrier.curl ? "c" : "o");
    const PlaceT place = *Scripted("nomkdshort", tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    // In the order the run takes them (the folder's).
    const std::vector<std::string> names = WriteInListedOrder(
        source_, {{"first# at 20240501T200830 (Full).wyi.gz", Content(4096, 31)},
                  {"short# at 20240501T200830 (Full).wyi.gz", Content(4096, 32)},
                  {"third# at 20240501T200830 (Full).wyi.gz", Content(4096, 33)}});
    ASSERT_EQ(names.size(), 3u);
    const size_t before = ReadFile(log).size();
    log_.lines.clear();
    EXPECT_NE(Upload(carrier, place, "*.wyi.gz", false), 0) << LogText();
    EXPECT_TRUE(ReadFile(place.stored + "/" + names[0]) == Content(4096, 31)) << LogText();
    EXPECT_TRUE(fs::exists(source_ + "/" + names[1])) << LogText();
    EXPECT_TRUE(fs::exists(source_ + "/" + names[2])) << LogText();
    // The server's log names the stores' paths as the client sent them.
    const std::string asked = PercentDecoded(ReadFile(log).substr(before));
    EXPECT_FALSE(StoredThere(asked, names[2])) << asked;
    EXPECT_EQ(Litter(place.stored), std::vector<std::string>{}) << LogText();
  }
}

// A folder that refuses everything of the run's (an FTP account that may
// enter its folder and neither make a folder, list it nor store a file
// there) is no folder that refuses a name: the first file's refusal ends
// the attempt (the second file is never tried), nothing is said to be
// refused for good, and both files stay queued; on both FTP carriers.
TEST_F(DeliveryCases, AFolderThatRefusesEverythingEndsTheAttempt) {
  const std::string log = ServerDir("ftpscript") + "/readonly.log";
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind != KindE::kFtp) continue;
    const std::string tag = RowTag("readonly") + (carrier.curl ? "c" : "o");
    const PlaceT place = *Scripted("readonly", tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    for (const auto& entry : fs::directory_iterator(source_)) fs::remove(entry.path());
    const std::vector<std::string> names = {"one at 20240501T200830 (Full).wyi.gz",
                                            "two at 20240501T200830 (Full).wyi.gz"};
    for (const std::string& name : names) WriteFile(source_ + "/" + name, "inventory of " + name);
    const size_t before = ReadFile(log).size();
    log_.lines.clear();
    const int32_t status = Upload(carrier, place, "*.wyi.gz", false);
    EXPECT_NE(status, 0) << LogText();
    EXPECT_NE(status, kNetDirRefusedForGood) << LogText();
    EXPECT_EQ(LogText().find("for good"), std::string::npos) << LogText();
    const std::string asked = PercentDecoded(ReadFile(log).substr(before));
    size_t tried = 0;
    for (const std::string& name : names) {
      EXPECT_TRUE(fs::exists(source_ + "/" + name)) << LogText();
      if (StoredThere(asked, name)) ++tried;
    }
    EXPECT_EQ(tried, 1u) << asked;
  }
}

// Where no claim folder can be made and the folder lists nothing, no copy
// of a run stays there and none is stored in vain, run after run of two
// files, on every carrier: pyftpdlib's accounts that store and rename
// files and list, show and make nothing, and remove nothing ("ewf") or
// remove files ("edfw"), get each file under its name with no copy
// stored first (an FTP rename would replace a file of the name); Apache
// folders that refuse MKCOL and PROPFIND (and DELETE) get one copy of
// each file, which the move that replaces nothing takes onto its name.
// Every file arrives whole, and each run says that two runs may collide
// there, as the server lists nothing.
TEST_F(DeliveryCases, AFolderThatListsNothingKeepsNoCopy) {
  const std::string ftpLog = ServerDir("pyftpd") + "/server.log";
  const std::string httpLog = ServerDir("apache") + "/access.log";
  // The name a line of the server's log says was stored in the folder of
  // tag, or "".
  const auto ftpStored = [](const std::string& line, const std::string& tag) -> std::string {
    const size_t at = line.find("] STOR ");
    const size_t end = line.find(" completed=");
    const size_t name = line.rfind("/" + tag + "/", end);
    if (at == std::string::npos || end == std::string::npos || name == std::string::npos ||
        name < at)
      return "";
    return line.substr(name + tag.size() + 2, end - name - tag.size() - 2);
  };
  const auto httpStored = [](const std::string& line, const std::string& tag) -> std::string {
    const size_t at = line.find(" PUT /");
    const size_t end = line.find(" HTTP/");
    const size_t name = line.rfind('/', end);
    if (at == std::string::npos || end == std::string::npos || line.find("/" + tag + "/") > name)
      return "";
    return PercentDecoded(line.substr(name + 1, end - name - 1));
  };
  const auto ftp = [](const char* user, const char* folder) {
    return [user, folder](const std::string& tag) {
      return PlaceT{"ftp://127.0.0.1:" + Port("pyftpd", "ftp") + "/" + tag,
                    ServerDir("pyftpd") + "/root/" + folder + "/" + tag, true, user};
    };
  };
  const struct {
    const char* name;
    KindE kind;
    std::function<PlaceT(const std::string&)> place;
    const std::string& log;
    std::function<std::string(const std::string&, const std::string&)> stored;
    bool copies;  // each file is stored once as a copy, else under its name
  } cases[] = {
      {"no removal", KindE::kFtp, ftp("wyblind", "blind"), ftpLog, ftpStored, false},
      {"removal", KindE::kFtp, ftp("wyblindrm", "blindrm"), ftpLog, ftpStored, false},
      {"no DELETE", KindE::kHttp, [](const std::string& tag) { return *Apache("unlisted/" + tag); },
       httpLog, httpStored, true},
      {"DELETE", KindE::kHttp, [](const std::string& tag) { return *Apache("unlistedrm/" + tag); },
       httpLog, httpStored, true},
  };
  for (const auto& row : cases) {
    for (const CarrierT& carrier : Carriers()) {
      if (carrier.kind != row.kind) continue;
      const std::string tag = RowTag("unlisted") + (carrier.curl ? "c" : "o");
      const PlaceT place = row.place(tag);
      MakeFolders(place);
      for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(std::string(carrier.name) + ", " + row.name + ", run " + std::to_string(run) +
                     ": " + place.location);
        for (const auto& entry : fs::directory_iterator(source_)) fs::remove(entry.path());
        std::vector<std::string> names;
        for (int file = 0; file < 2; ++file) {
          names.push_back("pc" + std::to_string(file) + " at 2024050" + std::to_string(run + 1) +
                          "T200830 (Full).wyi.gz");
          WriteFile(source_ + "/" + names.back(), Content(4096, static_cast<unsigned>(run + file)));
        }
        const size_t before = ReadFile(row.log).size();
        log_.lines.clear();
        EXPECT_EQ(Upload(carrier, place, "*.wyi.gz", false), 0) << LogText();
        for (size_t file = 0; file < names.size(); ++file) {
          EXPECT_TRUE(ReadFile(place.stored + "/" + names[file]) ==
                      Content(4096, static_cast<unsigned>(run + static_cast<int>(file))))
              << names[file] << "\n"
              << LogText();
        }
        EXPECT_EQ(Litter(place.stored), std::vector<std::string>{}) << LogText();
        // The copies the run stored (a file's last store may be logged
        // after the run ended: no copy is).
        std::vector<std::string> copies;
        std::istringstream lines(ReadFile(row.log).substr(before));
        for (std::string line; std::getline(lines, line);) {
          const std::string stored = row.stored(line, tag);
          if (IsTemporaryName(stored)) copies.push_back(stored);
        }
        EXPECT_EQ(copies.size(), row.copies ? names.size() : 0u) << LogText();
        EXPECT_TRUE(Logged(kUplMsgRunsMayCollide, "it lists nothing there")) << LogText();
      }
    }
  }
}

// Two names that one name's form folds into one ("a~b" is sent as "axb",
// as the name of an account or machine that holds "~" is): the second
// run's file never replaces the first's, one run after the other, on every
// carrier of a WebDAV, an FTP server and a local folder; it takes the next
// second's name.
TEST_F(DeliveryCases, NamesThatFoldIntoOneKeepBothFiles) {
  for (const CarrierT& carrier : Carriers()) {
    const std::string tag = RowTag("fold") + (carrier.curl ? "c" : "o");
    const PlaceT place = carrier.kind == KindE::kHttp  ? *Apache(tag)
                         : carrier.kind == KindE::kFtp ? *Pyftpd(tag)
                                                       : *Local(tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    const std::string folded = "axb at 20240501T200830 (Full).wyi.gz";
    for (const std::string& name : {std::string("a~b at 20240501T200830 (Full).wyi.gz"), folded}) {
      for (const auto& entry : fs::directory_iterator(source_)) fs::remove(entry.path());
      WriteFile(source_ + "/" + name, "inventory of " + name);
      log_.lines.clear();
      EXPECT_EQ(Upload(carrier, place, name, false), 0) << LogText();
    }
    EXPECT_EQ(ReadFile(place.stored + "/" + folded),
              "inventory of a~b at 20240501T200830 (Full).wyi.gz");
    EXPECT_EQ(ReadFile(place.stored + "/" + NextSecondOf(folded)), "inventory of " + folded);
    EXPECT_TRUE(Logged(kUplMsgNameTakenRenamed, folded)) << LogText();
  }
}

// An FTP location's folder is the location's path decoded once, on both
// FTP carriers, as libcurl decodes it: "in%20box" is the folder "in box",
// "a%252Fb" the folder "a%2Fb"; one location, one folder.
TEST_F(DeliveryCases, AnFtpLocationsEscapesAreDecodedOnceOnEveryCarrier) {
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind != KindE::kFtp) continue;
    const std::string tag = RowTag("escapes") + (carrier.curl ? "c" : "o");
    for (const auto& [typed, folder] : std::vector<std::pair<std::string, std::string>>{
             {"in%20box", "in box"}, {"a%252Fb", "a%2Fb"}}) {
      const PlaceT place{"ftp://127.0.0.1:" + Port("pyftpd", "ftp") + "/" + tag + "/" + typed,
                         ServerDir("pyftpd") + "/root/" + tag + "/" + folder, true};
      SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
      MakeFolders(place);
      const std::string name = "escapes at 20240501T200830 (Full).wyi.gz";
      WriteFile(source_ + "/" + name, "inventory for " + folder);
      log_.lines.clear();
      EXPECT_EQ(Upload(carrier, place, name, false), 0) << LogText();
      EXPECT_EQ(ReadFile(place.stored + "/" + name), "inventory for " + folder) << LogText();
    }
  }
}

// pure-ftpd's anonymous upload folder (no folder made, nothing renamed,
// removed or replaced, no dot names) and its upload script, the hook such
// folders run: each file reaches the hook once, under its own name, and
// never a temporary copy; a second run of one name meets the server's
// refusal to replace the first's file and takes the next second; each run
// says that runs may collide there. On both FTP carriers.
TEST_F(DeliveryCases, AnAnonymousUploadFoldersHookGetsEachFileOnceUnderItsName) {
  if (!PureFtpd("probe")) GTEST_SKIP() << "pure-ftpd cannot run here";
  for (const CarrierT& carrier : Carriers()) {
    if (carrier.kind != KindE::kFtp) continue;
    const std::string tag = RowTag("hook") + (carrier.curl ? "c" : "o");
    const PlaceT place = *PureFtpd(tag);
    SCOPED_TRACE(std::string(carrier.name) + ": " + place.location);
    MakeFolders(place);
    const std::string twin = "twin at 20240501T200830 (Full).wyi.gz";
    const std::vector<std::string> names = {"one at 20240501T200830 (Full).wyi.gz",
                                            "two at 20240501T200830 (Full).wyi.gz", twin, twin};
    int run = 0;
    for (const std::string& name : names) {
      WriteFile(source_ + "/" + name, "run " + std::to_string(run++));
      log_.lines.clear();
      EXPECT_EQ(Upload(carrier, place, name, false), 0) << LogText();
      EXPECT_TRUE(Logged(kUplMsgRunsMayCollide, name)) << LogText();
    }
    EXPECT_EQ(ReadFile(place.stored + "/" + twin), "run 2");
    EXPECT_EQ(ReadFile(place.stored + "/" + NextSecondOf(twin)), "run 3");
    // The hook's log, which it may write a moment after the upload.
    std::vector<std::string> hooked;
    for (int wait = 0; wait < 100 && hooked.size() < names.size(); ++wait) {
      if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      hooked.clear();
      std::istringstream log(ReadFile(ServerDir("pureftpd") + "/uploads.log"));
      for (std::string line; std::getline(log, line);) {
        if (line.find("/" + tag + "/") != std::string::npos)
          hooked.push_back(line.substr(line.rfind('/') + 1));
      }
    }
    std::vector<std::string> expected = {names[0], names[1], twin, NextSecondOf(twin)};
    std::sort(hooked.begin(), hooked.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(hooked, expected);
    EXPECT_EQ(Litter(place.stored), std::vector<std::string>{});
  }
}

// Proxies in front of the servers, as users have them: tinyproxy and
// squid relaying plain HTTP and HTTPS by CONNECT, squid also relaying FTP
// by its own FTP client (tinyproxy has none), and Apache's forward proxy
// that asks for NTLM (answered by libcurl with the identity in the
// proxy's address). Through each, every carrier that the proxy carries
// sends an analysis whose name another run's file holds, so that every
// step (the look, the claim, the store, the size, the move, the removal of
// the claim) passes the proxy: the other run's file stays, this one
// arrives whole under the next second, nothing of the run is left there,
// the log names the proxy and the proxy's own log names the server. The
// own stack takes the proxy from UploadProxy, libcurl from its
// environment (http_proxy, https_proxy, ftp_proxy), as a service is set
// up. The own stack sends FTP straight to the server whatever proxy is
// set, and its tunnel carries no proxy credentials: it has no FTP row,
// and no HTTPS row through a proxy that asks who is there (its plain
// requests answer the NTLM proxy with the account's own identity).
struct ProxyKindT {
  const char* name;
  const char* kind;  // its server folder
  const char* port;
  const char* log;    // its log of the requests it relayed, in its folder
  bool ftp = false;   // relays ftp:// requests by its own FTP client
  bool ntlm = false;  // asks for NTLM of the realm's users
};

void PrintTo(const ProxyKindT& proxy, std::ostream* out) { *out << proxy.name; }

class DeliveryThroughProxy : public DeliveryBase, public ::testing::TestWithParam<ProxyKindT> {
 protected:
  void SetUp() override { SetUpDelivery(); }
  void TearDown() override { TearDownDelivery(); }
};

TEST_P(DeliveryThroughProxy, EveryCarrierDeliversThroughTheProxy) {
  const ProxyKindT& proxy = GetParam();
  nettest::ScopedEnvC env;
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                           "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    env.Clear(name);
  }
  env.Set("SSL_CERT_FILE", ServerDir("apache") + "/certs/ca.pem");
  std::string identity;
  if (proxy.ntlm) {
    // The account has the realm's NTLM users and no Kerberos ticket;
    // libcurl's proxy takes its identity from its address ("DOMAIN\user").
    env.Set("KRB5_CONFIG", nettest::RealmFolder() + "/krb5.conf");
    env.Set("KRB5CCNAME", "FILE:" + nettest::RealmFolder() + "/no-such-cache");
    env.Set("NTLM_USER_FILE", nettest::RealmFolder() + "/ntlm_users");
    std::istringstream users(ReadFile(nettest::RealmFolder() + "/ntlm_users"));
    std::string line;
    std::getline(users, line);
    const size_t colon = line.find(':');
    const size_t second = line.find(':', colon + 1);
    identity = line.substr(0, colon) + "%5C" + line.substr(colon + 1, second - colon - 1) + ":" +
               line.substr(second + 1) + "@";
  }
  const std::string address = "127.0.0.1:" + Port(proxy.kind, proxy.port);
  const std::string logPath = ServerDir(proxy.kind) + "/" + proxy.log;
  const struct {
    const char* scheme;
    KindE kind;
    std::function<std::optional<PlaceT>(const std::string& tag)> place;
    const char* variable;  // libcurl's
  } schemes[] = {
      {"http", KindE::kHttp, Apache, "http_proxy"},
      {"https", KindE::kHttp,
       [](const std::string& tag) {
         return PlaceT{"https://localhost:" + Port("apache", "https") + "/" + tag + "/Inventories",
                       ServerDir("apache") + "/htdocs/" + tag + "/Inventories"};
       },
       "https_proxy"},
      {"ftp", KindE::kFtp, [](const std::string& tag) { return Vsftpd(tag); }, "ftp_proxy"},
      // A login the proxy asks for in the server's name.
      {"ftp", KindE::kFtp, Pyftpd, "ftp_proxy"},
  };
  for (const auto& scheme : schemes) {
    for (const CarrierT& carrier : Carriers()) {
      if (carrier.kind != scheme.kind) continue;
      if ((scheme.kind == KindE::kFtp && !proxy.ftp) ||
          (!carrier.curl &&
           (scheme.kind == KindE::kFtp || (proxy.ntlm && std::string(scheme.scheme) == "https"))))
        continue;
      const std::string tag = RowTag("proxy") + (carrier.curl ? "c" : "o");
      const std::optional<PlaceT> found = scheme.place(tag);
      if (!found) continue;
      const PlaceT& place = *found;
      SCOPED_TRACE(std::string(carrier.name) + " through " + proxy.name + ": " + place.location);
      const std::string server = place.location.substr(
          place.location.find("://") + 3, place.location.find('/', place.location.find("://") + 3) -
                                              (place.location.find("://") + 3));
      const std::string named = "http://" + (carrier.curl ? identity : "") + address;
      env.Clear("http_proxy");
      env.Clear("https_proxy");
      env.Clear("ftp_proxy");
      if (carrier.curl) env.Set(scheme.variable, named);
      machine_->SetOption("UploadProxy", carrier.curl ? "" : named);
      PlantOthers(place);
      const std::string mine = std::string("this run's analysis, ") + tag;
      WriteFile(source_ + "/" + kTaken, mine);
      const size_t before = ReadFile(logPath).size();
      log_.lines.clear();
      EXPECT_EQ(Upload(carrier, place, kTaken, true), 0) << LogText();
      EXPECT_EQ(ReadFile(place.stored + "/" + kTaken), kOthers) << LogText();
      EXPECT_EQ(ReadFile(place.stored + "/" + kNext), mine) << LogText();
      EXPECT_EQ(Litter(place.stored), std::vector<std::string>{}) << LogText();
      EXPECT_TRUE(Logged(kUplMsgUploadProxy, UplAddressForLog(named))) << LogText();
      // Every line names what it tells of (a proxy's FTP client that
      // relays no rename included): none gives an empty reason.
      EXPECT_EQ(LogText().find("()"), std::string::npos) << LogText();
      // Some proxies log a request once it has ended (a tunnel once it is
      // closed, after the run).
      bool relayed = false;
      for (int wait = 0; wait < 100 && !relayed; ++wait) {
        if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        relayed = ReadFile(logPath).find(server, before) != std::string::npos;
      }
      EXPECT_TRUE(relayed) << "the proxy's log does not name " << server << "\n" << LogText();
      if (place.login) {
        // The password never stands in a request line the proxy logs.
        const std::string password = ReadFile(ServerDir(place.server) + "/password");
        EXPECT_EQ(ReadFile(logPath).find(password + "@", before), std::string::npos);
      }
    }
  }
  machine_->SetOption("UploadProxy", "");
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, DeliveryThroughProxy,
    ::testing::Values(ProxyKindT{"Tinyproxy", "tinyproxy", "proxy", "server.log"},
                      ProxyKindT{"Squid", "squid", "open", "access.log", true},
                      ProxyKindT{"ApacheAskingNtlm", "apache_gss", "http", "access.log", false,
                                 true}),
    [](const ::testing::TestParamInfo<ProxyKindT>& info) { return std::string(info.param.name); });

}  // namespace

// --- A proxy's own refusal ----------------------------------------------------

namespace {

// A proxy that refuses a request itself is named with its answer on every
// carrier it stands in front of, never taken for the server behind it: the
// own stack's tunnel (CONNECT) to an https:// location through a proxy
// that asks for credentials (squid asking for Basic, Apache asking for
// NTLM), which this stack gives no tunnel's proxy, is told as that with
// the way that sends them, and so is a plain request through a proxy that
// asks for NTLM where the account has no credentials of its own; libcurl's
// tunnel likewise names the proxy; and libcurl's ftp:// through a proxy
// that asks for credentials (squid) or that has no FTP client (tinyproxy
// answers 400) is the proxy's answer, never the FTP server's refusal to
// move a file or its silence about a name. A plain request through a proxy
// that asks for what the own stack does not give it (Basic, NTLM where the
// account has a Kerberos ticket and no NTLM identity, Digest, which
// neither path answers) names the proxy, the schemes and a way that
// works, and a proxy that closes the connection without a byte is named
// with the request it dropped. No log line says the connection failed or
// the folder is invalid. The file stays queued.
TEST_F(DeliveryCases, AProxysOwnRefusalNamesTheProxyAndItsAnswer) {
  nettest::ScopedEnvC env;
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                           "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    env.Clear(name);
  }
  env.Set("SSL_CERT_FILE", ServerDir("apache") + "/certs/ca.pem");
  // The account has no credentials of its own: no Kerberos ticket, no
  // NTLM users.
  env.Set("KRB5_CONFIG", nettest::RealmFolder() + "/krb5.conf");
  env.Set("KRB5CCNAME", "FILE:" + nettest::RealmFolder() + "/no-such-cache");
  env.Set("NTLM_USER_FILE", nettest::RealmFolder() + "/no-such-users");
  const std::string squid = "127.0.0.1:" + Port("squid", "basic");
  const std::string ntlm = "127.0.0.1:" + Port("apache_gss", "http");
  const std::string tinyproxy = "127.0.0.1:" + Port("tinyproxy", "proxy");
  const std::string challenges = "127.0.0.1:" + Port("challenges", "http");
  const ClosingPortC closing;
  ASSERT_NE(closing.Port(), 0);
  const std::string closer = "127.0.0.1:" + std::to_string(closing.Port());
  const std::string apache = "127.0.0.1:" + Port("apache", "http");
  const std::string tls = "localhost:" + Port("apache", "https");
  const std::string libcurlSends =
      "with UploadCurl set to True the upload goes by libcurl, which sends the proxy the user "
      "and password in the address of ";
  const std::string tunnelAsks =
      " answered 407 Proxy Authentication Required to the tunnel to " + tls +
      ": it asks for credentials, and the own network stack gives a tunnel's proxy none; " +
      libcurlSends + "https_proxy";
  const std::string otherScheme =
      ", and the own network stack gives a proxy only the account's own Kerberos ticket or NTLM "
      "credentials, of which this account has none the proxy takes; " +
      libcurlSends + "http_proxy";
  const struct {
    const char* name;
    bool curl;
    const char* scheme;      // Apache's (plain or TLS) or pyftpdlib's
    std::string proxy;       // UploadProxy, or libcurl's <scheme>_proxy
    std::string said;        // a line of the log holds it
    const char* below = "";  // a plain location's folders below Apache's root
    bool ticket = false;     // the account holds a Kerberos ticket
  } rows[] = {
      {"own stack, a tunnel through squid asking for Basic", false, "https", squid,
       "The proxy " + squid + tunnelAsks},
      {"own stack, a tunnel through Apache asking for NTLM", false, "https", ntlm,
       "The proxy " + ntlm + tunnelAsks},
      {"own stack, through Apache asking for NTLM", false, "http", ntlm,
       "The proxy " + ntlm +
           " answered 407 Proxy Authentication Required: it asks for credentials, and the own "
           "network stack gives a proxy only the account's own (its Kerberos ticket or NTLM "
           "credentials), which this account has none of; " +
           libcurlSends + "http_proxy"},
      {"libcurl, a tunnel through squid asking for Basic", true, "https", squid,
       "The proxy " + squid + " answered 407 Proxy Authentication Required to the tunnel to " +
           tls},
      {"libcurl, FTP through squid asking for Basic", true, "ftp", squid,
       "The proxy " + squid + " answered 407 Proxy Authentication Required"},
      {"libcurl, FTP through tinyproxy", true, "ftp", tinyproxy,
       "The proxy " + tinyproxy + " answered 400 Bad Request"},
      {"own stack, through squid asking for Basic", false, "http", squid,
       "The proxy " + squid + " answered 407 Proxy Authentication Required: it asks for Basic" +
           otherScheme},
      {"own stack, through Apache asking for NTLM, with a ticket and no NTLM identity", false,
       "http", ntlm,
       "The proxy " + ntlm +
           " answered 407 Proxy Authentication Required: it asks for Negotiate or NTLM" +
           otherScheme,
       "", true},
      {"own stack, through a proxy asking for Digest", false, "http", challenges,
       "The proxy " + challenges +
           " answered 407 Proxy Authentication Required: it asks for Digest, which neither "
           "upload path answers (they answer a proxy by Negotiate, NTLM or Basic): have the proxy "
           "take one of those from this machine",
       "digest/"},
      {"own stack, through a proxy that closes the connection", false, "http", closer,
       "The proxy " + closer + " closed the connection without answering the request for http://" +
           apache + "/"},
      {"own stack, a tunnel through a proxy that closes the connection", false, "https", closer,
       "The proxy " + closer +
           " closed the connection without answering the CONNECT for the "
           "tunnel to " +
           tls},
  };
  const std::string name = "proxied at 20240501T200830 (Full).wyi.gz";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string tag = RowTag("refusing-proxy");
    const std::string scheme = row.scheme;
    const PlaceT place = scheme == "ftp" ? *Pyftpd(tag)
                         : scheme == "http"
                             ? *Apache(std::string(row.below) + tag)
                             : PlaceT{"https://" + tls + "/" + tag + "/Inventories",
                                      ServerDir("apache") + "/htdocs/" + tag + "/Inventories"};
    MakeFolders(place);
    env.Set("KRB5CCNAME",
            "FILE:" + nettest::RealmFolder() + (row.ticket ? "/ccache" : "/no-such-cache"));
    for (const char* variable : {"http_proxy", "https_proxy", "ftp_proxy"}) env.Clear(variable);
    if (row.curl) env.Set(scheme + "_proxy", "http://" + row.proxy);
    machine_->SetOption("UploadProxy", row.curl ? "" : "http://" + row.proxy);
    WriteFile(source_ + "/" + name, std::string("the inventory of ") + row.name);
    log_.lines.clear();
    EXPECT_NE(
        Upload(Carrier(scheme == "ftp" ? KindE::kFtp : KindE::kHttp, row.curl), place, name, false),
        0);
    EXPECT_EQ(ReadFile(source_ + "/" + name), std::string("the inventory of ") + row.name);
    EXPECT_EQ(Names(place.stored), std::vector<std::string>{}) << LogText();
    const std::string text = LogText();
    EXPECT_NE(text.find(row.said), std::string::npos) << text;
    for (const char* wrong :
         {"refused the connection or sent a malformed reply", "No credentials are available",
          "refused to move", "did not say what it holds", "refused the user name and password",
          "Server http", "No authentication scheme offered", "before it answered",
          "Remote directory is invalid"}) {
      EXPECT_EQ(text.find(wrong), std::string::npos) << wrong << "\n" << text;
    }
    // A proxy that answered took the connection.
    if (row.said.find(" answered ") != std::string::npos) {
      EXPECT_EQ(text.find("Connection failed"), std::string::npos) << text;
    }
  }
  machine_->SetOption("UploadProxy", "");
}

}  // namespace

// libwyrpm.so: reads the installed packages of an rpm database through
// librpm, for the os library, which loads it on first use so that a
// machine without librpm runs everything else. Its two C names are the
// whole interface (os/pkgdb/RpmApi.h).
#include <fcntl.h>
#include <rpm/header.h>
#include <rpm/rpmdb.h>
#include <rpm/rpmlib.h>
#include <rpm/rpmlog.h>
#include <rpm/rpmmacro.h>
#include <rpm/rpmtag.h>
#include <rpm/rpmts.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "os/pkgdb/RpmApi.h"
#include "os/pkgdb/RpmHomeDbPath.h"

namespace {

std::mutex gMutex;
bool gConfigured = false;
bool gConfigFailed = false;

// librpm's messages go to us, never to the standard error of the agent:
// the first error is kept as the reason of a failure.
struct LogCaptureT {
  std::string firstError;
};
LogCaptureT* gCapture = nullptr;

int CaptureLog(rpmlogRec record, rpmlogCallbackData /*data*/) {
  if (gCapture != nullptr && rpmlogRecPriority(record) <= RPMLOG_ERR &&
      gCapture->firstError.empty()) {
    std::string text = rpmlogRecMessage(record);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    gCapture->firstError = text;
  }
  return 0;  // no default output
}

bool Configure() {
  if (gConfigured) return !gConfigFailed;
  gConfigured = true;
  rpmlogSetCallback(&CaptureLog, nullptr);
  gConfigFailed = rpmReadConfigFiles(nullptr, nullptr) != 0;
  return !gConfigFailed;
}

void CopyText(const std::string& text, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// rpm's expansion of one macro text; empty when it gives none.
std::string Expand(const char* text) {
  char* expanded = rpmExpand(text, nullptr);
  if (expanded == nullptr) return {};
  std::string result = expanded;
  std::free(expanded);
  return result;
}

// rpm reads configuration of the account below "~" (~/.rpmrc,
// ~/.rpmmacros), and a macro there may run any command whenever it is
// expanded ("%(...)"). "~" is $HOME, or with no HOME the home of the login
// name, and the shells rpm starts take $HOME too. A process that inherited
// another account's HOME (sudo -E, su -m) or none must read its own
// account's files only, so HOME names the home given while rpm works. A
// HOME that was set is put back after (both are one replacement in place
// of the environment's entry); one that was missing stays as given.
class OwnHomeForRpmC {
 public:
  // An account without a home reads no configuration of its own.
  explicit OwnHomeForRpmC(const char* home)
      : own_(home != nullptr && home[0] == '/' ? home : "/nonexistent") {
    const char* current = std::getenv("HOME");
    if (current != nullptr && own_ == current) return;
    if (current != nullptr) saved_ = current;
    setenv("HOME", own_.c_str(), 1);
  }
  ~OwnHomeForRpmC() {
    if (saved_) setenv("HOME", saved_->c_str(), 1);
  }
  OwnHomeForRpmC(const OwnHomeForRpmC&) = delete;
  OwnHomeForRpmC& operator=(const OwnHomeForRpmC&) = delete;

  // The home HOME names meanwhile.
  const std::string& Home() const { return own_; }

 private:
  std::string own_;
  std::optional<std::string> saved_;
};

const char* Text(Header header, rpmTagVal tag) {
  const char* text = headerGetString(header, tag);
  return text != nullptr ? text : "";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int WyRpmConfiguredDbPath(const char* home,
                                                                            char* path,
                                                                            size_t size) {
  std::lock_guard<std::mutex> lock(gMutex);
  OwnHomeForRpmC ownHome(home);
  if (!Configure()) return -1;
  // The home-relative folder of Debian's rpm is worked out here: rpm
  // would start two shells to answer it.
  const std::optional<std::string> shortcut =
      RpmHomeDbPath(Expand("%{macrobody:_dbpath}"), ownHome.Home());
  std::string text = shortcut ? *shortcut : Expand("%{_dbpath}");
  if (text.empty() || text.size() + 1 > size) return -1;
  CopyText(text, path, size);
  return 0;
}

extern "C" __attribute__((visibility("default"))) int WyRpmReadPackages(const char* home,
                                                                        const char* dbPath,
                                                                        WyRpmVisitT visit,
                                                                        void* context, char* error,
                                                                        size_t errorSize) {
  std::lock_guard<std::mutex> lock(gMutex);
  OwnHomeForRpmC ownHome(home);
  CopyText("", error, errorSize);
  if (dbPath == nullptr || dbPath[0] != '/' || visit == nullptr) {
    CopyText("no database folder", error, errorSize);
    return -1;
  }
  if (!Configure()) {
    CopyText("rpm's configuration cannot be read", error, errorSize);
    return -1;
  }
  LogCaptureT capture;
  gCapture = &capture;
  rpmPushMacro(nullptr, "_dbpath", nullptr, dbPath, RMIL_CMDLINE);
  rpmts ts = rpmtsCreate();
  rpmtsSetRootDir(ts, "/");
  int status = 0;
  if (rpmtsOpenDB(ts, O_RDONLY) != 0) {
    status = -1;
  } else {
    rpmdbMatchIterator iterator = rpmtsInitIterator(ts, RPMDBI_PACKAGES, nullptr, 0);
    if (iterator == nullptr) {
      status = -1;
    } else {
      while (Header header = rpmdbNextIterator(iterator)) {
        WyRpmPackageT package{};
        package.name = Text(header, RPMTAG_NAME);
        package.version = Text(header, RPMTAG_VERSION);
        package.release = Text(header, RPMTAG_RELEASE);
        package.arch = Text(header, RPMTAG_ARCH);
        package.vendor = Text(header, RPMTAG_VENDOR);
        package.summary = Text(header, RPMTAG_SUMMARY);
        package.url = Text(header, RPMTAG_URL);
        package.sizeBytes = headerGetNumber(header, RPMTAG_LONGSIZE);
        if (package.sizeBytes == 0) package.sizeBytes = headerGetNumber(header, RPMTAG_SIZE);
        package.installTime = static_cast<int64_t>(headerGetNumber(header, RPMTAG_INSTALLTIME));
        visit(context, &package);
      }
      rpmdbFreeIterator(iterator);
    }
  }
  rpmtsFree(ts);
  rpmPopMacro(nullptr, "_dbpath");
  gCapture = nullptr;
  // A database that opened but broke while it was read logs its error.
  if (status == 0 && !capture.firstError.empty()) status = -1;
  if (status != 0) {
    CopyText(capture.firstError.empty() ? std::string("the database cannot be opened")
                                        : capture.firstError,
             error, errorSize);
  }
  return status;
}

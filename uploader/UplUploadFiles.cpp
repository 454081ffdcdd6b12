// One location attempt with the library's own network stack: the files
// matching the pattern in the working directory go to the location, one
// after the other, after net control has judged the connection and set
// the rate limit. The loop over the files (DeliverFiles) is also the
// libcurl path's; a local folder is always written by the own
// local-folder code, whatever UploadCurl says.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/EnvPreferencesC.h"
#include "config/SecretOptions.h"
#include "config/options/SharedOptions.h"
#include "foundation/files/PathHelpers.h"
#include "os/sspi/KdcWaits.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/FileServiceC.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/FileWildcardListerC.h"
#include "uploader/UplCarriers.h"
#include "uploader/UplFailureCause.h"
#include "uploader/UplModule.h"
#include "uploader/UplRandomC.h"
#include "uploader/UplStampedName.h"
#include "uploader/UplTestSeams.h"
#include "uploader/UplUploaderC.h"
#include "uploader/lki_NetControlC.h"
#include "uploader/net/dirs/KeptNames.h"
#include "uploader/net/streams/FileC.h"
#include "uploader/net/url/NetLocationC.h"
#include "uploader/net/wyk_NetTransferC.h"

namespace {

std::string Ansi(const StringC& text) {
  char* bytes = text.ToSystem8();
  std::string copy = bytes != nullptr ? bytes : "";
  text.FreeSystem8(bytes);
  return copy;
}

int32_t Number(EnvPreferencesC& store, const env_EnvOptsC& option) {
  return store.GetValue(option, true).ToLong(nullptr, 0);
}

// Holds a file open for reading and writing with a write lock on the
// whole file for as long as it lives. Writers that lock (another upload,
// a writer of the agent's own) make it fail; the lock belongs to this
// open file, so a second open in the same process conflicts as well.
class UploadLockC {
 public:
  explicit UploadLockC(const FileNameC& name) {
    std::string path;
    if (!MapHelperPath(Ansi(name.GetName()).c_str(), &path)) return;
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
      gone_ = errno == ENOENT;
      return;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~UploadLockC() {
    if (fd_ >= 0) close(fd_);
  }
  UploadLockC(const UploadLockC&) = delete;
  UploadLockC& operator=(const UploadLockC&) = delete;
  bool Held() const { return fd_ >= 0; }
  // Whether name still names the file held (it was not taken away or
  // replaced since the lock was taken).
  bool Names(const FileNameC& name) const {
    std::string path;
    struct stat named {};
    struct stat held {};
    return fd_ >= 0 && MapHelperPath(Ansi(name.GetName()).c_str(), &path) &&
           lstat(path.c_str(), &named) == 0 && fstat(fd_, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  }
  // Not held because the file was no longer there when it was opened.
  bool Gone() const { return gone_; }

 private:
  int fd_ = -1;
  bool gone_ = false;
};

// The name with every '~' made an 'x' (short names of the Windows kind
// are not kept at the location).
StringC WithoutTilde(const StringC& name) {
  std::string text = Ansi(name);
  for (char& c : text) {
    if (c == '~') c = 'x';
  }
  return StringC(text.c_str(), "system-8");
}

// The own stack's way: the transfer session over the location.
class OwnFileWayC final : public UplFileWayI {
 public:
  explicit OwnFileWayC(wyk_NetTransferC* transfer) : transfer_(transfer) {}
  bool LocksFiles() const override { return true; }
  int32_t Deliver(const std::string& name) override {
    return transfer_->WriteFile(StringC(name.c_str(), "system-8"));
  }
  void Expect(const std::vector<std::string>& names) override { transfer_->ExpectFiles(names); }

 private:
  wyk_NetTransferC* transfer_;
};

}  // namespace

std::string UplAddressForLog(const std::string& address) {
  const size_t scheme = address.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  // Only the authority holds a user and password: an '@' in the path is
  // the path's own.
  const size_t end = std::min(address.find_first_of("/?#", start), address.size());
  const size_t at = address.rfind('@', end);
  if (at == std::string::npos || at < start) return address;
  const size_t colon = address.find(':', start);
  if (colon == std::string::npos || colon > at) return address;
  return address.substr(0, colon + 1) + SecretValueMask() + address.substr(at);
}

int32_t UplUploaderC::UploadFiles(const FileNameC& pattern, const StringC& locationText) {
  EnvPreferencesC store;
  // The one parse of the attempt's location: net control, the same-folder
  // check and the transfer all read it.
  const NetLocationC location(locationText);
  // The carrier of the location (UplCarriers.h): a local folder is
  // written by the own local-folder code on both paths.
  if (UplCarrierWayFor(location.Url().Scheme(), store.GetBool(env_opt::UploadCurl, false)) ==
      UplCarrierWayE::kLibcurl) {
    UplLog(kUplMsgUsingCurl);
    return UplUploaderC::UploadWithLibcurl(pattern, location);
  }

  // The working directory is the source directory; names are relative to
  // it.
  std::vector<FileNameC> listing;
  const int32_t listed = ListWorkingDirectoryFiles(pattern, &listing);
  if (listed != 0) return listed;
  if (listing.empty()) return 0;

  // The location as the log shows it: a password written into it masked.
  const std::string shown = UplAddressForLog(Ansi(locationText));
  {
    bool fastEnough = false;
    uint32_t speed = 0;
    int32_t status = 0;
    {
      const lki_NetControlUseC use;
      status = lki_NetControlC::GetInstance()->GetConnectionSpeed(location, &fastEnough, &speed);
    }
    if (status != 0) return status;
    store.SetValue(env_opt::NetworkSpeed, StringC(std::to_string(speed).c_str()), false);
    if (!fastEnough) return kNetCtlTooSlow;
  }
  StringC rate = store.GetValue(env_opt::NetworkMaxRate, true);
  if (lki_NetControlC::ComputeMaxRate(store.GetValue(env_opt::NetworkSpeed, true),
                                      store.GetValue(env_opt::NetworkHighSpeed, true),
                                      store.GetValue(env_opt::NetworkLowUsage, true),
                                      store.GetValue(env_opt::NetworkHighUsage, true),
                                      &rate) == 0) {
    store.SetValue(env_opt::NetworkMaxRate, rate, false);
  }

  const StringC user = store.GetValue(env_opt::UploadUser, true);
  const StringC password = store.GetValue(env_opt::UploadPassword, true);
  const StringC proxy = store.GetValue(env_opt::UploadProxy, true);
  const std::string userText = Ansi(user);
  const std::string proxyText = UplAddressForLog(Ansi(proxy));
  UplLog(kUplMsgConnecting, shown.c_str());
  UplCauseLocation(shown);
  UplLog(kUplMsgUploadUser, userText.c_str());
  UplLog(kUplMsgUploadProxy, proxyText.c_str());
  if (IsSourceAtLocation(location)) {
    UplLog(kUplMsgSameLocation, shown.c_str(),
           Ansi(store.GetValue(env_opt::SourceFile, true)).c_str());
    return 0;
  }

  if (!store.IsEmpty(env_opt::MaxUploadDelay)) {
    const int32_t maximum = Number(store, env_opt::MaxUploadDelay);
    if (maximum > 0) {
      const int32_t delay = UplRandom()->Next(0, maximum);
      UplLog(kUplMsgRandomDelay, delay);
      UplSeamOr(UplTestSeams().sleepMilliseconds, GUIStreamC::Pause,
                static_cast<uint32_t>(delay) * 1000u);
    }
  }

  // Told to stop while it waited: nothing is sent, and no step of the
  // transfer is logged as if it were taken.
  if (StreamRegistryC::StopFlag()) return kNetErrStopped;

  // A Kerberos login or ticket the server asks for waits on the KDC no
  // longer than on the server.
  SetKdcWaitBound(static_cast<int64_t>(Number(store, env_opt::NetworkTimeout)) * 1000);
  wyk_NetTransferC transfer(location);
  int32_t status =
      transfer.Open(user, password, proxy, Number(store, env_opt::UploadRetries),
                    Number(store, env_opt::NetworkMaxRate), Number(store, env_opt::NetworkTimeout));
  if (status != 0) {
    ReportResult(status);
  } else {
    OwnFileWayC way(&transfer);
    status = DeliverFiles(listing, &way, shown);
  }
  transfer.Close();
  return status;
}

int32_t UplUploaderC::DeliverFiles(const std::vector<FileNameC>& listing, UplFileWayI* way,
                                   const std::string& shown) {
  EnvPreferencesC store;
  FileServiceI* files = GetFileService();
  // Files another writer kept locked: left for a later run, as long as
  // they stay in the folder.
  std::vector<std::pair<FileNameC, std::string>> skipped;
  // A file of the set neither sent nor kept: the attempt cannot succeed.
  bool lost = false;
  // A file the server refused for good: it stays, the others go on, and
  // the attempt does not succeed, with the first such file as its cause.
  int32_t refused = 0;
  UplFileCauseT refusedCause;
  const std::string stampFormat = StampFormat(store);
  // The files as they are sent (a '~' made an 'x'), and the own stack's
  // write lock on each, taken before the first goes: a file whose copy
  // the way sends ahead of its turn (see UplFileWayI::Expect) is held as
  // the one being sent is. One not had then is tried again in its turn.
  std::vector<FileNameC> sent = listing;
  std::vector<std::optional<UploadLockC>> locks(listing.size());
  for (size_t i = 0; files != nullptr && i < sent.size(); ++i) {
    if (!files->Exists(sent[i])) continue;
    const StringC local = sent[i].GetName();
    if (local.Find('~') >= 0) {
      const FileNameC renamed(WithoutTilde(local));
      if (files->Rename(sent[i], renamed) == 0) sent[i] = renamed;
    }
    if (way->LocksFiles()) locks[i].emplace(sent[i]);
  }
  // The i-th file and those after it that the way may send ahead.
  const auto toCome = [&](size_t i) {
    std::vector<std::string> names;
    for (size_t j = i; j < sent.size(); ++j) {
      if (way->LocksFiles() ? locks[j].has_value() && locks[j]->Held() : files->Exists(sent[j]))
        names.push_back(Ansi(sent[j].GetName()));
    }
    return names;
  };
  int32_t status = 0;
  for (size_t i = 0; status == 0 && i < listing.size(); ++i) {
    // Told to stop: no further file is begun.
    if (StreamRegistryC::StopFlag()) {
      status = kNetErrStopped;
      break;
    }
    FileNameC file = sent[i];
    if (files == nullptr || !files->Exists(file)) continue;
    StringC local = file.GetName();
    std::string localText = Ansi(local);
    UplLog(kUplMsgUploadingFile, localText.c_str(), shown.c_str());
    UplCauseFile(localText);
    bool remove = store.GetBool(env_opt::SourceRemove, false);
    {
      // The own stack sends a file only under its write lock; libcurl
      // opens it for reading.
      std::optional<UploadLockC>& lock = locks[i];
      if (way->LocksFiles()) {
        // Taken away or replaced since its lock was taken: it is locked
        // (or found gone) anew.
        if (!lock.has_value() || !lock->Names(file)) lock.emplace(file);
        if (lock->Gone()) {
          // Taken away since it was found: no later run will send it either.
          UplLog(static_cast<uint32_t>(kUplLocalFileGone), localText.c_str());
          lost = true;
          continue;
        }
        if (!lock->Held()) {
          // The file is still being written (or cannot be opened): it stays
          // for a later run, and the skip is the only line logged for it.
          UplLog(kUplMsgCannotLockFile, localText.c_str());
          skipped.emplace_back(file, localText);
          continue;
        }
      } else {
        FILE* stream = fopen(localText.c_str(), "rb");
        if (stream == nullptr && errno == ENOENT) {
          // Taken away since it was found: no later run will send it
          // either, and no other location can; the files after it still go.
          UplLog(static_cast<uint32_t>(kUplLocalFileGone), localText.c_str());
          lost = true;
          continue;
        }
        if (stream == nullptr) {
          UplLog(kUplMsgCannotLockFile, localText.c_str());
          status = kUplCurlFileOpenFailed;
          ReportResult(status);
          break;
        }
        (void)fclose(stream);
      }
      ErrBufI* errors = getErrBuf(2);
      const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
      way->Expect(toCome(i));
      status = way->Deliver(localText);
      LogKeptNameNotices();
      // The location holds another's file of that name (or another run
      // claims it): this one takes the next free second's. A name the
      // server did not say it holds is not passed over: what is there
      // may be this file's own earlier copy.
      int tries = 0;
      while (status == kNetDirNameTaken) {
        std::string taken = TakeNameTaken();
        if (taken.empty()) taken = "the location holds it already";
        if (tries >= kMostStampedNames || !MoveToNextStampedName(*files, stampFormat, &file)) {
          UplLog(kUplMsgNamesExhausted, localText.c_str(), tries + 1);
          break;
        }
        ++tries;
        const std::string moved = Ansi(file.GetName());
        UplLog(kUplMsgNameTakenRenamed, localText.c_str(), moved.c_str(), taken.c_str());
        // What fails from here on fails for the file under its new name:
        // the old one is another run's.
        UplCauseFile(moved);
        if (errors != nullptr) errors->RecoverTo(mark);
        local = file.GetName();
        localText = moved;
        status = way->Deliver(localText);
        LogKeptNameNotices();
      }
      lock.reset();
    }
    if (status == 0 && remove) {
      UplLog(kUplMsgFileRemoved, localText.c_str());
      IgnoreStatus(files->Delete(&file, false, false),
                   "a sent file that stays is sent again next time; nothing is lost");
    }
    ReportResult(status);
    if (status == kNetDirRefusedForGood) {
      // Sending it again changes nothing: the run's other files go on.
      if (refused == 0) refusedCause = UplCauseOfFile();
      refused = status;
      status = 0;
    }
  }
  // Copies sent ahead for files that did not go stay nowhere.
  way->Expect({});
  LogKeptNameNotices();
  if (status == 0 && refused != 0) {
    status = refused;
    UplCauseRestoreFile(refusedCause);
  }
  // A skipped file that its holder took away meanwhile is not left for a
  // later run after all: this run did not send it, so it does not succeed.
  for (const auto& [file, name] : skipped) {
    if (files->Exists(file)) continue;
    UplLog(static_cast<uint32_t>(kUplLocalFileGone), name.c_str());
    lost = true;
  }
  return lost ? kUplLocalFileGone : status;
}

#include "uploader/net/dirs/NetDirC.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/errors/ErrBufRollbackC.h"
#include "common/errors/ErrCatalog.h"
#include "common/trace/TraceVarRefC.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/FileNameC.h"
#include "platform/FileServiceC.h"
#include "platform/net/NetIfC.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/dirs/KeptNames.h"
#include "uploader/net/streams/PendingRequest.h"
#include "uploader/net/streams/SocketC.h"
#include "uploader/net/url/URLC.h"

namespace {

TraceVarRefC g_dirTrace("Communication/Network/Library/Detail/NetDir");

// A block of a copy without a rate limit: a write of 16 KiB at a time
// left an FTP upload at a fraction of what the link carries (the data
// connection takes each block straight into the socket), most of all over
// a distant link.
constexpr int64_t kBlockSize = 65536;
// The largest block of a copy with a rate limit, which sends one block a
// writable event as its allowance was measured for.
constexpr int64_t kLimitedBlockSize = 16384;
// What one writable event sends at most without a rate limit, so that the
// loop still turns (replies, window messages, the stop flag) during a long
// upload.
constexpr int64_t kMostPerEvent = 262144;
constexpr size_t kReadAhead = 4 * kBlockSize;
// One buffer for every copy loop of the process: no two loops run at once
// (one thread drives the registry, and a copy waits for its own end).
char g_block[kBlockSize];

int32_t ReadRegisteredRate(void* /*context*/) {
  NetIfC* netIf = StreamRegistryC::NetIf();
  return netIf != nullptr ? netIf->GetMaxRate() : -1;
}

}  // namespace

uint32_t NetDirAllowance(NetDirRateT* s, int32_t now, int32_t (*readRate)(void*), void* context) {
  if (s->start == 0) {
    s->start = now;
    s->window = 1;
    s->rate = readRate(context);
  }
  if (s->start < now) {
    s->rate = readRate(context);
    const uint32_t rate = static_cast<uint32_t>(s->rate);
    const uint32_t floor = static_cast<uint32_t>(s->window) * rate - rate / 4;
    if (s->used < floor) s->used = floor;
    s->window += now - s->start;
    if (s->window > 20) {
      if (s->window > 40) s->window = 40;
      s->used = static_cast<uint32_t>(40 - s->window) * s->used / 20;
      s->window = 20;
    }
    s->start = now;
  }
  if (s->rate == 0) return 0;
  const uint32_t rate = static_cast<uint32_t>(s->rate);
  const uint32_t window = static_cast<uint32_t>(s->window > 0 ? s->window : 1);
  if (rate >= 0xFFFFFFFFu / window) return 0xFFFFFFFFu;
  const uint32_t total = window * rate;
  const uint32_t left = s->used < total ? total - s->used : 1;
  uint32_t step = s->used / window * 3 / 5;
  if (step < 512) step = 512;
  return left < step ? left : step;
}

std::string NetDirLocalPath(const char* path) {
  if (path == nullptr) path = "";
  size_t length = strlen(path);
  while (length > 1 && (path[length - 1] == '/' || path[length - 1] == '\\')) --length;
  std::string local(path, length);
  for (char& c : local) {
    if (c == '/') c = '\\';
  }
  return local;
}

NetDirC::NetDirC(const char* url, RequestOptionsC* options)
    : NetDirC(URLC(url, nullptr), options) {}

NetDirC::NetDirC(const URLC& url, RequestOptionsC* options)
    : EventStreamC(nullptr), url_(new URLC(url)), options_(options) {
  if (url_->Path() != nullptr) basePath_ = url_->Path();
  rate_.rate = ReadRegisteredRate(nullptr);
  SetActive(false);
}

NetDirC::~NetDirC() {
  // The derived kinds release their streams first; a stream left here is
  // one the derived destructor did not know of.
  NetDirC::ReleaseStream(true);
  IgnoreStatus(CloseLocalFile(), "a file still open here belongs to a transfer already failed");
  NotifyDeleting();
  delete url_;
}

int32_t NetDirC::ChangeDirectory(const char* /*path*/) { return kNetErrUnsupportedOperation; }

int32_t NetDirC::InitiateRetrieve(const char* /*localFile*/) { return kNetErrUnsupportedOperation; }

bool NetDirC::IsBusy() { return running_ || stream_ != nullptr; }

int32_t NetDirC::FinishRetrieve() { return kNetErrUnsupportedOperation; }

int NetDirC::GetState() { return StreamRegistryC::ActiveCount() == 0 ? kStateIdle : kStateBusy; }

void NetDirC::Poll() { (void)StreamRegistryC::Poll(); }

void NetDirC::Abort() {}

int64_t NetDirC::GetFreeSpace(const char* /*path*/) { return -1; }

int64_t NetDirC::GetSize(const char* /*path*/) { return -1; }

void NetDirC::ReleaseStream(bool /*flag*/) {
  if (stream_ == nullptr || releasing_) return;
  releasing_ = true;
  StreamC* stream = stream_;
  stream_ = nullptr;
  stream->Destroy();
  releasing_ = false;
}

std::string NetDirC::JoinPath(const char* folder, const char* name) {
  std::string joined = folder != nullptr ? folder : "";
  if (joined.empty() || joined.back() != '/') joined += '/';
  return joined + (name != nullptr ? name : "");
}

std::string NetDirC::JoinName(const char* folder, const char* name) const {
  return JoinPath(folder, name);
}

std::string NetDirC::ParentPath(const char* path) {
  if (path == nullptr) return "";
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) return "";
  return std::string(path, static_cast<size_t>(slash - path));
}

int32_t NetDirC::Exists(const char* path) {
  if (IsKnownDirectory(path)) return 0;
  const int32_t code = TestDirectory(path);
  if (code == 0) AddKnownDirectory(path);
  return code;
}

void NetDirC::AddKnownDirectory(const char* path) { (void)known_.Add(path); }

void NetDirC::RemoveKnownDirectory(const char* path) { (void)known_.RemoveKey(path); }

bool NetDirC::IsKnownDirectory(const char* path) { return known_.Contains(path) != nullptr; }

int32_t NetDirC::PostErrorTraced(int32_t code, const char* text) {
  NetTrace(g_dirTrace, "%.12T: Error %#lx: %s\n",
           ArgListC().Add(static_cast<unsigned long>(static_cast<uint32_t>(code))).Add(text));
  (void)PostError(static_cast<uint32_t>(code), text != nullptr ? text : StatusDefaultText(code));
  return code;
}

int32_t NetDirC::PostErrorWithArgs(int32_t code, const char* text, const ArgListC& args) {
  NetTrace(g_dirTrace, "%.12T: Error %#lx: %s\n",
           ArgListC().Add(static_cast<unsigned long>(static_cast<uint32_t>(code))).Add(text));
  (void)PostError(static_cast<uint32_t>(code), text != nullptr ? text : StatusDefaultText(code),
                  args);
  return code;
}

int32_t NetDirC::PostErrorForPath(int32_t code, const char* path) {
  return PostErrorWithArgs(code, StatusDefaultText(code), ArgListC().Add(path));
}

int32_t NetDirC::PostServerFailure(int32_t code, const std::string& server) {
  // Posted where it happened, naming the server and the cause.
  if (IsNamedConnectFailure(code)) return code;
  const char* text = nullptr;
  switch (code) {
    case kNetErrConnectionClosed:
      text = "The server %1$s closed the connection before its answer was complete";
      break;
    case kNetErrStreamTimedOut:
      text = "The exchange with the server %1$s timed out";
      break;
    case kNetErrBadResponse:
      text = "The server %1$s sent a malformed or oversized answer";
      break;
    case kFtpErrNoReplyCode:
      text = "The FTP server %1$s sent a reply without a code";
      break;
    case kNetErrAnsweredEarly:
    case kNetErrMalformedNtlmChallenge:
    case kNetErrNegotiateBareNtlm:
    case kFtpErrReplyTooLong:
      text = StatusDefaultText(code);
      break;
    default:
      return PostErrorTraced(code, nullptr);
  }
  const std::string named = server.empty() ? ServerText() : server;
  return PostErrorWithArgs(code, text, ArgListC().Add(named.c_str()));
}

std::string NetDirC::ServerText() const { return ServerTextOf(*url_); }

std::string NetDirC::ServerTextOf(const URLC& url) {
  std::string server = url.Host() != nullptr ? url.Host() : "";
  if (server.find(':') != std::string::npos) server = "[" + server + "]";
  return server + ":" + std::to_string(url.Port());
}

std::string NetDirC::OriginTextOf(const URLC& url) {
  const char* scheme = url.Scheme();
  return std::string(scheme != nullptr ? scheme : "") + "://" + ServerTextOf(url);
}

void NetDirC::AddWritten(uint32_t count) {
  rate_.used += count;
  NetTrace(g_dirTrace, "%.12T: Wrote %lu bytes\n",
           ArgListC().Add(static_cast<unsigned long>(count)));
}

uint32_t NetDirC::Allowance() {
  return NetDirAllowance(&rate_, static_cast<int32_t>(StreamRegistryC::Now()), ReadRegisteredRate,
                         nullptr);
}

bool NetDirC::SendBlocks() {
  StreamC* target = stream_;
  int64_t sent = 0;
  for (;;) {
    const uint32_t allowance = Allowance();
    int64_t block = allowance == 0xFFFFFFFFu ? kBlockSize : kLimitedBlockSize;
    if (allowance <= static_cast<uint32_t>(kLimitedBlockSize)) {
      if (allowance == 1) return true;
      if (allowance == 0) {
        error_ = kNetErrRateZero;
        ReleaseStream(true);
        return false;
      }
      block = allowance;
    }
    const size_t got = localFile_ != nullptr && !localIsTarget_
                           ? fread(g_block, 1, static_cast<size_t>(block), localFile_)
                           : 0;
    if (got == 0) {
      if (localFile_ != nullptr && !localIsTarget_ && ferror(localFile_) != 0) {
        error_ = ErrnoToHRESULT();
        ReleaseStream(true);
        return false;
      }
      // The end of the upload, once the stream has taken its end: the
      // server's answer to it comes next.
      if (!BodyEnds()) return true;
      bodyDone_ = true;
      PendingRequestDataSent();
      ReleaseStream(false);
      return true;
    }
    const int64_t written = target->write(g_block, static_cast<int64_t>(got));
    if (written > 0) {
      AddWritten(static_cast<uint32_t>(written));
      bodySent_ += written;
    }
    if (written >= 0 && static_cast<size_t>(written) < got && stream_ == target &&
        fseeko(localFile_, -static_cast<off_t>(got - static_cast<size_t>(written)), SEEK_CUR) !=
            0) {
      // What the stream did not take is read again next time; a source
      // that cannot step back would leave those bytes out of the upload.
      error_ = ErrnoToHRESULT();
      ReleaseStream(true);
      return false;
    }
    sent += written > 0 ? written : 0;
    // Without a rate limit the next block follows at once while the stream
    // still takes a whole block, so a round of the loop fills the socket's
    // buffer instead of leaving it after one block; a limited rate sends
    // one block a writable event, as its allowance was measured for.
    if (allowance != 0xFFFFFFFFu || written != static_cast<int64_t>(got) || stream_ != target ||
        error_ != 0 || sent >= kMostPerEvent || !target->Writable()) {
      return true;
    }
  }
}

void NetDirC::Notify(EventStreamC* stream, int event, long value) {
  if (stream != nullptr && stream == stream_) {
    switch (event) {
      case kStreamEventReadable: {
        if (match_ != nullptr) {
          // A look: the bytes are compared as they come, and no more are
          // read than can still match.
          const int64_t count = stream_->read(
              g_block, std::min<int64_t>(kBlockSize, static_cast<int64_t>(match_->Wanted())));
          if (count > 0 && !match_->Take(g_block, static_cast<size_t>(count))) {
            matchEnded_ = true;
            ReleaseStream(true);
            return;
          }
          break;
        }
        const int64_t count = stream_->read(g_block, kBlockSize);
        if (count > 0 && localFile_ != nullptr && localIsTarget_ &&
            fwrite(g_block, 1, static_cast<size_t>(count), localFile_) !=
                static_cast<size_t>(count)) {
          // A short write (a full disk) would leave a cut file that looks
          // whole: the transfer fails instead.
          error_ = ErrnoToHRESULT();
          ReleaseStream(true);
          return;
        }
        break;
      }
      case kStreamEventWritable:
        if (!SendBlocks()) return;
        break;
      case kStreamEventStatus:
        error_ = value != 0 ? static_cast<int32_t>(value) : kNetErrUnknown;
        streamFailed_ = true;
        ReleaseStream(true);
        return;
      case kStreamEventEnd:
        ReleaseStream(true);
        return;
      default:
        break;
    }
  }
  StreamWatcherC* own = Watcher();
  if (own != nullptr && (own->GetWatchMask(this) & event) != 0) own->Notify(this, event, value);
}

int NetDirC::GetWatchMask(EventStreamC* /*stream*/) {
  int mask = kStreamEventReadable | kStreamEventWritable | kStreamEventStatus | kStreamEventEnd;
  StreamWatcherC* own = Watcher();
  if (own != nullptr) mask |= own->GetWatchMask(this);
  if (bodyDone_ || Allowance() == 1) mask &= ~kStreamEventWritable;
  return mask;
}

void NetDirC::RunCopy() {
  while (stream_ != nullptr && GetState() == kStateBusy) {
    if (StreamRegistryC::StopFlag()) {
      if (error_ == 0) error_ = kNetErrStopped;
      ReleaseStream(true);
      break;
    }
    Poll();
  }
}

int32_t NetDirC::CloseLocalFile() {
  int32_t code = 0;
  if (localFile_ != nullptr) {
    // The last buffered bytes of a file being written reach the disk here:
    // a file whose close failed is cut short. Closing a source only read
    // from changes no result.
    if (fclose(localFile_) != 0 && localIsTarget_) code = ErrnoToHRESULT();
    localFile_ = nullptr;
  }
  readAhead_.reset();
  localIsTarget_ = false;
  return code;
}

void NetDirC::RemovePartialFile(const char* localFile) {
  FileServiceI* files = GetFileService();
  if (files == nullptr || localFile == nullptr) return;
  const FileNameC name{StringC(localFile, "system-8")};
  IgnoreStatus(files->Delete(&name, true, false), "the transfer's failure is returned either way");
}

void NetDirC::StartMatch(LookReaderI* match) {
  match_ = match;
  matchEnded_ = false;
}

std::string NetDirC::CarrierKey() const {
  const char* scheme = url_->Scheme() != nullptr ? url_->Scheme() : "";
  return std::string(scheme) + "://" + ServerText();
}

size_t NetDirC::LongestName(const std::string& /*folder*/) { return 255; }

StepE NetDirC::Claim(const std::string& /*path*/, std::string* /*reply*/) {
  return StepE::kNotOffered;
}

std::string NetNameText(const FileNameC& name) {
  const StringC whole = name.GetName();
  char* bytes = whole.ToSystem8();
  std::string text = bytes != nullptr ? bytes : "";
  whole.FreeSystem8(bytes);
  return text;
}

int32_t NetNameSinkC::AddFile(FileNameC* name) {
  names.push_back(NetNameText(*name));
  delete name;
  return kFileListGoOn;
}

int32_t NetNameSinkC::AddDirectory(FileNameC* name) {
  if (folders_) names.push_back(NetNameText(*name));
  delete name;
  return kFileListGoOn;
}

int64_t NetDirC::StoredSize(const std::string& /*path*/) { return kSizeCannotTell; }

StepE NetDirC::Move(const std::string& /*from*/, const std::string& /*to*/,
                    std::string* /*reply*/) {
  return StepE::kNotOffered;
}

StepE NetDirC::List(const std::string& /*folder*/, ListedNamesI* /*names*/) {
  return StepE::kNotOffered;
}

RemovedE NetDirC::Remove(const std::string& path, bool folder) {
  ErrBufRollbackC rollback;
  return (folder ? RemoveDirectory(path.c_str(), false) : DeleteFile(path.c_str(), false)) == 0
             ? RemovedE::kRemoved
             : RemovedE::kRefused;
}

void NetDirC::ReadAheadLocalFile() {
  if (localFile_ == nullptr || readAhead_ != nullptr) return;
  try {
    readAhead_ = std::make_unique_for_overwrite<char[]>(kReadAhead);
  } catch (const std::bad_alloc&) {
    return;  // without the memory the file keeps the runtime's own buffer
  }
  if (setvbuf(localFile_, readAhead_.get(), _IOFBF, kReadAhead) != 0) {
    readAhead_.reset();
  }
}

#include "uploader/net/dirs/FTPDirC.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/errors/ErrBufRollbackC.h"
#include "common/trace/TraceVarRefC.h"
#include "foundation/files/FileHelpers.h"
#include "foundation/text/CStringFunctions.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/FileNameC.h"
#include "platform/FileServiceC.h"
#include "platform/listers/FileListSinkI.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/auth/CredentialC.h"
#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/dirs/KeptNames.h"
#include "uploader/net/ftp/FTPC.h"
#include "uploader/net/streams/PersistC.h"
#include "uploader/net/url/URLC.h"

namespace {
TraceVarRefC g_dirTrace("Communication/Network/Library/Detail/NetDir");

int32_t PostWithName(NetDirC* dir, int32_t code, const std::string& name) {
  return dir->PostErrorWithArgs(code, StatusDefaultText(code), ArgListC().Add(name.c_str()));
}

// The trace line of a transfer's start or end.
void TraceStep(const char* text) { NetTrace(g_dirTrace, "%.12T: %s\n", ArgListC().Add(text)); }

std::string Trimmed(std::string text, const char* leading, const char* trailing) {
  const size_t first = text.find_first_not_of(leading);
  if (first == std::string::npos) return "";
  text.erase(0, first);
  const size_t last = text.find_last_not_of(trailing);
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

}  // namespace

std::string FtpPath(const char* path) {
  if (path == nullptr) return "";
  if (*path == '/') ++path;
  return path;
}

bool ParseFtpListLine(const char* line, std::string* name, bool* isDirectory) {
  // Names are read into 256 bytes and one more, so that a name that does
  // not fit is seen and skipped.
  char buffer[258] = "";
  int date[5];
  std::string raw;
  if (sscanf(line, "%d-%d-%d %d:%d", &date[0], &date[1], &date[2], &date[3], &date[4]) == 5) {
    if (const char* dir = strstr(line, "<DIR>")) {
      raw = dir + 5;
      *isDirectory = true;
    } else {
      if (sscanf(line, "%*d-%*d-%*d %*s\t%*d %257[^\n]", buffer) != 1) return false;
      raw = buffer;
      *isDirectory = false;
    }
  } else {
    char permissions[11] = "";
    if (sscanf(line, "%10s %*d %*s %*s %*d %*s %*d %*s %257[^\n]", permissions, buffer) != 2) {
      return false;
    }
    raw = buffer;
    *isDirectory = permissions[0] == 'd';
  }
  *name = Trimmed(raw, " \t", " \r\t\n");
  return !name->empty() && name->size() <= 255;
}

bool FtpListingScanC::Take(const char* data, size_t size) {
  if (found_) return false;
  const char* end = data + size;
  while (data < end) {
    const auto* feed =
        static_cast<const char*>(memchr(data, '\n', static_cast<size_t>(end - data)));
    const char* stop = feed != nullptr ? feed : end;
    if (!skipping_) {
      const size_t piece = static_cast<size_t>(stop - data);
      if (line_.size() + piece > kLongestLine) {
        skipping_ = true;
        line_.clear();
      } else {
        line_.append(data, piece);
      }
    }
    if (feed == nullptr) break;
    Line();
    if (found_) return false;
    data = feed + 1;
  }
  return true;
}

void FtpListingScanC::End() {
  if (!found_) Line();
}

void FtpListingScanC::Restart() {
  line_.clear();
  skipping_ = false;
  found_ = false;
}

void FtpListingScanC::Line() {
  if (!skipping_) {
    const std::string line = Trimmed(line_, " \t\r", " \t\r");
    std::string listed;
    bool folder = false;
    if (!line.empty() && ParseFtpListLine(line.c_str(), &listed, &folder)) {
      if (names_ != nullptr) {
        found_ = !names_->Listed(listed, folder);
      } else if (!folder && listed == name_) {
        found_ = true;
      }
    }
  }
  line_.clear();
  skipping_ = false;
}

FTPDirC::FTPDirC(const char* url, RequestOptionsC* options)
    : FTPDirC(URLC(url, nullptr), options) {}

FTPDirC::FTPDirC(const URLC& url, RequestOptionsC* options) : NetDirC(url, options) {
  if (url_->Host() == nullptr || *url_->Host() == '\0') error_ = kNetErrAddressUnresolved;
}

FTPDirC::~FTPDirC() {
  if (connection_ != nullptr) (void)Disconnect();
}

int32_t FTPDirC::Connect() {
  NetTargetT target;
  target.scheme = url_->Scheme() != nullptr ? url_->Scheme() : "ftp";
  target.host = url_->Host();
  target.port = url_->Port();
  target.defaultPort = url_->DefaultPort();
  target.user = url_->User();
  // The session's authoriser gives the login. Without one, the URL's user
  // logs in with the URL's password; a URL without user, anonymously.
  std::unique_ptr<CredentialC> credential;
  const bool authorised = options_ != nullptr && options_->FindAuthoriser(kCredBasic) != nullptr;
  if (!authorised && url_->User() != nullptr && *url_->User() != '\0') {
    const AuthScopeC scope("FTP", url_->Host(), url_->Port(), AuthScopeC::kFtpAnonymous);
    credential = std::make_unique<BasicCredentialC>(&scope, url_->User(), url_->Password());
  }
  int32_t error = 0;
  PersistC* pooled = GetPersistentConnectionPool()->GetStream(
      target, nullptr, nullptr, options_, credential.get(), nullptr, MakeFTPConnection, &error);
  if (error != 0) {
    (void)PostErrorTraced(error, nullptr);
    return PostErrorTraced(kFtpErrConnectionFailed, nullptr);
  }
  if (pooled == nullptr) return PostErrorTraced(kNetErrUnknown, nullptr);
  connection_ = static_cast<FTPC*>(pooled);
  connection_->SetWatcher(this);
  const int32_t code = WaitReply();
  if (code != 0) return code;
  basePath_ = connection_->CurrentDirectory();
  return 0;
}

int32_t FTPDirC::Disconnect() {
  ReleaseStream(true);
  if (FTPC* connection = connection_) {
    connection_ = nullptr;
    connection->SetWatcher(nullptr);
    GetPersistentConnectionPool()->DoneStream(connection);
  }
  return 0;
}

int FTPDirC::GetState() {
  if (StreamRegistryC::ActiveCount() == 0) return kStateIdle;
  if (connection_ == nullptr) return kStateFailed;
  switch (connection_->State()) {
    case FTPC::kAwaitReply:
    case FTPC::kTransfer:
      return kStateBusy;
    case FTPC::kConnected:
      return connection_->GetError() == 0 ? kStateBusy : kStateFailed;
    case FTPC::kReady:
      return connection_->LastCode() / 100 == 2 ? kStateDone : kStateFailed;
    case FTPC::kClosed:
      return kStateIdle;
    default:
      return kStateFailed;
  }
}

int32_t FTPDirC::WaitReply() {
  if (connection_ == nullptr) return PostErrorTraced(kFtpErrOperationFailed, nullptr);
  while (GetState() == kStateBusy) {
    if (StreamRegistryC::StopFlag()) return PostErrorTraced(kNetErrStopped, nullptr);
    Poll();
  }
  return CheckReply(false);
}

int32_t FTPDirC::CheckReply(bool noStream) {
  if (connection_ == nullptr) return 0;
  // A full folder is told first, so that it is the cause a user reads.
  if (FTPC::ReportsNoRoom(connection_->LastCode())) {
    const std::string reply =
        std::to_string(connection_->LastCode()) + " " + connection_->LastMessage();
    (void)PostErrorWithArgs(kUplMsgServerFull, StatusDefaultText(kUplMsgServerFull),
                            ArgListC().Add(ServerText().c_str()).Add(reply.c_str()));
  }
  if (const int32_t error = connection_->GetError(); error != 0) {
    // A refused transfer: the server's own words come first, as the cause
    // the line a failed upload ends with names.
    if (error == kFtpErrTransferRefused) (void)PostReply();
    if (error == kFtpErrLoginRefused && connection_->TlsDemanded()) {
      (void)PostErrorWithArgs(error, FTPC::kDemandsTlsText, ArgListC().Add(ServerText().c_str()));
    } else if (error == kFtpErrNoLoginForServer) {
      const std::string reply =
          std::to_string(connection_->LastCode()) + " " + connection_->LastMessage();
      (void)PostErrorWithArgs(error, StatusDefaultText(error),
                              ArgListC().Add(OriginTextOf(*url_).c_str()).Add(reply.c_str()));
    } else {
      (void)PostServerFailure(error);
    }
    // A refused login: the server's own words follow.
    if ((error == kFtpErrLoginRefused || error == kFtpErrNoCredential ||
         error == kNetErrCredentialRefused || error == kFtpErrNoLoginForServer) &&
        connection_->LastCode() / 100 == 5) {
      (void)PostReply();
    }
    return error;
  }
  if (connection_->State() != FTPC::kReady || connection_->LastCode() / 100 != 2) {
    return PostReply();
  }
  if (noStream) return PostErrorTraced(kFtpErrOperationFailed, nullptr);
  return 0;
}

int32_t FTPDirC::PostReply() {
  return PostErrorWithArgs(kFtpErrReplyCode, StatusDefaultText(kFtpErrReplyCode),
                           ArgListC()
                               .Add(connection_->LastMessage().c_str())
                               .Add(static_cast<int>(connection_->LastCode())));
}

int32_t FTPDirC::RunTransfer(StreamC* data) {
  if (data == nullptr) return CheckReply(true);
  error_ = 0;
  bodyDone_ = false;
  streamFailed_ = false;
  stream_ = data;
  data->SetWatcher(this);
  int32_t code = WaitReply();
  const bool succeeded = code == 0;
  // A failure of the copy loop itself (the local file, the rate limit) or
  // of the data connection.
  if (code == 0 && error_ != 0) code = PostErrorTraced(error_, nullptr);
  if (succeeded && !localIsTarget_ && !bodyDone_ && (error_ == 0 || streamFailed_)) {
    // A success to an upload whose file did not go out whole: the server
    // cannot have it, whatever it says.
    code = PostServerFailure(kNetErrAnsweredEarly);
  }
  ReleaseStream(true);
  return code;
}

void FTPDirC::ReleaseStream(bool flag) {
  if (connection_ != nullptr && stream_ != nullptr &&
      connection_->DataStream() == static_cast<StreamC*>(stream_)) {
    connection_->SetDataStream(nullptr);
  }
  NetDirC::ReleaseStream(flag);
}

bool FTPDirC::BodyEnds() {
  FTPDataC* data = connection_ != nullptr ? connection_->DataStream() : nullptr;
  return data == nullptr || data != static_cast<StreamC*>(stream_) || data->EndStore();
}

void FTPDirC::Abort() {
  if (connection_ != nullptr && GetState() == kStateBusy) (void)connection_->Abort();
  ReleaseStream(true);
}

int32_t FTPDirC::ChangeDirectory(const char* path) {
  if (connection_ == nullptr) return PostErrorTraced(kFtpErrConnectionFailed, nullptr);
  (void)connection_->ChangeDirectory(path);
  return WaitReply();
}

int32_t FTPDirC::PathCommand(bool (FTPC::*command)(const char*), const std::string& ftpPath,
                             int32_t failure) {
  int32_t code = 0;
  if (connection_ == nullptr) {
    code = PostErrorTraced(kFtpErrConnectionFailed, nullptr);
  } else {
    (void)(connection_->*command)(ftpPath.c_str());
    code = WaitReply();
  }
  return code != 0 ? PostWithName(this, failure, ftpPath) : 0;
}

int32_t FTPDirC::MakeDirectory(const char* path) {
  const int32_t code = PathCommand(&FTPC::MakeDirectory, FtpPath(path), kNetDirCreateFailed);
  if (code == 0) AddKnownDirectory(path);
  return code;
}

int32_t FTPDirC::RemoveDirectory(const char* path, bool /*force*/) {
  const int32_t code = PathCommand(&FTPC::RemoveDirectory, FtpPath(path), kNetDirRemoveFailed);
  if (code == 0) RemoveKnownDirectory(path);
  return code;
}

int32_t FTPDirC::DeleteFile(const char* path, bool /*force*/) {
  return PathCommand(&FTPC::Delete, FtpPath(path), kNetDirRemoveFileFailed);
}

int32_t FTPDirC::TestDirectory(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  if (connection_ == nullptr) return kFtpErrConnectionFailed;
  // What fails here is an answer, not an error of the upload.
  ErrBufRollbackC rollback;
  const std::string ftpPath = FtpPath(path);
  (void)connection_->ChangeDirectory(ftpPath.c_str());
  int32_t code = WaitReply();
  if (code == 0 && connection_ != nullptr) {
    (void)connection_->ChangeDirectory(basePath_.c_str());
    code = WaitReply();
  }
  return code;
}

int32_t FTPDirC::Ask(int32_t command, const std::string& argument) {
  if (connection_ == nullptr) return 0;
  ErrBufRollbackC rollback;
  if (!connection_->SendCommand(command, argument.c_str())) return 0;
  while (GetState() == kStateBusy) {
    if (StreamRegistryC::StopFlag()) return 0;
    Poll();
  }
  if (connection_ == nullptr || connection_->GetError() != 0 ||
      connection_->State() != FTPC::kReady) {
    return 0;
  }
  return connection_->LastCode();
}

bool FTPDirC::EnsureSession(bool post) {
  if (connection_ != nullptr && connection_->State() == FTPC::kReady &&
      connection_->GetError() == 0) {
    return true;
  }
  if (StreamRegistryC::StopFlag()) return false;
  // A session an earlier step left without its answer (a stop, a time-out,
  // a server that closed it) gets a new one.
  if (!post) {
    ErrBufRollbackC rollback;
    (void)Disconnect();
    return Connect() == 0;
  }
  (void)Disconnect();
  return Connect() == 0;
}

HeldE FTPDirC::Look(const std::string& path, const std::string& localFile) {
  if (!EnsureSession(false)) return HeldE::kUnknown;
  const std::string ftpPath = FtpPath(path.c_str());
  const int32_t size = Ask(FTPC::kSize, ftpPath);
  if (size == 0) return HeldE::kUnknown;
  // A server that has SIZE says 550 for a name that holds no file.
  if (size == 550) return HeldE::kAbsent;
  if (size != 213) {
    // No SIZE here: the folder's listing tells, read as far as the name.
    const size_t slash = ftpPath.rfind('/');
    const std::string folder = slash == std::string::npos ? basePath_ : ftpPath.substr(0, slash);
    FtpListingScanC scan(slash == std::string::npos ? ftpPath : ftpPath.substr(slash + 1));
    if (!ScanListing(folder, &scan)) return HeldE::kUnknown;
    if (!scan.Found()) return HeldE::kAbsent;
  }
  // A file is there: it is read back as far as it can match this one.
  LookMatchC match(localFile);
  int32_t code = 0;
  {
    ErrBufRollbackC rollback;
    ReleaseStream(true);
    localIsTarget_ = true;
    StartMatch(&match);
    code =
        RunTransfer(connection_ != nullptr ? connection_->OpenRetrieve(ftpPath.c_str()) : nullptr);
    EndMatch();
    localIsTarget_ = false;
  }
  if (matchEnded_ || match.Differs()) return HeldE::kNotOurs;
  if (code == 0) return match.Same() ? HeldE::kOurs : HeldE::kNotOurs;
  // The server says it holds the file and refuses to show it: another's,
  // as far as this run can tell. No answer at all tells nothing.
  // (A refused transfer leaves the session failed, with the refusal as
  // its last reply.)
  if (!StreamRegistryC::StopFlag() && connection_ != nullptr &&
      (connection_->State() == FTPC::kReady || connection_->GetError() == kFtpErrTransferRefused) &&
      connection_->LastCode() / 100 == 5) {
    return HeldE::kNotOurs;
  }
  return HeldE::kUnknown;
}

bool FTPDirC::ScanListing(const std::string& folder, FtpListingScanC* scan) {
  ErrBufRollbackC rollback;
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  if (ChangeDirectory(path.c_str()) != 0) return false;
  ReleaseStream(true);
  localIsTarget_ = true;
  StartMatch(scan);
  const int32_t code = RunTransfer(connection_ != nullptr ? connection_->OpenList() : nullptr);
  EndMatch();
  localIsTarget_ = false;
  const bool read = code == 0 || scan->Found();
  if (code == 0) scan->End();
  // Later paths are relative to the base folder again.
  if (connection_ != nullptr && !basePath_.empty()) {
    (void)connection_->ChangeDirectory(basePath_.c_str());
    if (WaitReply() != 0) return false;
  }
  return read;
}

StepE FTPDirC::List(const std::string& folder, ListedNamesI* names) {
  if (!EnsureSession(false)) return StepE::kNoAnswer;
  FtpListingScanC scan(names);
  int32_t code = 0;
  int32_t refusal = 0;
  bool back = true;
  {
    ErrBufRollbackC rollback;
    std::string path = FtpPath(folder.c_str());
    if (path.empty()) path = basePath_;
    if (!path.empty() && path.back() != '/') path += '/';
    code = ChangeDirectory(path.c_str());
    if (code == 0) {
      ReleaseStream(true);
      localIsTarget_ = true;
      StartMatch(&scan);
      code = RunTransfer(connection_ != nullptr ? connection_->OpenList() : nullptr);
      EndMatch();
      localIsTarget_ = false;
    }
    // The refusal (of the CWD or of the listing), where the server gave one.
    if (code != 0 && !matchEnded_ && !StreamRegistryC::StopFlag() && connection_ != nullptr &&
        (connection_->State() == FTPC::kReady ||
         connection_->GetError() == kFtpErrTransferRefused)) {
      refusal = connection_->LastCode();
    }
    if (code == 0) scan.End();
    // Later paths are relative to the base folder again.
    if (connection_ != nullptr && connection_->State() == FTPC::kReady && !basePath_.empty()) {
      (void)connection_->ChangeDirectory(basePath_.c_str());
      back = WaitReply() == 0;
    }
  }
  if (!back) return StepE::kNoAnswer;
  if (code == 0 || matchEnded_) return StepE::kDone;
  if (refusal / 100 == 5) return StepE::kNotOffered;
  if (refusal / 100 == 4) return StepE::kRefused;
  return StepE::kNoAnswer;
}

StepE FTPDirC::MayMove(const std::string& folder, std::string* reply) {
  std::string path = FtpPath(folder.c_str());
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) return StepE::kDone;
  if (!EnsureSession(false)) return StepE::kNoAnswer;
  const int32_t first = Ask(FTPC::kRnfr, path);
  const int32_t second = first == 350 ? Ask(FTPC::kRnto, path) : 0;
  if (second / 100 == 2) return StepE::kDone;
  if (first == 0 || (first == 350 && second == 0)) return StepE::kNoAnswer;
  const int32_t refusal = second != 0 ? second : first;
  if (reply != nullptr) {
    *reply =
        std::to_string(refusal) + " " + (connection_ != nullptr ? connection_->LastMessage() : "");
  }
  return refusal / 100 == 5 ? StepE::kNotOffered : StepE::kRefused;
}

StepE FTPDirC::Claim(const std::string& path, std::string* reply) {
  if (!EnsureSession(true)) return StepE::kNoAnswer;
  const int32_t made = Ask(FTPC::kMkd, FtpPath(path.c_str()));
  if (made / 100 == 2) {
    made_.insert(path);
    return StepE::kDone;
  }
  if (made == 0) {
    // Why no answer came is the delivery's failure.
    const int32_t error = connection_ != nullptr ? connection_->GetError() : 0;
    if (!StreamRegistryC::StopFlag()) {
      (void)PostServerFailure(error != 0 ? error : kNetErrConnectionClosed);
    }
    return StepE::kNoAnswer;
  }
  if (made / 100 == 4) {
    // A passing refusal: nothing is known of the name.
    if (reply != nullptr && connection_ != nullptr) {
      *reply = std::to_string(made) + " " + connection_->LastMessage();
    }
    return StepE::kRefused;
  }
  // Refused: the folder stands (another run claimed the name), or this
  // account may not make one here.
  if (TestDirectory(path.c_str()) == 0) return StepE::kTaken;
  if (connection_ == nullptr || connection_->State() != FTPC::kReady) {
    if (!StreamRegistryC::StopFlag()) (void)PostServerFailure(kNetErrConnectionClosed);
    return StepE::kNoAnswer;
  }
  return StepE::kNotOffered;
}

int64_t FTPDirC::StoredSize(const std::string& path) {
  if (!EnsureSession(false)) return kSizeNoAnswer;
  const int32_t code = Ask(FTPC::kSize, FtpPath(path.c_str()));
  if (code == 0) return kSizeNoAnswer;
  // 550 also where the account may store and not read (a drop folder):
  // the server cannot be asked, as one without SIZE cannot.
  unsigned long long size = 0;
  if (code == 213 && connection_ != nullptr &&
      sscanf(connection_->LastReplyText().c_str(), "%llu", &size) == 1) {
    return static_cast<int64_t>(size);
  }
  return kSizeCannotTell;
}

StepE FTPDirC::Move(const std::string& from, const std::string& to, std::string* reply) {
  if (!EnsureSession(false)) return StepE::kNoAnswer;
  // RNTO replaces a file of the name on most servers: the rules look at
  // the name under their claim first (MoveKeepsTarget).
  const int32_t first = Ask(FTPC::kRnfr, FtpPath(from.c_str()));
  const int32_t second = first == 350 ? Ask(FTPC::kRnto, FtpPath(to.c_str())) : 0;
  if (second / 100 == 2) {
    if (made_.erase(from) != 0) made_.insert(to);
    return StepE::kDone;
  }
  if (first == 0 || (first == 350 && second == 0)) return StepE::kNoAnswer;
  const int32_t refusal = second != 0 ? second : first;
  if (reply != nullptr) {
    *reply =
        std::to_string(refusal) + " " + (connection_ != nullptr ? connection_->LastMessage() : "");
  }
  // A permanent refusal: this account renames nothing here.
  return refusal / 100 == 5 ? StepE::kNotOffered : StepE::kRefused;
}

RemovedE FTPDirC::Remove(const std::string& path, bool folder) {
  if (!EnsureSession(false)) return RemovedE::kNoAnswer;
  const int32_t code = Ask(folder ? FTPC::kRmd : FTPC::kDele, FtpPath(path.c_str()));
  const bool made = made_.count(path) != 0;
  if (code / 100 == 2) {
    made_.erase(path);
    if (folder) RemoveKnownDirectory(path.c_str());
    return RemovedE::kRemoved;
  }
  if (code == 0 || code / 100 == 4) return RemovedE::kNoAnswer;
  // 550: nothing of that name (any more), unless this session made it:
  // then the server refuses to remove it.
  if (code == 550 && !made) return RemovedE::kAbsent;
  return RemovedE::kRefused;
}

int32_t FTPDirC::Store(const std::string& localFile, const std::string& path, bool /*keep*/,
                       StoredT* stored) {
  if (!EnsureSession(true)) {
    return PostWithName(this, kNetDirWriteRemoteFailed, FtpPath(path.c_str()));
  }
  const int32_t code = CopyToRemote(localFile.c_str(), path.c_str());
  if (code == 0) made_.insert(path);
  if (stored != nullptr) {
    stored->whole = bodyDone_;
    // The final reply to STOR came, whatever it said.
    stored->answered = connection_ != nullptr && connection_->State() == FTPC::kReady &&
                       connection_->LastCommand() == FTPC::kStor;
    // STOR answered 550 or 553 before its data went: the name is refused.
    stored->refused = code != 0 && connection_ != nullptr && bodySent_ == 0 &&
                      connection_->LastCommand() == FTPC::kStor &&
                      (connection_->LastCode() == 550 || connection_->LastCode() == 553);
    // Past its storage allocation, or a name it never takes.
    stored->forGood = code != 0 && connection_ != nullptr &&
                      connection_->LastCommand() == FTPC::kStor &&
                      (connection_->LastCode() == 552 || connection_->LastCode() == 553);
  }
  return code;
}

int32_t FTPDirC::CopyToRemote(const char* localFile, const char* remotePath) {
  ReleaseStream(true);
  TraceStep("Starting FTP copy");
  const std::string ftpPath = FtpPath(remotePath);
  bodyDone_ = false;
  bodySent_ = 0;
  localFile_ = OpenFilePath(localFile, "rb");
  localIsTarget_ = false;
  if (localFile_ == nullptr) {
    (void)PostErrorTraced(ErrnoToHRESULT(), nullptr);
    return PostWithName(this, kNetDirReadLocalFailed, localFile != nullptr ? localFile : "");
  }
  ReadAheadLocalFile();
  int32_t code = 0;
  if (connection_ == nullptr) {
    code = PostErrorTraced(kFtpErrConnectionFailed, nullptr);
  } else {
    code = RunTransfer(connection_->OpenStore(ftpPath.c_str()));
  }
  IgnoreStatus(CloseLocalFile(), "the upload's source is only read from");
  TraceStep("Finished FTP copy");
  if (code != 0) return PostWithName(this, kNetDirWriteRemoteFailed, ftpPath);
  return 0;
}

int32_t FTPDirC::Retrieve(const char* remotePath, const char* localFile) {
  TraceStep("Starting FTP retrieve");
  ReleaseStream(true);
  localFile_ = OpenFilePath(localFile, "wb");
  localIsTarget_ = true;
  if (localFile_ == nullptr) {
    (void)PostErrorTraced(ErrnoToHRESULT(), nullptr);
    return PostWithName(this, kNetDirWriteLocalFailed, localFile != nullptr ? localFile : "");
  }
  int32_t code = 0;
  if (connection_ == nullptr) {
    code = PostErrorTraced(kFtpErrConnectionFailed, nullptr);
  } else {
    code = RunTransfer(connection_->OpenRetrieve(FtpPath(remotePath).c_str()));
  }
  TraceStep("Finished FTP retrieve");
  if (const int32_t closed = CloseLocalFile(); closed != 0 && code == 0) {
    (void)PostErrorTraced(closed, nullptr);
    code = PostWithName(this, kNetDirWriteLocalFailed, localFile);
  }
  if (code != 0) RemovePartialFile(localFile);
  return code;
}

int32_t FTPDirC::ListDirectory(const char* path, FileListSinkI* sink) {
  if (path == nullptr) return 0;
  TraceStep("Starting FTP list");
  std::string folder = path;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (ChangeDirectory(folder.c_str()) != 0) {
    return PostWithName(this, kNetDirChangeFailed, folder);
  }
  ReleaseStream(true);
  FileServiceI* files = GetFileService();
  std::unique_ptr<FileNameC> temp(files != nullptr ? files->GetTempFileName(StringC("net"))
                                                   : nullptr);
  const std::string tempName = temp ? NetNameText(*temp) : "";
  int32_t code = 0;
  localFile_ = temp ? OpenFilePath(tempName.c_str(), "wb") : nullptr;
  localIsTarget_ = true;
  if (localFile_ == nullptr) {
    (void)PostErrorTraced(ErrnoToHRESULT(), nullptr);
    code = PostWithName(this, kNetDirWriteLocalFailed, tempName);
  } else {
    code = RunTransfer(connection_ != nullptr ? connection_->OpenList() : nullptr);
    TraceStep("Finished FTP list");
    if (const int32_t closed = CloseLocalFile(); closed != 0 && code == 0) {
      (void)PostErrorTraced(closed, nullptr);
      code = PostWithName(this, kNetDirWriteLocalFailed, tempName);
    }
    if (code == 0) code = ParseListing(tempName.c_str(), sink);
  }
  if (code != 0) (void)PostWithName(this, kNetDirListFailed, folder);
  if (temp)
    IgnoreStatus(files->Delete(temp.get(), true, false),
                 "clean-up: a file left behind changes no result");
  // Later paths are relative to the base folder again.
  if (connection_ != nullptr && !basePath_.empty()) {
    (void)connection_->ChangeDirectory(basePath_.c_str());
    const int32_t back = WaitReply();
    if (code == 0) code = back;
  }
  return code;
}

int32_t FTPDirC::ParseListing(const char* fileName, FileListSinkI* sink) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(OpenFilePath(fileName, "r"), fclose);
  if (!file) {
    (void)PostErrorTraced(ErrnoToHRESULT(), nullptr);
    return PostWithName(this, kNetDirReadLocalFailed, fileName);
  }
  std::string text;
  char piece[256];
  size_t count = 0;
  while ((count = fread(piece, 1, 255, file.get())) > 0) text.append(piece, count);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(text.substr(start, end - start), " \t\r", " \t\r");
    start = end + 1;
    std::string name;
    bool isDirectory = false;
    if (line.empty() || !ParseFtpListLine(line.c_str(), &name, &isDirectory)) continue;
    auto* entry = new FileNameC(StringC(name.c_str(), "system-8"));
    const int32_t answer = isDirectory ? sink->AddDirectory(entry) : sink->AddFile(entry);
    if (answer != 0) break;
  }
  return 0;
}

int32_t FTPDirC::MoveDirectory(const char* /*from*/, const char* /*to*/, bool /*overwrite*/) {
  return PostErrorTraced(kFtpErrMoveDir, nullptr);
}

int32_t FTPDirC::MoveFile(const char* /*from*/, const char* /*to*/, bool /*overwrite*/) {
  return PostErrorTraced(kFtpErrMoveFile, nullptr);
}

int FTPDirC::GetWatchMask(EventStreamC* stream) {
  if (stream != nullptr && stream == static_cast<EventStreamC*>(connection_)) {
    return kStreamEventReadable | kStreamEventStatus | kStreamEventEnd;
  }
  return NetDirC::GetWatchMask(stream);
}

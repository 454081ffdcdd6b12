#include "uploader/net/dirs/HTTPDirC.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/errors/ErrBufI.h"
#include "common/errors/ErrBufRollbackC.h"
#include "common/text/CStrings.h"
#include "common/trace/TraceVarRefC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/files/FileHelpers.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/FileServiceC.h"
#include "platform/listers/FileListSinkI.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/auth/CredentialC.h"
#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/dirs/KeptNames.h"
#include "uploader/net/http/HTTPReason.h"
#include "uploader/net/http/URLMethodC.h"
#include "uploader/net/streams/SocketC.h"
#include "uploader/net/url/URLC.h"
#include "uploader/net/url/URLProxySettingsC.h"

namespace {

TraceVarRefC g_dirTrace("Communication/Network/Library/Detail/NetDir");

constexpr char kPropfindBody[] =
    "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\">\t<d:prop>\t\t<d:resourcetype/>\t</d:prop>"
    "</d:propfind>";
static_assert(sizeof kPropfindBody - 1 == 99);

bool IsHttpStatusError(int32_t code) {
  const uint32_t value = static_cast<uint32_t>(code);
  const uint32_t status = value & 0xFFFFu;
  return (value & 0xFFFF0000u) == 0xE0500000u && status >= 100 && status <= 599;
}

// A PUT (or a MKCOL) counts only where the server says it stored the file
// (made the folder) (RFC 9110, 4918): 202 (accepted, not yet done) and 207
// (a multistatus whose inner status may be 423 Locked) are not that; a
// MOVE counts on 201 and 204.
bool IsStoredStatus(int kind, int status) {
  if (kind == HTTPDirC::kPut || kind == HTTPDirC::kMkcol) {
    return status == 200 || status == 201 || status == 204;
  }
  if (kind == HTTPDirC::kMove) return status == 201 || status == 204;
  return true;
}

bool IsSuccessStatus(int status) {
  switch (status) {
    case 200:
    case 201:
    case 202:
    case 203:
    case 204:
    case 206:
    case 207:
    case 304:
      return true;
    default:
      return false;
  }
}

std::string Ansi(const StringC& text) {
  char* bytes = text.ToSystem8();
  std::string copy = bytes != nullptr ? bytes : "";
  text.FreeSystem8(bytes);
  return copy;
}

}  // namespace

HTTPDirC::HTTPDirC(const char* url, RequestOptionsC* options)
    : HTTPDirC(URLC(url, nullptr), options) {}

HTTPDirC::HTTPDirC(const URLC& url, RequestOptionsC* options)
    : NetDirC(url, options), baseText_(url_->Compose(true)) {
  if (url_->Host() == nullptr || url_->Host()[0] == '\0') error_ = kNetErrAddressUnresolved;
}

HTTPDirC::~HTTPDirC() { HTTPDirC::ReleaseStream(true); }

int32_t HTTPDirC::Disconnect() {
  ReleaseStream(true);
  return 0;
}

void HTTPDirC::Abort() { ReleaseStream(true); }

void HTTPDirC::ReleaseStream(bool flag) {
  if (flag) NetDirC::ReleaseStream(true);
}

std::string HTTPDirC::JoinName(const char* folder, const char* name) const {
  return JoinPath(folder, EscapeNameSegment(name != nullptr ? name : "").c_str());
}

std::unique_ptr<URLC> HTTPDirC::ResolvePath(const char* path) const {
  // A path (no scheme, no authority) keeps the directory's server: the
  // resolved text's path and fragment go into a copy of the directory's
  // URL, which is not parsed again. Anything else is parsed as before.
  const char* base = baseText_.get();
  const char* colon = path != nullptr ? strchr(path, ':') : nullptr;
  const char* slash = path != nullptr ? strchr(path, '/') : nullptr;
  const bool plainPath = path != nullptr && *path != '\0' && strncmp(path, "//", 2) != 0 &&
                         (colon == nullptr || (slash != nullptr && slash < colon));
  const char* authority = base != nullptr ? strstr(base, "://") : nullptr;
  if (!plainPath || authority == nullptr) return std::make_unique<URLC>(path, base);
  const size_t prefix = strcspn(authority + 3, "/?#") + static_cast<size_t>(authority + 3 - base);
  const CStringHolderT resolved(ResolveURL(path, base, true));
  const char* text = resolved.get();
  if (text == nullptr || strncmp(text, base, prefix) != 0 ||
      (text[prefix] != '\0' && strchr("/?#", text[prefix]) == nullptr)) {
    return std::make_unique<URLC>(path, base);
  }
  std::string rest = text + prefix;
  auto url = std::make_unique<URLC>(*url_);
  const size_t hashAt = rest.find('#');
  url->SetFragment(hashAt != std::string::npos ? rest.c_str() + hashAt + 1 : nullptr);
  if (hashAt != std::string::npos) rest.erase(hashAt);
  if (rest.empty() || (rest[0] != '/' && rest[0] != '\\')) rest.insert(0, 1, '/');
  url->SetPath(rest.c_str());
  return url;
}

int32_t HTTPDirC::RunRequest() {
  status_ = 0;
  answerer_.clear();
  answererServer_.clear();
  answeredByProxy_ = false;
  proxyOffers_.clear();
  NoteRequest();
  if (stream_ == nullptr) {
    requestError_ = kNetErrUnknown;
  } else if (stream_->GetError() != 0) {
    requestError_ = stream_->GetError();
    ReleaseStream(true);
  } else {
    // The copy loop's own failures (the local file, the rate) end the
    // request as its error.
    const int32_t kept = error_;
    error_ = 0;
    while (stream_ != nullptr && StreamRegistryC::ActiveCount() > 0) {
      if (StreamRegistryC::StopFlag()) {
        if (requestError_ == 0) requestError_ = kNetErrStopped;
        ReleaseStream(true);
        break;
      }
      if (HeadersAreTheAnswer()) {
        // The request ends here, and its connection with it.
        ReleaseStream(true);
        break;
      }
      (void)StreamRegistryC::Poll();
    }
    // A request that ended without its response leaves its stream here.
    ReleaseStream(true);
    if (requestError_ == 0) requestError_ = error_;
    error_ = kept;
  }
  if (requestError_ != 0) {
    if (IsHttpStatusError(requestError_)) return PostStatus(requestError_ & 0xFFFF);
    if (requestError_ == kNetErrMalformedNtlmChallenge && answeredByProxy_) {
      return PostErrorWithArgs(requestError_, "The proxy %1$s sent a malformed NTLM challenge",
                               ArgListC().Add(answererServer_.c_str()));
    }
    if (requestError_ == kNetErrNoCredentialForServer || requestError_ == kNetErrServerAsksTicket ||
        requestError_ == kNetErrTicketRefused || requestError_ == kNetErrNtlmIdentityRefused) {
      // Only the location's own server is answered (a redirection to
      // another is not), so it is the one that asked.
      return PostErrorWithArgs(requestError_, StatusDefaultText(requestError_),
                               ArgListC().Add(OriginTextOf(*url_).c_str()));
    }
    if (requestError_ == kSecENoCredentials && answeredByProxy_) {
      // Nothing of the account's own to answer the proxy with.
      return PostErrorWithArgs(kNetErrProxyAsksCredentials,
                               StatusDefaultText(kNetErrProxyAsksCredentials),
                               ArgListC().Add(answererServer_.c_str()));
    }
    if (requestError_ == kNetErrNegotiateBareNtlm && answeredByProxy_) {
      return PostErrorWithArgs(requestError_,
                               "The proxy %1$s answered the Negotiate token with a bare NTLM "
                               "challenge, which is no Negotiate answer",
                               ArgListC().Add(answererServer_.c_str()));
    }
    // The proxy's challenge, where none of its schemes was answered.
    if (requestError_ == kNetErrNoAuthoriser && answeredByProxy_) return PostProxyChallenge();
    if (requestError_ == kNetErrConnectionClosed && status_ == 0) return PostClosedUnanswered();
    return PostServerFailure(requestError_, answererServer_);
  }
  if (status_ == 0) return PostClosedUnanswered();
  if (IsSuccessStatus(status_) && IsStoredStatus(kind_, status_)) return 0;
  return PostStatus(status_);
}

bool HTTPDirC::HeadersAreTheAnswer() const {
  const auto* method = dynamic_cast<const URLProxyC*>(stream_);
  if (method == nullptr) return false;
  // A HEAD's answer has no body, whatever length it names: its final
  // answer (no challenge, which the method answers itself) ends it.
  if (kind_ == kHead) {
    const int answered = AnsweredStatus();
    return method->AnswerHeadersEnded() && answered != 0 && answered != 401 && answered != 407;
  }
  // Only the status and headers of these answers are read; a body
  // without a length would end only where the server closes (lighttpd
  // holds the connection of such an answer to OPTIONS).
  if (kind_ != kOptions && kind_ != kMkcol && kind_ != kDelete) return false;
  return IsSuccessStatus(status_) && method->AnswerEndsAtClose();
}

int HTTPDirC::AnsweredStatus() const {
  if (status_ != 0) return status_;
  return IsHttpStatusError(requestError_) ? static_cast<int>(requestError_ & 0xFFFF) : 0;
}

int32_t HTTPDirC::PostProxyChallenge() {
  // The schemes the proxy named, each once; whether one of them is one
  // libcurl answers a proxy with.
  std::string schemes;
  bool answered = false;
  for (const std::string& offer : proxyOffers_) {
    const std::string scheme = offer.substr(0, offer.find_first_of(" \t"));
    const std::string listed = " or " + schemes + " or ";
    if (scheme.empty() || listed.find(" or " + scheme + " or ") != std::string::npos) continue;
    schemes += (schemes.empty() ? "" : " or ") + scheme;
    const int32_t kind = CredentialKind(scheme.c_str());
    answered = answered || kind == kCredBasic || kind == kCredNTLM || kind == kCredNegotiate;
  }
  if (schemes.empty()) schemes = "credentials it does not name";
  const int32_t code = answered ? kNetErrProxyAsksOtherScheme : kNetErrProxyAsksUnansweredScheme;
  return PostErrorWithArgs(code, StatusDefaultText(code),
                           ArgListC().Add(answererServer_.c_str()).Add(schemes.c_str()));
}

void HTTPDirC::NoteRequest() {
  requestShown_.clear();
  requestProxy_.clear();
  const auto* method = dynamic_cast<const URLProxyC*>(stream_);
  const URLC* asked = method != nullptr ? method->CurrentURL() : nullptr;
  if (asked == nullptr) return;
  URLC shown(*asked);
  const URLC* proxy = URLProxySettingsC::GetInstance()->LookupProxy(&shown);
  if (proxy == nullptr) return;
  requestProxy_ = ServerTextOf(*proxy);
  shown.SetUser(nullptr);
  shown.SetPassword(nullptr);
  const CStringHolderT text(shown.Compose(false));
  requestShown_ = text.get() != nullptr ? text.get() : "";
}

int32_t HTTPDirC::PostClosedUnanswered() {
  // Through a proxy the connection is the proxy's: it closed it.
  if (requestProxy_.empty()) return PostServerFailure(kNetErrConnectionClosed);
  const std::string request = "the request for " + requestShown_;
  return PostErrorWithArgs(kNetErrProxyClosedUnanswered,
                           StatusDefaultText(kNetErrProxyClosedUnanswered),
                           ArgListC().Add(requestProxy_.c_str()).Add(request.c_str()));
}

int32_t HTTPDirC::PostStatus(int status) {
  if (status == 407 && answeredByProxy_) return PostProxyChallenge();
  // The location that answered (never its password), the status and its
  // meaning.
  std::string location = answerer_;
  if (location.empty()) {
    const CStringHolderT own(url_->Compose(false));
    location = own.get() != nullptr ? own.get() : ServerText();
  }
  std::string text = HTTPAnsweredText(location, status);
  // A multistatus answer says why in its body (423 Locked).
  if (status == 207) {
    if (const std::string reason = MultiStatusFailure(reply_); !reason.empty()) {
      text += " (" + reason + ")";
    }
  }
  return PostErrorWithArgs(static_cast<int32_t>(0xE0500000u + static_cast<uint32_t>(status)),
                           "%1$s", ArgListC().Add(text.c_str()));
}

void HTTPDirC::NoteAnswerer() {
  auto* method = dynamic_cast<URLProxyC*>(stream_);
  const URLC* answerer = method != nullptr ? method->Answerer() : nullptr;
  if (answerer == nullptr) return;
  URLC shown(*answerer);
  shown.SetUser(nullptr);
  shown.SetPassword(nullptr);
  const CStringHolderT text(shown.Compose(false));
  answerer_ = text.get() != nullptr ? text.get() : "";
  answererServer_ = ServerTextOf(*answerer);
  answeredByProxy_ = method->Status() == 407;
}

int32_t HTTPDirC::SimpleRequest(const char* method, int kind, const char* path) {
  ReleaseStream(true);
  kind_ = kind;
  requestError_ = 0;
  headLength_ = -1;
  headEncoded_ = false;
  reply_.clear();
  std::unique_ptr<URLC> url(ResolvePath(path));
  stream_ = new URLMethodC(url.get(), method, this, options_, nullptr, -1, nullptr);
  return RunRequest();
}

int32_t HTTPDirC::TestDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  ReleaseStream(true);
  kind_ = kOptions;
  requestError_ = kNetErrNoPropfind;
  std::unique_ptr<URLC> url(ResolvePath(path));
  stream_ = new URLMethodC(url.get(), "OPTIONS", this, options_, nullptr, -1, nullptr);
  int32_t result = RunRequest();
  // A server without OPTIONS (nginx's dav module) says nothing of the
  // folder by it.
  if (result != 0 && (AnsweredStatus() == 405 || AnsweredStatus() == 501)) {
    result = kNetDirFolderUnknown;
  }
  if (result == 0) {
    // Some servers allow PROPFIND wherever the folder may be (nginx's
    // dav-ext module, lighttpd): the folder's own properties tell where
    // they are given; a server that gives none is taken at its OPTIONS.
    if (options_ != nullptr) options_->depth = "0";
    (void)SimpleRequest("PROPFIND", kPropfindOne, path);
    if (options_ != nullptr) options_->depth = nullptr;
    const int properties = AnsweredStatus();
    if (properties == 404 || properties == 409 || properties == 410) result = kNetErrNoPropfind;
  }
  // A folder that is not there is an answer, not an error. A server that
  // could not be reached is the upload's failure: its line, naming the
  // host and the cause, stays.
  if (errors != nullptr) {
    for (int32_t i = errors->Count(); i > 0; --i) {
      ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(i - 1));
      if (entry == nullptr || entry->GetOccurrence() < mark) break;
      if (!IsNamedConnectFailure(static_cast<int32_t>(entry->GetCode()))) {
        errors->DeleteEntry(static_cast<uint32_t>(i - 1));
      }
    }
  }
  return result;
}

int32_t HTTPDirC::MakeDirectory(const char* path) {
  // A collection's URL ends with "/" (nginx refuses MKCOL without it).
  std::string folder = path != nullptr ? path : "";
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (SimpleRequest("MKCOL", kMkcol, folder.c_str()) != 0) {
    if (AnsweredStatus() == 409) {
      (void)PostErrorWithArgs(kNetDirParentMissing, StatusDefaultText(kNetDirParentMissing),
                              ArgListC().Add(ServerText().c_str()).Add(path));
    }
    return PostErrorForPath(kNetDirCreateFailed, path);
  }
  AddKnownDirectory(path);
  return 0;
}

int32_t HTTPDirC::MakeFolder(const std::string& path) {
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  const int32_t made = MakeDirectory(path.c_str());
  if (made == 0) return 0;
  switch (AnsweredStatus()) {
    case 405:
      // MKCOL only makes what is not there: the server holds the name.
      if (errors != nullptr) errors->RecoverTo(mark);
      AddKnownDirectory(path.c_str());
      return 0;
    case 409:
      return kNetDirParentMissing;
    default:
      return made;
  }
}

int32_t HTTPDirC::RemoveDirectory(const char* path, bool /*force*/) {
  // A collection's URL ends with "/" (nginx refuses DELETE without it).
  std::string folder = path != nullptr ? path : "";
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (SimpleRequest("DELETE", kDelete, folder.c_str()) != 0)
    return PostErrorForPath(kNetDirRemoveFailed, path);
  RemoveKnownDirectory(path);
  return 0;
}

int32_t HTTPDirC::DeleteFile(const char* path, bool /*force*/) {
  if (SimpleRequest("DELETE", kDelete, path) != 0) {
    return PostErrorForPath(kNetDirRemoveFileFailed, path);
  }
  return 0;
}

StepE HTTPDirC::Claim(const std::string& path, std::string* reply) {
  ErrBufRollbackC rollback;
  std::string folder = path;
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (SimpleRequest("MKCOL", kMkcol, folder.c_str()) == 0) return StepE::kDone;
  const int made = AnsweredStatus();
  if (made == 0) {
    // Why no answer came (the server, the connection) is the delivery's.
    rollback.Keep();
    return StepE::kNoAnswer;
  }
  // MKCOL makes only what is not there: a 405 says the name is mapped
  // (RFC 4918). A refusal of another kind (403: no right, or the loser of
  // two MKCOLs at once on Apache; 423: the path locked, as rclone locks
  // it while another client's MKCOL of it runs) takes a look at the
  // folder.
  if (made == 501) return StepE::kNotOffered;
  const auto refused = [&]() {
    if (reply == nullptr) return;
    *reply = HTTPAnsweredText(ServerText(), made);
    if (const std::string reason = MultiStatusFailure(reply_); !reason.empty()) {
      *reply += " (" + reason + ")";
    }
  };
  if (made != 405 && made != 403 && made != 423) {
    refused();
    return StepE::kRefused;
  }
  // The folder's own properties: a folder's HEAD answers 404 on Apache
  // without a directory index, and 403 on nginx and lighttpd.
  if (options_ != nullptr) options_->depth = "0";
  (void)SimpleRequest("PROPFIND", kPropfindOne, folder.c_str());
  if (options_ != nullptr) options_->depth = nullptr;
  const int there = AnsweredStatus();
  if (there == 0) {
    rollback.Keep();
    return StepE::kNoAnswer;
  }
  if (there == 207 || there == 200) return StepE::kTaken;
  if (made == 423) {
    // Locked, and no folder stands (yet): whose lock, the delivery judges.
    refused();
    return StepE::kLocked;
  }
  if (there == 404 || there == 410) return StepE::kNotOffered;
  // No properties shown (a server without PROPFIND): the 405 alone.
  return made == 405 ? StepE::kUnclear : StepE::kNotOffered;
}

namespace {

// How a removal was answered: gone (or not there), kept for good,
// locked, or to be asked again later (no answer, the server's own
// trouble).
RemovedE RemovedBy(int status) {
  if (status >= 200 && status <= 299 && status != 202 && status != 207) return RemovedE::kRemoved;
  if (status == 404 || status == 410) return RemovedE::kAbsent;
  if (status == 423) return RemovedE::kLocked;
  if (status == 0 || status == 202 || status == 207 || status == 408 || status == 429 ||
      status >= 500) {
    return RemovedE::kNoAnswer;
  }
  return RemovedE::kRefused;
}

}  // namespace

RemovedE HTTPDirC::Remove(const std::string& path, bool folder) {
  ErrBufRollbackC rollback;
  std::string target = path;
  // A collection's URL ends with "/" (nginx refuses DELETE without it).
  if (folder && (target.empty() || target.back() != '/')) target += '/';
  const int32_t code = SimpleRequest("DELETE", kDelete, target.c_str());
  if (code == 0 && folder) RemoveKnownDirectory(path.c_str());
  return RemovedBy(code == 0 ? 200 : AnsweredStatus());
}

int64_t HTTPDirC::StoredSize(const std::string& path) {
  ErrBufRollbackC rollback;
  (void)SimpleRequest("HEAD", kHead, path.c_str());
  const int answered = AnsweredStatus();
  if (answered == 0) return kSizeNoAnswer;
  if (answered == 404 || answered == 410) return kSizeAbsent;
  // Only a 200 answers for the file itself; a length of an encoding (a
  // server that compresses on the fly) is not the stored size, and a
  // HEAD's 0 is what servers that write no body name.
  if (answered != 200 || headEncoded_ || headLength_ <= 0) return kSizeCannotTell;
  return headLength_;
}

StepE HTTPDirC::Move(const std::string& from, const std::string& to, std::string* reply) {
  ErrBufRollbackC rollback;
  const int32_t code = Move(from.c_str(), to.c_str(), false);
  const int answered = AnsweredStatus();
  if (code == 0 && (answered == 201 || answered == 204)) return StepE::kDone;
  // Whatever the server answered, the rules name it.
  if (reply != nullptr && answered != 0) {
    *reply = HTTPAnsweredText(ServerText(), answered);
    if (const std::string reason = MultiStatusFailure(reply_); !reason.empty()) {
      *reply += " (" + reason + ")";
    }
  }
  // No answer; or no copy to move any more: a move whose answer was lost,
  // sent once more (the name tells); or a gateway's answer that the origin
  // did not answer it in time (it may have moved the file all the same).
  if (answered == 0 || answered == 404 || answered == 502 || answered == 503 || answered == 504)
    return StepE::kNoAnswer;
  // "Overwrite: F" kept the file that stands under the name.
  if (answered == 412) return StepE::kTaken;
  if (answered == 423) return StepE::kLocked;
  if (answered == 405 || answered == 501) return StepE::kNotOffered;
  return StepE::kRefused;
}

HeldE HTTPDirC::Look(const std::string& path, const std::string& localFile) {
  LookMatchC match(localFile);
  int32_t code = 0;
  int answered = 0;
  {
    ErrBufRollbackC rollback;
    ReleaseStream(true);
    localIsTarget_ = true;
    kind_ = kGet;
    requestError_ = 0;
    StartMatch(&match);
    std::unique_ptr<URLC> url(ResolvePath(path.c_str()));
    stream_ = new URLGetC(url.get(), this, options_, nullptr);
    code = RunRequest();
    EndMatch();
    localIsTarget_ = false;
    answered = status_ != 0                       ? status_
               : IsHttpStatusError(requestError_) ? static_cast<int>(requestError_ & 0xFFFF)
                                                  : 0;
  }
  const bool success = IsSuccessStatus(answered);
  if (success && (matchEnded_ || match.Differs())) return HeldE::kNotOurs;
  if (code == 0 && success) return match.Same() ? HeldE::kOurs : HeldE::kNotOurs;
  if (answered == 404 || answered == 410) return HeldE::kAbsent;
  // Held, and not shown: another's, as far as this run can tell (as an
  // FTP server's refused RETR of a file it gave a size for).
  if (answered == 403) return HeldE::kNotOurs;
  return HeldE::kUnknown;
}

int32_t HTTPDirC::Store(const std::string& localFile, const std::string& path, bool keep,
                        StoredT* stored) {
  const int32_t code = Put(localFile.c_str(), path.c_str(), keep);
  if (stored != nullptr) {
    // The request carries its length: the body is whole once that many
    // bytes went.
    stored->whole = bodyDone_ || bodySent_ >= putSize_;
    const int answered = AnsweredStatus();
    stored->answered = answered >= 200;
    // The name itself refused (a server that denies names beginning with a
    // dot answers 403 or 404): nothing was stored under it.
    stored->refused = code != 0 && (answered == 403 || answered == 404);
    // Too large, a name too long, a type it takes never, no room for it.
    stored->forGood =
        code != 0 && (answered == 413 || answered == 414 || answered == 415 || answered == 507);
  }
  return code;
}

int32_t HTTPDirC::CopyToRemote(const char* localFile, const char* remotePath) {
  return Put(localFile, remotePath, false);
}

int32_t HTTPDirC::Put(const char* localFile, const char* remotePath, bool keep) {
  ReleaseStream(true);
  NetTrace(g_dirTrace, "%.12T: Starting HTTP copy\n", ArgListC());
  bodyDone_ = false;
  bodySent_ = 0;
  putSize_ = INT64_MAX;  // no body goes before the file is open
  int64_t size = 0;
  if (!GetRegularFileSize(localFile, &size)) {
    const int32_t code = ErrnoToHRESULT();
    (void)PostErrorTraced(code == kNetErrUnknown ? kNetErrLocalFileUnknown : code, nullptr);
    return PostErrorForPath(kNetDirReadLocalFailed, localFile);
  }
  localFile_ = OpenFilePath(localFile, "rb");
  if (localFile_ == nullptr) {
    (void)PostErrorTraced(ErrnoToHRESULT(), nullptr);
    return PostErrorForPath(kNetDirReadLocalFailed, localFile);
  }
  putSize_ = size;
  localIsTarget_ = false;
  ReadAheadLocalFile();
  kind_ = kPut;
  requestError_ = 0;
  std::unique_ptr<URLC> url(ResolvePath(remotePath));
  // The server keeps a file of that name and refuses the PUT with 412.
  if (keep && options_ != nullptr) options_->ifNoneMatch = "*";
  reply_.clear();
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  stream_ = new URLPutC(url.get(), this, size, nullptr, options_, nullptr);
  const int32_t code = RunRequest();
  if (options_ != nullptr) options_->ifNoneMatch = nullptr;
  NetTrace(g_dirTrace, "%.12T: Finished HTTP copy\n", ArgListC());
  IgnoreStatus(CloseLocalFile(), "the upload's source is only read from");
  const bool refused412 =
      status_ == 412 || (IsHttpStatusError(requestError_) && (requestError_ & 0xFFFF) == 412);
  if (code != 0 && keep && refused412) {
    // The server kept the file of that name: an answer, not a failure.
    if (errors != nullptr) errors->RecoverTo(mark);
    return kNetDirNameTaken;
  }
  if (code != 0 && status_ == 0 && IsHttpStatusError(requestError_) &&
      (requestError_ & 0xFFFF) == 409) {
    // WebDAV's answer to a PUT into a folder that is not there.
    (void)PostErrorForPath(kNetDirWriteRemoteFailed, remotePath);
    return PostErrorWithArgs(kNetDirParentMissing, StatusDefaultText(kNetDirParentMissing),
                             ArgListC().Add(ServerText().c_str()).Add(remotePath));
  }
  if (code != 0) return PostErrorForPath(kNetDirWriteRemoteFailed, remotePath);
  return 0;
}

int32_t HTTPDirC::Retrieve(const char* remotePath, const char* localFile) {
  ReleaseStream(true);
  NetTrace(g_dirTrace, "%.12T: Starting HTTP retrieve\n", ArgListC());
  localFile_ = OpenFilePath(localFile, "wb");
  if (localFile_ == nullptr) {
    (void)PostErrorTraced(ErrnoToHRESULT(), nullptr);
    return PostErrorForPath(kNetDirWriteLocalFailed, localFile);
  }
  localIsTarget_ = true;
  kind_ = kGet;
  requestError_ = 0;
  std::unique_ptr<URLC> url(ResolvePath(remotePath));
  stream_ = new URLGetC(url.get(), this, options_, nullptr);
  int32_t code = RunRequest();
  NetTrace(g_dirTrace, "%.12T: Finished HTTP copy\n", ArgListC());
  if (const int32_t closed = CloseLocalFile(); closed != 0 && code == 0) {
    code = PostErrorTraced(closed, nullptr);
  }
  if (code != 0) {
    RemovePartialFile(localFile);
    return PostErrorForPath(kNetDirWriteLocalFailed, localFile);
  }
  return 0;
}

int32_t HTTPDirC::InitiateRetrieve(const char* localFile) {
  ReleaseStream(true);
  NetTrace(g_dirTrace, "%.12T: Initiating HTTP retrieve\n", ArgListC());
  localFile_ = OpenFilePath(localFile, "wb");
  if (localFile_ == nullptr) {
    (void)PostErrorTraced(ErrnoToHRESULT(), nullptr);
    requestError_ = PostErrorForPath(kNetDirWriteLocalFailed, localFile);
    return requestError_;
  }
  localIsTarget_ = true;
  retrieveFile_ = localFile;
  kind_ = kGet;
  requestError_ = 0;
  running_ = true;
  stream_ = new URLGetC(url_, this, options_, nullptr);
  if (stream_->GetError() != 0) {
    requestError_ = stream_->GetError();
    ReleaseStream(true);
  }
  running_ = false;
  return requestError_;
}

int32_t HTTPDirC::FinishRetrieve() {
  if (const int32_t closed = CloseLocalFile(); closed != 0 && requestError_ == 0) {
    requestError_ = closed;
  }
  if (requestError_ != 0 && !retrieveFile_.empty()) RemovePartialFile(retrieveFile_.c_str());
  retrieveFile_.clear();
  return requestError_;
}

int32_t HTTPDirC::OpenReplyFile(std::string* name) {
  FileServiceI* files = GetFileService();
  std::unique_ptr<FileNameC> temporary(files != nullptr ? files->GetTempFileName(StringC("net"))
                                                        : nullptr);
  *name = temporary != nullptr ? Ansi(temporary->GetName()) : std::string();
  localFile_ = temporary != nullptr ? OpenFilePath(name->c_str(), "wb") : nullptr;
  if (localFile_ == nullptr) {
    (void)PostErrorTraced(temporary != nullptr ? ErrnoToHRESULT() : kNetErrLocalFileUnknown,
                          nullptr);
    return PostErrorForPath(kNetDirWriteLocalFailed, name->c_str());
  }
  localIsTarget_ = true;
  return 0;
}

namespace {

// Deletes the temporary reply file when the operation ends.
class ReplyFileC {
 public:
  ReplyFileC() = default;
  ~ReplyFileC() {
    if (name.empty()) return;
    FileServiceI* files = GetFileService();
    const FileNameC file{StringC(name.c_str(), "system-8")};
    if (files != nullptr)
      IgnoreStatus(files->Delete(&file, true, true),
                   "clean-up: a file left behind changes no result");
  }
  ReplyFileC(const ReplyFileC&) = delete;
  ReplyFileC& operator=(const ReplyFileC&) = delete;
  std::string name;
};

std::string ReadWhole(const std::string& name) {
  std::string text;
  std::FILE* file = OpenFilePath(name.c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[1024];
  size_t count = 0;
  while ((count = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
  IgnoreStatus(fclose(file), "closing a handle only read from changes no result");
  return text;
}

}  // namespace

int32_t HTTPDirC::ListDirectory(const char* path, FileListSinkI* sink) {
  ReleaseStream(true);
  std::string folder = path != nullptr ? path : "";
  if (folder.empty() || folder.back() != '/') folder += '/';
  std::unique_ptr<URLC> url(ResolvePath(folder.c_str()));
  kind_ = kPropfind;
  requestError_ = 0;
  ReplyFileC reply;
  if (const int32_t code = OpenReplyFile(&reply.name); code != 0) return code;
  if (options_ != nullptr) options_->depth = "1";
  stream_ =
      new URLUploadC(url.get(), "PROPFIND", this, static_cast<int64_t>(sizeof kPropfindBody - 1),
                     "text/xml", options_, nullptr);
  int32_t code = RunRequest();
  if (const int32_t closed = CloseLocalFile(); closed != 0 && code == 0) {
    code = PostErrorTraced(closed, nullptr);
  }
  if (options_ != nullptr) options_->depth = nullptr;
  if (code != 0) return code;
  return ParseMultistatus(ReadWhole(reply.name), sink);
}

StepE HTTPDirC::List(const std::string& folder, ListedNamesI* names) {
  MultistatusScanC scan(names);
  int32_t code = 0;
  int answered = 0;
  {
    ErrBufRollbackC rollback;
    ReleaseStream(true);
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    std::unique_ptr<URLC> url(ResolvePath(path.c_str()));
    kind_ = kPropfind;
    requestError_ = 0;
    localIsTarget_ = true;
    StartMatch(&scan);
    if (options_ != nullptr) options_->depth = "1";
    stream_ =
        new URLUploadC(url.get(), "PROPFIND", this, static_cast<int64_t>(sizeof kPropfindBody - 1),
                       "text/xml", options_, nullptr);
    code = RunRequest();
    if (options_ != nullptr) options_->depth = nullptr;
    EndMatch();
    localIsTarget_ = false;
    answered = AnsweredStatus();
  }
  if (answered == 207 && (matchEnded_ || code == 0)) {
    if (!matchEnded_) scan.End();
    return StepE::kDone;
  }
  if (answered == 0 || answered >= 500) {
    return answered == 501 ? StepE::kNotOffered : StepE::kNoAnswer;
  }
  if (answered == 401 || answered == 403 || answered == 405) return StepE::kNotOffered;
  return StepE::kRefused;
}

namespace {

// The names of a multistatus document, to a folder listing's sink.
class SinkNamesC final : public ListedNamesI {
 public:
  explicit SinkNamesC(FileListSinkI* sink) : sink_(sink) {}
  bool Listed(const std::string& name, bool folder) override {
    auto* entry = new FileNameC(StringC::FromUtf8(name));
    return (folder ? sink_->AddDirectory(entry) : sink_->AddFile(entry)) == 0;
  }

 private:
  FileListSinkI* sink_;
};

}  // namespace

int32_t HTTPDirC::ParseMultistatus(const std::string& text, FileListSinkI* sink) {
  SinkNamesC names(sink);
  MultistatusScanC scan(&names);
  if (scan.Take(text.data(), text.size())) scan.End();
  return 0;
}

void MultistatusScanC::Restart() {
  text_.clear();
  kept_ = 0;
  offset_ = 0;
  searched_ = 0;
  prefixKnown_ = false;
  inside_ = false;
  skipping_ = false;
  stopped_ = false;
  reference_.clear();
}

bool MultistatusScanC::Take(const char* data, size_t size) {
  if (stopped_) return false;
  text_.append(data, size);
  Scan(false);
  return !stopped_;
}

void MultistatusScanC::End() {
  if (!stopped_) Scan(true);
}

void MultistatusScanC::Scan(bool end) {
  if (!prefixKnown_) {
    // The prefix the document declares for DAV:, searched for in what came
    // so far; the responses before the declaration are not read.
    std::string prefix = "DAV";
    const size_t at = text_.find("=\"DAV:\"");
    if (at == std::string::npos && !end && text_.size() <= kLongestResponse) return;
    if (at != std::string::npos) {
      const size_t colon = text_.rfind(':', at);
      if (colon != std::string::npos) prefix = text_.substr(colon + 1, at - colon - 1);
      kept_ = at;
    }
    prefixKnown_ = true;
    responseStart_ = "<" + prefix + ":response";
    responseEnd_ = "</" + prefix + ":response>";
    hrefStart_ = "<" + prefix + ":href>";
    hrefEnd_ = "</" + prefix + ":href>";
    collection_ = "<" + prefix + ":collection/>";
    searched_ = kept_;
  }
  while (!stopped_) {
    if (!inside_) {
      // The next response's start; a document whose first bytes are one
      // has no listed folder before it, and is not read.
      const size_t start = text_.find(responseStart_, searched_);
      if (start == std::string::npos) {
        // Only what may begin a start tag is kept.
        kept_ = std::max(kept_, text_.size() - std::min(text_.size(), responseStart_.size() - 1));
        searched_ = kept_;
        break;
      }
      if (start + offset_ == 0) {
        stopped_ = true;
        break;
      }
      inside_ = true;
      kept_ = start;
      searched_ = start;
    }
    const size_t stop = text_.find(responseEnd_, searched_);
    if (stop == std::string::npos) {
      // Not yet whole: searched again from where a split end tag may begin.
      searched_ =
          std::max(searched_, text_.size() - std::min(text_.size(), responseEnd_.size() - 1));
      // Longer than any listed name's response: skipped to its end.
      if (text_.size() - kept_ > kLongestResponse) skipping_ = true;
      if (skipping_) kept_ = searched_;
      break;
    }
    if (!skipping_) Response(std::string_view(text_).substr(kept_, stop - kept_));
    skipping_ = false;
    inside_ = false;
    kept_ = stop + responseEnd_.size();
    searched_ = kept_;
  }
  if (end) stopped_ = true;
  // What was read goes, now and then at once rather than byte by byte.
  if (kept_ > 0 && (kept_ >= text_.size() / 2 || end)) {
    text_.erase(0, kept_);
    offset_ += kept_;
    searched_ -= std::min(searched_, kept_);
    kept_ = 0;
  }
}

void MultistatusScanC::Response(std::string_view response) {
  std::string href;
  const size_t hrefAt = response.find(hrefStart_);
  if (hrefAt != std::string_view::npos) {
    const size_t from = hrefAt + hrefStart_.size();
    const size_t to = response.find(hrefEnd_, from);
    if (to != std::string_view::npos) href = std::string(response.substr(from, to - from));
  }
  const bool isFolder = response.find(collection_) != std::string_view::npos;
  const size_t first = href.find_first_not_of(" \t");
  href = first == std::string::npos ? std::string() : href.substr(first);
  while (!href.empty() && strchr("/ \r\t\n", href.back()) != nullptr) href.pop_back();
  // Servers escape a name's bytes as they like ("%20" or a blank, "%7E"
  // or "~", either case of hexadecimal digits), and not always alike in
  // the folder's own href and in those of its entries: hrefs are
  // compared, and names taken, decoded.
  const CStringHolderT decoded(URLUnescape(href.c_str()));
  href = decoded != nullptr ? decoded.get() : "";
  if (reference_.empty()) {
    reference_ = href;
    return;
  }
  if (href.size() <= reference_.size() || href.compare(0, reference_.size(), reference_) != 0) {
    return;
  }
  std::string name = href.substr(reference_.size());
  while (!name.empty() && name[0] == '/') name.erase(0, 1);
  if (name.empty()) return;
  if (!names_->Listed(name, isFolder)) stopped_ = true;
}

int32_t HTTPDirC::Move(const char* from, const char* to, bool overwrite) {
  ReleaseStream(true);
  std::unique_ptr<URLC> source(ResolvePath(from));
  // The destination travels in a header: it never carries the user or the
  // password.
  std::unique_ptr<URLC> destinationUrl(ResolvePath(to));
  destinationUrl->SetUser(nullptr);
  destinationUrl->SetPassword(nullptr);
  CStringHolderT destination(destinationUrl->Compose(false));
  kind_ = kMove;
  requestError_ = 0;
  reply_.clear();
  if (options_ != nullptr) {
    options_->depth = "infinity";
    options_->destination = destination.get();
    options_->overwrite = overwrite ? "T" : "F";
  }
  stream_ = new URLMethodC(source.get(), "MOVE", this, options_, nullptr, -1, nullptr);
  const int32_t code = RunRequest();
  if (options_ != nullptr) {
    options_->depth = nullptr;
    options_->destination = nullptr;
    options_->overwrite = nullptr;
  }
  return code;
}

bool HTTPDirC::MoveReplyEmpty() {
  if (reply_.empty()) return true;
  std::string body = reply_;
  for (size_t at = body.find(">\n<"); at != std::string::npos; at = body.find(">\n<", at + 1)) {
    body.erase(at + 1, 1);
  }
  (void)PostErrorWithArgs(kNetDirMoveReply, StatusDefaultText(kNetDirMoveReply),
                          ArgListC().Add(body.c_str()));
  return false;
}

int32_t HTTPDirC::MoveFile(const char* from, const char* to, bool overwrite) {
  if (Move(from, to, overwrite) == 0 && MoveReplyEmpty()) return 0;
  return PostErrorWithArgs(kNetDirMoveFileFailed, StatusDefaultText(kNetDirMoveFileFailed),
                           ArgListC().Add(from).Add(to));
}

int32_t HTTPDirC::MoveDirectory(const char* from, const char* to, bool overwrite) {
  if (Move(from, to, overwrite) != 0 || !MoveReplyEmpty()) {
    return PostErrorWithArgs(kNetDirMoveDirFailed, StatusDefaultText(kNetDirMoveDirFailed),
                             ArgListC().Add(from).Add(to));
  }
  RemoveKnownDirectory(from);
  AddKnownDirectory(to);
  return 0;
}

void HTTPDirC::Notify(EventStreamC* stream, int event, long value) {
  if (stream != nullptr && stream == stream_) {
    if (event == kStreamEventConnected || event == kStreamEventStatus) NoteAnswerer();
    // The proxy's challenges, every one of the request's answers named.
    if (event == kStreamEventParam && value == kParamProxyAuthenticate) {
      for (int i = 0; i < stream_->GetParamCount(kParamProxyAuthenticate); ++i) {
        for (std::string& offer : SplitChallenges(stream_->GetParam(kParamProxyAuthenticate, i)))
          proxyOffers_.push_back(std::move(offer));
      }
    }
    if (event == kStreamEventParam && value == kParamContentEncoding && kind_ == kHead) {
      headEncoded_ = true;
    }
    if (event == kStreamEventParam && value == kParamLength && kind_ == kHead) {
      // The HEAD keeps the length its answer names.
      const auto* method = dynamic_cast<const URLProxyC*>(stream_);
      headLength_ = method != nullptr ? method->AnswerLength() : -1;
    }
    switch (event) {
      case kStreamEventReadable:
        if (match_ != nullptr && !IsSuccessStatus(status_)) {
          // The body of an answer other than a success is no file.
          char dropped[4096];
          (void)stream_->read(dropped, sizeof dropped);
          return;
        }
        if (match_ == nullptr && !localIsTarget_ &&
            (kind_ == kPut || kind_ == kMove || kind_ == kMkcol)) {
          // The answer's body says why a store or a move was refused (a
          // multistatus): its start is kept.
          char piece[4096];
          const int64_t count = stream_->read(piece, sizeof piece);
          if (count > 0 && reply_.size() < kMostReplyKept) {
            reply_.append(piece, static_cast<size_t>(std::min<int64_t>(
                                     count, static_cast<int64_t>(kMostReplyKept - reply_.size()))));
          }
          return;
        }
        break;
      case kStreamEventConnected:
        status_ = static_cast<int>(value);
        break;
      case kStreamEventWritable:
        if (kind_ == kPropfind) {
          const int64_t written = stream_->write(kPropfindBody, sizeof kPropfindBody - 1);
          if (written > 0) AddWritten(static_cast<uint32_t>(written));
          kind_ = 0;
        }
        // Only an upload has local data to send.
        if (kind_ != kPut) {
          StreamWatcherC* own = Watcher();
          if (own != nullptr && (own->GetWatchMask(this) & event) != 0)
            own->Notify(this, event, value);
          return;
        }
        break;
      case kStreamEventStatus:
        if (kind_ == kPut && IsSuccessStatus(status_)) {
          auto* method = dynamic_cast<URLProxyC*>(stream_);
          if (method != nullptr && method->AnswerHeadersEnded()) {
            // The whole file went out and a success answered it: what then
            // becomes of the answer's body (cut, reset, past its deadline)
            // does not undo the delivery. The connection is gone.
            NetTrace(g_dirTrace, "%.12T: Error %#lx after the answer's headers from %s\n",
                     ArgListC()
                         .Add(static_cast<unsigned long>(static_cast<uint32_t>(value)))
                         .Add(ServerText().c_str()));
            ReleaseStream(true);
            return;
          }
        }
        requestError_ = static_cast<int32_t>(value);
        break;
      case kStreamEventParam:
        if (match_ != nullptr &&
            (value == kParamWwwAuthenticate || value == kParamProxyAuthenticate ||
             value == kParamLocation || value == kParamRange)) {
          // A new answer follows: the look compares it from its start.
          match_->Restart();
        }
        if ((value == kParamWwwAuthenticate || value == kParamProxyAuthenticate ||
             value == kParamLocation || value == kParamRange) &&
            localFile_ != nullptr) {
          // A new response follows: an upload starts its body again, and a
          // reply file drops what the first response left in it. Where that
          // fails the request fails: a body sent from the wrong place, or
          // old bytes behind the new reply, would pass as whole.
          bodyDone_ = false;
          bodySent_ = 0;
          if (fseeko(localFile_, 0, SEEK_SET) != 0 ||
              (localIsTarget_ && ftruncate(fileno(localFile_), 0) != 0)) {
            requestError_ = ErrnoToHRESULT();
            ReleaseStream(true);
            return;
          }
        }
        if (value == kParamAllow && kind_ == kOptions) {
          const char* allow = stream_->GetParam(kParamAllow, 0);
          if (allow != nullptr && strstr(allow, "PROPFIND") != nullptr) requestError_ = 0;
        }
        break;
      default:
        break;
    }
  }
  NetDirC::Notify(stream, event, value);
}

int HTTPDirC::GetWatchMask(EventStreamC* stream) {
  int mask = NetDirC::GetWatchMask(stream) | kStreamEventConnected | kStreamEventStatus |
             kStreamEventParam;
  // Only an upload, and a listing until its request body is out, send.
  if (kind_ == kPropfind) {
    mask |= kStreamEventWritable;
  } else if (kind_ != kPut) {
    mask &= ~kStreamEventWritable;
  }
  return mask;
}

#include "uploader/net/ftp/FTPC.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/errors/ErrCatalog.h"
#include "common/trace/TraceVarRefC.h"
#include "foundation/text/CStringFunctions.h"
#include "os/status/StatusCodes.h"
#include "platform/net/InetAddressC.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/auth/AuthoriserC.h"
#include "uploader/net/auth/CredentialC.h"
#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/streams/BufferedStreamC.h"
#include "uploader/net/streams/PendingRequest.h"
#include "uploader/net/streams/SocketC.h"
#include "uploader/net/tls/SSLStreamC.h"

namespace {
TraceVarRefC g_ftpTrace("Communication/Network/Library/Detail/FTP");

constexpr const char* kCommandNames[FTPC::kCommandCount] = {
    "",     "ALLO", "ABOR", "CWD",  "DELE", "LIST", "MKD",  "NLST", "NOOP", "PASS",
    "PASV", "PORT", "PWD",  "QUIT", "REIN", "REST", "RETR", "RMD",  "SITE", "SIZE",
    "STAT", "STOR", "SYST", "TYPE", "USER", "EPSV", "RNFR", "RNTO", "PBSZ", "PROT",
};

const char* CommandName(int32_t index) {
  return index >= 0 && index < FTPC::kCommandCount ? kCommandNames[index] : "?";
}

BasicCredentialC* AsBasic(CredentialC* credential) {
  return credential != nullptr && credential->GetKind() == kCredBasic
             ? static_cast<BasicCredentialC*>(credential)
             : nullptr;
}

void WipeText(std::string* text) {
  volatile char* bytes = text->data();
  for (size_t i = 0; i < text->size(); ++i) bytes[i] = 0;
  text->clear();
}
}  // namespace

bool ParsePassiveReply(const char* text, std::string* host, uint16_t* port) {
  while (*text != '\0' && !isdigit(static_cast<unsigned char>(*text))) ++text;
  // Six numbers of 0..255 parted by commas (blanks before a number are
  // let pass); anything else is no address.
  int n[6];
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && *text++ != ',') return false;
    while (*text == ' ') ++text;
    if (!isdigit(static_cast<unsigned char>(*text))) return false;
    int value = 0;
    for (int digits = 0; isdigit(static_cast<unsigned char>(*text)); ++digits, ++text) {
      value = value * 10 + (*text - '0');
      if (digits >= 3 || value > 255) return false;
    }
    n[i] = value;
  }
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", n[0], n[1], n[2], n[3]);
  *host = buffer;
  *port = static_cast<uint16_t>(n[4] * 256 + n[5]);
  return true;
}

bool ParseExtendedPassiveReply(const char* text, uint16_t* port) {
  // "(|||port|)": the delimiter is the character after "(".
  const char* open = strchr(text, '(');
  if (open == nullptr || open[1] == '\0') return false;
  const char delimiter = open[1];
  const char* p = open + 2;
  for (int i = 0; i < 2; ++i) {
    if (*p++ != delimiter) return false;
  }
  long value = 0;
  int digits = 0;
  for (; isdigit(static_cast<unsigned char>(*p)) && digits < 6; ++p, ++digits) {
    value = value * 10 + (*p - '0');
  }
  if (digits == 0 || *p != delimiter || value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

std::string ParseQuotedName(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  std::string name;
  if (*text != '"') return name;
  for (const char* p = text + 1; *p != '\0'; ++p) {
    if (*p == '"') {
      if (p[1] != '"') break;
      ++p;
    }
    name += *p;
  }
  return name;
}

FTPC::FTPC(StreamC* control, const NetTargetT* target, RequestOptionsC* options,
           const CredentialC* serverCredential, SSLStreamC* tls)
    : PersistC(target, nullptr),
      RequestCredentialsC(options, serverCredential, nullptr),
      control_(control),
      tls_(tls),
      overTls_(tls != nullptr) {
  NetTrace(g_ftpTrace, "FTPC::FTPC(%p, %p) @ %p\n",
           ArgListC().AddPointer(control).AddPointer(target).AddPointer(this));
  // The pool tells ftps:// connections from ftp:// ones to the same port.
  key_.defaultPort = overTls_ ? kFtpsDefaultPort : 21;
  ResetLogin(nullptr, options, serverCredential, nullptr);
  if (control_ != nullptr) {
    control_->SetWatcher(this);
  } else {
    state_ = kClosed;
  }
}

FTPC::~FTPC() {
  ending_ = true;
  NotifyDeleting();
  if (PersistentConnectionPoolC* pool = ExistingPersistentConnectionPool()) pool->Remove(this);
  // Sent without waiting: the server ends the session in order.
  if (control_ != nullptr && state_ == kReady) (void)SendCommand(kQuit, nullptr);
  Close();
  NetTrace(g_ftpTrace, "FTPC::~FTPC() @ %p\n", ArgListC().AddPointer(this));
}

void FTPC::Reset(const char* /*referer*/, RequestOptionsC* options,
                 const CredentialC* serverCredential, const CredentialC* proxyCredential,
                 const char* /*connectionValue*/) {
  SetRequest(options, serverCredential, proxyCredential);
}

void FTPC::ResetLogin(const char* referer, RequestOptionsC* options,
                      const CredentialC* serverCredential, const char* connectionValue) {
  FTPC::Reset(referer, options, serverCredential, nullptr, connectionValue);
  if (serverCredential_ == nullptr) {
    const AuthScopeC scope("FTP", key_.host.c_str(), key_.port, AuthScopeC::kFtpAnonymous);
    serverCredential_ = new BasicCredentialC(&scope, "anonymous", kFtpAnonymousPassword);
  }
}

bool FTPC::IsReusable() {
  return (state_ == kConnected || state_ == kReady) && control_ != nullptr && !control_->Readable();
}

void FTPC::StartRequest() {
  switch (state_) {
    case kConnected:
      Login();
      break;
    case kReady:
      (void)SendCommand(kType, options_ != nullptr && options_->ascii ? "A" : "I");
      break;
    case kAwaitReply:
      SetWaiting(true);
      break;
    default:
      break;
  }
}

void FTPC::Login() {
  if (options_ != nullptr) {
    for (AuthoriserC* authoriser : options_->authorisers) {
      if (authoriser == nullptr || !authoriser->Handles(kCredBasic)) continue;
      const AuthScopeC scope("FTP", key_.host.c_str(), key_.port, AuthScopeC::kFtpAsked);
      int32_t error = 0;
      CredentialC* previous = serverCredential_;
      serverCredential_ = nullptr;
      serverCredential_ = authoriser->CreateCredential(kCredBasic, &scope, &error, previous);
      if (serverCredential_ == nullptr) {
        Fail(error != 0 ? error : kFtpErrNoCredential);
        return;
      }
      break;
    }
  }
  BasicCredentialC* basic = AsBasic(serverCredential_);
  if (basic == nullptr) {
    Fail(kFtpErrNoCredential);
    return;
  }
  (void)SendCommand(kUser, basic->User());
}

bool FTPC::SendCommand(int32_t index, const char* argument) {
  const char* name = CommandName(index);
  if (argument != nullptr) {
    NetTrace(g_ftpTrace, "FTPC %p->SendCommand(\"%s %s\")\n",
             ArgListC().AddPointer(this).Add(name).Add(index == kPass ? "****" : argument));
  } else {
    NetTrace(g_ftpTrace, "FTPC %p->SendCommand(\"%s\")\n", ArgListC().AddPointer(this).Add(name));
  }
  if (control_ == nullptr || (state_ != kConnected && state_ != kReady)) {
    Fail(kFtpErrNotReady);
    return false;
  }
  if (argument != nullptr && strpbrk(argument, "\r\n") != nullptr) {
    Fail(kFtpErrBadArgument);
    return false;
  }
  lastCommand_ = index;
  // What the server is asked, as a stopped run tells it (never the
  // password of a login).
  PendingRequestSent(argument != nullptr && index != kPass ? std::string(name) + " " + argument
                                                           : std::string(name),
                     false);
  std::string line = name;
  if (argument != nullptr) {
    line += ' ';
    line += argument;
  }
  line += "\r\n";
  const bool written = control_->write(line.data(), static_cast<int64_t>(line.size())) ==
                       static_cast<int64_t>(line.size());
  // The line of a PASS command holds the password.
  WipeText(&line);
  if (control_ != nullptr) control_->flush();
  SetWaiting(true);
  if (!written) {
    Fail(control_ != nullptr && control_->GetError() != 0 ? control_->GetError()
                                                          : kNetErrConnectionClosed);
    return false;
  }
  return true;
}

void FTPC::SetWaiting(bool on) {
  if (on) state_ = kAwaitReply;
  if (control_ != nullptr) {
    (void)control_->SetParam(kStreamParamTimeout, on ? "True" : "False");
    // The whole reply, every line of it, comes within the deadline.
    (void)control_->SetParam(kParamResponseDeadline, on ? "True" : "False");
  }
}

void FTPC::Drop(int32_t error) {
  Fail(error);
  if (ending_) return;
  // The control connection goes; a data stream stays its user's to end.
  if (StreamC* control = control_) {
    control_ = nullptr;
    tls_ = nullptr;
    control->Destroy();
  }
}

void FTPC::Fail(int32_t error) {
  state_ = kFailed;
  if ((EventStreamC::GetEventMask() & kStreamEventStatus) != 0) {
    SetError(error);
  } else if (!ending_ && StreamRegistryC::PollDepth() > 0) {
    // Inside the loop the deletion waits until the loop has let go of it;
    // outside, a caller may still hold the connection and reads the error.
    ending_ = true;
    Destroy();
  } else {
    error_ = error;
  }
}

void FTPC::Close() {
  NetTrace(g_ftpTrace, "FTPC %p->Close()\n", ArgListC().AddPointer(this));
  state_ = kClosed;
  if (StreamC* control = control_) {
    control_ = nullptr;
    tls_ = nullptr;
    control->Destroy();
  }
  if (FTPDataC* data = data_) {
    data_ = nullptr;
    data->Destroy();
  }
}

void FTPC::SetDataStream(FTPDataC* data) {
  if (data == nullptr && data_ != nullptr && state_ == kTransfer) SetWaiting(true);
  data_ = data;
}

void FTPC::DoneWith(bool flag) {
  doneWith_ = flag;
  if (doneWith_ && state_ != kAwaitReply) {
    if (PersistentConnectionPoolC* pool = ExistingPersistentConnectionPool()) {
      pool->DoneStream(this);
    }
    doneWith_ = false;
  }
}

void FTPC::Cancel() {
  ending_ = true;
  DoneWith(doneWith_);
  if (PersistentConnectionPoolC* pool = ExistingPersistentConnectionPool()) pool->Remove(this);
  if (control_ != nullptr && state_ == kReady) (void)SendCommand(kQuit, nullptr);
}

bool FTPC::Restart(uint32_t offset) {
  restartOffset_ = offset;
  char text[16];
  snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(offset));
  return SendCommand(kRest, text);
}

FTPDataC* FTPC::OpenData(const char* path, bool store, bool list) {
  if (state_ != kReady) return nullptr;
  if (FTPDataC* old = data_) {
    data_ = nullptr;
    old->Destroy();
  }
  data_ = new FTPDataC(nullptr, path, store, nullptr, nullptr);
  FTPDataC* data = data_;
  if (list) {
    SendPassive();
  } else {
    RequestTransfer();
  }
  return data;
}

std::string FTPC::ServerAddress() {
  const char* peer = control_ != nullptr ? control_->GetParam(kParamPeerAddress, 0) : nullptr;
  if (peer != nullptr && *peer != '\0') return peer;
  return key_.host;
}

void FTPC::SendPassive() {
  // An IPv6 server has no PASV address to give: EPSV names the port only.
  (void)SendCommand(ServerAddress().find(':') != std::string::npos ? kEpsv : kPasv, nullptr);
}

FTPDataC* FTPC::OpenList() { return OpenData("", false, true); }
FTPDataC* FTPC::OpenRetrieve(const char* path) { return OpenData(path, false, false); }
FTPDataC* FTPC::OpenStore(const char* path) { return OpenData(path, true, false); }

void FTPC::RequestTransfer() {
  if (data_ == nullptr) return;
  if (data_->IsStore()) {
    SendPassive();
  } else {
    (void)SendCommand(kSize, data_->Path().c_str());
  }
}

int64_t FTPC::read(void* /*buffer*/, int64_t /*length*/) { return -1; }
int64_t FTPC::write(const void* /*buffer*/, int64_t /*length*/) { return -1; }

void FTPC::SetActive(bool active) {
  StreamC::SetActive(active);
  if (control_ != nullptr) control_->SetActive(active);
}

int32_t FTPC::GetError() {
  int32_t own = StreamC::GetError();
  return own != 0 || control_ == nullptr ? own : control_->GetError();
}

void FTPC::Notify(EventStreamC* stream, int event, long value) { Observe(stream, event, value); }

void FTPC::Observe(EventStreamC* stream, int event, long value) {
  NetTrace(g_ftpTrace, "FTPC %p->Observe(%x, %ld)\n",
           ArgListC().AddPointer(this).Add(event).Add(value));
  switch (event) {
    case kStreamEventReadable:
      while (control_ != nullptr && control_->Readable() && ReadResponse()) {
      }
      return;
    case kStreamEventStatus:
      if (stream != nullptr && stream == data_) {
        DoneWith(doneWith_);
        data_ = nullptr;
        watcher_ = nullptr;
        Close();
      } else {
        Fail(static_cast<int32_t>(value));
      }
      return;
    case kStreamEventEnd:
      if (state_ == kReady || state_ == kClosed) {
        Close();
      } else {
        Fail(kFtpErrControlClosed);
      }
      return;
    default:
      return;
  }
}

int FTPC::GetWatchMask(EventStreamC* stream) {
  if (stream == control_ && state_ == kTransfer) {
    return kStreamEventStatus | kStreamEventEnd | kStreamMaskNoRead;
  }
  return kStreamEventReadable | kStreamEventStatus | kStreamEventEnd;
}

bool FTPC::ReadResponse() {
  if (state_ == kFailed || state_ == kClosed || control_ == nullptr) return false;
  char line[513];
  int64_t count = control_->read(line, 512);
  NetTrace(g_ftpTrace, "FTPC %p->ReadResponse() stream read returns %d\n",
           ArgListC().AddPointer(this).Add(static_cast<int>(count)));
  if (count <= 0) {
    if (state_ != kClosed) state_ = kFailed;
    return false;
  }
  line[count] = '\0';
  // A read of 512 bytes without the line's end leaves the rest of the line
  // for the next reads.
  const bool lineGoesOn = count == 512 && line[count - 1] != '\n';
  while (count > 0 && (line[count - 1] == '\r' || line[count - 1] == '\n')) line[--count] = '\0';
  if (++replyLines_ > kMostReplyLines) {
    // A reply that never ends would hold the run as long as the server
    // likes; one this long is no reply the client can use.
    Drop(kFtpErrReplyTooLong);
    return false;
  }
  if (inLongLine_) {
    // The rest of a line that began in an earlier read: never a line of
    // its own (its first digits are no code). A line without a code that
    // ended within the bound is no reply.
    inLongLine_ = lineGoesOn;
    if (!inLongLine_ && longLineWithoutCode_) {
      Fail(kFtpErrNoReplyCode);
      return false;
    }
    return true;
  }

  int32_t code = 0;
  int32_t digits = 0;
  while (digits < count && isdigit(static_cast<unsigned char>(line[digits])) && digits < 9) {
    code = code * 10 + (line[digits] - '0');
    ++digits;
  }

  // A line of the listing a STAT for a transfer returns.
  const bool listing = data_ != nullptr && lastCommand_ == kStat && pendingCode_ >= 210 &&
                       pendingCode_ <= 219 && code != pendingCode_;
  if (lineGoesOn) {
    // What the line is depends on its start: its rest is read and
    // counted, and a line that runs past the bound is too long.
    inLongLine_ = true;
    longLineWithoutCode_ = !listing && digits == 0 && pendingCode_ == 0;
    if (longLineWithoutCode_) return true;
  }
  if (listing) {
    // Its size.
    if (line[0] == '-' && count > 10) {
      unsigned long long size = 0;
      if (sscanf(line + 10, "%*s %*s %*s %llu", &size) == 1 ||
          sscanf(line + 10, "%*s %*s %llu", &size) == 1) {
        (void)data_->SetLength(static_cast<int64_t>(size));
      }
    }
    return true;
  }
  // A reply's first line begins with its code of three digits: a line
  // shorter than that ("22", "x", an empty line) is no reply.
  if ((digits == 0 || count < 3) && pendingCode_ == 0) {
    Fail(kFtpErrNoReplyCode);
    return false;
  }
  if (pendingCode_ == 0) {
    pendingCode_ = code;
    if (lastCommand_ == kGreeting && code / 100 != 2) {
      Fail(kFtpErrBadGreeting);
      return false;
    }
  }
  if (code != pendingCode_ || line[digits] != ' ') return true;

  const char* text = line + digits + 1;
  NetTrace(g_ftpTrace, "FTPC %p->ReadResponse(): %d from %s: \"%s\"\n",
           ArgListC().AddPointer(this).Add(code).Add(CommandName(lastCommand_)).Add(text));
  SetWaiting(false);
  PendingRequestAnswered();
  pendingCode_ = 0;
  replyLines_ = 0;
  lastCode_ = code;
  lastReplyText_ = text;
  if (code / 100 >= 3 && code / 100 <= 5) lastMessage_ = text;
  OnReply(code, text);
  return false;
}

void FTPC::LoggedIn() {
  if (overTls_) {
    // The data connections are to speak TLS as well.
    (void)SendCommand(kPbsz, "0");
  } else {
    (void)Restart(0);
  }
}

void FTPC::BadResponse(int32_t code) {
  NetTrace(g_ftpTrace, "FTPC %p->ReadResponse(): bad response %d\n",
           ArgListC().AddPointer(this).Add(code));
  Fail(kFtpErrUnexpectedReply);
}

bool FTPC::DemandsTls(int32_t code, std::string_view text) {
  if (code == 534) return true;
  if (code / 100 != 5) return false;
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"tls", "ssl", "encrypt"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

void FTPC::OnReply(int32_t code, const char* text) {
  const int32_t kind = code / 100;
  switch (lastCommand_) {
    case kGreeting:
      state_ = kConnected;
      if (code == 220) {
        StartRequest();
      } else if (code == 230) {
        LoggedIn();
      } else {
        Fail(kFtpErrBadGreeting);
      }
      return;
    case kUser:
      state_ = kConnected;
      if (kind == 3) {
        BasicCredentialC* basic = AsBasic(serverCredential_);
        if (basic == nullptr) {
          Fail(kFtpErrNoCredential);
        } else {
          (void)SendCommand(kPass, basic->Password());
        }
        return;
      }
      [[fallthrough]];
    case kPass:
      state_ = kConnected;
      if (kind == 2) {
        loginsRefused_ = 0;
        if (BasicCredentialC* basic = AsBasic(serverCredential_)) key_.SetUser(basic->User());
        LoggedIn();
      } else if (DemandsTls(code, text)) {
        // Another credential would be refused as well.
        tlsDemanded_ = true;
        Fail(kFtpErrLoginRefused);
      } else if (++loginsRefused_ >= kMostLogins) {
        // The same credential would be refused again and again.
        Fail(kFtpErrLoginRefused);
      } else {
        StartRequest();
      }
      return;
    case kPbsz:
    case kProt:
      state_ = kReady;
      if (kind != 2) {
        // Without protected data connections nothing can be sent.
        Fail(kFtpErrProtectionRefused);
      } else if (lastCommand_ == kPbsz) {
        (void)SendCommand(kProt, "P");
      } else {
        (void)Restart(0);
      }
      return;
    case kRest:
      state_ = kReady;
      if (kind != 3) restartSupported_ = false;
      if (data_ != nullptr && restartOffset_ != 0) {
        if (kind == 3) data_->StreamC::Notify(kStreamEventParam, kParamRange);
        (void)SendCommand(kRetr, data_->Path().c_str());
      } else {
        (void)SendCommand(kSite, "UMASK 022");
      }
      return;
    case kSite:
      state_ = kReady;
      StartRequest();
      return;
    case kType:
      state_ = kReady;
      if (kind != 2) {
        BadResponse(code);
      } else if (data_ != nullptr) {
        RequestTransfer();
      } else {
        (void)SendCommand(kPwd, nullptr);
      }
      return;
    case kPwd:
    case kMkd:
      if (code == 257) {
        lastMessage_ = ParseQuotedName(text);
        if (lastCommand_ == kPwd) currentDirectory_ = lastMessage_;
      }
      state_ = kReady;
      return;
    case kCwd:
      state_ = kReady;
      if (kind == 2) (void)SendCommand(kPwd, nullptr);
      return;
    case kSize: {
      state_ = kReady;
      unsigned long long size = 0;
      if (kind == 2 && data_ != nullptr && sscanf(text, "%llu", &size) == 1) {
        (void)data_->SetLength(static_cast<int64_t>(size));
        (void)SendCommand(kPasv, nullptr);
      } else if (data_ != nullptr) {
        (void)SendCommand(kStat, data_->Path().c_str());
      }
      return;
    }
    case kStat:
      state_ = kReady;
      SendPassive();
      return;
    case kPasv:
    case kEpsv: {
      state_ = kReady;
      std::string named;
      uint16_t port = 0;
      const bool extended = lastCommand_ == kEpsv;
      if (code != (extended ? 229 : 227) || !(extended ? ParseExtendedPassiveReply(text, &port)
                                                       : ParsePassiveReply(text, &named, &port))) {
        // No usable address: without one the transfer would end with
        // nothing sent as if it had gone well.
        BadResponse(code);
        return;
      }
      if (data_ == nullptr) return;
      if (overTls_ && tls_ == nullptr) {
        // No session to resume: no data goes in the clear instead.
        Fail(kFtpErrConnectionFailed);
        return;
      }
      // The data connection goes to the server of the control connection,
      // whatever host the reply named: a reply cannot send the file to a
      // third party.
      const std::string server = ServerAddress();
      if (!named.empty() && named != server && !namedHostLogged_) {
        namedHostLogged_ = true;
        (void)PostError(kFtpMsgPassiveHostIgnored, StatusDefaultText(kFtpMsgPassiveHostIgnored),
                        ArgListC().Add(server.c_str()).Add(named.c_str()));
      }
      int32_t command = kRetr;
      const std::string& path = data_->Path();
      if (data_->IsStore()) {
        command = kStor;
      } else if (path.empty() || path.back() == '/') {
        command = kList;
      }
      data_->SetDataAddress(server.c_str(), port);
      int32_t error = 0;
      if (!data_->Connect(&error, tls_)) {
        Fail(error != 0 ? error : kFtpErrConnectionFailed);
        return;
      }
      if (command == kRetr && restartSupported_ && data_->StartOffset() != 0) {
        (void)Restart(data_->StartOffset());
      } else {
        (void)SendCommand(command, path.empty() ? nullptr : path.c_str());
      }
      return;
    }
    case kList:
    case kRetr:
    case kStor:
      if (kind == 1) {
        if (data_ != nullptr) data_->SetTransferStarted();
        state_ = kTransfer;
        return;
      }
      state_ = kReady;
      if (data_ != nullptr && kind > 2) {
        Fail(kFtpErrTransferRefused);
      } else if (data_ != nullptr && data_->IsStore()) {
        // A final reply while the upload still holds its data stream (no
        // preliminary reply, or one the file has not yet followed whole):
        // the server cannot have the file, whatever it says.
        Fail(kNetErrAnsweredEarly);
      } else {
        DoneWith(doneWith_);
      }
      return;
    case kAbor:
    case kDele:
    case kRmd:
    case kSyst:
    case kRnfr:
    case kRnto:
      state_ = kReady;
      return;
    case kQuit:
      Close();
      return;
    default:
      BadResponse(code);
      return;
  }
}

FTPDataC::FTPDataC(StreamC* socket, const char* path, bool store, FTPC* control,
                   StreamWatcherC* watcher)
    : StreamC(watcher),
      socket_(socket),
      control_(control),
      path_(path != nullptr ? path : ""),
      store_(store) {
  NetTrace(g_ftpTrace, "FTPDataC::FTPDataC(%p, \"%s\", %s, %p, %p) @ %p\n",
           ArgListC()
               .AddPointer(socket)
               .Add(path_.c_str())
               .Add(store ? "PUT" : "GET")
               .AddPointer(control)
               .AddPointer(watcher)
               .AddPointer(this));
  if (socket_ != nullptr) socket_->SetWatcher(this);
}

FTPDataC::~FTPDataC() {
  NotifyDeleting();
  if (StreamC* socket = socket_) {
    socket_ = nullptr;
    tls_ = nullptr;
    socket->Destroy();
  }
  if (address_ != nullptr) address_->Destroy();
  NetTrace(g_ftpTrace, "FTPDataC::~FTPDataC() @ %p\n", ArgListC().AddPointer(this));
}

int64_t FTPDataC::read(void* buffer, int64_t length) {
  if (store_) {
    SetError(kNetErrWriteOnlyStream);
    return -1;
  }
  return socket_ != nullptr ? socket_->read(buffer, length) : -1;
}

int64_t FTPDataC::write(const void* buffer, int64_t length) {
  if (!store_) {
    SetError(kNetErrReadOnlyStream);
    return -1;
  }
  PendingRequestSending();
  return socket_ != nullptr ? socket_->write(buffer, length) : -1;
}

bool FTPDataC::Readable() { return !store_ && socket_ != nullptr && socket_->Readable(); }
bool FTPDataC::Writable() { return store_ && socket_ != nullptr && socket_->Writable(); }

bool FTPDataC::SetLength(int64_t size) {
  size_ = size;
  StreamC::Notify(kStreamEventParam, kParamLength);
  return true;
}

bool FTPDataC::SetParam(int code, const char* value) {
  if (code != kParamRange || value == nullptr) return false;
  memcpy(&startOffset_, value, sizeof startOffset_);
  return true;
}

const char* FTPDataC::GetParam(int code, int index) {
  if (index != 0) return nullptr;
  if (code == kParamWwwAuthenticate) return "FTP";
  if (code == kParamRange) return reinterpret_cast<const char*>(&startOffset_);
  return nullptr;
}

void FTPDataC::Cancel() {
  if (FTPC* control = control_) {
    control_ = nullptr;
    control->SetDataStream(nullptr);
    control->SetWatcher(nullptr);
    control->DoneWith(doneWith_);
  }
}

void FTPDataC::SetDataAddress(const char* host, uint16_t port) {
  if (address_ != nullptr) address_->Destroy();
  address_ = new InetAddressC(host, true);
  dataHost_ = host;
  port_ = port;
}

bool FTPDataC::EndStore() {
  if (!store_ || tls_ == nullptr) return true;
  if (!closeNotifySent_) {
    closeNotifySent_ = true;
    tls_->SendCloseNotify();
  }
  return tls_->Writable();
}

bool FTPDataC::Connect(int32_t* error, SSLStreamC* tlsOf) {
  *error = 0;
  if (address_ == nullptr) return false;
  if (StreamC* old = socket_) {
    socket_ = nullptr;
    tls_ = nullptr;
    old->Destroy();
  }
  connecting_ = true;
  auto* socket = new ClientSocketC(address_, port_, this, nullptr, 0);
  *error = socket->GetError();
  if (*error != 0) {
    socket->Destroy();
  } else if (tlsOf != nullptr) {
    // The same server name as the control connection's, so the session
    // resumes and the certificate is checked as there.
    tls_ = new SSLStreamC(socket, this);
    tls_->ResumeSessionOf(*tlsOf);
    (void)tls_->SetParam(kParamServerName, tlsOf->GetParam(kParamServerName, 0));
    socket_ = tls_;
  } else {
    socket_ = socket;
  }
  if (socket_ != nullptr) {
    socket_->SetWatcher(this);
    (void)socket_->SetParam(kStreamParamTimeout, "True");
  }
  connecting_ = false;
  return socket_ != nullptr;
}

void FTPDataC::Notify(EventStreamC* /*stream*/, int event, long value) {
  NetTrace(g_ftpTrace, "FTPDataC %p->Notify(%p, %x, %ld)\n",
           ArgListC().AddPointer(this).AddPointer(socket_).Add(event).Add(value));
  switch (event) {
    case kStreamEventConnected:
      connected_ = true;
      break;
    case kStreamEventReadable:
      if (store_) return;
      break;
    case kStreamEventWritable:
      if (!store_) return;
      break;
    case kStreamEventStatus:
      if (connecting_) return;
      if (control_ != nullptr) control_->Notify(this, event, value);
      break;
    case kStreamEventEnd:
      connected_ = false;
      break;
    default:
      break;
  }
  StreamC::Notify(event, value);
}

int FTPDataC::GetWatchMask(EventStreamC* /*stream*/) {
  constexpr int kOwn = kStreamEventConnected | kStreamEventStatus | kStreamEventEnd;
  if (watcher_ == nullptr || !connected_) return kOwn;
  int mask = EventStreamC::GetEventMask();
  if (!transferStarted_) {
    mask &= ~(kStreamEventConnected | kStreamEventReadable | kStreamEventWritable |
              kStreamEventStatus | kStreamEventEnd);
  }
  return mask | kOwn;
}

namespace {
std::string DecodeRetrievePath(const char* path) {
  std::string out;
  if (path == nullptr) return out;
  if (*path == '/') ++path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '%' && HexDigitValue(p[1]) >= 0 && HexDigitValue(p[2]) >= 0) {
      const int value = HexDigitValue(p[1]) * 16 + HexDigitValue(p[2]);
      if (value != 0) {
        out += static_cast<char>(value);
        p += 2;
        continue;
      }
    }
    out += *p;
  }
  return out;
}
}  // namespace

FTPGetC::FTPGetC(FTPC* control, const char* path, StreamWatcherC* watcher)
    : FTPDataC(nullptr, DecodeRetrievePath(path).c_str(), false, control, watcher) {
  NetTrace(
      g_ftpTrace, "FTPGetC::FTPGetC(%p, \"%s\", %p, %p) @ %p\n",
      ArgListC().AddPointer(control).Add(path).AddPointer(watcher).AddPointer(socket_).AddPointer(
          this));
  doneWith_ = true;
  if (control_ != nullptr) {
    control_->SetDataStream(this);
    control_->SetWatcher(this);
  }
}

int32_t MakeFTPConnection(const NetTargetT& target, const NetTargetT& /*server*/,
                          const NetTargetT* /*proxy*/, const char* /*referer*/,
                          RequestOptionsC* options, const CredentialC* serverCredential,
                          const CredentialC* /*proxyCredential*/, StreamC** top,
                          PersistC** connection, const char** kind) {
  const bool tls = target.defaultPort == kFtpsDefaultPort;
  if (target.defaultPort != 21 && !tls) return kNetErrUnsupportedScheme;
  // FTP connects directly, never through a proxy.
  *kind = tls ? "FTPS" : "FTP";
  *top = GetPersistentConnectionPool()->GetSocket(target, nullptr);
  int32_t code = (*top)->GetError();
  SSLStreamC* secure = nullptr;
  if (code == 0 && tls) {
    // TLS from the first byte; the server's name as HTTPS gives it (an
    // IPv6 literal without its brackets). Every data connection of the
    // session resumes this connection's session (as servers demand).
    secure = new SSLStreamC(*top, nullptr, true);
    *top = secure;
    std::string name = target.host != nullptr ? target.host : "";
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
      name = name.substr(1, name.size() - 2);
    }
    (void)secure->SetParam(kParamServerName, name.c_str());
    code = secure->GetError();
  }
  if (code == 0) {
    *top = new BufferedStreamC(*top, 512, nullptr);
    code = (*top)->GetError();
  }
  if (code == 0) {
    auto* ftp = new FTPC(*top, &target, options, serverCredential, secure);
    *top = ftp;
    code = ftp->GetError();
    if (code == 0) *connection = ftp;
  }
  return code;
}

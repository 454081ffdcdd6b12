// The libcurl upload path: every file of the working directory matching
// the pattern goes to the upload location followed by '/' and its escaped
// name, over one easy handle per attempt. libcurl is one more carrier of
// the delivery rules (uploader/net/DeliveryC.h): CurlCarrierC below gives
// the rules what it asks of any carrier (what the server holds under a
// name, a store, a size, a move, a removal, a folder test and creation;
// on FTP each command is one request whose replies are read back), and the
// rules decide the rest, as for the own stack. A local folder ("file:")
// never comes here: the own local-folder code writes it (UplUploadFiles).
//
// A transfer counts as done only when the whole file went out and the
// final answer was 2xx; any other end stops the attempt with 0x3E, is
// logged with the server and the reason, and leaves the file in place. A
// refusal names who answered: the URL (without user and password), or
// the proxy, by its address, for its own 407 and its refusal of a tunnel.
// A redirection is a refusal (libcurl follows none), so the credential
// never goes to another server. An answer that ends badly after its
// headers (a body shorter than its length, a broken chunk) does not undo
// a whole request that the server
// accepted. Every request goes where libcurl itself sends it in this
// environment, through the proxy its own rules take from the environment
// (the log names it), and every wait has an end: the names on the way (the
// server's, the proxy's) are looked up by the own resolver within
// NetworkTimeout, a stop request ends that lookup at once, and a name's
// several addresses are dialled as the own stack dials them
// (UplCurlRoute.h); the connect and a stalled transfer
// (less than a byte a second) end after NetworkTimeout seconds, as does
// the wait for each FTP reply (the final answer to a file included); an
// HTTP answer's headers must be complete within kResponseDeadlineFactor
// times that once the file is out, and its body within as long again once
// its headers ended (past it the
// transfer ends; whether the file was delivered is judged by the request
// and the status, as for a cut body); an HTTP answer
// of more than 1,000 header lines or 1 MiB of headers is refused. A PASV
// reply's address is never dialled (the control connection's server is).
// An FTP session whose transfer failed is closed without QUIT, so a
// server that stopped answering costs one deadline, not a second one. One
// still open at the end gets its QUIT, as on the own network stack, but
// its answer is not waited for: the files are delivered by then, and a
// server that never answers holds the run no longer.
// libcurl waits through the thread's message queue, as the own network
// stack does, returning to it at least every 100 ms, also for an FTP
// server's final answer to a file, which is handed to libcurl only once it
// came whole (libcurl reads it in a wait of its own, which a trickled reply
// would hold): the run's windows take their keys and clicks meanwhile, and
// a stop of the run (or its user's cancel) ends the transfer at once. FTP
// commands of the delivery rules go before a request's own (CURLOPT_QUOTE),
// in libcurl's state machine and so through the same loop; paths are sent
// whole from the login folder (no CWD), as the own stack sends them.
// Only a body of 1 MiB or more asks "Expect: 100-continue", and a 417 to it
// is answered by sending the request once more without. The requests of
// an attempt share the connection libcurl keeps while the server keeps it
// open (a handshake bound to the connection, NTLM's, runs on it once). A
// request whose kept-alive connection was closed or reset under it before
// any of its answer came goes once more on a new connection (PUT, DELETE
// and the safe methods; not a conditional store), and every request
// carries the whole file, also one sent once more.
// The user's password goes only in answer to a server's challenge, with
// the strongest scheme offered of those the own network stack answers
// (Negotiate with the account's ticket, then NTLM or Basic); without a user, the account's ticket
// answers Negotiate, and no other scheme is answered; a proxy (libcurl's own, from the
// environment) gets credentials only when its address carries an identity, and only once it asked.
// libcurl answers a challenge only once the header callback let it through
// (UplCurlChallenge.h): an NTLM or Negotiate token the own stack's check
// refuses, an NTLM challenge libcurl would answer with NTLMv1 or whose
// answer could not hold its target information ends the transfer unanswered,
// and an NTLM answer goes once: a 401 (or 407) to it ends the transfer.
// A proxy's answer to CONNECT (a 407 on the way, the 200 that opens the
// tunnel) is the proxy's, never the server's: only the answer that comes
// through the tunnel is judged as the server's. An ftp:// location through
// an HTTP proxy goes by the proxy's own FTP client, which libcurl asks in
// HTTP (as curl does): the proxy stores a file under a name (making the
// folders on its way) and gives one back, and renames and removes
// nothing, so the file goes under its name once, after a look; the FTP
// login goes only once the proxy asked for it (its Basic challenge), and
// then with the attempt's later requests.
// White space in the location is escaped as on the own network stack. The UploadProxy option is not
// used here, and the log says so beside the proxy that is. Peer and host verification are on unless
// CurlSSLVerifyPeer / CurlSSLVerifyHost say "false"; host verification is 2, never 1. With the peer
// verified, the revocation of its chain is checked within the handshake as the own stack checks it
// (CheckCertificateRevocation). Names, paths and URLs are strings of any length, sizes 64-bit.
#include <curl/curl.h>
#include <poll.h>
#include <strings.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors/ErrCatalog.h"
#include "common/text/CStrings.h"
#include "config/EnvPreferencesC.h"
#include "config/options/SharedOptions.h"
#include "os/errors/Win32Error.h"
#include "os/msgqueue/MessageQueueI.h"
#include "os/process/KeptEnvironment.h"
#include "os/sspi/KdcWaits.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "os/text/AsciiCase.h"
#include "platform/Base64.h"
#include "platform/FileServiceC.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/FileWildcardListerC.h"
#include "uploader/UplCurlAuth.h"
#include "uploader/UplCurlChallenge.h"
#include "uploader/UplCurlRoute.h"
#include "uploader/UplFailureCause.h"
#include "uploader/UplModule.h"
#include "uploader/UplStampedName.h"
#include "uploader/UplUploaderC.h"
#include "uploader/lki_NetControlC.h"
#include "uploader/net/DeliveryC.h"
#include "uploader/net/NetOptions.h"
#include "uploader/net/dirs/FTPDirC.h"
#include "uploader/net/dirs/HTTPDirC.h"
#include "uploader/net/dirs/KeptNames.h"
#include "uploader/net/ftp/FTPC.h"
#include "uploader/net/http/HTTPReason.h"
#include "uploader/net/streams/FileC.h"
#include "uploader/net/streams/PendingRequest.h"
#include "uploader/net/streams/SocketC.h"
#include "uploader/net/streams/StreamC.h"
#include "uploader/net/tls/SChannelC.h"
#include "uploader/net/tls/SSLStreamC.h"
#include "uploader/net/url/NetLocationC.h"
#include "uploader/net/url/URLC.h"

namespace {

std::string Ansi(const StringC& text) { return UplAnsi(text); }

// The server's answer to a PUT is not the program's output.
size_t DiscardAnswer(char* /*data*/, size_t size, size_t count, void* /*user*/) {
  return size * count;
}

// The file a request's body is read from. Every request libcurl sends
// carries the whole file: libcurl rewinds it (OnSeekBody) where it knows
// it must, and before each request (OnRequest) what was read for an
// earlier one is read again from the start, so that no request sent once
// more on a new connection goes on where a dropped one left off. A file
// that cannot be read from its start again ends the attempt at once.
struct BodyT {
  FILE* stream = nullptr;
  curl_off_t read = 0;     // handed to libcurl since the last rewind
  bool ended = false;      // libcurl met the file's end
  curl_off_t size = -1;    // the file's, where it is sent
  bool requested = false;  // the request went on a connection that is up
  bool unrewindable = false;
  CurlRouteC* route = nullptr;  // told when the connection is up
  // The last request libcurl sent is a CONNECT: the answer to it is the
  // proxy's (its tunnel's), never the server's.
  bool tunnelAsked = false;
  // A request carried credentials for the server (an Authorization line):
  // a 401 then refused them, else the server asked for what was not sent.
  bool credentialsSent = false;
  // One of them was formed from the password (Basic's, NTLM's answer).
  bool passwordSent = false;
};

size_t OnReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto* body = static_cast<BodyT*>(user);
  const size_t got = fread(buffer, 1, size * count, body->stream);
  if (got == 0 && ferror(body->stream) != 0) return CURL_READFUNC_ABORT;
  body->read += static_cast<curl_off_t>(got);
  if (got == 0) {
    body->ended = true;
    PendingRequestDataSent();
  }
  return got;
}

// What an HTTP request's Authorization line carries (a
// Proxy-Authorization line is the proxy's, not the server's).
enum class SentCredentialE { kNone, kToken, kPassword };

SentCredentialE SentCredential(std::string_view headers) {
  constexpr std::string_view kName = "\nAuthorization:";
  for (size_t at = headers.find('\n'); at != std::string_view::npos;
       at = headers.find('\n', at + 1)) {
    if (headers.size() - at < kName.size() ||
        strncasecmp(headers.data() + at, kName.data(), kName.size()) != 0) {
      continue;
    }
    std::string_view value = headers.substr(at + kName.size());
    value = value.substr(0, value.find_first_of("\r\n"));
    while (value.starts_with(' ')) value.remove_prefix(1);
    const std::string_view scheme = value.substr(0, value.find(' '));
    if (EqualsIgnoringAsciiCase(scheme, "Basic")) return SentCredentialE::kPassword;
    if (EqualsIgnoringAsciiCase(scheme, "NTLM") && scheme.size() < value.size()) {
      // Of NTLM's messages only the last, the answer to the challenge
      // (type 3), is formed from the password.
      const std::string token(value.substr(scheme.size() + 1, 16));
      int length = 0;
      std::unique_ptr<uint8_t[]> bytes(Base64Decode(token.c_str(), &length));
      if (bytes != nullptr && length >= 12 && bytes[8] == 3 && bytes[9] == 0 && bytes[10] == 0 &&
          bytes[11] == 0) {
        return SentCredentialE::kPassword;
      }
    }
    return SentCredentialE::kToken;
  }
  return SentCredentialE::kNone;
}

// Within curl_multi_perform (curl_easy_perform) of a transfer that has
// not seen a stop of the run: libcurl's callbacks run on the run's own
// thread, only there.
bool g_transferGoesOn = false;

// What libcurl tells of the exchange: the request it sent (an HTTP
// request line without its version, an FTP command), its data going out
// and the server's answer coming in, noted for a run that is stopped in
// the middle of it (PendingRequest.h).
int OnExchange(CURL* /*handle*/, curl_infotype type, char* data, size_t size, void* user) {
  switch (type) {
    case CURLINFO_HEADER_OUT: {
      // libcurl tells of a request once it went out: within a transfer that
      // has not seen a stop yet, it is what the run waits for though the
      // stop came meanwhile. Outside one (a goodbye as a connection is
      // closed) it is not.
      const auto went = g_transferGoesOn ? &PendingRequestWent : &PendingRequestSent;
      const std::string_view text(data, size);
      // A login's password is never copied.
      if (text.size() >= 4 && strncasecmp(text.data(), "PASS", 4) == 0) {
        went("PASS", false);
        break;
      }
      std::string request(text.substr(0, text.find_first_of("\r\n")));
      if (auto* body = static_cast<BodyT*>(user); body != nullptr) {
        body->tunnelAsked = request.rfind("CONNECT ", 0) == 0;
        const SentCredentialE sent = SentCredential(text);
        body->credentialsSent = body->credentialsSent || sent != SentCredentialE::kNone;
        body->passwordSent = body->passwordSent || sent == SentCredentialE::kPassword;
      }
      const size_t version = request.rfind(" HTTP/");
      if (version != std::string::npos) request.erase(version);
      went(request, false);
      break;
    }
    case CURLINFO_DATA_OUT:
      // The last bytes of the file are going (libcurl read them before it
      // sends them, and it need not look past them for the file's end).
      if (const auto* body = static_cast<const BodyT*>(user);
          body != nullptr && (body->ended || (body->size >= 0 && body->read >= body->size))) {
        PendingRequestDataSent();
      } else {
        PendingRequestSending();
      }
      break;
    case CURLINFO_HEADER_IN:
      PendingRequestAnswered();
      break;
    default:
      break;
  }
  return 0;
}

int OnSeekBody(void* user, curl_off_t offset, int origin) {
  auto* body = static_cast<BodyT*>(user);
  if (origin != SEEK_SET || fseeko(body->stream, offset, SEEK_SET) != 0) {
    body->unrewindable = true;
    return CURL_SEEKFUNC_FAIL;
  }
  body->read = offset;
  body->ended = false;
  return CURL_SEEKFUNC_OK;
}

int OnRequest(void* user, char* /*primaryIp*/, char* /*localIp*/, int /*primaryPort*/,
              int /*localPort*/) {
  auto* body = static_cast<BodyT*>(user);
  if (body->route != nullptr) body->route->Connected();
  body->requested = true;
  if (body->read == 0) return CURL_PREREQFUNC_OK;
  if (fseeko(body->stream, 0, SEEK_SET) != 0) {
    body->unrewindable = true;
    return CURL_PREREQFUNC_ABORT;
  }
  body->read = 0;
  body->ended = false;
  return CURL_PREREQFUNC_OK;
}

// What the callbacks of one transfer watch.
struct ExchangeT {
  curl_off_t size = 0;   // the file's
  int64_t deadline = 0;  // seconds the answer may take once the file is out; 0 none
  bool sent = false;     // the whole file is out
  std::chrono::steady_clock::time_point sentAt;
  long status = 0;  // of the last HTTP status line
  // The answer being read is the proxy's to CONNECT (libcurl hands it to
  // the header callback too): its challenge is checked as any other, but
  // its end is not the server's answer, which comes through the tunnel.
  const BodyT* body = nullptr;  // tells which request was sent last
  bool tunnel = false;
  bool headersDone = false;  // a final (not 1xx) HTTP answer's headers ended
  std::chrono::steady_clock::time_point headersAt;
  int32_t lines = 0;  // header lines of the answer (FTP: reply lines of the file)
  int64_t bytes = 0;
  bool flooded = false;   // past the header caps
  bool late = false;      // past the deadline
  bool bodyLate = false;  // the answer's body past its deadline
  // Authentication, [0] the server's, [1] the proxy's: an NTLM challenge
  // libcurl was let answer (its answer goes with the next request), and
  // what ended the exchange: a challenge not let through, or a refusal of
  // the NTLM answer (401 or 407 to it).
  bool ntlmAnswered[2] = {false, false};
  size_t ntlmRoom = 0;  // the most target information an NTLM answer can hold
  CurlChallengeT refused;
  bool ntlmAnswerRefused = false;
  bool byProxy = false;  // the proxy's challenge or refusal ended it
  // Only the headers of the final answer are wanted (RequestT::headersOnly
  // with a method): a body whose end is not known is not waited for
  // (endedAtHeaders); the last answer's length (-1 without one) and
  // whether it is chunked tell.
  bool headersOnly = false;
  bool endedAtHeaders = false;
  long long length = -1;
  bool chunked = false;
  // FTP: the final reply lines of the request, in order ("213 1234");
  // HTTP: the last answer's Allow header.
  bool ftp = false;
  std::vector<std::string> replies;
  std::string allow;
  bool encoded = false;  // HTTP: the last answer names a Content-Encoding
};

// The most reply lines of one FTP request that are kept.
constexpr size_t kMostRepliesKept = 64;

// An FTP transfer's wait for the server's final answer to the file (its
// 226). libcurl waits for that answer in a poll of its own, outside the
// multi interface: the run's messages would wait meanwhile, and a stop or
// a cancel would be seen only between its one-second laps. So the wait is
// done here first, through the thread's message queue, from the moment
// the data connection closes after the whole file: it ends when the
// control connection has something to read (libcurl then reads the
// answer at once), when the run is told to stop, or after NetworkTimeout.
// The last two shut the control connection, so that libcurl's own wait
// ends at once too.
struct FinalAnswerT {
  const BodyT* body = nullptr;
  curl_off_t size = 0;  // the file's
  int64_t seconds = 0;  // NetworkTimeout; 0: libcurl's own bound alone
  // The control connection speaks TLS (ftps://): its bytes are records,
  // which only libcurl reads, so any of them ends the wait.
  bool tls = false;
  bool waited = false;  // once per transfer
  bool stopped = false;
  bool late = false;
};

// The sockets libcurl holds open, whichever of its handles closes them
// (the multi handle closes the connections it kept when it goes), and
// the FTP transfer under way, if any.
struct OpenSocketsT {
  std::vector<curl_socket_t> open;
  FinalAnswerT* finalAnswer = nullptr;
};

curl_socket_t OnOpenSocket(void* user, curlsocktype /*purpose*/, struct curl_sockaddr* address) {
  const int fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  static_cast<OpenSocketsT*>(user)->open.push_back(fd);
  return fd;
}

// The longest a wait for libcurl's sockets lasts before the window layer's
// messages and libcurl are seen to again, whether libcurl watches sockets
// or none (its own thread looks up a name).
constexpr long kLongestWaitMs = 100;
constexpr long kWaitWithoutSocketsMs = 100;

// Whether the bytes waiting on fd hold a whole final FTP reply line (a
// code, a blank and a line end), or the connection's end or an error:
// libcurl can then read without waiting.
bool WholeReplyWaiting(curl_socket_t fd) {
  char buffer[8192];
  const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
  if (got == 0) return true;
  if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  // A reply longer than this is read by libcurl, which bounds its lines.
  if (static_cast<size_t>(got) == sizeof buffer) return true;
  const std::string_view bytes(buffer, static_cast<size_t>(got));
  size_t start = 0;
  for (size_t end = bytes.find('\n'); end != std::string_view::npos;
       start = end + 1, end = bytes.find('\n', start)) {
    const std::string_view line = bytes.substr(start, end - start);
    if (line.size() >= 4 && isdigit(static_cast<unsigned char>(line[0])) != 0 &&
        isdigit(static_cast<unsigned char>(line[1])) != 0 &&
        isdigit(static_cast<unsigned char>(line[2])) != 0 && line[3] == ' ') {
      return true;
    }
  }
  return false;
}

// The wait for the final answer on the sockets still open (the control
// connection), pumping the thread's messages: until a whole reply is
// there to read (a reply trickled byte by byte is waited for here, not in
// libcurl's own wait), the run is told to stop, or NetworkTimeout passed.
void WaitForFinalAnswer(const std::vector<curl_socket_t>& open, FinalAnswerT* answer) {
  MessageQueueI& queue = ThreadMessageQueue();
  std::vector<struct pollfd> fds;
  for (const curl_socket_t fd : open) fds.push_back({fd, POLLIN, 0});
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (StreamRegistryC::StopFlag()) {
      answer->stopped = true;
      break;
    }
    bool partial = false;
    for (struct pollfd& fd : fds) {
      fd.revents = 0;
      if (poll(&fd, 1, 0) == 0) continue;
      if (answer->tls || WholeReplyWaiting(fd.fd)) return;
      partial = true;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    if (answer->seconds > 0 && waited >= answer->seconds * 1000) {
      answer->late = true;
      break;
    }
    const int64_t left = answer->seconds > 0 ? answer->seconds * 1000 - waited : kLongestWaitMs;
    const auto wait = static_cast<uint32_t>(std::min<int64_t>(left, kLongestWaitMs));
    if (partial) {
      // Part of a reply is there: the rest is looked for again shortly.
      (void)queue.MsgWaitForMultipleObjects(0, nullptr, false, wait, kQsAllInput);
    } else {
      (void)queue.MsgWaitForPollFds(fds.data(), static_cast<uint32_t>(fds.size()), wait,
                                    kQsAllInput, 0);
    }
    (void)GUIStreamC::DispatchWaiting();
  }
  for (const curl_socket_t fd : open) (void)shutdown(fd, SHUT_RDWR);
}

int OnCloseSocket(void* user, curl_socket_t fd) {
  auto* sockets = static_cast<OpenSocketsT*>(user);
  std::vector<curl_socket_t>& open = sockets->open;
  open.erase(std::remove(open.begin(), open.end(), fd), open.end());
  const int closed = close(fd);
  // The data connection of an FTP upload closes once the whole file went:
  // the server's final answer comes next on the control connection.
  FinalAnswerT* answer = sockets->finalAnswer;
  if (answer != nullptr && !answer->waited && answer->body->requested &&
      (answer->body->ended || answer->body->read >= answer->size) && !open.empty()) {
    answer->waited = true;
    WaitForFinalAnswer(open, answer);
  }
  return closed;
}

// Before the handles go: every connection libcurl still holds is shut for
// reading. Its goodbye (an FTP session's QUIT) still goes out, and the
// wait for the answer ends at once, whatever the server does: libcurl
// would wait for it as long as the last transfer's reply deadline, without
// the run's messages and past a stop. An HTTP connection has no goodbye.
void EndWithoutWaitingForGoodbyes(const OpenSocketsT& sockets) {
  for (const curl_socket_t fd : sockets.open) (void)shutdown(fd, SHUT_RD);
}

constexpr int32_t kMaxHeaderLines = 1000;
// Bodies from this size on are sent with "Expect: 100-continue".
constexpr curl_off_t kExpectThreshold = 1024 * 1024;
constexpr int64_t kMaxHeaderBytes = 1024 * 1024;

// The value of the header line when it is named name (any case), else null.
std::optional<std::string> HeaderValue(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':' ||
      strncasecmp(line.data(), name.data(), name.size()) != 0) {
    return std::nullopt;
  }
  std::string value(line.substr(name.size() + 1));
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
  return value;
}

// A challenge of the answer's status (401: the server's, 407: the
// proxy's) before libcurl answers it: false (the transfer ends) for one
// that may not be answered. An NTLM challenge let through is noted, so
// that a refusal of its answer ends the exchange.
bool LetAnswer(ExchangeT* exchange, std::string_view line) {
  const bool proxy = exchange->status == 407;
  if (!proxy && exchange->status != 401) return true;
  const std::optional<std::string> value =
      HeaderValue(line, proxy ? "Proxy-Authenticate" : "WWW-Authenticate");
  if (!value) return true;
  const CurlChallengeT checked = CheckCurlChallenge(value->c_str(), exchange->ntlmRoom);
  if (checked.kind != CurlChallengeE::kNone && checked.kind != CurlChallengeE::kAnswerable) {
    exchange->refused = checked;
    exchange->byProxy = proxy;
    return false;
  }
  if (checked.ntlm) exchange->ntlmAnswered[proxy ? 1 : 0] = true;
  return true;
}

// Whether the body of the answer whose headers just ended is read to its
// end at once: none (1xx, 204, 304), or a short one of a known length. A
// challenge's body is always read: libcurl answers it on that connection.
bool BodyEndsSoon(const ExchangeT& exchange) {
  constexpr long long kLongestRead = 64 * 1024;
  const long status = exchange.status;
  if (status == 204 || status == 304 || status == 401 || status == 407) return true;
  return !exchange.chunked && exchange.length >= 0 && exchange.length <= kLongestRead;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<ExchangeT*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (exchange->ftp && length >= 4 && isdigit(static_cast<unsigned char>(line[0])) != 0 &&
      isdigit(static_cast<unsigned char>(line[1])) != 0 &&
      isdigit(static_cast<unsigned char>(line[2])) != 0 && line[3] == ' ' &&
      exchange->replies.size() < kMostRepliesKept) {
    // A reply's last line: its code and text.
    std::string reply(line);
    while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n')) reply.pop_back();
    exchange->replies.push_back(reply);
  }
  if (const std::optional<std::string> allow = HeaderValue(line, "Allow")) exchange->allow = *allow;
  if (HeaderValue(line, "Content-Encoding")) exchange->encoded = true;
  if (line.rfind("HTTP/", 0) == 0) {
    // The answer to a new request (after a 401) counts afresh; interim
    // answers (100) count with the final one, so endless ones end too.
    if (exchange->status >= 200) {
      exchange->lines = 0;
      exchange->bytes = 0;
    }
    exchange->headersDone = false;
    exchange->tunnel = exchange->body != nullptr && exchange->body->tunnelAsked;
    exchange->allow.clear();
    exchange->encoded = false;
    exchange->length = -1;
    exchange->chunked = false;
    const size_t space = line.find(' ');
    exchange->status =
        space == std::string_view::npos ? 0 : strtol(line.data() + space + 1, nullptr, 10);
    // A server (or proxy) that asks again after its NTLM challenge was
    // answered refused the answer: one answer per exchange, however often
    // it hands out another challenge.
    const int side = exchange->status == 407 ? 1 : exchange->status == 401 ? 0 : -1;
    if (side >= 0 && exchange->ntlmAnswered[side]) {
      exchange->ntlmAnswerRefused = true;
      exchange->byProxy = side == 1;
      return 0;  // ends the transfer
    }
  } else if (line == "\r\n" || line == "\n") {
    if (exchange->status >= 200 && !exchange->tunnel) {
      exchange->headersDone = true;
      exchange->headersAt = std::chrono::steady_clock::now();
      if (exchange->headersOnly && !BodyEndsSoon(*exchange)) {
        exchange->endedAtHeaders = true;
        return 0;  // ends the transfer; libcurl closes the connection
      }
    }
    return length;
  }
  if (const std::optional<std::string> value = HeaderValue(line, "Content-Length")) {
    exchange->length = strtoll(value->c_str(), nullptr, 10);
  }
  if (const std::optional<std::string> value = HeaderValue(line, "Transfer-Encoding")) {
    std::string lower = *value;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    exchange->chunked = exchange->chunked || lower.find("chunked") != std::string::npos;
  }
  exchange->bytes += static_cast<int64_t>(length);
  if (++exchange->lines > kMaxHeaderLines || exchange->bytes > kMaxHeaderBytes) {
    exchange->flooded = true;
    return 0;  // ends the transfer
  }
  if (!LetAnswer(exchange, line)) return 0;  // ends the transfer
  return length;
}

int OnProgress(void* user, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/, curl_off_t /*ultotal*/,
               curl_off_t ulnow) {
  auto* exchange = static_cast<ExchangeT*>(user);
  if (exchange->deadline <= 0) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (exchange->headersDone) {
    // However steadily the body trickles, it ends within the deadline.
    if (now - exchange->headersAt <= std::chrono::seconds(exchange->deadline)) return 0;
    exchange->bodyLate = true;
    return 1;  // ends the transfer
  }
  if (ulnow < exchange->size) return 0;
  if (!exchange->sent) {
    exchange->sent = true;
    exchange->sentAt = now;
    return 0;
  }
  if (now - exchange->sentAt > std::chrono::seconds(exchange->deadline)) {
    exchange->late = true;
    return 1;  // ends the transfer
  }
  return 0;
}

// This computer's name without its domain, as libcurl names it in an NTLM
// answer.
std::string ShortHostName() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0) return "";
  std::string host = name;
  return host.substr(0, host.find('.'));
}

// A failure of this path as the log says it, and as the attempt's cause.
void LogCurlFailure(const std::string& why) {
  // A stop in the middle of an exchange is told as that instead.
  if (UplCauseTellStop()) return;
  UplCauseWhy(why);
  UplLog(kUplMsgCurlFailed, why.c_str());
}

// "host:port", as the log names a server ("[address]:port" for IPv6).
std::string HostAndPort(std::string host, long port) {
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + std::to_string(port);
}

std::string ServerOf(const URLC& parsed) {
  return HostAndPort(parsed.Host() != nullptr ? parsed.Host() : "", parsed.Port());
}

// Where a TLS handshake with a trusted certificate failed on host's name:
// the names the certificate is for, as libcurl gathered its fields
// (CURLOPT_CERTINFO; UplCertificateNamesNotFor); empty where it gathered
// none (the handshake failed before) or one of them fits host (what it
// gathered is an earlier connection's).
std::string MismatchedCertificateNames(CURL* handle, const std::string& host) {
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr ||
      info->num_of_certs < 1) {
    return "";
  }
  std::vector<std::string> fields;
  for (const curl_slist* field = info->certinfo[0]; field != nullptr; field = field->next)
    fields.emplace_back(field->data);
  return UplCertificateNamesNotFor(fields, host);
}

// The URL whose answer the handle holds, without user and password.
std::string AnsweredUrl(CURL* handle, const NetLocationC& location) {
  URLC answered(location.Url());
  char* effective = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
      effective != nullptr) {
    answered.Parse(effective, nullptr);
  }
  answered.SetUser(nullptr);
  answered.SetPassword(nullptr);
  const CStringHolderT text(answered.Compose(false));
  return text != nullptr ? text.get() : ServerOf(answered);
}

// The proxy whose answer the handle holds: its last connection went to
// the proxy, so its address names it (and never a password the proxy's
// URL in the environment may hold).
std::string ProxyName(CURL* handle) {
  char* address = nullptr;
  long port = 0;
  curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &address);
  curl_easy_getinfo(handle, CURLINFO_PRIMARY_PORT, &port);
  return HostAndPort(address != nullptr ? address : "", port);
}

// Whether libcurl's words of a failed TLS handshake say that the server
// refused the versions offered (its protocol-version alert) or chose one
// older than any offered.
bool TlsVersionRefused(const char* details) {
  return strstr(details, "alert protocol version") != nullptr ||
         strstr(details, "unsupported protocol") != nullptr;
}

// The proxy's own refusal, status of its answer.
std::string ProxyAnsweredText(CURL* handle, long status) {
  std::string text = "The proxy " + ProxyName(handle) + " answered " + std::to_string(status);
  const char* phrase = HTTPReasonPhrase(static_cast<int>(status));
  if (phrase[0] != '\0') text.append(" ").append(phrase);
  return text;
}

// Sets a text option only when it is not empty.
void SetText(CURL* handle, CURLoption option, const std::string& value) {
  if (!value.empty()) curl_easy_setopt(handle, option, value.c_str());
}

// curl_easy_perform's transfer, whose waits on the server go through the
// thread's message queue: the run's window messages (an open menu's keys
// and clicks) are handled meanwhile, as on the own network stack, and a
// stop of the run ends the transfer (stopped set). multi keeps the
// connections from one transfer to the next, as the handle's own would;
// without it libcurl waits on its own.
CURLcode PerformPumping(CURLM* multi, CURL* handle, bool* stopped) {
  // A request asked for after a stop does not go out: libcurl's first step
  // would send it before the stop is looked at again.
  if (StreamRegistryC::StopFlag()) {
    *stopped = true;
    return CURLE_ABORTED_BY_CALLBACK;
  }
  if (multi == nullptr || curl_multi_add_handle(multi, handle) != CURLM_OK) {
    g_transferGoesOn = true;
    const CURLcode result = curl_easy_perform(handle);
    g_transferGoesOn = false;
    return result;
  }
  MessageQueueI& queue = ThreadMessageQueue();
  CURLMcode code = CURLM_OK;
  for (;;) {
    int running = 0;
    g_transferGoesOn = true;
    code = curl_multi_perform(multi, &running);
    g_transferGoesOn = false;
    if (code != CURLM_OK || running == 0) break;
    if (StreamRegistryC::StopFlag()) {
      *stopped = true;
      break;
    }
    fd_set read;
    fd_set write;
    fd_set error;
    FD_ZERO(&read);
    FD_ZERO(&write);
    FD_ZERO(&error);
    int highest = -1;
    (void)curl_multi_fdset(multi, &read, &write, &error, &highest);
    std::vector<struct pollfd> fds;
    for (int fd = 0; fd <= highest; ++fd) {
      short events = 0;
      if (FD_ISSET(fd, &read)) events |= POLLIN;
      if (FD_ISSET(fd, &write)) events |= POLLOUT;
      if (FD_ISSET(fd, &error)) events |= POLLPRI;
      if (events != 0) fds.push_back({fd, events, 0});
    }
    long timeout = -1;
    (void)curl_multi_timeout(multi, &timeout);
    const long longest = fds.empty() ? kWaitWithoutSocketsMs : kLongestWaitMs;
    const auto wait = static_cast<uint32_t>(timeout < 0 ? longest : std::min(timeout, longest));
    if (fds.empty()) {
      (void)queue.MsgWaitForMultipleObjects(0, nullptr, false, wait, kQsAllInput);
    } else {
      (void)queue.MsgWaitForPollFds(fds.data(), static_cast<uint32_t>(fds.size()), wait,
                                    kQsAllInput, 0);
    }
    (void)GUIStreamC::DispatchWaiting();
  }
  CURLcode result = CURLE_OK;
  if (code != CURLM_OK) {
    result = code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
  } else if (*stopped) {
    result = CURLE_ABORTED_BY_CALLBACK;
  }
  int left = 0;
  while (CURLMsg* done = curl_multi_info_read(multi, &left)) {
    if (done->msg == CURLMSG_DONE && done->easy_handle == handle) result = done->data.result;
  }
  (void)curl_multi_remove_handle(multi, handle);
  return result;
}

// What one request over the handle is, and what came of it.
struct RequestT {
  enum KindE {
    kPut,       // the file stored at the URL
    kFetch,     // the file at the URL read into match, as far as it can match
    kList,      // a folder's listing (FTP LIST, HTTP PROPFIND) into names, or into match
    kCommands,  // FTP commands (quote), each one's reply read back
    kMethod,    // an HTTP request of method without a body (OPTIONS, MKCOL, DELETE)
  } kind = kPut;
  // A failure is not logged: the caller judges it (why holds it).
  bool quiet = false;
  curl_slist* quote = nullptr;
  const char* method = nullptr;
  // HTTP: only the answer's status and headers are wanted: HEAD without a
  // method; with one (OPTIONS), a body that is not known to end soon (one
  // without a length, or chunked, as lighttpd's to OPTIONS of a missing
  // folder, which never ends) is not waited for: the exchange ends with
  // the headers, and libcurl closes that connection. Any other connection
  // stays for the next request.
  bool headersOnly = false;
  bool depthZero = false;            // HTTP: "Depth: 0"
  bool depthOne = false;             // HTTP: "Depth: 1"
  std::vector<std::string> headers;  // HTTP: more header lines of the request
  LookReaderI* match = nullptr;
  bool matchEnded = false;  // the comparison went against the file
  std::string names;        // kList
  const ExchangeT* exchange = nullptr;
  // What came of it.
  CURLcode result = CURLE_OK;
  long status = 0;  // HTTP
  bool stopped = false;
  bool whole = false;      // kPut: the whole file went out
  bool answered = false;   // HTTP: a final answer's headers came whole
  curl_off_t length = -1;  // HTTP: the answer's Content-Length; -1 without one
  bool encoded = false;    // HTTP: the answer names a Content-Encoding
  std::vector<std::string> replies;
  std::string allow;
  std::string why;
  // HTTP: the start of the answer's body to a store or a method (a
  // multistatus says why it refused).
  std::string reply;
  // Through the proxy's FTP client: whether the proxy took the FTP login
  // it asked for at this server (later requests carry it from the start).
  bool* loginTaken = nullptr;
};

// The most bytes of an answer's body a request keeps.
constexpr size_t kMostReplyKept = 64 * 1024;

size_t KeepReply(char* data, size_t size, size_t count, void* user) {
  auto* request = static_cast<RequestT*>(user);
  const size_t length = size * count;
  if (request->reply.size() < kMostReplyKept) {
    request->reply.append(data, std::min(length, kMostReplyKept - request->reply.size()));
  }
  return length;
}

// A PUT counts only where the server says it stored the file (RFC 9110,
// 4918): 202 (accepted, not yet done) and 207 (a multistatus whose inner
// status may be 423 Locked) are not that.
bool StoredStatus(long status) { return status == 200 || status == 201 || status == 204; }

// The most bytes of an FTP folder's listing that are read.
constexpr size_t kLongestListing = 4 * 1024 * 1024;

size_t OnFetched(char* data, size_t size, size_t count, void* user) {
  auto* request = static_cast<RequestT*>(user);
  const size_t length = size * count;
  // The body of an HTTP answer other than a success is no file.
  const long status = request->exchange != nullptr ? request->exchange->status : 0;
  if (status != 0 && (status < 200 || status > 299)) return length;
  if (request->kind == RequestT::kList && request->match == nullptr) {
    if (request->names.size() + length > kLongestListing) return 0;
    request->names.append(data, length);
    return length;
  }
  if (request->match == nullptr || !request->match->Take(data, length)) {
    request->matchEnded = true;
    return 0;  // ends the transfer: another file
  }
  return length;
}

// Whether libcurl asks the proxy for url in HTTP: an ftp:// location
// through an HTTP proxy that is not told to tunnel, whose own FTP client
// then speaks to the server (as curl sends it through squid). No FTP
// command of libcurl's own goes that way: the proxy stores (PUT, making
// the folders on the way), gives (GET, HEAD), and does nothing else.
bool CurlFtpThroughProxy(const CurlWayT& way, const std::string& url) {
  if (way.proxy.empty() || strncasecmp(url.c_str(), "ftp:", 4) != 0) return false;
  // A proxy named without a scheme is an HTTP proxy to libcurl.
  const size_t scheme = way.proxy.find("://");
  return scheme == std::string::npos || strncasecmp(way.proxy.c_str(), "http://", 7) == 0 ||
         strncasecmp(way.proxy.c_str(), "https://", 8) == 0;
}

// Whether request (a PUT when none) is one that may go once more after
// its connection failed under it (RFC 9110: PUT, DELETE and the safe
// methods; not MKCOL nor MOVE).
bool Idempotent(RequestT::KindE kind, const RequestT* request) {
  if (kind == RequestT::kPut || kind == RequestT::kFetch) return true;
  const char* method = request != nullptr ? request->method : nullptr;
  if (method == nullptr) return kind == RequestT::kMethod;  // HEAD
  for (const char* safe : {"OPTIONS", "PROPFIND", "DELETE", "GET"}) {
    if (strcmp(method, safe) == 0) return true;
  }
  return false;
}

// One request over the handle (a file's PUT when request says nothing
// else): 0 when it went out whole and the final answer was 2xx (for the
// other kinds: when libcurl ended it without an error of its own; request
// then holds the answer), else kUplCurlTransferFailed after logging the
// server and why (unless the request is quiet). With keepExisting an HTTP
// server keeps a file of that name ("If-None-Match: *"): its 412 gives
// kNetDirNameTaken, and nothing is logged. The sockets libcurl opens are
// kept in sockets.
int32_t Transfer(CURLM* multi, CURL* handle, EnvPreferencesC& store, const NetLocationC& location,
                 const CurlWayT& way, const std::string& url, FILE* stream, curl_off_t size,
                 bool keepExisting, OpenSocketsT* sockets, RequestT* request = nullptr) {
  auto text = [&store](const env_EnvOptsC& option) { return Ansi(store.GetValue(option, true)); };
  // An ftp:// location through the proxy's own FTP client is HTTP to
  // libcurl.
  const bool gateway = CurlFtpThroughProxy(way, url);
  const bool http = url.rfind("http", 0) == 0 || gateway;
  const RequestT::KindE kind = request != nullptr ? request->kind : RequestT::kPut;
  // A proxy of the environment that libcurl could not use is named.
  if (!way.proxyFailure.empty()) {
    LogCurlFailure(way.proxyFailure);
    if (request != nullptr) request->why = way.proxyFailure;
    return kUplCurlTransferFailed;
  }
  // The revocation of the server's chain is checked as the own stack
  // checks it (where CheckCertificateRevocation is "true", its default),
  // within the handshake: nothing goes to a server whose certificate is
  // revoked, or whose revocation cannot be learnt.
  WyRevocationCheckT revocation;
  revocation.timeoutMs = kCrlRetrievalTimeoutMs;
  const bool checkRevocation =
      (url.rfind("https:", 0) == 0 || url.rfind("ftps:", 0) == 0) &&
      store.GetBool(env_opt::CurlSSLVerifyPeer, true) &&
      EqualsIgnoringAsciiCase(NetOptionText("CheckCertificateRevocation"), "true");
  // The handle keeps its options: the check and its record leave it as
  // the transfer ends, however it ends.
  struct CheckKeptT {
    CURL* handle;
    ~CheckKeptT() {
      curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, nullptr);
      curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, nullptr);
    }
  } const checkKept{handle};
  const auto revocationCheck =
      checkRevocation ? Crypt32ProxyC::Get().CurlRevocationCheck() : nullptr;
  if (checkRevocation &&
      (revocationCheck == nullptr ||
       curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION,
                        reinterpret_cast<curl_ssl_ctx_callback>(revocationCheck)) != CURLE_OK ||
       curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &revocation) != CURLE_OK)) {
    const std::string why = ServerOf(location.Url()) +
                            ": the revocation of the server's certificate cannot be checked on "
                            "the libcurl path here (its TLS library takes no check of this "
                            "program's): set CheckCertificateRevocation to False to send without";
    if (request != nullptr) request->why = why;
    if (request == nullptr || !request->quiet) LogCurlFailure(why);
    return kUplCurlTransferFailed;
  }
  // The names on libcurl's way are looked up by the own resolver, within
  // NetworkTimeout; libcurl gets their answers, and takes its proxy from its
  // environment by its own rules.
  CurlRouteC route(way);
  if (!route.Failure().empty()) {
    LogCurlFailure(route.Failure());
    if (request != nullptr) request->why = route.Failure();
    return kUplCurlTransferFailed;
  }
  // The sockets the route opens are held as the handle's others are: none
  // is left to wait for its goodbye.
  route.Apply(handle, &sockets->open);
  // The proxy libcurl took from the environment, where libcurl cannot read
  // its name itself; otherwise libcurl keeps taking it there.
  curl_easy_setopt(handle, CURLOPT_PROXY, way.proxyConverted ? way.proxy.c_str() : nullptr);
  BodyT body;
  body.stream = stream;
  body.size = stream != nullptr ? size : -1;
  body.route = &route;
  ExchangeT exchange;
  exchange.size = size;
  exchange.ftp = !http;
  exchange.body = &body;
  exchange.ntlmRoom = CurlNtlmTargetInfoRoom(text(env_opt::UploadUser), ShortHostName());
  const long timeout = store.GetValue(env_opt::NetworkTimeout, true).ToLong(nullptr, 0);
  // A Kerberos ticket the server asks for waits on the KDC no longer than
  // on the server.
  SetKdcWaitBound(static_cast<int64_t>(timeout) * 1000);
  if (timeout > 0) {
    // A name of several addresses is dialled within NetworkTimeout before
    // libcurl connects to the one that took the connection: libcurl's own
    // connect (and TLS handshake) then has as long again.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, route.DialsAhead() ? 2 * timeout : timeout);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, timeout);
    // Each FTP reply, the one after the file included, within
    // NetworkTimeout: libcurl's own time-out ends that wait and closes the
    // session without QUIT.
    curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    // libcurl bounds no HTTP answer: the progress callback does.
    if (http) exchange.deadline = kResponseDeadlineFactor * static_cast<int64_t>(timeout);
  }
  // An FTP server's final answer to a stored file is waited for here (the
  // data connection's close starts the wait).
  FinalAnswerT finalAnswer;
  finalAnswer.body = &body;
  finalAnswer.size = size;
  finalAnswer.seconds = timeout > 0 ? timeout : 0;
  finalAnswer.tls = url.rfind("ftps:", 0) == 0;
  if (!http && kind == RequestT::kPut) sockets->finalAnswer = &finalAnswer;
  // FTP paths go whole from the login folder, as the own stack sends them;
  // the commands of the rules (quote) then act in that folder too.
  if (!http)
    curl_easy_setopt(handle, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  // libcurl hands what it tells to the function instead of printing it.
  curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &OnExchange);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &body);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_FTP_SKIP_PASV_IP, 1L);
  char details[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, details);
  const std::string user = text(env_opt::UploadUser);
  std::string credentials;
  if (kind == RequestT::kPut) {
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    curl_easy_setopt(handle, CURLOPT_PUT, 1L);
#pragma GCC diagnostic pop
  } else {
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 0L);
    if (http) curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    // HEAD is HEAD to libcurl (it reads no body and keeps the connection);
    // a method whose headers alone are wanted has its body read (or not
    // waited for: see OnHeader).
    const bool head = request != nullptr && request->headersOnly && request->method == nullptr;
    exchange.headersOnly = request != nullptr && request->headersOnly && request->method != nullptr;
    curl_easy_setopt(handle, CURLOPT_NOBODY, kind == RequestT::kCommands || head ? 1L : 0L);
  }
  if (kind == RequestT::kMethod || (kind == RequestT::kList && request->method != nullptr))
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request->method);
  // A look asks its own SIZE first (see CurlCarrierC::Look).
  curl_easy_setopt(handle, CURLOPT_IGNORE_CONTENT_LENGTH,
                   !http && kind == RequestT::kFetch ? 1L : 0L);
  if (kind == RequestT::kFetch || kind == RequestT::kList) {
    request->exchange = &exchange;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnFetched);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, request);
  }
  if (request != nullptr && request->quote != nullptr) {
    curl_easy_setopt(handle, CURLOPT_QUOTE, request->quote);
  }
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_READFUNCTION, &OnReadBody);
  curl_easy_setopt(handle, CURLOPT_READDATA, &body);
  curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, &OnSeekBody);
  curl_easy_setopt(handle, CURLOPT_SEEKDATA, &body);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &OnRequest);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, &body);
  curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, size);
  // Through the proxy's FTP client, libcurl would write a user and
  // password into the URL it asks the proxy for: they go only in answer to
  // the proxy's Basic challenge for the server's login (gatewayLogin).
  if (!user.empty() && !gateway) credentials = user + ":" + text(env_opt::UploadPassword);
  SetCurlAuth(handle, credentials, http && !gateway,
              http && !gateway &&
                  CurlKdcAnswers(location.Url().Host() != nullptr ? location.Url().Host() : ""));
  const std::string cert = text(env_opt::CurlSSLCert);
  const std::string certType = text(env_opt::CurlSSLCertType);
  const std::string key = text(env_opt::CurlSSLKey);
  const std::string keyType = text(env_opt::CurlSSLKeyType);
  const std::string keyPassword = text(env_opt::CurlSSLKeyPassword);
  SetText(handle, CURLOPT_SSLCERT, cert);
  SetText(handle, CURLOPT_SSLCERTTYPE, certType);
  SetText(handle, CURLOPT_SSLKEY, key);
  SetText(handle, CURLOPT_SSLKEYTYPE, keyType);
  SetText(handle, CURLOPT_KEYPASSWD, keyPassword);
  // An FTP session's data connections each resume its control
  // connection's TLS session, as servers demand: TLS 1.2 sessions resume
  // any number of times, while a TLS 1.3 ticket serves one connection and
  // new ones come only on data connections an upload never reads.
  curl_easy_setopt(handle, CURLOPT_SSLVERSION,
                   url.rfind("ftps:", 0) == 0 ? static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                                                    static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2)
                                              : static_cast<long>(CURL_SSLVERSION_DEFAULT));
  // Verification stays on unless the option says false.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER,
                   store.GetBool(env_opt::CurlSSLVerifyPeer, true) ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST,
                   store.GetBool(env_opt::CurlSSLVerifyHost, true) ? 2L : 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYSTATUS,
                   store.GetBool(env_opt::CurlSSLVerifyStatus, false) ? 1L : 0L);
  // The CA store a user names: CurlSSLCAInfo, else SSL_CERT_FILE, as on
  // the own network stack.
  std::string caInfo = text(env_opt::CurlSSLCAInfo);
  if (const char* named = getenv("SSL_CERT_FILE"); caInfo.empty() && named != nullptr)
    caInfo = named;
  const std::string issuer = text(env_opt::CurlSSLIssuerCert);
  const std::string caPath = text(env_opt::CurlSSLCAPath);
  const std::string crlFile = text(env_opt::CurlSSLCRLFile);
  const std::string pinned = text(env_opt::CurlSSLPinnedPublicKey);
  SetText(handle, CURLOPT_CAINFO, caInfo);
  SetText(handle, CURLOPT_ISSUERCERT, issuer);
  SetText(handle, CURLOPT_CAPATH, caPath);
  SetText(handle, CURLOPT_CRLFILE, crlFile);
  SetText(handle, CURLOPT_PINNEDPUBLICKEY, pinned);
  // The certificate's names, for a line that says which name it is for.
  curl_easy_setopt(handle, CURLOPT_CERTINFO, 1L);
  if (kind != RequestT::kFetch && kind != RequestT::kList) {
    if (request != nullptr && http) {
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &KeepReply);
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, request);
    } else {
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DiscardAnswer);
    }
  }

  // "Expect: 100-continue" only for a body large enough that waiting for
  // the server's consent may save sending it; a server that refuses the
  // expectation (417) gets the request once more without it.
  bool expect = size >= kExpectThreshold;
  // A look and a conditional store are never answered from a cache (the
  // own stack asks the same of every request).
  curl_slist* noExpect = curl_slist_append(nullptr, "Expect:");
  curl_slist* withExpect = nullptr;
  for (const char* header : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
    noExpect = curl_slist_append(noExpect, header);
    withExpect = curl_slist_append(withExpect, header);
  }
  if (keepExisting) {
    noExpect = curl_slist_append(noExpect, "If-None-Match: *");
    withExpect = curl_slist_append(withExpect, "If-None-Match: *");
  }
  if (request != nullptr && (request->depthZero || request->depthOne)) {
    const char* depth = request->depthZero ? "Depth: 0" : "Depth: 1";
    noExpect = curl_slist_append(noExpect, depth);
    withExpect = curl_slist_append(withExpect, depth);
  }
  if (request != nullptr) {
    for (const std::string& header : request->headers) {
      noExpect = curl_slist_append(noExpect, header.c_str());
      withExpect = curl_slist_append(withExpect, header.c_str());
    }
  }
  CURLcode result = CURLE_OK;
  // libcurl's Negotiate has only the account's own Kerberos ticket, and
  // when that gives no token or is refused it gives up without the other
  // schemes the server offered: those are then asked once more, with the
  // configured user.
  bool negotiate = !user.empty() && !gateway;
  bool stopped = false;
  // The "Authorization" line of the FTP login the proxy asked for (once),
  // from the start where it took it before.
  std::string gatewayLogin;
  const auto addLogin = [&] {
    std::string login = user + ":" + text(env_opt::UploadPassword);
    std::string encoded(Base64EncodedLength(login.size()), '\0');
    Base64EncodeTo(reinterpret_cast<const uint8_t*>(login.data()), login.size(), encoded.data());
    gatewayLogin = "Authorization: Basic " + encoded;
    login.assign(login.size(), '\0');
    encoded.assign(encoded.size(), '\0');
    noExpect = curl_slist_append(noExpect, gatewayLogin.c_str());
    withExpect = curl_slist_append(withExpect, gatewayLogin.c_str());
  };
  const bool loginTaken =
      request != nullptr && request->loginTaken != nullptr && *request->loginTaken;
  if (gateway && !user.empty() && loginTaken) addLogin();
  // A request that a kept-alive connection's server reset before any of
  // its answer came goes once more, on a new connection, as libcurl itself
  // sends one again that met the connection's close; a conditional store
  // does not (what it found there could be its own).
  bool resendable = http && !keepExisting && Idempotent(kind, request);
  for (;;) {
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, http ? (expect ? withExpect : noExpect) : nullptr);
    result = PerformPumping(multi, handle, &stopped);
    long answered = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answered);
    long made = 0;
    curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &made);
    const bool resetKeptAlive =
        resendable && made == 0 && answered == 0 && !exchange.headersDone &&
        (result == CURLE_RECV_ERROR || result == CURLE_SEND_ERROR || result == CURLE_GOT_NOTHING);
    long available = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTPAUTH_AVAIL, &available);
    const auto offered = static_cast<unsigned long>(available);
    const bool expectRefused = expect && answered == 417;
    const bool negotiateRefused = negotiate && answered == 401 &&
                                  (offered & CURLAUTH_NEGOTIATE) != 0 &&
                                  (offered & kCurlAnsweredSchemes & ~CURLAUTH_NEGOTIATE) != 0;
    const bool loginAsked = gateway && !user.empty() && gatewayLogin.empty() && answered == 401 &&
                            (offered & CURLAUTH_BASIC) != 0;
    const bool authEnded =
        exchange.ntlmAnswerRefused || exchange.refused.kind != CurlChallengeE::kNone;
    if (!http || !(expectRefused || negotiateRefused || resetKeptAlive || loginAsked) ||
        exchange.flooded || authEnded || stopped ||
        (stream != nullptr && fseeko(stream, 0, SEEK_SET) != 0)) {
      break;
    }
    body.read = 0;
    if (request != nullptr && request->match != nullptr) {
      request->match->Restart();
      request->matchEnded = false;
    }
    if (resetKeptAlive) {
      resendable = false;
      curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    } else if (expectRefused) {
      expect = false;
    } else if (loginAsked) {
      addLogin();
    } else {
      negotiate = false;
      SetCurlAuth(handle, credentials, http, false);
    }
    const int64_t deadline = exchange.deadline;
    const size_t ntlmRoom = exchange.ntlmRoom;
    const bool headersOnly = exchange.headersOnly;
    exchange = ExchangeT{};
    exchange.size = size;
    exchange.ftp = !http;
    exchange.body = &body;
    exchange.deadline = deadline;
    exchange.ntlmRoom = ntlmRoom;
    exchange.headersOnly = headersOnly;
    details[0] = '\0';
  }
  sockets->finalAnswer = nullptr;
  stopped = stopped || finalAnswer.stopped;
  if (!gatewayLogin.empty() && request != nullptr && request->loginTaken != nullptr) {
    long answer = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer);
    *request->loginTaken = answer != 0 && answer != 401;
  }
  curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 0L);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  // The login's copies go with the lists, wiped first.
  for (curl_slist* list : {noExpect, withExpect}) {
    for (curl_slist* line = list; line != nullptr && !gatewayLogin.empty(); line = line->next) {
      if (gatewayLogin == line->data) memset(line->data, 0, gatewayLogin.size());
    }
  }
  gatewayLogin.assign(gatewayLogin.size(), '\0');
  curl_slist_free_all(noExpect);
  curl_slist_free_all(withExpect);
  // The handle keeps its options from file to file: the secret, the
  // callbacks' data and the error buffer leave it before they go.
  if (!credentials.empty()) {
    credentials.assign(credentials.size(), '\0');
  }
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, nullptr);
  curl_easy_setopt(handle, CURLOPT_READDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_SEEKDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, nullptr);
  CurlRouteC::Clear(handle);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, sockets);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, nullptr);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DiscardAnswer);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_QUOTE, nullptr);
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(handle, CURLOPT_NOBODY, 0L);
  if (request != nullptr) request->exchange = nullptr;
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  long tunnel = 0;  // the proxy's answer to CONNECT, 0 without one
  curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &tunnel);
  curl_off_t sent = 0;
  curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &sent);
  const bool whole = sent >= size;
  if (request != nullptr) {
    request->result = result;
    request->status = status;
    request->stopped = stopped;
    request->whole = body.requested && whole;
    request->answered = http && exchange.headersDone && status >= 200;
    request->replies = exchange.replies;
    request->allow = exchange.allow;
    request->encoded = exchange.encoded;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &request->length);
  }
  // Another run's file of that name stays at the location.
  if (keepExisting && http && status == 412 && !stopped) return kNetDirNameTaken;
  // What came of a request other than a store is its caller's to judge,
  // where libcurl ended it of its own accord (a look or a listing also
  // when it was ended for what it found), and where only its headers were
  // wanted and came (an HTTP answer other than a success is told as a
  // refusal, though).
  if (kind != RequestT::kPut && !stopped && !exchange.flooded &&
      (result == CURLE_OK ||
       ((kind == RequestT::kFetch || kind == RequestT::kList) && request->matchEnded) ||
       exchange.endedAtHeaders) &&
      (!http || (exchange.headersDone && status >= 200 && status <= 299))) {
    return 0;
  }
  // The whole headers of an HTTP success (to a store: one that says it
  // stored the file).
  const bool accepted = http && exchange.headersDone && status >= 200 && status <= 299 &&
                        (kind != RequestT::kPut || StoredStatus(status));
  std::string why;
  // The revocation check refused the server's chain: told in the own
  // stack's words alone.
  const bool revocationRefused = result == CURLE_PEER_FAILED_VERIFICATION && revocation.status != 0;
  // Who challenged: "The server host:port" or "The proxy address:port".
  const std::string challenger = exchange.byProxy || status == 407
                                     ? "The proxy " + ProxyName(handle)
                                     : "The server " + ServerOf(location.Url());
  if (stopped) {
    why = "the run was told to stop";
  } else if (exchange.flooded) {
    why = "the answer ran past " + std::to_string(kMaxHeaderLines) + " lines or 1 MiB of headers";
  } else if (body.unrewindable) {
    why =
        "the request had to be sent once more, and the file could not be read again from its "
        "start";
  } else if (exchange.ntlmAnswerRefused) {
    why = challenger +
          " refused the NTLM answer and asked again: " + StatusDefaultText(kNetErrNtlmStepFailed);
  } else if (exchange.refused.kind == CurlChallengeE::kMalformed) {
    why = challenger + " sent a malformed NTLM challenge (" +
          NtlmVerdictText(exchange.refused.verdict) + ")";
  } else if (exchange.refused.kind == CurlChallengeE::kNtlmVersionOne) {
    why = challenger +
          " sent an NTLM challenge without extended session security, which libcurl would "
          "answer with NTLMv1: it is not answered";
  } else if (exchange.refused.kind == CurlChallengeE::kNtlmOversized) {
    why = challenger +
          " sent an oversized authentication challenge (NTLM with more target information than "
          "an answer can hold)";
  } else if (result == CURLE_OUT_OF_MEMORY && http && (status == 401 || status == 407)) {
    // libcurl refuses a header line over 100 KiB, and an NTLM challenge
    // whose answer would not fit its buffer, as if memory had run out.
    why = challenger + " sent an oversized authentication challenge";
    if (details[0] != '\0') why += std::string(" (") + details + ")";
  } else if (exchange.late || (exchange.bodyLate && !accepted)) {
    why = "no complete answer within " + std::to_string(exchange.deadline) + " seconds";
  } else if (finalAnswer.late) {
    why = "no complete answer within " + std::to_string(finalAnswer.seconds) +
          " seconds after the file";
  } else if (http && status == 407) {
    // Also where the proxy's NTLM challenge was malformed: libcurl leaves
    // it unanswered and ends with the 407.
    why = ProxyAnsweredText(handle, status);
  } else if (gateway && status == 400) {
    // The proxy's FTP client did not take the request (a proxy without
    // one answers so): the proxy's answer, never the FTP server's.
    why = ProxyAnsweredText(handle, status);
  } else if (http && tunnel != 0 && (tunnel < 200 || tunnel > 299)) {
    why = ProxyAnsweredText(handle, tunnel) + " to the tunnel to " + ServerOf(location.Url());
  } else if (accepted && !whole) {
    // Whatever became of the rest of the body, the success was not for it.
    why = "the server answered before the whole file was sent";
  } else if (http && exchange.headersDone && status == 401 && body.passwordSent) {
    // A user name and password went and the server asked again: it
    // refused them, as the own network stack tells it.
    why = UplCauseText(kNetErrCredentialRefused, "");
  } else if (http && exchange.headersDone && status == 401 && !body.credentialsSent &&
             CurlOffersNegotiateAlone(handle)) {
    // libcurl's Negotiate had no ticket to answer with, and the server
    // takes nothing else (a password is of no use here).
    why = UplCauseText(kNetErrServerAsksTicketCurl, NetDirC::OriginTextOf(location.Url()));
    why += CurlTicketFaultNote(handle, status, location.Url());
  } else if (http && exchange.headersDone && status == 401 && user.empty() &&
             !body.credentialsSent) {
    // No request carried a user name and password (nor the account's
    // ticket): nothing was refused, the run has nothing to give.
    why = UplCauseText(kNetErrNoCredentialForServer, NetDirC::OriginTextOf(location.Url()));
    why += CurlTicketFaultNote(handle, status, location.Url());
  } else if (result != CURLE_OK && !route.DialFailure().empty()) {
    // None of a name's addresses took the connection when they were dialled.
    why = route.DialFailure();
  } else if (result == CURLE_COULDNT_RESOLVE_PROXY) {
    // libcurl's failure with the proxy it took from the environment.
    why = "The proxy " + UplAddressForLog(way.proxy) + ": " + curl_easy_strerror(result);
    if (details[0] != '\0') why += std::string(" (") + details + ")";
  } else if (!http && result == CURLE_LOGIN_DENIED && !exchange.replies.empty() &&
             FTPC::DemandsTls(atoi(exchange.replies.back().c_str()),
                              std::string_view(exchange.replies.back()).substr(4))) {
    // Told as the own FTP stack tells it, with the server's words.
    why = FTPC::kDemandsTlsText;
    why.replace(why.find("%1$s"), 4, ServerOf(location.Url()));
    why += " (" + exchange.replies.back() + ")";
  } else if (!http && !gateway && result == CURLE_LOGIN_DENIED && !exchange.replies.empty()) {
    // Told as the own FTP stack tells it, with the server's reply: without
    // a user libcurl logs in as anonymous, which is no pair of the run's.
    if (user.empty()) {
      why = UplCauseText(kFtpErrNoLoginForServer, NetDirC::OriginTextOf(location.Url()));
      why.replace(why.find("%2$s"), 4, exchange.replies.back());
    } else {
      why = UplCauseText(kNetErrCredentialRefused, "") + " (" + exchange.replies.back() + ")";
    }
  } else if (!http && result != CURLE_OK && !exchange.replies.empty() &&
             FTPC::ReportsNoRoom(atoi(exchange.replies.back().c_str()))) {
    // Told as the own FTP stack tells it, with the server's reply.
    why = UplCauseText(kUplMsgServerFull, ServerOf(location.Url()));
    why.replace(why.find("%2$s"), 4, exchange.replies.back());
  } else if (revocationRefused) {
    // Told as the own stack tells it: the certificate revoked, or the
    // lists its revocation could not be learnt from.
    why = revocation.status == kCryptERevocationOffline && revocation.unreached[0] != '\0'
              ? UplCauseText(kUplMsgRevocationUnreached, revocation.unreached)
              : UplCauseText(revocation.status, "");
    while (!why.empty() && why.back() == '.') why.pop_back();
  } else if (const std::string host = location.Url().Host() != nullptr ? location.Url().Host() : "";
             result == CURLE_PEER_FAILED_VERIFICATION &&
             !MismatchedCertificateNames(handle, host).empty()) {
    // Told as the own stack tells it: both names.
    why = UplCauseText(kUplMsgCertificateNames, MismatchedCertificateNames(handle, host));
    why.replace(why.find("%2$s"), 4, host);
  } else if (result == CURLE_SSL_CONNECT_ERROR && url.rfind("ftps:", 0) == 0 &&
             TlsVersionRefused(details)) {
    // Told as the own stack tells it: the versions offered (an FTPS
    // session's bounds, set above) and that the server wants another.
    why = UplCauseText(kNetErrTlsVersionRefused, ServerOf(location.Url()));
    why.replace(why.find("%2$s"), 4, SSLStreamC::kOfferedVersionsFtps);
  } else if (result != CURLE_OK && !accepted) {
    // Past whole headers of a success to a whole request, the end of the
    // answer's body does not matter.
    why = curl_easy_strerror(result);
    if (details[0] != '\0') why += std::string(" (") + details + ")";
    // A run as root that left a CA setting out says so, and where such a
    // run takes its CA.
    if (result == CURLE_PEER_FAILED_VERIFICATION) why = WithCaLeftOutNote(why);
  } else if (http && !exchange.headersDone) {
    // libcurl takes a close for the end of the headers: it is not.
    why = "the server closed the connection before its answer was complete";
  } else if (kind != RequestT::kPut && !(http && exchange.headersDone && status >= 200)) {
    // A look, a listing or a command that was not answered as above; an
    // HTTP answer (a folder refused, a server that asks who is looking) is
    // told as a store's refusal is.
    why = "no answer about the file of that name";
    if (result != CURLE_OK) why += std::string(": ") + curl_easy_strerror(result);
  } else if (status < 200 || status > 299 ||
             (http && kind == RequestT::kPut && !StoredStatus(status))) {
    // The URL that answered, the status and its meaning (and for a
    // multistatus, the reason its body gives).
    why = HTTPAnsweredText(AnsweredUrl(handle, location), static_cast<int>(status));
    if (status == 207 && request != nullptr) {
      if (const std::string reason = MultiStatusFailure(request->reply); !reason.empty()) {
        why += " (" + reason + ")";
      }
    }
    why += CurlTicketFaultNote(handle, status, location.Url());
  } else if (!whole) {
    why = "the server answered before the whole file was sent";
  }
  if (why.empty()) return 0;
  if (why.rfind("Server ", 0) != 0 && why.rfind("The proxy ", 0) != 0 &&
      why.rfind("The server ", 0) != 0 && why.rfind("The server's ", 0) != 0 &&
      why.rfind("No address of ", 0) != 0 && !revocationRefused) {
    why = ServerOf(location.Url()) + ": " + why;
  }
  if (request != nullptr) request->why = why;
  if (request == nullptr || !request->quiet) LogCurlFailure(why);
  return kUplCurlTransferFailed;
}

// libcurl as a carrier of the delivery rules: each primitive is one
// request over the attempt's handle (FTP commands in its quote list, each
// one's reply read back from the header callback). Paths are the
// location's path (as typed, white space escaped) with names escaped
// into it; FTP commands take them decoded, from the login folder.
class CurlCarrierC final : public DeliveryCarrierI {
 public:
  CurlCarrierC(CURLM* multi, CURL* handle, EnvPreferencesC& store, const NetLocationC& location,
               const CurlWayT& way, OpenSocketsT* sockets, std::string base)
      : multi_(multi),
        handle_(handle),
        store_(store),
        location_(location),
        way_(way),
        sockets_(sockets),
        base_(std::move(base)),
        http_(base_.rfind("http", 0) == 0),
        gateway_(CurlFtpThroughProxy(way_, base_)) {}

  std::string CarrierServer() const override { return ServerOf(location_.Url()); }
  // Paths of their own form (names escaped): apart from the own stack's.
  std::string CarrierKey() const override {
    return std::string("curl+") + (http_ ? "http" : "ftp") + "://" + CarrierServer();
  }
  // WebDAV MOVE with "Overwrite: F"; FTP's rename replaces.
  bool MoveKeepsTarget() const override { return http_; }
  std::string PathOf(const std::string& folder, const std::string& name) const override {
    char* escaped = curl_easy_escape(handle_, name.c_str(), static_cast<int>(name.size()));
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += escaped != nullptr ? escaped : "";
    curl_free(escaped);
    return path;
  }
  size_t LongestName(const std::string& /*folder*/) override { return 255; }

  int32_t FolderThere(const std::string& path) override {
    if (known_.count(path) != 0) return 0;
    const int32_t tested = TestFolder(path);
    if (tested == 0) known_.insert(path);
    if (tested == kNetErrConnectionClosed) {
      lastRefusal_ = lastWhy_;
      // Why no answer came is libcurl's failure, which the caller logs
      // (LastRefusal): no connection was closed before an answer.
      if (!lastWhy_.empty()) return kUplCurlNoAnswer;
    }
    return tested;
  }
  // Why the last folder could not be tested or made, as the log says it.
  const std::string& LastRefusal() const { return lastRefusal_; }

  int32_t MakeFolder(const std::string& path) override {
    if (gateway_) {
      // The proxy's FTP client makes the folders on a file's way when it
      // stores the file (and answers a folder's own store as a failure).
      known_.insert(path);
      return 0;
    }
    if (http_) {
      RequestT request;
      request.kind = RequestT::kMethod;
      request.method = "MKCOL";
      request.quiet = true;
      // MKCOL only makes what is not there: a 405 says the server holds
      // the name.
      if (Ask(AsFolder(path), &request) == 0 || (request.answered && request.status == 405)) {
        known_.insert(path);
        return 0;
      }
      // The server's or the proxy's refusal, or why no answer came.
      lastRefusal_ = request.why;
      (void)PostError(request.answered ? 0xE0500000u + static_cast<uint32_t>(request.status)
                                       : static_cast<uint32_t>(kNetErrConnectionClosed),
                      "%1$s", ArgListC().Add(lastRefusal_.c_str()));
      if (request.answered && request.status == 409) return ParentMissing(path);
    } else {
      const std::vector<std::string> replies = Commands({"MKD " + FtpArgument(path)});
      if (replies.empty()) {
        lastRefusal_ = lastWhy_;
        (void)PostError(static_cast<uint32_t>(kNetErrConnectionClosed), "%1$s",
                        ArgListC().Add(lastWhy_.c_str()));
      } else if (replies[0][0] == '2') {
        known_.insert(path);
        return 0;
      } else {
        lastRefusal_ = "The FTP server " + CarrierServer() + " answered MKD " + FtpArgument(path) +
                       " with " + replies[0];
        (void)PostError(static_cast<uint32_t>(kFtpErrReplyCode),
                        StatusDefaultText(kFtpErrReplyCode),
                        ArgListC().Add(replies[0].substr(4).c_str()).Add(atoi(replies[0].c_str())));
      }
    }
    return static_cast<int32_t>(PostError(static_cast<uint32_t>(kNetDirCreateFailed),
                                          StatusDefaultText(kNetDirCreateFailed),
                                          ArgListC().Add(path.c_str())));
  }

  HeldE Look(const std::string& path, const std::string& localFile) override {
    LookMatchC match(localFile);
    RequestT request;
    request.kind = RequestT::kFetch;
    request.quiet = true;
    request.match = &match;
    // FTP: SIZE first (in binary mode, where servers give sizes), as the
    // own stack asks it; its refusal ends the request before RETR (and
    // libcurl asks no SIZE of its own).
    if (!Web()) {
      request.quote = curl_slist_append(nullptr, "TYPE I");
      request.quote = curl_slist_append(request.quote, ("SIZE " + FtpArgument(path)).c_str());
    }
    const int32_t code = Ask(path, &request);
    curl_slist_free_all(request.quote);
    if (request.stopped) return HeldE::kUnknown;
    if (Web()) {
      if (!request.answered) return HeldE::kUnknown;
      if (request.status == 404 || request.status == 410) return HeldE::kAbsent;
      // Held, and not shown: another's, as far as this run can tell (as an
      // FTP server's refused RETR of a file it gave a size for).
      if (request.status == 403) return HeldE::kNotOurs;
      if (request.status < 200 || request.status > 299) return HeldE::kUnknown;
      if (request.matchEnded) return HeldE::kNotOurs;
      return code == 0 && match.Same() ? HeldE::kOurs : HeldE::kNotOurs;
    }
    if (request.matchEnded) return HeldE::kNotOurs;
    if (code == 0) return match.Same() ? HeldE::kOurs : HeldE::kNotOurs;
    bool sized = false;  // SIZE said a file is there
    for (const std::string& reply : request.replies) sized = sized || reply.rfind("213 ", 0) == 0;
    if (request.result == CURLE_QUOTE_ERROR && !request.replies.empty()) {
      // SIZE's 550: no file of that name. No SIZE here: the folder's
      // listing tells (once, the own stack's way).
      if (request.replies.back().rfind("550", 0) == 0) return HeldE::kAbsent;
      if (request.replies.back()[0] != '5') return HeldE::kUnknown;
      return Listed(path) ? HeldE::kNotOurs : (listFailed_ ? HeldE::kUnknown : HeldE::kAbsent);
    }
    if (request.result != CURLE_REMOTE_FILE_NOT_FOUND) return HeldE::kUnknown;
    // The server holds the file and will not give it: another's, as far
    // as this run can tell.
    if (sized) return HeldE::kNotOurs;
    // No SIZE here, and RETR refused: the folder's listing tells.
    return Listed(path) ? HeldE::kNotOurs : (listFailed_ ? HeldE::kUnknown : HeldE::kAbsent);
  }

  StepE Claim(const std::string& path, std::string* reply) override {
    // The proxy's FTP client makes no folder that tells another run's.
    if (gateway_) return StepE::kNotOffered;
    if (http_) return ClaimCollection(path, reply);
    const std::vector<std::string> replies = Commands({"MKD " + FtpArgument(path)});
    if (replies.empty()) return NoAnswer(lastWhy_);
    if (replies[0][0] == '2') {
      made_.insert(path);
      return StepE::kDone;
    }
    if (replies[0][0] == '4') {
      // A passing refusal: nothing is known of the name.
      if (reply != nullptr) *reply = replies[0];
      return StepE::kRefused;
    }
    // Refused: the folder stands (another run claimed the name), or this
    // account may not make one here.
    const int32_t tested = TestFolder(path);
    if (tested == 0) return StepE::kTaken;
    return IsUnreachable(tested) ? NoAnswer(lastWhy_) : StepE::kNotOffered;
  }

  int32_t Store(const std::string& localFile, const std::string& path, bool keep,
                StoredT* stored) override {
    FILE* stream = fopen(localFile.c_str(), "rb");
    struct stat info {};
    if (stream == nullptr || fstat(fileno(stream), &info) != 0) {
      const int32_t code = ErrnoToHRESULT();
      if (stream != nullptr) (void)fclose(stream);
      (void)PostError(static_cast<uint32_t>(code), StatusDefaultText(code));
      return static_cast<int32_t>(PostError(static_cast<uint32_t>(kNetDirReadLocalFailed),
                                            StatusDefaultText(kNetDirReadLocalFailed),
                                            ArgListC().Add(localFile.c_str())));
    }
    RequestT request;
    request.loginTaken = &loginTaken_;
    const int32_t code =
        Transfer(multi_, handle_, store_, location_, way_, base_ + path, stream,
                 static_cast<curl_off_t>(info.st_size), keep && http_, sockets_, &request);
    (void)fclose(stream);
    if (code == 0 && !http_) made_.insert(path);
    if (code != 0 && http_ && request.answered && request.status == 409) {
      // WebDAV's answer to a PUT into a folder that is not there.
      (void)PostError(static_cast<uint32_t>(kNetDirWriteRemoteFailed),
                      StatusDefaultText(kNetDirWriteRemoteFailed), ArgListC().Add(path.c_str()));
      return ParentMissing(path);
    }
    if (stored != nullptr) {
      stored->whole = request.whole;
      // A whole answer came (HTTP), or libcurl took the final reply (FTP).
      stored->answered =
          !request.stopped && (Web() ? request.answered : request.result == CURLE_OK);
      // STOR answered 550 or 553 before its data went, or a PUT 403 or 404
      // (a server that denies names beginning with a dot): the name is
      // refused, and nothing was stored under it.
      stored->refused =
          code != 0 && (Web() ? request.answered && (request.status == 403 || request.status == 404)
                              : request.result == CURLE_UPLOAD_FAILED && !request.whole &&
                                    !request.replies.empty() &&
                                    (request.replies.back().rfind("550 ", 0) == 0 ||
                                     request.replies.back().rfind("553 ", 0) == 0));
      // Too large, a name too long, a type never taken, no room for it;
      // past the storage allocation, a name never taken.
      const std::string last = request.replies.empty() ? "" : request.replies.back();
      stored->forGood =
          code != 0 &&
          (Web() ? request.answered && (request.status == 413 || request.status == 414 ||
                                        request.status == 415 || request.status == 507)
                 : last.rfind("552 ", 0) == 0 || last.rfind("553 ", 0) == 0);
    }
    if (code == 0 || code == kNetDirNameTaken) return code;
    return static_cast<int32_t>(PostError(static_cast<uint32_t>(kNetDirWriteRemoteFailed),
                                          StatusDefaultText(kNetDirWriteRemoteFailed),
                                          ArgListC().Add(path.c_str())));
  }

  int64_t StoredSize(const std::string& path) override {
    if (Web()) {
      RequestT request;
      request.kind = RequestT::kMethod;
      request.headersOnly = true;
      request.quiet = true;
      (void)Ask(path, &request);
      if (!request.answered) return kSizeNoAnswer;
      if (request.status == 404 || request.status == 410) return kSizeAbsent;
      // Only a 200 answers for the file itself; a length of an encoding (a
      // server that compresses on the fly) is not the stored size, and a
      // HEAD's 0 is what servers that write no body name.
      if (request.status != 200 || request.encoded || request.length <= 0) return kSizeCannotTell;
      return static_cast<int64_t>(request.length);
    }
    const std::vector<std::string> replies = Commands({"TYPE I", "SIZE " + FtpArgument(path)});
    if (replies.size() < 2) return kSizeNoAnswer;
    // 550 also where the account may store and not read (a drop folder):
    // the server cannot be asked, as one without SIZE cannot.
    unsigned long long size = 0;
    if (sscanf(replies[1].c_str(), "213 %llu", &size) == 1) return static_cast<int64_t>(size);
    return kSizeCannotTell;
  }

  StepE Move(const std::string& from, const std::string& to, std::string* reply) override {
    // The proxy's FTP client renames nothing.
    if (gateway_) return NoRenameThroughProxy(reply);
    if (http_) {
      RequestT request;
      request.kind = RequestT::kMethod;
      request.method = "MOVE";
      request.quiet = true;
      // The destination travels in a header: never with a user or password.
      request.headers = {"Destination: " + WithoutUserInfo(base_) + to, "Overwrite: F"};
      (void)Ask(from, &request);
      if (request.answered && (request.status == 201 || request.status == 204)) {
        return StepE::kDone;
      }
      // Whatever the server answered, the rules name it.
      if (reply != nullptr && request.answered) {
        *reply = HTTPAnsweredText(CarrierServer(), static_cast<int>(request.status));
        if (const std::string reason = MultiStatusFailure(request.reply); !reason.empty()) {
          *reply += " (" + reason + ")";
        }
      }
      // No answer; or no copy to move any more: a move whose answer was
      // lost, sent once more (the name tells); or a gateway's answer that
      // the origin did not answer in time (it may have moved it all the
      // same).
      if (!request.answered || request.status == 404 || request.status == 502 ||
          request.status == 503 || request.status == 504) {
        return StepE::kNoAnswer;
      }
      // "Overwrite: F" kept the file that stands under the name.
      if (request.status == 412) return StepE::kTaken;
      if (request.status == 423) return StepE::kLocked;
      if (request.status == 405 || request.status == 501) return StepE::kNotOffered;
      return StepE::kRefused;
    }
    const std::vector<std::string> replies =
        Commands({"RNFR " + FtpArgument(from), "RNTO " + FtpArgument(to)});
    if (replies.size() < 2) return StepE::kNoAnswer;
    if (replies[0].rfind("350", 0) == 0 && replies[1][0] == '2') {
      if (made_.erase(from) != 0) made_.insert(to);
      return StepE::kDone;
    }
    const std::string& refusal = replies[0].rfind("350", 0) == 0 ? replies[1] : replies[0];
    if (reply != nullptr) *reply = refusal;
    // A permanent refusal: this account renames nothing here.
    return refusal[0] == '5' ? StepE::kNotOffered : StepE::kRefused;
  }

  RemovedE Remove(const std::string& path, bool folder) override {
    // The proxy's FTP client removes nothing (501): nothing is known, and
    // a record of it stays for a run that reaches the server itself.
    if (gateway_) return RemovedE::kNoAnswer;
    if (http_) {
      RequestT request;
      request.kind = RequestT::kMethod;
      request.method = "DELETE";
      request.quiet = true;
      // A collection's URL ends with "/" (nginx refuses DELETE without it).
      const int32_t code = Ask(folder ? AsFolder(path) : path, &request);
      if (!request.answered) return RemovedE::kNoAnswer;
      const long status = request.status;
      if (code == 0 && status != 202 && status != 207) return RemovedE::kRemoved;
      if (status == 404 || status == 410) return RemovedE::kAbsent;
      if (status == 423) return RemovedE::kLocked;
      if (status == 202 || status == 207 || status == 408 || status == 429 || status >= 500) {
        return RemovedE::kNoAnswer;
      }
      return RemovedE::kRefused;
    }
    const std::vector<std::string> replies =
        Commands({(folder ? "RMD " : "DELE ") + FtpArgument(path)});
    if (replies.empty()) return RemovedE::kNoAnswer;
    const bool made = made_.count(path) != 0;
    if (replies[0][0] == '2') {
      made_.erase(path);
      return RemovedE::kRemoved;
    }
    if (replies[0][0] == '4') return RemovedE::kNoAnswer;
    // 550: nothing of that name (any more), unless this session made it:
    // then the server refuses to remove it.
    if (replies[0].rfind("550", 0) == 0 && !made) return RemovedE::kAbsent;
    return RemovedE::kRefused;
  }

  // WebDAV: the move's own answer tells. FTP: the folder renamed onto
  // itself (nothing changes); a 5xx says this account renames nothing
  // here.
  StepE MayMove(const std::string& folder, std::string* reply) override {
    // The proxy's FTP client renames nothing.
    if (gateway_) return NoRenameThroughProxy(reply);
    if (http_) return StepE::kDone;
    std::string path = FtpArgument(folder);
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) return StepE::kDone;
    const std::vector<std::string> replies = Commands({"RNFR " + path, "RNTO " + path});
    if (replies.size() < 2) return StepE::kNoAnswer;
    if (replies[0].rfind("350", 0) == 0 && replies[1][0] == '2') return StepE::kDone;
    const std::string& refusal = replies[0].rfind("350", 0) == 0 ? replies[1] : replies[0];
    if (reply != nullptr) *reply = refusal;
    if (refusal[0] == '5') return StepE::kNotOffered;
    return refusal[0] == '4' ? StepE::kRefused : StepE::kNoAnswer;
  }

  StepE List(const std::string& folder, ListedNamesI* names) override {
    // The proxy's FTP client shows a folder as a page of its own making,
    // and moves nothing a listing could decide.
    if (gateway_) return StepE::kNotOffered;
    RequestT request;
    request.kind = RequestT::kList;
    request.quiet = true;
    FtpListingScanC lines(names);
    MultistatusScanC responses(names);
    if (http_) {
      request.method = "PROPFIND";
      request.depthOne = true;
      request.match = &responses;
    } else {
      request.match = &lines;
    }
    const int32_t code = Ask(AsFolder(folder), &request);
    if (request.stopped) return StepE::kNoAnswer;
    if (http_) {
      if (!request.answered) return StepE::kNoAnswer;
      if (request.status == 207 && (code == 0 || request.matchEnded)) {
        if (!request.matchEnded) responses.End();
        return StepE::kDone;
      }
      if (request.status == 401 || request.status == 403 || request.status == 405 ||
          request.status == 501) {
        return StepE::kNotOffered;
      }
      return request.status >= 500 ? StepE::kNoAnswer : StepE::kRefused;
    }
    if (code == 0 || request.matchEnded) {
      if (!request.matchEnded) lines.End();
      return StepE::kDone;
    }
    // The server's refusal of the folder or of its listing.
    const std::string last = request.replies.empty() ? "" : request.replies.back();
    if (!last.empty() && last[0] == '5') return StepE::kNotOffered;
    if (!last.empty() && last[0] == '4') return StepE::kRefused;
    return StepE::kNoAnswer;
  }

 private:
  // Whether the server's answers come in HTTP: a WebDAV server, or an FTP
  // server through the proxy's FTP client.
  bool Web() const { return http_ || gateway_; }

  // The proxy's FTP client stores and gives files, and renames none: what
  // a line says of it.
  StepE NoRenameThroughProxy(std::string* reply) const {
    if (reply != nullptr) {
      *reply = "the proxy " + UplAddressForLog(way_.proxy) + " relays no FTP rename to it";
    }
    return StepE::kNotOffered;
  }

  // A claim is a collection (MKCOL), which two clients cannot both make;
  // a refusal is judged by the collection's own properties (PROPFIND with
  // "Depth: 0": 207 there, 404 not), never by a HEAD (a folder's HEAD
  // answers 404 on Apache without a directory index).
  StepE ClaimCollection(const std::string& path, std::string* reply) {
    RequestT make;
    make.kind = RequestT::kMethod;
    make.method = "MKCOL";
    make.quiet = true;
    if (Ask(AsFolder(path), &make) == 0 && StoredStatus(make.status)) return StepE::kDone;
    if (!make.answered) return NoAnswer(make.why);
    if (make.status == 501) return StepE::kNotOffered;
    const auto refused = [&]() {
      if (reply == nullptr) return;
      *reply = HTTPAnsweredText(CarrierServer(), static_cast<int>(make.status));
      if (const std::string reason = MultiStatusFailure(make.reply); !reason.empty()) {
        *reply += " (" + reason + ")";
      }
    };
    // 423: the path locked (rclone locks it while another client's MKCOL
    // of it runs); the folder tells, as after 403 and 405.
    if (make.status != 405 && make.status != 403 && make.status != 423) {
      refused();
      return StepE::kRefused;
    }
    RequestT there;
    there.kind = RequestT::kMethod;
    there.method = "PROPFIND";
    there.depthZero = true;
    there.quiet = true;
    (void)Ask(AsFolder(path), &there);
    if (!there.answered) return NoAnswer(there.why);
    if (there.status == 207 || there.status == 200) return StepE::kTaken;
    if (make.status == 423) {
      // Locked, and no folder stands (yet): whose lock, the delivery
      // judges.
      refused();
      return StepE::kLocked;
    }
    if (there.status == 404 || there.status == 410) return StepE::kNotOffered;
    // No properties shown (a server without PROPFIND): the 405 alone.
    return make.status == 405 ? StepE::kUnclear : StepE::kNotOffered;
  }

  // A claim that got no answer: why is the delivery's failure, told as
  // this path tells every failure.
  static StepE NoAnswer(const std::string& why) {
    if (!why.empty()) LogCurlFailure(why);
    return StepE::kNoAnswer;
  }

  // The scheme and authority without a user and password in it.
  static std::string WithoutUserInfo(const std::string& base) {
    const size_t scheme = base.find("://");
    const size_t at = base.rfind('@');
    if (scheme == std::string::npos || at == std::string::npos || at < scheme) return base;
    return base.substr(0, scheme + 3) + base.substr(at + 1);
  }

  // Posts that the server holds no folder above path: kNetDirParentMissing.
  int32_t ParentMissing(const std::string& path) {
    return static_cast<int32_t>(PostError(
        static_cast<uint32_t>(kNetDirParentMissing), StatusDefaultText(kNetDirParentMissing),
        ArgListC().Add(CarrierServer().c_str()).Add(path.c_str())));
  }

  static std::string AsFolder(const std::string& path) {
    return !path.empty() && path.back() == '/' ? path : path + "/";
  }

  // One quiet request about path.
  int32_t Ask(const std::string& path, RequestT* request) {
    request->loginTaken = &loginTaken_;
    return Transfer(multi_, handle_, store_, location_, way_, base_ + path, nullptr, 0, false,
                    sockets_, request);
  }

  // FTP commands in the login folder, each one's final reply line ("550
  // No such file"); none where the session gave no answer.
  std::vector<std::string> Commands(const std::vector<std::string>& lines) {
    RequestT request;
    request.kind = RequestT::kCommands;
    request.quiet = true;
    for (const std::string& line : lines) {
      // A refusal ends no request: every command's reply is read back.
      request.quote = curl_slist_append(request.quote, ("*" + line).c_str());
    }
    const int32_t code = Ask("/", &request);
    curl_slist_free_all(request.quote);
    lastWhy_ = request.why;
    char* entry = nullptr;
    if (curl_easy_getinfo(handle_, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK &&
        entry != nullptr) {
      entry_ = entry;
    }
    if (code != 0 || request.replies.size() < lines.size()) return {};
    return std::vector<std::string>(request.replies.end() - static_cast<long>(lines.size()),
                                    request.replies.end());
  }

  // 0 when the folder is there; kNetErrConnectionClosed where no answer
  // came (or the proxy refused the request itself), lastWhy_ saying why;
  // another code where it is not.
  int32_t TestFolder(const std::string& path) {
    if (Web()) {
      RequestT request;
      request.kind = RequestT::kMethod;
      // Through the proxy's FTP client, the folder's listing (HEAD).
      request.method = gateway_ ? nullptr : "OPTIONS";
      request.headersOnly = true;
      request.quiet = true;
      // A folder's URL ends with "/" (libcurl follows no redirection to it).
      (void)Ask(AsFolder(path), &request);
      if (!request.answered) {
        lastWhy_ = request.why;
        return kNetErrConnectionClosed;
      }
      if (gateway_) {
        // The proxy's own refusal (it asks for its credentials, or takes
        // no such request: a proxy without an FTP client answers 400) is
        // no answer about the folder: the proxy is named with it.
        if (request.status == 407 || request.status == 400) {
          lastWhy_ = ProxyAnsweredText(handle_, request.status);
          return kNetErrConnectionClosed;
        }
        // The proxy lists it, or not: then it is made with the first file
        // stored in it.
        return request.status >= 200 && request.status <= 299 ? 0 : kNetDirFolderUnknown;
      }
      // A server without OPTIONS (nginx's dav module) says nothing of
      // the folder by it.
      if (request.status == 405 || request.status == 501) return kNetDirFolderUnknown;
      // A folder is one where the server allows PROPFIND.
      if (request.status < 200 || request.status > 299 ||
          request.allow.find("PROPFIND") == std::string::npos) {
        return kNetErrNoPropfind;
      }
      // Some servers allow PROPFIND wherever the folder may be (nginx's
      // dav-ext module, lighttpd): the folder's own properties tell where
      // they are given; a server that gives none is taken at its OPTIONS.
      RequestT properties;
      properties.kind = RequestT::kMethod;
      properties.method = "PROPFIND";
      properties.depthZero = true;
      properties.quiet = true;
      (void)Ask(AsFolder(path), &properties);
      if (properties.answered &&
          (properties.status == 404 || properties.status == 409 || properties.status == 410)) {
        return kNetErrNoPropfind;
      }
      return 0;
    }
    // Into the folder and back to the login folder: the paths of later
    // commands go from there.
    if (entry_.empty() && Commands({"NOOP"}).empty()) return kNetErrConnectionClosed;
    const std::vector<std::string> replies =
        Commands({"CWD " + FtpArgument(path), "CWD " + (entry_.empty() ? "/" : entry_)});
    if (replies.empty()) return kNetErrConnectionClosed;
    return replies[0][0] == '2' ? 0 : kFtpErrReplyCode;
  }

  // Whether the folder of path lists its name (listFailed_ when no
  // listing came).
  bool Listed(const std::string& path) {
    const size_t slash = path.rfind('/');
    FtpListingScanC scan(FtpArgument("/" + path.substr(slash + 1)));
    RequestT request;
    request.kind = RequestT::kList;
    request.quiet = true;
    request.match = &scan;
    const std::string folder = path.substr(0, slash + 1);
    const int32_t code = Ask(folder.empty() ? "/" : folder, &request);
    if (code == 0 && !request.matchEnded) scan.End();
    listFailed_ = code != 0 && !scan.Found();
    return scan.Found();
  }

  // path as an FTP command takes it: one leading "/" dropped and its
  // escapes decoded, as libcurl sends a URL's path.
  std::string FtpArgument(const std::string& path) const {
    const std::string text = !path.empty() && path[0] == '/' ? path.substr(1) : path;
    int length = 0;
    char* decoded =
        curl_easy_unescape(handle_, text.c_str(), static_cast<int>(text.size()), &length);
    std::string argument =
        decoded != nullptr ? std::string(decoded, static_cast<size_t>(length)) : text;
    curl_free(decoded);
    return argument;
  }

  CURLM* multi_;
  CURL* handle_;
  EnvPreferencesC& store_;
  const NetLocationC& location_;
  const CurlWayT& way_;
  OpenSocketsT* sockets_;
  std::string base_;  // scheme and authority
  bool http_;
  // An FTP server through the proxy's own FTP client (CurlFtpThroughProxy):
  // its answers come in HTTP, and it offers no claim, move or removal.
  bool gateway_;
  bool loginTaken_ = false;  // the proxy's FTP client took the login
  std::set<std::string> known_;
  // FTP: the paths this session stored or made and did not remove or move.
  std::set<std::string> made_;
  std::string entry_;  // the login folder, once known
  std::string lastWhy_;
  std::string lastRefusal_;
  bool listFailed_ = false;
};

// The libcurl path's way of delivering the files of one attempt: the
// delivery rules over the carrier.
class CurlFileWayC final : public UplFileWayI {
 public:
  CurlFileWayC(CurlCarrierC* carrier, std::string folder, std::string shownFolder,
               std::string directory, uint32_t hostError, std::string hostFailure)
      : rules_(carrier),
        carrier_(carrier),
        folder_(std::move(folder)),
        shownFolder_(std::move(shownFolder)),
        directory_(std::move(directory)),
        hostError_(hostError),
        hostFailure_(std::move(hostFailure)) {}

  bool LocksFiles() const override { return false; }

  void Expect(const std::vector<std::string>& names) override { rules_.Expect(names); }

  int32_t Deliver(const std::string& name) override {
    const std::string path = directory_.empty() ? name : directory_ + "\\" + name;
    UplLog(kUplMsgCurlDetails, path.c_str(), name.c_str(),
           UplAddressForLog(shownFolder_ + carrier_->PathOf(folder_, name)).c_str());
    if (hostError_ != 0) {
      // Told as the own stack tells a name it cannot look up.
      LogCurlFailure(hostFailure_);
      return kUplCurlTransferFailed;
    }
    if (!folderMade_) {
      bool unreachable = false;
      if (!rules_.EnsureFolder(folder_, &unreachable)) {
        // Named as every failure of this path is: the server and why.
        std::string why = carrier_->LastRefusal();
        if (why.empty()) why = carrier_->CarrierServer() + ": the folder could not be made";
        LogCurlFailure(why);
        return kUplCurlTransferFailed;
      }
      folderMade_ = true;
    }
    const int32_t status = rules_.Deliver(name, folder_, name);
    if (status == 0 || status == kNetDirNameTaken || status == kNetDirLookUnanswered ||
        status == kNetDirRefusedForGood) {
      return status;
    }
    return kUplCurlTransferFailed;
  }

 private:
  DeliveryC rules_;
  CurlCarrierC* carrier_;
  std::string folder_;
  std::string shownFolder_;
  std::string directory_;
  uint32_t hostError_;
  std::string hostFailure_;
  bool folderMade_ = false;
};

}  // namespace

int32_t UplUploaderC::UploadWithLibcurl(const FileNameC& pattern, const NetLocationC& target) {
  EnvPreferencesC store;
  // The working directory is the source directory; names are relative to
  // it. A directory that cannot be named lists nothing.
  std::vector<FileNameC> listed;
  (void)ListWorkingDirectoryFiles(pattern, &listed);
  curl_global_init(CURL_GLOBAL_ALL);
  CURL* handle = curl_easy_init();
  CURLM* multi = handle != nullptr ? curl_multi_init() : nullptr;
  if (handle == nullptr) {
    UplLog(kUplMsgCurlInitFailed);
    ReportResult(kUplCurlInitFailed);
    curl_global_cleanup();
    return kUplCurlInitFailed;
  }
  // Outlives both handles: the multi handle closes its connections last.
  OpenSocketsT sockets;
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &sockets);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, &OnCloseSocket);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, &sockets);
  int32_t status = 0;
  if (!listed.empty()) {
    // The stream layer runs for the own resolver, with NetworkTimeout.
    const lki_NetControlUseC use;
    const std::string location = Ansi(target.Text());
    // What the log shows of the location: a password written into it masked.
    const std::string shown = UplAddressForLog(location);
    const std::string user = Ansi(store.GetValue(env_opt::UploadUser, true));
    const std::string unused = UplAddressForLog(Ansi(store.GetValue(env_opt::UploadProxy, true)));
    // The proxy libcurl takes for the location from its environment, by its
    // own rules: the one its requests go through.
    // The location's international name is in its ASCII form, as libcurl
    // gets it with each request, so no_proxy compares that form.
    std::string asciiLocation;
    const uint32_t hostError = UrlWithAsciiHost(EscapeWhiteSpace(location), &asciiLocation);
    const CurlWayT way = CurlWayTo(asciiLocation);
    UplLog(kUplMsgConnecting, shown.c_str());
    UplCauseLocation(shown);
    UplLog(kUplMsgUploadUser, user.c_str());
    UplLog(kUplMsgUploadProxy, UplAddressForLog(way.proxy).c_str());
    if (!unused.empty()) UplLog(kUplMsgCurlProxyUnused, unused.c_str());
    if (IsSourceAtLocation(target)) {
      UplLog(kUplMsgSameLocation, shown.c_str(),
             Ansi(store.GetValue(env_opt::SourceFile, true)).c_str());
      curl_easy_cleanup(handle);
      if (multi != nullptr) curl_multi_cleanup(multi);
      curl_global_cleanup();
      return 0;
    }
    // The location as libcurl takes it: its scheme and authority, and the
    // folder's path below them.
    const std::string whole = hostError == 0 ? asciiLocation : EscapeWhiteSpace(location);
    const size_t scheme = whole.find("://");
    const size_t pathAt = whole.find_first_of("/?#", scheme == std::string::npos ? 0 : scheme + 3);
    const std::string base = pathAt == std::string::npos ? whole : whole.substr(0, pathAt);
    const std::string folder = pathAt == std::string::npos ? "" : whole.substr(pathAt);
    const FileNameC source(store.GetValue(env_opt::SourceFile, true));
    CurlCarrierC carrier(multi, handle, store, target, way, &sockets, base);
    CurlFileWayC files(&carrier, folder, base, Ansi(source.GetDirectory()), hostError,
                       hostError == 0 ? std::string()
                                      : UplAnsi(LookupFailureText(ServerOf(target.Url()),
                                                                  HresultFromWin32(hostError))));
    status = DeliverFiles(listed, &files, shown);
  }
  EndWithoutWaitingForGoodbyes(sockets);
  // The password set on the handle goes with it; the connections go with
  // the multi handle that kept them.
  curl_easy_cleanup(handle);
  if (multi != nullptr) curl_multi_cleanup(multi);
  curl_global_cleanup();
  return status;
}

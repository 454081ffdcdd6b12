// The FTP client: FTPC is a pooled FTP control connection over a buffered
// stream on a client socket; FTPDataC is the data stream of one transfer,
// connected in passive mode to the address of the PASV reply; FTPGetC is
// the data stream of a retrieval the URL layer makes.
//
// The data connection of a transfer goes to the address of the control
// connection's server with the port the passive reply names (PASV, or
// EPSV to an IPv6 server): a host named in a PASV reply is never dialled,
// and is logged once when it is not the server's own. A reply of more than
// kMostReplyLines lines (a line longer than one read of 512 bytes counts
// once per read) drops the connection with kFtpErrReplyTooLong; one not
// complete within the response deadline (kParamResponseDeadline), with
// 0xE0500013.
//
// The control connection reacts to each reply with the next command, so a
// whole exchange runs as a chain driven by the stream registry: greeting
// 220, USER, 331, PASS, 230, REST 0, SITE UMASK 022, TYPE I (A for ASCII),
// PWD 257, then idle (state 2). A user then runs one command at a time and
// reads the last reply's code and text; a transfer asks for a data stream
// (OpenStore, OpenRetrieve, OpenList), which PASV, the data connection and
// STOR, RETR or LIST follow; releasing the data stream (SetDataStream null)
// awaits the final 226. A final reply to STOR while the data stream is
// still held fails the transfer with 0xE0500032.
//
// Over TLS (ftps://, implicit TLS: MakeFTPConnection puts the TLS stream
// under the control connection's buffered stream, so the server's
// certificate and name are checked as for HTTPS before the greeting is
// read), the login is followed by PBSZ 0 and PROT P, and every data
// connection speaks TLS too, resuming the control connection's session
// (servers require that by default); a store's data connection ends with
// its close notification once the whole file went. A refused PBSZ or
// PROT fails the connection with kFtpErrProtectionRefused.
//
// Arguments go on the wire as they are; one holding a line break is
// refused (kFtpErrBadArgument), so no text can add a command of its own.
// Traces show the PASS argument as "****".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "uploader/net/auth/RequestCredentialsC.h"
#include "uploader/net/streams/PersistC.h"

class FTPDataC;
class InetAddressC;
class SSLStreamC;

// The port of ftps:// (implicit TLS) where a location names none.
inline constexpr uint16_t kFtpsDefaultPort = 990;

// The pool's maker of FTP connections (PersistMakerT): socket, buffered
// stream, FTPC; never through a proxy.
int32_t MakeFTPConnection(const NetTargetT& target, const NetTargetT& server,
                          const NetTargetT* proxy, const char* referer, RequestOptionsC* options,
                          const CredentialC* serverCredential, const CredentialC* proxyCredential,
                          StreamC** top, PersistC** connection, const char** kind);

class FTPC : public PersistC, public StreamWatcherC, protected RequestCredentialsC {
 public:
  enum StateE : int32_t {
    kAwaitReply = 0,
    kConnected = 1,  // login needed
    kReady = 2,      // logged in and idle
    kTransfer = 3,   // a transfer runs on the data connection
    kFailed = 4,
    kClosed = 5,
  };
  // The command table, by index.
  enum CommandE : int32_t {
    kGreeting = 0,
    kAllo,
    kAbor,
    kCwd,
    kDele,
    kList,
    kMkd,
    kNlst,
    kNoop,
    kPass,
    kPasv,
    kPort,
    kPwd,
    kQuit,
    kRein,
    kRest,
    kRetr,
    kRmd,
    kSite,
    kSize,
    kStat,
    kStor,
    kSyst,
    kType,
    kUser,
    kEpsv,
    kRnfr,
    kRnto,
    kPbsz,
    kProt,
    kCommandCount
  };
  // Logins refused in a row before the connection gives up.
  static constexpr int32_t kMostLogins = 3;
  // Lines one reply may have.
  static constexpr int32_t kMostReplyLines = 1000;
  // Whether a refusal of USER or PASS (its code and text) says the server
  // takes no login before TLS: 534, or a refusal naming TLS, SSL or
  // encryption. No other user name or password helps there.
  static bool DemandsTls(int32_t code, std::string_view text);
  // Whether a reply's code says the server has no room for a file: 452
  // (insufficient storage) or 552 (storage allocation exceeded).
  static bool ReportsNoRoom(int32_t code) { return code == 452 || code == 552; }
  // The text a refused login is told with where the server demands TLS
  // (%1$s: the server).
  static constexpr const char* kDemandsTlsText =
      "The server %1$s demands TLS: it takes no login over plain FTP";

  // Over control (owned and watched; null: closed at once) to target;
  // over TLS where tls (below control, owned by it) is given.
  FTPC(StreamC* control, const NetTargetT* target, RequestOptionsC* options,
       const CredentialC* serverCredential, SSLStreamC* tls = nullptr);
  ~FTPC() override;

  // PersistC
  // Takes options and serverCredential (the proxy's is never used).
  void Reset(const char* referer, RequestOptionsC* options, const CredentialC* serverCredential,
             const CredentialC* proxyCredential, const char* connectionValue) override;
  bool IsReusable() override;
  void StartRequest() override;
  // Reset with serverCredential; without a credential then, the
  // anonymous login ("anonymous" and kFtpAnonymousPassword).
  virtual void ResetLogin(const char* referer, RequestOptionsC* options,
                          const CredentialC* serverCredential, const char* connectionValue);

  // Sends a command (argument null: none). False after Fail
  // (kFtpErrNotReady) without a control stream or outside states 1 and 2.
  bool SendCommand(int32_t index, const char* argument);
  void SetWaiting(bool on);
  // State 4; the error goes to a watcher that asks for 0x10, otherwise the
  // connection destroys itself.
  void Fail(int32_t error);
  void Close();
  void SetDataStream(FTPDataC* data);
  void DoneWith(bool flag);

  bool Quit() { return SendCommand(kQuit, nullptr); }
  bool Abort() { return SendCommand(kAbor, nullptr); }
  bool ChangeDirectory(const char* path) { return SendCommand(kCwd, path); }
  bool MakeDirectory(const char* path) { return SendCommand(kMkd, path); }
  bool RemoveDirectory(const char* path) { return SendCommand(kRmd, path); }
  bool Delete(const char* path) { return SendCommand(kDele, path); }
  bool Restart(uint32_t offset);
  // A new data stream (the caller watches it and clears it with
  // SetDataStream(null) before destroying it), or null outside state 2.
  FTPDataC* OpenList();
  FTPDataC* OpenRetrieve(const char* path);
  FTPDataC* OpenStore(const char* path);
  void RequestTransfer();

  // Stream: users never read or write the control connection.
  int64_t read(void* buffer, int64_t length) override;
  int64_t write(const void* buffer, int64_t length) override;
  bool Readable() override { return false; }
  bool Writable() override { return false; }
  void SetActive(bool active) override;
  void Cancel() override;
  // The connection's own error, else its control stream's.
  int32_t GetError() override;

  // StreamWatcherC: the control stream's and the data stream's events.
  void Notify(EventStreamC* stream, int event, long value) override;
  int GetWatchMask(EventStreamC* stream) override;
  using StreamC::Notify;

  int32_t State() const { return state_; }
  int32_t LastCode() const { return lastCode_; }
  int32_t LastCommand() const { return lastCommand_; }
  const std::string& LastMessage() const { return lastMessage_; }
  // The text of the last final reply, whatever its class ("1234" of "213
  // 1234").
  const std::string& LastReplyText() const { return lastReplyText_; }
  const std::string& CurrentDirectory() const { return currentDirectory_; }
  bool RestartSupported() const { return restartSupported_; }
  // The login was refused because the server demands TLS.
  bool TlsDemanded() const { return tlsDemanded_; }
  FTPDataC* DataStream() const { return data_; }
  StreamC* Control() const { return control_; }
  bool OverTls() const { return overTls_; }

 private:
  void Observe(EventStreamC* stream, int event, long value);
  // One line of a reply; true when more lines of the same reply follow.
  bool ReadResponse();
  void OnReply(int32_t code, const char* text);
  void Login();
  // The login went through: PBSZ over TLS, else the setup chain's REST 0.
  void LoggedIn();
  void BadResponse(int32_t code);
  // Fails with error and ends the control connection.
  void Drop(int32_t error);
  // The address of the control connection's server (the URL's host when
  // the socket cannot tell).
  std::string ServerAddress();
  // PASV, or EPSV to an IPv6 server.
  void SendPassive();
  // A new data stream for path; PASV for a listing, else RequestTransfer.
  FTPDataC* OpenData(const char* path, bool store, bool list);

  StreamC* control_;
  // The TLS stream below control_ (null once control_ is gone).
  SSLStreamC* tls_;
  bool overTls_;
  int32_t state_ = kAwaitReply;
  int32_t lastCommand_ = kGreeting;
  int32_t pendingCode_ = 0;
  int32_t lastCode_ = 0;
  std::string lastMessage_;
  std::string lastReplyText_;
  std::string currentDirectory_;
  FTPDataC* data_ = nullptr;
  bool doneWith_ = false;
  bool restartSupported_ = true;
  uint32_t restartOffset_ = 0;
  int32_t loginsRefused_ = 0;
  bool tlsDemanded_ = false;
  int32_t replyLines_ = 0;
  // The reads under way are the rest of a line longer than one read; the
  // line began without a code where a reply was to begin.
  bool inLongLine_ = false;
  bool longLineWithoutCode_ = false;
  bool namedHostLogged_ = false;
  // Set once the connection is being cancelled or deleted: a failure then
  // ends nothing more.
  bool ending_ = false;
};

// The anonymous login's password.
inline constexpr char kFtpAnonymousPassword[] = "wytrack@localhost";

class FTPDataC : public StreamC, public StreamWatcherC {
 public:
  // socket may be null (connected later); path is copied.
  FTPDataC(StreamC* socket, const char* path, bool store, FTPC* control, StreamWatcherC* watcher);
  ~FTPDataC() override;

  int64_t read(void* buffer, int64_t length) override;
  int64_t write(const void* buffer, int64_t length) override;
  bool Readable() override;
  bool Writable() override;
  bool SetLength(int64_t size) override;
  int64_t GetLength() override { return size_; }
  // Code 13: the start offset is the 32-bit value value points to.
  bool SetParam(int code, const char* value) override;
  // Code 7: "FTP"; code 13: the address of the start offset.
  const char* GetParam(int code, int index) override;
  void Cancel() override;

  void SetDataAddress(const char* host, uint16_t port);
  // Dials the data address, over TLS resuming the session of tlsOf when
  // given; false with *error set when that failed (0 without an address).
  bool Connect(int32_t* error, SSLStreamC* tlsOf = nullptr);
  // The whole file of a store went: over TLS, the close notification
  // follows it (a store cut short ends without one, so the server keeps
  // no part as whole). True once the socket has taken all of it; false
  // to be asked again at the next writable event.
  bool EndStore();

  // StreamWatcherC: the data socket's events.
  void Notify(EventStreamC* stream, int event, long value) override;
  int GetWatchMask(EventStreamC* stream) override;
  using StreamC::Notify;

  const std::string& Path() const { return path_; }
  bool IsStore() const { return store_; }
  bool IsConnected() const { return connected_; }
  bool TransferStarted() const { return transferStarted_; }
  void SetTransferStarted() { transferStarted_ = true; }
  uint32_t StartOffset() const { return startOffset_; }
  void SetDoneWith(bool flag) { doneWith_ = flag; }
  const std::string& DataHost() const { return dataHost_; }
  uint16_t DataPort() const { return port_; }

 protected:
  StreamC* socket_;
  // The TLS stream socket_ is, over TLS.
  SSLStreamC* tls_ = nullptr;
  FTPC* control_;
  std::string path_;
  InetAddressC* address_ = nullptr;
  std::string dataHost_;
  uint16_t port_ = 20;
  bool store_;
  bool connected_ = false;
  int64_t size_ = -1;
  bool doneWith_ = false;
  uint32_t startOffset_ = 0;
  bool transferStarted_ = false;
  bool connecting_ = false;
  bool closeNotifySent_ = false;
};

// The data stream of a retrieval made by the URL layer: the path loses one
// leading '/' and its %XX escapes are decoded (one that decodes to 0 stays
// as it is). It becomes the control connection's data stream and its
// watcher; cancelling it hands the connection back to the pool.
class FTPGetC : public FTPDataC {
 public:
  FTPGetC(FTPC* control, const char* path, StreamWatcherC* watcher);
};

// Parses the text of a 227 reply (from its first digit, six numbers
// "h1,h2,h3,h4,p1,p2") into *host ("h1.h2.h3.h4") and *port (p1 * 256 + p2).
// False unless it holds six numbers of 0..255 parted by commas.
bool ParsePassiveReply(const char* text, std::string* host, uint16_t* port);
// Parses the text of a 229 reply ("... (|||port|)", any delimiter) into
// *port; false without a port of 1..65535 there.
bool ParseExtendedPassiveReply(const char* text, uint16_t* port);
// The name a 257 reply quotes: blanks skipped, then a name in double quotes
// in which two double quotes stand for one; empty when the text does not
// start with a quote.
std::string ParseQuotedName(const char* text);

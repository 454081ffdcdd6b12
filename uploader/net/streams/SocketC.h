// TCP sockets as streams of the upload library.
//
// SocketC wraps one socket descriptor; InetSocketC makes it an IPv4 TCP
// socket (ClientSocketC makes it anew for an IPv6 server); ClientSocketC
// dials a server in its constructor (directly,
// through SOCKS 4 servers named by the network setting "Proxy", or through
// an HTTP proxy by a CONNECT tunnel; a name of several addresses, of either
// family, at each in turn) and is connected (state 5) or failed
// (state 6, GetError) when the constructor returns. Dialling waits through
// the registry's loop, so other streams keep being served; once connected
// the socket blocks and its readiness tests are cached until the next read
// or write.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "common/text/StringC.h"
#include "uploader/net/streams/StreamC.h"

class InetAddressC;

// The thread's last socket error word from errno, as the Windows socket
// layer reports it (a pending connect is would-block, 10035; a broken
// connection is reset, 10054). Returns the Windows error.
uint32_t SetSocketErrorFromErrno(int errnoValue);

class SocketC : public StreamC {
 public:
  SocketC(StreamWatcherC* watcher, int socket);
  ~SocketC() override;

  // Past the response deadline (kParamResponseDeadline): the connection
  // is closed and fails with 0xE0500013.
  int PollOrFd(int mask) override;
  bool Readable() override;
  bool Writable() override;
  int64_t read(void* buffer, int64_t length) override;
  int64_t write(const void* buffer, int64_t length) override;
  // kParamResponseDeadline: "True" starts the response deadline, anything
  // else ends it; other codes as EventStreamC's.
  bool SetParam(int code, const char* value) override;
  // Closes the socket: close's result, or -1 when none was open.
  virtual int close();

  // Creates the socket (TCP_NODELAY; its buffers sized by the kernel); the
  // handle or -1.
  int socket(int family, int type, int protocol);
  int SetBlocking(bool blocking);
  // code 0: the socket layer's last error.
  void SetNetworkError(int32_t code);
  int Handle() const { return socket_; }

 protected:
  bool readable_ = false;
  bool writable_ = false;
  int socket_ = -1;
  // Start of the running response deadline (registry seconds); 0 none.
  uint32_t deadlineStart_ = 0;
};

class InetSocketC : public SocketC {
 public:
  // socket below 0: a new IPv4 stream socket is made.
  InetSocketC(StreamWatcherC* watcher, int socket);
  ~InetSocketC() override;
};

class ClientSocketC : public InetSocketC {
 public:
  enum StateE : int32_t {
    kCreated = 0,
    kConnecting = 1,
    kWaitWritable = 3,
    kWaitProxy = 4,
    kConnected = 5,
    kFailed = 6,
  };

  // Dials address:port, through proxyAddress:proxyPort by a CONNECT tunnel
  // when a proxy address is given. The addresses stay the caller's.
  ClientSocketC(InetAddressC* address, int port, StreamWatcherC* watcher,
                InetAddressC* proxyAddress, int proxyPort);
  ~ClientSocketC() override;

  int GetEventMask() override;
  int PollOrFd(int mask) override;
  void Notify(int event, long value) override;
  // kParamPeerAddress: the address (as text) of the server this socket
  // reached, the target behind any proxy; none before it connected.
  const char* GetParam(int code, int index) override;

  void StartConnect();
  bool Connect();
  // 0 when connected, else negative (the error is the stream's). The
  // socket is made anew when its family is not the address's.
  int ConnectTo(const sockaddr* address, socklen_t length);
  // ConnectTo first, the target's only address (or the proxy's); a name
  // with several addresses dials them side by side within one time-out
  // (DialAddresses). 0 when connected; else the first failure's error (or
  // the time-out's) is the stream's.
  int DialTarget(const sockaddr* first, socklen_t length);

  // Dials the addresses of address (looked up, more than one) at port as
  // a connection to a server is dialled, side by side within the one
  // network time-out, and keeps none: true with the socket address of the
  // first that took the connection; false with why (empty when the dial
  // was stopped).
  static bool ProbeAddresses(InetAddressC* address, int port, sockaddr_storage* reached,
                             socklen_t* length, StringC* why);

  int32_t State() const { return state_; }
  // "host:port" of the server this socket is for (behind any proxy), as a
  // failure names it.
  const std::string& ServerText() const { return server_; }
  // "host:port" of the HTTP proxy whose CONNECT tunnel the socket goes
  // through; empty for a socket without one.
  const std::string& ProxyText() const { return proxy_; }

 private:
  struct ProbeT {};
  // A socket for ProbeAddresses: nothing is dialled yet.
  ClientSocketC(InetAddressC* address, int port, ProbeT probe);
  // Turns the loop until the state passes minState or the stop flag is
  // set; false when stopped (error 0xE0500015 kept in *error).
  bool WaitState(int32_t minState);
  [[nodiscard]] int32_t SocksExchange();
  [[nodiscard]] int32_t ConnectTunnel();
  // A socket of family unless one is open already: false (error kept)
  // when none can be made.
  bool EnsureSocket(int family);
  // Dials the count addresses of dialled (the target, the HTTP proxy or a
  // SOCKS server) at port, a new one every 250 ms while none has answered
  // (at once when the dials under way have failed), until one connects or
  // the one network time-out passes. A failure is posted naming the host
  // and how many of its addresses were tried.
  int DialAddresses(InetAddressC* dialled, int port, int32_t count);
  // Posts that no address of dialled at port took the connection: tried of
  // its count addresses within the network time-out (a probe keeps the
  // text instead).
  void PostNoAddressConnected(InetAddressC* dialled, int port, int32_t tried, int32_t count);
  // A connected socket blocks from here on, its sends bounded by the
  // network time-out.
  void FinishConnect();
  int32_t state_ = kCreated;
  int family_ = AF_INET;
  std::string peer_;
  std::string dialled_;  // the target's address a direct dial reached
  std::string server_;   // ServerText
  std::string proxy_;    // ProxyText
  int port_;
  InetAddressC* address_;
  int proxyPort_;
  InetAddressC* proxyAddress_;
  bool probing_ = false;  // ProbeAddresses' socket
  StringC failure_;       // a probe's failure, as it would be posted
};

// A failed look-up of the name of server ("host:port"), code the
// look-up's error: posted, told by the host, the port and what became of
// the question (a name server that failed, refused, answered malformed or
// not at all, a name that is none, a name that does not exist), never as
// a refusal by the server; the status that names it is returned.
int32_t PostLookupFailure(const std::string& server, int32_t code);
// The text such a failure is posted with.
StringC LookupFailureText(const std::string& server, int32_t code);

// True for a failure to reach a server that was posted where it happened,
// naming the host, the port and the cause (a name that could not be
// resolved, no address that took the connection, a TLS hello without an
// answer, a proxy that did not take the connection or asks for
// credentials this run cannot give it): its entry stays, and it is not
// posted again.
bool IsNamedConnectFailure(int32_t code);

// A proxy (host and port) that did not take the connection, code saying
// why: posted naming the proxy, and 0xE050004F returned, so that the line
// never reads as the server's refusal. A stop, and a failure named where
// it happened, are returned as they are.
[[nodiscard]] int32_t PostProxyNotReached(const char* host, int port, int32_t code);

// The port of a service: digits as a number, else the services database
// (protocol "tcp" or "udp"), else the text's number when not 0, else
// 0xFFFF.
uint16_t GetServicePort(const char* service, const char* protocol);

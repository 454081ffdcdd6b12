// SSLStreamC: TLS between the client socket and the buffered stream of an
// HTTPS connection. The handshake starts on the first flush (the socket's
// first writable event); when it completes the server's certificate is
// checked (SChannelC) before any data moves, and a failure is the stream's
// error. Data is encrypted in pieces of the maximum message size, one
// record each, and queued for the socket; received records are decrypted
// in place and handed out in order. Both buffers start at 64 KiB and grow
// when a record or token does not fit. The server's close notification
// ends the stream as a closed connection does: the bytes before it are
// read, then the end.
//
// Errors: 0xE0502733 reading while nothing can be read; 0xE0500021 the
// server closed before the handshake completed; an SSPI status for a
// failed step (0xE050004B, posted naming the proxy, when the step failed
// over a proxy's tunnel on bytes that are no TLS); the chain policy's
// status for a refused certificate. A handshake the server refused for its
// TLS version posts 0xE050004C first, naming the versions offered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "uploader/net/streams/StreamC.h"

class SChannelC;
class SChannelBuffers;

class SSLStreamC : public StreamC, public StreamWatcherC {
 public:
  // The TLS versions a stream offers, as a line names them: any stream,
  // and an FTP control connection's (and so its data connections').
  static constexpr char kOfferedVersions[] = "TLS 1.2 and TLS 1.3";
  static constexpr char kOfferedVersionsFtps[] =
      "TLS 1.2, to which an FTPS session is held so that its data connections can resume its "
      "TLS session";

  // Owns inner and watches it. With sessionForDataConnections the stream
  // speaks TLS 1.2 (an FTP control connection): each of its data
  // connections must resume its session, which a TLS 1.2 session allows
  // any number of times, where a TLS 1.3 ticket serves one connection and
  // the server hands out new ones only on connections a client that
  // uploads never reads.
  SSLStreamC(StreamC* inner, StreamWatcherC* watcher, bool sessionForDataConnections = false);
  ~SSLStreamC() override;

  int64_t read(void* buffer, int64_t length) override;
  int64_t write(const void* buffer, int64_t length) override;
  void flush() override;
  bool Readable() override;
  bool Writable() override;
  int PollOrFd(int mask) override;
  const char* GetParam(int code, int index) override;
  int GetParamCount(int code) override;
  bool SetParam(int code, const char* value) override;
  int64_t GetLength() override;
  bool SetLength(int64_t length) override;
  void SetActive(bool active) override;

  // StreamWatcherC (the inner stream's events)
  void Notify(EventStreamC* stream, int event, long value) override;
  int GetWatchMask(EventStreamC* stream) override;
  using StreamC::Notify;

  StreamC* Inner() const { return inner_; }
  int HandshakeState() const { return state_; }
  // Before the handshake: the handshake uses the credential of other (an
  // FTP control connection that outlives it) and so offers the session
  // other made with the same server name again, as FTP servers ask of a
  // data connection.
  void ResumeSessionOf(const SSLStreamC& other);
  // Queues the close notification of an established stream and hands what
  // waits to the socket, as far as it takes it now: the peer learns that
  // the data ended here and was not cut.
  void SendCloseNotify();

 private:
  void slurp();
  int64_t writeMessage(const uint8_t* data, int64_t length);
  // Handshake step over the undecrypted bytes; false ends the loop.
  bool HandshakeStep();
  // Decrypts one record; false ends the loop.
  bool DecryptStep();
  // A failed handshake step's error: through a proxy's tunnel whose first
  // bytes back were no TLS record, the proxy is named (posted here).
  int32_t HandshakeFailure(int32_t status);

  StreamC* inner_;
  bool eof_ = false;
  SChannelC* context_;
  // Received bytes: [plainPos_, plainEnd_) decrypted and waiting,
  // [cipherPos_, cipherEnd_) not decrypted yet.
  std::vector<uint8_t> recv_;
  size_t plainPos_ = 0;
  size_t plainEnd_ = 0;
  size_t cipherPos_ = 0;
  size_t cipherEnd_ = 0;
  // Handshake tokens and records waiting for the socket: [0, sendLen_).
  std::vector<uint8_t> send_;
  size_t sendLen_ = 0;
  int state_ = 0;
  // The name the handshake asks for; none until it is set.
  std::optional<std::string> serverName_;
  bool acted_ = false;
  // The first bytes the handshake received, read as the start of a TLS
  // record: none yet, a record, or something else.
  enum class FirstBytesE { kNone, kTls, kNotTls };
  FirstBytesE firstBytes_ = FirstBytesE::kNone;
  // The start of what the server sent during the handshake (its first
  // record's header and first bytes), which tells a refusal of the TLS
  // version from one of the algorithms.
  std::string firstRecord_;
  // TLS 1.2 alone is offered (an FTP control connection).
  bool tls12Only_ = false;
  // Whether the server refused the versions offered: its first record is
  // a protocol-version alert, or a ServerHello of an older version.
  bool VersionRefused() const;
};

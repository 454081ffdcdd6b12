// HTTPC: one pooled client connection to an HTTP server, an HTTPS server
// (over the TLS stream) or an HTTP proxy. It writes the headers every
// request carries, reads the status line and the headers it knows (a table
// of 37 names), frames bodies by their lengths, drains bodies nobody
// wants, and decides whether the connection may serve another request.
// Requests are HTTP/1.0 asking for a kept-alive connection; there is no
// chunked coding either way.
//
// States: 0 writing the request line and headers, 1 writing the body,
// 2 waiting for the status line, 3 reading headers, 4 reading a wanted
// body, 5 draining an unwanted body, 6 failed, 7 idle.
//
// The status line and headers must be complete within the response
// deadline (kResponseDeadlineFactor times the network time-out) once the
// request is out, and the body, whether framed by its length or by the
// close, within the same again once the headers have ended: past either
// the socket is closed and the connection fails with 0xE0500013. Whether
// a request was delivered is for its owner to judge (HeadersEnded).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "uploader/net/auth/RequestCredentialsC.h"
#include "uploader/net/streams/PersistC.h"

// The values one response header arrived with, in arrival order.
class HTTPHeaderValuesC {
 public:
  HTTPHeaderValuesC() = default;
  HTTPHeaderValuesC(const HTTPHeaderValuesC&) = delete;
  HTTPHeaderValuesC& operator=(const HTTPHeaderValuesC&) = delete;
  ~HTTPHeaderValuesC() = default;
  void Add(const char* value) { values_.emplace_back(value); }
  void Clear() { values_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(values_.size()); }
  // Valid until Clear: adding a value moves none of the others.
  const char* Get(int32_t index) const {
    return index >= 0 && index < Count() ? values_[static_cast<size_t>(index)].c_str() : nullptr;
  }

 private:
  std::deque<std::string> values_;
};

constexpr int32_t kHttpHeaderCount = 37;
// The name of header index (1..37), spelled as requests write it.
const char* HTTPHeaderName(int32_t index);
// The index of the header a response line names (name, then ':'); 0 when
// the table has no such name.
int32_t FindHTTPHeader(const char* line);

// The pool's maker of HTTP and HTTPS connections (PersistMakerT): socket
// (through a CONNECT tunnel of the proxy for HTTPS), TLS for HTTPS,
// buffered stream, HTTPC. Plain HTTP through a proxy talks to the proxy.
int32_t MakeHTTPConnection(const NetTargetT& target, const NetTargetT& server,
                           const NetTargetT* proxy, const char* referer, RequestOptionsC* options,
                           const CredentialC* serverCredential, const CredentialC* proxyCredential,
                           StreamC** top, PersistC** connection, const char** kind);

class HTTPC : public PersistC, public StreamWatcherC, protected RequestCredentialsC {
 public:
  enum StateE : int32_t {
    kWriteHeaders = 0,
    kWriteBody = 1,
    kWaitStatus = 2,
    kReadHeaders = 3,
    kReadBody = 4,
    kDrainBody = 5,
    kFailed = 6,
    kIdle = 7,
  };

  HTTPC(StreamC* inner, const NetTargetT* target, bool viaProxy, StreamWatcherC* watcher,
        const char* referer, RequestOptionsC* options, const CredentialC* serverCredential,
        const CredentialC* proxyCredential, const char* connectionValue);
  ~HTTPC() override;

  // PersistC
  void Reset(const char* referer, RequestOptionsC* options, const CredentialC* serverCredential,
             const CredentialC* proxyCredential, const char* connectionValue) override;
  bool IsReusable() override;
  void StartRequest() override;
  virtual bool WriteHeaders();
  virtual bool IsRequestSent();
  virtual bool ReadResponseLine();

  // Stream
  int PollOrFd(int mask) override;
  int GetParamCount(int code) override;
  const char* GetParam(int code, int index) override;
  bool SetParam(int code, const char* value) override;
  void SetActive(bool active) override;
  void Cancel() override;
  int64_t read(void* buffer, int64_t length) override;
  int64_t write(const void* buffer, int64_t length) override;
  bool Readable() override;
  bool Writable() override;
  int64_t GetLength() override { return responseLength_; }
  bool SetLength(int64_t length) override {
    requestLength_ = length;
    return true;
  }

  // StreamWatcherC (the inner stream's events)
  void Notify(EventStreamC* stream, int event, long value) override;
  int GetWatchMask(EventStreamC* stream) override;
  using StreamC::Notify;

  // The current request asks for no body in its answer (HEAD): the
  // answer ends with its headers, whatever length they name, and leaves
  // the connection for the next request.
  void SetAnswerHasNoBody() { answerHasNoBody_ = true; }

  int32_t State() const { return state_; }
  // True once a byte of the current request's answer arrived.
  bool AnswerStarted() const { return answerStarted_; }
  // True once the current answer's headers have ended (its body, if any,
  // follows).
  bool HeadersEnded() const { return headersEnded_; }
  int32_t Status() const { return status_; }
  bool ServerIs11() const { return serverIs11_; }
  StreamC* Inner() const { return inner_; }

 private:
  // One step of the exchange.
  void Advance();
  // State 2, with the response deadline started.
  void AwaitStatus();
  // State 7: the exchange is complete and no deadline runs.
  void BecomeIdle();
  void Fail(int32_t code);
  void WriteCredential(const char* name, CredentialC* credential);
  // Reads the rest of an answer its reader left (a refusal's headers and
  // page, a body a look stopped comparing) where it has all come already
  // and is not large, so the connection is idle again; false where it is
  // not.
  bool DrainWhatCame();

  StreamC* inner_;
  const char* referer_;
  const char* connectionValue_;
  bool viaProxy_;
  bool serverIs11_ = false;
  int32_t state_ = kIdle;
  int32_t status_ = 0;
  int64_t responseLength_ = -1;
  int64_t responseRead_ = 0;
  int64_t requestLength_ = -1;
  int64_t requestWritten_ = 0;
  std::unique_ptr<HTTPHeaderValuesC[]> headers_;  // kHttpHeaderCount + 2 slots
  char bodyMode_[6] = "TRUE";
  bool answerStarted_ = false;
  bool headersEnded_ = false;
  bool answerHasNoBody_ = false;
  // The start of a response line longer than one read (a large
  // authentication token), until its line feed arrives.
  std::string partialLine_;
  // Header lines and bytes of the response so far (status line included).
  int32_t headerLines_ = 0;
  int64_t headerBytes_ = 0;
};

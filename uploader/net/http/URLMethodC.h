// The URL methods the directories use: URLGetC downloads (with a rate
// limit), URLMethodC sends a bodiless request of any method name,
// URLUploadC a request with a body, URLPutC a PUT. All are URLProxyC:
// redirections, authentication and the reopen of a closed kept-alive
// connection happen inside, unseen by the owner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "uploader/net/http/URLProxyC.h"

class URLGetC : public URLProxyC {
 public:
  // Opens at once; a failure leaves the method with the error and no
  // inner stream. The rate comes from the registered network interface.
  URLGetC(const URLC* url, StreamWatcherC* watcher, RequestOptionsC* options, const char* referer);
  ~URLGetC() override;

  // http(s) as every method; "file" without host reads the local file;
  // any other scheme gives 0xE0500006.
  StreamC* Open() override;
  StreamC* CreateMethod(PersistC* connection, const char* host, const char* target) override;

  // Also the one-second tick (parameter event 15) and the rate window; a
  // rate of 0 fails the download with 0xE050001B.
  int PollOrFd(int mask) override;
  // At most the allowance of the rate window (at least 100 bytes).
  int64_t read(void* buffer, int64_t length) override;
  // 0xE0500007, -1.
  int64_t write(const void* buffer, int64_t length) override;
  bool Writable() override { return false; }
  int64_t GetLength() override;
  // 13: pointer to a 32-bit resume offset; forwarded to the inner stream.
  bool SetParam(int code, const char* value) override;
  // Without allowance, readable is replaced by kStreamMaskNoRead.
  int GetWatchMask(EventStreamC* stream) override;

  // Bytes this download may read now: 0xFFFFFFFF without limit.
  uint32_t Allowance() const;

 private:
  void RefreshRate();

  uint32_t resumeOffset_ = 0;
  int32_t rate_ = -1;
  uint32_t used_ = 0;
  int32_t window_ = 20;
  uint32_t windowStart_ = 0;
  uint32_t lastTick_ = 0;
};

class URLMethodC : public URLProxyC {
 public:
  // method copied; length -1 sends no Content-Length; contentType may be
  // null. The request opens at the first poll.
  URLMethodC(const URLC* url, const char* method, StreamWatcherC* watcher, RequestOptionsC* options,
             const char* referer, int64_t length, const char* contentType);
  ~URLMethodC() override;

  StreamC* CreateMethod(PersistC* connection, const char* host, const char* target) override;

 protected:
  std::optional<std::string> method_;
  int64_t length_;
  std::optional<std::string> contentType_;
};

class URLUploadC : public URLMethodC {
 public:
  URLUploadC(const URLC* url, const char* method, StreamWatcherC* watcher, int64_t length,
             const char* contentType, RequestOptionsC* options, const char* referer);
  ~URLUploadC() override;

  StreamC* CreateMethod(PersistC* connection, const char* host, const char* target) override;
  int64_t GetLength() override;
  // Stores the length for a reopened request and forwards it.
  bool SetLength(int64_t length) override;
  // 5 (content type) is kept for a reopened request; forwarded.
  bool SetParam(int code, const char* value) override;
  virtual bool SetContentType(const char* type) { return SetParam(kParamContentType, type); }
};

class URLPutC : public URLUploadC {
 public:
  URLPutC(const URLC* url, StreamWatcherC* watcher, int64_t length, const char* contentType,
          RequestOptionsC* options, const char* referer)
      : URLUploadC(url, "PUT", watcher, length, contentType, options, referer) {}
};

// HTTP requests on a pooled connection. HTTPMethodC is a request whose
// owner reads and writes it like any stream; it writes the request line
// when the connection cues it and hands the connection back to the pool
// when it is destroyed. HTTPGetC adds resumption (Range) and a condition
// on the modification date (If-Modified-Since); HTTPPutC carries a body
// with Content-Type and Content-Encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/text/CStrings.h"
#include "uploader/net/streams/StreamC.h"

class HTTPC;

class HTTPMethodC : public StreamC, public StreamWatcherC {
 public:
  // host: with ":port" when the URL has one (null: no Host header); path:
  // the request target. length -1: no body announced.
  HTTPMethodC(HTTPC* connection, const char* method, const char* host, const char* path,
              StreamWatcherC* watcher, int64_t length, const char* contentType);
  ~HTTPMethodC() override;

  virtual const char* GetMethod() { return TextOrNull(method_); }
  virtual bool WriteRequestLine();

  // StreamWatcherC (the connection's events)
  void Notify(EventStreamC* stream, int event, long value) override;
  int GetWatchMask(EventStreamC* stream) override;
  using StreamC::Notify;

  // The connection goes back to the pool.
  void Cancel() override;
  int64_t read(void* buffer, int64_t length) override;
  int64_t write(const void* buffer, int64_t length) override;
  bool Readable() override;
  bool Writable() override;
  int GetParamCount(int code) override;
  const char* GetParam(int code, int index) override;
  int64_t GetLength() override;
  bool SetLength(int64_t length) override;
  int32_t GetError() override;

  HTTPC* Connection() const { return connection_; }

 protected:
  std::optional<std::string> method_;
  std::optional<std::string> host_;  // none: no Host header
  std::string path_;
  HTTPC* connection_;
};

class HTTPGetC : public HTTPMethodC {
 public:
  HTTPGetC(HTTPC* connection, const char* host, const char* path, StreamWatcherC* watcher);
  ~HTTPGetC() override;
  // 13: pointer to a 32-bit resume offset; 20: If-Modified-Since text.
  bool SetParam(int code, const char* value) override;
  int GetParamCount(int code) override;
  const char* GetParam(int code, int index) override;
  bool WriteRequestLine() override;
  int GetWatchMask(EventStreamC* stream) override;

 private:
  uint64_t resumeOffset_ = 0;
  std::optional<std::string> ifModifiedSince_;
};

class HTTPPutC : public HTTPMethodC {
 public:
  HTTPPutC(HTTPC* connection, const char* method, const char* host, const char* path,
           int64_t length, const char* contentType, StreamWatcherC* watcher);
  ~HTTPPutC() override;
  // 5: Content-Type; 6: Content-Encoding.
  bool SetParam(int code, const char* value) override;
  bool WriteRequestLine() override;

 private:
  std::optional<std::string> contentType_;
  std::optional<std::string> contentEncoding_;
};

// BufferedStreamC: the buffer between a protocol connection and its
// transport. Reads come out one line at a time in line mode (a line longer
// than half the buffer in pieces) or as they are in raw mode (parameter
// 11, "True"); writes wait in the buffer until the transport is writable
// or the buffer is full. Both buffers grow to twice the largest request and
// never shrink.
#pragma once

#include <cstdint>
#include <memory>

#include "uploader/net/streams/StreamC.h"

class BufferedStreamC : public StreamC, public StreamWatcherC {
 public:
  // Owns inner and watches it; both buffers start at twice size.
  BufferedStreamC(StreamC* inner, int32_t size, StreamWatcherC* watcher);
  ~BufferedStreamC() override;

  int64_t read(void* buffer, int64_t length) override;
  int64_t write(const void* buffer, int64_t length) override;
  void flush() override;
  // flush's outcome: -1 when the inner write failed.
  int64_t Flush();
  bool Readable() override;
  bool Writable() override;
  int PollOrFd(int mask) override;
  bool SetParam(int code, const char* value) override;
  int GetParamCount(int code) override;
  const char* GetParam(int code, int index) override;
  int64_t GetLength() override;
  bool SetLength(int64_t length) override;
  void SetActive(bool active) override;
  int32_t GetError() override;

  // StreamWatcherC (the inner stream's events)
  void Notify(EventStreamC* stream, int event, long value) override;
  int GetWatchMask(EventStreamC* stream) override;
  using StreamC::Notify;

  StreamC* Inner() const { return inner_; }
  int64_t ReadCapacity() const { return readCapacity_; }
  int64_t WriteCapacity() const { return writeCapacity_; }
  bool RawMode() const { return raw_; }

 private:
  bool CanHandOut() const { return raw_ ? readPos_ != dataEnd_ : readPos_ != lineEnd_; }
  char* FindLineEnd(char* from) const;
  void GrowReadBuffer(int64_t size);
  void MoveUnreadToStart();

  StreamC* inner_;
  std::unique_ptr<char[]> readBuffer_;
  int64_t readCapacity_;
  char* readPos_;
  char* dataEnd_;
  char* lineEnd_;
  bool eof_ = false;
  bool raw_ = false;
  int64_t writeCapacity_;
  std::unique_ptr<char[]> writeBuffer_;
  char* flushPos_;
  char* writeEnd_;
  // Set by read and write, so PollOrFd knows whether the watcher acted.
  bool acted_ = false;
};

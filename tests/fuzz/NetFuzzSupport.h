// The network targets' transport: a stream over the fuzzer's bytes that
// hands them out as a socket would and swallows what is written.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "uploader/net/streams/StreamC.h"

class FuzzBytesStreamC final : public StreamC {
 public:
  explicit FuzzBytesStreamC(std::string bytes) : StreamC(nullptr), bytes_(std::move(bytes)) {}
  int64_t read(void* buffer, int64_t length) override {
    const size_t count = std::min(static_cast<size_t>(length), bytes_.size() - at_);
    memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return static_cast<int64_t>(count);
  }
  int64_t write(const void* /*buffer*/, int64_t length) override { return length; }
  bool Readable() override { return at_ < bytes_.size(); }
  bool Writable() override { return true; }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

// The owner of a URL method in the network tests: feeds the request body,
// collects the response and notes how the method ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/net/StreamRegistryC.h"
#include "uploader/net/http/URLMethodC.h"
#include "uploader/net/streams/StreamC.h"

namespace nettest {

// The owner of one URL method: sends body on writable events (again from
// the start when the method says the request went out anew), collects
// the response and notes how it ended.
class OwnerC : public StreamWatcherC {
 public:
  explicit OwnerC(std::string body = "") : body_(std::move(body)) {}
  void Notify(EventStreamC* stream, int event, long value) override {
    auto* method = static_cast<StreamC*>(stream);
    if (event == kStreamEventConnected) status = static_cast<int32_t>(value);
    if (event == kStreamEventParam && value == kParamRange) sent_ = 0;
    if (event == kStreamEventWritable && sent_ < body_.size()) {
      int64_t n = method->write(body_.data() + sent_, static_cast<int64_t>(body_.size() - sent_));
      if (n > 0) sent_ += static_cast<size_t>(n);
    }
    if (event == kStreamEventReadable) {
      char buffer[4096];
      int64_t n = method->read(buffer, sizeof buffer);
      if (n > 0) received.append(buffer, static_cast<size_t>(n));
    }
    if (event == kStreamEventStatus) {
      error = static_cast<int32_t>(value);
      done = true;
    }
    if (event == kStreamEventEnd) done = true;
  }
  int GetWatchMask(EventStreamC* /*stream*/) override {
    return 0x7B | (sent_ < body_.size() ? kStreamEventWritable : 0);
  }

  // Turns the registry until the method ended (a guard against a hang, not
  // a speed check).
  void Run(URLProxyC* method) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    if (method->GetError() != 0) {
      error = method->GetError();
      done = true;
    }
    while (!done && std::chrono::steady_clock::now() < limit) (void)StreamRegistryC::Poll();
    if (error == 0) error = method->GetError();
    method->Destroy();
  }

  bool done = false;
  int32_t error = 0;
  int32_t status = 0;
  std::string received;

 private:
  std::string body_;
  size_t sent_ = 0;
};

}  // namespace nettest

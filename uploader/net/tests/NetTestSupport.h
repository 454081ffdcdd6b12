// Shared pieces of the network stack tests: the test servers' state, a
// network interface with settings, an event recorder and a memory stream.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/text/StringC.h"
#include "common/trace/TracerI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "platform/net/NetIfC.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/streams/StreamC.h"

namespace nettest {

// The "key=value" lines the server script wrote for kind.
inline std::map<std::string, std::string> ServerState(const std::string& kind) {
  std::map<std::string, std::string> state;
  std::ifstream in(std::string(WY_NET_SERVERS) + "/" + kind + "/state");
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) state[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return state;
}

inline int ServerPort(const std::string& kind, const std::string& name) {
  auto state = ServerState(kind);
  return state.count(name) != 0 ? std::stoi(state[name]) : 0;
}

inline std::string ServerFile(const std::string& kind, const std::string& name) {
  std::ifstream in(std::string(WY_NET_SERVERS) + "/" + kind + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One request the scripted server recorded.
struct RecordT {
  int conn = 0;
  std::string line;
  std::vector<std::string> headers;
  int body = 0;
};

inline std::vector<RecordT> ScriptedRequests() {
  std::vector<RecordT> records;
  std::ifstream in(std::string(WY_NET_SERVERS) + "/scripted/requests.log");
  std::string text;
  static const std::regex conn("\"conn\": (\\d+)");
  static const std::regex line("\"line\": \"((?:[^\"\\\\]|\\\\.)*)\"");
  static const std::regex headers("\"headers\": \\[(.*)\\]");
  static const std::regex item("\"((?:[^\"\\\\]|\\\\.)*)\"");
  static const std::regex body("\"body\": (\\d+)");
  while (std::getline(in, text)) {
    std::smatch m;
    if (!std::regex_search(text, m, conn)) continue;
    RecordT r;
    r.conn = std::stoi(m[1]);
    if (std::regex_search(text, m, line)) r.line = m[1];
    if (std::regex_search(text, m, body)) r.body = std::stoi(m[1]);
    if (std::regex_search(text, m, headers)) {
      std::string list = m[1];
      for (std::sregex_iterator it(list.begin(), list.end(), item), end; it != end; ++it) {
        r.headers.push_back((*it)[1]);
      }
    }
    records.push_back(r);
  }
  return records;
}

// A tag unique to this process and call, so records of tests running in
// parallel against the same server are told apart.
inline std::string Tag() {
  static std::atomic<int> counter{0};
  return std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Whether text holds tag (or a path that ends in one) whole: not as a
// part of a longer tag, whose digits or "-" would stand right before or
// after it ("523-1" is not in "1523-1" nor in "523-12").
inline bool HoldsTag(const std::string& text, const std::string& tag) {
  const auto tagChar = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
  };
  if (tag.empty()) return false;
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
    const size_t end = at + tag.size();
    if ((at == 0 || !tagChar(text[at - 1]) || !tagChar(tag.front())) &&
        (end == text.size() || !tagChar(text[end]) || !tagChar(tag.back()))) {
      return true;
    }
  }
  return false;
}

// The scripted server's records whose request line holds tag whole
// (HoldsTag), in order.
inline std::vector<RecordT> RecordsWith(const std::string& tag) {
  std::vector<RecordT> found;
  for (const RecordT& r : ScriptedRequests()) {
    if (HoldsTag(r.line, tag)) found.push_back(r);
  }
  return found;
}

// The value of header name ("Authorization") in record, or "".
inline std::string HeaderValue(const RecordT& record, const std::string& name) {
  for (const std::string& h : record.headers) {
    if (h.size() > name.size() + 1 && h.compare(0, name.size() + 1, name + ":") == 0) {
      size_t start = h.find_first_not_of(' ', name.size() + 1);
      return start == std::string::npos ? "" : h.substr(start);
    }
  }
  return "";
}

// A network interface with settings and a time-out of the test's choosing.
class TestNetIfC : public NetIfC {
 public:
  const char* GetSetting(const char* name) override {
    auto it = settings.find(name);
    return it != settings.end() ? it->second.c_str() : nullptr;
  }
  int32_t GetTimeout() override { return timeout; }
  std::map<std::string, std::string> settings;
  int32_t timeout = 10;
};

// Starts the registry with a test interface; the last Terminate closes the
// pooled connections.
class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StreamRegistryC::SetRestartDelay(0);
    StreamRegistryC::SetStopFlag(false);
    ASSERT_TRUE(StreamRegistryC::Initialise(50, &netIf_));
  }
  void TearDown() override {
    StreamRegistryC::SetStopFlag(false);
    StreamRegistryC::Terminate();
  }
  TestNetIfC netIf_;
};

// Records events as "event:value" words.
class RecorderC : public StreamWatcherC {
 public:
  explicit RecorderC(int mask = 0x7D) : mask_(mask) {}
  void Notify(EventStreamC* /*stream*/, int event, long value) override {
    events += std::to_string(event) + ":" + std::to_string(value) + " ";
  }
  int GetWatchMask(EventStreamC* /*stream*/) override { return mask_; }
  std::string events;

 private:
  int mask_;
};

// A stream over bytes in memory: each read hands out at most chunk bytes.
class MemStreamC : public StreamC {
 public:
  explicit MemStreamC(std::string data, int64_t chunk = 1 << 20)
      : StreamC(nullptr), data_(std::move(data)), chunk_(chunk) {}
  int64_t read(void* buffer, int64_t length) override {
    ++reads;
    int64_t count = std::min<int64_t>({length, chunk_, static_cast<int64_t>(data_.size() - pos_)});
    memcpy(buffer, data_.data() + pos_, static_cast<size_t>(count));
    pos_ += static_cast<size_t>(count);
    return count;
  }
  int64_t write(const void* buffer, int64_t length) override {
    written.append(static_cast<const char*>(buffer), static_cast<size_t>(length));
    return length;
  }
  bool Readable() override { return true; }
  bool Writable() override { return true; }
  bool SetParam(int code, const char* value) override {
    params += std::to_string(code) + "=" + (value != nullptr ? value : "null") + " ";
    return StreamC::SetParam(code, value);
  }
  std::string params;
  void Append(const std::string& more) { data_ += more; }
  std::string written;
  int reads = 0;

 private:
  std::string data_;
  size_t pos_ = 0;
  int64_t chunk_;
};

// While it lives, the lines the network library traces through the
// library's variable and the detail variables named.
class NetTraceLinesC : public TraceConsumerI {
 public:
  explicit NetTraceLinesC(std::vector<std::string> details) : details_(std::move(details)) {
    controller_ = getTraceController(2);
    if (controller_ == nullptr || controller_->AddConsumer(this, 0, 9) != 0) {
      controller_ = nullptr;
      ADD_FAILURE() << "no trace controller";
      return;
    }
    details_.insert(details_.begin(), "Communication/Network/Library");
    for (const std::string& name : details_) (void)controller_->EnableVariable(this, name.c_str());
  }
  virtual ~NetTraceLinesC() {
    if (controller_ == nullptr) return;
    for (const std::string& name : details_) (void)controller_->DisableVariable(this, name.c_str());
    (void)controller_->RemoveConsumer(this);
  }
  NetTraceLinesC(const NetTraceLinesC&) = delete;
  NetTraceLinesC& operator=(const NetTraceLinesC&) = delete;

  int32_t WriteMessage(const char* /*name*/, int32_t /*indentation*/, const char* format,
                       ArgListC args) override {
    lines.push_back(StringC::Format(StringC(format), args).ToStdString());
    return 0;
  }
  void NotifyCounter(const char* /*name*/, int32_t /*indentation*/) override {}
  void VariableRegistered(const char* /*name*/) override {}

  std::vector<std::string> lines;

 private:
  TraceControllerI* controller_ = nullptr;
  std::vector<std::string> details_;
};

}  // namespace nettest

// Parsing an HTTP answer with as many header lines as a response may
// have (1,000), all of one known name, the way a flood would send them:
// the connection reads them line by line from its buffered stream and
// keeps every value. Goal: under 2 ms for the whole answer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "uploader/net/http/HTTPC.h"
#include "uploader/net/streams/BufferedStreamC.h"
#include "uploader/net/streams/PersistC.h"

namespace {

// The bytes of one answer, handed out as a socket would.
class AnswerStreamC final : public StreamC {
 public:
  explicit AnswerStreamC(const std::string* bytes) : StreamC(nullptr), bytes_(bytes) {}
  int64_t read(void* buffer, int64_t length) override {
    const size_t count = std::min(static_cast<size_t>(length), bytes_->size() - at_);
    memcpy(buffer, bytes_->data() + at_, count);
    at_ += count;
    return static_cast<int64_t>(count);
  }
  int64_t write(const void* /*buffer*/, int64_t length) override { return length; }
  bool Readable() override { return true; }
  bool Writable() override { return true; }

 private:
  const std::string* bytes_;
  size_t at_ = 0;
};

void BM_ManyResponseHeaders(benchmark::State& state) {
  std::string answer = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 1000; ++i) {
    answer += "Set-Cookie: session" + std::to_string(i) + "=0123456789abcdef; Path=/; HttpOnly\r\n";
  }
  answer += "\r\n";
  NetTargetT target;
  target.host = "bench.example";
  target.port = 80;
  for (auto _ : state) {
    auto* buffered = new BufferedStreamC(new AnswerStreamC(&answer), 512, nullptr);
    auto* connection =
        new HTTPC(buffered, &target, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    connection->StartRequest();
    (void)connection->WriteHeaders();
    while (connection->ReadResponseLine()) {
    }
    if (connection->State() != HTTPC::kReadBody) state.SkipWithError("the headers were refused");
    connection->Destroy();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

}  // namespace

BENCHMARK(BM_ManyResponseHeaders)->Unit(benchmark::kMicrosecond);

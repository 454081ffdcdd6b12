// Upload throughput: 100 MB through the library's own stack to Apache's
// WebDAV on loopback, next to curl -T to the same server in the same run;
// and the time a failed first location (a refused port) costs before the
// second location has the file.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log/log_LogManagerI.h"
#include "uploader/LkiServerManagerC.h"
#include "uploader/UplUploaderC.h"
#include "uploader/bench/UploadBenchSetup.h"
#include "uploader/lki_NetControlC.h"

namespace {

using namespace uploadbench;

void BM_CurlPut(benchmark::State& state) {
  SetupC& s = Setup();
  if (s.port == 0) return state.SkipWithError("Apache did not start");
  int round = 0;
  for (auto _ : state) {
    const std::string url = s.Url("curl-" + std::to_string(round++) + ".bin");
    if (Run({"curl", "-s", "-f", "-o", "/dev/null", "-T", s.file, url}) != 0) {
      return state.SkipWithError("curl failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_OwnStackUpload(benchmark::State& state) { OwnStackUploads(state, "own-"); }

// From the first location (a refused port) to the second one's PUT: the
// whole file-set upload of one small file, which the failover dominates.
void BM_FailoverToSecondLocation(benchmark::State& state) {
  SetupC& s = Setup();
  if (s.port == 0) return state.SkipWithError("Apache did not start");
  s.Set("UploadLocation", "");
  s.Set("UploadRule", "Fail");
  s.Set("MachineId", "m1");
  s.Set("SourceFile", s.failSource + "/*.wyi");
  for (auto _ : state) {
    // Each call of the library starts with its locations read afresh, as
    // after a load: the refused location comes first again.
    state.PauseTiming();
    LkiReleaseServerManager();
    lki_ReleaseNetControl();
    state.ResumeTiming();
    UplUploaderC uploader;
    if (uploader.UploadFileSet() != 0) {
      state.SkipWithError("the second location did not take the file");
      break;
    }
  }
  s.Set("UploadRule", "");
  s.Set("SourceFile", "");
  LkiReleaseServerManager();
  lki_ReleaseNetControl();
}

// A relay on a loopback port to another loopback port that counts the
// bytes the clients send through it: what an upload puts on the wire.
class CountingRelayC {
 public:
  explicit CountingRelayC(int target) : target_(target) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~CountingRelayC() {
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int fd : sockets_) shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& pump : pumps_) pump.join();
    for (int fd : sockets_) close(fd);
    if (listener_ >= 0) close(listener_);
  }
  CountingRelayC(const CountingRelayC&) = delete;
  CountingRelayC& operator=(const CountingRelayC&) = delete;

  int64_t Sent() const { return sent_.load(); }
  int port = 0;

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
  }
  void Accept() {
    for (;;) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in address = Loopback(target_);
      if (server < 0 ||
          connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        if (server >= 0) close(server);
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      sockets_.push_back(client);
      sockets_.push_back(server);
      pumps_.emplace_back([this, client, server] { Pump(client, server, &sent_); });
      pumps_.emplace_back([client, server] { Pump(server, client, nullptr); });
    }
  }
  static void Pump(int from, int to, std::atomic<int64_t>* counted) {
    char buffer[65536];
    for (;;) {
      const ssize_t got = recv(from, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      if (counted != nullptr) *counted += got;
      if (send(to, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) != got) break;
    }
    shutdown(to, SHUT_WR);
  }

  int target_;
  int listener_ = -1;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> sockets_;
  std::vector<std::thread> pumps_;
  std::atomic<int64_t> sent_{0};
};

// What one Basic-authenticated upload of a 10 MB file sends to the server
// (through the counting relay): the body once, plus the requests' headers. The goal is at most
// 1.01 times the file's size.
void BM_UploadBytesOnTheWire(benchmark::State& state) {
  constexpr int64_t kWireSize = 10 << 20;
  SetupC& s = Setup();
  if (s.port == 0) return state.SkipWithError("Apache did not start");
  const std::string folder = s.source + "/wire";
  std::filesystem::create_directories(folder);
  {
    std::ofstream out(folder + "/wire.wyi.gz", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 31) % 253);
    for (int64_t written = 0; written < kWireSize; written += static_cast<int64_t>(block.size())) {
      out << block;
    }
  }
  CountingRelayC relay(s.port);
  if (relay.port == 0) return state.SkipWithError("no relay");
  char cwd[4096] = "";
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(folder.c_str()) != 0) {
    return state.SkipWithError("no source folder");
  }
  s.Set("UploadUser", "uploader");
  s.Set("UploadPassword", "s3cret pass");
  int round = 0;
  for (auto _ : state) {
    const std::string location = "http://127.0.0.1:" + std::to_string(relay.port) + "/basic/wire-" +
                                 std::to_string(round++) + "/";
    if (UplUploaderC::UploadFiles(FileNameC(StringC("wire.wyi.gz")),
                                  StringC(location.c_str(), "system-8")) != 0) {
      state.SkipWithError("upload failed");
      break;
    }
  }
  const int64_t wire = relay.Sent();
  (void)chdir(cwd);
  s.Set("UploadUser", "");
  s.Set("UploadPassword", "");
  lki_ReleaseNetControl();
  if (state.iterations() == 0) return;
  const double perUpload = static_cast<double>(wire) / static_cast<double>(state.iterations());
  state.counters["wire_bytes"] = perUpload;
  state.counters["wire_per_file_byte"] = perUpload / static_cast<double>(kWireSize);
  if (perUpload > 1.01 * static_cast<double>(kWireSize)) {
    state.SkipWithError("more than 1.01 bytes sent per byte of the file");
  }
}

BENCHMARK(BM_CurlPut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OwnStackUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UploadBytesOnTheWire)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FailoverToSecondLocation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

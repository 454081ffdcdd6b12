// FTP upload throughput: a file through the library's own stack to
// pyftpdlib, next to curl -T to the same server in the same run (each round
// into a folder of its own, which both make), on loopback and over a link
// with a round trip of 100 ms (DelayedLinkC: root and a TUN device, else
// those two are skipped). The goal is at least 0.9 of curl's speed on
// both.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DelayedLinkC.h"
#include "uploader/bench/UploadBenchSetup.h"

extern char** environ;

namespace {

using namespace uploadbench;

// Over the distant link a smaller file: at the kernel's own buffer sizes it
// takes a few seconds.
constexpr size_t kFarSize = 64u << 20;
constexpr int kFarPort = 2121;
constexpr auto kRoundTrip = std::chrono::milliseconds(100);

std::string FtpUrl(const std::string& host, int port, const std::string& password,
                   const std::string& path) {
  return "ftp://wyup:" + password + "@" + host + ":" + std::to_string(port) + "/" + path;
}

void CurlFtpPuts(benchmark::State& state, const std::string& host, int port,
                 const std::string& password, const std::string& file, size_t size,
                 const std::string& prefix) {
  int round = 0;
  for (auto _ : state) {
    const std::string url = FtpUrl(
        host, port, password,
        prefix + std::to_string(round++) + "/" + std::filesystem::path(file).filename().string());
    if (Run({"curl", "-s", "--ftp-create-dirs", "-T", file, url}) != 0) {
      return state.SkipWithError("curl failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void OwnStackFtpUploads(benchmark::State& state, const std::string& host, int port,
                        const std::string& password, const std::string& file, size_t size,
                        const std::string& prefix) {
  SetupC& s = Setup();
  s.Set("UploadUser", "wyup");
  s.Set("UploadPassword", password);
  const std::filesystem::path path(file);
  OwnStackUploadsTo(state, path.parent_path().string(), path.filename().string(), size,
                    [&](int round) {
                      return "ftp://" + host + ":" + std::to_string(port) + "/" + prefix +
                             std::to_string(round) + "/";
                    });
  s.Set("UploadUser", "");
  s.Set("UploadPassword", "");
}

void BM_CurlFtpPut(benchmark::State& state) {
  SetupC& s = Setup();
  if (s.ftpPort == 0) return state.SkipWithError("pyftpdlib did not start");
  CurlFtpPuts(state, "127.0.0.1", s.ftpPort, s.ftpPassword, s.file, kSize, "curl-");
}

void BM_OwnStackFtpUpload(benchmark::State& state) {
  SetupC& s = Setup();
  if (s.ftpPort == 0) return state.SkipWithError("pyftpdlib did not start");
  OwnStackFtpUploads(state, "127.0.0.1", s.ftpPort, s.ftpPassword, s.file, kSize, "own-");
}

// pyftpdlib in the far namespace of a delayed link, for one benchmark.
class FarFtpC {
 public:
  FarFtpC() : link_(kRoundTrip) {
    if (!link_.Failure().empty()) return;
    SetupC& s = Setup();
    root_ = s.Path("far-root-" + std::to_string(++made_));
    std::filesystem::create_directories(root_);
    file = s.Path("far") + "/far.wyi.gz";
    if (!std::filesystem::exists(file)) {
      std::filesystem::create_directories(s.Path("far"));
      WriteFileOfSize(file, kFarSize);
    }
    // The Python that has pyftpdlib, as the test servers' script finds it.
    const std::string python =
        Run({"python3", "-c", "import pyftpdlib"}) == 0 ? "python3" : "/usr/bin/python3";
    const std::vector<std::string> words = {python,
                                            "-m",
                                            "pyftpdlib",
                                            "-i",
                                            DelayedLinkC::kFarAddress,
                                            "-p",
                                            std::to_string(kFarPort),
                                            "-w",
                                            "-d",
                                            root_,
                                            "-u",
                                            "wyup",
                                            "-P",
                                            kPassword,
                                            "-r",
                                            "30000-30015"};
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    (void)link_.InFar([&] {
      if (posix_spawnp(&server_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        server_ = 0;
      }
    });
    // Bounded: the server accepts within a few seconds or not at all.
    for (int wait = 0; server_ != 0 && wait < 100 && !ready; ++wait) {
      const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(kFarPort);
      inet_pton(AF_INET, DelayedLinkC::kFarAddress, &address.sin_addr);
      ready = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(probe);
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~FarFtpC() {
    if (server_ != 0) {
      kill(server_, SIGTERM);
      (void)waitpid(server_, nullptr, 0);
    }
  }
  FarFtpC(const FarFtpC&) = delete;
  FarFtpC& operator=(const FarFtpC&) = delete;

  // Why the far server is not there, or empty.
  std::string Failure() const {
    if (!link_.Failure().empty()) return "no delayed link: " + link_.Failure();
    return ready ? "" : "pyftpdlib did not start beyond the link";
  }

  static constexpr const char* kPassword = "far-Secret-9";
  std::string file;
  bool ready = false;

 private:
  static inline int made_ = 0;
  DelayedLinkC link_;
  std::string root_;
  pid_t server_ = 0;
};

void BM_CurlFtpPutFar(benchmark::State& state) {
  FarFtpC far;
  if (!far.Failure().empty()) return state.SkipWithError(far.Failure().c_str());
  CurlFtpPuts(state, DelayedLinkC::kFarAddress, kFarPort, FarFtpC::kPassword, far.file, kFarSize,
              "curl-far-");
}

void BM_OwnStackFtpUploadFar(benchmark::State& state) {
  FarFtpC far;
  if (!far.Failure().empty()) return state.SkipWithError(far.Failure().c_str());
  OwnStackFtpUploads(state, DelayedLinkC::kFarAddress, kFarPort, FarFtpC::kPassword, far.file,
                     kFarSize, "own-far-");
}

BENCHMARK(BM_CurlFtpPut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OwnStackFtpUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlFtpPutFar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OwnStackFtpUploadFar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

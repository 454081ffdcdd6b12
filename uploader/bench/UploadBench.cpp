// Upload throughput: 100 MB through the library's own stack to Apache's
// WebDAV on loopback, next to curl -T to the same server in the same run;
// and the time a failed first location (a refused port) costs before the
// second location has the file.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

#include "config/EnvPreferencesC.h"
#include "config/InstallConfiguration.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "os/platform/PlatformC.h"
#include "os/window/Window.h"
#include "tests/support/RefusedPortC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/ngw_ProgressInteractionC.h"
#include "ui/ngw_StatusWinC.h"
#include "uploader/LkiServerManagerC.h"
#include "uploader/UplUploaderC.h"
#include "uploader/lki_NetControlC.h"

extern char** environ;

namespace {

constexpr size_t kSize = 100u << 20;
constexpr const char* kProductKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale";

// One upload location of the product's settings on loopback.
std::string Location(const std::string& name, int port, const std::string& directory,
                     int priority) {
  return std::string("[") + kProductKey + "\\Common\\UploadSettings\\" + name +
         "]\r\n\"Protocol\"=\"http\"\r\n\"Host\"=\"127.0.0.1\"\r\n\"Port\"=\"" +
         std::to_string(port) + "\"\r\n\"Directory\"=\"" + directory + "\"\r\n\"Priority\"=\"" +
         std::to_string(priority) + "\"\r\n\r\n";
}

int Run(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  (void)waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Apache with WebDAV from the test servers, a 100 MB file and an upload
// context (options of its own, a machine folder), made once for the run.
class SetupC {
 public:
  SetupC() {
    InstallConfiguration();
    script_ = std::string(WY_SOURCE_DIR) + "/tests/servers/apache.py";
    folder_ = tree_.Path("apache");
    if (Run({"python3", script_, "start", folder_}) != 0) return;
    std::ifstream state(folder_ + "/state");
    std::string line;
    while (std::getline(state, line)) {
      if (line.rfind("http=", 0) == 0) port = std::stoi(line.substr(5));
    }
    source = tree_.Path("src");
    std::filesystem::create_directories(source);
    file = source + "/big.wyi.gz";
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 7919) % 251);
    for (size_t written = 0; written < kSize; written += block.size()) out << block;
    out.close();
    // The failover run: rule "Fail" sends fail/m1.wyi to the refused port
    // first (priority 1), then to Apache (priority 2).
    failSource = tree_.Path("failsrc");
    std::filesystem::create_directories(failSource);
    std::ofstream(failSource + "/m1.wyi", std::ios::binary) << std::string(4096, 'i');
    machine_.Write("registry/bench.reg",
                   "Windows Registry Editor Version 5.00\r\n\r\n[" + std::string(kProductKey) +
                       "\\Common\\Rules]\r\n\"Fail\"=\"fail/$(MachineId).wyi\"\r\n\r\n" +
                       Location("refused", refused_.port, "refused", 1) +
                       Location("open", port, "failover", 2));
    platform_ = std::make_unique<ScopedPlatformC>(machine_.Path());
    context_ = std::make_unique<envtest::ScopedContextC>(&root_);
    EnvPreferencesC store(context_->Environment());
    // No bandwidth probe, no rate limit, no trace.
    store.SetValueByName(StringC("NetworkSense"), StringC("false"), true);
    store.SetValueByName(StringC("NetworkMaxRate"), StringC("-1"), true);
    store.SetValueByName(StringC("SourceRemove"), StringC("false"), true);
  }
  ~SetupC() {
    context_.reset();
    platform_.reset();
    if (port != 0) (void)Run({"python3", script_, "stop", folder_});
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + path;
  }
  void Set(const char* name, const std::string& value) {
    EnvPreferencesC store(context_->Environment());
    store.SetValueByName(StringC(name), StringC::FromUtf8(value), true);
  }

  int port = 0;
  std::string source;
  std::string file;
  std::string failSource;

 private:
  RefusedPortC refused_;
  TempTreeC tree_{"wy-upload-bench"};
  TempMachineFolderC machine_;
  std::string script_;
  std::string folder_;
  std::unique_ptr<ScopedPlatformC> platform_;
  env_EnvironmentC root_;
  std::unique_ptr<envtest::ScopedContextC> context_;
};

SetupC& Setup() {
  static SetupC setup;
  return setup;
}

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

// The 100 MB file through the own stack, each round to a folder of its own
// whose name starts with prefix.
void OwnStackUploads(benchmark::State& state, const std::string& prefix) {
  SetupC& s = Setup();
  if (s.port == 0) return state.SkipWithError("Apache did not start");
  char cwd[4096] = "";
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(s.source.c_str()) != 0) {
    return state.SkipWithError("no source folder");
  }
  int round = 0;
  for (auto _ : state) {
    s.Set("UploadLocation", s.Url(prefix + std::to_string(round++) + "/"));
    if (UplUploaderC::UploadFiles(FileNameC(StringC("big.wyi.gz"))) != 0) {
      state.SkipWithError("upload failed");
      break;
    }
  }
  (void)chdir(cwd);
  lki_ReleaseNetControl();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_OwnStackUpload(benchmark::State& state) { OwnStackUploads(state, "own-"); }

// The same with the GUI manager's progress screen shown (headless
// backend): the transfer's event loop serves the screen's windows while
// its activity picture animates. Goal: at least 95% of BM_OwnStackUpload's
// throughput.
void BM_OwnStackUploadWithProgressScreen(benchmark::State& state) {
  ngw_GUIStateC gui;
  {
    ngw_InteractionManagerC manager(&gui, "Inventory");
    auto* progress = static_cast<ngw_ProgressInteractionC*>(manager.GetInteraction(kNgiProgress));
    const ngi_OutputStringC detail("Uploading inventory");
    progress->SetDetailText(&detail);
    manager.Show(true);
    progress->Update(true);
    if (progress->GetStatusWindow() == nullptr ||
        IsWindowVisible(progress->GetStatusWindow()->GetWindow()) == 0) {
      state.SkipWithError("the progress screen is not shown");
    } else {
      OwnStackUploads(state, "screen-");
    }
  }
  gui.DeleteFonts();
}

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
    s.Set("UploadLocation", "http://127.0.0.1:" + std::to_string(relay.port) + "/basic/wire-" +
                                std::to_string(round++) + "/");
    if (UplUploaderC::UploadFiles(FileNameC(StringC("wire.wyi.gz"))) != 0) {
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
BENCHMARK(BM_OwnStackUploadWithProgressScreen)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_UploadBytesOnTheWire)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FailoverToSecondLocation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

// What the upload benchmarks share: Apache with WebDAV and pyftpdlib from
// the test servers, a 100 MB file and an upload context, made once for the
// run, and the rounds of uploads of a file through the library's own
// stack.
#pragma once

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/EnvPreferencesC.h"
#include "config/InstallConfiguration.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "os/platform/PlatformC.h"
#include "tests/support/RefusedPortC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"
#include "uploader/UplUploaderC.h"
#include "uploader/lki_NetControlC.h"

extern char** environ;

namespace uploadbench {

constexpr size_t kSize = 100u << 20;
constexpr const char* kProductKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale";

// One upload location of the product's settings on loopback.
inline std::string Location(const std::string& name, int port, const std::string& directory,
                            int priority) {
  return std::string("[") + kProductKey + "\\Common\\UploadSettings\\" + name +
         "]\r\n\"Protocol\"=\"http\"\r\n\"Host\"=\"127.0.0.1\"\r\n\"Port\"=\"" +
         std::to_string(port) + "\"\r\n\"Directory\"=\"" + directory + "\"\r\n\"Priority\"=\"" +
         std::to_string(priority) + "\"\r\n\r\n";
}

// A file of size bytes at path, of bytes no compressor shrinks much.
inline void WriteFileOfSize(const std::string& path, size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 7919) % 251);
  for (size_t written = 0; written < size; written += block.size()) out << block;
}

// The value of "name=value" in a server's state file; empty when none.
inline std::string StateValue(const std::string& folder, const std::string& name) {
  std::ifstream state(folder + "/state");
  std::string line;
  while (std::getline(state, line)) {
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  }
  return {};
}

inline int Run(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  (void)waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Apache with WebDAV and pyftpdlib (its user "wyup") from the test
// servers, a 100 MB file and an upload context (options of its own, a
// machine folder), made once for the run.
class SetupC {
 public:
  SetupC() {
    InstallConfiguration();
    script_ = std::string(WY_SOURCE_DIR) + "/tests/servers/apache.py";
    folder_ = tree_.Path("apache");
    if (Run({"python3", script_, "start", folder_}) != 0) return;
    port = std::stoi("0" + StateValue(folder_, "http"));
    ftpScript_ = std::string(WY_SOURCE_DIR) + "/tests/servers/pyftpd.py";
    ftpFolder_ = tree_.Path("pyftpd");
    if (Run({"python3", ftpScript_, "start", ftpFolder_}) == 0) {
      ftpPort = std::stoi("0" + StateValue(ftpFolder_, "ftp"));
      std::ifstream(ftpFolder_ + "/password") >> ftpPassword;
    }
    source = tree_.Path("src");
    std::filesystem::create_directories(source);
    file = source + "/big.wyi.gz";
    WriteFileOfSize(file, kSize);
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
    if (ftpPort != 0) (void)Run({"python3", ftpScript_, "stop", ftpFolder_});
  }
  // A folder of the run's own tree.
  std::string Path(const std::string& name) { return tree_.Path(name); }
  // The folder pyftpdlib keeps its users' files in ("flat" is the folder
  // of the user that may make no folder).
  std::string FtpRoot() const { return ftpFolder_ + "/root"; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + path;
  }
  void Set(const char* name, const std::string& value) {
    EnvPreferencesC store(context_->Environment());
    store.SetValueByName(StringC(name), StringC::FromUtf8(value), true);
  }

  int port = 0;
  int ftpPort = 0;
  std::string ftpPassword;
  std::string source;
  std::string file;
  std::string failSource;

 private:
  RefusedPortC refused_;
  TempTreeC tree_{"wy-upload-bench"};
  TempMachineFolderC machine_;
  std::string script_;
  std::string folder_;
  std::string ftpScript_;
  std::string ftpFolder_;
  std::unique_ptr<ScopedPlatformC> platform_;
  env_EnvironmentC root_;
  std::unique_ptr<envtest::ScopedContextC> context_;
};

inline SetupC& Setup() {
  static SetupC setup;
  return setup;
}

// The file `name` of folder (of size bytes) through the own stack, each
// round to the location of its number.
inline void OwnStackUploadsTo(benchmark::State& state, const std::string& folder,
                              const std::string& name, size_t size,
                              const std::function<std::string(int)>& location) {
  char cwd[4096] = "";
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(folder.c_str()) != 0) {
    return state.SkipWithError("no source folder");
  }
  int round = 0;
  for (auto _ : state) {
    const std::string where = location(round++);
    if (UplUploaderC::UploadFiles(FileNameC(StringC(name.c_str())),
                                  StringC(where.c_str(), "system-8")) != 0) {
      state.SkipWithError("upload failed");
      break;
    }
  }
  (void)chdir(cwd);
  lki_ReleaseNetControl();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The 100 MB file through the own stack, each round to a folder of its own
// whose name starts with prefix.
inline void OwnStackUploads(benchmark::State& state, const std::string& prefix) {
  SetupC& s = Setup();
  if (s.port == 0) return state.SkipWithError("Apache did not start");
  OwnStackUploadsTo(state, s.source, "big.wyi.gz", kSize, [&s, &prefix](int round) {
    return s.Url(prefix + std::to_string(round) + "/");
  });
}

}  // namespace uploadbench

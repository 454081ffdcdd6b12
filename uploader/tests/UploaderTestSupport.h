// Helpers of the upload library's tests: a machine folder with registry
// text made the process's platform, and a process context with its own
// environment made current for the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/text/StringC.h"
#include "config/EnvPreferencesC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "foundation/context/KVXWYContextI.h"
#include "foundation/context/WYContextC.h"
#include "foundation/errors/ErrorPosting.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"
#include "tests/support/TestLogC.h"
#include "uploader/LkiServerManagerC.h"
#include "uploader/UplModule.h"
#include "uploader/UplTestSeams.h"
#include "uploader/UplUploaderC.h"
#include "uploader/lki_NetControlC.h"

namespace upltest {

// Files for the upload tests: whole reads and writes, a folder's names.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// text with its "%XX" escapes decoded (a URL path, a logged header).
inline std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 2 < text.size()) {
      decoded += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
      at += 2;
    } else {
      decoded += text[at];
    }
  }
  return decoded;
}

// The names in folder, sorted (none for a folder that is not there).
inline std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// size bytes no two seeds share.
inline std::string Content(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

using envtest::S;

// The agent's product key in the default (32-bit) view of a 64-bit machine.
constexpr const char* kProductKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale";

inline std::string Hive(const std::string& lines) {
  return "Windows Registry Editor Version 5.00\r\n\r\n" + lines;
}

// A machine folder holding regLines in one hive file, the platform of the
// test while it lives, and a current context over a fresh environment.
class UplMachineC {
 public:
  explicit UplMachineC(const std::string& regLines = "", const std::string& ini = "") {
    if (!regLines.empty()) folder_.Write("registry/test.reg", Hive(regLines));
    if (!ini.empty()) folder_.Write("machine.ini", ini);
    platform_ = std::make_unique<ScopedPlatformC>(folder_.Path());
    context_ = std::make_unique<envtest::ScopedContextC>(&root_);
  }
  ~UplMachineC() {
    context_.reset();
    platform_.reset();
  }

  const std::string& Path() const { return folder_.Path(); }
  env_EnvironmentI* Environment() const { return context_->Environment(); }
  std::string Option(const std::string& name) {
    EnvPreferencesC store(Environment());
    return store.GetValueByName(S(name), false).ToStdString();
  }
  void SetOption(const std::string& name, const std::string& value) {
    EnvPreferencesC store(Environment());
    store.SetValueByName(S(name), S(value), true);
  }

 private:
  TempMachineFolderC folder_;
  std::unique_ptr<ScopedPlatformC> platform_;
  env_EnvironmentC root_;
  std::unique_ptr<envtest::ScopedContextC> context_;
};

using ::RecordingLogC;

// The program's side of a call: a plug-in context answering with a process
// context and a log manager, counting its references.
class TestHostC final : public KVXWYContextI {
 public:
  TestHostC(WYContextC* context, log_LogManagerI* log) : context_(context), log_(log) {}
  int32_t QueryInterface(const GuidT&, void** out) override {
    *out = nullptr;
    return kComNoInterface;
  }
  uint32_t AddRef() override { return ++references; }
  uint32_t Release() override { return --references; }
  int32_t GetPreferences(KVXAttributeCollectionI** out) override {
    *out = nullptr;
    return kStatusNotImplemented;
  }
  int32_t GetService(const GuidT& iid, void** out) override {
    *out = nullptr;
    if (iid == kIID_WYContext) {
      *out = context_;
      return 0;
    }
    if (iid == kIID_log_LogManagerI && log_ != nullptr) {
      log_->AddRef();
      *out = log_;
      return 0;
    }
    return kComNoInterface;
  }
  uint32_t references = 0;

 private:
  WYContextC* context_;
  log_LogManagerI* log_;
};

// What the recording transfer saw at each call.
struct TransferT {
  std::string pattern;
  std::string directory;  // the working directory
  std::string rule, source, location, user, password, proxy;
};

// Installs recording hooks for the test's duration: each transfer is
// recorded and answered from a script (0 once the script runs out).
class RecordingHooksC {
 public:
  RecordingHooksC();
  ~RecordingHooksC();
  RecordingHooksC(const RecordingHooksC&) = delete;
  RecordingHooksC& operator=(const RecordingHooksC&) = delete;

  std::vector<TransferT> transfers;
  std::vector<int32_t> answers;
  // Called at each transfer (files to delete, say).
  void (*onTransfer)(const TransferT&) = nullptr;
  std::vector<std::string> credentials;  // user, password, user, password ...
  // The server each pair names, in pair order ("" or left out: none).
  std::vector<std::string> credentialServers;
  int32_t credentialStatus = 0;
  bool decrypts = true;
  int selectorCalls = 0;

 private:
  UplTestSeamsT previous_;
};

// A test that uploads the files of a source folder it makes the working
// directory: a fresh upload machine (network sensing off), a recording log,
// the seams Seams() names in place, and all of it undone afterwards.
class UploadFixtureC : public ::testing::Test {
 protected:
  virtual UplTestSeamsT Seams() { return UplTestSeamsT{}; }
  void SetUp() override {
    previous_ = std::exchange(UplTestSeams(), Seams());
    (void)log_SetLogManager(&log_);
    machine_ = std::make_unique<UplMachineC>();
    machine_->SetOption("NetworkSense", "false");
    ASSERT_EQ(getcwd(cwd_, sizeof cwd_), cwd_);
    ASSERT_EQ(chdir(source_.Root().c_str()), 0);
    tag_ = std::string("up-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
           "-" + std::to_string(getpid());
  }
  void TearDown() override {
    ASSERT_EQ(chdir(cwd_), 0);
    LkiReleaseServerManager();
    lki_ReleaseNetControl();
    machine_.reset();
    log_ReleaseLogManager(true);
    UplTestSeams() = previous_;
  }
  // Uploads to the location the option UploadLocation names.
  int32_t Upload(const std::string& pattern) {
    EnvPreferencesC store;
    return UplUploaderC::UploadFiles(FileNameC(StringC(pattern.c_str())),
                                     store.GetValueByName(S("UploadLocation"), true));
  }

  UplTestSeamsT previous_{};
  RecordingLogC log_;
  std::unique_ptr<UplMachineC> machine_;
  TempTreeC source_{"wy-upload-src"};
  char cwd_[4096] = "";
  std::string tag_;
};

}  // namespace upltest

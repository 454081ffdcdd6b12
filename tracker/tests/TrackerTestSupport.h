// Helpers of the tracker tests: a log manager that keeps what is logged, a
// current environment over a machine folder, and plug-in copies.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"

namespace trktest {

// Keeps the code and the text of every line logged while it is installed.
// Texts that name a text object ("%S") are kept unformatted.
class LogCaptureC final : public log_LogManagerI {
 public:
  struct LineT {
    int32_t category;
    int32_t level;
    uint32_t code;
    std::string text;
  };

  LogCaptureC() { log_SetLogManager(this); }
  ~LogCaptureC() { log_ReleaseLogManager(true); }
  LogCaptureC(const LogCaptureC&) = delete;
  LogCaptureC& operator=(const LogCaptureC&) = delete;

  int32_t QueryInterface(const GuidT&, void** out) override {
    *out = nullptr;
    return static_cast<int32_t>(0x80004002u);
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override { return references_ > 0 ? --references_ : 0; }
  int32_t LogText(BSTR) override { return 0; }
  int32_t GetMessageText(uint32_t, BSTR* text) override {
    *text = nullptr;
    return 0;
  }
  int32_t Log(int32_t category, int32_t level, uint32_t code, const char* defaultText,
              ...) override {
    va_list args;
    va_start(args, defaultText);
    (void)LogV(category, level, static_cast<int32_t>((code >> 16) & 0xFFF),
               static_cast<int32_t>(code & 0xFFFF), defaultText, args);
    va_end(args);
    return 0;
  }
  int32_t LogSetMsg(int32_t category, int32_t level, int32_t set, int32_t message,
                    const char* defaultText, ...) override {
    va_list args;
    va_start(args, defaultText);
    (void)LogV(category, level, set, message, defaultText, args);
    va_end(args);
    return 0;
  }
  int32_t LogV(int32_t category, int32_t level, int32_t set, int32_t message,
               const char* defaultText, va_list args) override {
    std::string format = defaultText != nullptr ? defaultText : "";
    // The default text starts with its catalogue fields.
    const size_t text = format.rfind('\x01');
    if (text != std::string::npos) format = format.substr(text + 1);
    std::string line = format;
    if (format.find("$S") == std::string::npos) {
      char buffer[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      vsnprintf(buffer, sizeof buffer, format.c_str(), args);
#pragma GCC diagnostic pop
      line = buffer;
    }
    lines.push_back({category, level,
                     0xE0000000u | (static_cast<uint32_t>(set) << 16) |
                         static_cast<uint32_t>(message),
                     line});
    return 0;
  }
  int32_t CloseCatalog() override { return 0; }

  int Count(uint32_t code) const {
    int count = 0;
    for (const LineT& line : lines) count += line.code == code ? 1 : 0;
    return count;
  }
  bool Has(uint32_t code, const std::string& part) const {
    for (const LineT& line : lines) {
      if (line.code == code && line.text.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::string All() const {
    std::string all;
    for (const LineT& line : lines) all += line.text + "\n";
    return all;
  }

  std::vector<LineT> lines;

 private:
  uint32_t references_ = 0;
};

// A machine folder made the process's platform, with a fresh environment
// made current.
class MachineScopeC {
 public:
  explicit MachineScopeC(const std::string& fixture = std::string())
      : folder_(fixture.empty() ? std::make_unique<TempMachineFolderC>()
                                : std::make_unique<TempMachineFolderC>(fixture)) {}
  // Call after writing the folder's files.
  void Start() {
    platform_ = std::make_unique<ScopedPlatformC>(folder_->Path());
    context_ = std::make_unique<envtest::ScopedContextC>(&root_);
  }
  const TempMachineFolderC& Folder() const { return *folder_; }
  env_EnvironmentI* Environment() const { return context_->Environment(); }

 private:
  std::unique_ptr<TempMachineFolderC> folder_;
  env_EnvironmentC root_;
  std::unique_ptr<ScopedPlatformC> platform_;
  std::unique_ptr<envtest::ScopedContextC> context_;
};

}  // namespace trktest

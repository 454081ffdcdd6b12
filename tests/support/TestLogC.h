// Log managers for tests: each keeps every line logged to it, with its
// category, level and code, so a test can ask what was logged. Two views
// of a line's text:
//  - CapturedLogC installs itself as the process's log manager while it
//    lives and keeps the default text formatted by the C library (its
//    catalogue fields left out). A text that names a text object ("%S") is
//    kept unformatted, since the C library cannot format one.
//  - RecordingLogC is installed or handed out by the test and keeps the
//    text as an error posting formats it. It counts its references without
//    a floor, so a test sees a release too many.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/text/StringC.h"
#include "foundation/errors/ErrorPosting.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/status/StatusCodes.h"

class TestLogC : public log_LogManagerI {
 public:
  struct LineT {
    int32_t category;
    int32_t level;
    uint32_t code;
    std::string text;
  };

  TestLogC(const TestLogC&) = delete;
  TestLogC& operator=(const TestLogC&) = delete;

  int32_t QueryInterface(const GuidT& iid, void** out) override {
    *out = nullptr;
    if (!(iid == kIID_IUnknown) && !(iid == kIID_log_LogManagerI)) return kComNoInterface;
    *out = this;
    AddRef();
    return 0;
  }
  uint32_t AddRef() override { return ++references; }
  uint32_t Release() override { return --references; }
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
    const uint32_t code =
        0xE0000000u | (static_cast<uint32_t>(set) << 16) | static_cast<uint32_t>(message);
    va_list copy;
    va_copy(copy, args);
    std::string text =
        postedText_ ? PostedText(code, defaultText, copy) : DefaultText(defaultText, copy);
    va_end(copy);
    lines.push_back({category, level, code, std::move(text)});
    if (onLine) onLine(lines.back());
    return 0;
  }
  int32_t CloseCatalog() override { return 0; }

  // Whether a line of code has exactly text; contains part.
  bool Has(uint32_t code, const std::string& text) const {
    for (const LineT& line : lines) {
      if (line.code == code && line.text == text) return true;
    }
    return false;
  }
  bool Contains(uint32_t code, const std::string& part) const {
    for (const LineT& line : lines) {
      if (line.code == code && line.text.find(part) != std::string::npos) return true;
    }
    return false;
  }
  int Count(uint32_t code) const {
    int count = 0;
    for (const LineT& line : lines) count += line.code == code ? 1 : 0;
    return count;
  }
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> codes;
    for (const LineT& line : lines) codes.push_back(line.code);
    return codes;
  }
  // Every line's text, each ended by a new line.
  std::string All() const {
    std::string all;
    for (const LineT& line : lines) all += line.text + "\n";
    return all;
  }

  std::vector<LineT> lines;
  uint32_t references = 0;
  // Called with each line once it is kept, so a test can act at the step
  // of the code under test that logs it; empty for none.
  std::function<void(const LineT&)> onLine;

 protected:
  explicit TestLogC(bool postedText) : postedText_(postedText) {}
  ~TestLogC() = default;

 private:
  static std::string PostedText(uint32_t code, const char* defaultText, va_list args) {
    StringC text;
    int32_t severity = 0;
    FormatErrorMessageV(&text, &severity, code, defaultText, args);
    return text.ToStdString();
  }
  static std::string DefaultText(const char* defaultText, va_list args) {
    std::string format = defaultText != nullptr ? defaultText : "";
    const size_t fields = format.rfind('\x01');
    if (fields != std::string::npos) format = format.substr(fields + 1);
    if (format.find("$S") != std::string::npos || format.find("%S") != std::string::npos) {
      return format;
    }
    char text[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsnprintf(text, sizeof text, format.c_str(), args);
#pragma GCC diagnostic pop
    return text;
  }

  bool postedText_;
};

class CapturedLogC final : public TestLogC {
 public:
  CapturedLogC() : TestLogC(false) { log_SetLogManager(this); }
  ~CapturedLogC() { log_ReleaseLogManager(true); }
  // Never below zero, so releasing every reference on the way out ends.
  uint32_t Release() override { return references > 0 ? --references : 0; }
};

class RecordingLogC final : public TestLogC {
 public:
  RecordingLogC() : TestLogC(true) {}
};

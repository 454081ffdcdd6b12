// A log manager that keeps every line logged while it is installed, with
// its category, level and code, formatted from the default text (its
// catalogue fields left out). A text that names a text object ("%S") is
// kept unformatted, since the C library cannot format one.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/log/log_LogManagerI.h"

// Installs itself as the log manager for as long as the object exists, so a test declares one
// before the calls it wants to watch. Log and LogSetMsg turn their arguments into a va_list and
// pass it to LogV, the one place that formats a line and appends it to lines. Has, Contains, Count
// and All read that list, which a test may also clear between two steps.
class CapturedLogC final : public log_LogManagerI {
 public:
  struct LineT {
    int32_t category;
    int32_t level;
    uint32_t code;
    std::string text;
  };

  CapturedLogC() { log_SetLogManager(this); }
  virtual ~CapturedLogC() { log_ReleaseLogManager(true); }
  CapturedLogC(const CapturedLogC&) = delete;
  CapturedLogC& operator=(const CapturedLogC&) = delete;

  int32_t QueryInterface(const GuidT&, void** out) override {
    *out = nullptr;
    // E_NOINTERFACE, with the out pointer already nulled.
    return static_cast<int32_t>(0x80004002u);
  }
  uint32_t AddRef() override { return ++references_; }
  // The count stops at zero and deletes nothing, because the declaring scope owns the object.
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
    // 0xE002008A gives set 2 and message 0x8A. The top four bits are dropped here and LogV sets
    // them to 0xE again.
    LogV(category, level, static_cast<int32_t>((code >> 16) & 0xFFF),
         static_cast<int32_t>(code & 0xFFFF), defaultText, args);
    va_end(args);
    return 0;
  }
  int32_t LogSetMsg(int32_t category, int32_t level, int32_t set, int32_t message,
                    const char* defaultText, ...) override {
    va_list args;
    va_start(args, defaultText);
    LogV(category, level, set, message, defaultText, args);
    va_end(args);
    return 0;
  }
  int32_t LogV(int32_t category, int32_t level, int32_t set, int32_t message,
               const char* defaultText, va_list args) override {
    std::string format = defaultText != nullptr ? defaultText : "";
    // Text up to and including the last \x01 byte is cut; without such a byte the whole text is
    // the format.
    const size_t fields = format.rfind('\x01');
    if (fields != std::string::npos) format = format.substr(fields + 1);
    std::string line = format;
    // "$S" catches the positional form, such as "%1$S".
    if (format.find("$S") == std::string::npos && format.find("%S") == std::string::npos) {
      char text[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      // A longer line is cut to 4095 characters.
      vsnprintf(text, sizeof text, format.c_str(), args);
#pragma GCC diagnostic pop
      line = text;
    }
    // Set 2 and message 0x8A become 0xE002008A, so tests can search by the whole code.
    lines.push_back(
        {category, level,
         0xE0000000u | (static_cast<uint32_t>(set) << 16) | static_cast<uint32_t>(message), line});
    return 0;
  }
  int32_t CloseCatalog() override { return 0; }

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
  std::string All() const {
    std::string all;
    for (const LineT& line : lines) all += line.text + "\n";
    return all;
  }

  std::vector<LineT> lines;

 private:
  uint32_t references_ = 0;
};

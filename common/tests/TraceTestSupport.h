// Helpers of the tracer tests: a temporary folder, a consumer that records
// what it receives, and whole-file reading.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text/StringC.h"
#include "common/trace/TracerI.h"

namespace tracetest {

class TempFolderC {
 public:
  TempFolderC() {
    std::string pattern = (std::filesystem::temp_directory_path() / "wytrace-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolderC() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolderC(const TempFolderC&) = delete;
  TempFolderC& operator=(const TempFolderC&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Records messages (formatted), counter notices and registrations; its
// writes fail once failWrites is set.
class RecordingConsumerC : public TraceConsumerI {
 public:
  virtual ~RecordingConsumerC() = default;

  int32_t WriteMessage(const char* name, int32_t indentation, const char* format,
                       ArgListC args) override {
    if (failWrites) return static_cast<int32_t>(0xE0000005);
    messages.push_back(std::string(name) + "|" + std::to_string(indentation) + "|" +
                       StringC::Format(StringC(format), args).ToStdString());
    return 0;
  }
  void NotifyCounter(const char* name, int32_t) override { counters.push_back(name); }
  void VariableRegistered(const char* name) override { registered.push_back(name); }

  bool failWrites = false;
  std::vector<std::string> messages;
  std::vector<std::string> counters;
  std::vector<std::string> registered;
};

}  // namespace tracetest

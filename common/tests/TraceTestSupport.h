// Helpers of the tracer tests: a consumer that records what it receives.
// Temporary folders and whole files come from tests/support/TempTreeC.h.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text/StringC.h"
#include "common/trace/TracerI.h"
#include "tests/support/TempTreeC.h"

namespace tracetest {

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadWholeFile(path));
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

// ngi_HelpInfoC: a help reference that questions and messages may carry to
// the graphical manager (help file, command and data for the help viewer).
// The quiet and combined managers only pass it on.
#pragma once

#include <cstdint>
#include <cstring>

class ngi_HelpInfoC {
 public:
  static constexpr size_t kPathSize = 260;

  ngi_HelpInfoC() = default;
  // Copies at most kPathSize - 1 bytes of path (null counts as empty).
  ngi_HelpInfoC(const char* path, int32_t command, int32_t data) : command_(command), data_(data) {
    if (path != nullptr) {
      const size_t length = strnlen(path, kPathSize - 1);
      std::memcpy(path_, path, length);
      path_[length] = '\0';
    }
  }

  const char* GetPath() const { return path_; }
  int32_t GetCommand() const { return command_; }
  int32_t GetData() const { return data_; }

 private:
  char path_[kPathSize] = {};
  int32_t command_ = 0;
  int32_t data_ = 0;
};

// Test helper: answers of tests/reference/crypt_reference.py, which computes
// them with Python's hashlib and the cryptography package, independently of
// our code. A test without the tool skips with the reason (tools/install-deps
// installs it, so CI always has it).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace crypt_reference {

enum class ResultE { kOk, kMissing, kFailed };

using RequestT = std::vector<std::string>;

// Runs the script once for all requests (hex texts, numbers and fixed words
// only, so nothing needs quoting); *answers receives one line per request.
// On failure *reason says why.
inline ResultE Run(const std::vector<RequestT>& requests, std::vector<std::string>* answers,
                   std::string* reason) {
  std::string command = "python3 '" WY_SOURCE_DIR "/tests/reference/crypt_reference.py'";
  for (size_t i = 0; i < requests.size(); ++i) {
    if (i != 0) command += " +";
    for (const std::string& arg : requests[i]) command += " " + arg;
  }
  command += " 2>&1";
  answers->clear();
  reason->clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *reason = "cannot start python3";
    return ResultE::kMissing;
  }
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 127 || code == 3) {
    *reason = "reference tool unavailable (python3 with the cryptography package): " + output;
    return ResultE::kMissing;
  }
  size_t start = 0;
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    answers->push_back(output.substr(start, end - start));
  }
  if (code != 0 || answers->size() != requests.size()) {
    *reason = output;
    return ResultE::kFailed;
  }
  return ResultE::kOk;
}

inline std::string Hex(const uint8_t* bytes, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text.empty() ? "''" : text;
}
inline std::string Hex(const std::string& bytes) {
  return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
inline std::string Hex(const std::vector<uint8_t>& bytes) {
  return Hex(bytes.data(), bytes.size());
}

inline std::vector<uint8_t> FromHex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace crypt_reference

// Declares std::vector<std::string> var holding the answers to requests (a
// std::vector<RequestT>); skips the test when the tool is missing and fails
// it when the tool fails.
#define WY_CRYPT_REFERENCES(var, requests)                                              \
  std::vector<std::string> var;                                                         \
  do {                                                                                  \
    std::string reason_;                                                                \
    const auto result_ = crypt_reference::Run(requests, &var, &reason_);                \
    if (result_ == crypt_reference::ResultE::kMissing) GTEST_SKIP() << reason_;         \
    ASSERT_EQ(result_, crypt_reference::ResultE::kOk) << "reference tool: " << reason_; \
  } while (0)

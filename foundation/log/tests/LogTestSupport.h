// Helpers of the log manager's tests: a process context whose environment
// is a plain table of option values (the configuration layer is not linked
// here), temporary folders, file reading and a log catalogue writer.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/errors/ErrCatalog.h"
#include "common/text/StringC.h"
#include "foundation/context/WYContextC.h"
#include "foundation/log/log_LogManagerC.h"
#include "tests/support/TempTreeC.h"

namespace logtest {

inline StringC S(const std::string& text) { return StringC::FromUtf8(text); }

// URLs whose passwords administrators really use, as logged and as they
// must appear; the secret is what must never be written.
struct PasswordUrlT {
  const char* url;
  const char* masked;
  const char* secret;
};
inline constexpr PasswordUrlT kPasswordUrls[] = {
    {"http://user:pa#ss@host/x", "http://host/x", "pa#ss"},
    {"http://user:pa?ss@host/x", "http://host/x", "pa?ss"},
    {"http://user:pa ss@host/x", "http://host/x", "pa ss"},
    {"http://user:pa\tss@host/x", "http://host/x", "pa\tss"},
    {"http://user:pa/ss@host/x", "http://host/x", "pa/ss"},
    {"http://user:pa\rss@host/x", "http://host/x", "pa\rss"},
    {"http://user:pa\x01ss@host/x", "http://host/x", "pa\x01ss"},
    {"http://user:pa\x1bss@host/x", "http://host/x", "pa\x1bss"},
    {"http://user:p@ ss@host/x", "http://host/x", "p@ ss"},
    {"http://user:a://b@host/x", "http://host/x", "a://b"},
    {"http://user:p@ss@host:80/", "http://host:80/", "p@ss"},
    {"\"ftp://agent:hunter2@files.example/inv.xml\"", "\"ftp://files.example/inv.xml\"", "hunter2"},
    {"http://u:s3cret@[fe80::1]:8080/x", "http://[fe80::1]:8080/x", "s3cret"},
    {"http://us%40er:pa%3Ass@host/x", "http://host/x", "pa%3Ass"},
    {"http://a:one1@h1/x and https://b:two2@h2/y", "http://h1/x and https://h2/y", "one1"},
    {"http://a:one1@h1/x and https://b:two2@h2/y", "http://h1/x and https://h2/y", "two2"},
};

// An environment that is only a table of already expanded values. The
// context never looks inside an environment: it hands the pointer back to
// the hooks below, which turn it back into this type.
struct FakeEnvironmentC {
  std::map<std::string, std::string> values;
};

inline FakeEnvironmentC* AsFake(env_EnvironmentI* environment) {
  return reinterpret_cast<FakeEnvironmentC*>(environment);
}
inline env_EnvironmentI* MakeNestedFake(env_EnvironmentI* outer) {
  return reinterpret_cast<env_EnvironmentI*>(new FakeEnvironmentC(*AsFake(outer)));
}
inline void DestroyFake(env_EnvironmentI* environment) { delete AsFake(environment); }
inline StringC ReadFake(env_EnvironmentI* environment, const StringC& name) {
  const FakeEnvironmentC* fake = AsFake(environment);
  auto found = fake->values.find(name.ToStdString());
  return found != fake->values.end() ? S(found->second) : StringC();
}
inline constexpr WYEnvironmentHooksT kFakeHooks = {&MakeNestedFake, &DestroyFake};

// Makes a root context over a table of options current for the test's
// duration and releases the log manager at the end.
class ScopedOptionsC {
 public:
  ScopedOptionsC()
      : previousHooks_(WYContextC::SetEnvironmentHooks(&kFakeHooks)),
        previousReader_(WYContextC::SetOptionReader(&ReadFake)),
        context_(new WYContextC()) {
    FakeEnvironmentC outer;
    context_->SetEnvironment(reinterpret_cast<env_EnvironmentI*>(&outer));
  }
  ~ScopedOptionsC() {
    log_ReleaseLogManager(true);
    delete context_;
    WYContextC::SetOptionReader(previousReader_);
    WYContextC::SetEnvironmentHooks(previousHooks_);
  }
  ScopedOptionsC(const ScopedOptionsC&) = delete;
  ScopedOptionsC& operator=(const ScopedOptionsC&) = delete;

  void Set(const std::string& name, const std::string& value) {
    AsFake(context_->GetEnvironment())->values[name] = value;
  }
  WYContextC* Context() const { return context_; }

 private:
  const WYEnvironmentHooksT* previousHooks_;
  WYOptionReaderT previousReader_;
  WYContextC* context_;
};

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline uint32_t Mode(const std::string& path) {
  struct stat info = {};
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0xFFFFFFFFu;
}

// The manager the singleton holds, as its class.
inline log_LogManagerC* Manager() { return static_cast<log_LogManagerC*>(log_GetLogManager()); }

// A log catalogue file ("brindlex" format) with the given entries.
inline std::string CatalogBytes(std::vector<std::pair<uint32_t, std::string>> entries) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return std::make_pair(ErrCodeSet(a.first), ErrCodeMessage(a.first)) <
           std::make_pair(ErrCodeSet(b.first), ErrCodeMessage(b.first));
  });
  auto put16 = [](std::string* out, uint32_t value) {
    out->push_back(static_cast<char>(value >> 8));
    out->push_back(static_cast<char>(value));
  };
  auto put32 = [&](std::string* out, uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
  };
  std::string out = "brindlex";
  put32(&out, static_cast<uint32_t>(entries.size()));
  uint32_t offset = static_cast<uint32_t>(12 + 12 * entries.size());
  for (const auto& [code, text] : entries) {
    put16(&out, ErrCodeSet(code));
    put16(&out, static_cast<uint32_t>(text.size()));
    put32(&out, ErrCodeMessage(code));
    put32(&out, offset);
    offset += static_cast<uint32_t>(text.size());
  }
  for (const auto& entry : entries) out += entry.second;
  return out;
}

}  // namespace logtest

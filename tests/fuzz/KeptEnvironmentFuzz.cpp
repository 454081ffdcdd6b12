// An environment another account left to a run as root (any bytes, one
// entry a line): what the run keeps of it is read without fault, holds
// only the allowlist's names, and kept again changes nothing.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "os/process/KeptEnvironment.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = FuzzBytes(data, size);
  std::vector<std::string_view> entries;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const KeptEnvironmentT kept = KeptRootEnvironment(entries, "/root", "SUDO_UID is 1000");
  for (const std::string& entry : kept.entries) {
    const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    if (name != "PATH" && name != "HOME" && name != "TZ" && name != "TERM" && name != "LANG" &&
        name != "SUDO_UID" && !name.starts_with("LC_") && !name.ends_with("SAN_OPTIONS")) {
      abort();
    }
    if (name != "PATH" && name != "HOME" && name != "TZ" && entry.find('/') != std::string::npos &&
        !name.ends_with("SAN_OPTIONS")) {
      abort();
    }
  }
  const std::vector<std::string_view> again(kept.entries.begin(), kept.entries.end());
  if (KeptRootEnvironment(again, "/root", "SUDO_UID is 1000").changed) abort();
  return 0;
}

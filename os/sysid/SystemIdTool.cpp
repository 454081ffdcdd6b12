// The system identification tool and the reader of its output.
#include "os/sysid/SystemIdTool.h"

#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/process/BuiltInPrograms.h"
#include "os/registry/RegHardware.h"
#include "os/status/IgnoreStatus.h"

std::string SystemIdToolOutput(const MachineI& machine) {
  static const struct {
    const char* key;
    const char* file;
  } kLines[] = {{"Vendor", "sys_vendor"},
                {"Product Name", "product_name"},
                {"Service Tag", "product_serial"}};
  std::string output;
  for (const auto& line : kLines) {
    std::string raw;
    if (machine.ReadSystemFile(std::string("sys/class/dmi/id/") + line.file, &raw, 4096) != 0) {
      continue;
    }
    std::string value = SysfsText(raw);
    if (value.empty()) continue;
    output += std::string(line.key) + ": " + value + "\r\n";
  }
  return output;
}

int32_t SystemIdToolMain(const std::vector<std::string>& /*arguments*/, std::string* output) {
  *output = SystemIdToolOutput(Platform().Machine());
  return 0;
}

void RegisterSystemIdTool() {
  IgnoreStatus(RegisterBuiltInProgram(kSystemIdToolName, &SystemIdToolMain),
               "a name registered already keeps the program it has");
}

std::vector<std::pair<std::string, std::string>> ParseSystemIdOutput(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (end == std::string_view::npos) {
      pos = text.size();
    } else {
      pos = end + 1;
      if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string_view key = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    size_t first = value.find_first_not_of(" \t");
    value = first == std::string_view::npos ? std::string_view() : value.substr(first);
    size_t last = value.find_last_not_of(" \t");
    value = last == std::string_view::npos ? std::string_view() : value.substr(0, last + 1);
    bool known = false;
    for (const auto& pair : pairs) known = known || pair.first == key;
    if (!known) pairs.emplace_back(std::string(key), std::string(value));
  }
  return pairs;
}

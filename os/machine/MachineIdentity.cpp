// SIDs of Linux accounts, derived from the machine identifier.
#include "os/machine/MachineIdentity.h"

#include "os/machine/MachineIni.h"
#include "os/text/AsciiCase.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// FNV-1a, seeded so the three numbers differ.
uint32_t HashText(std::string_view text, uint32_t seed) {
  uint32_t hash = 2166136261u ^ seed;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

SidNumbersT SidNumbersFromMachineId(std::string_view machineId) {
  machineId = TrimBlanks(machineId);
  uint32_t words[3] = {0, 0, 0};
  bool hex = machineId.size() >= 24;
  for (size_t i = 0; hex && i < 24; ++i) {
    int v = HexValue(machineId[i]);
    if (v < 0) {
      hex = false;
      break;
    }
    words[i / 8] = (words[i / 8] << 4) | static_cast<uint32_t>(v);
  }
  if (!hex) {
    for (uint32_t i = 0; i < 3; ++i) words[i] = HashText(machineId, i + 1);
  }
  return SidNumbersT{words[0], words[1], words[2]};
}

std::string SidOfUid(uint32_t uid, const SidNumbersT& numbers) {
  if (uid == 0) return std::string(kLocalSystemSid);
  return "S-1-5-21-" + std::to_string(numbers.a) + "-" + std::to_string(numbers.b) + "-" +
         std::to_string(numbers.c) + "-" + std::to_string(uid);
}

std::optional<uint32_t> UidOfSid(std::string_view sid, const SidNumbersT& numbers) {
  if (EqualsIgnoringAsciiCase(sid, kLocalSystemSid)) return 0u;
  std::string prefix = SidOfUid(1, numbers);
  prefix.pop_back();  // keep "S-1-5-21-a-b-c-"
  if (sid.size() <= prefix.size() ||
      !EqualsIgnoringAsciiCase(sid.substr(0, prefix.size()), prefix)) {
    return std::nullopt;
  }
  std::optional<uint32_t> uid = ParseUnsigned32(sid.substr(prefix.size()));
  // uid 0 has only the LocalSystem form.
  if (!uid || *uid == 0) return std::nullopt;
  return uid;
}

// The workstation query of the network management library, answered from
// the machine seam.
#include "os/version/Workstation.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "os/errors/Win32Error.h"
#include "os/machine/Machine.h"
#include "os/platform/PlatformC.h"
#include "os/version/OsVersion.h"

namespace {

constexpr uint32_t kPlatformIdNt = 500;

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string ToUtf16(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      bool valid = i + len <= text.size();
      uint32_t value = c & (0x7F >> len);
      for (size_t k = 1; valid && k < len; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) valid = false;
        value = (value << 6) | (next & 0x3F);
      }
      static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (valid && value >= kMin[len] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
        cp = value;
      } else {
        len = 1;
      }
    }
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

uint32_t NetWkstaGetInfoOf(const MachineI& machine, const char16_t* serverName, uint32_t level,
                           uint8_t** buffer) {
  if (buffer == nullptr) return kErrorInvalidParameter;
  *buffer = nullptr;
  if (serverName != nullptr && serverName[0] != 0) return kErrorBadNetPath;
  if (level != 100) return kErrorInvalidLevel;

  OsVersionFactsT facts = ReadOsVersionFacts(machine);
  std::string domain = machine.DomainName();
  std::string group = domain.substr(0, domain.find('.'));
  if (group.empty()) group = "WORKGROUP";
  std::u16string computer = ToUtf16(UpperAscii(machine.HostName()));
  std::u16string lanGroup = ToUtf16(UpperAscii(group));

  // One block holds the record and both texts, so one free releases it.
  size_t textOffset = sizeof(WkstaInfo100T);
  size_t bytes = textOffset + (computer.size() + 1 + lanGroup.size() + 1) * sizeof(char16_t);
  auto* block = static_cast<uint8_t*>(std::calloc(1, bytes));
  if (block == nullptr) return kErrorNotEnoughMemory;
  auto* info = reinterpret_cast<WkstaInfo100T*>(block);
  auto* texts = reinterpret_cast<char16_t*>(block + textOffset);
  info->platformId = kPlatformIdNt;
  info->computerName = texts;
  std::memcpy(texts, computer.data(), computer.size() * sizeof(char16_t));
  info->lanGroup = texts + computer.size() + 1;
  std::memcpy(info->lanGroup, lanGroup.data(), lanGroup.size() * sizeof(char16_t));
  info->verMajor = facts.major;
  info->verMinor = facts.minor;
  *buffer = block;
  return kErrorSuccess;
}

uint32_t NetWkstaGetInfo(const char16_t* serverName, uint32_t level, uint8_t** buffer) {
  return NetWkstaGetInfoOf(Platform().Machine(), serverName, level, buffer);
}

uint32_t NetApiBufferFree(void* buffer) {
  std::free(buffer);
  return kErrorSuccess;
}

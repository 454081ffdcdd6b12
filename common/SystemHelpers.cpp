// Small system services over the C library and the os/ layers.
#include "common/SystemHelpers.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <new>

#include "common/Clock.h"
#include "common/DynLoadC.h"
#include "os/version/Workstation.h"

char* DuplicateCString(const char* text) {
  if (text == nullptr) return nullptr;
  size_t size = std::strlen(text) + 1;
  char* copy = new (std::nothrow) char[size];
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

void FreeCString(char* text) { delete[] text; }

int32_t GetTimeOfDay(uint32_t* seconds, uint32_t* microseconds) {
  // The clock seam, so tests move time instead of sleeping.
  ClockTimeT now = ClockNow();
  if (seconds != nullptr) *seconds = static_cast<uint32_t>(now.seconds);
  if (microseconds != nullptr) *microseconds = static_cast<uint32_t>(now.nanoseconds / 1000000) * 1000;
  return 0;
}

uint32_t QueryCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

bool GetWorkstationVersion(int32_t* major, int32_t* minor) {
  DynLoadC library(StringC("netapi32", "ascii"), true);
  auto getInfo = reinterpret_cast<NetWkstaGetInfoFn>(library.GetSymbol("NetWkstaGetInfo"));
  auto freeBuffer = reinterpret_cast<NetApiBufferFreeFn>(library.GetSymbol("NetApiBufferFree"));
  if (getInfo == nullptr) return false;
  uint8_t* buffer = nullptr;
  if (getInfo(nullptr, 100, &buffer) != 0 || buffer == nullptr) return false;
  const auto* info = reinterpret_cast<const WkstaInfo100T*>(buffer);
  if (major != nullptr) *major = static_cast<int32_t>(info->verMajor);
  if (minor != nullptr) *minor = static_cast<int32_t>(info->verMinor);
  // Without the library's own free the buffer cannot be given back safely;
  // leaking it is the lesser harm.
  if (freeBuffer != nullptr) freeBuffer(buffer);
  return true;
}

const char* FindTextNoCase(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr || *text == '\0' || *pattern == '\0') return nullptr;
  for (const char* start = text; *start != '\0'; ++start) {
    const char* t = start;
    const char* p = pattern;
    // unsigned char: tolower of a negative char (bytes above 127) is
    // undefined.
    while (*t != '\0' && *p != '\0' &&
           std::tolower(static_cast<unsigned char>(*t)) ==
               std::tolower(static_cast<unsigned char>(*p))) {
      ++t;
      ++p;
    }
    if (*p == '\0') return start;
    if (*t == '\0') return nullptr;
  }
  return nullptr;
}

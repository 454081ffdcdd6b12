// The status codes, Win32 error numbers and message codes of the system, as
// constants, and their compiled-in default texts, all expanded from the one
// table in os/status/StatusTable.def.
//
// Status codes are 32-bit values where negative means failure (int32_t);
// Win32 error numbers and codes that are only posted are uint32_t. Win32
// error numbers form a space of their own: 2 is ERROR_FILE_NOT_FOUND, and
// its status is 0x80070002 (HresultFromWin32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#define WY_WIN32(name, number, text) inline constexpr uint32_t name = number##u;
#define WY_STATUS(name, value, facility, severity, text) \
  inline constexpr int32_t name = static_cast<int32_t>(value##u);
#define WY_MESSAGE(name, value, facility, severity, text) inline constexpr uint32_t name = value##u;
#define WY_ALIAS(name, target) inline constexpr auto name = target;
#include "os/status/StatusTable.def"
#undef WY_WIN32
#undef WY_STATUS
#undef WY_MESSAGE
#undef WY_ALIAS

// A status code reports a failure when it is negative; zero and the
// positive informational codes are successes.
[[nodiscard]] constexpr bool Failed(int32_t status) { return status < 0; }
[[nodiscard]] constexpr bool Succeeded(int32_t status) { return status >= 0; }

// What a row of the table is.
enum class StatusKindE : uint8_t { kWin32, kStatus, kMessage, kAlias };

struct StatusRowT {
  StatusKindE kind;
  const char* name;
  uint32_t value;
  // The set or facility; 7 for Win32 error numbers.
  uint16_t facility;
  // 's', 'i', 'w' or 'e'.
  char severity;
  const char* defaultText;
  // The row an alias names; null for the others.
  const char* aliasOf;
};

inline constexpr StatusRowT kStatusRows[] = {
#define WY_WIN32(name, number, text) \
  {StatusKindE::kWin32, #name, name, 7, (name == 0 ? 's' : 'e'), text, nullptr},
#define WY_STATUS(name, value, facility, severity, text) \
  {StatusKindE::kStatus, #name, static_cast<uint32_t>(name), facility, severity, text, nullptr},
#define WY_MESSAGE(name, value, facility, severity, text) \
  {StatusKindE::kMessage, #name, name, facility, severity, text, nullptr},
#define WY_ALIAS(name, target) \
  {StatusKindE::kAlias, #name, static_cast<uint32_t>(name), 0, 0, nullptr, #target},
#include "os/status/StatusTable.def"
#undef WY_WIN32
#undef WY_STATUS
#undef WY_MESSAGE
#undef WY_ALIAS
};

inline constexpr size_t kStatusRowCount = sizeof(kStatusRows) / sizeof(kStatusRows[0]);

// The index of the row of a status or message code (never an alias or a
// Win32 row); kStatusRowCount for a code the table does not list.
constexpr size_t FindStatusIndex(uint32_t code) {
  for (size_t i = 0; i < kStatusRowCount; ++i) {
    const StatusRowT& row = kStatusRows[i];
    if (row.kind != StatusKindE::kWin32 && row.kind != StatusKindE::kAlias && row.value == code) {
      return i;
    }
  }
  return kStatusRowCount;
}

// The index of the row of a Win32 error number; kStatusRowCount when it is
// not listed.
constexpr size_t FindWin32Index(uint32_t error) {
  for (size_t i = 0; i < kStatusRowCount; ++i) {
    if (kStatusRows[i].kind == StatusKindE::kWin32 && kStatusRows[i].value == error) return i;
  }
  return kStatusRowCount;
}

// The compiled-in default text of a listed status or message code, in the
// catalogue entry form the poster reads. In a constant expression an
// unlisted code does not compile; at run time it gives null.
constexpr const char* StatusDefaultText(uint32_t code) {
  size_t i = FindStatusIndex(code);
  if (i == kStatusRowCount) {
    if (std::is_constant_evaluated()) throw "status code missing from StatusTable.def";
    return nullptr;
  }
  return kStatusRows[i].defaultText;
}
constexpr const char* StatusDefaultText(int32_t code) {
  return StatusDefaultText(static_cast<uint32_t>(code));
}

// The system message of a Win32 error number; null when it is not listed.
constexpr const char* Win32DefaultText(uint32_t error) {
  size_t i = FindWin32Index(error);
  return i == kStatusRowCount ? nullptr : kStatusRows[i].defaultText;
}

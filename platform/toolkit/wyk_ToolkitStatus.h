// Status codes of the toolkit's directory scan, file functions, installer
// queries and help, as one table: name, value, default text.
#pragma once

#include <cstdint>

// X(name, value, default text)
#define WY_TOOLKIT_STATUS_TABLE(X) \
  X(kErrHtmlHelpNotShown, 0xE0070030u, "The help file %1$s could not be shown")

#define WY_TOOLKIT_STATUS_CONSTANT(name, value, text) inline constexpr uint32_t name = value;
WY_TOOLKIT_STATUS_TABLE(WY_TOOLKIT_STATUS_CONSTANT)
#undef WY_TOOLKIT_STATUS_CONSTANT

// The default text of a code of the table; null for any other code.
constexpr const char* ToolkitStatusText(uint32_t code) {
#define WY_TOOLKIT_STATUS_CASE(name, value, text) \
  if (code == (value)) return text;
  WY_TOOLKIT_STATUS_TABLE(WY_TOOLKIT_STATUS_CASE)
#undef WY_TOOLKIT_STATUS_CASE
  return nullptr;
}

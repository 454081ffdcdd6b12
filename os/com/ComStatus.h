// Status codes of the COM runtime subset and of the class registry built on
// it, as one table: name, value, default text. The values are those Windows
// reports for the same failures, because callers branch on them.
//
// The constants are generated from the table, so a code is written once.
#pragma once

#include <cstdint>

// X(name, value, default text)
#define WY_COM_STATUS_TABLE(X)                                                           \
  X(kRpcChangedMode, 0x80010106u, "Cannot change thread mode after it is set.")          \
  X(kClassNoAggregation, 0x80040110u, "Class does not support aggregation.")            \
  X(kRegdbClassNotReg, 0x80040154u, "Class not registered.")                            \
  X(kCoNotInitialized, 0x800401F0u, "CoInitialize has not been called.")                \
  X(kCoClassString, 0x800401F3u, "Invalid class string.")                               \
  X(kCoObjectNotRegistered, 0x800401FBu, "Object is not registered.")

#define WY_COM_STATUS_CONSTANT(name, value, text) \
  inline constexpr int32_t name = static_cast<int32_t>(value);
WY_COM_STATUS_TABLE(WY_COM_STATUS_CONSTANT)
#undef WY_COM_STATUS_CONSTANT

// The default text of a code of the table; null for any other code.
constexpr const char* ComStatusText(uint32_t code) {
#define WY_COM_STATUS_CASE(name, value, text) \
  if (code == (value)) return text;
  WY_COM_STATUS_TABLE(WY_COM_STATUS_CASE)
#undef WY_COM_STATUS_CASE
  return nullptr;
}

// The table of process and toolkit status codes with their texts.
#include "platform/process/ProcessStatus.h"

namespace {

#define WY_PROCESS_STATUS_ROW(name, value, text) {#name, static_cast<int32_t>(value), text},
constexpr ProcessStatusTextT kRows[] = {WY_PROCESS_STATUS_TABLE(WY_PROCESS_STATUS_ROW)};
#undef WY_PROCESS_STATUS_ROW

}  // namespace

const ProcessStatusTextT* ProcessStatusTexts(size_t* count) {
  if (count != nullptr) *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

const char* ProcessStatusText(int32_t code) {
  for (const ProcessStatusTextT& row : kRows) {
    if (row.code == code) return row.defaultText;
  }
  return nullptr;
}

// The windowless message box.

#include "foundation/system/MessageBox.h"

#include <cstdio>

int ShowMessageBox(void* /*window*/, const char* text, const char* caption, uint32_t style) {
  std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
  static const int kButtons[][3] = {
      {kIdOk, 0, 0},                         // kMbOk
      {kIdOk, kIdCancel, 0},                 // kMbOkCancel
      {kIdAbort, kIdRetry, kIdIgnore},       // kMbAbortRetryIgnore
      {kIdYes, kIdNo, kIdCancel},            // kMbYesNoCancel
      {kIdYes, kIdNo, 0},                    // kMbYesNo
      {kIdRetry, kIdCancel, 0},              // kMbRetryCancel
      {kIdCancel, kIdTryAgain, kIdContinue}  // kMbCancelTryContinue
  };
  const uint32_t kind = style & 0xF;
  if (kind >= sizeof kButtons / sizeof kButtons[0]) return kIdOk;
  const uint32_t button = (style >> 8) & 0xF;
  if (button < 3 && kButtons[kind][button] != 0) return kButtons[kind][button];
  return kButtons[kind][0];
}

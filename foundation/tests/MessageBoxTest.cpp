// The windowless message box's answers.
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/system/MessageBox.h"

namespace {

// Runs ShowMessageBox over a table of styles, one call a row: a default-button flag picks the
// button that answers, its absence the first, and 0xF, tried as a bare style, gives kIdOk.
TEST(ShowMessageBoxTest, TheDefaultButtonAnswers) {
  const struct {
    uint32_t style;
    int answer;
  } kCases[] = {
      {kMbOk, kIdOk},
      {kMbYesNo, kIdYes},
      {kMbYesNo | kMbDefButton2, kIdNo},
      {kMbYesNoCancel | kMbDefButton3, kIdCancel},
      {kMbOkCancel | kMbDefButton3, kIdOk},  // no third button: the first
      {kMbAbortRetryIgnore | kMbDefButton2, kIdRetry},
      {0xF, kIdOk},
  };
  for (const auto& tc : kCases) {
    EXPECT_EQ(ShowMessageBox(nullptr, "text", "caption", tc.style), tc.answer) << tc.style;
  }
}

}  // namespace

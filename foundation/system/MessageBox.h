// The message box of a program that runs without windows: the styles and
// answers as the agent's callers spell them, and a box that writes its text
// to standard error and answers with its default button.
#pragma once

#include <cstdint>

// Message box styles and answers, as the agent's callers spell them.
constexpr uint32_t kMbOk = 0x0;
constexpr uint32_t kMbOkCancel = 0x1;
constexpr uint32_t kMbAbortRetryIgnore = 0x2;
constexpr uint32_t kMbYesNoCancel = 0x3;
constexpr uint32_t kMbYesNo = 0x4;
constexpr uint32_t kMbRetryCancel = 0x5;
constexpr uint32_t kMbCancelTryContinue = 0x6;
constexpr uint32_t kMbDefButton2 = 0x100;
constexpr uint32_t kMbDefButton3 = 0x200;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
constexpr int kIdTryAgain = 10;
constexpr int kIdContinue = 11;

// There are no windows: the caption and text go to standard error as one
// line and the box's default button answers (the first button, or the one
// kMbDefButton2/3 name). window is ignored.
int ShowMessageBox(void* window, const char* text, const char* caption, uint32_t style);

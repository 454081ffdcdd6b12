// The agent's small C-level helpers: this header gathers the path, file,
// text and command-line helpers and adds array growth, a message box for a
// program that runs without windows, time conversion wrappers and the
// module's count of live COM-style objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "foundation/system/CommandLineHelpers.h"
#include "foundation/files/FileHelpers.h"
#include "foundation/files/PathHelpers.h"
#include "foundation/TextHelpers.h"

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

// operator delete, for texts NormalizeBackslashes made.
void FreeObject(void* pointer);

// Resizes an array of capacity elements of elementSize bytes to hold count
// + added elements: grows to needed x (100 + growthPercent) / 100 elements
// (at least needed + minSlack) when the capacity is below needed, and
// shrinks to that when it falls below both capacity - minSlack and capacity
// x 100 / (100 + growthPercent); otherwise keeps the buffer. The first
// min(count, needed, capacity) elements are copied. needed <= 0 frees the
// buffer (capacity 0, result null). When memory runs out (or the size
// overflows) the result is null and the old buffer and capacity are left
// untouched for the caller. Buffers come from malloc.
void* ResizeArrayBuffer(void* data, int32_t count, int32_t added, int32_t* capacity,
                        size_t elementSize, int32_t minSlack, int32_t growthPercent);

// The broken-down local or UTC time of time (seconds since 1970) copied into
// out; null when out is null or the time cannot be converted.
std::tm* LocalTimeCopy(int64_t time, std::tm* out);
std::tm* UtcTimeCopy(int64_t time, std::tm* out);
// mktime: the seconds since 1970 of a local broken-down time (normalised in
// place), or -1.
int64_t MakeTime(std::tm* time);

// Raise and lower the process-wide count of live COM-style objects and
// class-factory locks; each returns the new count.
int32_t LockModule();
int32_t UnlockModule();
int32_t ModuleLockCount();

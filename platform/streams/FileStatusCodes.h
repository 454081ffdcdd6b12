// Status codes of the files-and-streams message set (0xCB) with their
// compiled-in default texts.
//
// The default texts are in the catalogue entry form (byte 0x01, empty
// selector, 0x01, severity letter "e", 0x01, problem text), so a catalogue
// without the entry still posts them as errors. "%1$S" and "%2$S" take the
// normalised file names.
#pragma once

#include <cstdint>

#include "common/text/ArgListC.h"

#define WY_FILE_ERROR_TEXT(text) \
  "\x01\x01"                     \
  "e\x01" text

constexpr int32_t kStatusEndOfListing = static_cast<int32_t>(0xE0CB0001);
constexpr int32_t kStatusCreateDirectory = static_cast<int32_t>(0xE0CB0002);
constexpr int32_t kStatusCopyFile = static_cast<int32_t>(0xE0CB0003);
constexpr int32_t kStatusStreamLength = static_cast<int32_t>(0xE0CB0005);
constexpr int32_t kStatusStreamNoRead = static_cast<int32_t>(0xE0CB0006);
constexpr int32_t kStatusStreamNoSeek = static_cast<int32_t>(0xE0CB0007);
constexpr int32_t kStatusStreamNoWrite = static_cast<int32_t>(0xE0CB0008);
constexpr int32_t kStatusAppendWithoutWrite = static_cast<int32_t>(0xE0CB0009);
constexpr int32_t kStatusSeekBeforeStart = static_cast<int32_t>(0xE0CB000A);
constexpr int32_t kStatusStreamNotResizable = static_cast<int32_t>(0xE0CB000B);
constexpr int32_t kStatusSetModificationTime = static_cast<int32_t>(0xE0CB000C);
constexpr int32_t kStatusSetCreationTime = static_cast<int32_t>(0xE0CB000D);
constexpr int32_t kStatusOpenFile = static_cast<int32_t>(0xE0CB0010);
constexpr int32_t kStatusChangeDirectory = static_cast<int32_t>(0xE0CB0011);
constexpr int32_t kStatusGetHidden = static_cast<int32_t>(0xE0CB0012);
constexpr int32_t kStatusSetHidden = static_cast<int32_t>(0xE0CB0013);
constexpr int32_t kStatusGetSystem = static_cast<int32_t>(0xE0CB0014);
constexpr int32_t kStatusStreamWrite = static_cast<int32_t>(0xE0CB0015);

constexpr const char* kTextCreateDirectory = WY_FILE_ERROR_TEXT("Cannot create directory '%1$S'");
constexpr const char* kTextCopyFile = WY_FILE_ERROR_TEXT("Cannot copy file '%1$S' to '%2$S'");
constexpr const char* kTextStreamLength = WY_FILE_ERROR_TEXT("Cannot obtain length of stream");
constexpr const char* kTextStreamNoRead =
    WY_FILE_ERROR_TEXT("Attempted to read from a stream that does not support reading");
constexpr const char* kTextStreamNoSeek = WY_FILE_ERROR_TEXT(
    "Attempted to set current position in a stream that does not support seeking");
constexpr const char* kTextStreamNoWrite =
    WY_FILE_ERROR_TEXT("Attempted to write to a stream that does not support writing");
constexpr const char* kTextAppendWithoutWrite =
    WY_FILE_ERROR_TEXT("Attempted to open '%1$S' for appending without write access");
constexpr const char* kTextSeekBeforeStart =
    WY_FILE_ERROR_TEXT("Attempted to seek before the start of a stream");
constexpr const char* kTextStreamNotResizable =
    WY_FILE_ERROR_TEXT("Attempted to set length on non-resizable stream");
constexpr const char* kTextOpenFile = WY_FILE_ERROR_TEXT("Failed to open file '%1$S'");
constexpr const char* kTextChangeDirectory =
    WY_FILE_ERROR_TEXT("Cannot change to directory '%1$S'");
constexpr const char* kTextGetHidden = WY_FILE_ERROR_TEXT("Cannot get hidden state of file '%1$S'");
constexpr const char* kTextSetHidden = WY_FILE_ERROR_TEXT("Cannot set hidden state of file '%1$S'");
constexpr const char* kTextGetSystem = WY_FILE_ERROR_TEXT("Cannot get system state of file '%1$S'");
constexpr const char* kTextStreamWrite = WY_FILE_ERROR_TEXT("Failed to write to a stream");

#undef WY_FILE_ERROR_TEXT

// Posts a system failure: the Win32 error as its 0x8007xxxx status, with no
// text of its own. Returns that status.
int32_t PostWin32Error(uint32_t win32Error);
// The same for the errno of a failed call.
int32_t PostErrnoError(int errnoValue);
// Posts code with its default text and the arguments; returns code.
int32_t PostFileError(int32_t code, const char* defaultText, const ArgListC& args = NoArgs);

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
#include "os/status/StatusCodes.h"

// The codes (kStatus...) are rows of the status table; these are their
// default texts.
constexpr const char* kTextCreateDirectory = StatusDefaultText(kStatusCreateDirectory);
constexpr const char* kTextCopyFile = StatusDefaultText(kStatusCopyFile);
constexpr const char* kTextStreamLength = StatusDefaultText(kStatusStreamLength);
constexpr const char* kTextStreamNoRead = StatusDefaultText(kStatusStreamNoRead);
constexpr const char* kTextStreamNoSeek = StatusDefaultText(kStatusStreamNoSeek);
constexpr const char* kTextStreamNoWrite = StatusDefaultText(kStatusStreamNoWrite);
constexpr const char* kTextAppendWithoutWrite = StatusDefaultText(kStatusAppendWithoutWrite);
constexpr const char* kTextSeekBeforeStart = StatusDefaultText(kStatusSeekBeforeStart);
constexpr const char* kTextStreamNotResizable = StatusDefaultText(kStatusStreamNotResizable);
constexpr const char* kTextOpenFile = StatusDefaultText(kStatusOpenFile);
constexpr const char* kTextChangeDirectory = StatusDefaultText(kStatusChangeDirectory);
constexpr const char* kTextGetHidden = StatusDefaultText(kStatusGetHidden);
constexpr const char* kTextSetHidden = StatusDefaultText(kStatusSetHidden);
constexpr const char* kTextGetSystem = StatusDefaultText(kStatusGetSystem);
constexpr const char* kTextStreamWrite = StatusDefaultText(kStatusStreamWrite);

// Posts a system failure: the Win32 error as its 0x8007xxxx status, with no
// text of its own. Returns that status.
int32_t PostWin32Error(uint32_t win32Error);
// The same for the errno of a failed call.
int32_t PostErrnoError(int errnoValue);
// Posts code with its default text and the arguments; returns code.
int32_t PostFileError(int32_t code, const char* defaultText, const ArgListC& args = NoArgs);

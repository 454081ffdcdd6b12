// The compiled-in default texts (catalogue entry form) that the
// interactions write to the log and show, set 0x062, and the text of the log
// line code of the log interaction, set 0x005; codes and texts are rows of
// the status table.
#pragma once

#include <cstdint>

#include "os/status/StatusCodes.h"

constexpr const char* kNgiTextAuthRequest = StatusDefaultText(kNgiCodeAuthRequest);
constexpr const char* kNgiTextSeparator = StatusDefaultText(kNgiCodeSeparator);
constexpr const char* kNgiTextResponseOK = StatusDefaultText(kNgiCodeResponseOK);
constexpr const char* kNgiTextResponseCancel = StatusDefaultText(kNgiCodeResponseCancel);
constexpr const char* kNgiTextResponseYes = StatusDefaultText(kNgiCodeResponseYes);
constexpr const char* kNgiTextResponseNo = StatusDefaultText(kNgiCodeResponseNo);
constexpr const char* kNgiTextError = StatusDefaultText(kNgiCodeError);
constexpr const char* kNgiTextWarning = StatusDefaultText(kNgiCodeWarning);
constexpr const char* kNgiTextMessage = StatusDefaultText(kNgiCodeMessage);
constexpr const char* kNgiTextQuery = StatusDefaultText(kNgiCodeQuery);
constexpr const char* kNgiTextSelectDirectory = StatusDefaultText(kNgiCodeSelectDirectory);
constexpr const char* kNgiTextDirectory = StatusDefaultText(kNgiCodeDirectory);
constexpr const char* kNgiTextQuestionText = StatusDefaultText(kNgiCodeQuestionText);
constexpr const char* kNgiTextErrorTitle = StatusDefaultText(kNgiCodeErrorTitle);
constexpr const char* kNgiTextLogLine = StatusDefaultText(kNgiCodeLogLine);

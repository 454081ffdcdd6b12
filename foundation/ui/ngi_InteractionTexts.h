// The codes and compiled-in default texts (catalogue entry form) that the
// interactions write to the log and show, set 0x062, and the log line code
// of the log interaction, set 0x005.
//
// A "\x01" is always closed off before the text so that a following hex
// digit ("E", "D", "A") is not read as part of the escape.
#pragma once

#include <cstdint>

#define NGI_INFO_TEXT(text) "\x01\x01i\x01" text

constexpr uint32_t kNgiCodeAuthRequest = 0xE0620008;
constexpr const char* kNgiTextAuthRequest = NGI_INFO_TEXT("AUTHENTICATION REQUEST: %1$s");
constexpr uint32_t kNgiCodeSeparator = 0xE0620009;
constexpr const char* kNgiTextSeparator = NGI_INFO_TEXT("----------------");
constexpr uint32_t kNgiCodeResponseOK = 0xE062000A;
constexpr const char* kNgiTextResponseOK = NGI_INFO_TEXT("RESPONSE: OK\n");
constexpr uint32_t kNgiCodeResponseCancel = 0xE062000B;
constexpr const char* kNgiTextResponseCancel = NGI_INFO_TEXT("RESPONSE: Cancel\n");
constexpr uint32_t kNgiCodeResponseYes = 0xE062000C;
constexpr const char* kNgiTextResponseYes = NGI_INFO_TEXT("RESPONSE: Yes\n");
constexpr uint32_t kNgiCodeResponseNo = 0xE062000D;
constexpr const char* kNgiTextResponseNo = NGI_INFO_TEXT("RESPONSE: No\n");
constexpr uint32_t kNgiCodeError = 0xE062000E;
constexpr const char* kNgiTextError = NGI_INFO_TEXT("ERROR: %1$s");
constexpr uint32_t kNgiCodeWarning = 0xE062000F;
constexpr const char* kNgiTextWarning = NGI_INFO_TEXT("WARNING: %1$s");
constexpr uint32_t kNgiCodeMessage = 0xE0620010;
constexpr const char* kNgiTextMessage = NGI_INFO_TEXT("MESSAGE: %1$s");
constexpr uint32_t kNgiCodeQuery = 0xE0620011;
constexpr const char* kNgiTextQuery = NGI_INFO_TEXT("QUERY: %1$s");
constexpr uint32_t kNgiCodeSelectDirectory = 0xE0620012;
constexpr const char* kNgiTextSelectDirectory = NGI_INFO_TEXT("SELECT DIRECTORY: %1$s");
constexpr uint32_t kNgiCodeDirectory = 0xE0620013;
constexpr const char* kNgiTextDirectory = NGI_INFO_TEXT("DIRECTORY: %1$s");
constexpr uint32_t kNgiCodeQuestionText = 0xE0620015;
constexpr const char* kNgiTextQuestionText = NGI_INFO_TEXT("%1$s");
constexpr uint32_t kNgiCodeErrorTitle = 0xE062001E;
constexpr const char* kNgiTextErrorTitle = "\x01\x01" "e" "\x01" "Error";
constexpr uint32_t kNgiCodeLogLine = 0xE0050001;
constexpr const char* kNgiTextLogLine = NGI_INFO_TEXT("%1$s");

#undef NGI_INFO_TEXT

// HTTP dates in the form "Sun, 06 Nov 1994 08:49:37 GMT", as the
// If-Modified-Since and Last-Modified headers carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/time/TimeStampC.h"

// A new UTC time stamp owned by the caller, or null for no text and for
// text in another form (the two older HTTP date forms included).
TimeStampC* ParseHTTPDate(const char* text);
// Text of at most 31 characters, or none for no time stamp. The fields are
// written as they are: callers pass a UTC time stamp.
std::optional<std::string> FormatHTTPDate(TimeStampC* stamp);
// A time stamp of calendar fields. An impossible date (month 13, 31 April)
// posts 0xE3E80065 with the fields given and keeps the normalised value.
TimeStampC MakeTimeStamp(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                         int32_t second, bool local);
// Seconds since 1970 of a time stamp's count.
int64_t TimeStampToUnix(TimeStampC& stamp);
TimeStampC TimeStampFromUnix(int64_t seconds);

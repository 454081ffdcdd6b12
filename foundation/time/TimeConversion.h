// Conversions between seconds since 1970 and broken-down times, into the
// caller's record (the thread-safe forms of localtime, gmtime and mktime).
#pragma once

#include <cstdint>
#include <ctime>

// The broken-down local or UTC time of time (seconds since 1970) copied into
// out; null when out is null or the time cannot be converted.
std::tm* LocalTimeCopy(int64_t time, std::tm* out);
std::tm* UtcTimeCopy(int64_t time, std::tm* out);
// mktime: the seconds since 1970 of a local broken-down time (normalised in
// place), or -1.
int64_t MakeTime(std::tm* time);

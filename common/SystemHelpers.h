// Small system services shared by every deliverable: a C-string copy, the
// time of day, the process id, the workstation version of the network
// management library and a case-insensitive search in C strings.
#pragma once

#include <cstdint>

// A new copy of text (free it with FreeCString, which is delete[]); null
// for null or when memory runs out.
char* DuplicateCString(const char* text);
void FreeCString(char* text);

// seconds: since 1970-01-01 00:00 UTC; microseconds: the milliseconds of
// the current second times 1000. Either may be null. Returns 0.
[[nodiscard]] int32_t GetTimeOfDay(uint32_t* seconds, uint32_t* microseconds);

uint32_t QueryCurrentProcessId();

// The version the network management library ("netapi32.dll") reports for
// the local workstation at level 100. False when the library or its
// NetWkstaGetInfo is missing or the call fails; the outputs are then left
// as they were.
bool GetWorkstationVersion(int32_t* major, int32_t* minor);

// The first place where pattern occurs in text, comparing bytes with
// upper-case letters folded by the C library's tolower; null when either is
// null or empty or there is no match.
const char* FindTextNoCase(const char* text, const char* pattern);

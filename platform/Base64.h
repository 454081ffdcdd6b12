// Base64 text (standard alphabet A-Z a-z 0-9 + /, "=" padding).
//
// The encoder turns bytes into text for passwords, binary product
// identifiers, scan results and Basic authentication headers. The decoder
// is lenient, for texts written by hand or wrapped into lines: it reads
// groups of four characters as they come, counts any character outside the
// alphabet as the value 0 and never fails on content. Base64Encode and
// Base64Decode return buffers allocated with new[] that the caller frees
// with delete[].
#pragma once

#include <cstddef>
#include <cstdint>

// The length that makes Base64Encode take data as a NUL-terminated text.
constexpr uint32_t kBase64TextLength = 0xFFFFFFFFu;

// A new NUL-terminated text of ((length + 2) / 3) * 4 characters; "" for
// no bytes (null data counts as no bytes). With length kBase64TextLength
// the bytes are those of the NUL-terminated text at data. Null only when out
// of memory.
char* Base64Encode(const uint8_t* data, uint32_t length);

// The number of characters Base64EncodeTo writes for size bytes.
size_t Base64EncodedLength(size_t size);
// Writes the Base64 text of size bytes at data to out, which has room for
// Base64EncodedLength(size) characters; no NUL is added. For texts built in
// storage the caller owns (a secret that must be wiped, for one).
void Base64EncodeTo(const uint8_t* data, size_t size, char* out);

// A new buffer with the decoded bytes followed by one NUL byte; outLength
// (may be null) receives the number of bytes without the NUL. Null text
// decodes as "". Each group of four characters gives one byte less than the
// characters before its first "=" (none for fewer than two), and decoding
// goes on after a group with "=". Null, with outLength 0, only when out of
// memory or when the result would not fit an int.
uint8_t* Base64Decode(const char* text, int* outLength);

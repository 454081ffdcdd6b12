// C-string helpers shared by every deliverable: a copy that its own free
// function gives back, and a case-insensitive search.
#pragma once

// A new copy of text (free it with FreeCString, which is delete[]); null
// for null or when memory runs out.
char* DuplicateCString(const char* text);
void FreeCString(char* text);

// The first place where pattern occurs in text, comparing bytes with
// upper-case letters folded by the C library's tolower; null when either is
// null or empty or there is no match.
const char* FindTextNoCase(const char* text, const char* pattern);

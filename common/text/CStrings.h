// C-string helpers shared by every deliverable: a copy that its own free
// function gives back, its holder, the text of an optional string, and a
// case-insensitive search.
#pragma once

#include <memory>
#include <optional>
#include <string>

// A new copy of text (free it with FreeCString, which is delete[]); null
// for null or when memory runs out.
char* DuplicateCString(const char* text);
void FreeCString(char* text);

// Owns a text that is given back with FreeCString.
struct CStringDeleterT {
  void operator()(char* text) const { FreeCString(text); }
};
using CStringHolderT = std::unique_ptr<char, CStringDeleterT>;

// The text of an optional string, null for none: for the C-string
// interfaces where null means absent.
inline const char* TextOrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}
// A copy of text as an optional string, none for null.
inline std::optional<std::string> OptionalText(const char* text) {
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// The first place where pattern occurs in text, comparing bytes with
// upper-case letters folded by the C library's tolower; null when either is
// null or empty or there is no match.
const char* FindTextNoCase(const char* text, const char* pattern);

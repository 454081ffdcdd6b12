// A table's row named in words ("SIGTERM at the confirmation") as a test of
// its own (a parameterised test's instance, so that ctest runs and times
// each row apart) is named: each word begun in capitals, blanks and
// punctuation left out ("SIGTERMAtTheConfirmation").
#pragma once

#include <cctype>
#include <string>

inline std::string WordsAsTestName(const std::string& words) {
  std::string name;
  bool wordStarts = true;
  for (const char c : words) {
    const auto letter = static_cast<unsigned char>(c);
    if (std::isalnum(letter) == 0) {
      // "server's" is one word.
      wordStarts = c == ' ';
      continue;
    }
    name.push_back(wordStarts ? static_cast<char>(std::toupper(letter)) : c);
    wordStarts = false;
  }
  return name;
}

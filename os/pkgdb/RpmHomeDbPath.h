// rpm's database folder worked out from the text of its %_dbpath macro
// without a shell, for the one form that needs nothing but the account's
// home: Debian's rpm keeps the database in the home of whoever runs it and
// defines the folder as
//   %(bash -c 'echo ~/.rpmdb')
// which rpm answers by starting /bin/sh and bash for each expansion. The
// answer is bash's: "~" is the home given, and echo prints it with the rest
// as it stands (no word splitting or globbing of the home, and the word
// holds a "/", so it is never an option of echo). Any other text, and a
// rest that a shell would glob, expand or split, is left to rpm.
// Header-only: libwyrpm.so, which has nothing else of ours, uses it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The folder for the macro's text and the home bash's "~" stands for
// ($HOME when set, else the account's home); nothing when the text is not
// the form above.
inline std::optional<std::string> RpmHomeDbPath(std::string_view body, std::string_view home) {
  constexpr std::string_view kHead = "%(bash -c 'echo ~/";
  constexpr std::string_view kTail = "')";
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!body.empty() && blank(body.front())) body.remove_prefix(1);
  while (!body.empty() && blank(body.back())) body.remove_suffix(1);
  if (body.size() <= kHead.size() + kTail.size() || body.substr(0, kHead.size()) != kHead ||
      body.substr(body.size() - kTail.size()) != kTail) {
    return std::nullopt;
  }
  std::string_view rest = body.substr(kHead.size(), body.size() - kHead.size() - kTail.size());
  for (char c : rest) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-' || c == '+' || c == '/';
    if (!plain) return std::nullopt;
  }
  std::string path(home);
  path += '/';
  path += rest;
  return path;
}

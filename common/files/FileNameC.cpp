// Splitting and rebuilding path texts.
//
// The split works on the UTF-8 bytes: every separator is ASCII and no byte
// of a multi-byte UTF-8 sequence is below 128, so byte and code-point rules
// agree (a drive letter must be a single byte below 128).
#include "common/files/FileNameC.h"

namespace {

// ":" separates only right after a drive letter (handled on its own below):
// Linux names may contain it ("/tmp/a:b").
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

FileNamePartsT SplitFileNameText(std::string_view text) {
  FileNamePartsT parts;
  if (text.size() > 2 && text[0] == '\\' && text[1] == '\\') {
    parts.unc = true;
    parts.rooted = true;
    text.remove_prefix(2);
  }
  if (text.size() > 1 && text[1] == ':' && !IsSeparator(text[0]) && text[0] != ':' &&
      static_cast<unsigned char>(text[0]) < 128) {
    char letter = text[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    parts.drive = letter;
    text.remove_prefix(2);
  }
  if (!text.empty() && IsSeparator(text[0])) {
    parts.rooted = true;
    while (!text.empty() && IsSeparator(text[0])) text.remove_prefix(1);
  }
  // Each run of separators becomes one backslash; a run at the end goes.
  std::string& rest = parts.rest;
  rest.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!IsSeparator(text[i])) {
      rest += text[i++];
      continue;
    }
    while (i < text.size() && IsSeparator(text[i])) ++i;
    if (i < text.size()) rest += '\\';
  }
  return parts;
}

FileNameC::FileNameC(const StringC& path) { Parse(path); }

void FileNameC::Parse(const StringC& path) {
  FileNamePartsT parts = SplitFileNameText(path.ToStdString());
  rest_ = StringC::FromUtf8(parts.rest);
  drive_ = parts.drive;
  rooted_ = parts.rooted;
  unc_ = parts.unc;
}

StringC FileNameC::GetPathText(const StringC& tail) const {
  std::string head;
  if (unc_) {
    head = "\\\\";
  } else {
    if (drive_ != 0) {
      head += drive_;
      head += ':';
    }
    if (rooted_) head += '\\';
  }
  if (head.empty()) return tail;
  return StringC::FromUtf8(head) + tail;
}

StringC FileNameC::GetName() const { return GetPathText(rest_); }

StringC FileNameC::GetBaseName(const StringC& ending) const {
  StringC name = rest_;
  RemoveSuffix(name, ending);
  // The later of the last backslash and the last slash: no set of
  // separators is made for each of the many names a scan asks about.
  const int32_t backslash = name.FindLast(static_cast<uint32_t>('\\'));
  const int32_t slash = name.FindLast(static_cast<uint32_t>('/'));
  const int32_t last = backslash > slash ? backslash : slash;
  if (last < 0) return name;
  return name.Substring(last + 1);
}

FileNameC FileNameC::ReplaceSuffix(const StringC& newEnding, const StringC& oldEnding) const {
  StringC name = GetName();
  RemoveSuffix(name, oldEnding);
  return FileNameC(name + newEnding);
}

void RemoveSuffix(StringC& text, const StringC& ending) {
  int32_t endingLength = ending.Length();
  int32_t textLength = text.Length();
  if (endingLength == 0 || endingLength > textLength) return;
  int32_t start = textLength - endingLength;
  if (text.Substring(start).CompareIgnoreCase(ending) != 0) return;
  text.Erase(start);
}

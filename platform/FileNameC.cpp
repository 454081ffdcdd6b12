// FileNameC, the wildcard matcher and JoinPath.
//
// Names are split and rebuilt on their UTF-8 bytes: every separator is
// ASCII and no byte of a multi-byte UTF-8 sequence is below 128, so byte
// and code-point rules agree there (a drive letter must be a single byte
// below 128). Where the rules count or compare characters they work on
// code points.
#include "platform/FileNameC.h"

#include <sys/stat.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/CodePoint.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "platform/FileNameFunctions.h"

namespace {

// The separators of a join: a directory ending in one of them needs no
// backslash before the name, and a name loses those it starts with.
bool IsNameSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// ":" separates only right after a drive letter (handled on its own in
// SplitFileNameText): Linux names may contain it ("/tmp/a:b").
bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// The parts of a path text (UTF-8), as Parse splits it.
struct FileNamePartsT {
  std::string rest;
  char drive = 0;
  bool rooted = false;
  bool unc = false;
};

FileNamePartsT SplitFileNameText(std::string_view text) {
  FileNamePartsT parts;
  if (text.size() > 2 && text[0] == '\\' && text[1] == '\\') {
    parts.unc = true;
    parts.rooted = true;
    text.remove_prefix(2);
  }
  if (text.size() > 1 && text[1] == ':' && !IsPathSeparator(text[0]) && text[0] != ':' &&
      static_cast<unsigned char>(text[0]) < 128) {
    char letter = text[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    parts.drive = letter;
    text.remove_prefix(2);
  }
  if (!text.empty() && IsPathSeparator(text[0])) {
    parts.rooted = true;
    while (!text.empty() && IsPathSeparator(text[0])) text.remove_prefix(1);
  }
  // Each run of separators becomes one backslash; a run at the end goes.
  std::string& rest = parts.rest;
  rest.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!IsPathSeparator(text[i])) {
      rest += text[i++];
      continue;
    }
    while (i < text.size() && IsPathSeparator(text[i])) ++i;
    if (i < text.size()) rest += '\\';
  }
  return parts;
}

size_t CodePointCount(const std::string& text) {
  size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::u32string ToCodePoints(const StringC& text) {
  std::string bytes = text.ToStdString();
  std::u32string points;
  points.reserve(bytes.size());
  const char* cursor = bytes.data();
  const char* end = cursor + bytes.size();
  while (cursor < end) {
    if (*cursor == '\0') {
      points.push_back(0);
      ++cursor;
      continue;
    }
    points.push_back(Utf8Decode(&cursor));
  }
  return points;
}

// The file a name's full text reaches, without following a final link: a
// link is an entry of its own, as a short name is.
bool StatName(const FileNameC& name, struct stat* info) {
  std::string path;
  if (Platform().PathMapper().MapName(name.GetName().ToStdString(), &path) != kErrorSuccess) {
    return false;
  }
  return lstat(path.c_str(), info) == 0;
}

// The matcher of WildcardMatch over code points. A pattern with several
// stars tries every split of the text; the states already known to fail are
// remembered, so that a pattern such as "*a*a*a*b" costs at most text
// length times pattern length steps rather than growing exponentially.
class WildcardMatcherC {
 public:
  WildcardMatcherC(const StringC& text, const StringC& pattern, bool caseSensitive)
      : text_(ToCodePoints(text)), pattern_(ToCodePoints(pattern)), caseSensitive_(caseSensitive) {}

  bool Match(size_t t, size_t p) {
    for (;;) {
      if (p >= pattern_.size() || t >= text_.size()) {
        while (p < pattern_.size() && pattern_[p] == U'*') ++p;
        return PatternAt(p) == TextAt(t);
      }
      char32_t c = pattern_[p];
      if (c != U'*') {
        if (c != U'?' && c != text_[t]) {
          if (caseSensitive_ || CodePointToLower(c) != CodePointToLower(text_[t])) return false;
        }
        ++p;
        ++t;
        continue;
      }
      if (p + 1 == pattern_.size()) return true;
      size_t rest = p + 1;
      if (pattern_.find(U'*', rest) == std::u32string::npos) {
        size_t restLength = pattern_.size() - rest;
        if (text_.size() < restLength || text_.size() - restLength < t) return false;
        return Match(text_.size() - restLength, rest);
      }
      for (size_t e = text_.size(); e-- > t;) {
        if (MatchRemembered(e, rest)) return true;
      }
      return false;
    }
  }

 private:
  char32_t TextAt(size_t t) const { return t < text_.size() ? text_[t] : 0; }
  char32_t PatternAt(size_t p) const { return p < pattern_.size() ? pattern_[p] : 0; }

  bool MatchRemembered(size_t t, size_t p) {
    const size_t width = pattern_.size() + 1;
    if (failed_.empty()) failed_.assign((text_.size() + 1) * width, 0);
    uint8_t& known = failed_[t * width + p];
    if (known != 0) return false;
    if (Match(t, p)) return true;
    known = 1;
    return false;
  }

  std::u32string text_;
  std::u32string pattern_;
  bool caseSensitive_;
  std::vector<uint8_t> failed_;
};

// The text of the pieces' bytes one after another, joined on the stack
// when they are of a usual length: a listing joins a name for every entry
// it reads, and a heap block for each join cost more than the rest.
StringC JoinedText(std::initializer_list<std::string_view> pieces) {
  size_t length = 0;
  for (const std::string_view piece : pieces) length += piece.size();
  char stack[1024];
  std::string heap;
  char* out = stack;
  if (length > sizeof stack) {
    heap.resize(length);
    out = heap.data();
  }
  size_t at = 0;
  for (const std::string_view piece : pieces) {
    if (!piece.empty()) std::memcpy(out + at, piece.data(), piece.size());
    at += piece.size();
  }
  return StringC::FromUtf8(std::string_view(out, length));
}

}  // namespace

FileNameC::FileNameC(const StringC& path) { Parse(path); }

void FileNameC::Parse(const StringC& path) {
  FileNamePartsT parts = SplitFileNameText(path.ToStdString());
  rest_ = StringC::FromUtf8(parts.rest);
  drive_ = parts.drive;
  rooted_ = parts.rooted;
  unc_ = parts.unc;
}

StringC FileNameC::GetPathText(const StringC& tail) const {
  char head[3];
  size_t headLength = 0;
  if (unc_) {
    head[headLength++] = '\\';
    head[headLength++] = '\\';
  } else {
    if (drive_ != 0) {
      head[headLength++] = drive_;
      head[headLength++] = ':';
    }
    if (rooted_) head[headLength++] = '\\';
  }
  if (headLength == 0) return tail;
  // One text made of the head and the tail's bytes, not the head's text
  // joined to the tail: a scan asks for the whole name of every file.
  const char* bytes = tail.ToUtf8();
  StringC joined = JoinedText({std::string_view(head, headLength),
                               std::string_view(bytes, static_cast<size_t>(tail.Utf8Length()))});
  tail.FreeUtf8(bytes);
  return joined;
}

StringC FileNameC::GetName() const { return GetPathText(rest_); }

bool FileNameC::NameEquals(std::string_view text) const {
  // The head GetPathText puts before the rest, then the rest.
  if (unc_) {
    if (text.substr(0, 2) != "\\\\") return false;
    text.remove_prefix(2);
  } else {
    if (drive_ != 0) {
      if (text.size() < 2 || text[0] != drive_ || text[1] != ':') return false;
      text.remove_prefix(2);
    }
    if (rooted_) {
      if (text.empty() || text[0] != '\\') return false;
      text.remove_prefix(1);
    }
  }
  const char* bytes = rest_.ToUtf8();
  const bool equal = std::string_view(bytes, static_cast<size_t>(rest_.Utf8Length())) == text;
  rest_.FreeUtf8(bytes);
  return equal;
}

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

FileNameC::FileNameC(const FileNameC* directory, const StringC& name) {
  if (directory == nullptr) return;
  // A plain name (no separator, not starting with ":") below a directory
  // that has a rest not ending in ":" joins as that rest, a backslash and
  // the name, with the directory's drive and root: what SetJoined's text
  // parses to, without rebuilding and splitting the whole text. A listing
  // makes one name for every entry it reads.
  const char* tailBytes = name.ToUtf8();
  const std::string_view tail(tailBytes, static_cast<size_t>(name.Utf8Length()));
  bool plainName = !tail.empty() && tail[0] != ':';
  for (size_t i = 0; plainName && i < tail.size(); ++i) {
    plainName = tail[i] != '\\' && tail[i] != '/';
  }
  bool joined = false;
  if (plainName && !(directory->unc_ && directory->drive_ != 0)) {
    const StringC& directoryRest = directory->rest_;
    const char* restBytes = directoryRest.ToUtf8();
    const std::string_view rest(restBytes, static_cast<size_t>(directoryRest.Utf8Length()));
    const bool hasHead = directory->unc_ || directory->drive_ != 0 || directory->rooted_;
    if (!rest.empty() && rest.back() != ':' && (hasHead || rest != ".")) {
      rest_ = JoinedText({rest, "\\", tail});
      drive_ = directory->drive_;
      rooted_ = directory->rooted_;
      unc_ = directory->unc_;
      joined = true;
    }
    directoryRest.FreeUtf8(restBytes);
  }
  name.FreeUtf8(tailBytes);
  if (!joined) SetJoined(directory->GetName(), name);
}

FileNameC::FileNameC(const StringC& directory, const StringC& name) { SetJoined(directory, name); }

void FileNameC::SetJoined(const StringC& directory, const StringC& name) {
  std::string joined = directory.ToStdString();
  std::string tail = name.ToStdString();
  auto dropLeadingSeparators = [&tail] {
    size_t start = 0;
    while (start < tail.size() && IsNameSeparator(tail[start])) ++start;
    tail.erase(0, start);
  };
  if (joined == ".") {
    joined.clear();
    dropLeadingSeparators();
  } else if (!joined.empty()) {
    dropLeadingSeparators();
    if (!IsNameSeparator(joined.back())) joined += '\\';
  }
  joined += tail;
  Parse(StringC::FromUtf8(joined));
}

StringC FileNameC::GetNormalizedName() const {
  const std::string rest = rest_.ToStdString();
  std::string out;
  bool folded = false;
  size_t position = 0;
  while (!rest.empty()) {
    size_t end = rest.find('\\', position);
    const bool last = end == std::string::npos;
    std::string component = rest.substr(position, last ? std::string::npos : end - position);
    bool append = true;
    if (component == ".") {
      append = false;
    } else if (component == ".." && CodePointCount(out) >= 2) {
      // out is made of whole components, each ending with a backslash.
      size_t finalChar = out.size() - 1;
      size_t separator = out.rfind('\\', finalChar - 1);
      size_t start = separator == std::string::npos ? 0 : separator + 1;
      if (out.compare(start, finalChar - start, "..") != 0 || finalChar - start != 2) {
        out.erase(start);
        folded = true;
        append = false;
      }
    }
    if (append) {
      out += component;
      if (!last) out += '\\';
    }
    if (last) break;
    position = end + 1;
  }
  if (CodePointCount(out) > 2 && out.back() == '\\') out.pop_back();
  if (out.empty() && folded) out = ".";
  return GetPathText(StringC::FromUtf8(out));
}

StringC FileNameC::GetDirectory() const {
  int32_t last = rest_.FindLast('\\');
  return GetPathText(last < 0 ? StringC() : rest_.Substring(0, last));
}

FileNameC FileNameC::GetParent() const { return FileNameC(GetDirectory()); }

int32_t FileNameC::GetComponentCount() const {
  if (rest_.IsEmpty()) return 0;
  int32_t count = 1;
  for (int32_t at = rest_.Find('\\'); at >= 0; at = rest_.Find('\\', at)) ++count;
  return count;
}

StringC FileNameC::GetComponent(int32_t index) const {
  if (rest_.IsEmpty() || index < 0) return StringC();
  int32_t start = 0;
  for (int32_t i = 0; i < index; ++i) {
    int32_t separator = rest_.Find('\\', start - 1);
    if (separator < 0) return StringC();
    start = separator + 1;
  }
  int32_t end = rest_.Find('\\', start - 1);
  return end < 0 ? rest_.Substring(start) : rest_.Substring(start, end - start);
}

bool FileNameC::IsRoot() const {
  if (unc_) return rest_.Find('\\') < 0;
  if (drive_ != 0) return rest_.IsEmpty();
  return rest_.IsEmpty() && rooted_;
}

bool FileNameC::IsWithin(const FileNameC& directory) const {
  int32_t count = directory.GetComponentCount();
  if (count > GetComponentCount()) return false;
  if (unc_ != directory.unc_ || rooted_ != directory.rooted_ || drive_ != directory.drive_) {
    return false;
  }
  for (int32_t i = count - 1; i >= 0; --i) {
    StringC mine = GetComponent(i);
    StringC theirs = directory.GetComponent(i);
    if (mine.Length() != theirs.Length() || mine.CompareIgnoreCase(theirs) != 0) return false;
  }
  return true;
}

StringC FileNameC::GetExtension(uint32_t c) const {
  StringC name = GetName();
  int32_t separator = name.FindLastOf(StringC("\\/:", "ascii"));
  StringC last = separator < 0 ? name : name.Substring(separator + 1);
  int32_t at = last.FindLast(c);
  return at < 0 ? StringC() : last.Substring(at + 1);
}

int32_t FileNameC::CompareByShortPath(const FileNameC& other) const {
  StringC mine = GetName();
  StringC theirs = other.GetName();
  struct stat first {};
  struct stat second {};
  if (!StatName(*this, &first) || !StatName(other, &second)) {
    return mine.CompareIgnoreCase(theirs);
  }
  if (first.st_dev == second.st_dev && first.st_ino == second.st_ino) return 0;
  // Two files: names that differ only in case still name different files.
  int32_t order = mine.CompareIgnoreCase(theirs);
  if (order == 0) order = mine.Compare(theirs);
  if (order == 0) order = first.st_ino < second.st_ino ? -1 : 1;
  return order;
}

bool WildcardMatch(const StringC& text, const StringC& pattern, bool caseSensitive) {
  // A pattern of stars alone ("*", the usual way to take every name)
  // matches any text: its code points need not be worked out.
  const char* bytes = pattern.ToUtf8();
  const std::string_view stars(bytes, static_cast<size_t>(pattern.Utf8Length()));
  const bool anything = !stars.empty() && stars.find_first_not_of('*') == std::string_view::npos;
  pattern.FreeUtf8(bytes);
  if (anything) return true;
  WildcardMatcherC matcher(text, pattern, caseSensitive);
  return matcher.Match(0, 0);
}

char* JoinPath(char* directory, const char* name, char* destination, size_t size) {
  if (directory == nullptr || name == nullptr) return nullptr;
  char* out = destination == nullptr ? directory : destination;
  const bool inPlace = out == directory;
  auto fail = [&]() -> char* {
    if (!inPlace && size > 0) out[0] = '\0';
    return nullptr;
  };
  const size_t directoryLength = std::strlen(directory);
  const size_t nameLength = std::strlen(name);
  const bool separator = directoryLength > 0 && !IsNameSeparator(directory[directoryLength - 1]);
  const size_t nameStart = directoryLength + (separator ? 1 : 0);
  if (size == 0 || nameStart + nameLength >= size) return fail();
  if (!inPlace) std::memmove(out, directory, directoryLength);
  if (separator) out[directoryLength] = '\\';
  std::memmove(out + nameStart, name, nameLength);
  size_t length = nameStart + nameLength;
  while (length > nameStart + 1 && IsNameSeparator(out[length - 1]) && out[length - 2] != ':') {
    --length;
  }
  out[length] = '\0';
  return out;
}

// File name bytes to the agent's text and back (see the header).
#include "os/paths/FileNameSpelling.h"

#include <cstdint>

#include "base/AsciiRun.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

uint8_t ByteAt(std::string_view bytes, size_t i) {
  return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0;
}

bool InRange(uint8_t byte, uint8_t lowest, uint8_t highest) {
  return byte >= lowest && byte <= highest;
}

// Whether the byte is a control character that XML cannot carry, not even
// as a character reference: all below U+0020 but tab, line feed and
// carriage return (and NUL, which no name holds: it is never spelled, so
// that no text reads back to a name cut short).
bool IsUncarriedControl(uint8_t byte) {
  return byte != 0 && byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

// The length of the well-formed UTF-8 sequence at bytes[i] that is its own
// text, or 0 when the byte there is spelled: it begins no such sequence
// (the shortest form, no surrogate, at most U+10FFFF), or it is a character
// XML cannot carry (a control character of IsUncarriedControl, U+FFFE or
// U+FFFF, spelled byte by byte).
size_t SequenceAt(std::string_view bytes, size_t i) {
  const uint8_t lead = ByteAt(bytes, i);
  if (lead < 0x80) return IsUncarriedControl(lead) ? 0 : 1;
  const uint8_t second = ByteAt(bytes, i + 1);
  if (InRange(lead, 0xC2, 0xDF)) return InRange(second, 0x80, 0xBF) ? 2 : 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  size_t length = 0;
  if (InRange(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (InRange(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (!InRange(second, low, high)) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (!InRange(ByteAt(bytes, i + k), 0x80, 0xBF)) return 0;
  }
  // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
  if (lead == 0xEF && second == 0xBF && ByteAt(bytes, i + 2) >= 0xBE) return 0;
  return length;
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte that the two hexadecimal digits at text[i] spell (80 to FF, or
// a control character of IsUncarriedControl), or -1 when they spell none.
int SpelledByteAt(std::string_view text, size_t i) {
  const int high = HexValue(ByteAt(text, i));
  const int low = HexValue(ByteAt(text, i + 1));
  if (high < 0 || low < 0) return -1;
  const int byte = high * 16 + low;
  return byte >= 0x80 || IsUncarriedControl(static_cast<uint8_t>(byte)) ? byte : -1;
}

bool IsReplacementAt(std::string_view bytes, size_t i) {
  return bytes.substr(i, kReplacement.size()) == kReplacement;
}

// Whether the U+FFFD at bytes[i] stands before digits that would read back
// as a spelled byte.
bool ReplacementNeedsSpelling(std::string_view bytes, size_t i) {
  return SpelledByteAt(bytes, i + kReplacement.size()) >= 0;
}

void AppendSpelled(std::string* text, uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text->append(kReplacement);
  text->push_back(kDigits[byte >> 4]);
  text->push_back(kDigits[byte & 0x0F]);
}

}  // namespace

bool FileNameIsItsOwnText(std::string_view bytes) {
  size_t i = AsciiRunLength(bytes.data(), bytes.size(), 0x20);
  while (i < bytes.size()) {
    const size_t length = SequenceAt(bytes, i);
    if (length == 0) return false;
    if (length == kReplacement.size() && IsReplacementAt(bytes, i) &&
        ReplacementNeedsSpelling(bytes, i)) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string FileNameTextOfBytes(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + 8);
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t length = SequenceAt(bytes, i);
    if (length == 0) {
      AppendSpelled(&text, ByteAt(bytes, i));
      ++i;
    } else if (length == kReplacement.size() && IsReplacementAt(bytes, i) &&
               ReplacementNeedsSpelling(bytes, i)) {
      for (const char byte : kReplacement) AppendSpelled(&text, static_cast<uint8_t>(byte));
      i += length;
    } else {
      text.append(bytes.substr(i, length));
      i += length;
    }
  }
  return text;
}

bool FileNameTextHasSpelledBytes(std::string_view text) {
  for (size_t at = text.find(kReplacement); at != std::string_view::npos;
       at = text.find(kReplacement, at + 1)) {
    if (ReplacementNeedsSpelling(text, at)) return true;
  }
  return false;
}

std::string FileNameBytesOfText(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = text.find(kReplacement, i);
    if (at == std::string_view::npos) {
      bytes.append(text.substr(i));
      break;
    }
    bytes.append(text.substr(i, at - i));
    const int spelled = SpelledByteAt(text, at + kReplacement.size());
    if (spelled >= 0) {
      bytes.push_back(static_cast<char>(spelled));
      i = at + kReplacement.size() + 2;
    } else {
      bytes.append(kReplacement);
      i = at + kReplacement.size();
    }
  }
  return bytes;
}

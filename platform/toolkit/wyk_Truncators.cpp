// Fitting texts, file paths and URLs into widths, counted in letters.
#include "platform/toolkit/wyk_Truncators.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/CodePoint.h"

namespace {

// The bytes of the letter at text[at]: a lead byte with the continuation
// bytes that follow it, no more than it announces.
size_t LetterLength(std::string_view text, size_t at) {
  const size_t announced = static_cast<size_t>(Utf8SequenceSize(text.data() + at));
  size_t length = 1;
  while (length < announced && at + length < text.size() &&
         (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

// A text as its letters: where each begins, so that the truncators find,
// count and cut in letters.
class LettersC {
 public:
  explicit LettersC(std::string_view text) : text_(text) {
    for (size_t at = 0; at < text.size(); at += LetterLength(text, at)) starts_.push_back(at);
    starts_.push_back(text.size());
  }
  long Count() const { return static_cast<long>(starts_.size()) - 1; }
  // Letters [first, first + count), clamped to the text.
  std::string Sub(long first, long count = -1) const {
    const long n = Count();
    first = std::clamp(first, 0L, n);
    const long end = count < 0 ? n : std::min(n, first + count);
    return std::string(text_.substr(Offset(first), Offset(end) - Offset(first)));
  }
  // The first letter at or after from that is the ASCII character c; -1
  // when none is. (A letter of several bytes never holds an ASCII byte.)
  long Find(char c, long from = 0) const {
    if (from > Count()) return -1;
    return IndexOf(text_.find(c, Offset(std::max(from, 0L))));
  }
  long FindLast(char c) const { return IndexOf(text_.rfind(c)); }

 private:
  size_t Offset(long index) const { return starts_[static_cast<size_t>(index)]; }
  long IndexOf(size_t byte) const {
    if (byte == std::string_view::npos) return -1;
    return static_cast<long>(std::lower_bound(starts_.begin(), starts_.end(), byte) -
                             starts_.begin());
  }

  std::string_view text_;
  std::vector<size_t> starts_;
};

void Put(const std::string& text, char* destination) {
  std::memcpy(destination, text.c_str(), text.size() + 1);
}

}  // namespace

size_t wyk_LetterCount(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); at += LetterLength(text, at)) ++count;
  return count;
}

size_t wyk_LetterOffset(std::string_view text, size_t letters) {
  size_t at = 0;
  for (; letters > 0 && at < text.size(); --letters) at += LetterLength(text, at);
  return at;
}

void wyk_FilePathTruncatorC::Truncate(const char* source, char* destination, int32_t width) {
  if (source == nullptr || destination == nullptr) return;
  const LettersC src(source);
  const long n = src.Count();
  const long w = width < 0 ? 0 : width;
  if (w >= n) {
    Put(source, destination);
    return;
  }
  const long s = src.Find('\\');
  if (s >= 0) {
    for (long i = src.Find('\\', s + 1); i >= 0; i = src.Find('\\', i + 1)) {
      if (n + s - i + 4 <= w) {
        Put(src.Sub(0, s + 1) + "..." + src.Sub(i), destination);
        return;
      }
    }
  }
  const long j = src.Find(':');
  const long lastSlash = src.FindLast('\\');
  const bool hasSlash = lastSlash >= 0;
  const long p = hasSlash ? lastSlash : j;
  const long dot = src.FindLast('.');
  const long k = dot >= 0 ? dot : n;
  const long m = w + k - j - n - 4 - (hasSlash ? 4 : 0);
  if (m > 0) {
    std::string out = src.Sub(0, j + 1);
    if (hasSlash) out += "...\\";
    out += src.Sub(p + 1, m);
    out += "...";
    out += src.Sub(k);
    Put(out, destination);
    return;
  }
  if (w > 3) {
    Put(src.Sub(0, w - 3) + "...", destination);
  } else {
    Put(std::string("...").substr(0, static_cast<size_t>(w)), destination);
  }
}

void wyk_URLTruncatorC::Truncate(const char* source, char* destination, int32_t width) {
  if (source == nullptr || destination == nullptr) return;
  const std::string src(source);
  const size_t n = wyk_LetterCount(src);
  const size_t w = width < 0 ? 0 : static_cast<size_t>(width);
  // The delimiters are ASCII, which no letter of several bytes holds: they
  // are found by byte and every part lies between letters.
  const size_t scheme = src.find("://");
  const size_t hostEnd =
      scheme == std::string::npos ? std::string::npos : src.find('/', scheme + 3);
  if (w >= n || hostEnd == std::string::npos || src.find('/', hostEnd + 1) == std::string::npos) {
    Put(src, destination);
    return;
  }
  std::string prefix = src.substr(0, hostEnd + 1);
  const size_t lastSlash = src.rfind('/');
  const std::string last = src.substr(lastSlash + 1);
  const std::string middle = src.substr(hostEnd + 1, lastSlash - hostEnd);
  const auto first = [](const std::string& text, size_t letters) {
    return text.substr(0, wyk_LetterOffset(text, letters));
  };
  // Appends part while the result is shorter than the source, never past it.
  const auto append = [n, &first](std::string* out, const std::string& part) {
    const size_t have = wyk_LetterCount(*out);
    if (have < n) out->append(first(part, n - have));
  };
  std::string result = src;
  for (size_t q = middle.find('/'); q != std::string::npos; q = middle.find('/', q + 1)) {
    result.clear();
    append(&result, prefix);
    append(&result, ".../");
    append(&result, middle.substr(q + 1));
    append(&result, last);
    if (wyk_LetterCount(result) <= w) break;
  }
  if (wyk_LetterCount(result) > w) {
    const size_t dot = last.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : last.substr(dot);
    const long prefixLetters = static_cast<long>(wyk_LetterCount(prefix));
    long keep =
        static_cast<long>(w) - prefixLetters - 8 - static_cast<long>(wyk_LetterCount(extension));
    bool build = true;
    if (keep < 1) {
      const long cut = 4 - keep;
      if (prefixLetters <= cut) {
        build = false;
      } else {
        prefix = first(prefix, static_cast<size_t>(prefixLetters - cut)) + ".../";
        keep = 0;
      }
    }
    if (build) {
      result.clear();
      append(&result, prefix);
      append(&result, ".../");
      append(&result, first(last, static_cast<size_t>(keep)));
      append(&result, "...");
      append(&result, extension);
    }
  }
  Put(result, destination);
}

void wyk_SimpleStringTruncatorC::Truncate(const char* source, char* destination, int32_t width) {
  if (source == nullptr || destination == nullptr) return;
  const LettersC src(source);
  const long n = src.Count();
  if (width >= n || width <= 2) {
    Put(source, destination);
    return;
  }
  const long h = (width - 3) / 2;
  const long tail = width - h - 3;
  Put(src.Sub(0, h) + "..." + src.Sub(n - tail), destination);
}

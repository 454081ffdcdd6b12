// Package versions: parsing, formatting and comparison.
#include "tracker/installers/PackageVersionC.h"

#include <string_view>

namespace {

// Splits a version text into epoch, version and release, joins them again, and orders two
// versions. Parse fills the three parts and Format and Compare work from them. Compare ranks epoch
// first, then version, then release, and leaves each pair to CompareVersionText, which walks both
// texts run by run.
constexpr std::string_view kBlanks = " \t\n\r";
constexpr std::string_view kSeparators = " \t\n\r:,.-";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

int32_t Code(std::string_view text) {
  // Going through unsigned char keeps bytes above 127 positive; an empty text gives 0, below any
  // character but NUL.
  return text.empty() ? 0 : static_cast<int32_t>(static_cast<unsigned char>(text.front()));
}

int32_t Sign(int value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

}  // namespace

void PackageVersionC::Parse(const StringC& text, int32_t kind) {
  kind_ = kind;
  epoch_.clear();
  version_.clear();
  release_.clear();
  std::string rest = Trimmed(text.ToStdString());
  if (kind != kWithRelease) {
    version_ = rest;
    return;
  }
  // Digits count as an epoch only when a colon follows directly: "1:2.3-4" gives epoch "1",
  // version "2.3" and release "4".
  size_t digits = 0;
  while (digits < rest.size() && IsDigit(rest[digits])) ++digits;
  if (digits < rest.size() && rest[digits] == ':') {
    epoch_ = rest.substr(0, digits);
    rest.erase(0, digits + 1);
  }
  // The last dash splits, so "1.0-2-3" has version "1.0-2" and release "3". A dash at the very
  // start does not split.
  const size_t dash = rest.rfind('-');
  if (dash != std::string::npos && dash > 0) {
    version_ = rest.substr(0, dash);
    release_ = rest.substr(dash + 1);
  } else {
    version_ = rest;
  }
}

StringC PackageVersionC::Format(bool withEpoch) const {
  std::string text;
  if (withEpoch && !epoch_.empty()) text = epoch_ + ":";
  text += version_;
  if (!release_.empty()) text += "-" + release_;
  return StringC::FromUtf8(text);
}

int32_t PackageVersionC::Compare(const PackageVersionC& other) const {
  // The kind of this object alone decides whether epoch and release take part.
  if (kind_ == kWithRelease) {
    const int32_t epoch = CompareVersionText(epoch_, other.epoch_);
    if (epoch != 0) return epoch;
  }
  const int32_t version = CompareVersionText(version_, other.version_);
  if (version != 0 || kind_ != kWithRelease) return version;
  return CompareVersionText(release_, other.release_);
}

int32_t CompareVersionText(const std::string& aText, const std::string& bText) {
  std::string_view a = aText;
  std::string_view b = bText;
  while (!a.empty() && !b.empty()) {
    while (!a.empty() && IsSeparator(a.front())) a.remove_prefix(1);
    while (!b.empty() && IsSeparator(b.front())) b.remove_prefix(1);
    // One side held nothing but separators from here on; the return after the loop settles it.
    if (a.empty() || b.empty()) break;
    if (IsDigit(a.front()) || IsDigit(b.front())) {
      // Leading zeros that a digit follows do not count.
      const auto skipZeros = [](std::string_view* text) {
        while (text->size() > 1 && (*text)[0] == '0' && IsDigit((*text)[1])) {
          text->remove_prefix(1);
        }
      };
      skipZeros(&a);
      skipZeros(&b);
      size_t aRun = 0;
      while (aRun < a.size() && IsDigit(a[aRun])) ++aRun;
      size_t bRun = 0;
      while (bRun < b.size() && IsDigit(b[bRun])) ++bRun;
      // A number against a word: the characters decide.
      if (aRun == 0 || bRun == 0) return Code(a) - Code(b);
      // With leading zeros gone, the longer number is the larger: "10" against "9" gives 2 - 1 =
      // 1. Nothing is converted, so long numbers cannot overflow.
      if (aRun != bRun) return static_cast<int32_t>(aRun) - static_cast<int32_t>(bRun);
      const int order = a.substr(0, aRun).compare(b.substr(0, bRun));
      if (order != 0) return Sign(order);
      a.remove_prefix(aRun);
      b.remove_prefix(bRun);
    } else {
      size_t aRun = 0;
      while (aRun < a.size() && !IsDigit(a[aRun]) && !IsSeparator(a[aRun])) ++aRun;
      size_t bRun = 0;
      while (bRun < b.size() && !IsDigit(b[bRun]) && !IsSeparator(b[bRun])) ++bRun;
      // Words compare byte by byte, so case matters and a word sorts after its own prefix.
      const int order = a.substr(0, aRun).compare(b.substr(0, bRun));
      if (order != 0) return Sign(order);
      a.remove_prefix(aRun);
      b.remove_prefix(bRun);
    }
  }
  // The side with text left is the greater: "1.2" against "1.2.1" gives 0 - 46 = -46. Only the
  // sign of the result has meaning.
  return Code(a) - Code(b);
}

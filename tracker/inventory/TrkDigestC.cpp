// Digests of inventory entities.
#include "tracker/inventory/TrkDigestC.h"

#include <cstring>

#include "tracker/inventory/TrkInventoryEntityC.h"

namespace {

bool IsAscii(const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<uint8_t>(bytes[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace

void TrkDigestDigits(const TrkDigestT& digest, char out[33]) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  out[32] = '\0';
}

StringC TrkDigestText(const TrkDigestT& digest) {
  char digits[33];
  TrkDigestDigits(digest, digits);
  return StringC(digits, 32, "ascii");
}

TrkDigestT TrkFinishDigest(MD5C& md5) {
  md5.Finish();
  TrkDigestT digest;
  md5.GetDigest(digest.data());
  return digest;
}

void TrkDigestFeederC::Add(const StringC& text) {
  const char* utf8 = text.ToUtf8();
  const auto length = static_cast<size_t>(text.Utf8Length());
  if (IsAscii(utf8, length)) {
    Add(utf8, length);
    return;
  }
  char* bytes = text.ToSystem8();
  if (bytes == nullptr) return;
  Add(bytes, static_cast<size_t>(text.System8Length()));
  text.FreeSystem8(bytes);
}

void TrkDigestFeederC::AddParsed(const char* utf8) {
  // Printable ASCII is stored as it comes and is its own "system-8" form;
  // anything else takes the path of a stored text.
  size_t length = 0;
  bool plain = true;
  for (; utf8[length] != '\0'; ++length) {
    const auto byte = static_cast<uint8_t>(utf8[length]);
    if (byte < 0x20 || byte >= 0x80) plain = false;
  }
  if (plain) {
    Add(utf8, length);
    return;
  }
  // The parser hands out well-formed UTF-8 only; a tab, line feed or
  // carriage return in it came from a character reference, and a value
  // read keeps it.
  Add(TrkCleanTextKeepingWhiteSpace(StringC(utf8, static_cast<int32_t>(length), "vutf8")));
}

void TrkDigestFeederC::Add(const char* bytes, size_t length) {
  if (length > sizeof buffer_ - used_) {
    Flush();
    if (length >= sizeof buffer_) {
      md5_->Update(bytes, static_cast<uint32_t>(length));
      return;
    }
  }
  std::memcpy(buffer_ + used_, bytes, length);
  used_ += length;
}

size_t TrkDigestSetC::Slot(const TrkDigestT& digest, size_t mask) {
  uint64_t word = 0;
  std::memcpy(&word, digest.data(), sizeof word);
  return static_cast<size_t>(word) & mask;
}

void TrkDigestSetC::Seal() {
  // At most half full.
  size_t size = 16;
  while (size < 2 * digests_.size()) size *= 2;
  slots_.assign(size, TrkDigestT{});
  hasZero_ = false;
  const size_t mask = size - 1;
  // The slots are written in a random order: each is asked for some
  // digests ahead.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < digests_.size(); ++i) {
    if (i + kAhead < digests_.size())
      __builtin_prefetch(&slots_[Slot(digests_[i + kAhead], mask)], 1);
    const TrkDigestT& digest = digests_[i];
    if (digest == TrkDigestT{}) {
      hasZero_ = true;
      continue;
    }
    size_t slot = Slot(digest, mask);
    while (slots_[slot] != TrkDigestT{} && slots_[slot] != digest) slot = (slot + 1) & mask;
    slots_[slot] = digest;
  }
  // The table answers from now on.
  std::vector<TrkDigestT>().swap(digests_);
}

bool TrkDigestSetC::Contains(const TrkDigestT& digest) const {
  if (digest == TrkDigestT{}) return hasZero_;
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = Slot(digest, mask); slots_[slot] != TrkDigestT{}; slot = (slot + 1) & mask) {
    if (slots_[slot] == digest) return true;
  }
  return false;
}

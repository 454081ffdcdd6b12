// The digests of inventory entities: what feeds them, their raw form, and
// a set of them.
//
// A digest is the MD5 of an entity's name and attributes ("<", the name and
// a blank, then name=value and a blank per attribute, in order) and, for the
// deep digest, of every child's the same way, depth first. Texts go in as
// "system-8" bytes after the cleaning every stored name and value gets (a
// value read from a file keeping its tabs and line ends), so a digest made
// from the parser's events equals the one of the entity the same events
// would build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/MD5C.h"
#include "common/text/StringC.h"

// The 16 bytes of an MD5 digest.
using TrkDigestT = std::array<uint8_t, 16>;

// The digest's text form: 32 lower-case hexadecimal digits.
StringC TrkDigestText(const TrkDigestT& digest);
// The same digits into out (33 bytes, NUL-terminated).
void TrkDigestDigits(const TrkDigestT& digest, char out[33]);

// Gathers the digest's input and hands it to MD5 in large pieces, as
// "system-8" bytes. Every ANSI code page keeps ASCII as it is, so ASCII
// text goes in without a conversion; the code pages are stateless, so
// converting text piece by piece gives the bytes of the whole.
class TrkDigestFeederC {
 public:
  explicit TrkDigestFeederC(MD5C* md5) : md5_(md5) {}
  TrkDigestFeederC(const TrkDigestFeederC&) = delete;
  TrkDigestFeederC& operator=(const TrkDigestFeederC&) = delete;
  ~TrkDigestFeederC() { Flush(); }

  // Text as stored (already cleaned).
  void Add(const StringC& text);
  // A name or value as the parser gives it (UTF-8, NUL-terminated), cleaned
  // as storing what a file gives cleans it.
  void AddParsed(const char* utf8);
  void Add(char ascii) {
    if (used_ == sizeof buffer_) Flush();
    buffer_[used_++] = ascii;
  }
  void Flush() {
    if (used_ > 0) md5_->Update(buffer_, static_cast<uint32_t>(used_));
    used_ = 0;
  }
  // The digest's state so far, every byte given included.
  MD5C* Md5() {
    Flush();
    return md5_;
  }

 private:
  void Add(const char* bytes, size_t length);

  MD5C* md5_;
  size_t used_ = 0;
  char buffer_[2048];
};

// The digest of what md5 was given (md5 is finished).
TrkDigestT TrkFinishDigest(MD5C& md5);

// Digests to look up: filled, then sealed, then asked. An open-addressed
// table of the digests themselves over their own first bytes (MD5 spreads
// them evenly), so a look-up reads one or two neighbouring slots and
// nothing else: with a million digests the table is far larger than the
// cache, and a slot holding only an index would cost a second miss.
class TrkDigestSetC {
 public:
  // Raises std::bad_alloc when memory runs out.
  void Add(const TrkDigestT& digest) { digests_.push_back(digest); }
  void Reserve(size_t count) { digests_.reserve(count); }
  // Builds the table of what was added, once; Contains answers only after
  // it.
  // Raises std::bad_alloc when memory runs out.
  void Seal();
  bool Contains(const TrkDigestT& digest) const;
  // Brings the digest's slot towards the cache ahead of a Contains.
  void Prefetch(const TrkDigestT& digest) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Slot(digest, slots_.size() - 1)]);
  }

 private:
  static size_t Slot(const TrkDigestT& digest, size_t mask);

  // What was added, until Seal.
  std::vector<TrkDigestT> digests_;
  // The table; an all-zero slot is free, and the all-zero digest itself is
  // kept apart.
  std::vector<TrkDigestT> slots_;
  bool hasZero_ = false;
};

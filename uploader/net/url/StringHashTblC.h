// StringHashTblC: a set of texts on the agent's chained hash table, keyed by
// the bytes of each text (letter case counts). The upload library keeps the
// folders a remote directory knows to exist in one; the proxy cache and the
// connection pool derive their tables from it.
//
// The table is built as not owning its elements (the base table hands out
// what it removes), yet it frees every element it made itself: Add deletes
// the element an equal text displaces, RemoveKey without an out element
// deletes the removed one, and the destructor deletes the rest.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/containers/HashTblC.h"

class StringHashElementC : public HashElementC {
 public:
  explicit StringHashElementC(const char* text);
  StringHashElementC(const StringHashElementC&) = delete;
  StringHashElementC& operator=(const StringHashElementC&) = delete;
  ~StringHashElementC() override;

  // The key text; "" when the element was made from null.
  const char* Text() const { return text_.c_str(); }

 private:
  std::string text_;
};

class StringHashTblC : public HashTblC {
 public:
  // The key is the element itself (key position 0): hashing and equality
  // read the element's text.
  StringHashTblC();
  ~StringHashTblC() override;

  // h = byte + (h rotated left by 5), bytes taken as signed 8-bit values,
  // unsigned 32-bit arithmetic; the bucket is h modulo bucketCount.
  uint32_t Hash(uint32_t bucketCount, const void* key) override;
  // The texts are equal byte for byte; null and "" are the same key.
  bool KeyEquals(const void* wanted, const void* stored) override;

  // The hash of a text before the bucket count (0 for null or "").
  static uint32_t HashText(const char* text);

  // Inserts a new element holding a copy of text, deleting the element of
  // an equal text it displaces. Returns the new element, or null when
  // memory runs out.
  StringHashElementC* Add(const char* text);
  // The element whose text equals text, or null.
  StringHashElementC* Contains(const char* text);
  // Takes out the element whose text equals text: handed to the caller
  // through removed when given (who then deletes it), else deleted. True
  // whether or not one was found; resets the iteration cursor.
  bool RemoveKey(const char* text, StringHashElementC** removed = nullptr);
};

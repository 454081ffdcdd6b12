// Typed maps over HashTableC.
//
// HashMapM<Key, Value, HashT, EqualT> owns its elements (HashElemM: key and
// value beside the links) and hands out HashResultM values: a result names
// the map and an element, and owns that element when it was taken out of
// the map (the element Set replaced, the element Remove unlinked), deleting
// it when the result goes. StringMapM and StringMapCIM are the maps keyed by
// StringC, with and without regard to case; their template arguments are
// written value first, key second.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "common/containers/HashTableC.h"
#include "common/text/StringC.h"

// Equality of keys: operator==, except for StringC, whose keys are equal
// when they have the same length in code points and compare equal.
template <typename K>
struct equal {
  bool operator()(const K& a, const K& b) const { return a == b; }
};

template <>
struct equal<StringC> {
  bool operator()(const StringC& a, const StringC& b) const {
    return a.Length() == b.Length() && a.Compare(b) == 0;
  }
};

// The key value itself is the hash; a 64-bit value is folded into 32 bits
// (the high half XOR the low half), which keeps small values as they are.
template <typename K>
struct hashOf {
  uint32_t operator()(const K& key) const {
    uint64_t value;
    if constexpr (std::is_pointer_v<K>) {
      value = reinterpret_cast<uintptr_t>(key);
    } else {
      value = static_cast<uint64_t>(key);
    }
    return static_cast<uint32_t>(value) ^ static_cast<uint32_t>(value >> 32);
  }
};

template <typename K>
struct StringMapHashOf {
  uint32_t operator()(const K& key) const { return HashStringValue(key); }
};

template <typename K>
struct StringMapHashCIOf {
  uint32_t operator()(const K& key) const { return HashStringIgnoreCase(key); }
};

template <typename K>
struct StringMapEqualCI {
  bool operator()(const K& a, const K& b) const {
    return a.Length() == b.Length() && a.CompareIgnoreCase(b) == 0;
  }
};

// One key and value with the links of a hash chain. The element compares
// keys with EqualT, the equality of the map it is made for.
template <typename K, typename V, typename EqualT = equal<K>>
class HashElemM : public HashElemI {
 public:
  HashElemM(const K& key, const V& value) : key_(key), value_(value) {}
  // A copy is a new, unlinked element with the same key and value.
  HashElemM(const HashElemM& other) : hash_(other.hash_), key_(other.key_), value_(other.value_) {}
  HashElemM& operator=(const HashElemM&) = delete;

  uintptr_t* NextLink() override { return &next_; }
  uintptr_t* PrevLink() override { return nullptr; }
  uint32_t* HashSlot() override { return &hash_; }
  const void* Key() override { return &key_; }
  bool KeyEquals(const void* key, HashTableC*) override {
    return EqualT()(key_, *static_cast<const K*>(key));
  }

  const K& GetKey() const { return key_; }
  const V& GetValue() const { return value_; }
  V& GetValue() { return value_; }
  void SetValue(const V& value) { value_ = value; }

 private:
  uintptr_t next_ = 0;
  uint32_t hash_ = 0;
  K key_;
  V value_;
};

template <typename Key, typename Value, typename HashT, typename EqualT>
class HashMapM;

// A map element found or taken out, or nothing. An owning result deletes
// its element when destroyed; copying an owning result copies the element.
template <typename Key, typename Value, typename HashT, typename EqualT>
class HashResultM {
 public:
  using MapT = HashMapM<Key, Value, HashT, EqualT>;
  using ElemT = HashElemM<Key, Value, EqualT>;

  HashResultM() = default;
  HashResultM(MapT* table, ElemT* element, bool owned)
      : table_(table), element_(element), owned_(owned && element != nullptr) {}
  HashResultM(const HashResultM& other) { CopyFrom(other); }
  HashResultM(HashResultM&& other) noexcept
      : table_(other.table_),
        element_(std::exchange(other.element_, nullptr)),
        owned_(std::exchange(other.owned_, false)) {}
  HashResultM& operator=(const HashResultM& other) {
    if (this != &other) {
      Release();
      CopyFrom(other);
    }
    return *this;
  }
  HashResultM& operator=(HashResultM&& other) noexcept {
    if (this != &other) {
      Release();
      table_ = other.table_;
      element_ = std::exchange(other.element_, nullptr);
      owned_ = std::exchange(other.owned_, false);
    }
    return *this;
  }
  ~HashResultM() { Release(); }

  bool IsNull() const { return element_ == nullptr; }
  explicit operator bool() const { return element_ != nullptr; }
  bool IsOwned() const { return owned_; }
  MapT* Table() const { return table_; }
  ElemT* Element() const { return element_; }
  // Only for a result that holds an element.
  const Key& GetKey() const { return element_->GetKey(); }
  Value& GetValue() const { return element_->GetValue(); }

 private:
  void CopyFrom(const HashResultM& other) {
    table_ = other.table_;
    owned_ = other.owned_;
    element_ = other.owned_ ? new ElemT(*other.element_) : other.element_;
  }
  void Release() {
    if (owned_) delete element_;
    element_ = nullptr;
    owned_ = false;
  }

  MapT* table_ = nullptr;
  ElemT* element_ = nullptr;
  bool owned_ = false;
};

// Hands out non-owning results; see HashIteratorC for order and the
// all-elements flag.
template <typename Key, typename Value, typename HashT, typename EqualT>
class HashIteratorM {
 public:
  using MapT = HashMapM<Key, Value, HashT, EqualT>;
  using ResultT = HashResultM<Key, Value, HashT, EqualT>;
  using ElemT = typename ResultT::ElemT;

  HashIteratorM(MapT* map, bool all) : map_(map), iterator_(map, all) {}

  void Reset() { iterator_.Reset(); }
  ResultT Current(int32_t* status) { return Wrap(iterator_.Current(status)); }
  ResultT Next(int32_t* status) { return Wrap(iterator_.Next(status)); }

 private:
  ResultT Wrap(HashElemI* element) { return ResultT(map_, static_cast<ElemT*>(element), false); }

  MapT* map_;
  HashIteratorC iterator_;
};

template <typename Key, typename Value, typename HashT, typename EqualT>
class HashMapM : public HashTableC {
 public:
  using ElemT = HashElemM<Key, Value, EqualT>;
  using ResultT = HashResultM<Key, Value, HashT, EqualT>;
  using IteratorT = HashIteratorM<Key, Value, HashT, EqualT>;

  HashMapM() = default;
  ~HashMapM() override { DeleteAll(); }

  uint32_t Hash(const void* key) override { return HashT()(*static_cast<const Key*>(key)); }
  bool KeyEquals(HashElemI* element, const void* key) override {
    return EqualT()(static_cast<ElemT*>(element)->GetKey(), *static_cast<const Key*>(key));
  }

  ResultT Find(const Key& key) {
    return ResultT(this, static_cast<ElemT*>(HashTableC::Find(&key)), false);
  }
  // The new element replaces any with an equal key; the result owns the
  // replaced element (and holds none when there was none).
  ResultT Set(const Key& key, const Value& value) {
    std::unique_ptr<ElemT> element(new ElemT(key, value));
    HashElemI* old = HashTableC::Replace(element.get());
    element.release();
    return ResultT(this, static_cast<ElemT*>(old), true);
  }
  // The result owns the unlinked element.
  ResultT Remove(const Key& key) {
    return ResultT(this, static_cast<ElemT*>(HashTableC::Remove(&key)), true);
  }
  IteratorT Iterate(bool all) { return IteratorT(this, all); }
};

template <typename Value, typename Key = StringC>
using StringMapM = HashMapM<Key, Value, StringMapHashOf<Key>, equal<Key>>;

template <typename Value, typename Key = StringC>
using StringMapCIM = HashMapM<Key, Value, StringMapHashCIOf<Key>, StringMapEqualCI<Key>>;

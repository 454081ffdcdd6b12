// TrkPreviousInventoryC: the previous inventory file as the delta needs it.
//
// The delta compares top-level entities by their digests only, and of the
// previous inventory it lists only entities that vanished. Building every
// entity of a large file only to digest it and release it again cost most of
// the delta's time, so the file is read once into what the comparison asks:
// for every top-level entity its shallow and deep digests, taken from the
// parser's events as the entity would make them; and the entities
// themselves only where the current inventory lacks the shallow digest (no
// other previous entity can be listed as removed), built by the binder with
// the inventory's document type exactly as a full load builds them.
//
// The digests go into flat arrays in file order and open-addressed tables
// of the digests themselves: with a million entities, linked elements in a
// growing index cost a cache miss per link and per split. Only the few
// groups left over are put into an index, to be listed in its order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/containers/HashTableC.h"
#include "common/refcount/RefPtrM.h"
#include "platform/FileNameC.h"
#include "tracker/inventory/TrkDigestC.h"

class TrkInventoryC;
class TrkInventoryEntityC;

// The longest start tag (an element's name with its attributes as written)
// the previous inventory is read with. An inventory's elements stay far
// below it (the largest attributes are registry values of at most a few
// megabytes written out); a damaged file beyond it is refused as it is
// read, where the parser would otherwise hold the whole tag and a read
// cost more than the run.
constexpr uint64_t kTrkPreviousStartTagBytes = uint64_t{16} << 20;

// One top-level entity of the previous file under its shallow digest.
class TrkDigestElemC : public HashElemI {
 public:
  TrkDigestElemC() = default;
  TrkDigestElemC(const TrkDigestElemC&) = delete;
  TrkDigestElemC& operator=(const TrkDigestElemC&) = delete;

  void SetDigest(const TrkDigestT& digest) { TrkDigestDigits(digest, digits_); }
  // The digest's 32 digits (NUL-terminated), which are also the key.
  const char* Digits() const { return digits_; }

  uintptr_t* NextLink() override { return &next_; }
  uintptr_t* PrevLink() override { return nullptr; }
  uint32_t* HashSlot() override { return &hash_; }
  const void* Key() override { return digits_; }
  bool KeyEquals(const void* key, HashTableC* table) override;
  // The previous inventory owns its elements; a table never deletes them.
  void DeleteSelf() override {}

 private:
  char digits_[33] = {};
  uintptr_t next_ = 0;
  uint32_t hash_ = 0;
};

// Top-level entities by the 32 digits of their shallow digests (the key is
// their address). The digits hash as the inventory's string-keyed index
// hashes a digest's text, so with the same keys inserted in the same order
// the two hold, walk and skip their keys alike.
class TrkDigestIndexC : public HashTableC {
 public:
  uint32_t Hash(const void* key) override;
};

class TrkPreviousInventoryC {
 public:
  TrkPreviousInventoryC();
  ~TrkPreviousInventoryC();
  TrkPreviousInventoryC(const TrkPreviousInventoryC&) = delete;
  TrkPreviousInventoryC& operator=(const TrkPreviousInventoryC&) = delete;

  // Reads the file as LoadXmlDocument reads it, with the inventory's
  // document type and entity expansion on; called once on a new object.
  // The entities whose shallow digest is in `current` are not built; null
  // builds every one. Returns 0, the status LoadXmlDocument would give for
  // the file, 0xE0CD0034 for a start tag longer than
  // kTrkPreviousStartTagBytes, or E_OUTOFMEMORY.
  [[nodiscard]] int32_t Read(const FileNameC& file, const TrkDigestSetC* current);

  // How many top-level entities of the file have this shallow digest (0:
  // none); they count as matched from now on.
  uint32_t Take(const TrkDigestT& shallow);
  // Whether a top-level entity of the file has this deep digest.
  bool HasDeepDigest(const TrkDigestT& digest) const { return deep_.Contains(digest); }
  // Brings what Take and HasDeepDigest read towards the cache.
  void Prefetch(const TrkDigestT& shallow, const TrkDigestT& deep) const;
  // The built entities of the shallow digests never taken, one per digest
  // (of several sharing it, the last in the file), in the order an index
  // of the file's top-level entities by their shallow digests' text walks
  // its keys. Borrowed; E_FAIL when one was not built; E_OUTOFMEMORY.
  [[nodiscard]] int32_t Leftovers(std::vector<TrkInventoryEntityC*>* out);

 private:
  friend class TrkPreviousReaderC;
  // Adds one top-level entity in file order; raises std::bad_alloc.
  void AddEntry(const TrkDigestT& shallow, const TrkDigestT& deep) {
    shallow_.push_back(shallow);
    deep_.Add(deep);
  }
  // Builds groups_ from shallow_; raises std::bad_alloc.
  void Group();

  // The top-level entities sharing a shallow digest; a slot with count 0
  // is free.
  struct GroupT {
    TrkDigestT shallow;
    uint32_t newest;  // the last one's place in the file
    uint32_t count : 31;
    uint32_t taken : 1;
  };
  // The digest's group, or the free slot where it would go.
  GroupT& SlotOf(const TrkDigestT& shallow);

  // Every top-level entity's shallow digest, in file order.
  std::vector<TrkDigestT> shallow_;
  // An open-addressed table of the groups, at most half full.
  std::vector<GroupT> groups_;
  TrkDigestSetC deep_;
  RefPtrM<TrkInventoryC> built_;
};

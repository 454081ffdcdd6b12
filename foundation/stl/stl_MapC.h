// stl_MapC: a sorted, unique stl_ListC of key/value nodes.
//
// The map's own comparison calls every pair unequal and greater, so a plain
// stl_MapC refuses nothing and puts each new pair first; a derived map
// supplies the real key comparison (slot 1) and with it the order and the
// uniqueness of its keys. Keys and values are taken over on insertion and
// copied and freed by the key and value managers.
#pragma once

#include "foundation/stl/stl_ListC.h"

class stl_MapC : public stl_ListC {
 public:
  // Null managers become pointer-copy managers; the map owns both.
  explicit stl_MapC(stl_ObjectMemoryManagerI* valueManager = nullptr,
                    stl_ObjectMemoryManagerI* keyManager = nullptr);
  // Cloned managers and copies of every pair, in the order of other: other
  // is already ordered and unique under the same comparison, so the copy is
  // too, whatever class derives from the map.
  stl_MapC(const stl_MapC& other) = default;

  // Answers 1 for every pair; derived maps compare their keys here.
  int32_t Compare(stl_WordT a, stl_WordT b) const override;

  // Inserts the pair before the first key that is not smaller. Returns this
  // map, or null when the key is present, the value is null or no node can
  // be allocated; on null the caller still owns key and value.
  stl_MapC* Insert(stl_WordT key, stl_WordT value);
  // Removes the first pair whose key compares equal, freeing key and value
  // through the managers; nothing when absent.
  void Remove(stl_WordT key);
  // The first node whose key compares equal, or null.
  stl_ListNodeC* FindNode(stl_WordT key) const;
};

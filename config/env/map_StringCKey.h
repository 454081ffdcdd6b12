// map_StringCKey: the environment's map from option name to holder, a
// sorted unique list of key/value nodes whose keys are heap StringC names
// compared ignoring case.
//
// Names of different lengths are always different options, even where
// lower-casing would make them equal; the walk from the head keeps the
// names in ascending order ignoring case ("alpha", "Beta", "gamma").
//
// Every option read looks its name up, many times for one file of a file
// scan, so beside the list the map keeps a hash index from the hash of the
// folded name to its node; a hit is confirmed by the comparison itself, so
// lookups answer exactly as a walk of the list would. A new name's place
// in the list is found by bisecting an array of the nodes in list order,
// not by comparing it with every name before it. The map is changed only
// through InsertName and RemoveName, which keep both in step.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/text/StringC.h"
#include "foundation/stl/stl_MapC.h"

class WylEnvParamI;

// A hash of the name's code points lower-cased (as CompareIgnoreCase lowers
// them) and of its byte length: names that have the same length and
// compare equal ignoring case (EqualsIgnoringCase) have the same hash.
uint64_t map_FoldedNameHash(const StringC& name);

class map_StringCKey : public stl_MapC {
 public:
  // Keys through a StringC manager, values through the env_ParamRefC
  // manager; the map owns both.
  map_StringCKey();
  // A copy of every pair, with an index of its own.
  map_StringCKey(const map_StringCKey& other);
  map_StringCKey& operator=(const map_StringCKey&) = delete;
  ~map_StringCKey() override;

  // Ignoring case; names that compare equal but differ in length order by
  // length, so the order stays total.
  int32_t Compare(stl_WordT a, stl_WordT b) const override;

  // Takes over key and holder; null (nothing taken) when the name is
  // present or memory runs out. Names that come in ascending order, as
  // when copying another environment, go straight to the tail.
  stl_MapC* InsertName(StringC* key, WylEnvParamI* holder);
  // Removes the name's pair, freeing name and holder; nothing when absent.
  void RemoveName(const StringC& name);
  // The node of name: same length in code points, then equal ignoring case.
  stl_ListNodeC* Find(const StringC& name) const;
  static const StringC& KeyOf(const stl_ListNodeC* node) {
    return *reinterpret_cast<const StringC*>(node->key);
  }
  static WylEnvParamI* HolderOf(const stl_ListNodeC* node) {
    return reinterpret_cast<WylEnvParamI*>(node->value);
  }

 private:
  void RebuildIndex();

  std::unordered_multimap<uint64_t, stl_ListNodeC*> index_;
  // The list's nodes in its order.
  std::vector<stl_ListNodeC*> order_;
};

// map_StringCKey: the environment's map from option name to holder, a
// sorted unique list of key/value nodes whose keys are heap StringC names
// compared ignoring case.
//
// Names of different lengths are always different options, even where
// lower-casing would make them equal; the walk from the head keeps the
// names in ascending order ignoring case ("alpha", "Beta", "gamma").
#pragma once

#include "common/text/StringC.h"
#include "foundation/stl/stl_MapC.h"

class WylEnvParamI;

class map_StringCKey : public stl_MapC {
 public:
  // Keys through a StringC manager, values through the env_ParamRefC
  // manager; the map owns both.
  map_StringCKey();
  map_StringCKey(const map_StringCKey& other) = default;
  map_StringCKey& operator=(const map_StringCKey&) = delete;
  ~map_StringCKey() override;

  // Ignoring case; names that compare equal but differ in length order by
  // length, so the order stays total.
  int32_t Compare(stl_WordT a, stl_WordT b) const override;

  // Takes over key and holder; null (nothing taken) when the name is
  // present or memory runs out. Names that come in ascending order, as
  // when copying another environment, go straight to the tail.
  stl_MapC* InsertName(StringC* key, WylEnvParamI* holder);
  // The node of name: same length in code points, then equal ignoring case.
  stl_ListNodeC* Find(const StringC& name) const;
  static const StringC& KeyOf(const stl_ListNodeC* node) {
    return *reinterpret_cast<const StringC*>(node->key);
  }
  static WylEnvParamI* HolderOf(const stl_ListNodeC* node) {
    return reinterpret_cast<WylEnvParamI*>(node->value);
  }
};

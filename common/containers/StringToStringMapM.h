// The string-to-string map: StringMapM<StringC, StringC>, keyed with regard
// to case (same length in code points and equal UTF-8 bytes), hashed with
// HashStringValue. Set replaces the value of an existing key and hands back
// the replaced element; Find, Remove and Iterate are those of HashMapM.
//
// The instance is compiled once, in StringToStringMapM.cpp, rather than in every
// file that uses it.
#pragma once

#include "common/containers/HashMapM.h"
#include "common/text/StringC.h"

extern template class HashMapM<StringC, StringC, StringMapHashOf<StringC>, equal<StringC>>;
extern template class HashElemM<StringC, StringC, equal<StringC>>;
extern template class HashResultM<StringC, StringC, StringMapHashOf<StringC>, equal<StringC>>;
extern template class HashIteratorM<StringC, StringC, StringMapHashOf<StringC>, equal<StringC>>;

// The one compiled instance of the string-to-string map.

#include "common/containers/StringToStringMapM.h"

template class HashMapM<StringC, StringC, StringMapHashOf<StringC>, equal<StringC>>;
template class HashElemM<StringC, StringC, equal<StringC>>;
template class HashResultM<StringC, StringC, StringMapHashOf<StringC>, equal<StringC>>;
template class HashIteratorM<StringC, StringC, StringMapHashOf<StringC>, equal<StringC>>;

// Classes the COM runtime offers without a registration: the system's own
// in-process servers of the os library. A class a module of the process
// registers under the same class id is found first.
#pragma once

#include <cstdint>

#include "base/GuidT.h"

// The class object of a built-in class for the face iid (a reference is
// added): 0, REGDB_E_CLASSNOTREG for a class id that is not built in, or
// the class object's QueryInterface result.
[[nodiscard]] int32_t GetBuiltInClassObject(const GuidT& clsid, const GuidT& iid, void** out);

// Compile-time checks of the status table: a value listed twice without an
// alias row, or an alias of a value nobody has, stops the build here.
#include "os/status/StatusCodes.h"

namespace {

constexpr bool ValuesAreUnique() {
  for (const StatusRowT& a : kStatusRows) {
    if (a.kind == StatusKindE::kAlias) continue;
    for (const StatusRowT& b : kStatusRows) {
      if (&a == &b || b.kind == StatusKindE::kAlias) continue;
      bool aWin32 = a.kind == StatusKindE::kWin32;
      bool bWin32 = b.kind == StatusKindE::kWin32;
      if (aWin32 == bWin32 && a.value == b.value) return false;
    }
  }
  return true;
}

constexpr bool AliasesNameAStatus() {
  for (const StatusRowT& row : kStatusRows) {
    if (row.kind == StatusKindE::kAlias && FindStatusIndex(row.value) == kStatusRowCount) return false;
  }
  return true;
}

static_assert(ValuesAreUnique(), "two rows of StatusTable.def share a value; mark one WY_ALIAS");
static_assert(AliasesNameAStatus(), "a WY_ALIAS row names no status of the table");

}  // namespace

// Compile-time checks of the status table: a value listed twice without an
// alias row, or an alias of a value nobody has, stops the build here.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "os/status/StatusCodes.h"

namespace {

// Sorted once, so the check stays within the compiler's evaluation limit
// as the table grows.
constexpr bool ValuesAreUnique() {
  std::array<uint64_t, kStatusRowCount> keys{};
  size_t count = 0;
  for (const StatusRowT& row : kStatusRows) {
    if (row.kind == StatusKindE::kAlias) continue;
    // Win32 numbers and status values are apart.
    keys[count++] = (row.kind == StatusKindE::kWin32 ? uint64_t{1} << 32 : 0) | row.value;
  }
  std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(count));
  for (size_t i = 1; i < count; ++i) {
    if (keys[i] == keys[i - 1]) return false;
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

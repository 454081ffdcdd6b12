// Compile-time checks of the status table: a value listed twice without an
// alias row, or an alias of a value nobody has, stops the build here.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "os/status/StatusCodes.h"

namespace {

// Sorting the keys keeps the check linear after the sort; a pairwise scan of
// several hundred rows runs past the compiler's constant-evaluation budget.
constexpr bool ValuesAreUnique() {
  std::array<std::uint64_t, kStatusRowCount> keys{};
  std::size_t used = 0;
  for (const StatusRowT& row : kStatusRows) {
    if (row.kind == StatusKindE::kAlias) continue;
    std::uint64_t space = row.kind == StatusKindE::kWin32 ? (std::uint64_t{1} << 32) : 0;
    keys[used++] = space | static_cast<std::uint32_t>(row.value);
  }
  std::sort(keys.begin(), keys.begin() + used);
  for (std::size_t i = 1; i < used; ++i) {
    if (keys[i] == keys[i - 1]) return false;
  }
  return true;
}

constexpr bool AliasesNameAStatus() {
  for (const StatusRowT& row : kStatusRows) {
    if (row.kind == StatusKindE::kAlias && FindStatusIndex(row.value) == kStatusRowCount)
      return false;
  }
  return true;
}

static_assert(ValuesAreUnique(), "two rows of StatusTable.def share a value; mark one WY_ALIAS");
static_assert(AliasesNameAStatus(), "a WY_ALIAS row names no status of the table");

}  // namespace

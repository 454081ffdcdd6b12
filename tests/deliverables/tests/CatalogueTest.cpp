// The message catalogue the program and the upload library ship: every
// status and message code of the system's own has its text there, the same
// text and severity its compiled-in default gives.
#include <gtest/gtest.h>

#include "common/errors/ErrCatalog.h"
#include "os/status/StatusCodes.h"

namespace {

TEST(ShippedCatalogue, HoldsTheTextOfEveryCodeTheSystemPostsOrLogs) {
  ErrCatalogC shipped{StringC(WY_CATALOG_PATH, "utf8")};
  ErrCatalogC none{StringC("/nonexistent/allcat.cat", "ascii")};
  for (const StatusRowT& row : kStatusRows) {
    if (row.kind != StatusKindE::kStatus && row.kind != StatusKindE::kMessage) continue;
    if ((row.value & kErrCodeCatalogBit) == 0) continue;
    StringC text;
    int32_t severity = -1;
    shipped.GetMessage(&text, &severity, row.value, "", nullptr);
    StringC expected;
    int32_t expectedSeverity = -1;
    none.GetMessage(&expected, &expectedSeverity, row.value, row.defaultText, nullptr);
    EXPECT_EQ(text.ToStdString(), expected.ToStdString()) << row.name;
    EXPECT_EQ(severity, expectedSeverity) << row.name;
  }
}

}  // namespace

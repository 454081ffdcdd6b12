// The CRL cache against a distribution point on loopback that takes the
// connection and never answers: the first fetch waits its time-out, every
// later one for the same point answers at once from what the cache
// remembers, without connecting again.
#include <gtest/gtest.h>

#include <string>

#include "os/sspi/schannel/CrlCache.h"
#include "tests/support/SilentPortC.h"

namespace {

TEST(CrlCacheTest, AFailedPointIsAskedOnce) {
  SilentPortC point;
  ASSERT_NE(point.Port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(point.Port()) + "/ca.crl";
  for (int chain = 0; chain < 3; ++chain) {
    SCOPED_TRACE("chain " + std::to_string(chain));
    EXPECT_EQ(FetchCrl(url, 300), nullptr);
  }
  EXPECT_EQ(point.TakeConnections(), 1) << "one retrieval for the point";
  // Another point is asked for itself.
  EXPECT_EQ(FetchCrl(url + "?other", 300), nullptr);
  EXPECT_EQ(point.TakeConnections(), 1);
}

}  // namespace

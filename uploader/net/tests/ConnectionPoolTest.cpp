// The pool's key: hash over the host as written, match ignoring case, and
// the user rule.
#include <gtest/gtest.h>

#include <string>

#include "uploader/net/streams/PersistC.h"
#include "uploader/net/tests/NetTestSupport.h"

namespace {

// Checks when a pooled connection may serve a request, first on bare keys and then through the
// pool itself. MakeKey() builds a key from a target and a user, and the table's KeyEquals() and
// Hash() are tried on pairs of them. The last test asks the pool for streams it can't supply and
// looks at the error code and the table left behind.
void MakeKey(PersistKeyC* key, const char* host, uint16_t port, uint16_t defaultPort,
             const char* user) {
  NetTargetT target;
  target.host = host;
  target.port = port;
  target.defaultPort = defaultPort;
  key->SetFrom(target);
  key->SetUser(user);
}

// The rule is one-way: a request for "alice" may take a connection with no user, but a request
// with no user may not take one of "alice". The wanted key therefore has to be the first argument
// of KeyEquals().
TEST(ConnectionPoolKeyTest, UserRule) {
  struct CaseT {
    const char* wantedUser;
    const char* pooledUser;
    bool match;
  } cases[] = {
      {"", "", true},
      {"alice", "", true},
      {"alice", "alice", true},
      {"bob", "alice", false},
      {"", "anonymous", true},
      {"", "alice", false},
      {"Alice", "alice", false},
  };
  PersistHashTblC table;
  for (const CaseT& c : cases) {
    PersistKeyC wanted;
    PersistKeyC pooled;
    MakeKey(&wanted, "Server", 21, 21, c.wantedUser);
    MakeKey(&pooled, "server", 21, 21, c.pooledUser);
    EXPECT_EQ(table.KeyEquals(&wanted, &pooled), c.match) << c.wantedUser << "/" << c.pooledUser;
  }
}

TEST(ConnectionPoolKeyTest, PortsAndHosts) {
  PersistHashTblC table;
  PersistKeyC a;
  PersistKeyC b;
  MakeKey(&a, "server", 80, 80, "");
  MakeKey(&b, "server", 8080, 80, "");
  EXPECT_FALSE(table.KeyEquals(&a, &b));
  // Equal ports are not enough: both keys have port 80, but the default ports 80 and 443 keep them
  // apart.
  MakeKey(&b, "server", 80, 443, "");
  EXPECT_FALSE(table.KeyEquals(&a, &b));
  MakeKey(&b, "", 80, 80, "");
  EXPECT_FALSE(table.KeyEquals(&a, &b));
  // The hash takes the bytes as written: only equal spellings are sure to
  // meet in one bucket.
  MakeKey(&b, "SERVER", 80, 80, "");
  EXPECT_TRUE(table.KeyEquals(&a, &b));
  EXPECT_NE(table.Hash(1000003, &a), table.Hash(1000003, &b));
  // The user stays out of the hash. Keys of different users can match, as "alice" and "" do, so
  // they have to meet in one bucket for KeyEquals() to decide.
  MakeKey(&b, "server", 80, 80, "x");
  EXPECT_EQ(table.Hash(1000003, &a), table.Hash(1000003, &b));
}

class ConnectionPoolTest : public nettest::NetTest {};

TEST_F(ConnectionPoolTest, UnsupportedSchemeAndRefusedServer) {
  NetTargetT target;
  target.scheme = "gopher";
  target.host = "127.0.0.1";
  target.port = 70;
  target.defaultPort = 70;
  int32_t error = 0;
  EXPECT_EQ(GetPersistentConnectionPool()->GetStream(target, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, MakeHTTPConnection, &error),
            nullptr);
  EXPECT_EQ(static_cast<uint32_t>(error), 0xE0500006u);
  target.scheme = "http";
  target.defaultPort = 80;
  target.port = 1;  // nobody listens on port 1
  EXPECT_EQ(GetPersistentConnectionPool()->GetStream(target, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, MakeHTTPConnection, &error),
            nullptr);
  EXPECT_EQ(static_cast<uint32_t>(error), 0x8007274Du);
  // Neither failed request leaves an entry in the table.
  EXPECT_EQ(GetPersistentConnectionPool()->Table().Count(), 0u);
}

}  // namespace

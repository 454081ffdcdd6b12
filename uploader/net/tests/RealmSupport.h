// The test realm (tests/servers/realm.py) for the authentication tests: its
// state, and a fixture that points Kerberos and NTLM at it. Each test
// chooses its own credentials: the realm's ticket cache (the default),
// an empty cache, and the client's NTLM user file or none.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "uploader/net/tests/NetTestSupport.h"

namespace nettest {

inline std::string RealmFolder() { return std::string(WY_NET_SERVERS) + "/realm"; }

inline std::map<std::string, std::string> Realm() { return ServerState("realm"); }

// Sets or clears environment values for the life of the object.
class ScopedEnvC {
 public:
  ScopedEnvC() = default;
  ScopedEnvC(const ScopedEnvC&) = delete;
  ScopedEnvC& operator=(const ScopedEnvC&) = delete;
  ~ScopedEnvC() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second.first) {
        setenv(it->first.c_str(), it->second.second.c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void Set(const std::string& name, const std::string& value) {
    Save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Clear(const std::string& name) {
    Save(name);
    unsetenv(name.c_str());
  }

 private:
  void Save(const std::string& name) {
    const char* old = getenv(name.c_str());
    saved_.push_back({name, {old != nullptr, old != nullptr ? old : ""}});
  }
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

// Kerberos reads the realm's krb5.conf (CTest also sets KRB5_CONFIG), the
// ticket cache holds the realm's first user, NTLM has no user file and
// nothing writes a replay cache.
class RealmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    realm_ = Realm();
    ASSERT_FALSE(realm_["realm"].empty()) << "the test realm is not running";
    env_.Set("KRB5_CONFIG", RealmFolder() + "/krb5.conf");
    env_.Set("KRB5CCNAME", "FILE:" + RealmFolder() + "/ccache");
    env_.Set("KRB5RCACHETYPE", "none");
    env_.Clear("NTLM_USER_FILE");
  }
  // A ticket cache with nothing in it.
  void UseEmptyCache() { env_.Set("KRB5CCNAME", "FILE:" + RealmFolder() + "/no-such-cache"); }
  // The client's NTLM users: the realm's (DOMAIN:user:password lines).
  void UseNtlmUserFile() { env_.Set("NTLM_USER_FILE", RealmFolder() + "/ntlm_users"); }

  std::map<std::string, std::string> realm_;
  ScopedEnvC env_;
};

}  // namespace nettest

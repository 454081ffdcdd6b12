// The test realm (tests/servers/realm.py) for the authentication tests: its
// state, and a fixture that points Kerberos and NTLM at it. Each test
// chooses its own credentials: the realm's ticket cache (the default),
// an empty cache, and the client's NTLM user file or none.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/SilentPortC.h"
#include "tests/support/TempTreeC.h"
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

// A KDC that takes every question and answers none, on TCP and UDP alike
// (as the realm's KDC does when it is stopped): the realm's krb5.conf with
// that KDC in place of its own, in a folder of the object's.
class SilentKdcC {
 public:
  SilentKdcC() {
    udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(tcp_.Port()));
    if (tcp_.Port() == 0 || udp_ < 0 ||
        bind(udp_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return;
    }
    std::ifstream in(RealmFolder() + "/krb5.conf");
    std::stringstream text;
    text << in.rdbuf();
    std::string conf = text.str();
    const size_t kdc = conf.find("kdc = 127.0.0.1:");
    if (kdc == std::string::npos) return;
    const size_t end = conf.find('\n', kdc);
    conf.replace(kdc, end - kdc, "kdc = 127.0.0.1:" + std::to_string(tcp_.Port()));
    // UDP first, then TCP, as a realm without the test's preference.
    const size_t udp = conf.find("udp_preference_limit");
    if (udp != std::string::npos) conf.erase(udp, conf.find('\n', udp) + 1 - udp);
    folder_.WriteFile("krb5.conf", conf);
    ready_ = true;
  }
  ~SilentKdcC() {
    if (udp_ >= 0) close(udp_);
  }
  SilentKdcC(const SilentKdcC&) = delete;
  SilentKdcC& operator=(const SilentKdcC&) = delete;
  bool Ready() const { return ready_; }
  std::string Conf() const { return folder_.Path("krb5.conf"); }

 private:
  SilentPortC tcp_;
  int udp_ = -1;
  TempTreeC folder_{"wy-silent-kdc"};
  bool ready_ = false;
};

}  // namespace nettest

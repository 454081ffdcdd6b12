// Proxy choice by scheme and the "no_proxy" exclusions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "uploader/net/tests/NetTestSupport.h"
#include "uploader/net/url/URLC.h"
#include "uploader/net/url/URLProxySettingsC.h"

namespace {

// Checks which proxy a URL gets from the fake settings in netIf_, and the splitter that cuts lists
// at separators. Choose asks the process-wide URLProxySettingsC, which keeps the settings it has
// read and the answers it has given until Reset. A test therefore fills in netIf_.settings before
// its first Choose, and calls Reset when a later change must count.
class ProxySelectionTest : public nettest::NetTest {
 protected:
  void SetUp() override {
    nettest::NetTest::SetUp();
    URLProxySettingsC::GetInstance()->Reset();
  }
  void TearDown() override {
    // The singleton outlives the fixture, so without this its settings and cached answers would
    // reach whatever runs next in the process.
    URLProxySettingsC::GetInstance()->Reset();
    nettest::NetTest::TearDown();
  }
  // The proxy's host for url, "direct" without one.
  std::string Choose(const char* text) {
    URLC url(text, nullptr);
    URLC* proxy = URLProxySettingsC::GetInstance()->LookupProxy(&url);
    return proxy != nullptr ? proxy->Host() : "direct";
  }
};

TEST_F(ProxySelectionTest, SplitInPlace) {
  struct CaseT {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,b", {"a", "b"}}, {"a,,b;", {"a", "", "b", ""}}, {"", {}}, {",", {"", ""}},
      {"one", {"one"}},
  };
  for (const CaseT& c : cases) {
    // A writable copy with its terminating zero, because the split happens inside the buffer.
    std::vector<char> text(c.text, c.text + strlen(c.text) + 1);
    // With no array the call only counts and must leave the text whole, since the next call splits
    // the same buffer. "a,,b;" counts 4: adjacent and trailing separators yield empty pieces, yet
    // an empty text yields none.
    int32_t count = SplitInPlace(0, nullptr, ";, \t", text.data());
    EXPECT_EQ(count, static_cast<int32_t>(c.pieces.size())) << c.text;
    std::vector<char*> pieces(static_cast<size_t>(count) + 1);
    EXPECT_EQ(SplitInPlace(count, pieces.data(), ";, \t", text.data()), count);
    std::vector<std::string> got;
    for (int32_t i = 0; i < count; ++i) got.emplace_back(pieces[static_cast<size_t>(i)]);
    EXPECT_EQ(got, c.pieces) << c.text;
    EXPECT_EQ(pieces[static_cast<size_t>(count)], nullptr);
  }
}

TEST_F(ProxySelectionTest, ChoiceByTheSchemesDefaultPort) {
  netIf_.settings["https_proxy"] = "http://secure-proxy:3128/";
  EXPECT_EQ(Choose("http://server/x"), "direct");
  EXPECT_EQ(Choose("https://server/x"), "secure-proxy");
  EXPECT_EQ(Choose("ftp://server/x"), "direct");
  netIf_.settings["http_proxy"] = "http://web-proxy:8080/";
  // server2 has not been looked up before, so "direct" comes from the remembered settings and not
  // from an answer cached for the host.
  EXPECT_EQ(Choose("http://server2:443/x"), "direct") << "read once: a change is seen after Reset";
  URLProxySettingsC::GetInstance()->Reset();
  EXPECT_EQ(Choose("http://server2:443/x"), "web-proxy") << "the scheme decides, not the port";
}

TEST_F(ProxySelectionTest, Exclusions) {
  netIf_.settings["http_proxy"] = "http://proxy:8080/";
  struct CaseT {
    const char* noProxy;
    const char* url;
    bool direct;
  } cases[] = {
      {".example.com", "http://a.example.com/", true},
      {".example.com", "http://example.com/", false},
      {"*.example.com", "http://a.example.com/", true},
      {"*.example.com", "http://example.com/", false},
      {"example.com", "http://example.com/", true},
      {"example.com", "http://a.EXAMPLE.com/", true},
      {"example.com", "http://badexample.com/", false},
      {"host:8080", "http://host:8080/", true},
      {"host:8080", "http://host:80/", false},
      {"host:0", "http://host:81/", true},
      {"host", "http://host:81/", true},
      {"10.1.", "http://10.1.2.3/", true},
      {"10.1", "http://10.1.2.3/", true},
      {"10.1", "http://10.12.2.3/", false},
      {"10.1*", "http://10.1.2.3/", true},
      {"10.0.0.0/255.0.0.0", "http://10.200.3.4/", true},
      {"10.0.0.0/255.0.0.0", "http://11.0.0.1/", false},
      {";;, ,", "http://host/", false},
      {"other,,host", "http://host/", true},
      // Names compare in their ASCII form, whichever form each is written in.
      {"bücher.example", "http://xn--bcher-kva.example/", true},
      {"xn--bcher-kva.example", "http://BÜCHER.example/", true},
      {".Bücher.example", "http://a.bücher.example/", true},
      {"*.bücher.example", "http://a.xn--bcher-kva.example/", true},
      {"bücher.example", "http://bucher.example/", false},
  };
  for (const CaseT& c : cases) {
    netIf_.settings["no_proxy"] = c.noProxy;
    // Without this, later rows would be judged by the first row's list.
    URLProxySettingsC::GetInstance()->Reset();
    EXPECT_EQ(Choose(c.url) == "direct", c.direct) << c.noProxy << " " << c.url;
  }
}

TEST_F(ProxySelectionTest, CacheIgnoresThePort) {
  netIf_.settings["http_proxy"] = "http://proxy:8080/";
  netIf_.settings["no_proxy"] = "host:8080";
  // This lookup must come first: it matches the exclusion, and its answer is the one kept for the
  // host.
  EXPECT_EQ(Choose("http://host:8080/"), "direct");
  EXPECT_EQ(Choose("http://host:9090/"), "direct") << "one cached answer for both ports";
}

}  // namespace

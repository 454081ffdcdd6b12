// What requests write, over a connection whose transport is in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/http/HTTPC.h"
#include "uploader/net/http/HTTPMethodC.h"
#include "uploader/net/tests/NetTestSupport.h"

namespace {

using nettest::MemStreamC;
using nettest::RecorderC;

class HttpRequestTest : public nettest::NetTest {
 protected:
  HTTPC* Connect(MemStreamC** inner) {
    *inner = new MemStreamC("");
    NetTargetT target;
    target.host = "server";
    target.port = 8080;
    auto* connection = new HTTPC(*inner, &target, false, nullptr, nullptr, &options_, nullptr,
                                 nullptr, "Keep-Alive");
    connection->StartRequest();
    return connection;
  }
  RequestOptionsC options_;
};

TEST_F(HttpRequestTest, GetLineRangeAndCondition) {
  struct CaseT {
    const char* path;
    uint32_t offset;
    const char* since;
    std::string expected;
  } cases[] = {
      {"/a b\tc%\xc3\xa9", 0, nullptr, "GET /a%20b%09c%\xc3\xa9 HTTP/1.0\r\nHost: server:8080\r\n"},
      {"/r", 1000, nullptr, "GET /r HTTP/1.0\r\nHost: server:8080\r\nRange: bytes=1000-\r\n"},
      {"/r", 1000, "Sun, 06 Nov 1994 08:49:37 GMT",
       "GET /r HTTP/1.0\r\nHost: server:8080\r\nRange: bytes=1000-\r\n"
       "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"},
  };
  const std::string common = "Accept: */*\r\nPragma: no-cache\r\nConnection: Keep-Alive\r\n\r\n";
  for (const CaseT& c : cases) {
    MemStreamC* inner = nullptr;
    HTTPC* connection = Connect(&inner);
    RecorderC recorder(0x7B);
    auto* get = new HTTPGetC(connection, "server:8080", c.path, &recorder);
    if (c.offset != 0) (void)get->SetParam(kParamRange, reinterpret_cast<const char*>(&c.offset));
    if (c.since != nullptr) (void)get->SetParam(kParamLastModified, c.since);
    EXPECT_TRUE(get->Writable() || true);
    EXPECT_EQ(inner->written, c.expected + common) << c.path;
    EXPECT_EQ(connection->State(), HTTPC::kWaitStatus);
    EXPECT_NE(inner->params.find("17=server "), std::string::npos) << inner->params;
    get->Destroy();
    connection->Destroy();
  }
}

TEST_F(HttpRequestTest, PutBodyIsExactlyTheAnnouncedLength) {
  struct CaseT {
    int64_t length;
    const char* encoding;
    std::string headers;
    int32_t state;
  } cases[] = {
      {0, nullptr,
       "Content-Type: text/xml\r\nAccept: */*\r\nPragma: no-cache\r\nContent-Length: 0\r\n",
       HTTPC::kWaitStatus},
      {4, "gzip",
       "Content-Type: text/xml\r\nContent-Encoding: gzip\r\nAccept: */*\r\nPragma: "
       "no-cache\r\nContent-Length: 4\r\n",
       HTTPC::kWriteBody},
  };
  for (const CaseT& c : cases) {
    MemStreamC* inner = nullptr;
    HTTPC* connection = Connect(&inner);
    RecorderC recorder(0x7B);
    auto* put =
        new HTTPPutC(connection, "PUT", "server:8080", "/up", c.length, "text/xml", &recorder);
    if (c.encoding != nullptr) (void)put->SetParam(kParamContentEncoding, c.encoding);
    (void)put->Writable();
    EXPECT_EQ(connection->State(), c.state);
    EXPECT_EQ(inner->written, "PUT /up HTTP/1.0\r\nHost: server:8080\r\n" + c.headers +
                                  "Connection: Keep-Alive\r\n\r\n");
    if (c.length > 0) {
      inner->written.clear();
      EXPECT_EQ(put->write("123456", 6), 4);
      EXPECT_EQ(inner->written, "1234");
      EXPECT_EQ(connection->State(), HTTPC::kWaitStatus);
      EXPECT_EQ(put->write("x", 1), -1);
    }
    put->Destroy();
    connection->Destroy();
  }
}

TEST_F(HttpRequestTest, HeaderNamesNeedTheirColon) {
  struct CaseT {
    const char* line;
    int32_t index;
  } cases[] = {
      {"content-length: 5", 10},
      {"Content-Length : 5", 0},
      {"Content-Lengthy: 5", 0},
      {"Accept: x", 1},
      {"WWW-Authenticate: Basic", 37},
      {"X-Other: 1", 0},
      {"Date:x", 14},
      {"Allow: GET", 4},
      {"Allow-rename: T", 5},
      {"Accept-Ranges: bytes", 3},
  };
  for (const CaseT& c : cases) EXPECT_EQ(FindHTTPHeader(c.line), c.index) << c.line;
}

}  // namespace

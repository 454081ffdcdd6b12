// The authorisers' dealings with their security packages, servers and the
// host: security tokens larger than 64 KiB (a challenge header carrying one
// is read whole; the Negotiate authoriser sends a token as large as its
// package allows, or fails with the package's status when the token does
// not fit the package's largest token size), the connection kept for
// NTLM's legs by any of its Connection values, and the host channel's
// calls around each credential acquisition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/context/HostChannelI.h"
#include "foundation/context/WYContextC.h"
#include "os/libraries/Libraries.h"
#include "os/sspi/Sspi.h"
#include "os/status/StatusCodes.h"
#include "platform/Base64.h"
#include "uploader/net/auth/CredentialC.h"
#include "uploader/net/auth/HTTPKerberosAuthoriserC.h"
#include "uploader/net/auth/NTLMAuthoriserC.h"
#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/http/HTTPC.h"
#include "uploader/net/streams/BufferedStreamC.h"
#include "uploader/net/tests/NetTestSupport.h"
#include "uploader/net/tests/RealmSupport.h"

namespace {

using nettest::MemStreamC;

std::string Letters(size_t size) {
  std::string text;
  text.reserve(size);
  for (size_t i = 0; i < size; ++i)
    text += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7) % 64];
  return text;
}

// A connection whose response comes from transport, through a buffered
// stream of 512 bytes as the pool builds it: the request written and the
// response headers read.
class ResponseHeadersTest : public nettest::NetTest {
 protected:
  HTTPC* ReadHeaders(StreamC* transport, bool viaProxy) {
    auto* buffered = new BufferedStreamC(transport, 512, nullptr);
    NetTargetT target;
    target.host = "server";
    target.port = 80;
    auto* connection = new HTTPC(buffered, &target, viaProxy, nullptr, nullptr, &options_, nullptr,
                                 nullptr, "Keep-Alive");
    connection->StartRequest();
    EXPECT_TRUE(connection->WriteHeaders());
    int lines = 0;
    while (connection->ReadResponseLine() && ++lines < 100000) {
    }
    return connection;
  }
  RequestOptionsC options_;
};

// The transport hands out the bytes in pieces of chunk.
TEST_F(ResponseHeadersTest, LongHeaderLinesAreReadWhole) {
  const std::string token = Letters(90000);  // the Base64 of a token above 64 KiB
  struct CaseT {
    const char* name;
    std::string challenge;
    int64_t chunk;
    int32_t error;
  } cases[] = {
      {"short, one piece", "Negotiate abc", 1 << 20, 0},
      {"long, one piece", "Negotiate " + token, 1 << 20, 0},
      {"long, small pieces", "Negotiate " + token, 700, 0},
      {"a line of exactly one read", "Negotiate " + Letters(512 - 30), 1 << 20, 0},
      {"beyond any token", "Negotiate " + Letters(300 * 1024), 1 << 20, kNetErrBadResponse},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPC* connection =
        ReadHeaders(new MemStreamC("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + c.challenge +
                                       "\r\nWWW-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n",
                                   c.chunk),
                    false);
    if (c.error != 0) {
      EXPECT_EQ(connection->State(), HTTPC::kFailed);
      EXPECT_EQ(connection->GetError(), c.error);
    } else {
      EXPECT_EQ(connection->Status(), 401);
      ASSERT_EQ(connection->GetParamCount(kParamWwwAuthenticate), 2);
      EXPECT_TRUE(connection->GetParam(kParamWwwAuthenticate, 0) == c.challenge);
      EXPECT_STREQ(connection->GetParam(kParamWwwAuthenticate, 1), "NTLM");
      EXPECT_EQ(connection->GetLength(), 0);
    }
    connection->Destroy();
  }
}

// A transport that stays open: readable only while bytes wait.
class OpenStreamC : public StreamC {
 public:
  explicit OpenStreamC(std::string data) : StreamC(nullptr), data_(std::move(data)) {}
  int64_t read(void* buffer, int64_t length) override {
    if (pos_ == data_.size()) return -1;
    size_t count = std::min(static_cast<size_t>(length), data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, count);
    pos_ += count;
    return static_cast<int64_t>(count);
  }
  int64_t write(const void*, int64_t length) override { return length; }
  bool Readable() override { return pos_ < data_.size(); }
  bool Writable() override { return true; }

 private:
  std::string data_;
  size_t pos_ = 0;
};

// After a whole response, the connection is kept for the next request
// when its Connection (through a proxy: Proxy-Connection) values hold
// "Keep-Alive" and no "close", in one header line or several.
TEST_F(ResponseHeadersTest, KeptAliveByAnyOfItsConnectionValues) {
  struct CaseT {
    const char* headers;
    bool viaProxy;
    bool reusable;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n", false, true},
      {"HTTP/1.0 200 OK\r\nConnection: close\r\n", false, false},
      {"HTTP/1.0 200 OK\r\n", false, false},
      {"HTTP/1.1 200 OK\r\nConnection: keep-alive, Upgrade\r\n", false, true},
      {"HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\nConnection: close\r\n", false, false},
      // squid's answer on a connection it pins to the server's.
      {"HTTP/1.1 401 Unauthorized\r\nConnection: Proxy-support\r\nConnection: keep-alive\r\n", true,
       true},
      {"HTTP/1.0 200 OK\r\nProxy-Connection: keep-alive\r\n", true, true},
      {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\n", true, false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.headers);
    HTTPC* connection = ReadHeaders(
        new OpenStreamC(std::string(c.headers) + "Content-Length: 0\r\n\r\n"), c.viaProxy);
    char buffer[8];
    EXPECT_EQ(connection->read(buffer, sizeof buffer), 0);
    EXPECT_EQ(connection->IsReusable(), c.reusable);
    connection->Destroy();
  }
}

// A "secur32.dll" whose Negotiate package reports g_maxToken as its largest
// token and makes first tokens of g_tokenSize bytes (the status of a
// buffer too small when they do not fit).
uint32_t g_maxToken = 0;
uint32_t g_tokenSize = 0;
// What the fake package and the host saw, in order: "acquire", "begin",
// "end", "send", "receive".
std::vector<std::string> g_calls;

int32_t FakeQuery(const char16_t* /*package*/, SecPkgInfoWT** info) {
  *info = static_cast<SecPkgInfoWT*>(std::calloc(1, sizeof(SecPkgInfoWT)));
  (*info)->maxToken = g_maxToken;
  return 0;
}

int32_t FakeAcquire(const char16_t*, const char16_t*, uint32_t, void*, void*, void*, void*,
                    CredHandleT* credential, TimeStampT*) {
  g_calls.push_back("acquire");
  *credential = CredHandleT{1, 1};
  return 0;
}

int32_t FakeInitialize(CredHandleT*, CtxtHandleT*, const char16_t*, uint32_t, uint32_t, uint32_t,
                       SecBufferDescT*, uint32_t, CtxtHandleT* newContext, SecBufferDescT* output,
                       uint32_t*, TimeStampT*) {
  *newContext = CtxtHandleT{2, 2};
  SecBufferT* out = &output->buffers[0];
  if (out->size < g_tokenSize) return kSecEBufferTooSmall;
  for (uint32_t i = 0; i < g_tokenSize; ++i)
    static_cast<uint8_t*>(out->data)[i] = static_cast<uint8_t>(i % 251);
  out->size = g_tokenSize;
  return kSecIContinueNeeded;
}

int32_t FakeFreeBuffer(void* buffer) {
  std::free(buffer);
  return 0;
}

int32_t FakeRelease(SecHandleT*) { return 0; }

SecurityFunctionTableWT* FakeTable() {
  static SecurityFunctionTableWT table{};
  table.querySecurityPackageInfo = &FakeQuery;
  table.acquireCredentialsHandle = &FakeAcquire;
  table.initializeSecurityContext = &FakeInitialize;
  table.freeContextBuffer = &FakeFreeBuffer;
  table.deleteSecurityContext = &FakeRelease;
  table.freeCredentialsHandle = &FakeRelease;
  return &table;
}

// The Negotiate authoriser's first credential over the fake package: 0 and
// the header value, or the error.
int32_t FirstNegotiate(std::string* header) {
  LibrarySymbolT row{"InitSecurityInterfaceW", reinterpret_cast<void*>(&FakeTable)};
  if (!RegisterLibraryStandIn("secur32", &row, 1)) return -1;
  HTTPKerberosAuthoriserC negotiate(nullptr);
  AuthScopeC scope("Negotiate", "server", 80, AuthScopeC::kServer);
  int32_t error = 0;
  std::unique_ptr<CredentialC> credential(
      negotiate.CreateCredential(kCredNegotiate, &scope, &error, nullptr));
  if (credential == nullptr) return error;
  *header = credential->GetHeaderValue().c_str();
  return error;
}

// The expected header value: "Negotiate " and the Base64 of the fake token.
std::string FakeHeader() {
  std::string token;
  for (uint32_t i = 0; i < g_tokenSize; ++i) token += static_cast<char>(i % 251);
  std::unique_ptr<char[]> encoded(Base64Encode(reinterpret_cast<const uint8_t*>(token.data()),
                                               static_cast<uint32_t>(token.size())));
  return std::string("Negotiate ") + encoded.get();
}

// Each case in a process of its own (the death test's re-run), as the
// fake "secur32.dll" replaces the process's.
TEST(LargeTokenTest, NegotiateTokensUpToThePackagesLargestSize) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct CaseT {
    const char* name;
    uint32_t maxToken;
    uint32_t tokenSize;
    int32_t error;
  } cases[] = {
      {"a token above 64 KiB that the package allows", 100000, 70000, 0},
      {"a token as large as the package allows", 65535, 65535, 0},
      {"a token beyond the package's size", 65535, 70000, kSecEBufferTooSmall},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    g_maxToken = c.maxToken;
    g_tokenSize = c.tokenSize;
    EXPECT_EXIT(
        {
          std::string header;
          int32_t error = FirstNegotiate(&header);
          bool ok = error == c.error && (c.error != 0 || header == FakeHeader());
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// A host that records its calls and answers no request.
class RecordingHostC final : public HostChannelI {
 public:
  bool Send(void*) override {
    g_calls.push_back("send");
    return false;
  }
  bool Receive(void*) override {
    g_calls.push_back("receive");
    return false;
  }
  void BeginAccountCall() override { g_calls.push_back("begin"); }
  void EndAccountCall() override { g_calls.push_back("end"); }
};

// Negotiate over the fake package under a recording host: whether the
// host bracketed the acquisition and nothing else.
bool NegotiateUnderAHost() {
  RecordingHostC host;
  WYContextC context;
  context.SetHostChannel(&host);
  std::string header;
  const std::vector<std::string> expected = {"begin", "acquire", "end"};
  return FirstNegotiate(&header) == 0 && g_calls == expected;
}

// In a process of its own, as the fake "secur32.dll" replaces the
// process's.
TEST(HostChannelTest, NegotiateBracketsItsCredentialAcquisition) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g_maxToken = 100;
  g_tokenSize = 10;
  EXPECT_EXIT(std::_Exit(NegotiateUnderAHost() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// NTLM with the client's user file of the test realm: the host brackets
// the first step's acquisition; the second step acquires nothing. Without
// a host channel nothing is called.
class HostChannelRealmTest : public nettest::RealmTest {};

TEST_F(HostChannelRealmTest, NtlmBracketsItsCredentialAcquisition) {
  UseNtlmUserFile();
  for (bool withHost : {true, false}) {
    SCOPED_TRACE(withHost ? "with a host channel" : "without");
    g_calls.clear();
    RecordingHostC host;
    WYContextC context;
    if (withHost) context.SetHostChannel(&host);
    NTLMAuthoriserC ntlm(nullptr);
    AuthScopeC first("NTLM", "localhost", 80, AuthScopeC::kServer);
    int32_t error = 0;
    CredentialC* start = ntlm.CreateCredential(kCredNTLM, &first, &error, nullptr);
    ASSERT_NE(start, nullptr) << std::hex << error;
    const std::vector<std::string> bracket = {"begin", "end"};
    EXPECT_EQ(g_calls, withHost ? bracket : std::vector<std::string>());
    AuthScopeC broken("NTLM @@not base64@@", "localhost", 80, AuthScopeC::kServer);
    EXPECT_EQ(ntlm.CreateCredential(kCredNTLMToken, &broken, &error, start), nullptr);
    EXPECT_EQ(g_calls.size(), withHost ? 2u : 0u);
  }
}

}  // namespace

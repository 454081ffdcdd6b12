// The TLS stream against an OpenSSL server in the same process: the two
// talk through a pair of memory BIOs, and the test decides how the
// server's bytes are cut into reads.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "tests/support/TempMachineFolderC.h"
#include "uploader/net/tests/NetTestSupport.h"
#include "uploader/net/tests/RealmSupport.h"
#include "uploader/net/tls/SSLStreamC.h"

namespace {

std::string CertFile(const char* name) {
  return std::string(WY_NET_SERVERS) + "/apache/certs/" + name;
}

// The socket side of the TLS stream: what the stream writes goes to the
// server, what the server answers waits here until the test lets reads
// take it (at most `chunk` bytes a read).
class ServerPipeC : public StreamC {
 public:
  // extraCerts: copies of the CA certificate sent after the server's own,
  // to make the server's handshake flight as large as a test needs.
  // askClient: the server demands a client certificate the CA signed.
  explicit ServerPipeC(int maxVersion, int extraCerts = 0, bool askClient = false)
      : StreamC(nullptr) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (maxVersion == TLS1_1_VERSION) {
      SSL_CTX_set_min_proto_version(ctx_, TLS1_1_VERSION);
      SSL_CTX_set_security_level(ctx_, 0);
      SSL_CTX_set_cipher_list(ctx_, "DEFAULT@SECLEVEL=0");
    }
    SSL_CTX_set_max_proto_version(ctx_, maxVersion);
    SSL_CTX_use_certificate_chain_file(ctx_, CertFile("localhost.pem").c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, CertFile("localhost.key").c_str(), SSL_FILETYPE_PEM);
    for (int i = 0; i < extraCerts; ++i) {
      BIO* file = BIO_new_file(CertFile("ca.pem").c_str(), "r");
      X509* ca = file != nullptr ? PEM_read_bio_X509(file, nullptr, nullptr, nullptr) : nullptr;
      BIO_free(file);
      if (ca != nullptr) SSL_CTX_add_extra_chain_cert(ctx_, ca);  // the context owns it
    }
    if (askClient) {
      SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
      SSL_CTX_load_verify_locations(ctx_, CertFile("ca.pem").c_str(), nullptr);
      SSL_CTX_set_client_CA_list(ctx_, SSL_load_client_CA_file(CertFile("ca.pem").c_str()));
      // A session ticket would have to carry the client's certificate,
      // which need not fit in one.
      SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET);
    }
    Accept();
  }
  // Another connection to the same server (its context, so its sessions).
  explicit ServerPipeC(const ServerPipeC& sameServer) : StreamC(nullptr), ctx_(sameServer.ctx_) {
    SSL_CTX_up_ref(ctx_);
    Accept();
  }
  void Accept() {
    ssl_ = SSL_new(ctx_);
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(in_, -1);
    SSL_set_bio(ssl_, in_, out_);
    SSL_set_accept_state(ssl_);
  }
  ~ServerPipeC() override {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
  }

  int64_t read(void* buffer, int64_t length) override {
    if (closed && pending.empty()) return 0;
    size_t count = std::min({static_cast<size_t>(length), chunk, pending.size()});
    std::memcpy(buffer, pending.data(), count);
    pending.erase(0, count);
    return static_cast<int64_t>(count);
  }
  int64_t write(const void* buffer, int64_t length) override {
    BIO_write(in_, buffer, static_cast<int>(length));
    fromClient.append(static_cast<const char*>(buffer), static_cast<size_t>(length));
    Serve();
    return length;
  }
  bool Readable() override { return !pending.empty() || closed; }
  bool Writable() override { return true; }

  // Runs the server as far as it goes and queues its output.
  void Serve() {
    if (!SSL_is_init_finished(ssl_)) {
      ERR_clear_error();
      SSL_do_handshake(ssl_);
    }
    if (SSL_is_init_finished(ssl_)) {
      char buffer[65536];
      int n = 0;
      while ((n = SSL_read(ssl_, buffer, sizeof buffer)) > 0)
        received.append(buffer, static_cast<size_t>(n));
    }
    Drain();
  }
  void Send(const std::string& data) {
    SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
    Drain();
  }
  // The close notification, sent now; the connection stays open.
  void SendCloseNotify() {
    SSL_shutdown(ssl_);
    Drain();
  }
  // A TLS 1.3 session ticket, sent now.
  void SendTicket() {
    SSL_new_session_ticket(ssl_);
    SSL_do_handshake(ssl_);
    Drain();
  }
  void Drain() {
    char buffer[65536];
    int n = 0;
    while ((n = BIO_read(out_, buffer, sizeof buffer)) > 0)
      pending.append(buffer, static_cast<size_t>(n));
  }
  bool Established() const { return SSL_is_init_finished(ssl_) == 1; }
  // The client resumed an earlier session of the server.
  bool Resumed() const { return SSL_session_reused(ssl_) == 1; }
  // The common name of the certificate the client showed, empty for none.
  std::string ClientName() const {
    X509* peer = SSL_get1_peer_certificate(ssl_);
    if (peer == nullptr) return "";
    char name[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, name, sizeof name);
    X509_free(peer);
    return name;
  }

  std::string pending;
  std::string fromClient;
  std::string received;
  size_t chunk = 1 << 20;
  bool closed = false;

 private:
  SSL_CTX* ctx_;
  SSL* ssl_;
  BIO* in_;
  BIO* out_;
};

// The record types and sizes in bytes a peer sent, after skip bytes.
std::vector<std::pair<int, size_t>> Records(const std::string& bytes, size_t skip = 0) {
  std::vector<std::pair<int, size_t>> records;
  for (size_t at = skip; at + 5 <= bytes.size();) {
    size_t length =
        (static_cast<uint8_t>(bytes[at + 3]) << 8) | static_cast<uint8_t>(bytes[at + 4]);
    records.emplace_back(static_cast<uint8_t>(bytes[at]), length);
    at += 5 + length;
  }
  return records;
}

class SSLStreamTest : public nettest::NetTest {
 protected:
  void SetUp() override {
    nettest::NetTest::SetUp();
    netIf_.settings["CheckServerCertificate"] = "false";
  }
  // Turns the stream's events until done holds or nothing moves.
  template <typename DoneT>
  void Pump(SSLStreamC* stream, ServerPipeC* pipe, DoneT done) {
    for (int round = 0; round < 200 && !done(); ++round) {
      stream->Notify(pipe, kStreamEventWritable, 0);
      if (done()) return;
      if (pipe->Readable()) stream->Notify(pipe, kStreamEventReadable, 0);
      if (stream->GetError() != 0) return;
    }
  }
  // The server sends text; what one read of the stream then gives.
  static std::string SendAndRead(SSLStreamC* stream, ServerPipeC* pipe, const std::string& text) {
    pipe->Send(text);
    stream->Notify(pipe, kStreamEventReadable, 0);
    char buffer[64];
    int64_t n = stream->read(buffer, sizeof buffer);
    return std::string(buffer, static_cast<size_t>(n > 0 ? n : 0));
  }
};

TEST_F(SSLStreamTest, RecordOverTwoReadsAndLargeWrites) {
  for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version);
    auto* pipe = new ServerPipeC(version);
    nettest::RecorderC recorder(0x7F);
    auto* stream = new SSLStreamC(pipe, &recorder);
    (void)stream->SetParam(kParamServerName, "localhost");
    Pump(stream, pipe, [&] { return stream->HandshakeState() == 2 && pipe->Established(); });
    ASSERT_EQ(stream->GetError(), 0);
    ASSERT_EQ(stream->HandshakeState(), 2);

    // 40000 bytes leave as three records of at most 16384.
    std::string big(40000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    size_t before = pipe->fromClient.size();
    ASSERT_EQ(stream->write(big.data(), static_cast<int64_t>(big.size())), 40000);
    stream->flush();
    EXPECT_EQ(pipe->received, big);
    auto records = Records(pipe->fromClient, before);
    ASSERT_EQ(records.size(), 3u);
    for (const auto& record : records) EXPECT_EQ(record.first, 23);

    // A record the socket hands out in two reads is decrypted after the
    // second; the first is no error.
    pipe->pending.clear();
    pipe->Send("split record");
    std::string whole = pipe->pending;
    pipe->pending = whole.substr(0, 7);
    stream->Notify(pipe, kStreamEventReadable, 0);
    EXPECT_EQ(stream->GetError(), 0);
    EXPECT_FALSE(stream->Readable());
    pipe->pending = whole.substr(7);
    stream->Notify(pipe, kStreamEventReadable, 0);
    char buffer[64];
    ASSERT_TRUE(stream->Readable());
    int64_t n = stream->read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n > 0 ? n : 0)), "split record");
    stream->Destroy();
  }
}

// A server whose handshake flight (its certificate chain) is larger than
// the 64 KiB the stream's buffers start with: the receive buffer grows and
// the handshake completes, in one read or in many.
TEST_F(SSLStreamTest, AServerFlightLargerThanTheBuffers) {
  struct CaseT {
    int version;
    size_t chunk;
  } cases[] = {{TLS1_2_VERSION, 1 << 20}, {TLS1_3_VERSION, 3000}};
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " in reads of " + std::to_string(c.chunk));
    auto* pipe = new ServerPipeC(c.version, 90);
    pipe->chunk = c.chunk;
    nettest::RecorderC recorder(0x7F);
    auto* stream = new SSLStreamC(pipe, &recorder);
    (void)stream->SetParam(kParamServerName, "localhost");
    stream->Notify(pipe, kStreamEventWritable, 0);  // the client's hello
    ASSERT_GT(pipe->pending.size(), 65536u) << "the server's flight must exceed 64 KiB";
    Pump(stream, pipe, [&] { return stream->HandshakeState() == 2 && pipe->Established(); });
    EXPECT_EQ(stream->GetError(), 0);
    ASSERT_EQ(stream->HandshakeState(), 2);
    EXPECT_EQ(SendAndRead(stream, pipe, "after a large flight"), "after a large flight");
    stream->Destroy();
  }
}

// A server that asks for a client certificate gets the user's default one,
// the file WY_TLS_CLIENT_CERT names. A certificate larger than the 64 KiB
// the send buffer starts with leaves in one handshake token for which the
// buffer grows; only the secure channel of Windows 9x, which cannot hand
// over a token of more than 0xFFFF bytes, fails it. A file that cannot be
// used fails the connection before anything is sent.
TEST_F(SSLStreamTest, ClientCertificates) {
  struct CaseT {
    const char* name;
    int version;
    const char* file;  // below the test certificates; null: no setting
    bool win9x;
    int32_t error;
    const char* shown;  // the name the server saw
  } cases[] = {
      {"a certificate, TLS 1.2", TLS1_2_VERSION, "client.pem", false, 0, "client"},
      {"over 64 KiB, TLS 1.2", TLS1_2_VERSION, "client-large.pem", false, 0, "client-large"},
      {"over 64 KiB, TLS 1.3", TLS1_3_VERSION, "client-large.pem", false, 0, "client-large"},
      {"Windows 9x, a small one", TLS1_3_VERSION, "client.pem", true, 0, "client"},
      {"Windows 9x, over 64 KiB", TLS1_3_VERSION, "client-large.pem", true, kSecEInsufficientMemory,
       ""},
      {"none: the server refuses", TLS1_3_VERSION, nullptr, false, kSecECertUnknown, ""},
      {"the file is missing", TLS1_3_VERSION, "missing.pem", false, kSecENoCredentials, ""},
      {"the file has no key", TLS1_3_VERSION, "ca.pem", false, kSecENoCredentials, ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    nettest::ScopedEnvC env;
    if (c.file != nullptr) {
      env.Set("WY_TLS_CLIENT_CERT", CertFile(c.file));
    } else {
      env.Clear("WY_TLS_CLIENT_CERT");
    }
    std::optional<TempMachineFolderC> machine;
    std::optional<ScopedPlatformC> platform;
    if (c.win9x) {
      machine.emplace();
      machine->Write("machine.ini", "[os]\nplatform = 1\nmajor = 4\nminor = 10\n");
      platform.emplace(machine->Path());
    }
    auto* pipe = new ServerPipeC(c.version, 0, true);
    nettest::RecorderC recorder(0x7F);
    auto* stream = new SSLStreamC(pipe, &recorder);
    (void)stream->SetParam(kParamServerName, "localhost");
    Pump(stream, pipe, [&] {
      return stream->GetError() != 0 ||
             (stream->HandshakeState() == 2 && pipe->Established() && !pipe->ClientName().empty());
    });
    EXPECT_EQ(stream->GetError(), c.error);
    EXPECT_EQ(pipe->ClientName(), c.shown);
    if (c.error == 0) {
      if (std::string(c.file) == "client-large.pem") {
        EXPECT_GT(pipe->fromClient.size(), 65536u);
      }
      EXPECT_EQ(SendAndRead(stream, pipe, "to the client"), "to the client");
      ASSERT_EQ(stream->write("to the server", 13), 13);
      stream->flush();
      EXPECT_EQ(pipe->received, "to the server");
    } else {
      EXPECT_EQ(stream->write("x", 1), -1);
      EXPECT_EQ(pipe->received, "");
    }
    stream->Destroy();
  }
}

TEST_F(SSLStreamTest, TicketAfterTheHandshakeIsNoErrorAndDataFollows) {
  auto* pipe = new ServerPipeC(TLS1_3_VERSION);
  nettest::RecorderC recorder(0x7F);
  auto* stream = new SSLStreamC(pipe, &recorder);
  (void)stream->SetParam(kParamServerName, "localhost");
  Pump(stream, pipe, [&] { return stream->HandshakeState() == 2 && pipe->Established(); });
  ASSERT_EQ(stream->HandshakeState(), 2);
  pipe->SendTicket();
  ASSERT_FALSE(pipe->pending.empty());
  stream->Notify(pipe, kStreamEventReadable, 0);
  EXPECT_EQ(stream->GetError(), 0);
  EXPECT_FALSE(stream->Readable());
  EXPECT_EQ(SendAndRead(stream, pipe, "after tickets"), "after tickets");
  stream->Destroy();
}

// The server's close notification ends the stream as a closed connection
// would, though the connection itself stays open: after it in the same
// read as the data, and alone in a later read.
TEST_F(SSLStreamTest, CloseNotifyEndsTheStream) {
  for (const bool together : {true, false}) {
    SCOPED_TRACE(together ? "with the data" : "after the data");
    auto* pipe = new ServerPipeC(TLS1_3_VERSION);
    nettest::RecorderC recorder(0x7F);
    auto* stream = new SSLStreamC(pipe, &recorder);
    (void)stream->SetParam(kParamServerName, "localhost");
    Pump(stream, pipe, [&] { return stream->HandshakeState() == 2 && pipe->Established(); });
    ASSERT_EQ(stream->HandshakeState(), 2);
    pipe->Send("the whole answer");
    if (together) pipe->SendCloseNotify();
    stream->Notify(pipe, kStreamEventReadable, 0);
    char buffer[64];
    ASSERT_EQ(stream->read(buffer, sizeof buffer), 16);
    EXPECT_EQ(std::string(buffer, 16), "the whole answer");
    if (!together) {
      EXPECT_FALSE(stream->Readable());
      pipe->SendCloseNotify();
      stream->Notify(pipe, kStreamEventReadable, 0);
    }
    ASSERT_TRUE(stream->Readable());
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);
    EXPECT_EQ(stream->GetError(), 0);
    EXPECT_NE(recorder.events.find("32:"), std::string::npos) << recorder.events;
    // With nothing left for the socket to announce, the poll announces it.
    recorder.events.clear();
    (void)stream->PollOrFd(kStreamEventReadable);
    EXPECT_NE(recorder.events.find("2:"), std::string::npos) << recorder.events;
    EXPECT_FALSE(pipe->closed);
    stream->Destroy();
  }
}

// A stream told to resume another's session (an FTP data connection, the
// control connection's) resumes it with the same server, over TLS 1.2
// and 1.3 (whose session comes in a ticket after the handshake); any other
// stream, as every HTTPS connection, starts a session of its own.
TEST_F(SSLStreamTest, AStreamResumesTheSessionItIsToldTo) {
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version == TLS1_2_VERSION ? "TLS 1.2" : "TLS 1.3");
    auto* controlPipe = new ServerPipeC(version);
    nettest::RecorderC recorder(0x7F);
    auto* control = new SSLStreamC(controlPipe, &recorder);
    (void)control->SetParam(kParamServerName, "localhost");
    Pump(control, controlPipe,
         [&] { return control->HandshakeState() == 2 && controlPipe->Established(); });
    ASSERT_EQ(control->HandshakeState(), 2);
    if (version == TLS1_3_VERSION) {
      controlPipe->SendTicket();
      control->Notify(controlPipe, kStreamEventReadable, 0);
    }
    ASSERT_EQ(control->GetError(), 0);
    for (const bool resume : {true, false}) {
      SCOPED_TRACE(resume ? "told to resume" : "on its own");
      auto* pipe = new ServerPipeC(*controlPipe);
      auto* data = new SSLStreamC(pipe, &recorder);
      if (resume) data->ResumeSessionOf(*control);
      (void)data->SetParam(kParamServerName, "localhost");
      Pump(data, pipe, [&] { return data->HandshakeState() == 2 && pipe->Established(); });
      ASSERT_EQ(data->HandshakeState(), 2);
      EXPECT_EQ(data->GetError(), 0);
      EXPECT_EQ(pipe->Resumed(), resume);
      EXPECT_EQ(SendAndRead(data, pipe, "data"), "data");
      data->Destroy();
    }
    control->Destroy();
  }
}

TEST_F(SSLStreamTest, HandshakeFailures) {
  struct CaseT {
    const char* name;
    int serverVersion;
    bool closeEarly;
    int32_t error;
  } cases[] = {
      {"server closes during the handshake", TLS1_3_VERSION, true, kNetErrTlsClosed},
      {"server offers only TLS 1.1", TLS1_1_VERSION, false, kSecEAlgorithmMismatch},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    auto* pipe = new ServerPipeC(c.serverVersion);
    nettest::RecorderC recorder(0x7F);
    auto* stream = new SSLStreamC(pipe, &recorder);
    (void)stream->SetParam(kParamServerName, "127.0.0.1");
    stream->Notify(pipe, kStreamEventWritable, 0);  // the client's hello
    if (c.closeEarly) {
      pipe->pending.clear();
      pipe->closed = true;
    }
    Pump(stream, pipe, [&] { return stream->GetError() != 0; });
    EXPECT_EQ(stream->GetError(), c.error);
    EXPECT_EQ(stream->write("x", 1), -1);
    EXPECT_NE(recorder.events.find("16:"), std::string::npos) << recorder.events;
    stream->Destroy();
  }
}

}  // namespace

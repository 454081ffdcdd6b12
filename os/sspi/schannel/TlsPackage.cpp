// The TLS package of the security-package dispatch, over OpenSSL with a
// pair of memory BIOs per context: the caller moves the bytes, the context
// only turns records into records.
//
// The caller's buffers follow the stream conventions: the handshake takes
// the received bytes as a token (plus an empty buffer that comes back as
// the extra bytes it did not use) and gives its answer as a token; a
// decryption takes the received bytes as data and gives back header, data
// (decrypted in place), trailer and extra; an encryption takes header,
// data and trailer room and fills it with one record. Only whole records
// are taken: a partial one gives kSecEIncompleteMessage with nothing used.
//
// TLS 1.2 is the lowest version offered, whatever the credential asks
// for, and TLS 1.3 is allowed unless the credential's settings name the
// versions it may speak without it. The server name goes out as SNI unless it
// is an address literal. A record that carries no data (a TLS 1.3 session
// ticket after the handshake, a key update) decrypts to no bytes, so the
// caller waits for the next record as it would for an incomplete one.
//
// A client credential keeps the session of the last handshake with each
// server name, and a new context of that credential for that name offers
// it again (an FTP server asks its data connections to resume the control
// connection's session); contexts of different credentials share nothing.
//
// A client credential carries the user's default client certificate
// unless its settings forbid it (kSchCredNoDefaultCreds): the PEM file the
// setting WY_TLS_CLIENT_CERT names, holding the certificate, the chain
// sent behind it and the private key (not protected by a pass phrase).
// It goes out only to a server that asks for a client certificate. A file
// that cannot be used (missing, unreadable, a key that is not the
// certificate's) fails the credential with kSecENoCredentials rather than
// letting connections go on without the identity the user set.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "os/sspi/CertApi.h"
#include "os/sspi/SspiPackage.h"
#include "os/sspi/schannel/CertContext.h"
#include "os/status/StatusCodes.h"
#include "os/text/AsciiCase.h"

namespace {

constexpr uint32_t kRecordHeader = 5;
constexpr uint32_t kMaxMessage = 16384;
// The most a record adds to its data (CBC with SHA-384: IV, MAC, padding).
constexpr uint32_t kMaxTrailer = 96;
// The largest record a peer may send (TLS 1.2: data plus 2048 of expansion).
constexpr uint32_t kMaxRecordBody = kMaxMessage + 2048;

// The size of the whole record starting at bytes, or 0 when it is not
// complete yet; -1 for a length no record has.
int64_t CompleteRecord(const uint8_t* bytes, size_t available) {
  if (available < kRecordHeader) return 0;
  uint32_t body = (static_cast<uint32_t>(bytes[3]) << 8) | bytes[4];
  if (body > kMaxRecordBody) return -1;
  return available >= kRecordHeader + body ? kRecordHeader + body : 0;
}

SecBufferT* FindBuffer(SecBufferDescT* desc, uint32_t type) {
  if (desc == nullptr) return nullptr;
  for (uint32_t i = 0; i < desc->count; ++i) {
    if ((desc->buffers[i].type & ~kSecBufferAttrMask) == type) return &desc->buffers[i];
  }
  return nullptr;
}

// The sessions of one credential, by server name. Contexts hold it too,
// so it outlives a credential freed before them.
class SessionCacheC {
 public:
  SessionCacheC() = default;
  SessionCacheC(const SessionCacheC&) = delete;
  SessionCacheC& operator=(const SessionCacheC&) = delete;
  ~SessionCacheC() {
    for (auto& [name, session] : sessions_) SSL_SESSION_free(session);
  }
  // Takes the reference of session.
  void Put(const std::string& name, SSL_SESSION* session) {
    std::lock_guard<std::mutex> guard(lock_);
    SSL_SESSION*& slot = sessions_[name];
    if (slot != nullptr) SSL_SESSION_free(slot);
    slot = session;
  }
  // Offers the session kept for name to ssl, if any.
  void Offer(const std::string& name, SSL* ssl) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = sessions_.find(name);
    if (found != sessions_.end()) SSL_set_session(ssl, found->second);
  }

 private:
  std::mutex lock_;
  std::map<std::string, SSL_SESSION*> sessions_;
};

class TlsContextC : public SspiContextI {
 public:
  TlsContextC(SSL_CTX* ctx, bool manualValidation, bool checkName,
              std::shared_ptr<SessionCacheC> sessions)
      : manualValidation_(manualValidation), checkName_(checkName), sessions_(std::move(sessions)) {
    ssl_ = SSL_new(ctx);
    if (ssl_ == nullptr) return;
    SSL_set_app_data(ssl_, this);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (in == nullptr || out == nullptr) {
      BIO_free(in);
      BIO_free(out);
      SSL_free(ssl_);
      ssl_ = nullptr;
      return;
    }
    BIO_set_mem_eof_return(in, -1);
    SSL_set_bio(ssl_, in, out);
    SSL_set_connect_state(ssl_);
    in_ = in;
    out_ = out;
  }
  ~TlsContextC() override { SSL_free(ssl_); }
  bool Valid() const { return ssl_ != nullptr; }

  int32_t Initialize(const char* target, uint32_t request, SecBufferDescT* input,
                     SecBufferDescT* output, uint32_t* attributes,
                     TimeStampT* /*expiry*/) override {
    *attributes = request & (kIscReqStream | kIscReqConfidentiality | kIscReqSequenceDetect |
                             kIscReqReplayDetect | kIscReqExtendedError | kIscReqAllocateMemory);
    if (shutdownAsked_) return Shutdown(request, output);
    if (!started_) {
      started_ = true;
      if (target != nullptr && *target != '\0') {
        target_ = target;
        sessions_->Offer(target_, ssl_);
        if (!IsAddressLiteral(target_)) SSL_set_tlsext_host_name(ssl_, target_.c_str());
        if (!manualValidation_ && checkName_) {
          SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
          if (IsAddressLiteral(target_)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), target_.c_str());
          } else {
            SSL_set1_host(ssl_, target_.c_str());
          }
        }
      }
    }
    SecBufferT* token = FindBuffer(input, kSecBufferToken);
    const auto* bytes = token != nullptr ? static_cast<const uint8_t*>(token->data) : nullptr;
    size_t total = token != nullptr && bytes != nullptr ? token->size : 0;
    size_t used = 0;
    bool done = false;
    int32_t failure = 0;
    for (;;) {
      ERR_clear_error();
      int rc = SSL_do_handshake(ssl_);
      if (rc == 1) {
        done = true;
        break;
      }
      int error = SSL_get_error(ssl_, rc);
      if (error != SSL_ERROR_WANT_READ) {
        failure = HandshakeFailure();
        break;
      }
      int64_t record = CompleteRecord(bytes + used, total - used);
      if (record < 0) {
        failure = kSecEIllegalMessage;
        break;
      }
      if (record == 0) break;
      BIO_write(in_, bytes + used, static_cast<int>(record));
      used += static_cast<size_t>(record);
    }
    int32_t put = PutOutput(request, output);
    if (failure != 0) return failure;
    if (put != 0) return put;
    SecBufferT* extra = input != nullptr && input->count > 1 ? &input->buffers[1] : nullptr;
    if (extra != nullptr) {
      if (used < total && used > 0) {
        extra->type = kSecBufferExtra;
        extra->size = static_cast<uint32_t>(total - used);
      } else {
        extra->type = kSecBufferEmpty;
        extra->size = 0;
      }
    }
    if (done) {
      established_ = true;
      return 0;
    }
    if (input != nullptr && used == 0 && lastOutput_ == 0) return kSecEIncompleteMessage;
    return kSecIContinueNeeded;
  }

  int32_t QueryAttributes(uint32_t attribute, void* buffer, bool /*wide*/) override {
    switch (attribute) {
      case kSecpkgAttrStreamSizes: {
        if (!established_) return kSecEInvalidHandle;
        *static_cast<SecPkgContextStreamSizesT*>(buffer) = {kRecordHeader, kMaxTrailer, kMaxMessage,
                                                            4, 16};
        return 0;
      }
      case kSecpkgAttrRemoteCertContext: {
        X509* peer = SSL_get1_peer_certificate(ssl_);
        if (peer == nullptr) return kSecENoCredentials;
        CertContextT* context = NewCertContext(peer, SSL_get_peer_cert_chain(ssl_));
        X509_free(peer);
        if (context == nullptr) return kSecEInsufficientMemory;
        *static_cast<const CertContextT**>(buffer) = context;
        return 0;
      }
      case kSecpkgAttrConnectionInfo: {
        if (!established_) return kSecEInvalidHandle;
        SecPkgContextConnectionInfoT info{};
        info.protocol =
            SSL_version(ssl_) == TLS1_3_VERSION ? kSpProtTls13Client : kSpProtTls12Client;
        const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl_);
        int bits = 0;
        if (cipher != nullptr) SSL_CIPHER_get_bits(cipher, &bits);
        info.cipherStrength = static_cast<uint32_t>(bits);
        *static_cast<SecPkgContextConnectionInfoT*>(buffer) = info;
        return 0;
      }
      default:
        return kSecEUnsupportedFunction;
    }
  }

  int32_t Encrypt(uint32_t /*qop*/, SecBufferDescT* message, uint32_t /*sequence*/) override {
    if (!established_) return kSecEInvalidHandle;
    SecBufferT* header = FindBuffer(message, kSecBufferStreamHeader);
    SecBufferT* data = FindBuffer(message, kSecBufferData);
    SecBufferT* trailer = FindBuffer(message, kSecBufferStreamTrailer);
    if (header == nullptr || data == nullptr || trailer == nullptr) return kSecEInvalidToken;
    if (data->size > kMaxMessage) return kSecEBufferTooSmall;
    ERR_clear_error();
    if (data->size > 0 && SSL_write(ssl_, data->data, static_cast<int>(data->size)) <= 0) {
      return kSecEInternalError;
    }
    // The record (and anything the context still had to send) goes into
    // header, data and trailer in turn: the three lie end to end.
    size_t pending = BIO_ctrl_pending(out_);
    if (pending > size_t{header->size} + data->size + trailer->size) return kSecEBufferTooSmall;
    SecBufferT* parts[3] = {header, data, trailer};
    for (SecBufferT* part : parts) {
      uint32_t take = static_cast<uint32_t>(std::min<size_t>(part->size, pending));
      if (take > 0) BIO_read(out_, part->data, static_cast<int>(take));
      part->size = take;
      pending -= take;
    }
    return 0;
  }

  int32_t Decrypt(SecBufferDescT* message, uint32_t /*sequence*/, uint32_t* qop) override {
    if (qop != nullptr) *qop = 0;
    if (!established_) return kSecEInvalidHandle;
    if (message->count < 4 || message->buffers[0].type != kSecBufferData) return kSecEInvalidToken;
    auto* bytes = static_cast<uint8_t*>(message->buffers[0].data);
    size_t total = bytes != nullptr ? message->buffers[0].size : 0;
    int64_t record = CompleteRecord(bytes, total);
    if (record < 0) return kSecEIllegalMessage;
    if (record == 0) return kSecEIncompleteMessage;
    BIO_write(in_, bytes, static_cast<int>(record));
    ERR_clear_error();
    int got = SSL_read(ssl_, plain_, sizeof plain_);
    int32_t status = 0;
    size_t plain = 0;
    if (got > 0) {
      plain = static_cast<size_t>(got);
    } else {
      int error = SSL_get_error(ssl_, got);
      if (error == SSL_ERROR_ZERO_RETURN) {
        status = kSecIContextExpired;
      } else if (error != SSL_ERROR_WANT_READ) {
        // A fatal alert of the peer (after a TLS 1.3 handshake, the server
        // refusing the client's certificate or its lack of one) says why;
        // anything else is a record that does not decrypt.
        return ReceivedAlert() ? HandshakeFailure() : kSecEDecryptFailure;
      }
      // WANT_READ: a record without data, used up.
    }
    // A record never decrypts to more than it held.
    if (plain > static_cast<size_t>(record) - kRecordHeader) return kSecEDecryptFailure;
    std::memcpy(bytes + kRecordHeader, plain_, plain);
    SecBufferT* b = message->buffers;
    b[0] = {kRecordHeader, kSecBufferStreamHeader, bytes};
    b[1] = {static_cast<uint32_t>(plain), kSecBufferData, bytes + kRecordHeader};
    b[2] = {static_cast<uint32_t>(record - kRecordHeader - plain), kSecBufferStreamTrailer,
            bytes + kRecordHeader + plain};
    if (static_cast<size_t>(record) < total) {
      b[3] = {static_cast<uint32_t>(total - record), kSecBufferExtra, bytes + record};
    } else {
      b[3] = {0, kSecBufferEmpty, nullptr};
    }
    return status;
  }

  int32_t ApplyControlToken(SecBufferDescT* input) override {
    SecBufferT* token = FindBuffer(input, kSecBufferToken);
    if (token == nullptr || token->size < sizeof(uint32_t)) return kSecEInvalidToken;
    uint32_t kind = 0;
    std::memcpy(&kind, token->data, sizeof kind);
    if (kind != kSchannelShutdown) return kSecEUnsupportedFunction;
    shutdownAsked_ = true;
    return 0;
  }

 private:
  int32_t HandshakeFailure() {
    unsigned long error = ERR_peek_last_error();
    int reason = ERR_GET_REASON(error);
    if (reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION ||
        reason == SSL_R_NO_PROTOCOLS_AVAILABLE || reason == SSL_R_WRONG_VERSION_NUMBER ||
        reason == SSL_R_NO_SHARED_CIPHER || reason == SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE) {
      return kSecEAlgorithmMismatch;
    }
    if (reason == SSL_R_CERTIFICATE_VERIFY_FAILED) return kSecECertUnknown;
    // The peer refused a certificate: ours, or the lack of one.
    if (reason == SSL_R_SSLV3_ALERT_BAD_CERTIFICATE ||
        reason == SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE ||
        reason == SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED ||
        reason == SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED ||
        reason == SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN || reason == SSL_R_TLSV1_ALERT_UNKNOWN_CA ||
        reason == SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED) {
      return kSecECertUnknown;
    }
    return kSecEIllegalMessage;
  }

 public:
  // OpenSSL's word of a new session of ssl (a TLS 1.3 ticket comes after
  // the handshake): kept for the context's server name.
  static int KeepSession(SSL* ssl, SSL_SESSION* session) {
    auto* self = static_cast<TlsContextC*>(SSL_get_app_data(ssl));
    if (self == nullptr || self->target_.empty()) return 0;
    self->sessions_->Put(self->target_, session);
    return 1;
  }

 private:
  static bool ReceivedAlert() {
    return ERR_GET_REASON(ERR_peek_last_error()) > SSL_AD_REASON_OFFSET;
  }

  // Moves what the context has to send into the first output token.
  int32_t PutOutput(uint32_t request, SecBufferDescT* output) {
    lastOutput_ = BIO_ctrl_pending(out_);
    SecBufferT* token = FindBuffer(output, kSecBufferToken);
    if (token == nullptr) return lastOutput_ == 0 ? 0 : kSecEInvalidToken;
    if ((request & kIscReqAllocateMemory) != 0) {
      token->data = lastOutput_ == 0 ? nullptr : std::malloc(lastOutput_);
      if (lastOutput_ != 0 && token->data == nullptr) return kSecEInsufficientMemory;
    } else if (lastOutput_ > token->size) {
      return kSecEBufferTooSmall;  // kept for the next call
    }
    if (lastOutput_ > 0) BIO_read(out_, token->data, static_cast<int>(lastOutput_));
    token->size = static_cast<uint32_t>(lastOutput_);
    return 0;
  }

  int32_t Shutdown(uint32_t request, SecBufferDescT* output) {
    if (!shutdownSent_) {
      shutdownSent_ = true;
      SSL_shutdown(ssl_);
    }
    int32_t put = PutOutput(request, output);
    return put != 0 ? put : 0;
  }

  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;   // owned by ssl_
  BIO* out_ = nullptr;  // owned by ssl_
  bool manualValidation_;
  bool checkName_;
  bool started_ = false;
  bool established_ = false;
  bool shutdownAsked_ = false;
  bool shutdownSent_ = false;
  size_t lastOutput_ = 0;
  std::string target_;
  std::shared_ptr<SessionCacheC> sessions_;
  uint8_t plain_[kMaxRecordBody];
};

// Loads the default client certificate into ctx: 0, or kSecENoCredentials
// when the file named cannot be used. No setting: 0, nothing loaded.
int32_t UseDefaultClientCertificate(SSL_CTX* ctx) {
  const char* path = std::getenv("WY_TLS_CLIENT_CERT");
  if (path == nullptr || *path == '\0') return 0;
  // A key behind a pass phrase fails here rather than prompting on the
  // terminal.
  SSL_CTX_set_default_passwd_cb(ctx, [](char*, int, int, void*) { return 0; });
  ERR_clear_error();
  bool loaded = SSL_CTX_use_certificate_chain_file(ctx, path) == 1 &&
                SSL_CTX_use_PrivateKey_file(ctx, path, SSL_FILETYPE_PEM) == 1 &&
                SSL_CTX_check_private_key(ctx) == 1;
  ERR_clear_error();
  return loaded ? 0 : kSecENoCredentials;
}

class TlsCredentialC : public SspiCredentialI {
 public:
  TlsCredentialC(SSL_CTX* ctx, bool manual, bool checkName)
      : ctx_(ctx), manual_(manual), checkName_(checkName) {}
  ~TlsCredentialC() override { SSL_CTX_free(ctx_); }
  SspiContextI* NewContext() override {
    auto* context = new (std::nothrow) TlsContextC(ctx_, manual_, checkName_, sessions_);
    if (context != nullptr && !context->Valid()) {
      delete context;
      return nullptr;
    }
    return context;
  }

 private:
  SSL_CTX* ctx_;  // each SSL holds its own reference
  bool manual_;
  bool checkName_;
  std::shared_ptr<SessionCacheC> sessions_ = std::make_shared<SessionCacheC>();
};

class TlsPackageC : public SspiPackageI {
 public:
  const SspiPackageInfoT& Info() const override { return info_; }

  int32_t AcquireCredentials(const char* /*principal*/, uint32_t use, const void* authData,
                             bool /*wideAuthData*/, SspiCredentialI** credential,
                             TimeStampT* /*expiry*/) override {
    // Only the client side exists.
    if ((use & kSecpkgCredOutbound) == 0) return kSecENoCredentials;
    uint32_t flags = 0;
    uint32_t protocols = 0;
    if (authData != nullptr) {
      const auto* settings = static_cast<const SchannelCredT*>(authData);
      if (settings->version != kSchannelCredVersion) return kSecEUnsupportedFunction;
      flags = settings->flags;
      protocols = settings->enabledProtocols;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) return kSecEInsufficientMemory;
    // Older versions than TLS 1.2 are never offered, whatever was asked;
    // TLS 1.3 unless the settings name versions without it.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    const bool tls13 = protocols == 0 || (protocols & kSpProtTls13Client) != 0;
    SSL_CTX_set_max_proto_version(ctx, tls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE);
    // Sessions are kept by the credential (SessionCacheC), not by OpenSSL.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, &TlsContextC::KeepSession);
    bool manual = (flags & kSchCredManualCredValidation) != 0;
    bool checkName = (flags & kSchCredNoServernameCheck) == 0;
    if (manual) {
      SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    } else {
      SSL_CTX_set_default_verify_paths(ctx);
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    }
    if ((flags & kSchCredNoDefaultCreds) == 0) {
      int32_t status = UseDefaultClientCertificate(ctx);
      if (status != 0) {
        SSL_CTX_free(ctx);
        return status;
      }
    }
    *credential = new (std::nothrow) TlsCredentialC(ctx, manual, checkName);
    if (*credential == nullptr) {
      SSL_CTX_free(ctx);
      return kSecEInsufficientMemory;
    }
    return 0;
  }

 private:
  SspiPackageInfoT info_{kUnisp,
                         "Schannel Security Package",
                         kSecpkgFlagIntegrity | kSecpkgFlagPrivacy | kSecpkgFlagConnection |
                             kSecpkgFlagMultiRequired | kSecpkgFlagExtendedError |
                             kSecpkgFlagImpersonation | kSecpkgFlagAcceptWin32Name |
                             kSecpkgFlagStream | kSecpkgFlagMutualAuth,
                         1,
                         14,
                         0x6000};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) SspiPackageI* WySspiPackage(const char* name) {
  static TlsPackageC* package = new TlsPackageC;
  if (name == nullptr) return nullptr;
  if (EqualsIgnoringAsciiCase(name, kUnisp) || EqualsIgnoringAsciiCase(name, "Schannel")) {
    return package;
  }
  return nullptr;
}

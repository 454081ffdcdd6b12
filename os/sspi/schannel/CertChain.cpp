// The "crypt32.dll" calls over OpenSSL: certificate contexts, chain
// engines over the default CA locations, chains with their trust status
// and revocation, and the SSL chain policy.
#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/libraries/Libraries.h"
#include "os/registry/RegNames.h"
#include "os/sspi/CertApi.h"
#include "os/sspi/SspiStandIns.h"
#include "os/sspi/schannel/CertContext.h"
#include "os/sspi/schannel/CrlCache.h"
#include "os/status/StatusCodes.h"

namespace {

// What a certificate context carries beyond its DER bytes.
struct CertHolderT {
  // Has to stay the first member: callers hold a pointer to it, and the calls below cast that
  // pointer back to the whole holder.
  CertContextT context{};
  // A counted reference, given back in CertFreeCertificateContext.
  X509* certificate = nullptr;
  STACK_OF(X509) * sent = nullptr;  // copies; may be null
  // context.encoded points into this buffer, so it must not be resized once the context has been
  // handed out.
  std::vector<uint8_t> der;
};

// What a chain engine handle points to. The caller of CertCreateCertificateChainEngine owns it and
// releases it with CertFreeCertificateChainEngine.
struct EngineT {
  X509_STORE* store = nullptr;
  // In milliseconds; 0 leaves the choice to CertGetCertificateChain, which falls back to
  // kDefaultUrlTimeoutMs.
  uint32_t urlTimeout = 0;
};

// A built chain with everything its public context points to. The context's internal field leads
// back here, which is how the later calls reach the certificates and the unreached lists.
struct ChainT {
  CertChainContextT context{};
  // One entry per certificate, in the same order. context.elementStatus points at this data, so
  // the vector must keep its size after that is set.
  std::vector<CertTrustStatusT> status;
  STACK_OF(X509) * certificates = nullptr;  // leaf first
  int firstErrorElement = -1;
  // The revocation lists named by the first certificate whose revocation
  // could not be learnt, none of which could be had.
  std::vector<std::string> unreached;
};

constexpr uint32_t kDefaultUrlTimeoutMs = 15000;

// Records the status as the thread's last error and returns false, which the calls below pass on
// as their 0 result.
bool Fail(int32_t status) {
  SetLastError(static_cast<uint32_t>(status));
  return false;
}

// Returns null on any failure, with nothing left allocated. Both X509_STORE_new and the loading of
// the default paths have to succeed, since an engine without a store could not verify anything.
EngineT* NewEngine(uint32_t urlTimeout) {
  auto* engine = new (std::nothrow) EngineT;
  if (engine == nullptr) return nullptr;
  engine->store = X509_STORE_new();
  engine->urlTimeout = urlTimeout;
  // SSL_CERT_FILE and SSL_CERT_DIR, else the system's store.
  if (engine->store == nullptr || X509_STORE_set_default_paths(engine->store) != 1) {
    // X509_STORE_free accepts null, so this also covers the case where the store itself could not
    // be made.
    X509_STORE_free(engine->store);
    delete engine;
    return nullptr;
  }
  return engine;
}

// The trust error bit of an OpenSSL verification error.
uint32_t TrustBit(int error) {
  switch (error) {
    case X509_V_OK:
      return 0;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return kCertTrustIsNotTimeValid;
    // A chain that ends in an unknown self-signed certificate and one whose issuer cannot be found
    // get the same bit: neither reaches a root in the store.
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return kCertTrustIsUntrustedRoot;
    // Every code without a case above gets this bit, not only bad signatures.
    // CertVerifyCertificateChainPolicy tests it first, so a code that should be told apart needs
    // its own case here.
    default:
      return kCertTrustIsNotSignatureValid;
  }
}

// Lives on the stack of CertGetCertificateChain for one verification; NoteError reaches it through
// the context's extra data.
struct VerifyNotesT {
  std::vector<uint32_t> bits;  // by depth
};

// The slot of a verification's notes, made once.
int NotesIndex() {
  // The initialisation of a local static runs once even when several threads arrive together, so
  // all verifications use the same slot.
  static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Notes every error against its certificate and goes on, so the chain is
// built whole and each element carries its own status.
int NoteError(int ok, X509_STORE_CTX* ctx) {
  // OpenSSL also calls back for certificates that pass; those leave no note.
  if (ok == 1) return 1;
  auto* notes = static_cast<VerifyNotesT*>(X509_STORE_CTX_get_ex_data(ctx, NotesIndex()));
  int depth = X509_STORE_CTX_get_error_depth(ctx);
  if (notes != nullptr && depth >= 0) {
    // Errors need not come in order of depth. One at depth 2 on an empty vector makes it three
    // long, with zeros for depths 0 and 1.
    if (notes->bits.size() <= static_cast<size_t>(depth)) notes->bits.resize(depth + 1, 0);
    // Combined with OR because one certificate can fail in several ways, for instance by being
    // expired and by having no known issuer.
    notes->bits[depth] |= TrustBit(X509_STORE_CTX_get_error(ctx));
  }
  // Returning 1 tells OpenSSL to go on despite the error, so the result of X509_verify_cert no
  // longer says whether the chain is good; only the notes do.
  return 1;
}

// The URLs of the CRL distribution points of certificate, in its order,
// whatever their scheme (only http ones are fetched).
std::vector<std::string> CrlUrls(X509* certificate) {
  std::vector<std::string> urls;
  auto* points = static_cast<STACK_OF(DIST_POINT)*>(
      X509_get_ext_d2i(certificate, NID_crl_distribution_points, nullptr, nullptr));
  // Null when there is no extension value to read. RevocationBits takes an empty result to mean
  // that there is nothing to check.
  if (points == nullptr) return urls;
  for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
    DIST_POINT* point = sk_DIST_POINT_value(points, i);
    // Type 0 holds full names, the form that can contain URLs; a name relative to the CRL issuer
    // is skipped.
    if (point->distpoint == nullptr || point->distpoint->type != 0) continue;
    GENERAL_NAMES* names = point->distpoint->name.fullname;
    for (int k = 0; k < sk_GENERAL_NAME_num(names); ++k) {
      GENERAL_NAME* name = sk_GENERAL_NAME_value(names, k);
      if (name->type != GEN_URI) continue;
      const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
      std::string url(reinterpret_cast<const char*>(uri->data), static_cast<size_t>(uri->length));
      // The text comes with a length and may contain a zero byte. Such a URL is dropped, since it
      // would be cut short wherever it is handled as a C string.
      if (!url.empty() && url.find('\0') == std::string::npos) urls.push_back(url);
    }
  }
  // Frees the points together with the names inside them; the URLs are copies by then.
  sk_DIST_POINT_pop_free(points, DIST_POINT_free);
  return urls;
}

bool IsHttpUrl(const std::string& url) { return strncasecmp(url.c_str(), "http://", 7) == 0; }

// kCertTrustIsRevoked, 0 when a CRL of issuer says the certificate is
// good or the certificate names no revocation list at all (most private
// CAs issue such certificates: there is nothing to check them by), or the
// unknown-status bits when none of the lists it names could be had; those
// lists are then added to *unreached.
uint32_t RevocationBits(X509* certificate, X509* issuer, uint32_t timeoutMs,
                        std::vector<std::string>* unreached) {
  const std::vector<std::string> urls = CrlUrls(certificate);
  if (urls.empty()) return 0;
  // Without the issuer's key no list can be verified. Every URL is then passed over, and the
  // result is the unknown status.
  EVP_PKEY* key = issuer != nullptr ? X509_get0_pubkey(issuer) : nullptr;
  for (const std::string& url : urls) {
    X509_CRL* crl = IsHttpUrl(url) ? FetchCrl(url, timeoutMs) : nullptr;
    // A list that could not be had does not decide anything: the next URL may name the same list
    // elsewhere.
    if (crl == nullptr) continue;
    // Only a CRL the issuer signed speaks for the certificate.
    if (key == nullptr || X509_CRL_verify(crl, key) != 1 ||
        X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_issuer_name(certificate)) != 0) {
      continue;
    }
    X509_REVOKED* entry = nullptr;
    // The first list that passes the checks decides, and later URLs are not tried. Only a result
    // of 1 means revoked: 0 is no entry, and 2 is an entry that takes the certificate off the list
    // again.
    return X509_CRL_get0_by_cert(crl, &entry, certificate) == 1 ? kCertTrustIsRevoked : 0;
  }
  // Reached when no list was accepted. All the URLs are added, including those that were not tried
  // for their scheme and those whose list was not the issuer's.
  unreached->insert(unreached->end(), urls.begin(), urls.end());
  return kCertTrustRevocationStatusUnknown | kCertTrustIsOfflineRevocation;
}

// The revocation bits of each certificate of chain (leaf first), every
// one but the anchor checked by its issuer's CRLs; the lists not had of
// the first certificate whose revocation could not be learnt go to
// *unreached.
std::vector<uint32_t> ChainRevocationBits(STACK_OF(X509) * chain, uint32_t timeoutMs,
                                          std::vector<std::string>* unreached) {
  const int count = sk_X509_num(chain);
  // sk_X509_num gives -1 for a null stack; std::max turns that into an empty result instead of a
  // huge size.
  std::vector<uint32_t> bits(static_cast<size_t>(std::max(count, 0)), 0);
  // The last certificate has no issuer in the chain and is left out: with three, indexes 0 and 1
  // are checked. A chain of one certificate still enters once, for the test below.
  for (int i = 0; i + 1 < count || (i == 0 && count == 1); ++i) {
    X509* subject = sk_X509_value(chain, i);
    X509* issuer = i + 1 < count ? sk_X509_value(chain, i + 1) : nullptr;
    // A lone certificate that issued itself is its own anchor and is not checked. A lone one from
    // another issuer goes on with a null issuer, so it ends up unknown if it names any list.
    if (issuer == nullptr && X509_check_issued(subject, subject) == X509_V_OK) break;
    std::vector<std::string> lists;
    bits[i] = RevocationBits(subject, issuer, timeoutMs, &lists);
    // lists is filled only when the status stayed unknown, so the first such certificate, counted
    // from the leaf, sets *unreached and later ones leave it alone.
    if (unreached->empty()) *unreached = lists;
  }
  return bits;
}

// OpenSSL's verification of a libcurl connection's server chain, then the
// revocation of that chain as a chain built with
// kCertChainRevocationCheckChain has it checked: a certificate revoked, or
// one whose revocation could not be learnt, fails the verification (and
// so the handshake, before anything is sent), and the record says why.
int VerifyWithRevocation(X509_STORE_CTX* store, void* user) {
  // The ordinary verification comes first, and its failure is returned unchanged with the record
  // untouched. No list is fetched for a chain that is refused anyway.
  const int verified = X509_verify_cert(store);
  auto* check = static_cast<WyRevocationCheckT*>(user);
  if (verified != 1 || check == nullptr) return verified;
  // Borrowed from the context, so it is not freed here.
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(store);
  std::vector<std::string> unreached;
  const std::vector<uint32_t> bits = ChainRevocationBits(chain, check->timeoutMs, &unreached);
  // A revoked certificate anywhere in the chain outranks an unknown status: with the leaf unknown
  // and its issuer revoked, the record says revoked. The offline bit alone is enough for the
  // second pass, because RevocationBits sets it together with the unknown one.
  for (const uint32_t bit : {kCertTrustIsRevoked, kCertTrustIsOfflineRevocation}) {
    for (size_t i = 0; i < bits.size(); ++i) {
      if ((bits[i] & bit) == 0) continue;
      const bool revoked = bit == kCertTrustIsRevoked;
      check->status = revoked ? kCryptERevoked : kCryptERevocationOffline;
      // Stays empty for a revoked certificate, where no list is missing.
      std::string list;
      for (const std::string& url : revoked ? std::vector<std::string>() : unreached)
        list += (list.empty() ? "" : ", ") + url;
      // The text is cut to the record's fixed array with one byte kept for the terminator: an
      // array of 256 bytes takes at most 255 characters, even if that ends inside a URL.
      const size_t kept = std::min(list.size(), sizeof check->unreached - 1);
      std::memcpy(check->unreached, list.data(), kept);
      check->unreached[kept] = '\0';
      // X509_verify_cert left the context saying that all is well. Depth, certificate and error
      // are set so that OpenSSL and whoever reads the verify result see this failure instead.
      X509_STORE_CTX_set_error_depth(store, static_cast<int>(i));
      X509_STORE_CTX_set_current_cert(store, sk_X509_value(chain, static_cast<int>(i)));
      X509_STORE_CTX_set_error(store,
                               revoked ? X509_V_ERR_CERT_REVOKED : X509_V_ERR_UNABLE_TO_GET_CRL);
      // Anything but success from this callback ends the handshake.
      return 0;
    }
  }
  return 1;
}

// Turns 100-nanosecond ticks since 1601 into seconds since 1970: 116444736010000000 ticks leave
// 10000000 after the subtraction, which is 1 second. Fractions are cut off.
time_t FileTimeToUnix(const void* fileTime) {
  uint64_t ticks = 0;
  // Copied bytewise because the pointer may not be aligned for a 64-bit read.
  std::memcpy(&ticks, fileTime, sizeof ticks);
  constexpr uint64_t kEpochDifference = 116444736000000000ull;
  // The subtraction is unsigned and would wrap for a time before 1970, so such times become 0.
  if (ticks < kEpochDifference) return 0;
  return static_cast<time_t>((ticks - kEpochDifference) / 10000000ull);
}

}  // namespace

// Accepts IPv4 and IPv6, the latter with or without the brackets used in URLs: "[::1]" is tested
// as "::1". The policy check uses this to choose between matching an address and matching a host
// name.
bool IsAddressLiteral(const std::string& name) {
  std::string bare = name;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
    bare = bare.substr(1, bare.size() - 2);
  // Sixteen bytes hold an IPv6 address, the larger of the two; only the return value is of
  // interest.
  unsigned char address[16];
  return inet_pton(AF_INET, bare.c_str(), address) == 1 ||
         inet_pton(AF_INET6, bare.c_str(), address) == 1;
}

// Takes its own references to leaf and to the certificates in sent, so the caller keeps and frees
// its own. Returns null when memory runs out or the leaf cannot be encoded; release the result
// with CertFreeCertificateContext.
CertContextT* NewCertContext(X509* leaf, STACK_OF(X509) * sent) {
  auto* holder = new (std::nothrow) CertHolderT;
  if (holder == nullptr) return nullptr;
  // The first call only measures; the second one writes into the buffer sized from it.
  int length = i2d_X509(leaf, nullptr);
  if (length <= 0) {
    delete holder;
    return nullptr;
  }
  holder->der.resize(static_cast<size_t>(length));
  // i2d_X509 moves the pointer it is given past what it wrote, so it gets a copy and der keeps its
  // start.
  unsigned char* cursor = holder->der.data();
  i2d_X509(leaf, &cursor);
  X509_up_ref(leaf);
  holder->certificate = leaf;
  if (sent != nullptr) holder->sent = X509_chain_up_ref(sent);
  holder->context.encodingType = kX509AsnEncoding | kPkcs7AsnEncoding;
  holder->context.encoded = holder->der.data();
  holder->context.encodedSize = static_cast<uint32_t>(holder->der.size());
  // The same stack the holder owns, lent to readers of the context and not to be freed through it.
  holder->context.store = holder->sent;
  return &holder->context;
}

extern "C" {

int CertFreeCertificateContext(const CertContextT* certificate) {
  if (certificate == nullptr) return 1;
  // The context is the holder's first member.
  auto* holder = reinterpret_cast<CertHolderT*>(const_cast<CertContextT*>(certificate));
  // X509_free drops the one reference taken in NewCertContext; the certificate lives on while
  // others still hold it.
  X509_free(holder->certificate);
  if (holder->sent != nullptr) sk_X509_pop_free(holder->sent, X509_free);
  delete holder;
  return 1;
}

// Gives the names a certificate is valid for: the alternative DNS names and addresses, or the
// subject's common name if there are none. The result counts the terminators, so a caller can
// first ask with a null name and then pass a buffer of that size.
uint32_t CertGetNameStringA(const CertContextT* certificate, uint32_t type, uint32_t flags,
                            void* /*typePara*/, char* name, uint32_t size) {
  std::vector<std::string> names;
  const auto* holder = reinterpret_cast<const CertHolderT*>(certificate);
  if (holder != nullptr && holder->certificate != nullptr && type == kCertNameDnsType) {
    auto* alternatives = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(holder->certificate, NID_subject_alt_name, nullptr, nullptr));
    // Without the extension alternatives is null, for which the count is -1, and the loop does not
    // run.
    for (int i = 0; i < sk_GENERAL_NAME_num(alternatives); ++i) {
      const GENERAL_NAME* entry = sk_GENERAL_NAME_value(alternatives, i);
      if (entry->type == GEN_DNS) {
        const ASN1_IA5STRING* dns = entry->d.dNSName;
        names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                           static_cast<size_t>(ASN1_STRING_length(dns)));
      } else if (entry->type == GEN_IPADD) {
        const ASN1_OCTET_STRING* address = entry->d.iPAddress;
        char text[INET6_ADDRSTRLEN] = "";
        const int length = ASN1_STRING_length(address);
        // The length alone tells the address family: 4 bytes are IPv4, 16 are IPv6, and an entry
        // of another length is passed over.
        const int family = length == 4 ? AF_INET : (length == 16 ? AF_INET6 : AF_UNSPEC);
        if (family != AF_UNSPEC &&
            inet_ntop(family, ASN1_STRING_get0_data(address), text, sizeof text) != nullptr) {
          names.emplace_back(text);
        }
      }
    }
    GENERAL_NAMES_free(alternatives);
    // The common name counts only when no alternative name was found; it is not added to a list
    // that has any.
    if (names.empty()) {
      const X509_NAME* subject = X509_get_subject_name(holder->certificate);
      const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
      unsigned char* common = nullptr;
      const int length =
          at < 0 ? -1
                 : ASN1_STRING_to_UTF8(&common,
                                       X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
      // A negative length means no common name or a failed conversion. The converted text is
      // OpenSSL's allocation and is freed below after the copy.
      if (length >= 0) names.emplace_back(reinterpret_cast<char*>(common), length);
      OPENSSL_free(common);
    }
  }
  // A name of zeros would end the list early.
  std::erase_if(names, [](const std::string& one) {
    return one.empty() || one.find('\0') != std::string::npos;
  });
  if ((flags & kCertNameSearchAllNamesFlag) == 0 && names.size() > 1) names.resize(1);
  std::string text;
  // With the all-names flag "a" and "b" become a, zero, b, zero, and one more zero to end the
  // list, five bytes in all. Without the flag only the first name and its terminator remain, and
  // no name at all gives a single zero.
  for (const std::string& one : names) text.append(one).push_back('\0');
  if (text.empty() || (flags & kCertNameSearchAllNamesFlag) != 0) text.push_back('\0');
  if (name == nullptr || size == 0) return static_cast<uint32_t>(text.size());
  const size_t kept = std::min<size_t>(text.size(), size);
  std::memcpy(name, text.data(), kept);
  name[kept - 1] = '\0';
  // A cut list still needs its double zero. Six bytes "ab", zero, "c", zero, zero cut to four
  // would end in "c"; clearing the last two bytes leaves "ab" and a proper end.
  if (kept >= 2 && (flags & kCertNameSearchAllNamesFlag) != 0) name[kept - 2] = '\0';
  return static_cast<uint32_t>(kept);
}

// Of the configuration only the retrieval timeout is used; the trusted roots come from the default
// locations NewEngine loads.
int CertCreateCertificateChainEngine(const CertChainEngineConfigT* config, void** engine) {
  if (config == nullptr || engine == nullptr) return Fail(kComInvalidArg);
  EngineT* made = NewEngine(config->urlRetrievalTimeout);
  if (made == nullptr) return Fail(kComOutOfMemory);
  *engine = made;
  return 1;
}

void CertFreeCertificateChainEngine(void* engine) {
  auto* owned = static_cast<EngineT*>(engine);
  if (owned == nullptr) return;
  X509_STORE_free(owned->store);
  delete owned;
}

// Returns 1 whenever a chain could be built, however bad: the faults are in its trust status,
// which the caller has to read or pass to CertVerifyCertificateChainPolicy. The caller frees the
// chain with CertFreeCertificateChain.
int CertGetCertificateChain(void* engine, const CertContextT* certificate, const void* time,
                            void* /*additionalStore*/, const CertChainParaT* para, uint32_t flags,
                            void* /*reserved*/, const CertChainContextT** chain) {
  if (certificate == nullptr || chain == nullptr) return Fail(kComInvalidArg);
  *chain = nullptr;
  auto* holder = reinterpret_cast<const CertHolderT*>(certificate);
  EngineT* own = nullptr;
  auto* use = static_cast<EngineT*>(engine);
  // A null engine gets a temporary one for this call, remembered in own so that both ways out free
  // it while a caller's engine is left alone.
  if (use == nullptr) use = own = NewEngine(0);
  if (use == nullptr) return Fail(kComOutOfMemory);

  auto* made = new (std::nothrow) ChainT;
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  VerifyNotesT notes;
  bool ok = made != nullptr && ctx != nullptr &&
            X509_STORE_CTX_init(ctx, use->store, holder->certificate, holder->sent) == 1;
  if (ok) {
    X509_STORE_CTX_set_ex_data(ctx, NotesIndex(), &notes);
    // Must be in place before X509_verify_cert, or the verification would stop at the first error
    // and its notes be missing.
    X509_STORE_CTX_set_verify_cb(ctx, NoteError);
    // Without a time OpenSSL judges validity by the current one.
    if (time != nullptr) X509_STORE_CTX_set_time(ctx, 0, FileTimeToUnix(time));
    (void)X509_verify_cert(ctx);
    // Takes references of its own, since the context that built the chain is freed a few lines
    // down.
    made->certificates = X509_STORE_CTX_get1_chain(ctx);
    ok = made->certificates != nullptr;
  }
  X509_STORE_CTX_free(ctx);
  if (!ok) {
    // No certificates are held on this path: ok is false only if the chain was not obtained, so
    // deleting the record is enough.
    delete made;
    if (own != nullptr) CertFreeCertificateChainEngine(own);
    return Fail(kComOutOfMemory);
  }
  int count = sk_X509_num(made->certificates);
  made->status.assign(static_cast<size_t>(count), CertTrustStatusT{0, 0});
  // The depth OpenSSL reports is the index in the chain, leaf 0. The notes reach only as far as
  // the deepest error, so with an error at depth 0 alone the other elements keep their zeros.
  for (int i = 0; i < count && static_cast<size_t>(i) < notes.bits.size(); ++i) {
    made->status[i].errorStatus |= notes.bits[i];
  }
  // A chain that stops short of a self-issued certificate has no root.
  if (count > 0) {
    X509* top = sk_X509_value(made->certificates, count - 1);
    if (X509_check_issued(top, top) != X509_V_OK) {
      made->status[count - 1].errorStatus |= kCertTrustIsUntrustedRoot;
    }
  }
  if ((flags & kCertChainRevocationCheckChain) != 0) {
    // The call's own timeout wins, then the engine's, then the default: with 0 in para and 5000 in
    // the engine, 5000 applies. It is handed on for each list that is fetched.
    uint32_t timeout = para != nullptr && para->urlRetrievalTimeout != 0 ? para->urlRetrievalTimeout
                       : use->urlTimeout != 0                            ? use->urlTimeout
                                                                         : kDefaultUrlTimeoutMs;
    const std::vector<uint32_t> bits =
        ChainRevocationBits(made->certificates, timeout, &made->unreached);
    // Added to what the verification noted, so an element can be both expired and revoked.
    for (int i = 0; i < count; ++i) made->status[i].errorStatus |= bits[i];
  }
  uint32_t all = 0;
  for (int i = 0; i < count; ++i) {
    all |= made->status[i].errorStatus;
    if (made->firstErrorElement < 0 && made->status[i].errorStatus != 0)
      made->firstErrorElement = i;
  }
  made->context.size = sizeof(CertChainContextT);
  // The chain's status is the union of its elements' bits, which lets the policy test it first and
  // then look for the element.
  made->context.trustStatus = {all, 0};
  made->context.elements = static_cast<uint32_t>(count);
  made->context.elementStatus = made->status.data();
  made->context.internal = made;
  *chain = &made->context;
  if (own != nullptr) CertFreeCertificateChainEngine(own);
  return 1;
}

void CertFreeCertificateChain(const CertChainContextT* chain) {
  if (chain == nullptr) return;
  // The public context is a member of this record, so deleting the record releases it too, and
  // chain must not be used afterwards.
  auto* made = static_cast<ChainT*>(chain->internal);
  sk_X509_pop_free(made->certificates, X509_free);
  delete made;
}

// Hands out the lists as a run of zero-terminated texts closed by one more zero: a single text
// "ab" takes four bytes. As with CertGetNameStringA, a null text asks for the size.
uint32_t WyCertChainUnreachedRevocation(const CertChainContextT* chain, char* text, uint32_t size) {
  std::string list;
  if (chain != nullptr && chain->internal != nullptr) {
    for (const std::string& url : static_cast<const ChainT*>(chain->internal)->unreached)
      list.append(url).push_back('\0');
  }
  list.push_back('\0');
  // An empty list is still two zeros, so a reader that looks for the double zero finds it.
  if (list.size() == 1) list.push_back('\0');
  if (text == nullptr || size == 0) return static_cast<uint32_t>(list.size());
  const size_t kept = std::min<size_t>(list.size(), size);
  std::memcpy(text, list.data(), kept);
  text[kept - 1] = '\0';
  // Keeps the double zero at the end when the list was cut, at the price of the last characters
  // kept.
  if (kept >= 2) text[kept - 2] = '\0';
  return static_cast<uint32_t>(kept);
}

// Has the form of libcurl's SSL context callback: 0 lets the connection go on, anything else makes
// it fail. Only the hook is set here; the checking happens later, during the handshake.
int WyCurlRevocationCheck(void* /*curl*/, void* sslContext, void* user) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  auto* check = static_cast<WyRevocationCheckT*>(user);
  if (context == nullptr || check == nullptr) return 1;
  // Cleared so that a record used again does not show the outcome of an earlier connection.
  check->status = 0;
  check->unreached[0] = '\0';
  // OpenSSL keeps the bare pointer, so the record has to live as long as handshakes can run on
  // this context.
  SSL_CTX_set_cert_verify_callback(context, &VerifyWithRevocation, check);
  return 0;
}

// The result only says whether the question could be judged: a chain that fails the policy still
// returns 1, with the reason in status->error. Only missing arguments or another policy return 0.
int CertVerifyCertificateChainPolicy(uintptr_t policy, const CertChainContextT* chain,
                                     const CertChainPolicyParaT* para,
                                     CertChainPolicyStatusT* status) {
  if (chain == nullptr || status == nullptr) return Fail(kComInvalidArg);
  if (policy != kCertChainPolicySsl) return Fail(kComInvalidArg);
  auto* made = static_cast<const ChainT*>(chain->internal);
  status->error = 0;
  status->chainIndex = -1;
  status->elementIndex = -1;
  const SslExtraCertChainPolicyParaT* ssl =
      para != nullptr ? static_cast<const SslExtraCertChainPolicyParaT*>(para->extraPolicyPara)
                      : nullptr;
  uint32_t errors = chain->trustStatus.errorStatus;
  // The order a caller meets the faults in: trust first, then time, then
  // revocation, then the name.
  static const struct {
    uint32_t bit;
    int32_t status;
  } kOrder[] = {
      {kCertTrustIsNotSignatureValid, kTrustECertSignature},
      {kCertTrustIsUntrustedRoot, kCertEUntrustedRoot},
      {kCertTrustIsPartialChain, kCertEChaining},
      {kCertTrustIsNotTimeValid, kCertEExpired},
      {kCertTrustIsRevoked, kCryptERevoked},
      {kCertTrustIsOfflineRevocation, kCryptERevocationOffline},
      {kCertTrustRevocationStatusUnknown, kCryptERevocationOffline},
  };
  // The first fault in the table's order is the one reported, with the element nearest the leaf
  // that has it. A chain with an expired leaf and an untrusted root at index 2 gives
  // kCertEUntrustedRoot with element 2.
  for (const auto& step : kOrder) {
    if ((errors & step.bit) == 0) continue;
    status->error = static_cast<uint32_t>(step.status);
    status->chainIndex = 0;
    for (uint32_t i = 0; i < chain->elements; ++i) {
      if ((chain->elementStatus[i].errorStatus & step.bit) != 0) {
        status->elementIndex = static_cast<int32_t>(i);
        break;
      }
    }
    return 1;
  }
  // Reached only when none of the bits above is set. A missing or empty server name leaves the
  // name unchecked, and the result stays 0.
  if (ssl != nullptr && ssl->serverName != nullptr && *ssl->serverName != u'\0' &&
      sk_X509_num(made->certificates) > 0) {
    std::string name = RegUtf8(std::u16string_view(ssl->serverName));
    // X509_check_ip_asc does not take brackets, so an IPv6 name from a URL loses them here.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
      name = name.substr(1, name.size() - 2);
    X509* leaf = sk_X509_value(made->certificates, 0);
    // An address is compared with the certificate's address entries, a name with its host names.
    // The flag refuses patterns such as "w*.example.com", while a whole-label "*.example.com"
    // still matches.
    int match = IsAddressLiteral(name)
                    ? X509_check_ip_asc(leaf, name.c_str(), 0)
                    : X509_check_host(leaf, name.c_str(), name.size(),
                                      X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr);
    // Both a mismatch (0) and an error inside OpenSSL (negative) count as no match.
    if (match != 1) {
      status->error = static_cast<uint32_t>(kCertECnNoMatch);
      status->chainIndex = 0;
      status->elementIndex = 0;
    }
  }
  return 1;
}

}  // extern "C"

namespace {

// Brings functions of different types to the one pointer type the table stores. Whoever looks a
// function up has to cast it back to its exact type before calling.
template <typename FunctionT>
void* Address(FunctionT function) {
  return reinterpret_cast<void*>(function);
}

// The names callers can look up in this library. A new call has to be entered here as well, since
// being defined above does not put it in the table.
const LibrarySymbolT kCrypt32Table[] = {
    {"CertCreateCertificateChainEngine", Address(&CertCreateCertificateChainEngine)},
    {"CertFreeCertificateChainEngine", Address(&CertFreeCertificateChainEngine)},
    {"CertGetCertificateChain", Address(&CertGetCertificateChain)},
    {"CertFreeCertificateChain", Address(&CertFreeCertificateChain)},
    {"CertVerifyCertificateChainPolicy", Address(&CertVerifyCertificateChainPolicy)},
    {"CertFreeCertificateContext", Address(&CertFreeCertificateContext)},
    {"CertGetNameStringA", Address(&CertGetNameStringA)},
    {"WyCertChainUnreachedRevocation", Address(&WyCertChainUnreachedRevocation)},
    {"WyCurlRevocationCheck", Address(&WyCurlRevocationCheck)},
};

}  // namespace

// Lends out the static table, which is not to be freed. It has no closing entry, so a caller needs
// count to know where it ends.
extern "C" __attribute__((visibility("default"))) const LibrarySymbolT* WyCrypt32Table(
    size_t* count) {
  if (count != nullptr) *count = std::size(kCrypt32Table);
  return kCrypt32Table;
}

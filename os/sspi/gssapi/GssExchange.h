// Token exchanges of the Negotiate and NTLM security packages over GSSAPI.
//
// Negotiate is SPNEGO (Kerberos first, NTLM when the peer or the
// credentials call for it); NTLM is the NTLM mechanism on its own. Both
// come from the system's GSSAPI library and the mechanisms configured for
// it, so a machine without them still runs everything else: the library
// that holds this code is loaded only when one of the packages is named.
//
// Credentials are the caller's default ones (the Kerberos ticket cache,
// NTLM_USER_FILE) or an explicit identity (user, domain, password), which
// becomes "user@domain" for Negotiate and "domain\user" for NTLM.
//
// Results are SSPI statuses: 0, kSecIContinueNeeded, or an error; a
// missing ticket or user file is kSecENoCredentials whichever call finds
// out, an unusable peer token kSecEInvalidToken, a mechanism GSSAPI does
// not have kSecESecpkgNotFound. Where the default credentials of
// Negotiate fail, a ticket that cannot serve is told as what keeps it
// from serving: kSecETicketExpired, kSecETicketOtherRealm. Nothing here records a name, password or
// token anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class GssMechE { kNegotiate, kNtlm };

// The ticket cache this run's default Kerberos credentials come from:
// the one Kerberos would use (KRB5CCNAME, krb5.conf's default_ccache_name,
// or its own default "FILE:/tmp/krb5cc_%{uid}"), judged the first time
// it is asked for (ChooseTicketCache, os/process/LibraryEnvironment.h;
// each name once), so that another account's FIFO or file at that name
// is never opened; empty where Kerberos cannot say.
std::string GssOwnTicketCache();
// Hands GSSAPI that cache for the calls the calling thread makes (each
// exchange below does so on every thread it calls GSSAPI on; libcurl's
// Negotiate, which calls GSSAPI itself, has its thread do so first).
void GssUseOwnTicketCache();

// The largest token either package sends (cbMaxToken).
inline constexpr uint32_t kGssMaxToken = 65535;

struct GssIdentityT {
  std::string user;
  std::string domain;
  std::string password;
};

struct GssCredentialT;

// Outbound credentials of one package. Contexts made from them keep them
// alive, so a credential may be released while its contexts run on.
class GssCredentialC {
 public:
  // identity: null for the default credentials. Returns 0 with *out set,
  // or kSecENoCredentials, kSecESecpkgNotFound, kSecEInternalError.
  [[nodiscard]] static int32_t Acquire(GssMechE mech, const GssIdentityT* identity,
                                       std::unique_ptr<GssCredentialC>* out);
  ~GssCredentialC();
  GssCredentialC(const GssCredentialC&) = delete;
  GssCredentialC& operator=(const GssCredentialC&) = delete;

  GssMechE Mech() const { return mech_; }
  std::shared_ptr<GssCredentialT> Shared() const { return cred_; }

 private:
  GssCredentialC(GssMechE mech, std::shared_ptr<GssCredentialT> cred)
      : mech_(mech), cred_(std::move(cred)) {}
  GssMechE mech_;
  std::shared_ptr<GssCredentialT> cred_;
};

// One client context: Step is called once per leg.
class GssContextC {
 public:
  GssContextC(GssMechE mech, std::shared_ptr<GssCredentialT> cred);
  ~GssContextC();
  GssContextC(const GssContextC&) = delete;
  GssContextC& operator=(const GssContextC&) = delete;

  // target: the service as SSPI names it ("HTTP/host"; "HTTP@host" is taken
  // too), empty for none (NTLM needs none). request: ISC_REQ_* bits (those
  // GSSAPI knows are passed on). input: the peer's token, empty on the
  // first leg. Fills *output (possibly empty) and returns 0 once the
  // context is complete, kSecIContinueNeeded when the peer must answer, or
  // an error (the context is then unusable).
  [[nodiscard]] int32_t Step(const std::string& target, uint32_t request, const uint8_t* input,
                             size_t inputLength, std::vector<uint8_t>* output);

  bool Complete() const { return complete_; }
  // The mechanism that carries the exchange once known: "Kerberos",
  // "NTLM", or empty.
  std::string NegotiatedPackage() const;

 private:
  struct StateT;
  GssMechE mech_;
  std::shared_ptr<GssCredentialT> cred_;
  // Shared with a step the run stopped waiting for, which goes on alone.
  std::shared_ptr<StateT> state_;
  bool complete_ = false;
  bool failed_ = false;
};

// What keeps the ticket in the default credentials cache from serving
// target (the service as Step takes it; empty: any service):
// kSecETicketExpired when its ticket-granting ticket has ended,
// kSecETicketOtherRealm when it is of another realm than the one the
// target's host belongs to, else 0 (no fault found, or no cache).
int32_t GssDefaultTicketFault(const std::string& target);

// The SSPI status of a GSSAPI result (major, minor). acquiring: the result
// of a credential acquisition (where any failure means none to use).
int32_t GssStatusToSspi(uint32_t major, uint32_t minor, bool acquiring);

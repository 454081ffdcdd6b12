// GSSAPI token exchanges for the Negotiate and NTLM packages.
#include "os/sspi/gssapi/GssExchange.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5/krb5.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/process/LibraryEnvironment.h"
#include "os/process/ProcessStop.h"
#include "os/sspi/KdcWaits.h"
#include "os/status/StatusCodes.h"

namespace {

// Mechanism object identifiers (DER contents).
gss_OID_desc kSpnegoOid = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
gss_OID_desc kNtlmOid = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};
const gss_OID_desc kKrb5Oid = {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")};
// Kerberos under the identifier older peers use for it.
const gss_OID_desc kKrb5OldOid = {9, const_cast<char*>("\x2a\x86\x48\x82\xf7\x12\x01\x02\x02")};

gss_OID MechOid(GssMechE mech) { return mech == GssMechE::kNegotiate ? &kSpnegoOid : &kNtlmOid; }

bool SameOid(const gss_OID_desc* a, const gss_OID_desc* b) {
  return a != nullptr && b != nullptr && a->length == b->length &&
         std::memcmp(a->elements, b->elements, a->length) == 0;
}

// Context requests GSSAPI has a flag for (ISC_REQ_* bit, GSS flag).
constexpr struct {
  uint32_t request;
  OM_uint32 flag;
} kRequestFlags[] = {
    {0x1, GSS_C_DELEG_FLAG},    {0x2, GSS_C_MUTUAL_FLAG}, {0x4, GSS_C_REPLAY_FLAG},
    {0x8, GSS_C_SEQUENCE_FLAG}, {0x10, GSS_C_CONF_FLAG},  {0x10000, GSS_C_INTEG_FLAG},
};

OM_uint32 GssFlags(uint32_t request) {
  OM_uint32 flags = 0;
  for (const auto& f : kRequestFlags) {
    if ((request & f.request) != 0) flags |= f.flag;
  }
  return flags;
}

// A name released when it goes out of scope.
struct NameT {
  gss_name_t name = GSS_C_NO_NAME;
  ~NameT() {
    OM_uint32 minor = 0;
    if (name != GSS_C_NO_NAME) gss_release_name(&minor, &name);
  }
};

OM_uint32 ImportName(const std::string& text, gss_OID type, NameT* out, OM_uint32* minor) {
  gss_buffer_desc buffer{text.size(), const_cast<char*>(text.data())};
  return gss_import_name(minor, &buffer, type, &out->name);
}

// SSPI's "HTTP/host" is GSSAPI's host-based "HTTP@host".
std::string HostBasedName(const std::string& target) {
  std::string name = target;
  size_t slash = name.find('/');
  if (slash != std::string::npos && name.find('@') == std::string::npos) name[slash] = '@';
  return name;
}

// The host of a target "service/host" or "service@host" (a port after
// the host is no part of it).
std::string TargetHost(const std::string& target) {
  const size_t at = target.find_first_of("/@");
  std::string host = at == std::string::npos ? std::string() : target.substr(at + 1);
  const size_t port = host.find(':');
  if (port != std::string::npos) host.resize(port);
  return host;
}

std::string RealmOf(krb5_const_principal principal) {
  return std::string(principal->realm.data, principal->realm.length);
}

// The realm krb5.conf (or its fallback rules) gives host; empty when none.
std::string HostRealm(krb5_context context, const std::string& host) {
  std::string realm;
  char** realms = nullptr;
  if (krb5_get_host_realm(context, host.c_str(), &realms) == 0 && realms != nullptr &&
      realms[0] != nullptr) {
    realm = realms[0];
  }
  if (realms != nullptr) krb5_free_host_realm(context, realms);
  if (!realm.empty()) return realm;
  // No mapping of its own (the referral realm): the host's domain, else
  // the default realm.
  krb5_data name{};
  name.data = const_cast<char*>(host.data());
  name.length = static_cast<unsigned int>(host.size());
  realms = nullptr;
  if (krb5_get_fallback_host_realm(context, &name, &realms) == 0 && realms != nullptr &&
      realms[0] != nullptr) {
    realm = realms[0];
  }
  if (realms != nullptr) krb5_free_host_realm(context, realms);
  return realm;
}

// The end of the newest ticket-granting ticket of the cache's own realm;
// 0 when it holds none.
krb5_timestamp TicketGrantingEnd(krb5_context context, krb5_ccache cache,
                                 const std::string& realm) {
  krb5_timestamp newest = 0;
  krb5_cc_cursor cursor = nullptr;
  if (krb5_cc_start_seq_get(context, cache, &cursor) != 0) return 0;
  krb5_creds creds;
  while (krb5_cc_next_cred(context, cache, &cursor, &creds) == 0) {
    const krb5_principal server = creds.server;
    if (server != nullptr && server->length == 2 &&
        std::string(server->data[0].data, server->data[0].length) == "krbtgt" &&
        std::string(server->data[1].data, server->data[1].length) == realm &&
        RealmOf(server) == realm && creds.times.endtime > newest) {
      newest = creds.times.endtime;
    }
    krb5_free_cred_contents(context, &creds);
  }
  (void)krb5_cc_end_seq_get(context, cache, &cursor);
  return newest;
}

// One call that may wait for the KDC, on a thread of its own.
struct KdcCallT {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
};

// Runs work on a thread of its own and waits for it as KdcWaits.h says:
// true once it finished; false when the bound passed or the run was told
// to stop first. The thread then finishes alone, so work owns (shares)
// everything it touches.
bool RunBoundedKdcCall(std::function<void()> work) {
  auto call = std::make_shared<KdcCallT>();
  try {
    std::thread([call, work = std::move(work)] {
      work();
      std::lock_guard<std::mutex> guard(call->lock);
      call->finished = true;
      call->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  const int64_t bound = KdcWaitBound();
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> guard(call->lock);
  for (;;) {
    if (call->done.wait_for(guard, std::chrono::milliseconds(100),
                            [&call] { return call->finished; })) {
      return true;
    }
    if (ProcessWaitsEnd()) return false;
    if (bound > 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(bound)) {
      return false;
    }
  }
}

// The KDC gave no answer for what (a ticket for a server, a login): the
// run remembers it, says so once, and later calls that would ask it fail
// at once.
int32_t KdcGaveNoAnswer(const std::string& what) {
  if (!KdcSilent()) {
    SetKdcSilent(true);
    const int64_t bound = KdcWaitBound();
    const std::string within = ProcessWaitsEnd() ? std::string(" before the run was stopped")
                               : bound > 0
                                   ? " within " + std::to_string((bound + 999) / 1000) + " s"
                                   : std::string();
    OsDiagnostic(OsDiagnosticE::kWarning, "The Kerberos KDC did not answer" + within + " (" + what +
                                              "); it is not asked again during this run");
  }
  return ProcessWaitsEnd() ? kNetErrStopped : kNetErrTimedOut;
}

// Whether a GSSAPI failure is the KDC's silence (the library gave up on
// every KDC of the realm).
bool KdcUnreachable(OM_uint32 major, OM_uint32 minor) {
  return GSS_ERROR(major) && static_cast<krb5_error_code>(minor) == KRB5_KDC_UNREACH;
}

}  // namespace

std::string GssOwnTicketCache() {
  krb5_context context = nullptr;
  if (krb5_init_context(&context) != 0) return {};
  const char* named = krb5_cc_default_name(context);
  const std::string name = named != nullptr ? named : "";
  krb5_free_context(context);
  if (name.empty()) return {};
  // Each name Kerberos gives is judged once, when it is first asked for
  // (its line said once); a setting changed since names another.
  static std::mutex lock;
  static auto* judged = new std::map<std::string, std::string>();
  std::lock_guard<std::mutex> guard(lock);
  const auto known = judged->find(name);
  if (known != judged->end()) return known->second;
  const char* set = std::getenv("KRB5CCNAME");
  const std::string own = ChooseTicketCache(name, set != nullptr && *set != '\0').set;
  judged->emplace(name, own);
  return own;
}

void GssUseOwnTicketCache() {
  const std::string own = GssOwnTicketCache();
  if (own.empty()) return;
  OM_uint32 minor = 0;
  (void)gss_krb5_ccache_name(&minor, own.c_str(), nullptr);
}

int32_t GssDefaultTicketFault(const std::string& target) {
  krb5_context context = nullptr;
  if (krb5_init_context(&context) != 0) return 0;
  int32_t fault = 0;
  krb5_ccache cache = nullptr;
  krb5_principal me = nullptr;
  const std::string own = GssOwnTicketCache();
  const krb5_error_code opened = own.empty() ? krb5_cc_default(context, &cache)
                                             : krb5_cc_resolve(context, own.c_str(), &cache);
  if (opened == 0 && krb5_cc_get_principal(context, cache, &me) == 0) {
    const std::string realm = RealmOf(me);
    const krb5_timestamp end = TicketGrantingEnd(context, cache, realm);
    const std::string host = TargetHost(target);
    if (end != 0 && static_cast<time_t>(end) <= time(nullptr)) {
      fault = kSecETicketExpired;
    } else if (!host.empty()) {
      const std::string served = HostRealm(context, host);
      if (!served.empty() && served != realm) fault = kSecETicketOtherRealm;
    }
  }
  if (me != nullptr) krb5_free_principal(context, me);
  if (cache != nullptr) (void)krb5_cc_close(context, cache);
  krb5_free_context(context);
  return fault;
}

struct GssCredentialT {
  gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
  // Negotiate's default credentials: a failure may be the ticket's.
  bool defaultTicket = false;
  ~GssCredentialT() {
    OM_uint32 minor = 0;
    if (cred != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &cred);
  }
};

int32_t GssStatusToSspi(uint32_t major, uint32_t minor, bool acquiring) {
  OM_uint32 routine = GSS_ROUTINE_ERROR(major);
  if (routine == 0) {
    return (major & GSS_S_CONTINUE_NEEDED) != 0 ? kSecIContinueNeeded : 0;
  }
  auto code = static_cast<int32_t>(minor);
  switch (routine) {
    case GSS_S_NO_CRED:
    case GSS_S_CREDENTIALS_EXPIRED:
    case GSS_S_DEFECTIVE_CREDENTIAL:
      return kSecENoCredentials;
    case GSS_S_BAD_MECH:
    case GSS_S_UNAVAILABLE:
      return kSecESecpkgNotFound;
    case GSS_S_DEFECTIVE_TOKEN:
    case GSS_S_BAD_SIG:
    case GSS_S_DUPLICATE_TOKEN:
    case GSS_S_OLD_TOKEN:
    case GSS_S_UNSEQ_TOKEN:
    case GSS_S_GAP_TOKEN:
      return kSecEInvalidToken;
    case GSS_S_BAD_NAME:
    case GSS_S_BAD_NAMETYPE:
      return kSecETargetUnknown;
    default:
      break;
  }
  // A general failure: the mechanism's own code tells more.
  switch (code) {
    case KRB5_FCC_NOFILE:
    case KRB5_CC_NOTFOUND:
    case KRB5_CC_NOSUPP:
    case KRB5KRB_AP_ERR_TKT_EXPIRED:
      return kSecENoCredentials;
    case KRB5KDC_ERR_PREAUTH_FAILED:
    case KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN:
    case KRB5KRB_AP_ERR_BAD_INTEGRITY:
      return kSecELogonDenied;
    case KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN:
      return kSecETargetUnknown;
    default:
      break;
  }
  // Default credentials that cannot be had (no user file for NTLM, for
  // one) are none to use.
  return acquiring ? kSecENoCredentials : kSecEInternalError;
}

int32_t GssCredentialC::Acquire(GssMechE mech, const GssIdentityT* identity,
                                std::unique_ptr<GssCredentialC>* out) {
  out->reset();
  auto cred = std::make_shared<GssCredentialT>();
  gss_OID_set_desc mechs{1, MechOid(mech)};
  OM_uint32 minor = 0;
  OM_uint32 major = 0;
  // The ticket cache judged the run's own, never one Kerberos would open
  // by a name of its own.
  GssUseOwnTicketCache();
  if (identity == nullptr) {
    major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs, GSS_C_INITIATE,
                             &cred->cred, nullptr, nullptr);
  } else {
    std::string text;
    if (identity->domain.empty()) {
      text = identity->user;
    } else if (mech == GssMechE::kNtlm) {
      text = identity->domain + "\\" + identity->user;
    } else {
      text = identity->user + "@" + identity->domain;
    }
    NameT name;
    major = ImportName(text, GSS_C_NT_USER_NAME, &name, &minor);
    if (GSS_ERROR(major)) return kSecENoCredentials;
    if (mech == GssMechE::kNtlm) {
      gss_buffer_desc password{identity->password.size(),
                               const_cast<char*>(identity->password.data())};
      major = gss_acquire_cred_with_password(&minor, name.name, &password, GSS_C_INDEFINITE, &mechs,
                                             GSS_C_INITIATE, &cred->cred, nullptr, nullptr);
    } else {
      // Kerberos logs in at the KDC: a wait of its own, bounded, and not
      // begun at all once the KDC gave no answer.
      if (KdcSilent()) return KdcGaveNoAnswer("the login of '" + text + "'");
      struct LoginT {
        NameT name;
        std::string password;
        gss_OID_desc mech;
        OM_uint32 major = 0;
        OM_uint32 minor = 0;
        std::shared_ptr<GssCredentialT> cred;
        ~LoginT() {
          volatile char* p = password.data();
          for (size_t i = 0; i < password.size(); ++i) p[i] = 0;
        }
      };
      auto login = std::make_shared<LoginT>();
      std::swap(login->name.name, name.name);
      login->password = identity->password;
      login->mech = *MechOid(mech);
      login->cred = cred;
      const bool ended = RunBoundedKdcCall([login] {
        GssUseOwnTicketCache();
        gss_OID_set_desc set{1, &login->mech};
        gss_buffer_desc password{login->password.size(), login->password.data()};
        login->major = gss_acquire_cred_with_password(&login->minor, login->name.name, &password,
                                                      GSS_C_INDEFINITE, &set, GSS_C_INITIATE,
                                                      &login->cred->cred, nullptr, nullptr);
      });
      if (!ended) {
        // The thread keeps what it writes to; this credential is none.
        return KdcGaveNoAnswer("the login of '" + text + "'");
      }
      major = login->major;
      minor = login->minor;
      if (KdcUnreachable(major, minor)) return KdcGaveNoAnswer("the login of '" + text + "'");
    }
  }
  if (GSS_ERROR(major)) {
    const int32_t status = GssStatusToSspi(major, minor, true);
    if (identity == nullptr && mech == GssMechE::kNegotiate) {
      const int32_t fault = GssDefaultTicketFault("");
      if (fault != 0) return fault;
    }
    return status;
  }
  cred->defaultTicket = identity == nullptr && mech == GssMechE::kNegotiate;
  out->reset(new GssCredentialC(mech, std::move(cred)));
  return 0;
}

GssCredentialC::~GssCredentialC() = default;

struct GssContextC::StateT {
  gss_ctx_id_t context = GSS_C_NO_CONTEXT;
  gss_OID actual = GSS_C_NO_OID;
  ~StateT() {
    OM_uint32 minor = 0;
    if (context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
  }
};

GssContextC::GssContextC(GssMechE mech, std::shared_ptr<GssCredentialT> cred)
    : mech_(mech), cred_(std::move(cred)), state_(std::make_shared<StateT>()) {}

GssContextC::~GssContextC() = default;

int32_t GssContextC::Step(const std::string& target, uint32_t request, const uint8_t* input,
                          size_t inputLength, std::vector<uint8_t>* output) {
  output->clear();
  if (failed_ || complete_) return kSecEInvalidHandle;
  OM_uint32 minor = 0;
  NameT name;
  // NTLM needs no target; GSSAPI wants one all the same: the local host.
  std::string service = target.empty() ? std::string("HTTP") : HostBasedName(target);
  OM_uint32 major = ImportName(service, GSS_C_NT_HOSTBASED_SERVICE, &name, &minor);
  if (GSS_ERROR(major)) {
    failed_ = true;
    return kSecETargetUnknown;
  }
  bool first = state_->context == GSS_C_NO_CONTEXT;
  // Kerberos may ask the KDC for a ticket for the server: the step runs
  // bounded (KdcWaits.h), and not at all once the KDC gave no answer.
  const bool kerberos = mech_ == GssMechE::kNegotiate;
  if (kerberos && KdcSilent()) {
    failed_ = true;
    return KdcGaveNoAnswer("a ticket for '" + service + "'");
  }
  struct StepT {
    std::shared_ptr<StateT> state;
    std::shared_ptr<GssCredentialT> cred;
    NameT name;
    std::vector<uint8_t> input;
    bool noInput = false;
    gss_OID mech = GSS_C_NO_OID;
    OM_uint32 flags = 0;
    OM_uint32 major = 0;
    OM_uint32 minor = 0;
    std::vector<uint8_t> output;
    void Run() {
      // Each thread names the cache for its own calls.
      GssUseOwnTicketCache();
      gss_buffer_desc in{input.size(), input.data()};
      gss_buffer_desc out{0, nullptr};
      major = gss_init_sec_context(&minor, cred ? cred->cred : GSS_C_NO_CREDENTIAL, &state->context,
                                   name.name, mech, flags, GSS_C_INDEFINITE,
                                   GSS_C_NO_CHANNEL_BINDINGS, noInput ? GSS_C_NO_BUFFER : &in,
                                   &state->actual, &out, nullptr, nullptr);
      if (out.length != 0) {
        const auto* bytes = static_cast<const uint8_t*>(out.value);
        output.assign(bytes, bytes + out.length);
      }
      OM_uint32 ignored = 0;
      gss_release_buffer(&ignored, &out);
    }
  };
  auto step = std::make_shared<StepT>();
  step->state = state_;
  step->cred = cred_;
  std::swap(step->name.name, name.name);
  if (input != nullptr) step->input.assign(input, input + inputLength);
  step->noInput = first && inputLength == 0;
  step->mech = MechOid(mech_);
  step->flags = GssFlags(request);
  if (!kerberos) {
    step->Run();
  } else if (!RunBoundedKdcCall([step] { step->Run(); })) {
    // The thread keeps the context it works on; this one is spent.
    failed_ = true;
    state_ = std::make_shared<StateT>();
    return KdcGaveNoAnswer("a ticket for '" + service + "'");
  }
  major = step->major;
  minor = step->minor;
  *output = std::move(step->output);
  if (kerberos && KdcUnreachable(major, minor)) {
    failed_ = true;
    output->clear();
    return KdcGaveNoAnswer("a ticket for '" + service + "'");
  }
  if (GSS_ERROR(major)) {
    failed_ = true;
    output->clear();
    const int32_t status = GssStatusToSspi(major, minor, false);
    const bool defaultTicket =
        cred_ != nullptr ? cred_->defaultTicket : mech_ == GssMechE::kNegotiate;
    if (first && defaultTicket) {
      // The ticket gave no first token: what keeps it from serving this
      // server says more than the mechanism's failure.
      const int32_t fault = GssDefaultTicketFault(target);
      if (fault != 0) return fault;
    }
    return status;
  }
  if (output->size() > kGssMaxToken) {
    failed_ = true;
    output->clear();
    return kSecEBufferTooSmall;
  }
  if ((major & GSS_S_CONTINUE_NEEDED) != 0) return kSecIContinueNeeded;
  complete_ = true;
  return 0;
}

std::string GssContextC::NegotiatedPackage() const {
  if (SameOid(state_->actual, &kKrb5Oid) || SameOid(state_->actual, &kKrb5OldOid)) {
    return "Kerberos";
  }
  if (SameOid(state_->actual, &kNtlmOid)) return "NTLM";
  return {};
}

/*
 * Wraps the Windows security package (SSPI) and the certificate functions of crypt32, both loaded
 * at run time, to run the client side of TLS. A channel gets a credential through
 * AcquireCredentials or ShareCredentialsOf, then InitializeContext is called with each batch of
 * peer data until it stops returning 1. The last step checks the server's certificate through the
 * process-wide Crypt32ProxyC, and after that EncryptMessage and DecryptMessage work on records in
 * the caller's buffers. Shutdown produces the closing token. Handles, function table and stream
 * sizes live in the channel's SChannelInterfaceC, and outgoing bytes are appended to a vector the
 * caller owns.
 */
#include "uploader/net/tls/SChannelC.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "common/trace/TraceVarRefC.h"
#include "os/errors/Win32Error.h"
#include "os/libraries/Libraries.h"
#include "os/registry/RegNames.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "os/version/OsVersion.h"
#include "uploader/net/streams/StreamC.h"

namespace {

TraceVarRefC g_channelTrace("Communication/Network/Library/Detail/SChannel");

constexpr uint32_t kClientFlag = 1;
constexpr uint32_t kConfidentialityFlag = 0x10;
// The largest handshake token the secure channel of Windows 95/98/ME hands
// over.
constexpr uint32_t kWin9xTokenLimit = 0xFFFF;

// Accepts null because the first handshake step has no input buffers to trace.
void TraceBuffers(SChannelBuffers* buffers) {
  if (buffers == nullptr) return;
  for (size_t i = 0; i < buffers->Count(); ++i) {
    NetTrace(g_channelTrace, "\tType %d, Size %ld\n",
             ArgListC()
                 .Add(static_cast<int>((*buffers)[i].type))
                 .Add(static_cast<long>((*buffers)[i].size)));
  }
}

// SSPI marks a handle as unset with all bits one in both halves; zero is not the unset value.
bool IsNone(const SecHandleT& handle) {
  return handle.lower == ~uintptr_t{0} && handle.upper == ~uintptr_t{0};
}

// A setting of the network interface equal to word in any case.
bool NetParamIs(const char* name, const char* word) {
  // An absent setting equals no word, so the word a caller tests for is the one that departs from
  // the default: certificate checking stays on unless set to "false", revocation checking stays
  // off unless set to "true".
  const char* value = GetNetParam(name);
  return value != nullptr && strcasecmp(value, word) == 0;
}

}  // namespace

// Makes room for more bytes after the first used ones, where used must not exceed the buffer's
// size. The vector's size serves as capacity, and the caller tracks the filled length separately.
// Doubling keeps repeated appends cheap: with size 4096, used 4000 and more 300, only 96 bytes are
// free, so the buffer grows to 8192. An empty buffer starts at exactly more, since doubling zero
// would not end. Growth can move the data, so pointers into the buffer must be taken again
// afterwards.
void ReserveBytes(std::vector<uint8_t>* buffer, size_t used, size_t more) {
  if (buffer->size() - used >= more) return;
  size_t size = buffer->empty() ? more : buffer->size();
  while (size - used < more) size *= 2;
  buffer->resize(size);
}

SChannelInterfaceC::SChannelInterfaceC() = default;

SChannelInterfaceC::~SChannelInterfaceC() {
  // Unloading invalidates the function table, so handles made through it must be released before
  // this runs.
  if (library != nullptr) OsFreeLibrary(library);
}

// Picks the security library by Windows version and fetches its function table. If the library or
// its entry point is missing, table_ is left as it was, and the channel methods report
// kSecESecpkgNotFound when it is null.
void SChannelInterfaceC::Load() {
  OsVersionInfoT version{};
  version.size = kOsVersionInfoSize;
  bool known = GetVersionExA(&version);
  // Platform 2 is the NT family and platform 1 is Windows 95/98/ME. If the version query fails,
  // both tests are false and the code takes the path for current systems.
  bool nt4 = known && version.platformId == 2 && version.majorVersion == 4;
  win9x = known && version.platformId == 1;
  library = OsLoadLibrary(nt4 ? "security.dll" : "secur32.dll");
  if (library == nullptr) return;
  // The A entry point returns the table whose functions take char strings, which is why package
  // and server names are passed unconverted.
  auto init = reinterpret_cast<SecurityFunctionTableAT* (*)()>(
      OsGetProcAddress(library, "InitSecurityInterfaceA"));
  if (init != nullptr) table_ = init();
}

SChannelBuffers::SChannelBuffers() {
  version = kSecBufferVersion;
  count = 0;
  buffers = nullptr;
}

// Empties the list so that the same object can describe another call; the bytes the entries
// pointed at are not touched.
void SChannelBuffers::Clear() {
  entries_.clear();
  count = 0;
  buffers = nullptr;
}

// Appends a descriptor without copying data, so the memory must outlive the call that uses it. The
// push may move entries_, so buffers is set again each time; a pointer to an earlier entry may no
// longer hold after another Add.
void SChannelBuffers::Add(uint32_t type, void* data, uint32_t size) {
  entries_.push_back(SecBufferT{size, type, data});
  count = static_cast<uint32_t>(entries_.size());
  buffers = entries_.data();
}

// One instance serves the whole process, lastError_ included, so a caller must read LastError()
// before the next proxied call.
Crypt32ProxyC& Crypt32ProxyC::Get() {
  static Crypt32ProxyC proxy;
  return proxy;
}

Crypt32ProxyC::Crypt32ProxyC() {
  library_ = OsLoadLibrary("crypt32.dll");
  if (library_ == nullptr) return;
  // Each function is looked up on its own and may come back null. A missing one then fails only
  // the calls that need it, not the whole proxy.
  auto find = [this](const char* name) { return OsGetProcAddress(library_, name); };
  createEngine_ =
      reinterpret_cast<decltype(createEngine_)>(find("CertCreateCertificateChainEngine"));
  freeEngine_ = reinterpret_cast<decltype(freeEngine_)>(find("CertFreeCertificateChainEngine"));
  getChain_ = reinterpret_cast<decltype(getChain_)>(find("CertGetCertificateChain"));
  freeChain_ = reinterpret_cast<decltype(freeChain_)>(find("CertFreeCertificateChain"));
  verifyPolicy_ =
      reinterpret_cast<decltype(verifyPolicy_)>(find("CertVerifyCertificateChainPolicy"));
  freeContext_ = reinterpret_cast<decltype(freeContext_)>(find("CertFreeCertificateContext"));
  getNames_ = reinterpret_cast<decltype(getNames_)>(find("CertGetNameStringA"));
  getUnreached_ = reinterpret_cast<decltype(getUnreached_)>(find("WyCertChainUnreachedRevocation"));
  curlRevocationCheck_ =
      reinterpret_cast<decltype(curlRevocationCheck_)>(find("WyCurlRevocationCheck"));
}

Crypt32ProxyC::~Crypt32ProxyC() {
  if (library_ != nullptr) OsFreeLibrary(library_);
}

// Gate before a proxied call: false means the call must not be made, and lastError_ then says
// whether the library or just this function is absent. The missing argument is the status to
// report for the latter.
bool Crypt32ProxyC::Ready(void* function, int32_t missing) {
  // Clearing the thread's error first keeps a leftover code from an earlier call from being taken
  // for the reason of this one.
  SetLastError(0);
  lastError_ = 0;
  if (library_ == nullptr) {
    lastError_ = kNetErrCrypt32Missing;
    return false;
  }
  if (function == nullptr) {
    lastError_ = missing;
    return false;
  }
  return true;
}

namespace {

// The last error of a failed call as a status: positive values are Win32
// errors.
int32_t LastErrorStatus() {
  uint32_t error = GetLastError();
  auto status = static_cast<int32_t>(error);
  // The result is negative for any input, so a failed call cannot read as success. Error 5 becomes
  // 0x80070005, a code such as 0x800B0109 is already negative and passes unchanged, and 0, a
  // failure that set no error, becomes kComFail.
  return status > 0 ? HresultFromWin32(error) : (status == 0 ? kComFail : status);
}

}  // namespace

// On true the caller owns the engine and must hand it to FreeChainEngine. On false the reason is
// in LastError(), as with GetChain and VerifyChainPolicy.
bool Crypt32ProxyC::CreateChainEngine(const CertChainEngineConfigT* config, void** engine) {
  if (!Ready(reinterpret_cast<void*>(createEngine_), kNetErrNoCreateChainEngine)) return false;
  if (createEngine_(config, engine) != 0) return true;
  lastError_ = LastErrorStatus();
  return false;
}

void Crypt32ProxyC::FreeChainEngine(void* engine) {
  // The releasing calls pass through Ready too and so reset lastError_; a caller that wants the
  // reason of an earlier failure must copy it before cleaning up.
  if (Ready(reinterpret_cast<void*>(freeEngine_), kNetErrNoFreeChainEngine)) freeEngine_(engine);
}

// On true the chain belongs to the caller until FreeChain. A null engine selects the default chain
// engine, and a null time means the current time.
bool Crypt32ProxyC::GetChain(void* engine, const CertContextT* certificate, const void* time,
                             void* store, const CertChainParaT* para, uint32_t flags,
                             const CertChainContextT** chain) {
  if (!Ready(reinterpret_cast<void*>(getChain_), kNetErrNoGetChain)) return false;
  if (getChain_(engine, certificate, time, store, para, flags, nullptr, chain) != 0) return true;
  lastError_ = LastErrorStatus();
  return false;
}

void Crypt32ProxyC::FreeChain(const CertChainContextT* chain) {
  if (Ready(reinterpret_cast<void*>(freeChain_), kNetErrNoFreeChain)) freeChain_(chain);
}

// True says only that the check could be carried out. The verdict on the certificate is in
// status->error, where 0 means accepted, so callers have to test both.
bool Crypt32ProxyC::VerifyChainPolicy(uintptr_t policy, const CertChainContextT* chain,
                                      const CertChainPolicyParaT* para,
                                      CertChainPolicyStatusT* status) {
  if (!Ready(reinterpret_cast<void*>(verifyPolicy_), kNetErrNoVerifyChainPolicy)) return false;
  if (verifyPolicy_(policy, chain, para, status) != 0) return true;
  lastError_ = LastErrorStatus();
  return false;
}

void Crypt32ProxyC::FreeCertificateContext(const CertContextT* certificate) {
  if (Ready(reinterpret_cast<void*>(freeContext_), kNetErrNoFreeCertContext))
    freeContext_(certificate);
}

namespace {

// A list of texts each ended by a zero (and the list by another), as
// "a, b".
std::string JoinedList(const std::vector<char>& list) {
  std::string joined;
  // Takes one text per round and steps over its zero. For "a", 0, "b", 0, 0 the position goes 0,
  // 2, 4 and stops at the empty text, giving "a, b". Each text must have its zero inside the list,
  // because the string constructor reads up to it.
  for (size_t at = 0; at < list.size() && list[at] != '\0';) {
    const std::string one(list.data() + at);
    joined += (joined.empty() ? "" : ", ") + one;
    at += one.size() + 1;
  }
  return joined;
}

}  // namespace

// Names the certificate was issued for, used to explain a name mismatch. It bypasses Ready, so it
// leaves lastError_ alone, and a missing function just yields an empty text.
std::string Crypt32ProxyC::CertificateNames(const CertContextT* certificate) {
  if (getNames_ == nullptr || certificate == nullptr) return "";
  const uint32_t flags = kCertNameSearchAllNamesFlag;
  // The first call, without a buffer, returns the needed size including the closing zeros; the
  // second fills the buffer, and resize then trims it to what was written.
  std::vector<char> names(getNames_(certificate, kCertNameDnsType, flags, nullptr, nullptr, 0));
  if (names.empty()) return "";
  names.resize(getNames_(certificate, kCertNameDnsType, flags, nullptr, names.data(),
                         static_cast<uint32_t>(names.size())));
  return JoinedList(names);
}

// Revocation addresses that could not be reached while the chain was built. It uses the same
// ask-then-fill pair of calls as CertificateNames, and gives an empty text where the library lacks
// the function.
std::string Crypt32ProxyC::UnreachedRevocation(const CertChainContextT* chain) {
  if (getUnreached_ == nullptr || chain == nullptr) return "";
  std::vector<char> urls(getUnreached_(chain, nullptr, 0));
  if (urls.empty()) return "";
  urls.resize(getUnreached_(chain, urls.data(), static_cast<uint32_t>(urls.size())));
  return JoinedList(urls);
}

SChannelC::SChannelC() : interface_(new SChannelInterfaceC) {
  NetTrace(g_channelTrace, "SChannelC::SChannelC() @ %p\n", ArgListC().AddPointer(this));
  interface_->Load();
  // The package description is allocated by the security package, so the destructor returns it
  // through freeContextBuffer rather than delete.
  if (interface_->table_ != nullptr && interface_->table_->querySecurityPackageInfo != nullptr) {
    (void)interface_->table_->querySecurityPackageInfo(kUnisp, &interface_->packageInfo);
  }
}

// Sets the client flag, which makes AcquireCredentials ask for an outbound credential, and
// crypt32_, which CheckServerCertificate dereferences without a test. The caller owns the returned
// channel.
SChannelC* SChannelC::MakeClient() {
  auto* channel = new SChannelC;
  channel->crypt32_ = &Crypt32ProxyC::Get();
  channel->flags_ |= kClientFlag;
  return channel;
}

SChannelC::~SChannelC() {
  NetTrace(g_channelTrace, "SChannelC::~SChannelC() @ %p\n", ArgListC().AddPointer(this));
  // The handles are released through the table while its library is still loaded; deleting
  // interface_ unloads it and so has to come last. A borrowed credential is left to the channel
  // that owns it.
  SecurityFunctionTableAT* table = interface_->table_;
  if (table != nullptr) {
    if (interface_->packageInfo != nullptr) table->freeContextBuffer(interface_->packageInfo);
    if (!IsNone(interface_->context)) table->deleteSecurityContext(&interface_->context);
    if (!IsNone(interface_->credential) && ownsCredential_)
      table->freeCredentialsHandle(&interface_->credential);
  }
  delete interface_;
}

// Gets the credential the handshake runs on. The status is also kept in acquireStatus_, so that a
// later InitializeContext can report why there is no credential.
int32_t SChannelC::AcquireCredentials(bool tls12Only) {
  NetTrace(g_channelTrace, "%p->SChannelC::AcquireCredentials()\n", ArgListC().AddPointer(this));
  SecurityFunctionTableAT* table = interface_->table_;
  if (table == nullptr) return kSecESecpkgNotFound;
  SchannelCredT& settings = interface_->settings;
  settings = SchannelCredT{};
  settings.version = kSchannelCredVersion;
  // TLS 1.2 is the lowest version the package offers; TLS 1.3 is allowed.
  settings.enabledProtocols = kSpProtTls12Client | (tls12Only ? 0 : kSpProtTls13Client);
  // Manual validation turns off the package's own check of the server's certificate and name, so
  // CheckServerCertificate has to do it before the handshake counts as finished.
  settings.flags = kSchCredManualCredValidation | kSchCredNoServernameCheck;
  interface_->settingsAddress = &settings;
  char package[sizeof kUnisp];
  // The function takes a writable char pointer, so it is given a copy instead of the constant.
  std::memcpy(package, kUnisp, sizeof kUnisp);
  int32_t status = table->acquireCredentialsHandle(
      nullptr, package, (flags_ & kClientFlag) != 0 ? kSecpkgCredOutbound : kSecpkgCredInbound,
      nullptr, &settings, nullptr, nullptr, &interface_->credential, nullptr);
  NetTrace(g_channelTrace, "AcquireCredentials() returned %#lx, hCred = %#lx\n",
           ArgListC()
               .Add(static_cast<unsigned long>(static_cast<uint32_t>(status)))
               .Add(static_cast<unsigned long>(interface_->credential.lower)));
  acquireStatus_ = status;
  return status;
}

// Borrows the credential of another channel instead of acquiring one. Only the handle value is
// copied, so other, or whoever owns its credential, must outlive the use of this channel.
void SChannelC::ShareCredentialsOf(const SChannelC& other) {
  SecurityFunctionTableAT* table = interface_->table_;
  // A credential of its own is freed first, because the assignment below overwrites the last copy
  // of its handle.
  if (table != nullptr && !IsNone(interface_->credential) && ownsCredential_)
    table->freeCredentialsHandle(&interface_->credential);
  interface_->credential = other.interface_->credential;
  // Copying the status lets a failed acquisition in other show up here as its own reason rather
  // than as a missing handle.
  acquireStatus_ = other.acquireStatus_;
  ownsCredential_ = false;
}

// Appends the closing token to out for the caller to send; nothing is sent here. It needs a
// context from an earlier InitializeContext and returns kSecEInvalidHandle without one.
int32_t SChannelC::Shutdown(std::vector<uint8_t>* out, size_t* outLength) {
  SecurityFunctionTableAT* table = interface_->table_;
  if (table == nullptr) return kSecESecpkgNotFound;
  if (IsNone(interface_->context)) return kSecEInvalidHandle;
  uint32_t kind = kSchannelShutdown;
  SChannelBuffers control;
  control.Add(kSecBufferToken, &kind, sizeof kind);
  // The control token only marks the context as closing. The initializeSecurityContext call below,
  // made without input, is what produces the bytes for the peer.
  int32_t status = table->applyControlToken(&interface_->context, &control);
  if (status < 0) return status;
  SChannelBuffers output;
  output.Add(kSecBufferToken, nullptr, 0);
  uint32_t attributes = 0;
  status = table->initializeSecurityContext(
      &interface_->credential, &interface_->context,
      serverName_.empty() ? nullptr : serverName_.data(), 0xC01C | kIscReqAllocateMemory, 0,
      kSecurityNativeDrep, nullptr, 0, &interface_->context, &output, &attributes, nullptr);
  if (status < 0) {
    if (output[0].data != nullptr)
      IgnoreStatus(table->freeContextBuffer(output[0].data),
                   "releasing what the security package handed out changes no result");
    return status;
  }
  return TakeToken(&output[0], out, outLength);
}

// Appends a token allocated by the package to out, moves *outLength past it and frees the token
// whether or not it was copied. A token without data counts as success, as not every step has
// something to send.
int32_t SChannelC::TakeToken(SecBufferT* token, std::vector<uint8_t>* out, size_t* outLength) {
  if (token->data == nullptr) return 0;
  int32_t status = 0;
  if (interface_->win9x && token->size > kWin9xTokenLimit) {
    status = kSecEInsufficientMemory;
  } else if (token->size > 0) {
    // ReserveBytes may move the buffer, so out->data() is read after it.
    ReserveBytes(out, *outLength, token->size);
    std::memcpy(out->data() + *outLength, token->data, token->size);
    *outLength += token->size;
  }
  IgnoreStatus(interface_->table_->freeContextBuffer(token->data),
               "releasing what the security package handed out changes no result");
  // Clearing the pointer keeps the descriptor from leading to a second release.
  token->data = nullptr;
  return status;
}

// Runs one handshake step. It returns 1 while more peer data is needed, 0 once the handshake is
// complete and the certificate check has passed, and otherwise the failing status. The final token
// is appended to out before the certificate is checked, so a failed check can still leave new
// bytes there.
int32_t SChannelC::InitializeContext(const char* serverName, SChannelBuffers* input,
                                     std::vector<uint8_t>* out, size_t* outLength) {
  SecurityFunctionTableAT* table = interface_->table_;
  if (table == nullptr) return kSecESecpkgNotFound;
  // Without a credential the step could only fail on the missing handle:
  // why there is none says more.
  if (IsNone(interface_->credential) && acquireStatus_ < 0) return acquireStatus_;
  // SSPI allocates the token, so its size is never bounded by the room
  // left in the caller's buffer.
  uint32_t request =
      ((flags_ & kConfidentialityFlag) != 0 ? 0xC01C : 0xC00C) | kIscReqAllocateMemory;
  SChannelBuffers output;
  output.Add(kSecBufferToken, nullptr, 0);
  if (serverName != nullptr)
    serverName_.assign(serverName, serverName + std::strlen(serverName) + 1);
  NetTrace(g_channelTrace, "%p->SChannelC::InitializeContext(", ArgListC().AddPointer(this));
  NetTrace(g_channelTrace, "In = %d",
           ArgListC().Add(input != nullptr ? static_cast<int>(input->Count()) : 0));
  TraceBuffers(input);
  NetTrace(g_channelTrace, "Out = %d", ArgListC().Add(static_cast<int>(output.Count())));
  TraceBuffers(&output);
  NetTrace(g_channelTrace, ");\n", ArgListC());
  // The first step passes no context and receives a new one in interface_->context; later steps
  // pass that handle back in.
  bool first = IsNone(interface_->context);
  uint32_t attributes = 0;
  int32_t status = table->initializeSecurityContext(
      &interface_->credential, first ? nullptr : &interface_->context,
      serverName != nullptr ? serverName_.data() : nullptr, request, 0, kSecurityNativeDrep, input,
      0, &interface_->context, &output, &attributes, nullptr);
  NetTrace(g_channelTrace, "After %p->InitializeContext(", ArgListC().AddPointer(this));
  TraceBuffers(input);
  TraceBuffers(&output);
  NetTrace(g_channelTrace, ") returned %#lx, hCtxt = %#lx\n",
           ArgListC()
               .Add(static_cast<unsigned long>(static_cast<uint32_t>(status)))
               .Add(static_cast<unsigned long>(interface_->context.lower)));
  if (status < 0) {
    // A token of a failed step (an alert) is not sent.
    if (output[0].data != nullptr)
      IgnoreStatus(table->freeContextBuffer(output[0].data),
                   "releasing what the security package handed out changes no result");
    return status;
  }
  int32_t taken = TakeToken(&output[0], out, outLength);
  if (taken < 0) return taken;
  // The server's certificate is judged only when the package asks for no further round, since the
  // context is not complete before that.
  if (status == kSecIContinueNeeded) return 1;
  int32_t checked = CheckServerCertificate();
  // The stream sizes, which give the header, trailer and largest message of a record, are read
  // only for an accepted connection.
  if (checked == 0) {
    (void)table->queryContextAttributes(&interface_->context, kSecpkgAttrStreamSizes,
                                        &interface_->sizes);
  }
  return checked;
}

// Decrypts in place: the package rewrites the descriptors to show where header, data, trailer and
// left-over bytes lie in the caller's memory. The context must come from a completed handshake.
// The status is passed on as it is, including positive ones that are not errors.
int32_t SChannelC::DecryptMessage(SChannelBuffers* buffers) {
  SecurityFunctionTableAT* table = interface_->table_;
  if (table == nullptr) return kSecESecpkgNotFound;
  // The Windows 95/98/ME table holds decryption and encryption in its reserved slots.
  auto decrypt = interface_->win9x ? table->reserved4 : table->decryptMessage;
  int32_t status = decrypt(&interface_->context, buffers, 0, nullptr);
  // The extra bytes are not part of the trailer.
  if (buffers->Count() > 3 && (*buffers)[3].type == kSecBufferExtra &&
      (*buffers)[2].size >= (*buffers)[3].size && (*buffers)[2].data != nullptr &&
      static_cast<char*>((*buffers)[2].data) + (*buffers)[2].size >
          static_cast<char*>((*buffers)[3].data)) {
    (*buffers)[2].size -= (*buffers)[3].size;
  }
  NetTrace(g_channelTrace, "%p->SChannelC::DecryptMessage(%d",
           ArgListC().AddPointer(this).Add(static_cast<int>(buffers->Count())));
  TraceBuffers(buffers);
  NetTrace(g_channelTrace, ") returned %#lx\n",
           ArgListC().Add(static_cast<unsigned long>(static_cast<uint32_t>(status))));
  return status;
}

// Encrypts in place, so the caller lays out the buffers beforehand with room for header and
// trailer as given by the stream sizes. It picks its function by system as DecryptMessage does.
int32_t SChannelC::EncryptMessage(SChannelBuffers* buffers) {
  SecurityFunctionTableAT* table = interface_->table_;
  if (table == nullptr) return kSecESecpkgNotFound;
  auto encrypt = interface_->win9x ? table->reserved3 : table->encryptMessage;
  int32_t status = encrypt(&interface_->context, 0, buffers, 0);
  NetTrace(g_channelTrace, "%p->SChannelC::EncryptMessage(%d",
           ArgListC().AddPointer(this).Add(static_cast<int>(buffers->Count())));
  TraceBuffers(buffers);
  NetTrace(g_channelTrace, ") returned %#lx\n",
           ArgListC().Add(static_cast<unsigned long>(static_cast<uint32_t>(status))));
  return status;
}

// Builds a chain for the server's certificate and tests it against the SSL policy for the stored
// server name. Each stage runs only while status is 0, so the first failure is the one returned,
// and all stages share the cleanup at the end.
int32_t SChannelC::CheckServerCertificate() {
  // With this setting the method returns 0 at once, which InitializeContext treats as an accepted
  // certificate.
  if (NetParamIs("CheckServerCertificate", "false")) {
    NetTrace(g_channelTrace, "\tNot checking for server certificate\n", ArgListC());
    return 0;
  }
  SecurityFunctionTableAT* table = interface_->table_;
  const CertContextT* certificate = nullptr;
  int32_t status = table->queryContextAttributes(&interface_->context, kSecpkgAttrRemoteCertContext,
                                                 &certificate);
  if (status != 0) {
    NetTrace(g_channelTrace, "\tFailed to retrieve remote certificate.Function returned %lx\n",
             ArgListC().Add(static_cast<unsigned long>(static_cast<uint32_t>(status))));
    return status;
  }
  void* engine = nullptr;
  const CertChainContextT* chain = nullptr;
  // Kept in a local for the whole method because the policy parameters below hold only a pointer
  // to its text.
  std::u16string wideName = RegUtf16(serverName_.empty() ? "" : serverName_.data());
  // Windows 95/98/ME keeps the null engine, which means the default one. Elsewhere an own engine
  // is created so that trust comes from the machine's store instead of the current user's.
  if (!interface_->win9x) {
    CertChainEngineConfigT config{};
    config.size = sizeof config;
    config.flags = kCertChainCacheEndCert | kCertChainUseLocalMachineStore;
    if (!crypt32_->CreateChainEngine(&config, &engine)) {
      status = crypt32_->LastError();
      // Resetting the pointer after a failure keeps the cleanup from freeing something that was
      // not created.
      engine = nullptr;
      NetTrace(g_channelTrace,
               "\tCertCreateCertificateChainEngine failed. Function returned  %#lx\n",
               ArgListC().Add(static_cast<unsigned long>(static_cast<uint32_t>(status))));
    }
  }
  if (status == 0) {
    CertChainParaT para{};
    para.size = sizeof para;
    para.urlRetrievalTimeout = kCrlRetrievalTimeoutMs;
    uint32_t chainFlags = kCertChainCacheEndCert;
    if (NetParamIs("CheckCertificateRevocation", "true"))
      chainFlags |= kCertChainRevocationCheckChain;
    // The certificate's own store is passed along because it holds the intermediate certificates
    // the server sent, which may be needed to reach a root.
    if (!crypt32_->GetChain(engine, certificate, nullptr, certificate->store, &para, chainFlags,
                            &chain)) {
      status = crypt32_->LastError();
      chain = nullptr;
      NetTrace(g_channelTrace, "\tCertGetCertificateChain failed.Function returned %#lx\n",
               ArgListC().Add(static_cast<unsigned long>(static_cast<uint32_t>(status))));
    }
  }
  if (status == 0) {
    SslExtraCertChainPolicyParaT extra{sizeof extra, kAuthTypeServer, 0, wideName.c_str()};
    CertChainPolicyParaT para{sizeof para, 0, &extra};
    CertChainPolicyStatusT policy{};
    policy.size = sizeof policy;
    // False means the check could not run; a rejected certificate comes back as true with
    // policy.error set, handled in the next branch.
    if (!crypt32_->VerifyChainPolicy(kCertChainPolicySsl, chain, &para, &policy)) {
      status = crypt32_->LastError();
      NetTrace(g_channelTrace,
               "\tCertVerifyCertificateChainPolicy failed. Function returned %#lx\n",
               ArgListC().Add(static_cast<unsigned long>(static_cast<uint32_t>(status))));
    } else if (policy.error != 0) {
      NetTrace(
          g_channelTrace,
          "\tCertificate failed on CertVerifyCertificateChainPolicy. Error = %u, lChainIndex = "
          "%ld, lElementIndex = %ld\n",
          ArgListC()
              .Add(policy.error)
              .Add(static_cast<long>(policy.chainIndex))
              .Add(static_cast<long>(policy.elementIndex)));
      // The policy error becomes the result, so the caller can tell an expired certificate from a
      // wrong name. The two details below are gathered now because they need the certificate and
      // the chain, which are freed before returning.
      status = static_cast<int32_t>(policy.error);
      if (status == kCertECnNoMatch) certificateNames_ = crypt32_->CertificateNames(certificate);
      if (status == kCryptERevocationOffline)
        unreachedRevocation_ = crypt32_->UnreachedRevocation(chain);
    }
  }
  // Status was copied from LastError() before this point, so the reset done by the freeing calls
  // does not lose the reason.
  if (chain != nullptr) crypt32_->FreeChain(chain);
  if (engine != nullptr) crypt32_->FreeChainEngine(engine);
  crypt32_->FreeCertificateContext(certificate);
  return status;
}

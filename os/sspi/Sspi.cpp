// The security-package dispatch of "secur32.dll": the package table, the
// handle table and the calls of both function tables.
#include "os/sspi/Sspi.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "os/libraries/Libraries.h"
#include "os/registry/RegNames.h"
#include "os/sspi/SspiPackage.h"
#include "os/status/StatusCodes.h"
#include "os/text/AsciiCase.h"

namespace {

// The package table: each package's name and the library beside the os
// library that provides it. A name may appear under more than one row
// when the package answers to several names.
struct PackageRowT {
  // Compared without regard to ASCII case when a caller names a package, but handed to the library
  // exactly as spelled here.
  const char* name;
  // A bare file name, joined to OsLibraryFolder() for loading. It is also the key of
  // StateT::libraries, so rows with the same text share one load.
  const char* library;
};

// Row order counts: a lookup stops at the first matching name, and package lists follow this
// order. StateT::rows and StateT::asked are indexed by the same row numbers.
constexpr PackageRowT kPackageRows[] = {
    // TLS over OpenSSL, and the certificate functions of "crypt32.dll".
    {kUnisp, "libwyschannel.so"},
    {"Schannel", "libwyschannel.so"},
    // HTTP authentication over GSSAPI: Negotiate (Kerberos or NTLM) and NTLM.
    {"Negotiate", "libwygss.so"},
    {"NTLM", "libwygss.so"},
};

// Tags in a handle's upper half, telling credentials from contexts.
constexpr uintptr_t kCredentialTag = 0x57594352;  // "WYCR"
// Credentials and contexts share one table and one counter, so this half is what keeps a
// credential's handle from being accepted where a context is expected.
constexpr uintptr_t kContextTag = 0x57594358;     // "WYCX"

// One slot of the handle table. AddEntry's callers fill just one of the two pointers, matching the
// tag they pass; the entry owns that object and destroys it when it goes.
struct EntryT {
  std::unique_ptr<SspiCredentialI> credential;
  std::unique_ptr<SspiContextI> context;
};

// All shared state of the dispatch. Every field after the mutex is read and written with it held.
struct StateT {
  std::mutex lock;
  // Borrowed pointers, newest registration first. The table never deletes them, so a package must
  // outlive its registration.
  std::vector<SspiPackageI*> registered;
  // Resolved packages by row; null until asked, and null again when the
  // library lacks the package (asked once).
  SspiPackageI* rows[std::size(kPackageRows)] = {};
  // Tells a row not yet tried from one that was tried and gave nothing, as both have a null in
  // rows.
  bool asked[std::size(kPackageRows)] = {};
  // By library file name. A key with a null value means the load failed; no key means it was not
  // tried.
  std::map<std::string, OsLibraryT*> libraries;
  // Owns the live credentials and contexts by the lower half of their handles.
  std::map<uintptr_t, EntryT> handles;
  // Counts up and is never set back, so the number of a freed handle is not given to a newer
  // object.
  uintptr_t next = 1;
};

// Made on first use and kept to the end of the process.
StateT& State() {
  // Held by pointer and never deleted, so no destructor runs at exit that would pull the table
  // from under calls still being made then.
  static StateT* state = new StateT;
  return *state;
}

// Only a null pointer or both halves all ones count as no handle. A zeroed handle {0, 0} is taken
// for a real one, and the lookups then turn it down because its tag matches neither kind.
bool IsNoHandle(const SecHandleT* handle) {
  return handle == nullptr || (handle->lower == ~uintptr_t{0} && handle->upper == ~uintptr_t{0});
}

// The package of a row, loading its library on first use. Called with the
// state locked.
SspiPackageI* ResolveRow(StateT& state, size_t row) {
  // The load and the package's lookup function below run with the mutex held, and it is not
  // recursive: code they run must not call back into functions here that take it.
  if (state.asked[row]) return state.rows[row];
  // Set before the attempt, so each early return below also counts as the row's one try.
  state.asked[row] = true;
  const char* file = kPackageRows[row].library;
  OsLibraryT* library = nullptr;
  // Rows can share a library. After the first TLS row has loaded its file, the "Schannel" row
  // finds it here and goes straight to asking for its own name.
  auto known = state.libraries.find(file);
  if (known != state.libraries.end()) {
    library = known->second;
  } else {
    std::string folder = OsLibraryFolder();
    // Without a library folder nothing is loaded, and the null is remembered like a failed load.
    if (!folder.empty()) library = OsLoadLibrary((folder + "/" + file).c_str(), kOsLoadKeepLoaded);
    state.libraries[file] = library;  // null too: not tried again
  }
  if (library == nullptr) return nullptr;
  // A library that loads but lacks the export leaves the row null, the same result as a library
  // without the package.
  auto find = reinterpret_cast<SspiPackageFnT>(OsGetProcAddress(library, kSspiPackageExport));
  state.rows[row] = find != nullptr ? find(kPackageRows[row].name) : nullptr;
  return state.rows[row];
}

// Finds a package by name, registered ones before the table, so a registered "NTLM" hides the
// built-in row. May load a library on the way; null when the name is null, unknown or its package
// is not available.
SspiPackageI* FindPackage(const char* name) {
  if (name == nullptr) return nullptr;
  StateT& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  for (SspiPackageI* package : state.registered) {
    if (EqualsIgnoringAsciiCase(package->Info().name, name)) return package;
  }
  for (size_t row = 0; row < std::size(kPackageRows); ++row) {
    // The first row of that name decides, even when it resolves to null.
    if (EqualsIgnoringAsciiCase(kPackageRows[row].name, name)) return ResolveRow(state, row);
  }
  return nullptr;
}

}  // namespace

// Works in two steps: FindPackage is called for its side effect of loading the library, then the
// library's own handle is looked up to reach an export outside the package interface. If a
// registered package answers to "Negotiate", no load happens here, and nothing is done unless the
// library was loaded earlier.
void UseOwnTicketCacheOnThisThread() {
  // The Negotiate package's library, loaded as its first use loads it.
  if (FindPackage("Negotiate") == nullptr) return;
  OsLibraryT* library = nullptr;
  {
    // The inner scope lets go of the mutex before the export is fetched and called. FindPackage
    // takes the same mutex, so it had to finish before this point.
    StateT& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Searches for the row rather than naming the file again, so the table stays the one place
    // that ties the package to its library. The exact comparison relies on the table's spelling.
    for (const PackageRowT& row : kPackageRows) {
      if (std::strcmp(row.name, "Negotiate") != 0) continue;
      const auto known = state.libraries.find(row.library);
      if (known != state.libraries.end()) library = known->second;
    }
  }
  if (library == nullptr) return;
  using UseFnT = void (*)();
  if (const auto use = reinterpret_cast<UseFnT>(OsGetProcAddress(library, kOwnTicketCacheExport))) {
    use();
  }
}

namespace {

// Every available package once, registered ones first.
std::vector<SspiPackageI*> AllPackages() {
  // Resolves every row, so the first listing loads each library of the table that has not been
  // tried yet.
  StateT& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::vector<SspiPackageI*> all = state.registered;
  for (size_t row = 0; row < std::size(kPackageRows); ++row) {
    SspiPackageI* package = ResolveRow(state, row);
    if (package == nullptr) continue;
    bool seen = false;
    // Compared by address, not by name: a package that answers to two rows with the same object is
    // listed once.
    for (SspiPackageI* listed : all) seen = seen || listed == package;
    if (!seen) all.push_back(package);
  }
  return all;
}

// Moves the entry into the table and returns its handle. If the first object made is a credential,
// it gets {1, kCredentialTag}; a context made next gets {2, kContextTag}.
SecHandleT AddEntry(EntryT entry, uintptr_t tag) {
  StateT& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  uintptr_t id = state.next++;
  state.handles.emplace(id, std::move(entry));
  return SecHandleT{id, tag};
}

// Gives a borrowed pointer, or null for a handle of the wrong kind or no longer in the table. The
// mutex is released on return, so the pointer holds only as long as the entry stays: a handle must
// not be freed while another call is using it.
SspiCredentialI* FindCredential(const CredHandleT* handle) {
  if (IsNoHandle(handle) || handle->upper != kCredentialTag) return nullptr;
  StateT& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto it = state.handles.find(handle->lower);
  return it != state.handles.end() ? it->second.credential.get() : nullptr;
}

// As FindCredential, for contexts. The caller works on the context without the mutex, so a slow
// handshake on one connection does not hold up calls on others.
SspiContextI* FindContext(const CtxtHandleT* handle) {
  if (IsNoHandle(handle) || handle->upper != kContextTag) return nullptr;
  StateT& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto it = state.handles.find(handle->lower);
  return it != state.handles.end() ? it->second.context.get() : nullptr;
}

// Takes the entry of handle out of the table; empty when there is none of
// that kind.
EntryT TakeEntry(const SecHandleT* handle, uintptr_t tag) {
  // A handle of the other kind removes nothing: freeing a context's handle as a credential leaves
  // the context in place.
  if (IsNoHandle(handle) || handle->upper != tag) return {};
  StateT& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto it = state.handles.find(handle->lower);
  if (it == state.handles.end()) return {};
  // Moved out before the erase, so the object is destroyed in the caller, after the mutex is
  // released, and its destructor does not run under the lock.
  EntryT entry = std::move(it->second);
  state.handles.erase(it);
  return entry;
}

// The two halves together are 0x7FFFFFFFFFFFFFFF, the largest signed 64-bit time. Callers set it
// before the package runs, so it stands unless the package writes an expiry of its own.
void SetNever(TimeStampT* expiry) {
  if (expiry != nullptr) *expiry = TimeStampT{0xFFFFFFFFu, 0x7FFFFFFF};
}

// Null and empty text both come out empty. Callers for which null means something else test the
// pointer themselves.
std::string Narrow(const char16_t* text) {
  return text != nullptr ? RegUtf8(std::u16string_view(text)) : std::string();
}

// One malloc'ed block of count package records followed by their texts.
template <typename InfoT, typename CharT>
InfoT* PackageInfos(const std::vector<SspiPackageI*>& packages) {
  // The first pass converts the texts and adds up the size, the second fills the block. Everything
  // sits in one allocation, so a single FreeContextBuffer releases records and texts together.
  std::vector<std::basic_string<CharT>> texts;
  size_t bytes = sizeof(InfoT) * packages.size();
  for (SspiPackageI* package : packages) {
    for (const char* text : {package->Info().name, package->Info().comment}) {
      std::basic_string<CharT> converted;
      if constexpr (sizeof(CharT) == 1) {
        converted = text != nullptr ? text : "";
      } else {
        converted = RegUtf16(text != nullptr ? text : "");
      }
      // One more character for the terminator: "NTLM" takes 5 bytes as char and 10 as char16_t.
      bytes += (converted.size() + 1) * sizeof(CharT);
      texts.push_back(std::move(converted));
    }
  }
  // At least one byte is asked for, since calloc may return null for a size of zero and an empty
  // list would then look like lack of memory.
  auto* block = static_cast<unsigned char*>(std::calloc(1, bytes == 0 ? 1 : bytes));
  if (block == nullptr) return nullptr;
  auto* infos = reinterpret_cast<InfoT*>(block);
  // The texts start right after the last record. With 32-byte records, as on a usual 64-bit
  // platform, and two packages, that is byte 64.
  auto* cursor = reinterpret_cast<CharT*>(block + sizeof(InfoT) * packages.size());
  for (size_t i = 0; i < packages.size(); ++i) {
    const SspiPackageInfoT& info = packages[i]->Info();
    infos[i].capabilities = info.capabilities;
    infos[i].version = info.version;
    infos[i].rpcId = info.rpcId;
    infos[i].maxToken = info.maxToken;
    CharT* strings[2] = {};
    for (int k = 0; k < 2; ++k) {
      // The first pass stored name then comment for each package, so package 1 has its name at
      // index 2 and its comment at index 3.
      const auto& text = texts[i * 2 + k];
      std::memcpy(cursor, text.c_str(), (text.size() + 1) * sizeof(CharT));
      strings[k] = cursor;
      cursor += text.size() + 1;
    }
    infos[i].name = strings[0];
    infos[i].comment = strings[1];
  }
  return infos;
}

template <typename InfoT, typename CharT>
int32_t Enumerate(uint32_t* count, InfoT** packages) {
  if (count == nullptr || packages == nullptr) return kSecEInvalidHandle;
  std::vector<SspiPackageI*> all = AllPackages();
  InfoT* infos = PackageInfos<InfoT, CharT>(all);
  // The outputs are written only once the block exists, so a failed call leaves both as they were.
  if (infos == nullptr) return kSecEInsufficientMemory;
  *count = static_cast<uint32_t>(all.size());
  *packages = infos;
  return 0;
}

// Builds a list of one with the same block layout. The record carries the name the package
// reports, which need not be the spelling that was asked for.
template <typename InfoT, typename CharT>
int32_t QueryInfo(const char* name, InfoT** info) {
  if (info == nullptr) return kSecEInvalidHandle;
  *info = nullptr;
  SspiPackageI* package = FindPackage(name);
  if (package == nullptr) return kSecESecpkgNotFound;
  *info = PackageInfos<InfoT, CharT>({package});
  return *info != nullptr ? 0 : kSecEInsufficientMemory;
}

// Common path of both AcquireCredentialsHandle forms. Texts arrive as UTF-8 either way; wide tells
// the package which form was called, as authData is passed on unconverted.
int32_t Acquire(const char* principal, const char* name, uint32_t use, void* authData, bool wide,
                CredHandleT* credential, TimeStampT* expiry) {
  if (credential == nullptr) return kSecEInvalidHandle;
  // Either direction bit is enough, and other bits do not matter: 3 passes, 4 does not. Checked
  // before the name, so a bad use with an unknown package gives kSecENoCredentials.
  if ((use & (kSecpkgCredInbound | kSecpkgCredOutbound)) == 0) return kSecENoCredentials;
  SspiPackageI* package = FindPackage(name);
  if (package == nullptr) return kSecESecpkgNotFound;
  SetNever(expiry);
  SspiCredentialI* made = nullptr;
  int32_t status = package->AcquireCredentials(principal, use, authData, wide, &made, expiry);
  // Only negative statuses are errors; a positive one goes back to the caller along with the
  // handle.
  if (status < 0) return status;
  // A success without an object must not get a handle, or the table would hold an entry with
  // nothing behind it.
  if (made == nullptr) return kSecEInternalError;
  EntryT entry;
  entry.credential.reset(made);
  *credential = AddEntry(std::move(entry), kCredentialTag);
  return status;
}

// Runs one leg of a handshake. With a context handle it continues that context and does not look
// at the credential; without one it makes a new context from the credential and gives it a handle
// if the leg went well.
int32_t Initialize(CredHandleT* credential, CtxtHandleT* context, const char* target,
                   uint32_t request, SecBufferDescT* input, CtxtHandleT* newContext,
                   SecBufferDescT* output, uint32_t* attributes, TimeStampT* expiry) {
  uint32_t ignored = 0;
  // Gives the package a place to write even when the caller does not want the attributes.
  if (attributes == nullptr) attributes = &ignored;
  SetNever(expiry);
  if (!IsNoHandle(context)) {
    SspiContextI* existing = FindContext(context);
    if (existing == nullptr) return kSecEInvalidHandle;
    int32_t status = existing->Initialize(target, request, input, output, attributes, expiry);
    // Copied whatever the status. A later leg that fails leaves the context in the table, so the
    // caller still has to delete it.
    if (newContext != nullptr) *newContext = *context;
    return status;
  }
  SspiCredentialI* owner = FindCredential(credential);
  if (owner == nullptr) return kSecEInvalidHandle;
  // Checked before the context is made, as there would be no way to hand its handle back.
  if (newContext == nullptr) return kSecEInvalidHandle;
  // Owned locally during the first leg, so the early return on failure destroys it without it ever
  // having been in the table.
  std::unique_ptr<SspiContextI> made(owner->NewContext());
  if (made == nullptr) return kSecEInsufficientMemory;
  int32_t status = made->Initialize(target, request, input, output, attributes, expiry);
  // A first leg that fails leaves no context behind; one that waits for
  // more input keeps it, as the caller will call again with the handle.
  if (status < 0 && status != kSecEIncompleteMessage) return status;
  EntryT entry;
  entry.context = std::move(made);
  *newContext = AddEntry(std::move(entry), kContextTag);
  return status;
}

}  // namespace

// Puts the package in front, so the latest registration of a name wins. The caller keeps
// ownership. A package registered twice has to be removed twice.
bool RegisterSspiPackage(SspiPackageI* package) {
  if (package == nullptr) return false;
  StateT& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.registered.insert(state.registered.begin(), package);
  return true;
}

// Takes out one registration, the newest for that pointer, and returns false when there is none.
// Credentials and contexts the package already made stay in the handle table.
bool RemoveSspiPackage(SspiPackageI* package) {
  StateT& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  for (auto it = state.registered.begin(); it != state.registered.end(); ++it) {
    if (*it == package) {
      state.registered.erase(it);
      // Returns at once, since the erase has made the iterator invalid.
      return true;
    }
  }
  return false;
}

extern "C" {

int32_t EnumerateSecurityPackagesA(uint32_t* count, SecPkgInfoAT** packages) {
  return Enumerate<SecPkgInfoAT, char>(count, packages);
}

int32_t EnumerateSecurityPackagesW(uint32_t* count, SecPkgInfoWT** packages) {
  return Enumerate<SecPkgInfoWT, char16_t>(count, packages);
}

int32_t QuerySecurityPackageInfoA(const char* package, SecPkgInfoAT** info) {
  return QueryInfo<SecPkgInfoAT, char>(package, info);
}

int32_t QuerySecurityPackageInfoW(const char16_t* package, SecPkgInfoWT** info) {
  // Has to come before Narrow, which would turn the null into an empty name.
  if (package == nullptr) return kSecESecpkgNotFound;
  // The temporary string lives until the call returns, so the pointer into it is good throughout.
  return QueryInfo<SecPkgInfoWT, char16_t>(Narrow(package).c_str(), info);
}

// The logon id and the key callback with its argument are accepted to match the expected signature
// and ignored.
int32_t AcquireCredentialsHandleA(const char* principal, const char* package, uint32_t use,
                                  void* /*logonId*/, void* authData, void* /*getKeyFn*/,
                                  void* /*getKeyArgument*/, CredHandleT* credential,
                                  TimeStampT* expiry) {
  return Acquire(principal, package, use, authData, false, credential, expiry);
}

int32_t AcquireCredentialsHandleW(const char16_t* principal, const char16_t* package, uint32_t use,
                                  void* /*logonId*/, void* authData, void* /*getKeyFn*/,
                                  void* /*getKeyArgument*/, CredHandleT* credential,
                                  TimeStampT* expiry) {
  if (package == nullptr) return kSecESecpkgNotFound;
  std::string narrowPrincipal = Narrow(principal);
  // A null principal is passed on as null, not as the empty text Narrow makes of it, so the
  // package can tell the two apart.
  return Acquire(principal != nullptr ? narrowPrincipal.c_str() : nullptr, Narrow(package).c_str(),
                 use, authData, true, credential, expiry);
}

// The credential is destroyed when entry goes out of scope at the return. A second call with the
// same handle finds nothing and gives kSecEInvalidHandle. Contexts have entries of their own and
// are not removed with it.
int32_t FreeCredentialsHandle(CredHandleT* credential) {
  EntryT entry = TakeEntry(credential, kCredentialTag);
  return entry.credential != nullptr ? 0 : kSecEInvalidHandle;
}

int32_t InitializeSecurityContextA(CredHandleT* credential, CtxtHandleT* context,
                                   const char* target, uint32_t request, uint32_t /*reserved1*/,
                                   uint32_t /*dataRepresentation*/, SecBufferDescT* input,
                                   uint32_t /*reserved2*/, CtxtHandleT* newContext,
                                   SecBufferDescT* output, uint32_t* attributes,
                                   TimeStampT* expiry) {
  return Initialize(credential, context, target, request, input, newContext, output, attributes,
                    expiry);
}

int32_t InitializeSecurityContextW(CredHandleT* credential, CtxtHandleT* context,
                                   const char16_t* target, uint32_t request, uint32_t /*reserved1*/,
                                   uint32_t /*dataRepresentation*/, SecBufferDescT* input,
                                   uint32_t /*reserved2*/, CtxtHandleT* newContext,
                                   SecBufferDescT* output, uint32_t* attributes,
                                   TimeStampT* expiry) {
  // Kept in a local so that the pointer passed on stays valid for the whole leg; a null target
  // stays null, as with the principal.
  std::string narrowTarget = Narrow(target);
  return Initialize(credential, context, target != nullptr ? narrowTarget.c_str() : nullptr,
                    request, input, newContext, output, attributes, expiry);
}

int32_t CompleteAuthToken(CtxtHandleT* context, SecBufferDescT* token) {
  SspiContextI* found = FindContext(context);
  return found != nullptr ? found->CompleteToken(token) : kSecEInvalidHandle;
}

// Ends the context by dropping its table entry. No closing message is sent from here; a caller
// that wants one asks through ApplyControlToken first.
int32_t DeleteSecurityContext(CtxtHandleT* context) {
  EntryT entry = TakeEntry(context, kContextTag);
  return entry.context != nullptr ? 0 : kSecEInvalidHandle;
}

int32_t ApplyControlToken(CtxtHandleT* context, SecBufferDescT* input) {
  SspiContextI* found = FindContext(context);
  return found != nullptr ? found->ApplyControlToken(input) : kSecEInvalidHandle;
}

// The last argument to the package says which character type the caller expects in the buffer,
// false for char here and true in the wide form. The handle is checked before the buffer, so a bad
// handle is what gets reported when both are wrong.
int32_t QueryContextAttributesA(CtxtHandleT* context, uint32_t attribute, void* buffer) {
  SspiContextI* found = FindContext(context);
  if (found == nullptr) return kSecEInvalidHandle;
  return buffer != nullptr ? found->QueryAttributes(attribute, buffer, false) : kSecEInvalidToken;
}

int32_t QueryContextAttributesW(CtxtHandleT* context, uint32_t attribute, void* buffer) {
  SspiContextI* found = FindContext(context);
  if (found == nullptr) return kSecEInvalidHandle;
  return buffer != nullptr ? found->QueryAttributes(attribute, buffer, true) : kSecEInvalidToken;
}

// The four message calls share one pattern: handle first, then the message pointer, then the
// context does the work. Buffers and sequence number pass through unchecked, so judging them is up
// to the package.
int32_t EncryptMessage(CtxtHandleT* context, uint32_t qualityOfProtection, SecBufferDescT* message,
                       uint32_t sequence) {
  SspiContextI* found = FindContext(context);
  if (found == nullptr) return kSecEInvalidHandle;
  if (message == nullptr) return kSecEInvalidToken;
  return found->Encrypt(qualityOfProtection, message, sequence);
}

// The quality of protection is an output here and passed on as it is, so the package's context
// gets a null when the caller gave one.
int32_t DecryptMessage(CtxtHandleT* context, SecBufferDescT* message, uint32_t sequence,
                       uint32_t* qualityOfProtection) {
  SspiContextI* found = FindContext(context);
  if (found == nullptr) return kSecEInvalidHandle;
  if (message == nullptr) return kSecEInvalidToken;
  return found->Decrypt(message, sequence, qualityOfProtection);
}

int32_t MakeSignature(CtxtHandleT* context, uint32_t qualityOfProtection, SecBufferDescT* message,
                      uint32_t sequence) {
  SspiContextI* found = FindContext(context);
  if (found == nullptr) return kSecEInvalidHandle;
  if (message == nullptr) return kSecEInvalidToken;
  return found->MakeSignature(qualityOfProtection, message, sequence);
}

int32_t VerifySignature(CtxtHandleT* context, SecBufferDescT* message, uint32_t sequence,
                        uint32_t* qualityOfProtection) {
  SspiContextI* found = FindContext(context);
  if (found == nullptr) return kSecEInvalidHandle;
  if (message == nullptr) return kSecEInvalidToken;
  return found->VerifySignature(message, sequence, qualityOfProtection);
}

// Pairs with the calloc in PackageInfos, so anything a package hands out for release here must
// come from malloc or calloc too. Takes the start of a block, not a name or comment inside it;
// null is fine and the result is always 0.
int32_t FreeContextBuffer(void* buffer) {
  std::free(buffer);
  return 0;
}

// Returns the same static table on every call; the caller must not free it.
SecurityFunctionTableAT* InitSecurityInterfaceA() {
  // Filled by position, so the entries must keep the field order of the struct. Callers have to
  // test a slot for null before using it. The encrypt and decrypt functions appear twice, once in
  // the reserved sealing slots.
  static SecurityFunctionTableAT table{1,
                                       &EnumerateSecurityPackagesA,
                                       nullptr,
                                       &AcquireCredentialsHandleA,
                                       &FreeCredentialsHandle,
                                       nullptr,
                                       &InitializeSecurityContextA,
                                       nullptr,
                                       &CompleteAuthToken,
                                       &DeleteSecurityContext,
                                       &ApplyControlToken,
                                       &QueryContextAttributesA,
                                       nullptr,
                                       nullptr,
                                       &MakeSignature,
                                       &VerifySignature,
                                       &FreeContextBuffer,
                                       &QuerySecurityPackageInfoA,
                                       &EncryptMessage,
                                       &DecryptMessage,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       &EncryptMessage,
                                       &DecryptMessage};
  return &table;
}

// Differs from the ANSI table only in the calls that deal with text. The others are the same
// functions, and both tables use one handle table, so a handle made through one works through the
// other.
SecurityFunctionTableWT* InitSecurityInterfaceW() {
  static SecurityFunctionTableWT table{1,
                                       &EnumerateSecurityPackagesW,
                                       nullptr,
                                       &AcquireCredentialsHandleW,
                                       &FreeCredentialsHandle,
                                       nullptr,
                                       &InitializeSecurityContextW,
                                       nullptr,
                                       &CompleteAuthToken,
                                       &DeleteSecurityContext,
                                       &ApplyControlToken,
                                       &QueryContextAttributesW,
                                       nullptr,
                                       nullptr,
                                       &MakeSignature,
                                       &VerifySignature,
                                       &FreeContextBuffer,
                                       &QuerySecurityPackageInfoW,
                                       &EncryptMessage,
                                       &DecryptMessage,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       &EncryptMessage,
                                       &DecryptMessage};
  return &table;
}

}  // extern "C"

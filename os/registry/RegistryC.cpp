// RegistryI over the hive store: roots, views, handles and the Win32
// results of each call.
#include "os/registry/RegistryC.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegViews.h"
#include "os/text/AsciiCase.h"

namespace {

// Answers Win32-style registry calls from key trees held by a store for this machine and one for
// each connected machine. A call takes the mutex, turns its handle into a target (store, keys,
// rights and view) and works on that. Paths go through Descend, which applies the 32-bit view and
// then walks or creates. Changes run inside Rewrite, which brackets them with the store's write
// calls and resolves the handle again, so key pointers taken before it must not be used in the
// change. Handles are pointers to records that keep their keys alive until closed.
constexpr std::u16string_view kWow = u"WOW6432Node";
constexpr REGSAM kGenericRead = 0x80000000u;
constexpr REGSAM kGenericWrite = 0x40000000u;
constexpr REGSAM kGenericExecute = 0x20000000u;
constexpr REGSAM kGenericAll = 0x10000000u;
constexpr REGSAM kMaximumAllowed = 0x02000000u;
constexpr REGSAM kEveryRight = 0xFFFFFFFFu;

uintptr_t HandleValue(HKEY key) { return reinterpret_cast<uintptr_t>(key); }

// The range is wider than the roots that exist; Predefined answers ERROR_INVALID_HANDLE for the
// numbers in it that name no root.
bool IsPredefined(HKEY key) {
  uintptr_t value = HandleValue(key);
  return value >= 0x80000000u && value <= 0x800000FFu;
}

// The two WOW64 bits choose a view and are no rights, so they are taken off; Wow32For reads them
// from the original mask. Generic bits are widened to the specific ones because ResolveFor tests
// only those: a handle opened with the generic read bit would otherwise fail the test for
// KEY_QUERY_VALUE.
REGSAM Rights(REGSAM access) {
  REGSAM rights = access & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  if ((access & (kGenericRead | kGenericExecute)) != 0) rights |= KEY_READ;
  if ((access & kGenericWrite) != 0) rights |= KEY_WRITE;
  if ((access & (kGenericAll | kMaximumAllowed)) != 0) rights |= KEY_ALL_ACCESS;
  return rights;
}

// The result is a view of the caller's buffer, not a copy, so it is good only while that buffer
// is. Null counts as empty text, which names the key itself or the default value.
std::u16string_view Text(const char16_t* text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text, RegWideLength(text));
}

// Returns the key only when every name was found. The count in reached tells how far a failed walk
// got: with A\B present, A\B\C gives null and 2. An empty list of names gives back the starting
// key.
RegKeyT* Walk(RegKeyT* from, const std::vector<std::u16string_view>& parts,
              size_t* reached = nullptr) {
  RegKeyT* key = from;
  size_t i = 0;
  for (; key != nullptr && i < parts.size(); ++i) {
    RegKeyT* kid = key->FindKid(parts[i]);
    if (kid == nullptr) break;
    key = kid;
  }
  if (reached != nullptr) *reached = i;
  return i == parts.size() ? key : nullptr;
}

// The count goes in as room with the terminator and comes out as length without it: a name of 3
// units needs 4 and reports 3. When the room is too small, neither the buffer nor the count is
// changed.
int32_t CopyName(std::u16string_view found, char16_t* name, uint32_t* nameChars) {
  if (*nameChars < found.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(name, found.data(), found.size() * sizeof(char16_t));
  name[found.size()] = 0;
  *nameChars = static_cast<uint32_t>(found.size());
  return ERROR_SUCCESS;
}

// Null data asks for the size alone. The type is set even when the data does not fit. Callers must
// have refused data without a size, since size is read here unchecked in that case.
int32_t CopyData(const RegValueViewT& value, uint32_t* type, void* data, uint32_t* size) {
  if (type != nullptr) *type = value.Type();
  const std::string_view bytes = value.Data();
  auto length = static_cast<uint32_t>(bytes.size());
  if (data != nullptr) {
    if (*size < length) {
      *size = length;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, bytes.data(), length);
  }
  if (size != nullptr) *size = length;
  return ERROR_SUCCESS;
}

// Keeps exceptions from leaving the registry's calls, which report by status: whatever is thrown
// in body comes out as ERROR_NOT_ENOUGH_MEMORY.
template <typename F>
int32_t Guarded(F body) {
  try {
    return body();
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// Guarded, with the registry's mutex held. What the store has to say
// meanwhile (a write refused for a damaged hive) is told once the mutex is
// free: the program's sink may open its trace and log files, which may
// read the registry.
template <typename F>
int32_t Locked(std::mutex& mutex, F body) {
  // Declared outside the guarded body, so that the messages outlast both the capture and the lock.
  std::vector<std::pair<OsDiagnosticE, std::string>> told;
  const int32_t result = Guarded([&] {
    OsDiagnosticCaptureC capture;
    int32_t status = ERROR_NOT_ENOUGH_MEMORY;
    {
      // The inner block ends the lock before the messages are taken. If body throws, unwinding
      // frees the mutex as well, and nothing is told.
      std::lock_guard<std::mutex> lock(mutex);
      status = body();
    }
    told = capture.Take();
    return status;
  });
  for (const auto& [kind, text] : told) OsDiagnostic(kind, text);
  return result;
}

// Pairs BeginWrite with EndWrite, also when the change throws.
class WriteScopeC {
 public:
  explicit WriteScopeC(HiveStoreC* store) : store_(store) { store_->BeginWrite(); }
  ~WriteScopeC() {
    // Reached without End only when something threw in between, so the store is given a failure to
    // close the write with.
    if (!ended_) store_->EndWrite(ERROR_NOT_ENOUGH_MEMORY);
  }
  WriteScopeC(const WriteScopeC&) = delete;
  WriteScopeC& operator=(const WriteScopeC&) = delete;
  int32_t End(int32_t status) {
    // Marked before the call, so that an EndWrite that throws is not followed by a second one from
    // the destructor.
    ended_ = true;
    return store_->EndWrite(status);
  }

 private:
  HiveStoreC* store_;
  bool ended_ = false;
};

}  // namespace

RegistryC::RegistryC(const MachineI& machine)
    : machine_(machine), local_(std::make_unique<HiveStoreC>(machine)) {}

RegistryC::~RegistryC() {
  // Handles the program never closed are freed here. Their keys are not released one by one,
  // because the stores that hold them are destroyed right after this body.
  for (HandleT* handle : handles_) delete handle;
}

// ---------------------------------------------------------------------------
// Roots, handles and paths

void RegistryC::ClassesRoots(HiveStoreC* store, const std::u16string& sid, RegKeyT** user,
                             RegKeyT** machine) {
  // Either side may come out null: the user's when no such hive is loaded or it lacks
  // Software\Classes, the machine's when SOFTWARE\Classes is missing. The user's hive is only
  // looked up here, so a caller that needs it loaded must see to that first.
  RegKeyT* hive = store->Users()->FindKid(sid);
  *user = hive != nullptr ? Walk(hive, {u"Software", u"Classes"}) : nullptr;
  *machine = Walk(store->LocalMachine(), {u"SOFTWARE", u"Classes"});
}

int32_t RegistryC::Predefined(HKEY root, TargetT* target) {
  HiveStoreC* store = local_.get();
  // The refresh comes before any key is picked, so that the target points into the tree as it is
  // afterwards.
  store->Refresh();
  *target = TargetT();
  target->store = store;
  target->predefined = true;
  // A root was never opened with an access mask, so it passes every check of ResolveFor; the
  // rights of a key opened below it come from that open call.
  target->access = kEveryRight;
  // On a 64-bit machine the roots start in the 32-bit view, and keys opened below inherit it
  // unless the call passes KEY_WOW64_64KEY.
  target->wow32 = store->Is64Bit();
  std::u16string sid = RegUtf16(machine_.SidOfUid(machine_.EffectiveUid()));
  switch (HandleValue(root)) {
    case 0x80000002u:  // HKEY_LOCAL_MACHINE
      target->key = store->LocalMachine();
      break;
    case 0x80000003u:  // HKEY_USERS
      target->key = store->Users();
      break;
    case 0x80000001u:  // HKEY_CURRENT_USER
      target->key = store->UserHive(sid);
      break;
    case 0x80000005u:  // HKEY_CURRENT_CONFIG
      target->key = Walk(store->LocalMachine(),
                         {u"SYSTEM", u"CurrentControlSet", u"Hardware Profiles", u"Current"});
      break;
    case 0x80000000u:  // HKEY_CLASSES_ROOT
      // The result is not needed, but the call must come first: ClassesRoots finds the user's hive
      // only if it is already among the keys of HKEY_USERS.
      store->UserHive(sid);
      target->classes = true;
      target->sid = sid;
      ClassesRoots(store, sid, &target->key, &target->machineKey);
      break;
    case 0x80000004u:  // HKEY_PERFORMANCE_DATA
    case 0x80000050u:  // HKEY_PERFORMANCE_TEXT
    case 0x80000060u:  // HKEY_PERFORMANCE_NLSTEXT
    case 0x80000006u:  // HKEY_DYN_DATA
      // These roots share one key without content. Descend recognises it by its address and lets
      // nothing be opened or created below it.
      target->key = store->EmptyKey();
      break;
    default:
      return ERROR_INVALID_HANDLE;
  }
  // Refusing a root without a key here lets callers use ValueKey() without a null test.
  if (target->ValueKey() == nullptr) return ERROR_FILE_NOT_FOUND;
  return ERROR_SUCCESS;
}

int32_t RegistryC::Resolve(HKEY key, TargetT* target, HandleT** handle) {
  if (handle != nullptr) *handle = nullptr;
  if (IsPredefined(key)) return Predefined(key, target);
  auto* found = reinterpret_cast<HandleT*>(key);
  // The pointer is looked up among the live handles before anything is read through it, so a
  // closed or made-up handle is answered with ERROR_INVALID_HANDLE.
  if (key == nullptr || handles_.count(found) == 0) return ERROR_INVALID_HANDLE;
  *target = found->where;
  if (handle != nullptr) *handle = found;
  RegKeyT* valueKey = target->ValueKey();
  // The handle still holds the key, so reading its mark is valid even after the key has left the
  // tree.
  if (valueKey == nullptr || valueKey->deleted) return ERROR_KEY_DELETED;
  return ERROR_SUCCESS;
}

// One shared bit is enough to pass, so right must be a single right; a mask of several would be
// granted on any one of them.
int32_t RegistryC::ResolveFor(HKEY key, REGSAM right, TargetT* target, HandleT** handle) {
  int32_t status = Resolve(key, target, handle);
  if (status != ERROR_SUCCESS) return status;
  if ((target->access & right) == 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// The caller filled target before BeginWrite, and the tree may have changed by the time the write
// has begun. Resolving again puts the current keys in the same target, or stops with an error
// before change runs. The status goes through End in either case, whose answer is the one
// returned.
template <typename F>
int32_t RegistryC::Rewrite(HKEY key, TargetT* target, F change) {
  HiveStoreC* store = target->store;
  WriteScopeC write(store);
  int32_t status = Resolve(key, target);
  if (status == ERROR_SUCCESS) status = change(store);
  return write.End(status);
}

// The order of the tests sets the precedence: a 32-bit machine has one view, the 64-bit flag wins
// when both are given, and without a flag the view of the base handle carries on.
bool RegistryC::Wow32For(const TargetT& base, REGSAM access) const {
  if (!base.store->Is64Bit()) return false;
  if ((access & KEY_WOW64_64KEY) != 0) return false;
  if ((access & KEY_WOW64_32KEY) != 0) return true;
  return base.wow32;
}

int32_t RegistryC::Descend(const TargetT& base, const char16_t* subKey, REGSAM access, bool create,
                           TargetT* out, bool* created) {
  if (created != nullptr) *created = false;
  std::vector<std::u16string_view> parts = RegSplitPath(Text(subKey));
  HiveStoreC* store = base.store;
  *out = TargetT();
  out->store = store;
  out->wow32 = Wow32For(base, access);
  out->access = Rights(access);
  bool newKey = false;

  // HKEY_CLASSES_ROOT is two trees seen as one, so a key below it is kept as a path relative to
  // both roots. Looking that path up anew on both sides finds a counterpart that did not exist
  // when the base handle was opened.
  if (base.classes) {
    std::vector<std::u16string_view> rel = RegSplitPath(base.classPath);
    rel.insert(rel.end(), parts.begin(), parts.end());
    // classPath already holds the inserted name, so a handle on CLSID in the 32-bit view has
    // WOW6432Node first here, which is no redirected class name, and nothing is added twice.
    if (out->wow32 && !rel.empty() && RegIsRedirectedClassKey(rel[0]))
      rel.insert(rel.begin(), kWow);
    RegKeyT* userRoot = nullptr;
    RegKeyT* machineRoot = nullptr;
    ClassesRoots(store, base.sid, &userRoot, &machineRoot);
    RegKeyT* user = userRoot != nullptr ? Walk(userRoot, rel) : nullptr;
    RegKeyT* machine = machineRoot != nullptr ? Walk(machineRoot, rel) : nullptr;
    if (user == nullptr && machine == nullptr) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      size_t userDepth = 0;
      size_t machineDepth = 0;
      if (userRoot != nullptr) Walk(userRoot, rel, &userDepth);
      if (machineRoot != nullptr) Walk(machineRoot, rel, &machineDepth);
      // A new key goes where more of its path exists already, and to the machine on a tie. For
      // .abc\shell\open, a user side that has .abc\shell (2) beats a machine side with only .abc
      // (1); if both have only .abc, the machine gets it.
      bool userSide = userRoot != nullptr && userDepth > machineDepth;
      RegKeyT* made = nullptr;
      int32_t status = store->CreatePath(userSide ? userRoot : machineRoot, rel, &made, &newKey);
      if (status != ERROR_SUCCESS) return status;
      (userSide ? user : machine) = made;
    }
    out->classes = true;
    out->sid = base.sid;
    out->key = user;
    out->machineKey = machine;
    // Stores the path as it was walked, any inserted WOW6432Node included, so that a later call
    // below this handle starts from the same place.
    for (size_t i = 0; i < rel.size(); ++i) {
      if (i > 0) out->classPath.push_back(u'\\');
      out->classPath.append(rel[i]);
    }
    if (created != nullptr) *created = newKey;
    return ERROR_SUCCESS;
  }

  // Nothing can exist below the empty key: opening there finds no key, and creating is refused.
  if (base.key == store->EmptyKey()) {
    if (!parts.empty()) return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    out->key = base.key;
    return ERROR_SUCCESS;
  }
  std::vector<std::u16string_view> path;
  // Climbs to the root to rebuild the absolute path, since redirection depends on its first names.
  // The loop stops before the nameless root, which has no parent. HKEY_LOCAL_MACHINE\SOFTWARE with
  // the sub-key Vendor\App gives four names, and the 32-bit view makes them five, with WOW6432Node
  // third.
  for (RegKeyT* k = base.key; k != nullptr && k->Parent() != nullptr; k = k->Parent()) {
    path.push_back(k->Name());
  }
  std::reverse(path.begin(), path.end());
  path.insert(path.end(), parts.begin(), parts.end());
  if (out->wow32) RegRedirect32(&path);
  // Walk sees only keys that are in the tree, so the store is told the path before the walk, and
  // after redirection, so that it gets the path that will be walked.
  store->Reach(path);
  if (!create) {
    out->key = Walk(store->Root(), path);
    return out->key != nullptr ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }
  int32_t status = store->CreatePath(store->Root(), path, &out->key, &newKey);
  if (created != nullptr) *created = newKey;
  return status;
}

HKEY RegistryC::NewHandle(const TargetT& target) {
  // The record starts with an empty cache of merged children; Kids fills it on the first
  // enumeration.
  auto* handle = new HandleT{target, MergedT()};
  handle->where.predefined = false;
  handles_.insert(handle);
  // Each side is held on its own, as either may be null. CloseKey must release the same two keys.
  if (target.key != nullptr) target.store->Retain(target.key);
  if (target.machineKey != nullptr) target.store->Retain(target.machineKey);
  return reinterpret_cast<HKEY>(handle);
}

const std::vector<RegKeyT*>& RegistryC::Kids(const TargetT& target, HandleT* handle) {
  // A handle keeps its own merged list; the predefined classes root has no record to keep one in
  // and uses the registry's.
  MergedT& merged = handle != nullptr ? handle->merged : classesRoot_;
  RegKeyT* user = target.key;
  RegKeyT* machine = target.machineKey;
  // The list holds bare pointers to children, so it is reused only while both parents are the same
  // keys and neither has gained or lost a child since. For a null side no generation is compared.
  bool fresh = merged.valid && merged.user == user && merged.machine == machine &&
               (user == nullptr || merged.userGeneration == user->KidGeneration()) &&
               (machine == nullptr || merged.machineGeneration == machine->KidGeneration());
  if (fresh) return merged.kids;
  merged.kids.clear();
  static const std::vector<std::unique_ptr<RegKeyT>> kNone;
  const auto& a = user != nullptr ? user->SortedKids() : kNone;
  const auto& b = machine != nullptr ? machine->SortedKids() : kNone;
  size_t i = 0;
  size_t j = 0;
  // Merges two lists that are each sorted by name, which makes one pass enough. User keys a, c and
  // machine keys b, c, d give a, b, c, d, with c taken from the user.
  while (i < a.size() || j < b.size()) {
    if (j >= b.size()) {
      merged.kids.push_back(a[i++].get());
    } else if (i >= a.size()) {
      merged.kids.push_back(b[j++].get());
    } else {
      int order = RegCompareNames(a[i]->Name(), b[j]->Name());
      if (order <= 0) {
        merged.kids.push_back(a[i++].get());
        if (order == 0) ++j;  // the user's key hides the machine's
      } else {
        merged.kids.push_back(b[j++].get());
      }
    }
  }
  merged.user = user;
  merged.machine = machine;
  merged.userGeneration = user != nullptr ? user->KidGeneration() : 0;
  merged.machineGeneration = machine != nullptr ? machine->KidGeneration() : 0;
  merged.valid = true;
  return merged.kids;
}

// ---------------------------------------------------------------------------
// Operations

int32_t RegistryC::OpenKey(HKEY root, const char16_t* subKey, uint32_t /*options*/, REGSAM access,
                           HKEY* out) {
  if (out == nullptr) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  return Locked(mutex_, [&] {
    TargetT base;
    int32_t status = Resolve(root, &base);
    if (status != ERROR_SUCCESS) return status;
    TargetT target;
    status = Descend(base, subKey, access, false, &target, nullptr);
    if (status != ERROR_SUCCESS) return status;
    *out = NewHandle(target);
    return ERROR_SUCCESS;
  });
}

int32_t RegistryC::CreateKey(HKEY root, const char16_t* subKey, uint32_t /*options*/, REGSAM access,
                             HKEY* out, uint32_t* disposition) {
  if (out == nullptr) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  return Locked(mutex_, [&] {
    TargetT base;
    // The right to create is demanded even when the key turns out to exist and is merely opened.
    int32_t status = ResolveFor(root, KEY_CREATE_SUB_KEY, &base);
    if (status != ERROR_SUCCESS) return status;
    // A key that exists opens without the write lock.
    TargetT target;
    status = Descend(base, subKey, access, false, &target, nullptr);
    if (status == ERROR_SUCCESS) {
      *out = NewHandle(target);
      if (disposition != nullptr) *disposition = REG_OPENED_EXISTING_KEY;
      return ERROR_SUCCESS;
    }
    // Only a missing key is worth creating; other failures go back as they are.
    if (status != ERROR_FILE_NOT_FOUND) return status;
    bool created = false;
    status = Rewrite(root, &base, [&](HiveStoreC* /*store*/) {
      // Runs the whole descent again from the resolved base. If the key has appeared since the
      // first attempt, created stays false and the caller is told that it opened an existing key.
      return Descend(base, subKey, access, true, &target, &created);
    });
    if (status != ERROR_SUCCESS) return status;
    *out = NewHandle(target);
    if (disposition != nullptr) {
      *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return ERROR_SUCCESS;
  });
}

int32_t RegistryC::CloseKey(HKEY key) {
  if (IsPredefined(key)) return ERROR_SUCCESS;
  return Locked(mutex_, [&] {
    auto* handle = reinterpret_cast<HandleT*>(key);
    // erase is test and removal in one: closing a handle twice fails the second time without
    // touching the freed record.
    if (key == nullptr || handles_.erase(handle) == 0) return ERROR_INVALID_HANDLE;
    // The keys must be released before the record is deleted, because the store and key pointers
    // are read from it.
    if (handle->where.key != nullptr) handle->where.store->Release(handle->where.key);
    if (handle->where.machineKey != nullptr) handle->where.store->Release(handle->where.machineKey);
    delete handle;
    return ERROR_SUCCESS;
  });
}

int32_t RegistryC::QueryValue(HKEY key, const char16_t* name, uint32_t* type, void* data,
                              uint32_t* size) {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  return Locked(mutex_, [&] {
    TargetT target;
    int32_t status = ResolveFor(key, KEY_QUERY_VALUE, &target);
    if (status != ERROR_SUCCESS) return status;
    RegKeyT* valueKey = target.ValueKey();
    int64_t index = valueKey->FindValue(Text(name));
    if (index < 0) return ERROR_FILE_NOT_FOUND;
    return CopyData(valueKey->ValueAt(static_cast<size_t>(index)), type, data, size);
  });
}

std::string RegistryC::ValueFile(HKEY key, const char16_t* name) {
  std::string file;
  IgnoreStatus(
      Locked(mutex_,
             [&] {
               TargetT target;
               const int32_t status = ResolveFor(key, KEY_QUERY_VALUE, &target);
               if (status != ERROR_SUCCESS) return status;
               RegKeyT* valueKey = target.ValueKey();
               const int64_t index = valueKey->FindValue(Text(name));
               if (index < 0) return ERROR_FILE_NOT_FOUND;
               // The path is copied into the outer string under the lock. On failure that string
               // stays empty, which is the answer the caller gets.
               file = target.store->FilePathOf(valueKey->ValueAt(static_cast<size_t>(index)).file);
               return ERROR_SUCCESS;
             }),
      "a value that cannot be reached comes from no file");
  return file;
}

int32_t RegistryC::SetValue(HKEY key, const char16_t* name, uint32_t type, const void* data,
                            uint32_t size) {
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  return Locked(mutex_, [&] {
    TargetT target;
    int32_t status = ResolveFor(key, KEY_SET_VALUE, &target);
    if (status != ERROR_SUCCESS) return status;
    // Null data gets this far only with size 0 and makes an empty string.
    std::string bytes(static_cast<const char*>(data), size);
    return Rewrite(key, &target, [&](HiveStoreC* store) {
      // target is captured by reference, so ValueKey() gives the key that Rewrite has just
      // resolved. Fetching it before Rewrite could leave a pointer to a key no longer in the tree.
      return store->SetValue(target.ValueKey(), Text(name), type, std::move(bytes));
    });
  });
}

int32_t RegistryC::DeleteValue(HKEY key, const char16_t* name) {
  return Locked(mutex_, [&] {
    TargetT target;
    int32_t status = ResolveFor(key, KEY_SET_VALUE, &target);
    if (status != ERROR_SUCCESS) return status;
    return Rewrite(key, &target, [&](HiveStoreC* store) {
      return store->DeleteValue(target.ValueKey(), Text(name));
    });
  });
}

int32_t RegistryC::EnumKey(HKEY key, uint32_t index, char16_t* name, uint32_t* nameChars) {
  if (name == nullptr || nameChars == nullptr) return ERROR_INVALID_PARAMETER;
  return Locked(mutex_, [&] {
    TargetT target;
    HandleT* handle = nullptr;
    int32_t status = ResolveFor(key, KEY_ENUMERATE_SUB_KEYS, &target, &handle);
    if (status != ERROR_SUCCESS) return status;
    if (target.classes) {
      const std::vector<RegKeyT*>& kids = Kids(target, handle);
      if (index >= kids.size()) return ERROR_NO_MORE_ITEMS;
      return CopyName(kids[index]->Name(), name, nameChars);
    }
    // The index counts the children as they are now. Deleting one moves those after it down by
    // one, so a caller that deletes while it enumerates has to ask for the same index again or go
    // from the last to the first.
    const auto& kids = target.key->SortedKids();
    if (index >= kids.size()) return ERROR_NO_MORE_ITEMS;
    return CopyName(kids[index]->Name(), name, nameChars);
  });
}

int32_t RegistryC::EnumValue(HKEY key, uint32_t index, char16_t* name, uint32_t* nameChars,
                             uint32_t* type, void* data, uint32_t* size) {
  if (name == nullptr || nameChars == nullptr) return ERROR_INVALID_PARAMETER;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  return Locked(mutex_, [&] {
    TargetT target;
    int32_t status = ResolveFor(key, KEY_QUERY_VALUE, &target);
    if (status != ERROR_SUCCESS) return status;
    const RegKeyT* valueKey = target.ValueKey();
    if (index >= valueKey->ValueCount()) return ERROR_NO_MORE_ITEMS;
    const RegValueViewT value = valueKey->ValueAt(index);
    // The name goes first, so a name that does not fit leaves type, data and size untouched. If
    // only the data does not fit, nameChars has already become the length: with "Path" it is 4,
    // and a retry must set it back to at least 5.
    status = CopyName(value.Name(), name, nameChars);
    if (status != ERROR_SUCCESS) return status;
    return CopyData(value, type, data, size);
  });
}

int32_t RegistryC::QueryInfoKey(HKEY key, uint32_t* subKeys, uint32_t* maxSubKeyChars,
                                uint32_t* values, uint32_t* maxValueNameChars,
                                uint32_t* maxValueBytes) {
  return Locked(mutex_, [&] {
    TargetT target;
    HandleT* handle = nullptr;
    int32_t status = ResolveFor(key, KEY_QUERY_VALUE, &target, &handle);
    if (status != ERROR_SUCCESS) return status;
    size_t kidCount = 0;
    size_t longestKid = 0;
    if (target.classes) {
      for (RegKeyT* kid : Kids(target, handle)) {
        longestKid = std::max(longestKid, kid->Name().size());
        ++kidCount;
      }
    } else {
      // Takes the unsorted list, since a count and a maximum need no order and sorting would be
      // wasted.
      for (const auto& kid : target.key->Kids()) {
        longestKid = std::max(longestKid, kid->Name().size());
        ++kidCount;
      }
    }
    size_t longestName = 0;
    size_t largest = 0;
    const RegKeyT::ValueListT list = target.ValueKey()->Values();
    for (const RegValueViewT value : list) {
      longestName = std::max(longestName, value.Name().size());
      largest = std::max(largest, value.Data().size());
    }
    if (subKeys != nullptr) *subKeys = static_cast<uint32_t>(kidCount);
    // Lengths are in UTF-16 units without the terminator: for a longest name of 11, EnumKey needs
    // room for 12.
    if (maxSubKeyChars != nullptr) *maxSubKeyChars = static_cast<uint32_t>(longestKid);
    if (values != nullptr) *values = static_cast<uint32_t>(list.size());
    if (maxValueNameChars != nullptr) *maxValueNameChars = static_cast<uint32_t>(longestName);
    if (maxValueBytes != nullptr) *maxValueBytes = static_cast<uint32_t>(largest);
    return ERROR_SUCCESS;
  });
}

int32_t RegistryC::DeleteKey(HKEY root, const char16_t* subKey, REGSAM view) {
  return Locked(mutex_, [&] {
    TargetT base;
    int32_t status = Resolve(root, &base);
    if (status != ERROR_SUCCESS) return status;
    // An empty path would name the root itself, which may not be deleted.
    if (IsPredefined(root) && RegSplitPath(Text(subKey)).empty()) return ERROR_ACCESS_DENIED;
    return Rewrite(root, &base, [&](HiveStoreC* store) {
      TargetT target;
      int32_t found = Descend(base, subKey, view & (KEY_WOW64_32KEY | KEY_WOW64_64KEY), false,
                              &target, nullptr);
      if (found != ERROR_SUCCESS) return found;
      RegKeyT* key = target.ValueKey();
      // A key with sub-keys is refused; removing a whole branch is left to DeleteTree.
      return key->KidCount() > 0 ? ERROR_ACCESS_DENIED : store->DeleteKey(key, false);
    });
  });
}

int32_t RegistryC::DeleteTree(HKEY root, const char16_t* subKey) {
  return Locked(mutex_, [&] {
    TargetT base;
    int32_t status = Resolve(root, &base);
    if (status != ERROR_SUCCESS) return status;
    // An empty path means the key behind root itself, and the store is told to keep that one; a
    // named sub-key goes along with its tree.
    bool keepKey = RegSplitPath(Text(subKey)).empty();
    return Rewrite(root, &base, [&](HiveStoreC* store) {
      TargetT target;
      int32_t found = Descend(base, subKey, 0, false, &target, nullptr);
      if (found != ERROR_SUCCESS) return found;
      return store->DeleteKey(target.ValueKey(), keepKey);
    });
  });
}

int32_t RegistryC::FlushKey(HKEY key) {
  // Every write is saved before it returns, unless saves are held.
  return Locked(mutex_, [&] {
    TargetT target;
    // No right is asked for: the handle only has to be valid, and it tells which store to save.
    int32_t status = Resolve(key, &target);
    if (status != ERROR_SUCCESS) return status;
    return target.store->SavePending();
  });
}

void RegistryC::HoldSaves() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only this machine's store is held back; writes to connected machines are not affected.
  local_->HoldSaves();
}

int32_t RegistryC::ReleaseSaves() {
  return Locked(mutex_, [&] { return local_->ReleaseSaves(); });
}

namespace {

// The lines of a list of the store's, one a line; empty when the list
// cannot be made.
template <typename ListT>
std::string Lines(std::mutex& mutex, HiveStoreC& store, ListT list) {
  std::string text;
  try {
    std::lock_guard<std::mutex> lock(mutex);
    // Refreshing first makes the list describe the files as they are now, even when no key was
    // opened before.
    store.Refresh();
    for (const std::string& line : (store.*list)()) {
      if (!text.empty()) text.push_back('\n');
      text += line;
    }
  } catch (...) {
    text.clear();
  }
  return text;
}

}  // namespace

std::string RegistryC::UnreadableMachineHives() {
  return Lines(mutex_, *local_, &HiveStoreC::UnreadableMachineHives);
}

std::string RegistryC::DamagedHives() { return Lines(mutex_, *local_, &HiveStoreC::DamagedHives); }

void RegistryC::ReadPackagesAhead() {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    local_->ReadPackagesAhead();
  } catch (...) {
    // No thread could be started: the first open reads them.
  }
}

int32_t RegistryC::ConnectRegistry(const char16_t* machine, HKEY root, HKEY* out) {
  if (out == nullptr) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  return Locked(mutex_, [&] {
    std::string name = RegUtf8(Text(machine));
    size_t skip = 0;
    while (skip < name.size() && (name[skip] == '\\' || name[skip] == '/')) ++skip;
    name.erase(0, skip);
    std::string host = machine_.HostName();
    std::string domain = machine_.DomainName();
    // An empty name, a dot, localhost, the host name and the host name with its domain all mean
    // this machine: for host box in domain lan, both BOX and box.lan match.
    bool local =
        name.empty() || name == "." || EqualsIgnoringAsciiCase(name, "localhost") ||
        (!host.empty() && EqualsIgnoringAsciiCase(name, host)) ||
        (!host.empty() && !domain.empty() && EqualsIgnoringAsciiCase(name, host + "." + domain));
    if (local) {
      if (!IsPredefined(root)) return ERROR_INVALID_HANDLE;
      TargetT target;
      // Resolved only to report a root that cannot be reached. The caller gets the predefined root
      // back, not a new handle, and closing that does nothing.
      int32_t status = Predefined(root, &target);
      if (status != ERROR_SUCCESS) return status;
      *out = root;
      return ERROR_SUCCESS;
    }
    uintptr_t value = HandleValue(root);
    // The current user and the classes root depend on who is calling here, so they are refused on
    // another machine.
    bool remoteRoot = value == HandleValue(HKEY_LOCAL_MACHINE) ||
                      value == HandleValue(HKEY_USERS) ||
                      value == HandleValue(HKEY_PERFORMANCE_DATA) ||
                      value == HandleValue(HKEY_PERFORMANCE_TEXT) ||
                      value == HandleValue(HKEY_PERFORMANCE_NLSTEXT);
    if (!remoteRoot) return ERROR_INVALID_HANDLE;
    // The name picks a folder: nothing that could leave remote/ passes.
    std::string folder = RemoteMachineFolder(machine_, name);
    if (folder.empty()) return ERROR_BAD_NETPATH;
    // One store serves all connections to a folder, and it stays in the map because handles keep
    // pointers to it.
    std::unique_ptr<HiveStoreC>& store = remotes_[folder];
    if (!store) {
      std::unique_ptr<MachineI> remoteMachine = CreateFixtureMachine(folder);
      // The move hands over ownership but does not move the machine, so this reference stays good
      // in the new store.
      const MachineI& reference = *remoteMachine;
      store = std::make_unique<HiveStoreC>(reference, std::move(remoteMachine));
    }
    store->Refresh();
    TargetT target;
    target.store = store.get();
    target.wow32 = store->Is64Bit();
    target.access = kEveryRight;
    if (value == HandleValue(HKEY_LOCAL_MACHINE)) {
      target.key = store->LocalMachine();
    } else if (value == HandleValue(HKEY_USERS)) {
      target.key = store->Users();
    } else {
      // What remains after the two tests are the performance roots, which have no content here
      // either.
      target.key = store->EmptyKey();
    }
    *out = NewHandle(target);
    return ERROR_SUCCESS;
  });
}

std::string RegistryC::LastLoadErrorText() {
  std::lock_guard<std::mutex> lock(mutex_);
  // This machine's error comes first, then one for each connected machine that has any, separated
  // by line breaks.
  std::string text = local_->LastLoadError();
  for (const auto& [folder, store] : remotes_) {
    std::string more = store->LastLoadError();
    if (more.empty()) continue;
    if (!text.empty()) text.push_back('\n');
    text += more;
  }
  return text;
}

uint32_t RegistryC::LastLoadError(char* text, uint32_t capacity) {
  std::string message;
  try {
    message = LastLoadErrorText();
  } catch (...) {
    message.clear();
  }
  if (text != nullptr && capacity > 0) {
    // Cuts the text to fit but returns the full length: 20 bytes into a capacity of 8 copy 7 and a
    // terminator and return 20, so the caller can retry with 21. A null text or a capacity of 0
    // asks for the length alone.
    size_t n = std::min<size_t>(message.size(), capacity - 1);
    std::memcpy(text, message.data(), n);
    text[n] = '\0';
  }
  return static_cast<uint32_t>(message.size());
}

std::vector<std::string> RegistryC::HiveFolders() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The returned list is made before the lock is let go, so the caller needs no lock to read it.
  return local_->Folders();
}

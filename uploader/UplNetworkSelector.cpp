#include "uploader/UplNetworkSelector.h"

#include <atomic>
#include <string>

#include "common/refcount/RefPtrM.h"
#include "common/system/DynLoadC.h"
#include "config/EnvPreferencesC.h"
#include "foundation/context/KVXWYContextI.h"
#include "os/libraries/Libraries.h"
#include "os/status/StatusCodes.h"
#include "uploader/RegKeyC.h"

namespace {

constexpr const char* kProductKey = "Software\\Tessvale Corp\\Tessvale";

using CalculateFn = int32_t (*)(KVXWYContextI* context);

// A Linux absolute path, a drive-absolute path ("C:\...") or a UNC path.
bool IsAbsoluteFolder(const std::string& folder) {
  if (folder.empty()) return false;
  if (folder[0] == '/') return true;
  if (folder.size() >= 2 && (folder[0] == '\\' || folder[0] == '/') &&
      (folder[1] == '\\' || folder[1] == '/')) {
    return true;
  }
  return folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/') &&
         ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z'));
}

StringC FromBstr(BSTR text) { return text != nullptr ? StringC(text) : StringC(); }

BSTR ToBstr(const StringC& text) {
  char16_t* wide = text.ToWide();
  BSTR copy = SysAllocString(wide != nullptr ? wide : u"");
  text.FreeWide(wide);
  return copy;
}

// The reference count and the interface answer of the objects below:
// iid (or IUnknown) gives the object itself.
template <typename InterfaceT>
class CountedObjectM : public InterfaceT {
 public:
  explicit CountedObjectM(const GuidT& iid) : iid_(iid) {}
  int32_t QueryInterface(const GuidT& iid, void** out) override {
    if (out == nullptr) return kComPointer;
    *out = nullptr;
    if (iid != kIID_IUnknown && iid != iid_) return kComNoInterface;
    *out = static_cast<InterfaceT*>(this);
    AddRef();
    return 0;
  }
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    const uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~CountedObjectM() = default;

 private:
  const GuidT& iid_;
  std::atomic<uint32_t> count_{0};
};

// The selector's view of the options: the current process context's
// environment, raw (no reference expansion).
class SelectorPreferencesC final : public CountedObjectM<KVXAttributeCollectionI> {
 public:
  SelectorPreferencesC() : CountedObjectM(kIID_KVXAttributeCollectionI) {}
  int32_t GetAttribute(BSTR name, BSTR* value) override {
    if (value == nullptr) return kComPointer;
    EnvPreferencesC store;
    store.SetExpandReferences(false);
    *value = ToBstr(store.GetValueByName(FromBstr(name), false));
    return 0;
  }
  int32_t EnumAttributes(IUnknown** out) override {
    if (out != nullptr) *out = nullptr;
    return kStatusNotImplemented;
  }
  int32_t GetAttributeCount(int32_t* count) override {
    if (count != nullptr) *count = 0;
    return kStatusNotImplemented;
  }
  int32_t SetAttribute(BSTR name, BSTR value) override {
    EnvPreferencesC store;
    store.SetValueByName(FromBstr(name), FromBstr(value), false);
    return 0;
  }
  int32_t ExistsAttribute(BSTR name, int32_t* exists) override {
    if (exists == nullptr) return kComPointer;
    EnvPreferencesC store;
    *exists = store.ExistsByName(FromBstr(name)) ? 1 : 0;
    return 0;
  }
};

class SelectorContextC final : public CountedObjectM<KVXWYContextI> {
 public:
  SelectorContextC() : CountedObjectM(kIID_KVXWYContextI) {}
  int32_t GetPreferences(KVXAttributeCollectionI** out) override {
    if (out == nullptr) return kComInvalidArg;
    auto* preferences = new SelectorPreferencesC();
    preferences->AddRef();
    *out = preferences;
    return 0;
  }
  // The selector gets the options only: no service of the program.
  int32_t GetService(const GuidT&, void** out) override {
    if (out == nullptr) return kComInvalidArg;
    *out = nullptr;
    return kComNoInterface;
  }
};

}  // namespace

std::unique_ptr<DynLoadC> UplLoadNetworkSelector() {
  RegKeyC key(HKEY_LOCAL_MACHINE, kProductKey, 0);
  StringRegValueC value(StringRegValueC::kPlain);
  StringC folder;
  if (key.ReadValue("QXMRInstallDir", &value).IsSuccess()) folder = value.TextString();
  std::unique_ptr<DynLoadC> library;
  const std::string text = folder.ToStdString();
  if (IsAbsoluteFolder(text)) {
    // Joined in the folder's own style: a Linux folder with "/".
    const char* join = text[0] == '/' ? "/" : "\\";
    const bool separator = text.back() == '\\' || text.back() == '/';
    const StringC path = folder + StringC(separator ? "" : join) + StringC("Common") +
                         StringC(join) + StringC("Tarnwick");
    library = std::make_unique<DynLoadC>(path, true);
    if (library->IsLoaded()) return library;
  }
  return std::make_unique<DynLoadC>(StringC("tarnwick"), true, kOsLoadSearchSystemPath);
}

int32_t UplCalculateUploadPriorities(KVXWYContextI* context) {
  std::unique_ptr<DynLoadC> library = UplLoadNetworkSelector();
  if (library == nullptr || !library->IsLoaded()) return kComFail;
  auto calculate =
      reinterpret_cast<CalculateFn>(library->GetSymbol("TwkCalculateUploadPriorities"));
  return calculate != nullptr ? calculate(context) : kComFail;
}

KVXWYContextI* UplNewSelectorContext() {
  auto* context = new SelectorContextC();
  context->AddRef();
  return context;
}

int32_t UplRunNetworkSelector(KVXWYContextI*) {
  RefPtrM<KVXWYContextI> context;
  context.Attach(UplNewSelectorContext());
  return UplCalculateUploadPriorities(context.Get());
}

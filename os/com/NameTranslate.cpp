// The built-in name-translation class (see the header).
#include "os/com/NameTranslate.h"

#include <atomic>
#include <new>
#include <optional>
#include <string>

#include "os/com/ComRuntime.h"
#include "os/directory/DirectoryService.h"
#include "os/directory/DirectoryText.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"

namespace {

// Implements a COM object that finds one directory entry by its NT4 account name and hands out the
// entry's other name forms. NameTranslateClassObject gives out a static class factory, whose
// CreateInstance makes a reference-counted translator on the heap. Set keeps the entry it finds in
// entry_ and Get reads its text from there, so a Set has to succeed before Get can answer. Results
// are COM status codes cast to int32_t, with 0 for success.
bool SameGuid(const GuidT& a, const GuidT& b) { return a == b; }

// The length comes from SysStringLen, not from a terminator, so embedded null characters reach the
// conversion. A null BSTR counts as an empty string.
std::string Utf8Of(BSTR text) {
  return text != nullptr ? DirectoryUtf8(std::u16string_view(text, SysStringLen(text)))
                         : std::string();
}

class NameTranslateC final : public IADsNameTranslate {
 public:
  int32_t QueryInterface(const GuidT& iid, void** out) override {
    if (out == nullptr) return static_cast<int32_t>(kComPointer);
    if (SameGuid(iid, kIID_IUnknown) || SameGuid(iid, kIID_IDispatch) ||
        SameGuid(iid, kIID_IADsNameTranslate)) {
      AddRef();
      *out = static_cast<IADsNameTranslate*>(this);
      return 0;
    }
    *out = nullptr;
    return static_cast<int32_t>(kComNoInterface);
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    // The new count is kept in a local because no member may be read once the object has deleted
    // itself.
    uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  int32_t GetTypeInfoCount(uint32_t* count) override {
    if (count == nullptr) return static_cast<int32_t>(kComPointer);
    *count = 0;
    return 0;
  }
  int32_t GetTypeInfo(uint32_t, uint32_t, ITypeInfo**) override { return NotImplemented(); }
  int32_t GetIDsOfNames(const GuidT&, char16_t**, uint32_t, uint32_t, int32_t*) override {
    return NotImplemented();
  }
  int32_t Invoke(int32_t, const GuidT&, uint32_t, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    return NotImplemented();
  }
  int32_t put_ChaseReferral(int32_t) override { return 0; }
  int32_t Init(int32_t setType, BSTR path) override {
    // The range test relies on the three init types being the consecutive values 1 to 3.
    if (setType < kAdsNameInitTypeDomain || setType > kAdsNameInitTypeGC) {
      return static_cast<int32_t>(kComInvalidArg);
    }
    // A global catalog needs no path, while a domain or a server needs a non-empty one: Init(3,
    // nullptr) returns 0, Init(2, nullptr) returns kComInvalidArg.
    initialised_ = setType == kAdsNameInitTypeGC || (path != nullptr && SysStringLen(path) > 0);
    return initialised_ ? 0 : static_cast<int32_t>(kComInvalidArg);
  }
  int32_t InitEx(int32_t setType, BSTR path, BSTR, BSTR, BSTR) override {
    return Init(setType, path);
  }
  int32_t Set(int32_t setType, BSTR path) override {
    // The old entry goes first, so after a failed Set a Get fails instead of answering for the
    // previous name.
    entry_.reset();
    if (setType != kAdsNameTypeNT4) return NotImplemented();
    entry_ = FindDirectoryEntry(Platform().Machine(), Utf8Of(path));
    return entry_ ? 0 : static_cast<int32_t>(kComFail);
  }
  int32_t Get(int32_t formatType, BSTR* out) override {
    if (out == nullptr) return static_cast<int32_t>(kComPointer);
    *out = nullptr;
    if (!entry_) return static_cast<int32_t>(kComFail);
    // Points into entry_, which stays unchanged for the rest of the call, so no copy is needed
    // before the conversion.
    const std::string* text = nullptr;
    switch (formatType) {
      case kAdsNameTypeDN:
        text = &entry_->distinguishedName;
        break;
      case kAdsNameTypeDisplay:
        text = &entry_->displayName;
        break;
      case kAdsNameTypeGuid:
        text = &entry_->guid;
        break;
      case kAdsNameTypeUserPrincipalName:
        text = &entry_->userPrincipalName;
        break;
      default:
        return NotImplemented();
    }
    // An entry can lack one of the forms; that is reported as a failure, not as an empty string.
    if (text->empty()) return static_cast<int32_t>(kComFail);
    const std::u16string wide = DirectoryUtf16(*text);
    *out = SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
    return *out != nullptr ? 0 : static_cast<int32_t>(kComOutOfMemory);
  }
  int32_t SetEx(int32_t, const VARIANT*) override { return NotImplemented(); }
  int32_t GetEx(int32_t, VARIANT*) override { return NotImplemented(); }

 private:
  // Being private, it keeps outside code from deleting the object or placing it on the stack;
  // Release is the way to end it.
  ~NameTranslateC() = default;
  static int32_t NotImplemented() { return static_cast<int32_t>(kStatusNotImplemented); }

  // Starts at 1 for the creator, which has to give that reference up with Release.
  std::atomic<uint32_t> references_{1};
  bool initialised_ = false;
  std::optional<DirectoryEntryT> entry_;
};

// A class object that lives as long as the process and ignores counting.
class NameTranslateFactoryC final : public IClassFactory {
 public:
  int32_t QueryInterface(const GuidT& iid, void** out) override {
    if (out == nullptr) return static_cast<int32_t>(kComPointer);
    if (SameGuid(iid, kIID_IUnknown) || SameGuid(iid, kIID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return 0;
    }
    *out = nullptr;
    return static_cast<int32_t>(kComNoInterface);
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  int32_t CreateInstance(IUnknown* outer, const GuidT& iid, void** out) override {
    if (out == nullptr) return static_cast<int32_t>(kComPointer);
    *out = nullptr;
    if (outer != nullptr) return static_cast<int32_t>(kClassNoAggregation);
    auto* object = new (std::nothrow) NameTranslateC();
    if (object == nullptr) return static_cast<int32_t>(kComOutOfMemory);
    const int32_t status = object->QueryInterface(iid, out);
    // Drops the creator's reference. After a successful QueryInterface the count goes from 2 to 1
    // and the caller owns the object; after a refused iid it goes from 1 to 0 and the object is
    // deleted, with *out left null.
    object->Release();
    return status;
  }
  int32_t LockServer(int32_t) override { return 0; }
};

}  // namespace

int32_t NameTranslateClassObject(const GuidT& iid, void** out) {
  static NameTranslateFactoryC nameTranslate;
  return nameTranslate.QueryInterface(iid, out);
}

// WylContextC: the plug-in context object. Code built apart from the
// program (plug-ins, the upload library, the security analysis) holds only
// its KVXWYContextI pointer and reaches the program's services through it:
// the preferences face (the program's options, and "Global." attributes
// that live as long as the context) and the service lookup by interface
// identifier. The object's faces, in order: KVXWYContextI, IDispatch.
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "common/refcount/RefPtrM.h"
#include "foundation/context/KVXWYContextI.h"
#include "os/com/ComInterfaces.h"
#include "tracker/plugin/DispatchObjectM.h"

class AttributeContainerC;

// Service identifiers answered by GetService besides those of the class
// registry, the log manager, the process context and the dialog object.
// {44692ED1-9269-11D3-9C08-004005E12D13}: the current interaction manager.
constexpr GuidT kIID_InteractionManagerService = {
    0x44692ED1, 0x9269, 0x11D3, {0x9C, 0x08, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};
// {43115CBE-0C8F-4033-BE26-0F7E5211DCE1}: the current context's service object.
constexpr GuidT kIID_ContextServiceObject = {
    0x43115CBE, 0x0C8F, 0x4033, {0xBE, 0x26, 0x0F, 0x7E, 0x52, 0x11, 0xDC, 0xE1}};

class WylContextC final : public DispatchObjectM<WylContextC, KVXWYContextI> {
 public:
  // Reference count 0: the creator takes the first reference with AddRef.
  WylContextC();
  static GuidT MainIid() { return kIID_KVXWYContextI; }
  WylContextC(const WylContextC&) = delete;
  WylContextC& operator=(const WylContextC&) = delete;

  // A new preferences face over this context's attributes, with one
  // reference for the caller. E_INVALIDARG for a null out.
  int32_t GetPreferences(KVXAttributeCollectionI** out) override;
  // *out cleared, then: the class registry's faces and the log manager
  // (faces of the logger and the manager) with a reference the caller
  // releases; the interaction manager, the process context and its service
  // object borrowed (no reference); a new dialog object with one reference
  // for the caller; E_NOINTERFACE otherwise. E_INVALIDARG for a null out.
  int32_t GetService(const GuidT& iid, void** out) override;

  // The preferences face (KVXAttributeCollectionI, then IDispatch). A name
  // whose first seven characters are "Global." in any case names an
  // attribute of the context's container (the rest of the name); any other
  // name is an option of the current process context's environment, read
  // and written raw (no reference expansion, no fixed-value test).
  class PreferencesC final : public DispatchObjectM<PreferencesC, KVXAttributeCollectionI> {
   public:
    // Holds a reference on container; count 0.
    explicit PreferencesC(AttributeContainerC* container);
    static GuidT MainIid() { return kIID_KVXAttributeCollectionI; }
    PreferencesC(const PreferencesC&) = delete;
    PreferencesC& operator=(const PreferencesC&) = delete;

    // A new text (empty when nothing is stored); an option that does not
    // exist is created empty. E_INVALIDARG for a null value.
    int32_t GetAttribute(BSTR name, BSTR* value) override;
    // E_NOTIMPL with *out null; E_INVALIDARG for a null out.
    int32_t EnumAttributes(IUnknown** out) override;
    // The environment's options plus the container's attributes.
    int32_t GetAttributeCount(int32_t* count) override;
    int32_t SetAttribute(BSTR name, BSTR value) override;
    // Creates nothing. E_INVALIDARG for a null out.
    int32_t ExistsAttribute(BSTR name, int32_t* exists) override;

   private:
    friend class DispatchObjectM<PreferencesC, KVXAttributeCollectionI>;
    ~PreferencesC();

    RefPtrM<AttributeContainerC> container_;
  };

 private:
  friend class DispatchObjectM<WylContextC, KVXWYContextI>;
  ~WylContextC();

  RefPtrM<AttributeContainerC> container_;
};

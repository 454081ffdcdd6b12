// The COM-style basics the process context and the log manager speak: the
// status codes they return, the interface identifiers they answer, and the
// interfaces whose slot order both deliverables share (IUnknown, IDispatch,
// the plug-in context KVXWYContextI and the logger face KVXWYLoggerI).
//
// Interfaces are abstract classes without data whose virtual operations sit
// in the given slot order; they are only ever appended to. Their
// destructors are protected and not virtual: objects are destroyed through
// Release, never through an interface pointer, so no destructor slot is
// laid out in the table.
//
// Beside them lives the module's count of live COM-style objects, which
// every AddRef and Release of the module's objects moves, so the module can
// tell whether anything of it is still in use.
#pragma once

#include <cstdint>

#include "common/GuidT.h"
#include "os/com/AutomationString.h"
#include "os/status/StatusCodes.h"

// The status codes of the COM-style operations (kCom..., kDispBadIndex,
// kTypeLibNotRegistered) are in the status table.

// {00000000-0000-0000-C000-000000000046}
constexpr GuidT kIID_IUnknown = {0x00000000, 0x0000, 0x0000,
                                 {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00020400-0000-0000-C000-000000000046}
constexpr GuidT kIID_IDispatch = {0x00020400, 0x0000, 0x0000,
                                  {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {3D599134-6998-11D3-9BF5-004005E12D13}
constexpr GuidT kIID_KVXWYContextI = {0x3D599134, 0x6998, 0x11D3,
                                      {0x9B, 0xF5, 0x00, 0x40, 0x05, 0xE1, 0x2D, 0x13}};

// Opaque automation types: this platform registers no type libraries, so
// nothing here ever builds or reads them; they travel as pointers only.
class ITypeInfo;
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;
class KVXAttributeCollectionI;

class IUnknown {
 public:
  // Stores the face for iid with a reference added; E_NOINTERFACE with
  // *out null for an unknown identifier.
  [[nodiscard]]
  virtual int32_t QueryInterface(const GuidT& iid, void** out) = 0;
  // Both return the new reference count.
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IDispatch : public IUnknown {
 public:
  [[nodiscard]]
  virtual int32_t GetTypeInfoCount(uint32_t* count) = 0;
  [[nodiscard]]
  virtual int32_t GetTypeInfo(uint32_t index, uint32_t locale, ITypeInfo** info) = 0;
  [[nodiscard]]
  virtual int32_t GetIDsOfNames(const GuidT& iid, char16_t** names, uint32_t count,
                                uint32_t locale, int32_t* dispIds) = 0;
  [[nodiscard]]
  virtual int32_t Invoke(int32_t dispId, const GuidT& iid, uint32_t locale, uint16_t flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                         uint32_t* argumentError) = 0;

 protected:
  ~IDispatch() = default;
};

// The program's plug-in context object as plug-ins and the upload library
// hold it.
class KVXWYContextI : public IUnknown {
 public:
  // A new preferences face with one reference for the caller.
  [[nodiscard]]
  virtual int32_t GetPreferences(KVXAttributeCollectionI** out) = 0;
  // The program's services by interface identifier; *out is cleared first.
  // Whether a reference comes with the answer depends on the service.
  [[nodiscard]]
  virtual int32_t GetService(const GuidT& iid, void** out) = 0;

 protected:
  ~KVXWYContextI() = default;
};

// The automation face of the log manager: plain text in, catalogue texts
// out.
class KVXWYLoggerI : public IUnknown {
 public:
  // Logs text with category 'G', level 0.
  [[nodiscard]]
  virtual int32_t LogText(BSTR text) = 0;
  // The catalogue text of code as a new automation string for the caller.
  [[nodiscard]]
  virtual int32_t GetMessageText(uint32_t code, BSTR* text) = 0;

 protected:
  ~KVXWYLoggerI() = default;
};

// The module's count of live COM-style objects (references held on them).
int32_t ComModuleAddObject();
int32_t ComModuleReleaseObject();
[[nodiscard]]
int32_t ComModuleObjectCount();

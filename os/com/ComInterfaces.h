// The COM-style basics every module of the process speaks: the status codes
// of the COM-style operations, the identifiers of IUnknown and IDispatch,
// and those two interfaces, in the slot order Windows gives them.
//
// Interfaces are abstract classes without data whose virtual operations sit
// in the given slot order; they are only ever appended to. Their
// destructors are protected and not virtual: objects are destroyed through
// Release, never through an interface pointer, so no destructor slot is
// laid out in the table.
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "os/status/StatusCodes.h"

// The status codes of the COM-style operations (kCom..., kDispBadIndex,
// kTypeLibNotRegistered) are in the status table.

// {00000000-0000-0000-C000-000000000046}
constexpr GuidT kIID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00020400-0000-0000-C000-000000000046}
constexpr GuidT kIID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Opaque automation types: this platform registers no type libraries, so
// nothing here ever builds or reads them; they travel as pointers only.
class ITypeInfo;
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;

class IUnknown {
 public:
  // Stores the face for iid with a reference added; E_NOINTERFACE with
  // *out null for an unknown identifier.
  [[nodiscard]] virtual int32_t QueryInterface(const GuidT& iid, void** out) = 0;
  // Both return the new reference count.
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IDispatch : public IUnknown {
 public:
  [[nodiscard]] virtual int32_t GetTypeInfoCount(uint32_t* count) = 0;
  [[nodiscard]] virtual int32_t GetTypeInfo(uint32_t index, uint32_t locale, ITypeInfo** info) = 0;
  [[nodiscard]] virtual int32_t GetIDsOfNames(const GuidT& iid, char16_t** names, uint32_t count,
                                              uint32_t locale, int32_t* dispIds) = 0;
  [[nodiscard]] virtual int32_t Invoke(int32_t dispId, const GuidT& iid, uint32_t locale,
                                       uint16_t flags, DISPPARAMS* params, VARIANT* result,
                                       EXCEPINFO* exception, uint32_t* argumentError) = 0;

 protected:
  ~IDispatch() = default;
};

// The WMI interfaces of the stand-in: locator, services, enumerator and
// class object. They carry the operations the agent calls, in the order
// Windows gives them, with a property's value as a WmiValueT in place of a
// VARIANT. Names handed out (IWbemClassObject::Next) are automation strings
// the caller frees with SysFreeString.
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "os/com/AutomationString.h"
#include "os/com/ComInterfaces.h"
#include "os/wmi/WmiValue.h"

// {4590F811-1D3A-11D0-891F-00AA004B2E24}
constexpr GuidT kCLSID_WbemLocator = {
    0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
// {DC12A687-737F-11CF-884D-00AA004B2E24}
constexpr GuidT kIID_IWbemLocator = {
    0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
// {9556DC99-828C-11CF-A37E-00AA003240C7}
constexpr GuidT kIID_IWbemServices = {
    0x9556DC99, 0x828C, 0x11CF, {0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7}};
// {027947E1-D731-11CE-A357-000000000001}
constexpr GuidT kIID_IEnumWbemClassObject = {
    0x027947E1, 0xD731, 0x11CE, {0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
// {DC12A681-737F-11CF-884D-00AA004B2E24}
constexpr GuidT kIID_IWbemClassObject = {
    0xDC12A681, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// Flags.
inline constexpr int32_t kWbemFlagReturnImmediately = 0x10;
inline constexpr int32_t kWbemFlagForwardOnly = 0x20;
inline constexpr int32_t kWbemFlagNonSystemOnly = 0x40;
inline constexpr int32_t kWbemFlagEnsureLocatable = 0x100;
inline constexpr int32_t kWbemFlagShallow = 1;
inline constexpr int32_t kWbemInfinite = -1;

class IWbemClassObject : public IUnknown {
 public:
  // The value and CIM type of a property or system property; flavor may be
  // null. 0, or kWbemENotFound for a name the object lacks.
  virtual int32_t Get(const char16_t* name, int32_t flags, WmiValueT* value, int32_t* cimType,
                      int32_t* flavor) = 0;
  // kWbemFlagNonSystemOnly: the walk leaves out the system properties.
  virtual int32_t BeginEnumeration(int32_t flags) = 0;
  // The next property (each out pointer may be null); kWbemSNoMoreData at
  // the end.
  virtual int32_t Next(int32_t flags, BSTR* name, WmiValueT* value, int32_t* cimType,
                       int32_t* flavor) = 0;
  virtual int32_t EndEnumeration() = 0;

 protected:
  ~IWbemClassObject() = default;
};

class IEnumWbemClassObject : public IUnknown {
 public:
  virtual int32_t Reset() = 0;
  // Up to count objects (new references); 0 when count were returned,
  // kWbemSFalse when fewer (the end).
  virtual int32_t Next(int32_t timeout, uint32_t count, IWbemClassObject** objects,
                       uint32_t* returned) = 0;

 protected:
  ~IEnumWbemClassObject() = default;
};

class IWbemServices : public IUnknown {
 public:
  // callResult, when given, receives null.
  virtual int32_t OpenNamespace(const char16_t* nameSpace, int32_t flags, void* context,
                                IWbemServices** out, void** callResult) = 0;
  virtual int32_t GetObject(const char16_t* objectPath, int32_t flags, void* context,
                            IWbemClassObject** out, void** callResult) = 0;
  virtual int32_t CreateInstanceEnum(const char16_t* className, int32_t flags, void* context,
                                     IEnumWbemClassObject** out) = 0;
  virtual int32_t ExecQuery(const char16_t* language, const char16_t* query, int32_t flags,
                            void* context, IEnumWbemClassObject** out) = 0;

 protected:
  ~IWbemServices() = default;
};

class IWbemLocator : public IUnknown {
 public:
  // resource "\\server\namespace" ("." for this computer). user and
  // password may be null or empty (the process's own identity).
  virtual int32_t ConnectServer(const char16_t* resource, const char16_t* user,
                                const char16_t* password, const char16_t* locale,
                                int32_t securityFlags, const char16_t* authority, void* context,
                                IWbemServices** out) = 0;

 protected:
  ~IWbemLocator() = default;
};

// A new in-process locator over the process's platform, as the class
// object of kCLSID_WbemLocator makes it. 0, or kComNoInterface for an iid
// other than IUnknown and IWbemLocator.
[[nodiscard]] int32_t WbemCreateLocator(const GuidT& iid, void** out);
// The class object of kCLSID_WbemLocator (a class factory making locators;
// no aggregation), a built-in class of the COM runtime: 0, or
// kComNoInterface for an iid other than IUnknown and IClassFactory.
[[nodiscard]] int32_t WbemLocatorClassObject(const GuidT& iid, void** out);

// The text WMI's message library gives a WMI status code (0x80041xxx,
// 0x80042xxx, 0x00040xxx), as the system-message lookup finds it while
// that library is loaded; null for other codes and codes without one.
const char* WbemMessageText(int32_t status);

// Security of a proxy: the in-process objects need none, so this checks
// that proxy is one of them and returns 0; kComInvalidArg otherwise.
// identity is the caller's authentication-identity record (or null).
[[nodiscard]] int32_t WbemSetProxyBlanket(IUnknown* proxy, uint32_t authnService,
                                          uint32_t authzService, uint32_t authnLevel,
                                          uint32_t impersonationLevel, const void* identity);

// The agent's WMI client: a connection to one namespace of a computer (the
// local one, ".", or a remote one, with or without credentials), class
// enumerations, WQL queries and objects by path, and the newest
// "ComputerManagement" namespace below a service.
//
// Every failure is posted to the calling thread's error buffer (codes
// 0xE1730001 to 0xE173000A, warnings, with the WMI status text and the
// status); four kinds of connection failure are posted once more, as the
// newest entry, with a friendly text (0xE1730014 to 0xE1730017). Objects
// are used on the thread that made their service.
#pragma once

#include <cstdint>
#include <memory>

#include "common/refcount/RefCountC.h"
#include "common/refcount/RefPtrM.h"
#include "common/text/StringC.h"
#include "platform/wmi/WMIInstanceC.h"
#include "platform/wmi/WmiAuthIdentityC.h"

class IWbemServices;
class StringArrayC;

class WMIServiceC : public RefCountC {
 public:
  // Connects to namespace on computer ("." for this one). A user without
  // "\" is an account of the target computer (".\user"); an empty user
  // connects with the process's own identity. IsValid tells the result.
  WMIServiceC(const StringC& computer, const StringC& nameSpace, const StringC& user,
              const StringC& password);
  // Wraps an open namespace (a reference is taken) and owns identity.
  WMIServiceC(IWbemServices* services, WmiAuthIdentityC* identity);
  ~WMIServiceC() override;

  bool IsValid() const { return services_ != nullptr; }
  // The last WMI status of an operation, or the friendly code that
  // replaced it.
  int32_t LastStatus() const { return lastStatus_; }
  // The namespace's interface, borrowed; null when not connected.
  IWbemServices* Services() const { return services_.Get(); }

  // Null on failure.
  RefPtrM<WMIEnumC> EnumerateClass(const StringC& className);
  RefPtrM<WMIEnumC> ExecQuery(const StringC& query);
  RefPtrM<WMIInstanceC> GetInstance(const StringC& objectPath);
  RefPtrM<WMIServiceC> OpenNamespace(const StringC& relativeName);
  // The relative paths of every instance of the class; empty on failure.
  std::unique_ptr<StringArrayC> GetInstancePaths(const StringC& className);

  // Records status; the four connection failures with a friendly text are
  // posted again and stored as their own code.
  void SetStatus(int32_t status);

 private:
  int32_t InitCom();
  bool Connect(const StringC& computer, const StringC& nameSpace, const StringC& user,
               const StringC& password);
  void Disconnect();
  RefPtrM<WMIEnumC> WrapEnumerator(IEnumWbemClassObject* enumerator);

  RefPtrM<IWbemServices> services_;
  std::unique_ptr<WmiAuthIdentityC> identity_;
  uint8_t comInitialised_ = 0;
  int32_t lastStatus_ = 0;
};

// Appends the relative path of every instance of enumerator to list.
// False when the enumerator is null or an instance had no path (the walk
// goes on).
bool CollectRelPaths(const RefPtrM<WMIEnumC>& enumerator, StringArrayC* list);

// Opens the "ComputerManagement<n>" namespace below service with the
// highest n ("ComputerManagement" alone counts as 0), trying the next one
// down when one fails; foundName (may be null) receives its name. Null
// when none could be opened.
RefPtrM<WMIServiceC> OpenLatestComputerManagement(const RefPtrM<WMIServiceC>& service,
                                                  StringC* foundName);

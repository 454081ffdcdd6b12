// The built-in classes: the WMI locator and the name translation.
#include "os/com/BuiltInClasses.h"

#include "os/com/NameTranslate.h"
#include "os/status/StatusCodes.h"
#include "os/wmi/WbemInterfaces.h"

namespace {

struct BuiltInClassT {
  const GuidT* clsid;
  int32_t (*classObject)(const GuidT& iid, void** out);
};

constexpr BuiltInClassT kBuiltInClasses[] = {
    {&kCLSID_WbemLocator, &WbemLocatorClassObject},
    {&kCLSID_NameTranslate, &NameTranslateClassObject},
};

}  // namespace

int32_t GetBuiltInClassObject(const GuidT& clsid, const GuidT& iid, void** out) {
  for (const BuiltInClassT& entry : kBuiltInClasses) {
    if (*entry.clsid == clsid) return entry.classObject(iid, out);
  }
  return kRegdbClassNotReg;
}

// Enumerators of WMI results and their objects' properties as text.
#include "platform/wmi/WMIInstanceC.h"

#include "common/containers/StringArrayC.h"
#include "common/errors/ErrCatalog.h"
#include "common/text/ArgListC.h"
#include "common/time/DateTimeC.h"
#include "os/com/AutomationString.h"
#include "os/status/StatusCodes.h"
#include "os/wmi/WbemInterfaces.h"
#include "platform/wmi/WMIServiceC.h"
#include "platform/wmi/WmiText.h"

namespace {

unsigned int Hex(int32_t status) { return static_cast<unsigned int>(status); }

void Post(uint32_t code, const ArgListC& args) { PostError(code, StatusDefaultText(code), args); }

}  // namespace

WMIEnumC::WMIEnumC(IEnumWbemClassObject* enumerator, WMIServiceC* service)
    : enumerator_(enumerator), service_(service) {}

WMIEnumC::~WMIEnumC() = default;

RefPtrM<WMIInstanceC> WMIEnumC::Next() {
  if (!IsValid()) return nullptr;
  IWbemClassObject* object = nullptr;
  uint32_t returned = 0;
  int32_t status = enumerator_->Next(kWbemInfinite, 1, &object, &returned);
  RefPtrM<IWbemClassObject> held;
  held.Attach(returned == 1 ? object : nullptr);
  RefPtrM<WMIInstanceC> result;
  if (status == 0 && held) {
    result = RefPtrM<WMIInstanceC>(new WMIInstanceC(held.Get(), service_.Get()));
  } else if (status != kWbemSFalse) {
    Post(kErrWmiNextInstance, Args(WmiErrorText(status)).Add(Hex(status)));
  }
  if (service_) service_->SetStatus(status);
  return result;
}

WMIInstanceC::WMIInstanceC(IWbemClassObject* object, WMIServiceC* service)
    : object_(object), service_(service) {}

WMIInstanceC::WMIInstanceC(WMIServiceC* service, const StringC& objectPath) : service_(service) {
  IWbemServices* services = service->Services();
  std::u16string path = WmiWideText(objectPath);
  IWbemClassObject* object = nullptr;
  int32_t status = services == nullptr
                       ? kWbemEFailed
                       : services->GetObject(path.c_str(), 0, nullptr, &object, nullptr);
  object_.Attach(object);
  if (status != 0) {
    object_.Reset();
    Post(kErrWmiGetInstance, Args(objectPath).Add(WmiErrorText(status)).Add(Hex(status)));
  }
  service->SetStatus(status);
}

WMIInstanceC::~WMIInstanceC() = default;

std::unique_ptr<StringArrayC> WMIInstanceC::GetPropertyNames() {
  auto names = std::make_unique<StringArrayC>();
  if (!IsValid()) return names;
  int32_t status = object_->BeginEnumeration(kWbemFlagNonSystemOnly);
  if (status == 0) {
    BSTR name = nullptr;
    while (object_->Next(0, &name, nullptr, nullptr, nullptr) == 0) {
      names->Append(WmiString(std::u16string_view(name, SysStringLen(name))));
      SysFreeString(name);
      name = nullptr;
    }
    object_->EndEnumeration();
  }
  if (service_) service_->SetStatus(status);
  return names;
}

StringC WMIInstanceC::GetPropertyText(const StringC& name) {
  if (!IsValid()) return StringC();
  std::u16string wide = WmiWideText(name);
  WmiValueT value;
  int32_t cimType = 0;
  int32_t status = object_->Get(wide.c_str(), 0, &value, &cimType, nullptr);
  StringC text;
  if (status != 0) {
    Post(kErrWmiGetProperty, Args(name).Add(WmiErrorText(status)).Add(Hex(status)));
  } else if (VariantToText(cimType, &value, text) && cimType == kCimDateTime && !text.IsEmpty()) {
    DateTimeC when;
    when.SetFromCimDateTime(text);
    StringC formatted;
    if (when.IsValid() && when.Format(&formatted, true) == 0) text = formatted;
  }
  if (service_) service_->SetStatus(status);
  return text;
}

StringC WMIInstanceC::GetRelPath() {
  if (!IsValid()) return StringC();
  WmiValueT value;
  int32_t status = object_->Get(u"__RELPATH", 0, &value, nullptr, nullptr);
  StringC path;
  if (status == 0 && value.vt == kVtBstr) {
    path = WmiString(value.text);
  } else {
    if (status == 0) status = kWbemETypeMismatch;
    Post(kErrWmiRelPath, Args(WmiErrorText(status)).Add(Hex(status)));
  }
  if (service_) service_->SetStatus(status);
  return path;
}

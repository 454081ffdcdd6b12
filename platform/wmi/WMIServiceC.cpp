// WMI connections, enumerations, queries and namespaces.
#include "platform/wmi/WMIServiceC.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/errors/ErrCatalog.h"
#include "common/text/ArgListC.h"
#include "foundation/errors/ErrorPosting.h"
#include "os/com/ComRuntime.h"
#include "os/status/StatusCodes.h"
#include "os/wmi/WbemInterfaces.h"
#include "platform/wmi/WmiText.h"

namespace {

unsigned int Hex(int32_t status) { return static_cast<unsigned int>(status); }

void Post(uint32_t code, const ArgListC& args) { PostError(code, StatusDefaultText(code), args); }

}  // namespace

WMIServiceC::WMIServiceC(const StringC& computer, const StringC& nameSpace, const StringC& user,
                         const StringC& password) {
  if (InitCom() == 0) Connect(computer, nameSpace, user, password);
}

WMIServiceC::WMIServiceC(IWbemServices* services, WmiAuthIdentityC* identity) {
  if (InitCom() == 0) {
    services_ = RefPtrM<IWbemServices>(services);
    identity_.reset(identity);
  } else {
    delete identity;
  }
}

WMIServiceC::~WMIServiceC() {
  Disconnect();
  if (comInitialised_ != 0) CoUninitialize();
}

int32_t WMIServiceC::InitCom() {
  comInitialised_ = 0;
  int32_t status = CoInitializeEx(nullptr, kCoInitApartmentThreaded);
  if (status == kRpcChangedMode) {
    // The thread already uses the other model: usable, and not ours to undo.
    status = 0;
  } else if (status >= 0) {
    comInitialised_ = 1;
    status = 0;
  }
  // The locator and what it hands out are in-process objects that need no
  // process-wide COM security, so there is none to set up here.
  SetStatus(status);
  return status;
}

bool WMIServiceC::Connect(const StringC& computer, const StringC& nameSpace, const StringC& user,
                          const StringC& password) {
  StringC account = user;
  if (!account.IsEmpty() && account.Find('\\') < 0) account = StringC::FromUtf8(".\\") + account;

  RefPtrM<IWbemLocator> locator;
  int32_t status = CoCreateInstance(kCLSID_WbemLocator, nullptr, kClsCtxInprocServer,
                                    kIID_IWbemLocator, locator.OutVoid());
  if (status == 0) {
    std::u16string resource = u"\\\\" + WmiWideText(computer) + u"\\" + WmiWideText(nameSpace);
    std::u16string wideUser = WmiWideText(account);
    std::u16string widePassword = WmiWideText(password);
    IWbemServices* services = nullptr;
    status = locator->ConnectServer(resource.c_str(), wideUser.empty() ? nullptr : wideUser.c_str(),
                                    widePassword.empty() ? nullptr : widePassword.c_str(), nullptr,
                                    0, nullptr, nullptr, &services);
    std::fill(widePassword.begin(), widePassword.end(), u'\0');
    if (status != 0) {
      StringC server =
          computer == StringC::FromUtf8(".") ? StringC::FromUtf8("localhost") : computer;
      Post(kErrWmiConnect, Args(nameSpace).Add(server).Add(WmiErrorText(status)).Add(Hex(status)));
    } else {
      services_.Attach(services);
      identity_ = std::make_unique<WmiAuthIdentityC>(account, password);
      if (!identity_->SetProxyBlanket(services_.Get())) status = kComFail;
    }
  }
  locator.Reset();
  if (status != 0) {
    Disconnect();
    Post(kErrWmiInitialize, Args(Hex(status)));
  }
  SetStatus(status);
  return status == 0;
}

void WMIServiceC::Disconnect() {
  services_.Reset();
  identity_.reset();
}

void WMIServiceC::SetStatus(int32_t status) {
  int32_t friendly = 0;
  switch (status) {
    case kRpcServerUnavailable:
      friendly = kErrWmiRpcUnavailable;
      break;
    case kComAccessDenied:
      friendly = kErrWmiRpcAccessDenied;
      break;
    case kWbemEAccessDenied:
      friendly = kErrWmiNamespaceAccessDenied;
      break;
    case kWbemEInvalidNamespace:
      friendly = kErrWmiNamespaceInvalid;
      break;
    default:
      lastStatus_ = status;
      return;
  }
  PostErrorText(friendly, StatusDefaultText(friendly));
  lastStatus_ = friendly;
}

RefPtrM<WMIEnumC> WMIServiceC::WrapEnumerator(IEnumWbemClassObject* enumerator) {
  RefPtrM<IEnumWbemClassObject> held;
  held.Attach(enumerator);
  if (identity_ && identity_->HasCredentials() && !identity_->SetProxyBlanket(held.Get())) {
    return nullptr;
  }
  return RefPtrM<WMIEnumC>(new WMIEnumC(held.Get(), this));
}

RefPtrM<WMIEnumC> WMIServiceC::EnumerateClass(const StringC& className) {
  if (!IsValid()) return nullptr;
  std::u16string name = WmiWideText(className);
  IEnumWbemClassObject* enumerator = nullptr;
  int32_t status =
      services_->CreateInstanceEnum(name.c_str(), kWbemFlagShallow, nullptr, &enumerator);
  RefPtrM<WMIEnumC> result;
  if (status != 0) {
    Post(kErrWmiEnumerateClass, Args(className).Add(WmiErrorText(status)).Add(Hex(status)));
  } else {
    result = WrapEnumerator(enumerator);
  }
  SetStatus(status);
  return result;
}

RefPtrM<WMIEnumC> WMIServiceC::ExecQuery(const StringC& query) {
  if (!IsValid()) return nullptr;
  std::u16string text = WmiWideText(query);
  IEnumWbemClassObject* enumerator = nullptr;
  int32_t status = services_->ExecQuery(
      u"WQL", text.c_str(),
      kWbemFlagReturnImmediately | kWbemFlagForwardOnly | kWbemFlagEnsureLocatable, nullptr,
      &enumerator);
  RefPtrM<WMIEnumC> result;
  if (status != 0) {
    Post(kErrWmiExecQuery, Args(query).Add(WmiErrorText(status)).Add(Hex(status)));
  } else {
    result = WrapEnumerator(enumerator);
  }
  SetStatus(status);
  return result;
}

RefPtrM<WMIInstanceC> WMIServiceC::GetInstance(const StringC& objectPath) {
  if (!IsValid()) return nullptr;
  RefPtrM<WMIInstanceC> instance(new WMIInstanceC(this, objectPath));
  if (!instance->IsValid()) return nullptr;
  return instance;
}

RefPtrM<WMIServiceC> WMIServiceC::OpenNamespace(const StringC& relativeName) {
  if (!IsValid()) return nullptr;
  std::u16string name = WmiWideText(relativeName);
  IWbemServices* opened = nullptr;
  int32_t status = services_->OpenNamespace(name.c_str(), 0, nullptr, &opened, nullptr);
  RefPtrM<IWbemServices> held;
  held.Attach(opened);
  RefPtrM<WMIServiceC> result;
  if (status != 0 || !held) {
    Post(kErrWmiOpenNamespace, Args(relativeName).Add(WmiErrorText(status)).Add(Hex(status)));
  } else {
    auto identity = std::make_unique<WmiAuthIdentityC>(
        identity_ ? *identity_ : WmiAuthIdentityC(StringC(), StringC()));
    if (identity->SetProxyBlanket(held.Get())) {
      result = RefPtrM<WMIServiceC>(new WMIServiceC(held.Get(), identity.release()));
    }
  }
  SetStatus(status);
  return result;
}

std::unique_ptr<StringArrayC> WMIServiceC::GetInstancePaths(const StringC& className) {
  auto list = std::make_unique<StringArrayC>();
  CollectRelPaths(EnumerateClass(className), list.get());
  return list;
}

bool CollectRelPaths(const RefPtrM<WMIEnumC>& enumerator, StringArrayC* list) {
  if (!enumerator || !enumerator->IsValid()) return false;
  bool result = true;
  while (RefPtrM<WMIInstanceC> instance = enumerator->Next()) {
    StringC path = instance->GetRelPath();
    if (path.IsEmpty()) {
      result = false;
    } else {
      list->Append(path);
    }
  }
  return result;
}

RefPtrM<WMIServiceC> OpenLatestComputerManagement(const RefPtrM<WMIServiceC>& service,
                                                  StringC* foundName) {
  if (!service) return nullptr;
  static constexpr char kPrefix[] = "ComputerManagement";
  constexpr int32_t kPrefixLength = sizeof kPrefix - 1;
  std::vector<std::pair<int32_t, StringC>> candidates;
  if (RefPtrM<WMIEnumC> names = service->EnumerateClass(StringC::FromUtf8("__NAMESPACE"))) {
    while (RefPtrM<WMIInstanceC> instance = names->Next()) {
      StringC name = instance->GetPropertyText(StringC::FromUtf8("Name"));
      if (name.Left(kPrefixLength) != StringC::FromUtf8(kPrefix)) continue;
      StringC rest = name.Substring(kPrefixLength, name.Length() - kPrefixLength);
      int32_t number = rest.IsEmpty() ? 0 : rest.ToLong(nullptr, 0);
      candidates.emplace_back(number, name);
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [number, name] : candidates) {
    if (RefPtrM<WMIServiceC> opened = service->OpenNamespace(name)) {
      if (foundName != nullptr) *foundName = name;
      return opened;
    }
  }
  return nullptr;
}

// The directory-service name cache (see the header).
#include "config/defaults/env_ADNameCacheC.h"

#include "config/EnvPreferencesC.h"
#include "config/env/env_EnvironmentI.h"
#include "config/names/PreferenceNames.h"
#include "config/options/SharedOptions.h"
#include "foundation/system/SystemInfoOS.h"
#include "os/com/ComRuntime.h"
#include "os/com/NameTranslate.h"
#include "os/directory/DirectoryService.h"

namespace {

// Flags of the controller search: DNS name returned, the domain given as a
// flat name, directory service required.
constexpr uint32_t kDcFlags = 0x40010010;

using NetApiBufferFreeFn = uint32_t (*)(void* buffer);

void StoreValue(env_EnvironmentC* store, const env_EnvOptsC& opts, const StringC& value) {
  if (WylEnvParamI* holder = store->GetParam(opts)) holder->Set(value);
}

// The automation string of a text, freed when the object ends.
class AutomationTextC {
 public:
  explicit AutomationTextC(const StringC& text) {
    char16_t* wide = text.ToWide();
    if (wide != nullptr) {
      text_ = SysAllocString(wide);
      text.FreeWide(wide);
    }
  }
  ~AutomationTextC() { SysFreeString(text_); }
  AutomationTextC(const AutomationTextC&) = delete;
  AutomationTextC& operator=(const AutomationTextC&) = delete;
  BSTR Get() const { return text_; }

 private:
  BSTR text_ = nullptr;
};

// Set(NT4 name) then Get(format); the answer goes to the store only when
// both succeed.
void Translate(IADsNameTranslate* translator, const AutomationTextC& name, int32_t format,
               env_EnvironmentC* store, const env_EnvOptsC& opts) {
  if (translator->Set(kAdsNameTypeNT4, name.Get()) < 0) return;
  BSTR answer = nullptr;
  if (translator->Get(format, &answer) < 0 || answer == nullptr) return;
  StoreValue(store, opts, StringC(answer));
  SysFreeString(answer);
}

}  // namespace

env_StringCacheC::~env_StringCacheC() = default;

env_FunCacheStringC::env_FunCacheStringC(const StringC& name, env_EnvironmentC* store,
                                         env_StringCacheC* cache)
    : name_(name), store_(store), cache_(cache) {}

env_FunCacheStringC::~env_FunCacheStringC() = default;

bool env_FunCacheStringC::Call(StringC& value) {
  if (!store_->Exists(name_)) {
    StringC unused;
    cache_->Call(unused);
  }
  value = store_->GetParam(env_EnvOptsC(name_, 0))->Get();
  return true;
}

env_ADNameCacheC::~env_ADNameCacheC() = default;

env_ADNameCacheC* env_ADNameCacheC::MakeLasting() {
  // Freed at exit, after every environment that uses them.
  static std::vector<std::unique_ptr<env_ADNameCacheC>> caches;
  caches.push_back(std::make_unique<env_ADNameCacheC>());
  return caches.back().get();
}

env_FunCacheStringC* env_ADNameCacheC::MakeFunction(const StringC& name) {
  functions_.push_back(std::make_unique<env_FunCacheStringC>(name, Store(), this));
  return functions_.back().get();
}

bool env_ADNameCacheC::Call(StringC& value) { return Compute(value); }

bool env_ADNameCacheC::Compute(StringC&) {
  EnvPreferencesC preferences;
  const StringC computerName = preferences.GetValueByName(env_name::ComputerName, true);
  const StringC computerDomain = preferences.GetValueByName(env_name::ComputerNTDomain, true);
  const StringC userName = preferences.GetValueByName(env_name::UserName, true);
  const StringC userDomain = preferences.GetValueByName(env_name::UserNTDomain, true);
  const bool systemUser = preferences.GetBoolByName(env_name::SystemUser, false);

  env_EnvironmentC* store = Store();
  for (const env_EnvOptsC* opts : env_opt::kDirectoryServiceOptions)
    StoreValue(store, *opts, StringC());
  if (computerDomain.IsEmpty()) return true;

  // A controller of the machine's domain.
  NETAPI32ProxyC& netapi = GetNetapi32Proxy();
  auto findController = reinterpret_cast<DsGetDcNameAFn>(netapi.dsGetDcNameA);
  if (findController == nullptr) return true;
  char* domain = computerDomain.ToSystem8();
  DomainControllerInfoAT* info = nullptr;
  const uint32_t found =
      domain != nullptr ? findController(nullptr, domain, nullptr, nullptr, kDcFlags, &info) : 1;
  if (domain != nullptr) computerDomain.FreeSystem8(domain);
  if (found != 0 || info == nullptr) return true;
  StringC controller(info->domainControllerName != nullptr ? info->domainControllerName : "",
                     "system-8");
  if (controller.Length() > 2) controller = controller.Substring(2);
  if (auto release = reinterpret_cast<NetApiBufferFreeFn>(netapi.netApiBufferFree)) release(info);

  IADsNameTranslate* translator = nullptr;
  if (CoCreateInstance(kCLSID_NameTranslate, nullptr, kClsCtxInprocServer, kIID_IADsNameTranslate,
                       reinterpret_cast<void**>(&translator)) < 0 ||
      translator == nullptr) {
    return true;
  }
  StringC account;
  if (!systemUser) {
    if (!userDomain.IsEmpty()) account = userDomain + StringC("\\", "ascii");
    account = account + userName;
  }
  const StringC computer = GetComputerSamName(computerDomain, computerName);
  {
    const AutomationTextC server(controller);
    (void)translator->Init(kAdsNameInitTypeServer, server.Get());
  }
  if (!computer.IsEmpty()) {
    const AutomationTextC name(computer);
    Translate(translator, name, kAdsNameTypeDN, store, env_opt::ComputerDN);
    Translate(translator, name, kAdsNameTypeGuid, store, env_opt::ComputerUniqueId);
  }
  if (!account.IsEmpty()) {
    const AutomationTextC name(account);
    Translate(translator, name, kAdsNameTypeDN, store, env_opt::UserDN);
    Translate(translator, name, kAdsNameTypeDisplay, store, env_opt::UserDisplayName);
    Translate(translator, name, kAdsNameTypeUserPrincipalName, store, env_opt::UserPrincipalName);
    Translate(translator, name, kAdsNameTypeGuid, store, env_opt::UserUniqueId);
  }
  translator->Release();
  return true;
}

StringC GetComputerSamName(const StringC& domain, const StringC& name) {
  StringC result;
  if (!domain.IsEmpty()) result = domain + StringC("\\", "ascii");
  result = result + name + StringC("$", "ascii");
  char16_t buffer[512];
  uint32_t size = 512;
  if (GetComputerObjectNameW(kNameFormatSamCompatible, buffer, &size) != 0) {
    result = StringC(buffer);
  }
  return result;
}

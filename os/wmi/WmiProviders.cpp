// The provider set of a connection and the key properties of classes.
#include "os/machine/MachineI.h"
#include "os/status/StatusCodes.h"
#include "os/wmi/WmiProviderI.h"
#include "os/wmi/fixture/JsonWmiProvider.h"
#include "os/wmi/linux/CimV2Provider.h"

bool WmiProviderSetC::HasNamespace(std::u16string_view nameSpace) const {
  for (const auto& provider : providers_) {
    if (provider->HasNamespace(nameSpace)) return true;
  }
  return false;
}

std::vector<std::u16string> WmiProviderSetC::ChildNamespaces(std::u16string_view nameSpace) const {
  std::vector<std::u16string> all;
  for (const auto& provider : providers_) {
    std::vector<std::u16string> names;
    provider->ChildNamespaces(nameSpace, &names);
    for (std::u16string& name : names) {
      bool known = false;
      for (const std::u16string& have : all) known |= WmiEqualsIgnoringCase(have, name);
      if (!known) all.push_back(std::move(name));
    }
  }
  return all;
}

int32_t WmiProviderSetC::Instances(std::u16string_view nameSpace, std::u16string_view className,
                                   std::vector<WmiObjectT>* objects) const {
  objects->clear();
  if (WmiEqualsIgnoringCase(className, u"__NAMESPACE")) {
    for (const std::u16string& name : ChildNamespaces(nameSpace)) {
      WmiObjectT object;
      object.className = u"__NAMESPACE";
      object.nameSpace = std::u16string(nameSpace);
      object.properties.push_back({u"Name", kCimString, WmiValueT::Text(name)});
      object.keys = {u"Name"};
      objects->push_back(std::move(object));
    }
    return 0;
  }
  for (const auto& provider : providers_) {
    int32_t status = provider->Instances(nameSpace, className, objects);
    if (status != kWbemEInvalidClass) return status;
    objects->clear();
  }
  return kWbemEInvalidClass;
}

std::unique_ptr<WmiProviderSetC> CreateWmiProviders(const MachineI& machine) {
  auto providers = std::make_unique<WmiProviderSetC>();
  if (machine.IsFixture()) providers->Add(std::make_unique<JsonWmiProviderC>(machine));
  providers->Add(std::make_unique<CimV2ProviderC>(machine));
  return providers;
}

std::vector<std::u16string> WmiKeyProperties(std::u16string_view className,
                                             const std::vector<WmiPropertyT>& properties) {
  struct KnownT {
    std::u16string_view className;
    std::u16string_view keys[5];
  };
  static constexpr KnownT kKnown[] = {
      {u"Win32_OperatingSystem", {}},
      {u"Win32_BIOS",
       {u"Name", u"SoftwareElementID", u"SoftwareElementState", u"TargetOperatingSystem",
        u"Version"}},
      {u"Win32_ComputerSystemProduct", {u"IdentifyingNumber", u"Name", u"Version"}},
      {u"Win32_Product", {u"IdentifyingNumber", u"Name", u"Version"}},
      {u"Win32_QuickFixEngineering", {u"HotFixID", u"ServicePackInEffect"}},
      {u"Win32_Account", {u"Domain", u"Name"}},
      {u"Win32_UserAccount", {u"Domain", u"Name"}},
      {u"Win32_Group", {u"Domain", u"Name"}},
      {u"Win32_NetworkAdapterConfiguration", {u"Index"}},
      {u"Win32_PhysicalMemory", {u"CreationClassName", u"Tag"}},
      {u"Win32_Process", {u"Handle"}},
  };
  for (const KnownT& entry : kKnown) {
    if (!WmiEqualsIgnoringCase(entry.className, className)) continue;
    std::vector<std::u16string> keys;
    for (std::u16string_view key : entry.keys) {
      if (!key.empty()) keys.emplace_back(key);
    }
    return keys;
  }
  for (std::u16string_view candidate : {u"DeviceID", u"Name"}) {
    for (const WmiPropertyT& property : properties) {
      if (WmiEqualsIgnoringCase(property.name, candidate)) return {property.name};
    }
  }
  return {};
}

// The product identifier walk and the entities it completes.
#include "tracker/software/TrkProductKeyC.h"

#include <memory>
#include <string>
#include <vector>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/refcount/RefPtrM.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/Base64.h"
#include "tracker/wmi/TrkEntityEdit.h"

namespace {

void Log(uint32_t code, const StringC* first = nullptr, const StringC* second = nullptr) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code), first, second),
                 "a log line that cannot be written has nowhere else to go");
  }
}

bool NameContains(const StringC& name, const char* part) {
  return name.ToLower().ToStdString().find(part) != std::string::npos;
}

// The uninstall keys the registry tracker records, in the order they are
// looked at: the machine's two views, then the user's.
constexpr const char* kUninstallPaths[] = {
    "HKLM64\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "HKLM32\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "HKCU64\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "HKCU32\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};

// A "Property" or "Key" child with `Name` and `Value`.
void AddNamedValue(TrkInventoryEntityC* entity, const char* element, const StringC& name,
                   const StringC& value) {
  RefPtrM<KVXWYTInventoryEntityI> child;
  if (entity->CreateEntity(StringC::Ascii(element), child.Out()) != 0 || child == nullptr) return;
  (void)child->SetAttribute(StringC::Ascii("Name"), name);
  (void)child->SetAttribute(StringC::Ascii("Value"), value);
  (void)entity->AddEntity(child.Get(), nullptr);
}

TrkInventoryEntityC* RootOf(KVXWYTInventoryI* inventory, KVXWYTInventoryEntityI** face) {
  *face = nullptr;
  if (inventory == nullptr || inventory->GetRootEntity(face) != 0 || *face == nullptr) {
    return nullptr;
  }
  return TrkInventoryEntityC::FromInterface(*face);
}

}  // namespace

StringC TrkFormatProductKey(const StringC& text) {
  const StringC upper = text.ToUpper();
  if (upper.Find(static_cast<uint32_t>('-')) >= 0) return upper;
  StringC result;
  const int32_t length = upper.Length();
  for (int32_t i = 0; i < length; ++i) {
    if (i != 0 && i != length - 1 && i % 5 == 0) result = result + static_cast<uint32_t>('-');
    result = result + upper.CharAt(i);
  }
  return result;
}

void TrkProductKeyC::CollectProductIds() {
  if (digitalIds_.has_value() && productKeys_.has_value()) return;
  Log(kMsgTrkStartedProductKeys);
  digitalIds_.emplace();
  productKeys_.emplace();
  WalkHive(HKEY_LOCAL_MACHINE);
  WalkHive(HKEY_CURRENT_USER);
  Log(kMsgTrkFinishedProductKeys);
}

void TrkProductKeyC::WalkHive(HKEY root) {
  ConfigurationI* configuration = getConfiguration(1);
  ConfRegistryI* registry = configuration != nullptr ? configuration->GetRegistry() : nullptr;
  if (registry == nullptr) return;
  const StringC display =
      registry->RootKeyShortName(root) + StringC::Ascii("\\Software\\Microsoft");
  WalkKey(registry, root, StringC::Ascii("Software\\Microsoft"), display);
}

void TrkProductKeyC::WalkKey(ConfRegistryI* registry, HKEY parent, const StringC& path,
                             const StringC& display) {
  HKEY key = nullptr;
  if (registry->OpenKey(parent, path, &key) != 0 || key == nullptr) return;
  ProcessKey(registry, key, display);
  StringC name;
  for (int32_t index = 0; registry->EnumSubKey(key, index, &name) == 0; ++index) {
    WalkKey(registry, key, name, display + StringC::Ascii("\\") + name);
  }
  IgnoreStatus(registry->CloseKey(key), "closing a key read from changes no result");
}

void TrkProductKeyC::ProcessKey(ConfRegistryI* registry, HKEY key, const StringC& display) {
  StringC pidName;
  StringC digitalName;
  bool digitalFound = false;
  bool pidFound = false;
  StringC name;
  uint32_t type = 0;
  for (int32_t index = 0; registry->EnumValue(key, index, &name, &type, nullptr, nullptr) == 0;
       ++index) {
    if (!pidFound && type == REG_SZ && NameContains(name, "productid")) {
      pidName = name;
      pidFound = true;
    }
    if (!digitalFound && type == REG_BINARY && NameContains(name, "digitalproductid")) {
      digitalName = name;
      digitalFound = true;
    }
  }
  if (!pidFound) return;
  StringC pid;
  if (registry->ReadString(key, StringC(), pidName, &pid) != 0 || pid.IsEmpty()) return;
  StringC keyText;
  if (registry->ReadString(key, StringC(), StringC::Ascii("PIDKey"), &keyText) != 0)
    keyText = StringC();

  StringC data;
  MapT* target = nullptr;
  if (keyText.IsEmpty()) {
    if (digitalFound) {
      uint32_t size = 0;
      uint32_t valueType = 0;
      if (registry->QueryValue(key, StringC(), digitalName, nullptr, &size, &valueType) == 0) {
        std::vector<uint8_t> bytes(size + 1);
        if (registry->QueryValue(key, StringC(), digitalName, bytes.data(), &size, &valueType) ==
            0) {
          std::unique_ptr<char[]> text(Base64Encode(bytes.data(), size));
          if (text != nullptr) data = StringC::Ascii(text.get());
        }
      }
      target = &*digitalIds_;
    }
  } else {
    data = TrkFormatProductKey(keyText);
    target = &*productKeys_;
  }
  if (target == nullptr || EqualsIgnoringCase(pid, StringC::Ascii("none")) || data.IsEmpty() ||
      target->count(pid) != 0) {
    return;
  }
  Log(kMsgTrkProductIdFound, &pid, &display);
  target->emplace(pid, data);
}

bool TrkProductKeyC::Lookup(const StringC& pid, StringC* label, StringC* data) const {
  if (digitalIds_.has_value()) {
    auto found = digitalIds_->find(pid);
    if (found != digitalIds_->end()) {
      *label = StringC::Ascii("DigitalProductID");
      *data = found->second;
      return true;
    }
  }
  if (productKeys_.has_value()) {
    auto found = productKeys_->find(pid);
    if (found != productKeys_->end()) {
      *label = StringC::Ascii("ProductKey");
      *data = found->second;
      return true;
    }
  }
  return false;
}

int32_t TrkProductKeyC::TrackOperatingSystem(KVXWYTInventoryI* inventory) {
  CollectProductIds();
  RefPtrM<KVXWYTInventoryEntityI> face;
  TrkInventoryEntityC* root = RootOf(inventory, face.Out());
  const StringC hardware = StringC::Ascii("Hardware");
  const StringC classText = StringC::Ascii("Class");
  const StringC osClass = StringC::Ascii("Win32_OperatingSystem");
  for (TrkInventoryEntityC* system = TrkFindChild(root, hardware, classText, osClass);
       system != nullptr; system = TrkFindChild(root, hardware, classText, osClass, system)) {
    const StringC serial = TrkAttribute(TrkFindProperty(system, StringC::Ascii("SerialNumber")),
                                        StringC::Ascii("Value"));
    StringC label;
    StringC data;
    if (!Lookup(serial, &label, &data)) continue;
    const StringC name = TrkAttribute(system, StringC::Ascii("Name"));
    Log(kMsgTrkProductKeyOs, &name, &serial);
    AddNamedValue(system, "Property", label, data);
  }
  return 0;
}

int32_t TrkProductKeyC::TrackUninstallKeys(KVXWYTInventoryI* inventory) {
  CollectProductIds();
  // An entry gains a key only through a product ID the machine has a key
  // for: with none, there is nothing to look for among the entries (a
  // machine's packages are tens of thousands of them).
  if (digitalIds_->empty() && productKeys_->empty()) return 0;
  RefPtrM<KVXWYTInventoryEntityI> face;
  TrkInventoryEntityC* root = RootOf(inventory, face.Out());
  if (root != nullptr) {
    for (const char* path : kUninstallPaths) TrackUninstallKey(root, StringC::Ascii(path));
  }
  return 0;
}

void TrkProductKeyC::TrackUninstallKey(TrkInventoryEntityC* root, const StringC& path) {
  const StringC keyText = StringC::Ascii("Key");
  TrkInventoryEntityC* uninstall = TrkFindChild(root, keyText, StringC::Ascii("Path"), path);
  if (uninstall == nullptr) return;
  // Asked of every entry: made once.
  const StringC nameText = StringC::Ascii("Name");
  const StringC productId = StringC::Ascii("ProductID");
  const StringC valueText = StringC::Ascii("Value");
  // The entries present before any material was added.
  std::vector<TrkInventoryEntityC*> entries;
  for (TrkInventoryEntityC* child = uninstall->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    entries.push_back(child);
  }
  for (TrkInventoryEntityC* entry : entries) {
    std::vector<StringC> pids;
    for (TrkInventoryEntityC* value = TrkFindChild(entry, keyText, nameText, productId);
         value != nullptr; value = TrkFindChild(entry, keyText, nameText, productId, value)) {
      pids.push_back(TrkAttribute(value, valueText));
    }
    for (const StringC& pid : pids) {
      StringC label;
      StringC data;
      if (!Lookup(pid, &label, &data)) continue;
      const StringC where =
          path + StringC::Ascii("\\") + TrkAttribute(entry, StringC::Ascii("Path"));
      Log(kMsgTrkProductKeyUninstall, &where);
      AddNamedValue(entry, "Key", label, data);
    }
  }
}

int32_t TrkProductKeyC::TrackInstallerPackages(KVXWYTInventoryI* inventory) {
  CollectProductIds();
  RefPtrM<KVXWYTInventoryEntityI> face;
  TrkInventoryEntityC* root = RootOf(inventory, face.Out());
  const StringC package = StringC::Ascii("Package");
  for (TrkInventoryEntityC* entity =
           TrkFindChild(root, package, StringC::Ascii("Evidence"), StringC::Ascii("MSI"));
       entity != nullptr; entity = TrkFindChild(root, package, StringC::Ascii("Evidence"),
                                                StringC::Ascii("MSI"), entity)) {
    const StringC pid =
        TrkAttribute(TrkFindProperty(entity, StringC::Ascii("ProductID")), StringC::Ascii("Value"));
    const StringC name = TrkAttribute(entity, StringC::Ascii("Name"));
    const StringC version = TrkAttribute(entity, StringC::Ascii("Version"));
    if (TrkInventoryEntityC* pidKey = TrkFindProperty(entity, StringC::Ascii("PIDKEY"))) {
      const StringC key = TrkAttribute(pidKey, StringC::Ascii("Value"));
      Log(kMsgTrkProductKeyMsi, &name, &version);
      AddNamedValue(entity, "Property", StringC::Ascii("ProductKey"), TrkFormatProductKey(key));
      TrkDropEntity(pidKey);
      continue;
    }
    StringC label;
    StringC data;
    if (!Lookup(pid, &label, &data)) continue;
    Log(kMsgTrkProductKeyApplication, &name, &version);
    AddNamedValue(entity, "Property", label, data);
  }
  return 0;
}

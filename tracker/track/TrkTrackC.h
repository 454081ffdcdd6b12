// TrkTrackC: the base of every tracker. A tracker is made by a phase of the
// run, asked once to add its part of the inventory (Track) and destroyed.
// The base gives the COM-style identity of the tracker interface, the
// preferences through which a tracker reads its options, and the tracking
// of registry keys and values into "Key" entities:
//
// - a key is an entity "Key" with `Path` (the hive's short name and the
//   key path at the top of a walk, the sub-key's own name below), followed
//   by `Value` when the key's unnamed value is tracked;
// - each tracked named value is a child "Key" (or another element name)
//   with `Name` and `Value`;
// - tracked sub-keys are child "Key" entities after the values.
//
// Value texts by type: strings up to their first NUL, not expanded;
// REG_DWORD (and big-endian) "0x%08x (%d)" of the signed value; REG_QWORD
// "0x%016x (%d)"; a multi-string each string followed by a line feed (which
// the entity stores as a blank); anything else its bytes as lower-case hex
// pairs separated by blanks.
//
// A value whose name is a secret option (config/SecretOptions.h) in one of
// the agent's own keys (its product and policy keys, machine and user,
// both views) is recorded and traced with the mask as its text.
//
// Keys that cannot be opened and values that do not exist are logged
// warnings (category 'P', level 0), never failures. A user's cancel
// request ends every level of a walk with 0xE0BD0118, which is posted.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/GuidT.h"
#include "common/containers/StringArrayC.h"
#include "common/refcount/RefPtrM.h"
#include "common/text/StringC.h"
#include "config/EnvPreferencesC.h"
#include "foundation/log/ComInterfaces.h"
#include "os/registry/RegistryI.h"
#include "tracker/inventory/TrkInventoryInterfaces.h"

// {7592AB2B-4E75-4B5A-B0CC-6DDCCDD4B603}
constexpr GuidT kIID_KVXWYTProviderI = {
    0x7592AB2B, 0x4E75, 0x4B5A, {0xB0, 0xCC, 0x6D, 0xDC, 0xCD, 0xD4, 0xB6, 0x03}};

class KVXWYTProviderI : public IUnknown {
 public:
  // Adds the tracker's part to the inventory. The further arguments are
  // the file scan's.
  [[nodiscard]] virtual int32_t Track(KVXWYTInventoryI* inventory, void* first, void* second) = 0;
  // Tracks keySpec below root\basePath under parent: "Path\Value" one
  // value, "Path\" the key with all its values and sub-keys, "Path\*" the
  // key's values only, "Path\*\Rest" Rest below every direct sub-key of
  // Path, "Path\(Default)" the unnamed value. viewFlags: 0,
  // KEY_WOW64_64KEY or KEY_WOW64_32KEY. Returns 0, or 0xE0BD0118 when the
  // user cancelled.
  [[nodiscard]] virtual int32_t TrackRegistryKey(KVXWYTInventoryEntityI* parent, HKEY root,
                                                 const StringC& rootName, const StringC& basePath,
                                                 const StringC& keySpec, REGSAM viewFlags) = 0;
  // Adds the value valueName of key (or of its sub-key subKey) to entity:
  // the unnamed value as entity's `Value`, a named one as a child
  // elementName ("Key" when empty) with `Name` (name, or valueName when
  // empty) and `Value`. Always 0.
  [[nodiscard]] virtual int32_t TrackRegistryValue(KVXWYTInventoryEntityI* entity, HKEY key,
                                                   const StringC& displayPath,
                                                   const StringC& valueName, const StringC& subKey,
                                                   const StringC& elementName,
                                                   const StringC& name) = 0;
  // The names of the key's sub-keys (values) from index 0 up to the first
  // failure; names is emptied first. A sub-key name of more than 255
  // characters ends the enumeration.
  virtual void GetSubkeyNames(HKEY key, StringArrayC* names) = 0;
  virtual void GetValueNames(HKEY key, StringArrayC* names) = 0;
  virtual ~KVXWYTProviderI() = default;
};

class TrkTrackC : public KVXWYTProviderI {
 public:
  // Count 0; the preferences read the current process context's
  // environment.
  TrkTrackC();
  ~TrkTrackC() override;
  TrkTrackC(const TrkTrackC&) = delete;
  TrkTrackC& operator=(const TrkTrackC&) = delete;

  [[nodiscard]] int32_t QueryInterface(const GuidT& iid, void** out) override;
  uint32_t AddRef() override;
  // At 0 the tracker deletes itself.
  uint32_t Release() override;

  [[nodiscard]] int32_t TrackRegistryKey(KVXWYTInventoryEntityI* parent, HKEY root,
                                         const StringC& rootName, const StringC& basePath,
                                         const StringC& keySpec, REGSAM viewFlags) override;
  [[nodiscard]] int32_t TrackRegistryValue(KVXWYTInventoryEntityI* entity, HKEY key,
                                           const StringC& displayPath, const StringC& valueName,
                                           const StringC& subKey, const StringC& elementName,
                                           const StringC& name) override;
  void GetSubkeyNames(HKEY key, StringArrayC* names) override;
  void GetValueNames(HKEY key, StringArrayC* names) override;

  EnvPreferencesC& Preferences() { return preferences_; }

 private:
  // TrackRegistryKey with keySpec's key opened below base, the open key of
  // root\basePath, or from root when base is null.
  [[nodiscard]] int32_t TrackKeyBelow(KVXWYTInventoryEntityI* parent, HKEY root, HKEY base,
                                      const StringC& rootName, const StringC& basePath,
                                      const StringC& keySpec, REGSAM viewFlags);

  // The text of a value name, made from its units or shared with the last
  // names made.
  const StringC& ValueName(std::u16string_view units);

  std::atomic<int32_t> count_{0};
  EnvPreferencesC preferences_;
  std::vector<std::pair<std::u16string, StringC>> valueNames_;
  size_t nextValueName_ = 0;
  // The open key whose values the walk is tracking when it is one of the
  // agent's own keys, whose secret values are masked; null otherwise.
  HKEY agentKey_ = nullptr;
};

// A new "Hardware" child of parent with `Class`, `Name` and `Evidence`;
// the caller's reference (the parent holds its own). Null for a null
// parent or when it cannot be made.
RefPtrM<KVXWYTInventoryEntityI> AddHardwareEntity(KVXWYTInventoryEntityI* parent,
                                                  const StringC& className, const StringC& name,
                                                  const StringC& evidence);
// A new "Package" child with `Name` and `Evidence`, as AddHardwareEntity.
RefPtrM<KVXWYTInventoryEntityI> AddPackageEntity(KVXWYTInventoryEntityI* parent,
                                                 const StringC& name, const StringC& evidence);
// A "Property" child with `Name`, `Value` and, when not empty, `Evidence`.
// E_INVALIDARG for a null parent; E_FAIL, adding nothing, for an empty name
// or (unless allowEmpty) an empty value.
[[nodiscard]] int32_t AddPropertyEntity(KVXWYTInventoryEntityI* parent, const StringC& name,
                                        const StringC& value, const StringC& evidence,
                                        bool allowEmpty);
// Whether the machine's processor architecture is x64 (the native system
// information of "kernel32.dll"); false when that cannot be asked. Kept per
// machine once known.
bool Is64BitWindows();

// The text of registry data of a type, as the inventory records it.
StringC TrkRegistryValueText(uint32_t type, const uint8_t* data, uint32_t size);

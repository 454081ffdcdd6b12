// Configuration variables: registry values of the product's configuration,
// declared by the compiled-in registry schema (ConfSchema.h) as a tree of
// key nodes and leaves.
//
// Reading a leaf searches, in this order and only where the leaf's flags
// allow: the override map (by alias), the alternate registry hive (under
// HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE), the user's key, the
// machine's key and the machine key of the remote machine the common
// library's configuration names; otherwise the declared default is used. A
// value missing under the current key names is looked up under the legacy
// names ("SOFTWARE\Pellworth\Wendmoor", component keys ending in "\5.0")
// wherever those give another key than the one just searched. The value
// found is kept for five seconds (by the clock seam, so tests move time).
//
// Every value request of every variable is serialised by one lock of the
// variables' context, held from a cache miss until the new value is stored;
// it is not recursive, so nothing that runs under it reads a configuration
// variable. Variables only read the registry.
//
// Nothing is posted: the search and what it finds show only in the trace
// variables "Configuring/Registry/Search" (every place looked at, and a
// registry error other than a missing value) and "Configuring/Registry/Get"
// (each request, its value and where it came from; a secret option's value
// is masked).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/system/Atomic.h"
#include "common/text/StringC.h"
#include "common/time/TimeStampC.h"
#include "os/registry/RegistryI.h"

// Flag bits.
constexpr uint32_t kConfVarAlternateHive = 0x80;
constexpr uint32_t kConfVarRemoteMachine = 0x40;
constexpr uint32_t kConfVarHasAlias = 0x20;
constexpr uint32_t kConfVarCurrentUser = 0x10;
constexpr uint32_t kConfVarLocalMachine = 0x08;
constexpr uint32_t kConfVarHasEnvironment = 0x04;
constexpr uint32_t kConfVarHasDefault = 0x02;

// Where a value came from (the result of the source search).
constexpr int32_t kConfVarSourceNone = 1;
constexpr int32_t kConfVarSourceDefault = 2;
constexpr int32_t kConfVarSourceLocalMachine = 8;
constexpr int32_t kConfVarSourceCurrentUser = 16;
constexpr int32_t kConfVarSourceOverride = 32;
constexpr int32_t kConfVarSourceRemoteMachine = 64;
constexpr int32_t kConfVarSourceAlternateHive = 128;

// What the variables of one schema share: the alternate-hive texts read
// once when the context is made, the override map and the lock.
class ConfVarContextC {
 public:
  // Reads "UserAlternateRegistryHive" (HKEY_CURRENT_USER, else
  // HKEY_LOCAL_MACHINE) and "MachineAlternateRegistryHive"
  // (HKEY_LOCAL_MACHINE) below "Software\Tessvale Corp\Tessvale\Common"
  // through the common library's registry. Only values present count.
  ConfVarContextC();
  ConfVarContextC(const ConfVarContextC&) = delete;
  ConfVarContextC& operator=(const ConfVarContextC&) = delete;

  // One run of the start-up read (the constructor makes both).
  void ReadAlternateRegistryHive(const StringC& keyPath, const StringC& valueName, bool user);

  // Null when the value was not found.
  const StringC* UserHiveOfUser() const { return userHiveOfUser_.get(); }
  const StringC* UserHiveOfMachine() const { return userHiveOfMachine_.get(); }
  const StringC* MachineHive() const { return machineHive_.get(); }

  // 0 with the first text of the alias's list in *out (left alone for an
  // empty list); 0xE1370006 when the map has no such alias (keys compare
  // with case).
  [[nodiscard]] int32_t FindOverride(const StringC& alias, StringC* out);
  // Adds texts for alias (nothing in the product adds any).
  void SetOverride(const StringC& alias, std::vector<StringC> texts);
  // Made after the schema's variables (see ConfSchemaC).
  void MakeOverrideMap();
  bool HasOverrideMap() const { return overrides_ != nullptr; }

  SpinLockC& Lock() { return lock_; }

 private:
  SpinLockC hiveLock_;
  std::unique_ptr<StringC> userHiveOfUser_;
  std::unique_ptr<StringC> userHiveOfMachine_;
  std::unique_ptr<StringC> machineHive_;
  std::unique_ptr<std::map<std::string, std::vector<StringC>>> overrides_;
  SpinLockC lock_;
};

class ConfVarC {
 public:
  static constexpr int32_t kNode = 0;
  static constexpr int32_t kString = 1;
  static constexpr int32_t kStringList = 3;
  static constexpr int32_t kInt32 = 4;
  static constexpr int32_t kBoolean = 5;

  // A key node. keyName may hold "\" and span several key levels.
  ConfVarC(ConfVarContextC* context, ConfVarC* parent, const char* keyName,
           const char* legacyKeyName, const char* copyMode, uint32_t flags, bool rootFlag);
  virtual ~ConfVarC();
  ConfVarC(const ConfVarC&) = delete;
  ConfVarC& operator=(const ConfVarC&) = delete;

  virtual void ResetToDefault() {}

  StringC GetName() const;
  // The name's own bytes (system-8); null for none.
  const char* GetRawName() const { return name_.get(); }
  // Value name, key path and root of the last lookup.
  StringC GetValueName() const { return valueNameUsed_; }
  StringC GetKeyPathUsed() const { return keyPathUsed_; }
  HKEY GetRoot() const { return rootUsed_; }

  // The search above; records the place of the last lookup. Called with
  // the context's lock held by the value operations.
  int32_t FindSource();
  // 0 when the value exists under root (at the current or, when tried, the
  // legacy location), else -1 or a registry status.
  [[nodiscard]] int32_t FindValue(HKEY root, int32_t* legacyState, bool alternate);
  // "HKEY_CURRENT_USER", ..., or "HKLM_REMOTE_MACHINE" for a handle the
  // registry has no name for.
  static StringC RootName(HKEY root);
  // True (lock released) while the value is at most 5 seconds old (a clock
  // set back counts as within); otherwise records now as the last read and
  // returns false with the lock held.
  bool IsCached();

  // Key paths (see the header comment of ConfSchema.h for an example).
  StringC GetParentPath();
  StringC GetLegacyParentPath();
  StringC GetAlternateParentPath();
  StringC GetAlternateLegacyParentPath();
  bool UsesLocalMachine() const;
  bool UsesRemoteMachine() const;

  // Declared facts.
  int32_t Type() const { return type_; }
  ConfVarC* Parent() const { return parent_; }
  uint32_t Flags() const { return flags_; }
  bool RootFlag() const { return rootFlag_; }
  const char* Alias() const { return alias_.get(); }
  const char* LegacyName() const { return legacy_.get(); }
  const char* CopyMode() const { return copyMode_.get(); }
  const char* EnvironmentName() const { return environment_.get(); }
  int32_t LastSource() const { return lastSource_; }
  const StringC& AlternateHivePath() const { return alternateHivePath_; }

 protected:
  ConfVarC(ConfVarContextC* context, ConfVarC* parent, int32_t type, const char* alias,
           const char* name, const char* environmentName, uint32_t flags, bool rootFlag,
           const char* legacyName, const char* copyMode);
  // Releases the lock IsCached left held.
  void Unlock() { context_->Lock().Unlock(); }
  // The text of the value at the place of the last lookup; empty when it
  // cannot be read.
  StringC ReadFound();
  ConfVarContextC* context_;
  int32_t lastSource_ = kConfVarSourceNone;

 private:
  void Init();
  // The key path of this node: plain, legacy, with the alternate hive P.
  StringC NodePath(bool legacy, const StringC* alternate) const;
  StringC ParentPathOf(bool legacy, const StringC* alternate) const;

  ConfVarC* parent_;
  int32_t type_;
  std::unique_ptr<char[]> alias_;
  std::unique_ptr<char[]> name_;
  std::unique_ptr<char[]> environment_;
  uint32_t flags_;
  bool rootFlag_;
  std::unique_ptr<char[]> legacy_;
  std::unique_ptr<char[]> copyMode_;
  int64_t lastRead_ = 0;
  int32_t userLegacyState_ = 0;
  int32_t machineLegacyState_ = 0;
  StringC parentPath_;
  bool parentPathValid_ = false;
  StringC legacyParentPath_;
  bool legacyParentPathValid_ = false;
  HKEY rootUsed_ = nullptr;
  StringC keyPathUsed_;
  StringC valueNameUsed_;
  StringC alternateHivePath_;
};

class ConfVarStringC : public ConfVarC {
 public:
  ConfVarStringC(ConfVarContextC* context, ConfVarC* parent, const char* alias,
                 const char* valueName, const char* environmentName, uint32_t flags, bool rootFlag,
                 const char* legacyValueName, const char* copyMode, StringC defaultValue);
  void ResetToDefault() override { value_ = default_; }
  StringC GetValue();
  const StringC& Default() const { return default_; }

 private:
  StringC default_;
  StringC value_;
};

class ConfVarStringArrayC : public ConfVarC {
 public:
  ConfVarStringArrayC(ConfVarContextC* context, ConfVarC* parent, const char* alias,
                      const char* valueName, const char* environmentName, uint32_t flags,
                      bool rootFlag, const char* legacyValueName, const char* copyMode,
                      const std::vector<StringC>* defaultList);

 private:
  const std::vector<StringC>* defaultList_;
};

class ConfVarInt32C : public ConfVarC {
 public:
  ConfVarInt32C(ConfVarContextC* context, ConfVarC* parent, const char* alias,
                const char* valueName, const char* environmentName, uint32_t flags, bool rootFlag,
                const char* legacyValueName, const char* copyMode, int32_t defaultValue,
                int32_t minimum, int32_t maximum);
  void ResetToDefault() override { value_ = default_; }
  int32_t Default() const { return default_; }
  int32_t Minimum() const { return minimum_; }
  int32_t Maximum() const { return maximum_; }

 private:
  int32_t default_;
  int32_t minimum_;
  int32_t maximum_;
  int32_t value_;
};

// An unsigned 32-bit value; stored with the type code of ConfVarInt32C.
class ConfVarUInt32C : public ConfVarC {
 public:
  ConfVarUInt32C(ConfVarContextC* context, ConfVarC* parent, const char* alias,
                 const char* valueName, const char* environmentName, uint32_t flags, bool rootFlag,
                 const char* legacyValueName, const char* copyMode, uint32_t defaultValue,
                 uint32_t minimum, uint32_t maximum);
  void ResetToDefault() override { value_ = default_; }
  uint32_t Default() const { return default_; }
  uint32_t Minimum() const { return minimum_; }
  uint32_t Maximum() const { return maximum_; }

 private:
  uint32_t default_;
  uint32_t minimum_;
  uint32_t maximum_;
  uint32_t value_;
};

class ConfVarBooleanC : public ConfVarC {
 public:
  ConfVarBooleanC(ConfVarContextC* context, ConfVarC* parent, const char* alias,
                  const char* valueName, const char* environmentName, uint32_t flags, bool rootFlag,
                  const char* legacyValueName, const char* copyMode, bool defaultValue);
  void ResetToDefault() override { value_ = default_; }
  bool GetValue();
  bool Default() const { return default_; }

 private:
  bool default_;
  bool value_ = false;
};

// "True" or "False".
StringC BoolToText(bool value);

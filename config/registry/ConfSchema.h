// The registry configuration schema: every configuration value of the
// product with its key, type, default and limits, as configuration
// variables (ConfVarC.h), built from one table in declaration order.
//
// 26 key nodes and 505 values (220 strings, 179 booleans, 103 32-bit
// integers, 3 string lists). The two top nodes ("SOFTWARE\Tessvale Corp",
// "Tessvale"; legacy "SOFTWARE\Pellworth", "Wendmoor") carry the root flag:
// the alternate hive path takes their place. A leaf of the key "Common"
// lives in "SOFTWARE\Tessvale Corp\Tessvale\Common", legacy
// "SOFTWARE\Pellworth\Wendmoor\Common", and with the alternate hive P in
// P + "\Common".
//
// The schema is made on first use for the process's platform (and made
// anew when a test presents another machine): first the variables'
// context, which reads the alternate hives, then the variables, parents
// before children, then the override map. It is destroyed in reverse
// order. References to its variables are valid until the platform changes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "config/registry/ConfVarC.h"

// One declaration of the schema table.
struct ConfSchemaRowT {
  enum KindE : uint8_t { kNode, kString, kBoolean, kInt32, kStringList };
  KindE kind;
  int16_t parent;  // ordinal of the parent node; -1 for the root
  const char* name;
  const char* legacyName;
  const char* copyMode;
  const char* environmentName;
  uint32_t flags;
  bool rootFlag;
  const char* alias;
  const char* text;  // string default
  int32_t number;    // boolean or integer default
  int32_t minimum;
  int32_t maximum;
};

// The table, in declaration order.
extern const ConfSchemaRowT kConfSchemaRows[];
extern const int32_t kConfSchemaRowCount;

class ConfSchemaC {
 public:
  ConfSchemaC();
  ~ConfSchemaC();
  ConfSchemaC(const ConfSchemaC&) = delete;
  ConfSchemaC& operator=(const ConfSchemaC&) = delete;

  ConfVarContextC& Context() { return *context_; }
  // Every object in declaration order.
  const std::vector<std::unique_ptr<ConfVarC>>& Objects() const { return objects_; }
  // The leaf named valueName (ignoring case) whose parent's plain key path
  // is keyPath (ignoring case); null when there is none.
  ConfVarC* Find(const StringC& keyPath, const StringC& valueName) const;
  // The node of that plain key path; null when there is none.
  ConfVarC* FindNode(const StringC& keyPath) const;

  // The values the agent program reads.
  ConfVarStringC& ScriptDir() const { return *scriptDir_; }
  ConfVarStringC& InventoryScriptsDir() const { return *inventoryScriptsDir_; }
  ConfVarBooleanC& RunInventoryScripts() const { return *runInventoryScripts_; }
  ConfVarStringC& CacheDirectory() const { return *cacheDirectory_; }

 private:
  std::unique_ptr<ConfVarContextC> context_;
  std::vector<std::unique_ptr<ConfVarC>> objects_;
  ConfVarStringC* scriptDir_ = nullptr;
  ConfVarStringC* inventoryScriptsDir_ = nullptr;
  ConfVarBooleanC* runInventoryScripts_ = nullptr;
  ConfVarStringC* cacheDirectory_ = nullptr;
};

// The schema of the process's platform, made on first use.
ConfSchemaC& ConfSchema();

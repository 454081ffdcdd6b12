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

#include "config/registry/ConfSchemaTable.h"

// The table, in declaration order.
extern const ConfSchemaRowT kConfSchemaRows[];
extern const int32_t kConfSchemaRowCount;

class ConfSchemaC : public ConfSchemaTableC {
 public:
  ConfSchemaC();

  // The values the agent program reads.
  ConfVarStringC& ScriptDir() const { return *scriptDir_; }
  ConfVarStringC& InventoryScriptsDir() const { return *inventoryScriptsDir_; }
  ConfVarBooleanC& RunInventoryScripts() const { return *runInventoryScripts_; }
  ConfVarStringC& CacheDirectory() const { return *cacheDirectory_; }

 private:
  ConfVarStringC* scriptDir_ = nullptr;
  ConfVarStringC* inventoryScriptsDir_ = nullptr;
  ConfVarBooleanC* runInventoryScripts_ = nullptr;
  ConfVarStringC* cacheDirectory_ = nullptr;
};

// The schema of the process's platform, made on first use.
ConfSchemaC& ConfSchema();

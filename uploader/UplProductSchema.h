// The product-wide configuration schema of the upload library: the
// registry layout of the whole product suite below "SOFTWARE\Tessvale
// Corp" (87 key nodes and 549 values) as configuration variables, built
// from one table in registration order. Registering stores the fields and
// reads nothing, except the remote-server variable (RemoteServer below
// "Administrator\CurrentVersion"), which may set the configuration's
// remote machine while it is made.
//
// The library makes the schema in UplInitialise, right after the
// agent-side schema, and destroys it in reverse order when it releases its
// state; a test that presents another machine gets it made anew. Nodes
// come before every node and value below them. Defaults are stored as
// written (a path among them goes through the path mapper where it is
// used); copy modes and the flag bits 0x02 and 0x01 are stored and never
// read.
#pragma once

#include <cstdint>

#include "config/registry/ConfSchemaTable.h"

// The table, in registration order; the remote-server variable is its
// kOwnString row.
extern const ConfSchemaRowT kUplSchemaRows[];
extern const int32_t kUplSchemaRowCount;

// The remote-server variable: while it is made, an access mode of
// "remote" (any case, exactly six letters) in the machine's
// "Administrator\CurrentVersion" key, read there alone, and a non-empty
// value of the variable make that value the remote machine of the common
// library's configuration, unless one is set already. The remote machine
// stays set when the library is gone.
class ConfVarRemoteServerC : public ConfVarStringC {
 public:
  ConfVarRemoteServerC(ConfVarContextC* context, ConfVarC* parent, const char* alias,
                       const char* valueName, const char* environmentName, uint32_t flags,
                       bool rootFlag, const char* legacyValueName, const char* copyMode,
                       StringC defaultValue);
};

class UplProductSchemaC : public ConfSchemaTableC {
 public:
  UplProductSchemaC();

  // The values the upload library reads.
  ConfVarBooleanC& EventLogProcessing() const { return *eventLogProcessing_; }
  ConfVarStringC& InstallDir() const { return *installDir_; }

 private:
  ConfVarBooleanC* eventLogProcessing_ = nullptr;
  ConfVarStringC* installDir_ = nullptr;
};

// The schema of the platform in force: the one UplInitialise made, or a
// new one for another platform.
UplProductSchemaC& UplProductSchema();
// Makes the schema when there is none for the platform in force.
void UplRegisterProductSchema();
// Destroys it (the library's state at unload).
void UplReleaseProductSchema();

// The text of a string variable of the agent-side schema (its key path
// and value name, ignoring case); empty when the schema has none.
StringC UplAgentSchemaText(const char* keyPath, const char* valueName);

// The SQL Server tracker: the installations of the machine through the WMI
// providers the database server installs. The older provider's classes
// "MSSQL_SQLServer" and "MSSQL_RegistrySetting" of "root\MicrosoftSqlServer",
// and the services ("SqlService" with their "SqlServiceAdvancedProperty"
// rows) of the newest "ComputerManagement" namespace below
// "root\Microsoft\SqlServer". A service whose advanced properties lack the
// edition or the version takes them from the set-up key of its instance
// in the registry. Every entity is "Hardware" with `Evidence` "MSSQL".
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "tracker/track/TrkTrackC.h"

class TrkTrackMSSQLC : public TrkTrackC {
 public:
  // Always 0 (E_INVALIDARG for a null inventory); a missing namespace ends
  // only its own half.
  [[nodiscard]] int32_t Track(KVXWYTInventoryI* inventory, void* first, void* second) override;

  // Each 0, or 1 when its namespace is not there.
  int32_t TrackServerClasses(KVXWYTInventoryEntityI* root);
  int32_t TrackServices(KVXWYTInventoryEntityI* root);
  // The value valueName of HKLM "Software\Microsoft\Microsoft SQL
  // Server\<instanceId>\Setup" as a "Property" child of entity.
  void AddSetupValue(const StringC& instanceId, const StringC& valueName,
                     KVXWYTInventoryEntityI* entity);
};

// text as the inside of a quoted WQL literal: "\" and "'" escaped with "\".
StringC TrkWqlLiteral(const StringC& text);

// The SQL Server tracker's two provider generations.
#include "tracker/wmi/TrkTrackMSSQLC.h"

#include <string>

#include "common/errors/ErrBufRollbackC.h"
#include "common/refcount/RefPtrM.h"
#include "common/text/ArgListC.h"
#include "common/trace/TraceVarRefC.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/wmi/WMIServiceC.h"
#include "tracker/track/TrkTrackerGUIC.h"

namespace {

// Records SQL Server data as hardware entities under the inventory's root, reading two WMI
// namespaces in turn. The first pass copies fixed property lists from whole classes; the second
// walks the services of the computer management namespace, queries the advanced properties of each
// and falls back to the registry for edition and version. Either pass may end early without
// stopping the other, since the entry point discards their results and reports progress after
// each.
TraceVarRefC g_trace("Tracker/Hardware");

// Does nothing when there is no log manager, so callers need not check for one.
void Log(uint32_t code, const StringC* text = nullptr) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code), text),
                 "a log line that cannot be written has nowhere else to go");
  }
}

void AddProperty(KVXWYTInventoryEntityI* entity, const StringC& name, const StringC& value) {
  (void)AddPropertyEntity(entity, name, value, StringC(), false);
}

// One entity per instance of a class, named by one property, with the
// listed properties in order.
void TrackClass(WMIServiceC* service, const char* className, const char* nameProperty,
                std::initializer_list<const char*> properties, KVXWYTInventoryEntityI* root) {
  // A class that cannot be enumerated adds nothing; the caller goes on with its next class.
  RefPtrM<WMIEnumC> instances = service->EnumerateClass(StringC::Ascii(className));
  if (!instances) return;
  while (RefPtrM<WMIInstanceC> instance = instances->Next()) {
    const StringC name = instance->GetPropertyText(StringC::Ascii(nameProperty));
    const RefPtrM<KVXWYTInventoryEntityI> entity =
        AddHardwareEntity(root, StringC::Ascii(className), name, StringC::Ascii("MSSQL"));
    // Without an entity there is nothing to attach properties to, so only this instance is
    // skipped.
    if (entity == nullptr) continue;
    for (const char* property : properties) {
      AddProperty(entity.Get(), StringC::Ascii(property),
                  instance->GetPropertyText(StringC::Ascii(property)));
    }
  }
}

bool Is(const StringC& text, const char* name) {
  return EqualsIgnoringCase(text, StringC::Ascii(name));
}

}  // namespace

// Puts a backslash before each backslash and single quote, so O'Neil becomes O\'Neil and a\b
// becomes a\\b. The caller adds the enclosing quotes. Working byte by byte is sound for UTF-8,
// where neither character's byte occurs inside a multibyte sequence.
StringC TrkWqlLiteral(const StringC& text) {
  const std::string source = text.ToStdString();
  std::string escaped;
  escaped.reserve(source.size());
  for (char c : source) {
    if (c == '\\' || c == '\'') escaped += '\\';
    escaped += c;
  }
  return StringC::FromUtf8(escaped);
}

// Only a null inventory gives an error. Without a root entity the method returns 0 before logging
// or touching the progress display, so the started and finished messages are written as a pair.
int32_t TrkTrackMSSQLC::Track(KVXWYTInventoryI* inventory, void*, void*) {
  if (inventory == nullptr) return kComInvalidArg;
  // A machine without SQL Server has neither namespace, and the tracker
  // succeeds whatever it found: what the WMI layer posted on the way is no
  // failure of the run, to be reported with one that comes later.
  ErrBufRollbackC rollback;
  if (g_trace.IsEnabled()) g_trace.Print("Started tracking MSSQL\n", NoArgs);
  RefPtrM<KVXWYTInventoryEntityI> root;
  if (inventory->GetRootEntity(root.Out()) != 0 || root == nullptr) return 0;
  Log(kMsgTrkStartedSqlServer);
  TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance();
  // The range of 2 matches the two passes below. Each is followed by one step whatever it
  // returned, so the bar reaches its end even when neither namespace opens.
  if (gui != nullptr) gui->SetProgressRange(2);
  (void)TrackServerClasses(root.Get());
  if (gui != nullptr) gui->StepProgress();
  (void)TrackServices(root.Get());
  if (gui != nullptr) gui->StepProgress();
  Log(kMsgTrkFinishedSqlServer);
  if (g_trace.IsEnabled()) g_trace.Print("Finished tracking MSSQL\n", NoArgs);
  return 0;
}

int32_t TrkTrackMSSQLC::TrackServerClasses(KVXWYTInventoryEntityI* root) {
  RefPtrM<WMIServiceC> service(new WMIServiceC(
      StringC::Ascii("."), StringC::Ascii("root\\MicrosoftSqlServer"), StringC(), StringC()));
  if (!service->IsValid()) return 1;
  TrackClass(service.Get(), "MSSQL_SQLServer", "Name",
             {"Caption", "Clustered", "Description", "FullTextInstalled", "InstallDate", "Name",
              "Package", "VersionMajor", "VersionMinor", "VersionString"},
             root);
  TrackClass(service.Get(), "MSSQL_RegistrySetting", "SettingID",
             {"NumberOfProcessors", "RegisteredOrganization", "RegisteredOwner",
              "ReplicationInstalled", "SettingID"},
             root);
  return 0;
}

// Builds one entity per service in three layers: fixed properties of the service itself, then one
// property per advanced row, then registry values for what the rows did not supply. A return of 1
// means no management namespace was opened; a failed service enumeration still returns 0.
int32_t TrkTrackMSSQLC::TrackServices(KVXWYTInventoryEntityI* root) {
  RefPtrM<WMIServiceC> server(new WMIServiceC(
      StringC::Ascii("."), StringC::Ascii("root\\Microsoft\\SqlServer"), StringC(), StringC()));
  if (!server->IsValid()) return 1;
  StringC found;
  RefPtrM<WMIServiceC> management = OpenLatestComputerManagement(server, &found);
  if (!management) return 1;
  // Logs which namespace was chosen, as filled in by the lookup above.
  Log(kMsgTrkSqlServerNamespace, &found);

  RefPtrM<WMIEnumC> services = management->EnumerateClass(StringC::Ascii("SqlService"));
  // A null enumeration skips the loop, and a null instance ends it.
  while (services) {
    RefPtrM<WMIInstanceC> service = services->Next();
    if (!service) break;
    const StringC name = service->GetPropertyText(StringC::Ascii("ServiceName"));
    const RefPtrM<KVXWYTInventoryEntityI> entity =
        AddHardwareEntity(root, StringC::Ascii("VRD_SqlService"), name, StringC::Ascii("MSSQL"));
    if (entity == nullptr) continue;
    AddProperty(entity.Get(), StringC::Ascii("Name"), name);
    for (const char* property :
         {"BinaryPath", "Description", "DisplayName", "ServiceName", "SQLServiceType"}) {
      AddProperty(entity.Get(), StringC::Ascii(property),
                  service->GetPropertyText(StringC::Ascii(property)));
    }

    // The name goes into the query as a quoted literal, escaped, so a name
    // holding a quote or a backslash still selects its own rows.
    const StringC query =
        StringC::Ascii("SELECT * FROM SqlServiceAdvancedProperty WHERE ServiceName = '") +
        TrkWqlLiteral(name) + StringC::Ascii("'");
    // These three are declared inside the loop so that each service starts afresh; otherwise one
    // service's instance ID or seen flags would decide the registry fallback of the next.
    bool editionSeen = false;
    bool versionSeen = false;
    StringC instanceId;
    RefPtrM<WMIEnumC> rows = management->ExecQuery(query);
    while (rows) {
      RefPtrM<WMIInstanceC> row = rows->Next();
      if (!row) break;
      const StringC type = row->GetPropertyText(StringC::Ascii("PropertyValueType"));
      const StringC property = row->GetPropertyText(StringC::Ascii("PropertyName"));
      StringC value;
      // The type selects the column that holds the value: 0 reads the string column, 1 turns the
      // number into a truth word and 2 keeps the number as text. For type 1, "0" becomes "False"
      // and anything else "True". A row of another type is still added, with an empty value.
      if (type == StringC::Ascii("0")) {
        value = row->GetPropertyText(StringC::Ascii("PropertyStrValue"));
      } else if (type == StringC::Ascii("1")) {
        value = StringC::Ascii(row->GetPropertyText(StringC::Ascii("PropertyNumValue")) ==
                                       StringC::Ascii("0")
                                   ? "False"
                                   : "True");
      } else if (type == StringC::Ascii("2")) {
        value = row->GetPropertyText(StringC::Ascii("PropertyNumValue"));
      }
      AddProperty(entity.Get(), property, value);
      // A row counts as seen by its name alone, even if its value is empty. The names are compared
      // without regard to case.
      if (Is(property, "SKU")) editionSeen = true;
      if (Is(property, "Version")) versionSeen = true;
      if (Is(property, "InstanceID")) instanceId = value;
    }
    // Decided only after the last row, because the instance ID and the row it might replace can
    // arrive in either order. A SKU row suppresses the Edition lookup. Without an instance ID the
    // registry key cannot be built, so nothing is looked up.
    if (!editionSeen && !instanceId.IsEmpty())
      AddSetupValue(instanceId, StringC::Ascii("Edition"), entity.Get());
    if (!versionSeen && !instanceId.IsEmpty())
      AddSetupValue(instanceId, StringC::Ascii("Version"), entity.Get());
  }
  return 0;
}

// Inserts the instance ID into the key: an ID of MSSQL15.ABC gives Software\Microsoft\Microsoft
// SQL Server\MSSQL15.ABC\Setup. The same key is passed on twice, once with the HKLM prefix and
// once bare. The result is ignored, so a failed lookup does not stop the remaining services.
void TrkTrackMSSQLC::AddSetupValue(const StringC& instanceId, const StringC& valueName,
                                   KVXWYTInventoryEntityI* entity) {
  const StringC key = StringC::Ascii("Software\\Microsoft\\Microsoft SQL Server\\") + instanceId +
                      StringC::Ascii("\\Setup");
  const StringC path = StringC::Ascii("HKLM\\") + key;
  (void)TrackRegistryValue(entity, HKEY_LOCAL_MACHINE, path, valueName, key,
                           StringC::Ascii("Property"), StringC());
}

// The SQL Server tracker on machine folders with captured provider
// namespaces and the set-up keys of the instances.
#include <gtest/gtest.h>

#include <string>

#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TestLogC.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"
#include "tracker/track/TrkTrackerGUIC.h"
#include "tracker/wmi/TrkTrackMSSQLC.h"

using namespace trktest;

namespace {

// Runs the SQL Server tracker against a temporary machine folder and compares the whole resulting
// inventory as text. RunTracker puts the folder in place as the platform, sets up an environment
// and the tracker window object, runs the tracker and returns its status, the described entities
// and the progress position. Each test writes its provider and registry files first and opens its
// CapturedLogC before the run, as the log is read afterwards. The cases cover a machine without
// providers, the full set of properties, the choice of namespace and the escaping of WQL text.
struct RunT {
  // Starts at -1, a value no test expects, so that a status that was not set cannot pass for
  // success.
  int32_t status = -1;
  std::string tracked;
  int64_t position = -1;
};

// The log of the run is the caller's CapturedLogC.
RunT RunTracker(const TempMachineFolderC& folder) {
  ScopedPlatformC platform(folder.Path());
  env_EnvironmentC environment;
  envtest::Put(&environment, "UserInteractionLevel", "FULL");
  envtest::ScopedContextC context(&environment);
  TrkTrackerGUIC* gui = TrkTrackerGUIC::CreateInstance(nullptr, S("Inventory"));
  gui->SetUpProgress();
  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  RunT run;
  {
    // The tracker is gone before the inventory is read, so the entities have to stand without it.
    TrkTrackMSSQLC tracker;
    run.status = tracker.Track(inventory.Get(), nullptr, nullptr);
  }
  for (TrkInventoryEntityC* child = inventory->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    run.tracked += Describe(child) + "\n";
  }
  // Has to be read before DestroyInstance, which ends the object that gui points to.
  run.position = gui->GetProgress()->GetPosition();
  TrkTrackerGUIC::DestroyInstance();
  return run;
}

std::string P(const char* name, const std::string& value) {
  return std::string("Property(Name=") + name + " Value=" + value + ")";
}

// The name goes into the JSON as it is, so the caller escapes it: a C++ literal with four
// backslashes is two in the file and one in the service name. The namespace mark ends up in
// DisplayName, where a test can see which namespace was read.
std::string Service(const std::string& name, const std::string& namespaceName) {
  return "{\"ServiceName\": \"" + name + "\", \"DisplayName\": \"SQL Server (" + namespaceName +
         ")\", \"BinaryPath\": \"\", \"SQLServiceType\": 1}";
}

// A row of advanced properties: type 0 text, 1 boolean, 2 number.
std::string Row(const std::string& service, const char* name, int type, const char* text,
                const char* number) {
  // Text and number are inserted as raw JSON, so a caller passes its own quotes for a string, or
  // null.
  return R"({"ServiceName": ")" + service + R"(", "PropertyName": ")" + name +
         R"(", "PropertyValueType": )" + std::to_string(type) + R"(, "PropertyStrValue": )" + text +
         R"(, "PropertyNumValue": )" + number + "}";
}

TEST(TrkTrackMSSQLTest, AMachineWithoutProvidersAddsNothing) {
  TempMachineFolderC folder;
  CapturedLogC log;
  RunT run = RunTracker(folder);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.tracked, "");
  // The progress is expected to reach 2 even though neither namespace exists.
  EXPECT_EQ(run.position, 2);
  EXPECT_EQ(log.Count(kMsgTrkStartedSqlServer), 1);
  EXPECT_EQ(log.Count(kMsgTrkFinishedSqlServer), 1);
  EXPECT_EQ(log.Count(kMsgTrkSqlServerNamespace), 0);
}

TEST(TrkTrackMSSQLTest, ServersServicesAndTheirAdvancedProperties) {
  TempMachineFolderC folder;
  folder.Write("machine.ini", "[machine]\narchitecture = x86_64\n");
  // The set-up key lies in the native view, where the server's own set-up
  // writes it; the base's value reading looks there first.
  folder.Write("registry/HKLM.reg",
               "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Microsoft SQL "
               "Server\\MSSQL15.OBRIEN\\Setup]\r\n"
               "\"Edition\"=\"Developer Edition\"\r\n");
  // Values of several kinds: the boolean is expected as "FALSE", the number as "8", and the empty
  // Description not at all. The expected properties come in alphabetical order, not in the order
  // of this file.
  folder.Write("wmi/root/MicrosoftSqlServer/MSSQL_SQLServer.json",
               R"({"Name": "MSSQLSERVER", "Caption": "SQL Server 2000", "Clustered": false,
                   "Description": "", "VersionString": "8.00.2039", "VersionMajor": 8})");
  folder.Write(
      "wmi/root/MicrosoftSqlServer/MSSQL_RegistrySetting.json",
      R"({"SettingID": "MSSQLSERVER", "RegisteredOwner": "Ops", "NumberOfProcessors": 4})");
  const std::string base = "wmi/root/Microsoft/SqlServer/ComputerManagement";
  // "Old" and "Older" lie in the two lower namespaces and must not show up once the one ending in
  // 11 has opened.
  folder.Write(base + "/SqlService.json", Service("Old", "0"));
  folder.Write(base + "10/SqlService.json", Service("Older", "10"));
  folder.Write(base + "11/SqlService.json", "[" + Service("MSSQLSERVER", "11") + "," +
                                                Service("SQLAgent$O'Brien", "11") + "," +
                                                Service("NAMED\\\\B", "11") + "]");
  // The rows for "SQLAgent$O" and "NAMEDB" are traps: they would be picked up if the quote or the
  // backslash of a service name were not escaped in the query. The names come in mixed case and
  // are expected back as written. ODD has a type outside 0 to 2 and is expected to be left out.
  folder.Write(base + "11/SqlServiceAdvancedProperty.json",
               "[" + Row("MSSQLSERVER", "SKU", 0, "\"Standard\"", "null") + "," +
                   Row("MSSQLSERVER", "version", 0, "\"15.0.4153.1\"", "null") + "," +
                   Row("MSSQLSERVER", "InstanceID", 0, "\"MSSQL15.MSSQLSERVER\"", "null") + "," +
                   Row("SQLAgent$O'Brien", "instanceid", 0, "\"MSSQL15.OBRIEN\"", "null") + "," +
                   Row("SQLAgent$O'Brien", "CLUSTERED", 1, "null", "0") + "," +
                   Row("SQLAgent$O'Brien", "ISWOW64", 1, "null", "null") + "," +
                   Row("SQLAgent$O'Brien", "SPLEVEL", 2, "null", "2") + "," +
                   Row("SQLAgent$O'Brien", "ODD", 7, "\"x\"", "7") + "," +
                   Row("SQLAgent$O", "WRONG", 0, "\"prefix only\"", "null") + "," +
                   Row("NAMED\\\\B", "FILESTREAM", 1, "null", "1") + "," +
                   Row("NAMEDB", "WRONG", 0, "\"backslash dropped\"", "null") + "]");
  CapturedLogC log;
  RunT run = RunTracker(folder);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.position, 2);
  // One exact string, so the order counts too. ISWOW64 has a null number and is expected as
  // "True"; CLUSTERED with 0 gives "False". Only the agent service gets an Edition from the
  // registry: the first service already has its SKU and version, and the last has no instance id
  // to look up.
  EXPECT_EQ(
      run.tracked,
      "Hardware(Class=MSSQL_SQLServer Name=MSSQLSERVER Evidence=MSSQL){" +
          P("Caption", "SQL Server 2000") + P("Clustered", "FALSE") + P("Name", "MSSQLSERVER") +
          P("VersionMajor", "8") + P("VersionString", "8.00.2039") + "}\n" +
          "Hardware(Class=MSSQL_RegistrySetting Name=MSSQLSERVER Evidence=MSSQL){" +
          P("NumberOfProcessors", "4") + P("RegisteredOwner", "Ops") +
          P("SettingID", "MSSQLSERVER") + "}\n" +
          "Hardware(Class=VRD_SqlService Name=MSSQLSERVER Evidence=MSSQL){" +
          P("Name", "MSSQLSERVER") + P("DisplayName", "SQL Server (11)") +
          P("ServiceName", "MSSQLSERVER") + P("SQLServiceType", "1") + P("SKU", "Standard") +
          P("version", "15.0.4153.1") + P("InstanceID", "MSSQL15.MSSQLSERVER") + "}\n" +
          "Hardware(Class=VRD_SqlService Name=SQLAgent$O'Brien Evidence=MSSQL){" +
          P("Name", "SQLAgent$O'Brien") + P("DisplayName", "SQL Server (11)") +
          P("ServiceName", "SQLAgent$O'Brien") + P("SQLServiceType", "1") +
          P("instanceid", "MSSQL15.OBRIEN") + P("CLUSTERED", "False") + P("ISWOW64", "True") +
          P("SPLEVEL", "2") + P("Edition", "Developer Edition") + "}\n" +
          "Hardware(Class=VRD_SqlService Name=NAMED\\B Evidence=MSSQL){" + P("Name", "NAMED\\B") +
          P("DisplayName", "SQL Server (11)") + P("ServiceName", "NAMED\\B") +
          P("SQLServiceType", "1") + P("FILESTREAM", "True") + "}\n");
  EXPECT_TRUE(log.Contains(kMsgTrkSqlServerNamespace, "Found Microsoft SQL Server"));
  // The set-up key holds no version.
  EXPECT_EQ(log.Count(kMsgTrkRegistryValueMissing), 1);
}

TEST(TrkTrackMSSQLTest, ServicesComeFromTheNewestNamespaceThatOpens) {
  const std::string base = "root\\Microsoft\\SqlServer\\ComputerManagement";
  struct CaseT {
    std::string denied;
    const char* from;  // the namespace the service is read from; null: none
  };
  // Each row denies one more namespace, from the highest down: without 11 the service comes from
  // 10, without both from the one with no number, and without all three from nowhere.
  const CaseT cases[] = {
      {"", "11"},
      {base + "11", "10"},
      {base + "11," + base + "10", "0"},
      {base + "11," + base + "10," + base, nullptr},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.denied);
    TempMachineFolderC folder;
    folder.Write("machine.ini", "[wmi]\ndenied_namespaces = " + c.denied + "\n");
    const std::string path = "wmi/root/Microsoft/SqlServer/ComputerManagement";
    // The three services share the name "S", so the display name alone tells which namespace
    // answered.
    folder.Write(path + "/SqlService.json", Service("S", "0"));
    folder.Write(path + "10/SqlService.json", Service("S", "10"));
    folder.Write(path + "11/SqlService.json", Service("S", "11"));
    CapturedLogC log;
    RunT run = RunTracker(folder);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.position, 2);
    if (c.from == nullptr) {
      EXPECT_EQ(run.tracked, "");
      // When no namespace opens, the run still succeeds, but the message about a namespace found
      // must not appear.
      EXPECT_EQ(log.Count(kMsgTrkSqlServerNamespace), 0);
      continue;
    }
    EXPECT_EQ(run.tracked, "Hardware(Class=VRD_SqlService Name=S Evidence=MSSQL){" +
                               P("Name", "S") +
                               P("DisplayName", std::string("SQL Server (") + c.from + ")") +
                               P("ServiceName", "S") + P("SQLServiceType", "1") + "}\n");
    // Exactly one message, however many namespaces were refused before one opened.
    EXPECT_EQ(log.Count(kMsgTrkSqlServerNamespace), 1);
  }
}

TEST(TrkTrackMSSQLTest, WqlLiteralsEscapeQuoteAndBackslash) {
  struct CaseT {
    const char* text;
    const char* literal;
  };
  // The fourth case fixes how the two escapes combine: a backslash and a quote become three
  // backslashes and a quote. Escaping the quotes first and the backslashes in a second pass would
  // give four.
  const CaseT cases[] = {
      {"MSSQLSERVER", "MSSQLSERVER"},
      {"O'Brien", "O\\'Brien"},
      {"a\\b", "a\\\\b"},
      {"\\'", "\\\\\\'"},
      {"", ""},
  };
  for (const CaseT& c : cases) {
    EXPECT_EQ(TrkWqlLiteral(S(c.text)).ToStdString(), c.literal) << c.text;
  }
}

}  // namespace

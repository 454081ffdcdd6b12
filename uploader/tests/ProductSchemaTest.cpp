// The product-wide configuration schema: its registrations as declared
// (counts, kinds, flags, the values that recur and the odd ones), their key
// paths, the defaults with nothing in the registry, and the remote-server
// variable that sets the configuration's remote machine while it is made.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "common/config/ConfigurationI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/env/tests/EnvTestSupport.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"
#include "uploader/UplProductSchema.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

using upltest::Hive;
using upltest::kProductKey;

// A machine folder with registry lines and, optionally, a remote machine's
// lines, made the platform with a fresh context while it lives.
class SchemaMachineC {
 public:
  explicit SchemaMachineC(const std::string& lines, const std::string& remoteLines = "") {
    if (!lines.empty()) folder_.Write("registry/test.reg", Hive(lines));
    if (!remoteLines.empty()) folder_.Write("remote/SRV-A/registry/test.reg", Hive(remoteLines));
    platform_ = std::make_unique<ScopedPlatformC>(folder_.Path());
    context_ = std::make_unique<envtest::ScopedContextC>(&root_);
  }
  ~SchemaMachineC() {
    context_.reset();
    platform_.reset();
  }

 private:
  TempMachineFolderC folder_;
  std::unique_ptr<ScopedPlatformC> platform_;
  env_EnvironmentC root_;
  std::unique_ptr<envtest::ScopedContextC> context_;
};

// Clears the configuration's remote machine before and after a test.
class RemoteMachineResetC {
 public:
  RemoteMachineResetC() { Clear(); }
  ~RemoteMachineResetC() { Clear(); }
  static void Clear() { getConfiguration(1)->SetRemoteMachine(StringC(), true); }
  static std::string Machine() { return getConfiguration(1)->GetRemoteMachine().ToStdString(); }
};

TEST(ProductSchema, RegistersEveryNodeAndValueAsDeclared) {
  int nodes = 0;
  std::map<int, int> kinds;
  std::map<uint32_t, int> nodeFlags;
  std::map<uint32_t, int> valueFlags;
  int exclude = 0;
  int copyAll = 0;
  std::set<int16_t> seenNodes;
  for (int32_t i = 0; i < kUplSchemaRowCount; ++i) {
    const ConfSchemaRowT& row = kUplSchemaRows[i];
    SCOPED_TRACE(row.name);
    // A parent is a node registered earlier.
    if (i > 0) {
      ASSERT_GE(row.parent, 0);
      EXPECT_TRUE(seenNodes.count(row.parent)) << "parent registered later";
    }
    if (row.kind == ConfSchemaRowT::kNode) {
      seenNodes.insert(static_cast<int16_t>(nodes++));
      ++nodeFlags[row.flags];
      EXPECT_FALSE(row.alias != nullptr) << "nodes carry no alias";
    } else {
      ++kinds[row.kind];
      ++valueFlags[row.flags];
      EXPECT_EQ(row.environmentName, nullptr);
    }
    if (row.copyMode != nullptr && std::string(row.copyMode) == "Exclude") ++exclude;
    if (row.copyMode != nullptr && std::string(row.copyMode) == "CopyAll") ++copyAll;
  }
  EXPECT_EQ(nodes, 87);
  EXPECT_EQ(kUplSchemaRowCount - nodes, 549);
  EXPECT_EQ(kinds, (std::map<int, int>{{ConfSchemaRowT::kString, 343},
                                       {ConfSchemaRowT::kOwnString, 1},
                                       {ConfSchemaRowT::kBoolean, 155},
                                       {ConfSchemaRowT::kInt32, 44},
                                       {ConfSchemaRowT::kUInt32, 1},
                                       {ConfSchemaRowT::kStringList, 5}}));
  EXPECT_EQ(nodeFlags, (std::map<uint32_t, int>{{0xD8, 81}, {0x88, 3}, {0xC0, 2}, {0x01, 1}}));
  EXPECT_EQ(valueFlags, (std::map<uint32_t, int>{{0xDA, 182},
                                                 {0xC2, 152},
                                                 {0x8A, 81},
                                                 {0xCA, 38},
                                                 {0xD8, 33},
                                                 {0x88, 27},
                                                 {0xC0, 22},
                                                 {0xC8, 8},
                                                 {0x92, 5},
                                                 {0xFA, 1}}));
  EXPECT_EQ(exclude, 20);
  EXPECT_EQ(copyAll, 3);
}

TEST(ProductSchema, ObjectsCarryTheirTypesKeyPathsAndDefaults) {
  SchemaMachineC machine("");
  UplProductSchemaC schema;
  ASSERT_EQ(schema.Objects().size(), 636u);
  std::map<int32_t, int> types;
  for (const auto& object : schema.Objects()) ++types[object->Type()];
  EXPECT_EQ(types, (std::map<int32_t, int>{{ConfVarC::kNode, 87},
                                           {ConfVarC::kString, 344},
                                           {ConfVarC::kBoolean, 155},
                                           {ConfVarC::kInt32, 45},
                                           {ConfVarC::kStringList, 5}}));

  const std::string product = "SOFTWARE\\Tessvale Corp\\Tessvale";
  auto find = [&](const std::string& section, const char* name) {
    return schema.Find(
        StringC(section.empty() ? product.c_str() : (product + "\\" + section).c_str(), "ascii"),
        StringC::Ascii(name));
  };
  // Values of one name in several sections belong each to its own parent,
  // some with another type.
  struct CaseT {
    const char* section;
    const char* name;
    int32_t type;
    const char* text;  // string default, or null
  };
  const CaseT cases[] = {
      {"", "InstallDir", ConfVarC::kString, "C:\\Program Files\\Tessvale"},
      {"Administrator\\CurrentVersion", "AllowConfigure", ConfVarC::kBoolean, nullptr},
      {"Discovery\\CurrentVersion", "AllowConfigure", ConfVarC::kString, "True"},
      {"Administrator\\CurrentVersion\\AvailableFeatures", "Inventory", ConfVarC::kBoolean,
       nullptr},
      {"Scheduler\\CurrentVersion\\UploaderRules", "Inventory", ConfVarC::kString, ""},
      {"Distributor\\CurrentVersion", "MaxDsToDeviceDistance", ConfVarC::kString, "0xFFFFFFFF"},
      {"Discovery\\CurrentVersion", "AllDevicesGridLayoutFile", ConfVarC::kString,
       "Discovery And Adoption\\\\AllDevices.xml"},
      {"MDSettings\\CurrentVersion", "DefaultEnvironments", ConfVarC::kString, nullptr},
      {"Packer\\CurrentVersion", "defaultEnvironments", ConfVarC::kString, nullptr},
      {"Reporter\\CurrentVersion\\IncomingDirectory", "Distributor", ConfVarC::kString,
       "C:\\Tessvale\\Incoming\\Distributor"},
      {"Administrator\\CurrentVersion", "AccessMode", ConfVarC::kString, "direct"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + c.name);
    ConfVarC* variable = find(c.section, c.name);
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->Type(), c.type);
    if (c.text != nullptr) {
      EXPECT_EQ(static_cast<ConfVarStringC*>(variable)->Default().ToStdString(), c.text);
    }
  }
  const std::string environments =
      static_cast<ConfVarStringC*>(find("MDSettings\\CurrentVersion", "DefaultEnvironments"))
          ->Default()
          .ToStdString();
  EXPECT_EQ(environments.rfind("Apple Mac OS X|HP-UX|", 0), 0u);
  EXPECT_NE(environments.find("|Sun Solaris"), std::string::npos);

  // Both QXBRInstallDir registrations exist, with their own flags.
  std::multiset<uint32_t> qxbr;
  for (const auto& object : schema.Objects()) {
    if (object->Type() == ConfVarC::kString &&
        object->GetName().ToStdString() == "QXBRInstallDir") {
      qxbr.insert(object->Flags() & 0x7F);
    }
  }
  EXPECT_EQ(qxbr, (std::multiset<uint32_t>{0x0A, 0x42}));

  // The only unsigned value, the only alias, the only legacy value name,
  // limits equal to the default.
  auto* maxDistance = dynamic_cast<ConfVarUInt32C*>(
      find("Distributor\\CurrentVersion\\WakeOnLANWizard", "MaxDistance"));
  ASSERT_NE(maxDistance, nullptr);
  EXPECT_EQ(maxDistance->Default(), 4294967295u);
  EXPECT_EQ(maxDistance->Minimum(), 0u);
  EXPECT_EQ(maxDistance->Maximum(), 4294967295u);
  auto* stale =
      dynamic_cast<ConfVarInt32C*>(find("Discovery\\CurrentVersion", "DaysUntilTempFilesStale"));
  ASSERT_NE(stale, nullptr);
  EXPECT_EQ(stale->Default(), 7);
  EXPECT_EQ(stale->Minimum(), 7);
  EXPECT_EQ(stale->Maximum(), 365);
  auto* parallel = dynamic_cast<ConfVarInt32C*>(
      find("WarehouseConsole\\CurrentVersion\\RemoteExecutionWizard", "NumParallelCommands"));
  ASSERT_NE(parallel, nullptr);
  EXPECT_EQ(parallel->Default(), 16);
  EXPECT_EQ(parallel->Minimum(), 1);
  EXPECT_EQ(parallel->Maximum(), 64);
  ConfVarC* skip = find("Reporter\\CurrentVersion", "SkipDuplicateFailures");
  ASSERT_NE(skip, nullptr);
  EXPECT_STREQ(skip->Alias(), "-e");
  ConfVarC* distributor = find("Reporter\\CurrentVersion\\IncomingDirectory", "Distributor");
  EXPECT_STREQ(distributor->LegacyName(), "Replicator");
  EXPECT_EQ(distributor->GetLegacyParentPath().ToStdString(),
            "SOFTWARE\\Pellworth\\Wendmoor\\Reporter\\5.0\\IncomingDirectory");
  int taskpads = 0;
  for (const auto& object : schema.Objects()) {
    if (object->Type() == ConfVarC::kString && object->GetName().ToStdString() == "TaskpadURL") {
      EXPECT_EQ(
          object->GetParentPath().ToStdString().rfind(product + "\\Warehouse\\CurrentVersion", 0),
          0u);
      ++taskpads;
    }
  }
  EXPECT_EQ(taskpads, 5);
  // The node with the empty key names its parent's key.
  for (const auto& object : schema.Objects()) {
    if (object->Type() == ConfVarC::kNode && object->GetName().IsEmpty()) {
      EXPECT_EQ(object->Flags(), 0x01u);
      EXPECT_EQ(object->Parent()->GetParentPath().ToStdString() + "\\" +
                    object->Parent()->GetName().ToStdString(),
                product + "\\RemoteExecution\\CurrentVersion");
    }
  }
}

TEST(ProductSchema, ValuesReadTheirDefaultsOrTheRegistry) {
  {
    SchemaMachineC machine("");
    UplProductSchemaC schema;
    EXPECT_FALSE(schema.EventLogProcessing().GetValue());
    EXPECT_EQ(schema.InstallDir().GetValue().ToStdString(), "C:\\Program Files\\Tessvale");
  }
  SchemaMachineC machine(std::string("[") + kProductKey +
                         "]\r\n\"InstallDir\"=\"D:\\\\Suite\"\r\n\r\n[" + kProductKey +
                         "\\Administrator\\CurrentVersion\\AvailableFeatures]\r\n"
                         "\"EventLogProcessing\"=\"True\"\r\n\r\n");
  UplProductSchemaC schema;
  EXPECT_TRUE(schema.EventLogProcessing().GetValue());
  EXPECT_EQ(schema.InstallDir().GetValue().ToStdString(), "D:\\Suite");
}

TEST(ProductSchema, RemoteServerSetsTheRemoteMachineOnlyForRemoteAccess) {
  const std::string administrator = std::string(kProductKey) + "\\Administrator\\CurrentVersion";
  const std::string user =
      "HKEY_CURRENT_USER\\Software\\Tessvale Corp\\Tessvale\\Administrator\\CurrentVersion";
  const std::string policy =
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Policies\\Tessvale "
      "Corp\\Tessvale\\Administrator\\CurrentVersion";
  auto key = [](const std::string& path, const std::string& values) {
    return "[" + path + "]\r\n" + values + "\r\n";
  };
  struct CaseT {
    const char* name;
    std::string lines;
    const char* machine;
  };
  const CaseT cases[] = {
      {"Remote", key(administrator, "\"AccessMode\"=\"Remote\"\r\n\"RemoteServer\"=\"SRV-A\"\r\n"),
       "SRV-A"},
      {"REMOTE", key(administrator, "\"AccessMode\"=\"REMOTE\"\r\n\"RemoteServer\"=\"SRV-A\"\r\n"),
       "SRV-A"},
      {"a trailing blank",
       key(administrator, "\"AccessMode\"=\"remote \"\r\n\"RemoteServer\"=\"SRV-A\"\r\n"), ""},
      {"a longer text",
       key(administrator, "\"AccessMode\"=\"remotely\"\r\n\"RemoteServer\"=\"SRV-A\"\r\n"), ""},
      {"direct", key(administrator, "\"AccessMode\"=\"direct\"\r\n\"RemoteServer\"=\"SRV-A\"\r\n"),
       ""},
      {"no server", key(administrator, "\"AccessMode\"=\"remote\"\r\n"), ""},
      {"an empty server",
       key(administrator, "\"AccessMode\"=\"remote\"\r\n\"RemoteServer\"=\"\"\r\n"), ""},
      {"the mode only under the user's key",
       key(user, "\"AccessMode\"=\"remote\"\r\n") +
           key(administrator, "\"RemoteServer\"=\"SRV-A\"\r\n"),
       ""},
      {"the mode only under a policy key",
       key(policy, "\"AccessMode\"=\"remote\"\r\n") +
           key(administrator, "\"RemoteServer\"=\"SRV-A\"\r\n"),
       ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteMachineResetC reset;
    SchemaMachineC machine(c.lines);
    { UplProductSchemaC schema; }
    EXPECT_EQ(RemoteMachineResetC::Machine(), c.machine);
  }
}

TEST(ProductSchema, TheRemoteMachineServesRemoteValuesAndOutlivesTheSchema) {
  RemoteMachineResetC reset;
  const std::string administrator = std::string(kProductKey) + "\\Administrator\\CurrentVersion";
  SchemaMachineC machine(
      "[" + administrator + "]\r\n\"AccessMode\"=\"remote\"\r\n\"RemoteServer\"=\"SRV-A\"\r\n\r\n",
      std::string("[") + kProductKey +
          "\\SecurityPatch\\CurrentVersion]\r\n"
          "\"SLDirectory\"=\"RemotePatches\"\r\n\r\n");
  {
    UplProductSchemaC schema;
    auto* directory = static_cast<ConfVarStringC*>(schema.Find(
        StringC::Ascii("SOFTWARE\\Tessvale Corp\\Tessvale\\SecurityPatch\\CurrentVersion"),
        StringC::Ascii("SLDirectory")));
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(directory->GetValue().ToStdString(), "RemotePatches");
  }
  EXPECT_EQ(RemoteMachineResetC::Machine(), "SRV-A");
  // A second registration leaves the first machine in place.
  getConfiguration(1)->SetRemoteMachine(StringC::Ascii("SRV-FIRST"), true);
  { UplProductSchemaC again; }
  EXPECT_EQ(RemoteMachineResetC::Machine(), "SRV-FIRST");
}

}  // namespace

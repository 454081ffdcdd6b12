// The WMI client over a machine folder in the PowerShell JSON shape: class
// enumerations, queries, properties as text, objects by path, namespaces,
// the connection failures and the texts of statuses.
#include <gtest/gtest.h>

#include "common/containers/StringArrayC.h"
#include "common/tests/PostedForTest.h"
#include "os/com/ComRuntime.h"
#include "os/machine/Machine.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "os/wmi/WbemInterfaces.h"
#include "platform/wmi/WMIServiceC.h"
#include "platform/wmi/WmiText.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

StringC S(const char* text) { return StringC::FromUtf8(text); }

class WMIServiceTest : public ::testing::Test {
 protected:
  WMIServiceTest() : folder_("windows10-desktop"), platform_(folder_.Path()) {}

  RefPtrM<WMIServiceC> Connect(const char* computer, const char* nameSpace, const char* user = "",
                               const char* password = "") {
    return RefPtrM<WMIServiceC>(new WMIServiceC(S(computer), S(nameSpace), S(user), S(password)));
  }

  TempMachineFolderC folder_;
  ScopedPlatformC platform_;
};

TEST_F(WMIServiceTest, EnumeratesAClassWithItsPropertiesAsText) {
  PostedWatchC posted;
  RefPtrM<WMIServiceC> service = Connect(".", "root\\cimv2");
  ASSERT_TRUE(service->IsValid());
  RefPtrM<WMIEnumC> disks = service->EnumerateClass(S("Win32_LogicalDisk"));
  ASSERT_TRUE(disks);
  RefPtrM<WMIInstanceC> disk = disks->Next();
  ASSERT_TRUE(disk);
  std::unique_ptr<StringArrayC> names = disk->GetPropertyNames();
  ASSERT_EQ(names->Count(), 7u);
  EXPECT_EQ(names->At(0)->ToStdString(), "DeviceID");
  struct CaseT {
    const char* name;
    const char* text;
  };
  for (const CaseT& c :
       {CaseT{"DeviceID", "C:"}, CaseT{"DriveType", "3"}, CaseT{"Size", "510770802688"},
        CaseT{"FreeSpace", "3221225472"}, CaseT{"Compressed", "FALSE"},
        CaseT{"VolumeName", "Alice's \"System\" disk"}, CaseT{"__CLASS", "Win32_LogicalDisk"},
        CaseT{"__NAMESPACE", "root\\cimv2"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(disk->GetPropertyText(S(c.name)).ToStdString(), c.text);
  }
  EXPECT_EQ(disk->GetRelPath().ToStdString(), "Win32_LogicalDisk.DeviceID=\"C:\"");
  ASSERT_TRUE(disks->Next());
  EXPECT_FALSE(disks->Next());
  EXPECT_TRUE(posted.Codes().empty());
}

TEST_F(WMIServiceTest, PropertyTextForms) {
  RefPtrM<WMIServiceC> service = Connect(".", "root\\cimv2");
  RefPtrM<WMIEnumC> os = service->EnumerateClass(S("Win32_OperatingSystem"));
  ASSERT_TRUE(os);
  RefPtrM<WMIInstanceC> instance = os->Next();
  ASSERT_TRUE(instance);
  // A date-time in the compact form with its zone, not the CIM text.
  EXPECT_EQ(instance->GetPropertyText(S("LastBootUpTime")).ToStdString(), "20240131T235900+0100");
  // A string array joined with "," and no blanks.
  EXPECT_EQ(instance->GetPropertyText(S("MUILanguages")).ToStdString(), "en-US,de-DE");
  EXPECT_EQ(instance->GetPropertyText(S("Primary")).ToStdString(), "TRUE");
  EXPECT_EQ(instance->GetPropertyText(S("PSComputerName")).ToStdString(), "");
  EXPECT_EQ(instance->GetRelPath().ToStdString(), "Win32_OperatingSystem=@");

  RefPtrM<WMIEnumC> perf = service->EnumerateClass(S("Win32_PerfFormattedData"));
  ASSERT_TRUE(perf);
  RefPtrM<WMIInstanceC> counters = perf->Next();
  ASSERT_TRUE(counters);
  // Reals: right-aligned, width 10, four decimals.
  EXPECT_EQ(counters->GetPropertyText(S("PercentProcessorTime")).ToStdString(), "   12.5000");
  EXPECT_EQ(counters->GetPropertyText(S("Weights")).ToStdString(), "    0.2500,    1.0000");

  PostedWatchC posted;
  EXPECT_EQ(instance->GetPropertyText(S("NoSuchProperty")).ToStdString(), "");
  EXPECT_EQ(posted.Codes(), std::vector<uint32_t>{kErrWmiGetProperty});
}

TEST_F(WMIServiceTest, QueriesSelectAndFilter) {
  RefPtrM<WMIServiceC> service = Connect(".", "root\\cimv2");
  RefPtrM<WMIEnumC> result = service->ExecQuery(
      S("SELECT VolumeName FROM Win32_LogicalDisk WHERE DriveType = 3 AND Compressed = TRUE"));
  ASSERT_TRUE(result);
  RefPtrM<WMIInstanceC> disk = result->Next();
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->GetPropertyText(S("VolumeName")).ToStdString(), "Data");
  EXPECT_EQ(disk->GetRelPath().ToStdString(), "Win32_LogicalDisk.DeviceID=\"D:\"");
  EXPECT_EQ(disk->GetPropertyNames()->Count(), 2u);
  EXPECT_FALSE(result->Next());

  result = service->ExecQuery(S("select * from win32_processor where deviceid = 'cpu1'"));
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->Next());
  EXPECT_FALSE(result->Next());

  PostedWatchC posted;
  EXPECT_FALSE(service->ExecQuery(S("SELECT * FROM Win32_LogicalDisk WHERE Size > 1")));
  EXPECT_FALSE(service->ExecQuery(S("SELECT * FROM Win32_NoSuchClass")));
  EXPECT_FALSE(service->EnumerateClass(S("Win32_NoSuchClass")));
  EXPECT_EQ(posted.Codes(),
            (std::vector<uint32_t>{kErrWmiExecQuery, kErrWmiExecQuery, kErrWmiEnumerateClass}));
  EXPECT_EQ(service->LastStatus(), kWbemEInvalidClass);
  EXPECT_TRUE(service->IsValid());
}

TEST_F(WMIServiceTest, InstancesByPathAndTheirPaths) {
  RefPtrM<WMIServiceC> service = Connect(".", "root\\cimv2");
  RefPtrM<WMIInstanceC> cpu = service->GetInstance(S("Win32_Processor.DeviceID=\"CPU1\""));
  ASSERT_TRUE(cpu);
  EXPECT_EQ(cpu->GetPropertyText(S("NumberOfCores")).ToStdString(), "8");
  // A colon inside a key's value, with and without the namespace before it.
  for (const char* path : {"Win32_LogicalDisk.DeviceID=\"D:\"",
                           "\\\\.\\root\\cimv2:Win32_LogicalDisk.DeviceID=\"D:\""}) {
    RefPtrM<WMIInstanceC> disk = service->GetInstance(S(path));
    ASSERT_TRUE(disk) << path;
    EXPECT_EQ(disk->GetPropertyText(S("VolumeName")).ToStdString(), "Data");
  }
  std::unique_ptr<StringArrayC> paths = service->GetInstancePaths(S("Win32_Processor"));
  ASSERT_EQ(paths->Count(), 2u);
  EXPECT_EQ(paths->At(0)->ToStdString(), "Win32_Processor.DeviceID=\"CPU0\"");
  PostedWatchC posted;
  EXPECT_FALSE(service->GetInstance(S("Win32_Processor.DeviceID=\"CPU7\"")));
  EXPECT_EQ(posted.Codes(), std::vector<uint32_t>{kErrWmiGetInstance});
  EXPECT_TRUE(service->GetInstancePaths(S("Win32_NoSuchClass"))->Count() == 0);
}

// A connection reads a class once: objects fetched by path (in any case)
// after an enumeration come from what it read, a class file changed
// meanwhile is seen by the next connection only, and a class that failed
// fails alike for the rest of the connection.
TEST_F(WMIServiceTest, AConnectionReadsEachClassOnce) {
  const std::string file = "wmi/root/cimv2/Test_Item.json";
  folder_.Write(file, R"([{"Name": "a", "Size": 1}, {"Name": "b", "Size": 2}])");
  RefPtrM<WMIServiceC> service = Connect(".", "root\\cimv2");
  ASSERT_TRUE(service->IsValid());
  std::unique_ptr<StringArrayC> paths = service->GetInstancePaths(S("Test_Item"));
  ASSERT_EQ(paths->Count(), 2u);
  folder_.Write(file, R"([{"Name": "a", "Size": 10}, {"Name": "c", "Size": 3}])");
  struct CaseT {
    const char* path;
    const char* size;  // null: not found
  };
  for (const CaseT& c : {CaseT{"Test_Item.Name=\"a\"", "1"}, CaseT{"Test_Item.NAME=\"B\"", "2"},
                         CaseT{"\\\\.\\root\\cimv2:Test_Item.Name=\"b\"", "2"},
                         CaseT{"Test_Item.Name=\"c\"", nullptr}}) {
    SCOPED_TRACE(c.path);
    RefPtrM<WMIInstanceC> item = service->GetInstance(S(c.path));
    if (c.size == nullptr) {
      EXPECT_FALSE(item);
      continue;
    }
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetPropertyText(S("Size")).ToStdString(), c.size);
  }
  RefPtrM<WMIServiceC> again = Connect(".", "root\\cimv2");
  RefPtrM<WMIInstanceC> item = again->GetInstance(S("Test_Item.Name=\"c\""));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetPropertyText(S("Size")).ToStdString(), "3");

  folder_.Write("wmi/root/cimv2/Test_Broken.json", "[{");
  EXPECT_EQ(service->GetInstancePaths(S("Test_Broken"))->Count(), 0u);
  folder_.Write("wmi/root/cimv2/Test_Broken.json", R"({"Name": "x"})");
  EXPECT_FALSE(service->GetInstance(S("Test_Broken.Name=\"x\"")));
  EXPECT_TRUE(Connect(".", "root\\cimv2")->GetInstance(S("Test_Broken.Name=\"x\"")));
}

TEST_F(WMIServiceTest, OpensTheNewestComputerManagementNamespace) {
  RefPtrM<WMIServiceC> sql = Connect(".", "root\\Microsoft\\SqlServer");
  ASSERT_TRUE(sql->IsValid());
  StringC found;
  RefPtrM<WMIServiceC> latest = OpenLatestComputerManagement(sql, &found);
  ASSERT_TRUE(latest);
  EXPECT_EQ(found.ToStdString(), "ComputerManagement11");
  RefPtrM<WMIEnumC> services = latest->EnumerateClass(S("SqlService"));
  ASSERT_TRUE(services);
  RefPtrM<WMIInstanceC> first = services->Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetPropertyText(S("Namespace")).ToStdString(), "ComputerManagement11");
  EXPECT_EQ(first->GetPropertyText(S("__NAMESPACE")).ToStdString(),
            "root\\Microsoft\\SqlServer\\ComputerManagement11");
  PostedWatchC posted;
  EXPECT_FALSE(sql->OpenNamespace(S("ComputerManagement99")));
  EXPECT_EQ(posted.Codes(),
            (std::vector<uint32_t>{kErrWmiOpenNamespace,
                                   static_cast<uint32_t>(kErrWmiNamespaceInvalid)}));
}

TEST_F(WMIServiceTest, ConnectionFailuresEndWithTheFriendlyText) {
  struct CaseT {
    const char* computer;
    const char* nameSpace;
    const char* user;
    const char* password;
    int32_t status;
    int32_t friendly;  // 0: none
  };
  const CaseT cases[] = {
      {"NOWHERE", "root\\cimv2", "", "", kRpcServerUnavailable, kErrWmiRpcUnavailable},
      {"srv-locked", "root\\cimv2", "", "", kComAccessDenied, kErrWmiRpcAccessDenied},
      {"FILESRV02", "root\\cimv2", "CORP\\inventory", "wrong", kComAccessDenied,
       kErrWmiRpcAccessDenied},
      {".", "root\\SecurityCenter2", "", "", kWbemEAccessDenied, kErrWmiNamespaceAccessDenied},
      {".", "root\\NoSuchNamespace", "", "", kWbemEInvalidNamespace, kErrWmiNamespaceInvalid},
      {".", "root\\cimv2", "alice", "x", kWbemELocalCredentials, 0},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.computer) + " " + c.nameSpace);
    PostedWatchC posted;
    RefPtrM<WMIServiceC> service = Connect(c.computer, c.nameSpace, c.user, c.password);
    EXPECT_FALSE(service->IsValid());
    std::vector<uint32_t> expected{kErrWmiConnect, kErrWmiInitialize};
    if (c.friendly != 0) expected.push_back(static_cast<uint32_t>(c.friendly));
    EXPECT_EQ(posted.Codes(), expected);
    EXPECT_EQ(service->LastStatus(), c.friendly != 0 ? c.friendly : c.status);
    // An invalid service answers nothing and posts nothing.
    posted.Clear();
    EXPECT_FALSE(service->EnumerateClass(S("Win32_BIOS")));
    EXPECT_TRUE(posted.Codes().empty());
  }
}

TEST_F(WMIServiceTest, RemoteMachineWithCredentials) {
  PostedWatchC posted;
  RefPtrM<WMIServiceC> service =
      Connect("filesrv02", "root\\cimv2", "CORP\\inventory", "s3cret-for-tests");
  ASSERT_TRUE(service->IsValid());
  RefPtrM<WMIEnumC> systems = service->ExecQuery(S("SELECT * FROM Win32_ComputerSystem"));
  ASSERT_TRUE(systems);
  RefPtrM<WMIInstanceC> system = systems->Next();
  ASSERT_TRUE(system);
  EXPECT_EQ(system->GetPropertyText(S("NumberOfProcessors")).ToStdString(), "2");
  EXPECT_EQ(system->GetPropertyText(S("__SERVER")).ToStdString(), "FILESRV02");
  EXPECT_TRUE(posted.Codes().empty());
}

// A locator factory of the process that cannot make one.
class FailingLocatorFactoryC final : public IClassFactory {
 public:
  int32_t QueryInterface(const GuidT& iid, void** out) override {
    *out = iid == kIID_IUnknown || iid == kIID_IClassFactory ? this : nullptr;
    return *out != nullptr ? kComOk : kComNoInterface;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t CreateInstance(IUnknown*, const GuidT&, void** out) override {
    *out = nullptr;
    ++created;
    return kComFail;
  }
  int32_t LockServer(int32_t) override { return kComOk; }
  int created = 0;
};

TEST_F(WMIServiceTest, TheLocatorComesThroughComOnTheCallersThread) {
  // The service initialises COM on a thread that has not, and undoes it.
  {
    RefPtrM<WMIServiceC> service = Connect(".", "root\\cimv2");
    EXPECT_TRUE(service->IsValid());
    EXPECT_TRUE(CoIsThreadInitialized());
  }
  EXPECT_FALSE(CoIsThreadInitialized());

  // A thread in the other model keeps it, and its count.
  ASSERT_EQ(CoInitializeEx(nullptr, kCoInitMultithreaded), kComOk);
  {
    RefPtrM<WMIServiceC> service = Connect(".", "root\\cimv2");
    EXPECT_TRUE(service->IsValid());
  }
  EXPECT_TRUE(CoIsThreadInitialized());

  // The locator is created through the class registry.
  FailingLocatorFactoryC factory;
  uint32_t cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kCLSID_WbemLocator, &factory, kClsCtxInprocServer,
                                  kRegClsMultipleUse, &cookie),
            kComOk);
  {
    PostedWatchC posted;
    RefPtrM<WMIServiceC> service = Connect(".", "root\\cimv2");
    EXPECT_FALSE(service->IsValid());
    EXPECT_EQ(factory.created, 1);
    EXPECT_EQ(posted.Codes(), std::vector<uint32_t>{kErrWmiInitialize});
    EXPECT_EQ(service->LastStatus(), kComFail);
  }
  EXPECT_EQ(CoRevokeClassObject(cookie), kComOk);
  CoUninitialize();
  EXPECT_FALSE(CoIsThreadInitialized());
}

TEST(WmiTextTest, ErrorTextsAreWmisMessagesElseTheName) {
  struct CaseT {
    uint32_t status;
    const char* text;
  };
  for (const CaseT& c :
       {CaseT{0x8004100E, "Invalid namespace"}, CaseT{0x80041002, "Not found"},
        CaseT{0x80041011, "WBEM_E_PROVIDER_NOT_FOUND"}, CaseT{0x12345678, "0x12345678"}}) {
    EXPECT_EQ(WmiErrorText(static_cast<int32_t>(c.status)).ToStdString(), c.text);
  }
}

TEST(WmiTextTest, StatusNames) {
  struct CaseT {
    uint32_t status;
    const char* name;
  };
  for (const CaseT& c :
       {CaseT{0x80041002, "WBEM_E_NOT_FOUND"}, CaseT{0x12345678, "0x12345678"},
        CaseT{0, "WBEM_NO_ERROR/WBEM_S_NO_ERROR/WBEM_S_SAME"}, CaseT{1, "WBEM_S_FALSE"},
        CaseT{0x40006, "WBEM_OPERATION_CANCELLED"}, CaseT{0x8004103A, "WBEM_E_INVALID_OBJECT_PATH"},
        CaseT{0x80041064, "WBEM_E_LOCAL_CREDENTIALS"},
        CaseT{0x800706BA, "The RPC server is unavailable"}, CaseT{0x8004103B, "0x8004103b"}}) {
    EXPECT_EQ(WmiUtf8(WbemStatusName(static_cast<int32_t>(c.status))), c.name);
  }
}

TEST(WmiTextTest, ScalarsAndArrays) {
  struct CaseT {
    WmiValueT value;
    bool ok;
    const char* text;
  };
  WmiValueT ints;
  ints.vt = kVtArray | kVtI4;
  ints.elements = {WmiValueT::Int(kVtI4, -1), WmiValueT::Int(kVtI4, 2)};
  WmiValueT objects;
  objects.vt = kVtArray | kVtUnknown;
  objects.elements = {WmiValueT::Int(kVtUnknown, 0)};
  const CaseT cases[] = {
      {WmiValueT::Int(kVtI2, -7), true, "-7"},
      {WmiValueT::Int(kVtI1, 0xFF), true, "-1"},
      {WmiValueT::Int(kVtUi1, 200), true, "200"},
      {WmiValueT::Int(kVtUi4, 4000000000), true, "4000000000"},
      {WmiValueT::Real(-3.14159), true, "   -3.1416"},
      {WmiValueT::Bool(false), true, "FALSE"},
      {WmiValueT::Null(), true, ""},
      {WmiValueT::Int(kVtUnknown, 0), false, ""},
      {ints, true, "-1,2"},
      {objects, false, ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    StringC out = S("stale");
    EXPECT_EQ(VariantToText(kCimString, &c.value, out), c.ok);
    EXPECT_EQ(out.ToStdString(), c.text);
  }
}

TEST(WmiLiveTest, LiveClassesAreWellFormed) {
  ScopedPlatformC live(std::make_unique<PlatformC>(CreateLiveMachine()));
  RefPtrM<WMIServiceC> service(new WMIServiceC(S("."), S("root\\cimv2"), S(""), S("")));
  ASSERT_TRUE(service->IsValid());
  RefPtrM<WMIEnumC> os = service->EnumerateClass(S("Win32_OperatingSystem"));
  ASSERT_TRUE(os);
  RefPtrM<WMIInstanceC> instance = os->Next();
  ASSERT_TRUE(instance);
  EXPECT_FALSE(instance->GetPropertyText(S("Caption")).IsEmpty());
  RefPtrM<WMIEnumC> system = service->EnumerateClass(S("Win32_ComputerSystem"));
  ASSERT_TRUE(system);
  RefPtrM<WMIInstanceC> computer = system->Next();
  ASSERT_TRUE(computer);
  EXPECT_GT(computer->GetPropertyText(S("NumberOfProcessors")).ToLong(), 0);
  EXPECT_GT(computer->GetPropertyText(S("NumberOfLogicalProcessors")).ToLong(), 0);
  std::unique_ptr<StringArrayC> cpus = service->GetInstancePaths(S("Win32_Processor"));
  EXPECT_GT(cpus->Count(), 0u);
}

}  // namespace

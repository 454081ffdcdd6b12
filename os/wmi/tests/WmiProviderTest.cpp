// The providers: captured JSON classes in the PowerShell shape, and the
// root\cimv2 classes made from captured or live Linux files.
#include <gtest/gtest.h>

#include "os/machine/Machine.h"
#include "os/status/StatusCodes.h"
#include "os/wmi/WmiProviderI.h"
#include "os/wmi/fixture/JsonWmiProvider.h"
#include "os/wmi/linux/CimV2Provider.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

const WmiPropertyT& Property(const WmiObjectT& object, std::u16string_view name) {
  static const WmiPropertyT missing{u"(missing)", 0, WmiValueT::Null()};
  const WmiPropertyT* property = object.Find(name);
  EXPECT_NE(property, nullptr) << WmiUtf8(name);
  return property != nullptr ? *property : missing;
}

std::string Text(const WmiObjectT& object, std::u16string_view name) {
  return WmiUtf8(WmiScalarText(Property(object, name).value).value_or(u"(null)"));
}

TEST(WmiJsonTest, TypesFollowTheJson) {
  std::vector<WmiObjectT> objects;
  ASSERT_EQ(ParseWmiJson(R"({
      "Name": "x", "Small": 7, "Negative": -5, "Large": 3000000000, "Huge": 510770802688,
      "Ratio": 12.5, "Flag": true, "Nothing": null, "When": "/Date(1706741940000)/",
      "Iso": "2024-01-31T23:59:00+01:00", "Dated": {"value": "/Date(0)/", "DateTime": "x"},
      "NotADate": "2024-13-01T00:00:00", "List": ["a", "b"], "Numbers": [1, 2.5],
      "Embedded": {"Other": 1}, "CimClass": {"CimClassName": "X"}, "__GENUS": 2})",
                         u"Test_Class", u"root\\test", u"HOST", &objects),
            0);
  ASSERT_EQ(objects.size(), 1u);
  const WmiObjectT& object = objects[0];
  struct CaseT {
    const char16_t* name;
    int32_t cimType;
    uint16_t vt;
    const char* text;
  };
  const CaseT cases[] = {
      {u"Name", kCimString, kVtBstr, "x"},
      {u"Small", kCimSint32, kVtI4, "7"},
      {u"Negative", kCimSint32, kVtI4, "-5"},
      {u"Large", kCimUint32, kVtUi4, "3000000000"},
      {u"Huge", kCimUint64, kVtBstr, "510770802688"},
      {u"Ratio", kCimReal64, kVtR8, "12.5"},
      {u"Flag", kCimBoolean, kVtBool, "TRUE"},
      {u"Nothing", kCimString, kVtNull, "(null)"},
      {u"When", kCimDateTime, kVtBstr, "20240131225900.000000+000"},
      {u"Iso", kCimDateTime, kVtBstr, "20240131235900.000000+060"},
      {u"Dated", kCimDateTime, kVtBstr, "19700101000000.000000+000"},
      {u"NotADate", kCimString, kVtBstr, "2024-13-01T00:00:00"},
      {u"Embedded", kCimObject, kVtUnknown, "(null)"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(WmiUtf8(c.name));
    const WmiPropertyT& property = Property(object, c.name);
    EXPECT_EQ(property.cimType, c.cimType);
    EXPECT_EQ(property.value.vt, c.vt);
    EXPECT_EQ(WmiUtf8(WmiScalarText(property.value).value_or(u"(null)")), c.text);
  }
  const WmiPropertyT& list = Property(object, u"List");
  EXPECT_EQ(list.cimType, kCimString | kCimFlagArray);
  EXPECT_EQ(list.value.vt, kVtArray | kVtBstr);
  ASSERT_EQ(list.value.elements.size(), 2u);
  EXPECT_EQ(list.value.elements[1].text, u"b");
  const WmiPropertyT& numbers = Property(object, u"Numbers");
  EXPECT_EQ(numbers.value.vt, kVtArray | kVtR8);
  EXPECT_EQ(object.Find(u"CimClass"), nullptr);
  EXPECT_EQ(object.Find(u"__GENUS"), nullptr);
  EXPECT_EQ(object.RelPath(), u"Test_Class.Name=\"x\"");
}

TEST(WmiJsonTest, ArraysOfObjectsAndDamagedFiles) {
  std::vector<WmiObjectT> objects;
  ASSERT_EQ(ParseWmiJson("\xEF\xBB\xBF[{\"DeviceID\": \"C:\"}, {\"DeviceID\": \"D:\", "
                         "\"__RELPATH\": \"Win32_LogicalDisk.DeviceID=\\\"D:\\\"\"}]",
                         u"Win32_LogicalDisk", u"root\\cimv2", u"H", &objects),
            0);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].RelPath(), u"Win32_LogicalDisk.DeviceID=\"C:\"");
  EXPECT_EQ(objects[1].RelPath(), u"Win32_LogicalDisk.DeviceID=\"D:\"");
  for (const char* damaged : {"", "{", "[1, 2]", "\"text\"", "[{\"a\": 1}, 3]"}) {
    SCOPED_TRACE(damaged);
    EXPECT_EQ(ParseWmiJson(damaged, u"X", u"root", u"H", &objects), kWbemEFailed);
    EXPECT_TRUE(objects.empty());
  }
}

TEST(WmiJsonTest, DateTexts) {
  EXPECT_EQ(ParseJsonDateMs("/Date(1706741940000)/"), 1706741940000);
  EXPECT_EQ(ParseJsonDateMs("/Date(-1000)/"), -1000);
  EXPECT_EQ(ParseJsonDateMs("/Date(1706741940000+0100)/"), 1706741940000);
  EXPECT_FALSE(ParseJsonDateMs("/Date()/"));
  EXPECT_FALSE(ParseJsonDateMs("Date(1)"));
  EXPECT_EQ(CimDateTimeFromIso8601("2024-01-31T23:59:00.1234567Z"), u"20240131235900.123456+000");
  EXPECT_EQ(CimDateTimeFromIso8601("2024-01-31T23:59:00-05:30"), u"20240131235900.000000-330");
  EXPECT_FALSE(CimDateTimeFromIso8601("2024-01-31"));
  EXPECT_EQ(CimDateTimeFromDmiDate("03/15/2023"), u"20230315000000.000000+000");
  EXPECT_FALSE(CimDateTimeFromDmiDate("2023-03-15"));
}

TEST(WmiProviderTest, MachineFolderNamespacesAndClasses) {
  TempMachineFolderC folder("windows10-desktop");
  std::unique_ptr<MachineI> machine = CreateFixtureMachine(folder.Path());
  std::unique_ptr<WmiProviderSetC> providers = CreateWmiProviders(*machine);
  EXPECT_TRUE(providers->HasNamespace(u"ROOT\\CIMV2"));
  EXPECT_TRUE(providers->HasNamespace(u"root\\microsoft\\sqlserver"));
  EXPECT_FALSE(providers->HasNamespace(u"root\\nothing"));
  EXPECT_FALSE(providers->HasNamespace(u"root\\..\\..\\etc"));
  std::vector<WmiObjectT> objects;
  ASSERT_EQ(providers->Instances(u"root\\Microsoft\\SqlServer", u"__NAMESPACE", &objects), 0);
  EXPECT_EQ(objects.size(), 3u);
  ASSERT_EQ(providers->Instances(u"root\\cimv2", u"win32_processor", &objects), 0);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(Text(objects[1], u"DeviceID"), "CPU1");
  EXPECT_EQ(objects[1].RelPath(), u"win32_processor.DeviceID=\"CPU1\"");
  EXPECT_EQ(providers->Instances(u"root\\cimv2", u"Win32_Nothing", &objects), kWbemEInvalidClass);
  // Captured JSON wins; a class it lacks comes from the captured Linux files.
  ASSERT_EQ(providers->Instances(u"root\\cimv2", u"Win32_OperatingSystem", &objects), 0);
  EXPECT_EQ(Text(objects[0], u"Caption"), "Microsoft Windows 10 Pro");
  EXPECT_EQ(objects[0].RelPath(), u"Win32_OperatingSystem=@");
  ASSERT_EQ(providers->Instances(u"root\\cimv2", u"Win32_BIOS", &objects), 0);
  EXPECT_EQ(objects.size(), 1u);
}

TEST(WmiProviderTest, CimV2ClassesFromCapturedLinuxFiles) {
  TempMachineFolderC folder("windows10-xeon-workstation");
  std::unique_ptr<MachineI> machine = CreateFixtureMachine(folder.Path());
  CimV2ProviderC provider(*machine);
  std::vector<WmiObjectT> objects;
  ASSERT_EQ(provider.Instances(u"root\\cimv2", u"Win32_Processor", &objects), 0);
  ASSERT_FALSE(objects.empty());
  EXPECT_NE(Text(objects[0], u"Name").find("Xeon"), std::string::npos);
  EXPECT_EQ(Text(objects[0], u"Manufacturer"), "GenuineIntel");
  EXPECT_EQ(Text(objects[0], u"DeviceID"), "CPU0");
  ASSERT_EQ(provider.Instances(u"root\\cimv2", u"Win32_BIOS", &objects), 0);
  EXPECT_FALSE(Text(objects[0], u"Manufacturer").empty());
  EXPECT_EQ(Property(objects[0], u"ReleaseDate").cimType, kCimDateTime);
  ASSERT_EQ(provider.Instances(u"root\\cimv2", u"Win32_ComputerSystem", &objects), 0);
  EXPECT_EQ(Text(objects[0], u"NumberOfLogicalProcessors"), "2");
  ASSERT_EQ(provider.Instances(u"root\\cimv2", u"Win32_OperatingSystem", &objects), 0);
  EXPECT_FALSE(Text(objects[0], u"Caption").empty());
  EXPECT_EQ(provider.Instances(u"root\\other", u"Win32_BIOS", &objects), kWbemEInvalidClass);
}

TEST(WmiProviderTest, LiveClassesAreWellFormed) {
  std::unique_ptr<MachineI> machine = CreateLiveMachine();
  CimV2ProviderC provider(*machine);
  std::vector<WmiObjectT> objects;
  ASSERT_EQ(provider.Instances(u"root\\cimv2", u"Win32_OperatingSystem", &objects), 0);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_FALSE(Text(objects[0], u"Caption").empty());
  ASSERT_EQ(provider.Instances(u"root\\cimv2", u"Win32_ComputerSystem", &objects), 0);
  EXPECT_GT(std::stoul(Text(objects[0], u"NumberOfLogicalProcessors")), 0u);
  EXPECT_GT(std::stoul(Text(objects[0], u"NumberOfProcessors")), 0u);
  ASSERT_EQ(provider.Instances(u"root\\cimv2", u"Win32_Processor", &objects), 0);
  EXPECT_FALSE(objects.empty());
  // BIOS values may be unreadable (no DMI in a container): never a failure.
  EXPECT_EQ(provider.Instances(u"root\\cimv2", u"Win32_BIOS", &objects), 0);
}

}  // namespace

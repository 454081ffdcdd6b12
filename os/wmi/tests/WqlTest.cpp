// The WQL subset: accepted statements with their parts, refused ones, and
// conditions matched against objects.
#include <gtest/gtest.h>

#include "os/status/StatusCodes.h"
#include "os/wmi/Wql.h"

namespace {

TEST(WqlTest, ParsesTheStatementForms) {
  struct CaseT {
    const char16_t* text;
    const char16_t* className;
    std::vector<std::u16string> properties;
    std::vector<std::pair<std::u16string, std::u16string>> conditions;
  };
  const CaseT cases[] = {
      {u"SELECT * FROM Win32_BIOS", u"Win32_BIOS", {}, {}},
      {u"  select Name , DeviceID from Win32_Processor  ",
       u"Win32_Processor",
       {u"Name", u"DeviceID"},
       {}},
      {u"SELECT * FROM Win32_Service WHERE Name = 'Spooler'",
       u"Win32_Service",
       {},
       {{u"Name", u"Spooler"}}},
      {u"SELECT Name FROM Win32_Service WHERE State='Running' and StartMode = \"Auto\"",
       u"Win32_Service",
       {u"Name"},
       {{u"State", u"Running"}, {u"StartMode", u"Auto"}}},
      {u"SELECT * FROM Win32_Account WHERE Name = 'O\\'Brien' AND Domain = 'CORP\\\\X'",
       u"Win32_Account",
       {},
       {{u"Name", u"O'Brien"}, {u"Domain", u"CORP\\X"}}},
      {u"SELECT * FROM Win32_LogicalDisk WHERE DriveType = 3 AND Compressed = true",
       u"Win32_LogicalDisk",
       {},
       {{u"DriveType", u"3"}, {u"Compressed", u"TRUE"}}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(WmiUtf8(c.text));
    WqlQueryT query;
    ASSERT_EQ(ParseWql(c.text, &query), 0);
    EXPECT_EQ(query.className, c.className);
    EXPECT_EQ(query.properties, c.properties);
    EXPECT_EQ(query.conditions, c.conditions);
  }
}

TEST(WqlTest, RefusesTextOutsideTheSubset) {
  for (const char16_t* text :
       {u"", u"SELECT", u"SELECT * Win32_BIOS", u"SELECT FROM Win32_BIOS", u"SELECT *, Name FROM X",
        u"SELECT * FROM", u"SELECT * FROM X WHERE", u"SELECT * FROM X WHERE Name",
        u"SELECT * FROM X WHERE Name = 'open", u"SELECT * FROM X WHERE Name = Bare",
        u"SELECT * FROM X WHERE A = 'a' OR B = 'b'", u"SELECT * FROM X WHERE A > 3",
        u"SELECT * FROM X; DELETE", u"DELETE FROM X", u"SELECT * FROM 3X"}) {
    SCOPED_TRACE(WmiUtf8(text));
    WqlQueryT query;
    EXPECT_EQ(ParseWql(text, &query), kWbemEInvalidQuery);
  }
}

TEST(WqlTest, ConditionsCompareTextIgnoringCaseAndProjectionKeepsKeys) {
  WmiObjectT disk;
  disk.className = u"Win32_LogicalDisk";
  disk.properties = {{u"DeviceID", kCimString, WmiValueT::Text(u"C:")},
                     {u"DriveType", kCimUint32, WmiValueT::Int(kVtUi4, 3)},
                     {u"Compressed", kCimBoolean, WmiValueT::Bool(false)},
                     {u"VolumeName", kCimString, WmiValueT::Text(u"System")}};
  disk.keys = {u"DeviceID"};
  struct CaseT {
    const char16_t* text;
    bool matches;
  };
  for (const CaseT& c : std::initializer_list<CaseT>{
           {u"SELECT * FROM Win32_LogicalDisk WHERE deviceid = 'c:'", true},
           {u"SELECT * FROM Win32_LogicalDisk WHERE DriveType = 3 AND Compressed = FALSE", true},
           {u"SELECT * FROM Win32_LogicalDisk WHERE DriveType = '3'", true},
           {u"SELECT * FROM Win32_LogicalDisk WHERE DriveType = 2", false},
           {u"SELECT * FROM Win32_LogicalDisk WHERE Missing = 'x'", false},
           {u"SELECT * FROM Win32_LogicalDisk WHERE __CLASS = 'win32_logicaldisk'", true}}) {
    SCOPED_TRACE(WmiUtf8(c.text));
    WqlQueryT query;
    ASSERT_EQ(ParseWql(c.text, &query), 0);
    EXPECT_EQ(WqlMatches(query, disk), c.matches);
  }
  WqlQueryT query;
  ASSERT_EQ(ParseWql(u"SELECT VolumeName FROM Win32_LogicalDisk", &query), 0);
  WmiObjectT projected = disk;
  ASSERT_EQ(WqlProject(query, &projected), 0);
  ASSERT_EQ(projected.properties.size(), 2u);
  EXPECT_EQ(projected.properties[0].name, u"DeviceID");
  EXPECT_EQ(projected.properties[1].name, u"VolumeName");
  EXPECT_EQ(projected.RelPath(), u"Win32_LogicalDisk.DeviceID=\"C:\"");
  ASSERT_EQ(ParseWql(u"SELECT NoSuchProperty FROM Win32_LogicalDisk", &query), 0);
  projected = disk;
  EXPECT_EQ(WqlProject(query, &projected), kWbemEInvalidQuery);
}

}  // namespace

// The version query, the distribution record and the workstation query.
#include <gtest/gtest.h>

#include <cstring>

#include "os/errors/Win32Error.h"
#include "os/machine/fixture/FixtureMachineC.h"
#include "os/machine/linux/LiveMachineC.h"
#include "os/version/OsVersion.h"
#include "os/version/Workstation.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

TEST(OsGetVersionEx, LiveMachineIsAnNt10Workstation) {
  LiveMachineC machine;
  OsVersionInfoT info{};
  info.size = kOsVersionInfoExSize;
  ASSERT_TRUE(OsGetVersionEx(machine, &info));
  EXPECT_EQ(info.majorVersion, 10u);
  EXPECT_EQ(info.minorVersion, 0u);
  EXPECT_EQ(info.platformId, 2u);
  EXPECT_EQ(info.productType, 1u);
  EXPECT_EQ(info.servicePackMajor, 0u);
  EXPECT_STREQ(info.csdVersion, "");
}

TEST(OsGetVersionEx, MachineFolderStatesOlderValues) {
  TempMachineFolderC folder("windows2003-server");
  FixtureMachineC machine(folder.Path());
  OsVersionInfoT info{};
  info.size = kOsVersionInfoExSize;
  ASSERT_TRUE(OsGetVersionEx(machine, &info));
  EXPECT_EQ(info.majorVersion, 5u);
  EXPECT_EQ(info.minorVersion, 2u);
  EXPECT_EQ(info.buildNumber, 3790u);
  EXPECT_EQ(info.productType, 3u);
  EXPECT_EQ(info.servicePackMajor, 2u);
  EXPECT_STREQ(info.csdVersion, "Service Pack 2");
}

TEST(OsGetVersionEx, TheBasicFormLeavesTheExtendedPartAlone) {
  LiveMachineC machine;
  OsVersionInfoT info;
  std::memset(&info, 0xAB, sizeof info);
  info.size = kOsVersionInfoSize;
  ASSERT_TRUE(OsGetVersionEx(machine, &info));
  EXPECT_EQ(info.majorVersion, 10u);
  EXPECT_EQ(info.servicePackMajor, 0xABABu);
  EXPECT_EQ(info.productType, 0xABu);
}

TEST(OsGetVersionEx, RefusesWrongSizesAndMachinesWithoutTheExtendedForm) {
  LiveMachineC live;
  OsVersionInfoT info{};
  info.size = 100;
  SetLastError(0);
  EXPECT_FALSE(OsGetVersionEx(live, &info));
  EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
  EXPECT_FALSE(OsGetVersionEx(live, nullptr));
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);

  TempMachineFolderC folder;
  folder.Write("machine.ini", "[os]\nextended = 0\nmajor = 4\n");
  FixtureMachineC old(folder.Path());
  info.size = kOsVersionInfoExSize;
  EXPECT_FALSE(OsGetVersionEx(old, &info));
  EXPECT_EQ(GetLastError(), kErrorNotSupported);
  info.size = kOsVersionInfoSize;
  ASSERT_TRUE(OsGetVersionEx(old, &info));
  EXPECT_EQ(info.majorVersion, 4u);
}

TEST(OsGetVersionEx, ALongServicePackTextIsCutToTheField) {
  TempMachineFolderC folder;
  folder.Write("machine.ini", "[os]\ncsd = " + std::string(500, 'x') + "\nmajor = bogus\n");
  FixtureMachineC machine(folder.Path());
  OsVersionInfoT info{};
  info.size = kOsVersionInfoExSize;
  ASSERT_TRUE(OsGetVersionEx(machine, &info));
  EXPECT_EQ(std::strlen(info.csdVersion), sizeof info.csdVersion - 1);
  EXPECT_EQ(info.majorVersion, 10u);  // a number that does not parse is ignored
}

TEST(ParseOsRelease, ReadsQuotedEscapedAndDefaultedFields) {
  struct CaseT {
    const char* text;
    const char* name;
    const char* id;
    const char* versionId;
    const char* pretty;
  } const kCases[] = {
      {"NAME=\"Debian GNU/Linux\"\nID=debian\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian 12\"\n",
       "Debian GNU/Linux", "debian", "12", "Debian 12"},
      {"# comment\nNAME='Single Quoted'\n\nbroken line\n", "Single Quoted", "linux", "", "Linux"},
      {"NAME=\"A \\\"quoted\\\" \\$name\"\n", "A \"quoted\" $name", "linux", "", "Linux"},
      {"", "Linux", "linux", "", "Linux"},
  };
  for (const CaseT& c : kCases) {
    OsDistributionT d = ParseOsRelease(c.text);
    EXPECT_EQ(d.name, c.name) << c.text;
    EXPECT_EQ(d.id, c.id) << c.text;
    EXPECT_EQ(d.versionId, c.versionId) << c.text;
    EXPECT_EQ(d.prettyName, c.pretty) << c.text;
  }
}

TEST(OsGetDistribution, ReadsTheMachinesOsRelease) {
  TempMachineFolderC folder("windows10-domain-workstation");
  FixtureMachineC machine(folder.Path());
  OsDistributionT d;
  ASSERT_TRUE(OsGetDistribution(machine, &d));
  EXPECT_EQ(d.name, "Tessvale Test Linux");
  EXPECT_EQ(d.version, "3.1 (fixture)");

  TempMachineFolderC empty;
  FixtureMachineC bare(empty.Path());
  EXPECT_FALSE(OsGetDistribution(bare, &d));
  EXPECT_EQ(d.name, "Linux");

  LiveMachineC live;
  ASSERT_TRUE(OsGetDistribution(live, &d));
  EXPECT_FALSE(d.name.empty());
}

std::u16string Text16(const char16_t* text) { return text != nullptr ? text : u""; }

TEST(NetWkstaGetInfo, AnswersWithTheMachinesNamesAndVersion) {
  TempMachineFolderC folder("windows10-domain-workstation");
  FixtureMachineC machine(folder.Path());
  uint8_t* buffer = nullptr;
  ASSERT_EQ(NetWkstaGetInfoOf(machine, nullptr, 100, &buffer), 0u);
  const auto* info = reinterpret_cast<const WkstaInfo100T*>(buffer);
  EXPECT_EQ(info->platformId, 500u);
  EXPECT_EQ(Text16(info->computerName), u"WKS-0042");
  EXPECT_EQ(Text16(info->lanGroup), u"CORP");
  EXPECT_EQ(info->verMajor, 10u);
  EXPECT_EQ(info->verMinor, 0u);
  NetApiBufferFree(buffer);

  TempMachineFolderC legacyFolder("windows2003-server");
  FixtureMachineC legacy(legacyFolder.Path());
  ASSERT_EQ(NetWkstaGetInfoOf(legacy, u"", 100, &buffer), 0u);
  info = reinterpret_cast<const WkstaInfo100T*>(buffer);
  EXPECT_EQ(info->verMajor, 5u);
  EXPECT_EQ(info->verMinor, 2u);
  EXPECT_EQ(Text16(info->lanGroup), u"WORKGROUP");
  NetApiBufferFree(buffer);
}

TEST(NetWkstaGetInfo, RefusesOtherLevelsRemoteServersAndNullOutput) {
  LiveMachineC machine;
  uint8_t* buffer = reinterpret_cast<uint8_t*>(&machine);
  EXPECT_EQ(NetWkstaGetInfoOf(machine, nullptr, 101, &buffer), kErrorInvalidLevel);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(NetWkstaGetInfoOf(machine, u"\\\\other", 100, &buffer), kErrorBadNetPath);
  EXPECT_EQ(NetWkstaGetInfoOf(machine, nullptr, 100, nullptr), kErrorInvalidParameter);
}

}  // namespace

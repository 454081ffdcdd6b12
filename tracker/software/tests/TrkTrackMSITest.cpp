// The installer products tracker over a machine folder's installer store,
// with installer packages built by wixl.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "os/status/StatusCodes.h"
#include "platform/msi/tests/MsiTestPackages.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"
#include "tracker/software/TrkTrackMSIC.h"
#include "tracker/software/tests/TrackerRunTest.h"

using namespace trktest;

namespace {

constexpr const char* kAlpha = "{A1000000-0000-4000-8000-000000000001}";
constexpr const char* kBeta = "{B2000000-0000-4000-8000-000000000002}";
constexpr const char* kGamma = "{C3000000-0000-4000-8000-000000000003}";
constexpr const char* kDelta = "{D4000000-0000-4000-8000-000000000004}";

// An installer package with an upgrade code and a product key property.
void BuildPackage(const std::string& msi, const char* code, const char* upgrade,
                  const char* pidKey) {
  const std::string source = msi + ".wxs";
  FILE* file = fopen(source.c_str(), "w");
  ASSERT_NE(file, nullptr) << source;
  fprintf(file, R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="%s" Name="Packaged" Language="1033" Version="1.0.0" Manufacturer="Test"
           UpgradeCode="%s">
    <Package InstallerVersion="200" Compressed="yes"/>
%s
    <Directory Id="TARGETDIR" Name="SourceDir"/>
    <Feature Id="Main" Level="1"/>
  </Product>
</Wix>
)",
          code, upgrade,
          pidKey != nullptr
              ? (std::string("    <Property Id=\"PIDKEY\" Value=\"") + pidKey + "\"/>").c_str()
              : "");
  fclose(file);
  EXPECT_EQ(RunMsiTool({WY_WIXL, "-o", msi, source}), 0);
  std::remove(source.c_str());
}

std::string Product(const char* code, const std::string& members, const std::string& properties) {
  return std::string(R"({"ProductCode": ")") + code + "\"" + members + R"(, "Properties": {)" +
         properties + "}}";
}

class TrkTrackMSITest : public TrackerRunTest {
 protected:
  void SetUp() override {
    const std::string longText(256, 'x');
    folder_.Write(
        "msi/products.json",
        "[" +
            Product(kAlpha, "",
                    R"("ProductName": "Alpha", "VersionString": "1.2.3",
                                 "InstallDate": "20240131", "Publisher": ")" +
                        longText + R"(",
                                 "HelpLink": "https://alpha.example", "ProductID": "PID-A",
                                 "LocalPackage": "C:\\Windows\\Installer\\alpha.msi")") +
            "," +
            Product(kBeta, R"(, "State": "advertised")",
                    R"("ProductName": "Beta",
                                 "LocalPackage": "C:\\Windows\\Installer\\beta.msi")") +
            "," + Product(kGamma, R"(, "Context": "user")", R"("ProductName": "Gamma")") + "," +
            Product(kDelta, "", R"("ProductName": "Delta", "VersionString": "4.0")") + "]");
    std::filesystem::create_directories(folder_.Path() + "/root/Windows/Installer");
    BuildPackage(folder_.Path() + "/root/Windows/Installer/alpha.msi", kAlpha,
                 "{AAAA0000-1111-4000-8000-000000000001}", "abcde12345fghij67890klmno");
    BuildPackage(folder_.Path() + "/root/Windows/Installer/beta.msi", kBeta,
                 "{BBBB0000-1111-4000-8000-000000000002}", nullptr);
    envtest::Put(&environment_, "MSI", "True");
    envtest::Put(&environment_, "IncludeMachineInventory", "True");
    envtest::Put(&environment_, "IncludeUserInventory", "False");
    envtest::Put(&environment_, "TrackProductKey", "False");
  }

  int32_t Run() {
    return RunTracker([](TrkInventoryC* inventory) {
      TrkTrackMSIC tracker;
      return tracker.Track(inventory, nullptr, nullptr);
    });
  }
};

std::string P(const char* name, const std::string& value) {
  return std::string("Property(Name=") + name + " Value=" + value + ")";
}

TEST_F(TrkTrackMSITest, AMachineInventoryRecordsThePerMachineProducts) {
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Tracked(),
            "Package(Name=Alpha Version=1.2.3 InstallDate=20240131T000000 Evidence=MSI){" +
                P("ProductCode", kAlpha) + P("InstalledProductName", "Alpha") +
                P("HelpLink", "https://alpha.example") +
                P("LocalPackage", "C:\\Windows\\Installer\\alpha.msi") + P("VersionMinor", "2") +
                P("VersionMajor", "1") + P("AssignmentType", "1") + P("Version", "16908291") +
                P("UpgradeCode", "{AAAA0000-1111-4000-8000-000000000001}") + "}\n" +
                "AdvertisedPackage(Name=Beta Version= InstallDate= Evidence=MSI){" +
                P("ProductCode", kBeta) + P("InstalledProductName", "Beta") +
                P("LocalPackage", "C:\\Windows\\Installer\\beta.msi") + P("AssignmentType", "1") +
                P("UpgradeCode", "{BBBB0000-1111-4000-8000-000000000002}") + "}\n" +
                "Package(Name=Delta Version=4.0 InstallDate= Evidence=MSI){" +
                P("ProductCode", kDelta) + P("InstalledProductName", "Delta") +
                P("VersionMinor", "0") + P("VersionMajor", "4") + P("AssignmentType", "1") +
                P("Version", "67108864") + "}\n");
  EXPECT_EQ(log_.Count(kMsgTrkFinishedPackages), 1);
}

TEST_F(TrkTrackMSITest, AUserInventoryRecordsThePerUserProducts) {
  envtest::Put(&environment_, "IncludeMachineInventory", "False");
  envtest::Put(&environment_, "IncludeUserInventory", "True");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Tracked(), "Package(Name=Gamma Version= InstallDate= Evidence=MSI){" +
                           P("ProductCode", kGamma) + P("InstalledProductName", "Gamma") +
                           P("AssignmentType", "0") + "}\n");
}

TEST_F(TrkTrackMSITest, ProductKeysAndOpenedProducts) {
  struct CaseT {
    const char* openProducts;
    const char* trackKeys;
    std::string alphaTail;  // the properties after "AssignmentType"
  };
  const std::string upgrade = P("UpgradeCode", "{AAAA0000-1111-4000-8000-000000000001}");
  const CaseT cases[] = {
      {"", "False", P("Version", "16908291") + upgrade},
      {"", "True",
       P("Version", "16908291") + P("ProductID", "PID-A") + upgrade +
           P("PIDKEY", "abcde12345fghij67890klmno")},
      // Opened products answer from their package too; a listed code
      // matches in any case.
      {"*", "True",
       P("Version", "16908291") + P("ProductID", "PID-A") + upgrade +
           P("PIDKEY", "abcde12345fghij67890klmno")},
      {"{a1000000-0000-4000-8000-000000000001}", "False", P("Version", "16908291") + upgrade},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.openProducts) + " " + c.trackKeys);
    envtest::Put(&environment_, "MSIOpenProducts", c.openProducts);
    envtest::Put(&environment_, "TrackProductKey", c.trackKeys);
    EXPECT_EQ(Run(), 0);
    const std::string tracked = Tracked();
    const std::string head = P("AssignmentType", "1");
    const size_t from = tracked.find(head);
    ASSERT_NE(from, std::string::npos);
    EXPECT_EQ(tracked.substr(from + head.size(), tracked.find('\n') - from - head.size()),
              c.alphaTail + "}");
  }
}

TEST_F(TrkTrackMSITest, AnUnreadableNameOrAssignmentStopsTheLaterProducts) {
  // A text of 256 characters does not fit the tracker's buffer: the
  // product whose name or assignment type cannot be read, and every later
  // one, is left out.
  const std::string tooLong(256, 'n');
  const std::string cases[] = {
      R"("ProductName": ")" + tooLong + "\"",
      R"("ProductName": "Beta", "AssignmentType": ")" + tooLong + "\"",
  };
  for (const std::string& beta : cases) {
    SCOPED_TRACE(beta.substr(0, 40));
    folder_.Write("msi/products.json", "[" + Product(kAlpha, "", R"("ProductName": "Alpha")") +
                                           "," + Product(kBeta, "", beta) + "," +
                                           Product(kDelta, "", R"("ProductName": "Delta")") + "]");
    const int before = log_.Count(kMsgTrkFinishedPackages);
    EXPECT_EQ(static_cast<uint32_t>(Run()), static_cast<uint32_t>(kStatusTrkUnknownError));
    EXPECT_EQ(lastPosted_, static_cast<uint32_t>(kStatusTrkUnknownError));
    EXPECT_NE(Tracked().find("Name=Alpha"), std::string::npos);
    EXPECT_EQ(Tracked().find("Name=Beta"), std::string::npos);
    EXPECT_EQ(Tracked().find("Name=Delta"), std::string::npos);
    EXPECT_EQ(log_.Count(kMsgTrkFinishedPackages), before);
  }
}

TEST_F(TrkTrackMSITest, TheOptionOffRecordsNothing) {
  envtest::Put(&environment_, "MSI", "False");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Tracked(), "");
  EXPECT_EQ(log_.Count(kMsgTrkStartedPackages), 0);
  EXPECT_EQ(log_.Count(kMsgTrkFinishedPackages), 1);
}

}  // namespace

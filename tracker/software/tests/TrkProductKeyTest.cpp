// The product identifiers of a machine folder's hives (the 32-bit view of
// a 64-bit machine, and the user's hive) attached to the operating system,
// the uninstall entries and the installer packages of an inventory.
#include <gtest/gtest.h>

#include <string>

#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TestLogC.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"
#include "tracker/software/TrkProductKeyC.h"

using namespace trktest;

namespace {

TEST(TrkProductKeyTest, KeysAreUpperCasedAndGroupedByFive) {
  struct CaseT {
    const char* text;
    const char* formatted;
  };
  const CaseT cases[] = {
      {"abcde12345fghij67890klmno", "ABCDE-12345-FGHIJ-67890-KLMNO"},
      {"abcdefghijklmnopqrstuvwxyz", "ABCDE-FGHIJ-KLMNO-PQRST-UVWXYZ"},
      {"ab-cd-ef", "AB-CD-EF"},
      {"abcde", "ABCDE"},
      {"abcdef", "ABCDEF"},
      {"abcdefg", "ABCDE-FG"},
      {"", ""},
  };
  for (const CaseT& c : cases) {
    EXPECT_EQ(TrkFormatProductKey(S(c.text)).ToStdString(), c.formatted) << c.text;
  }
}

constexpr const char* kUninstall = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

TEST(TrkProductKeyTest, MaterialOfTheHivesCompletesTheMatchingEntities) {
  TempMachineFolderC folder;
  folder.Write("machine.ini", "[machine]\narchitecture = x86_64\n");
  const std::string wow = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\";
  folder.Write("registry/HKLM.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + wow +
                                        "Windows NT\\CurrentVersion]\r\n"
                                        "\"ProductId\"=\"00330-80000-00000-AA123\"\r\n"
                                        "\"DigitalProductId\"=hex:01,02,03\r\n\r\n" +
                                        wow +
                                        "Office\\16.0\\Registration\\{90160000}]\r\n"
                                        "\"ProductID\"=\"PID-A\"\r\n"
                                        "\"PIDKey\"=\"abcde12345fghij67890klmno\"\r\n"
                                        "\"DigitalProductID\"=hex:ff\r\n\r\n" +
                                        wow +
                                        "Nobody]\r\n"
                                        "\"ProductID\"=\"None\"\r\n"
                                        "\"PIDKey\"=\"zzzzz\"\r\n\r\n"
                                        // The native view is not the 32-bit agent's.
                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Native]\r\n"
                                        "\"ProductID\"=\"NATIVE\"\r\n"
                                        "\"PIDKey\"=\"nnnnn\"\r\n");
  folder.Write("registry/user.reg",
               "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
               "\"ProductId\"=\"00330-80000-00000-AA123\"\r\n"
               "\"DigitalProductId\"=hex:09,09\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Microsoft\\App]\r\n"
               "\"SomeProductIdText\"=\"PID-U\"\r\n"
               "\"DigitalProductId4\"=hex:ff\r\n");
  ScopedPlatformC platform(folder.Path());
  env_EnvironmentC environment;
  envtest::ScopedContextC context(&environment);
  CapturedLogC log;

  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  TrkInventoryEntityC* os =
      AddTo(inventory.Get(), "Hardware", {{"Class", "Win32_OperatingSystem"}, {"Name", "Win"}});
  AddTo(os, "Property", {{"Name", "SerialNumber"}, {"Value", "00330-80000-00000-AA123"}});
  TrkInventoryEntityC* machine =
      AddTo(inventory.Get(), "Key", {{"Path", (std::string("HKLM64") + kUninstall).c_str()}});
  TrkInventoryEntityC* app = AddTo(machine, "Key", {{"Path", "{App}"}});
  AddTo(app, "Key", {{"Name", "ProductID"}, {"Value", "PID-U"}});
  TrkInventoryEntityC* wow32 =
      AddTo(inventory.Get(), "Key", {{"Path", (std::string("HKLM32") + kUninstall).c_str()}});
  TrkInventoryEntityC* office = AddTo(wow32, "Key", {{"Path", "Office"}});
  AddTo(office, "Key", {{"Name", "ProductID"}, {"Value", "pid-a"}});
  TrkInventoryEntityC* own =
      AddTo(inventory.Get(), "Package", {{"Name", "Own"}, {"Evidence", "MSI"}});
  AddTo(own, "Property", {{"Name", "PIDKEY"}, {"Value", "aaaaabbbbbccccc"}});
  AddTo(own, "Property", {{"Name", "ProductID"}, {"Value", "PID-A"}});
  TrkInventoryEntityC* listed =
      AddTo(inventory.Get(), "Package", {{"Name", "Listed"}, {"Evidence", "MSI"}});
  AddTo(listed, "Property", {{"Name", "ProductID"}, {"Value", "PID-A"}});
  for (const char* pid : {"NATIVE", "None"}) {
    TrkInventoryEntityC* other =
        AddTo(inventory.Get(), "Package", {{"Name", pid}, {"Evidence", "MSI"}});
    AddTo(other, "Property", {{"Name", "ProductID"}, {"Value", pid}});
  }

  TrkProductKeyC keys;
  EXPECT_EQ(keys.TrackOperatingSystem(inventory.Get()), 0);
  EXPECT_EQ(keys.TrackUninstallKeys(inventory.Get()), 0);
  EXPECT_EQ(keys.TrackInstallerPackages(inventory.Get()), 0);

  const std::string key = "ABCDE-12345-FGHIJ-67890-KLMNO";
  EXPECT_EQ(Describe(os),
            "Hardware(Class=Win32_OperatingSystem Name=Win){"
            "Property(Name=SerialNumber Value=00330-80000-00000-AA123)"
            "Property(Name=DigitalProductID Value=AQID)}");
  EXPECT_EQ(Describe(app),
            "Key(Path={App}){Key(Name=ProductID Value=PID-U)"
            "Key(Name=DigitalProductID Value=/w==)}");
  EXPECT_EQ(Describe(office),
            "Key(Path=Office){Key(Name=ProductID Value=pid-a)"
            "Key(Name=ProductKey Value=" +
                key + ")}");
  EXPECT_EQ(Describe(own),
            "Package(Name=Own Evidence=MSI){Property(Name=ProductID Value=PID-A)"
            "Property(Name=ProductKey Value=AAAAA-BBBBB-CCCCC)}");
  EXPECT_EQ(Describe(listed),
            "Package(Name=Listed Evidence=MSI){"
            "Property(Name=ProductID Value=PID-A)"
            "Property(Name=ProductKey Value=" +
                key + ")}");
  EXPECT_EQ(ChildNames(inventory.Get()), "Hardware Key Key Package Package Package Package");
  TrkInventoryEntityC* last = inventory->FirstChild();
  while (last->NextSibling() != nullptr) last = last->NextSibling();
  EXPECT_EQ(ChildNames(last), "Property");
  // One walk of the hives for the three phases.
  EXPECT_EQ(log.Count(kMsgTrkStartedProductKeys), 1);
  EXPECT_EQ(log.Count(kMsgTrkProductIdFound), 3);
}

}  // namespace

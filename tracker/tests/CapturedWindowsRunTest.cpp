// The program wytrack over a captured Windows 11 desktop (the machine folder
// windows11-desktop): what its inventory says of the machine's own tag
// files, its operating system's name and its product key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempMachineFolderC.h"
#include "tracker/tests/TrackerTestSupport.h"

namespace {

constexpr const char* kMachine = "windows11-desktop";

// Runs wytrack over the machine as a machine inventory with words, which
// must end with exit code 0 (its output and log are shown when not); the
// inventory it wrote to C:\Inventory ("" when none).
std::string Inventory(const TempMachineFolderC& machine, std::vector<std::string> words) {
  words.insert(words.begin(),
               {"-t", "Machine", "-o", "Upload=False", "-o", "InventoryDirectory=C:\\Inventory"});
  EXPECT_EQ(trktest::RunWytrackOver(machine.Path(), words), 0)
      << ReadWholeFile(machine.Path() + "/wytrack.out")
      << ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
  std::string inventory;
  const std::string folder = machine.Path() + "/root/Inventory";
  if (std::filesystem::is_directory(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      inventory += ReadWholeFile(entry.path().string());
    }
  }
  return inventory;
}

// The element that starts with opening and holds text ("" when none): from
// the last opening before text to the closing tag after it.
std::string ElementHolding(const std::string& document, const std::string& opening,
                           const std::string& closing, const std::string& text) {
  const size_t at = document.find(text);
  if (at == std::string::npos) return "";
  const size_t start = document.rfind(opening, at);
  const size_t end = document.find(closing, at);
  if (start == std::string::npos || end == std::string::npos) return "";
  return document.substr(start, end + closing.size() - start);
}

// The first "Hardware" element of the class.
std::string HardwareOfClass(const std::string& inventory, const std::string& className) {
  return ElementHolding(inventory, "<Hardware ", "</Hardware>",
                        "<Hardware Class=\"" + className + "\"");
}

// The paths of the recorded files, in the inventory's order.
std::vector<std::string> RecordedPaths(const std::string& inventory) {
  std::vector<std::string> paths;
  const std::string opening = "<Instance Path=\"";
  for (size_t at = inventory.find(opening); at != std::string::npos;
       at = inventory.find(opening, at + 1)) {
    const size_t start = at + opening.size();
    paths.push_back(inventory.substr(start, inventory.find('"', start) - start));
  }
  return paths;
}

// Tag files below the machine's own program data and program files folders
// (which its registry names on drive C:) are found by the file scan's
// default folders, each with its digest and its whole content.
TEST(CapturedWindowsRun, FindsTheTagFilesBelowTheMachinesOwnFolders) {
  TempMachineFolderC machine(kMachine);
  const std::string inventory = Inventory(machine, {});
  struct TagT {
    const char* path;
    const char* md5;
    const char* content;  // Base64
  } const tags[] = {
      {"C:\\ProgramData\\regid.2010-04.com.contoso\\regid.2010-04.com.contoso_Contoso-Suite-5.0."
       "swidtag",
       "3f5a78dd70f1a816bb09a2843c4f292c",
       "PD94bWwgdmVyc2lvbj0iMS4wIiBlbmNvZGluZz0idXRmLTgiPz4NCjxTb2Z0d2FyZUlkZW50aXR5IHhtbG5zPSJodH"
       "RwOi8vc3RhbmRhcmRzLmlzby5vcmcvaXNvLzE5NzcwLy0yLzIwMTUvc2NoZW1hLnhzZCIgbmFtZT0iQ29udG9zbyBT"
       "dWl0ZSIgdmVyc2lvbj0iNS4wLjIiIHRhZ0lkPSJjb250b3NvLXN1aXRlLTUuMC4yIj4NCiAgPEVudGl0eSBuYW1lPS"
       "JDb250b3NvIEx0ZC4iIHJlZ2lkPSJjb250b3NvLmNvbSIgcm9sZT0idGFnQ3JlYXRvciBzb2Z0d2FyZUNyZWF0b3Ii"
       "Lz4NCjwvU29mdHdhcmVJZGVudGl0eT4NCg=="},
      {"C:\\Program "
       "Files\\Fabrikam\\Viewer\\swidtag\\regid.2008-01.com.fabrikam_Viewer-2.1.swidtag",
       "46d21cda4748002683b2418d5ac0be2c",
       "PD94bWwgdmVyc2lvbj0iMS4wIiBlbmNvZGluZz0idXRmLTgiPz4NCjxzd2lkOnNvZnR3YXJlX2lkZW50aWZpY2F0aW"
       "9uX3RhZyB4bWxuczpzd2lkPSJodHRwOi8vc3RhbmRhcmRzLmlzby5vcmcvaXNvLzE5NzcwLy0yLzIwMDkvc2NoZW1h"
       "LnhzZCI+DQogIDxzd2lkOnByb2R1Y3RfdGl0bGU+RmFicmlrYW0gVmlld2VyPC9zd2lkOnByb2R1Y3RfdGl0bGU+DQ"
       "ogIDxzd2lkOnByb2R1Y3RfdmVyc2lvbj48c3dpZDpuYW1lPjIuMTwvc3dpZDpuYW1lPjwvc3dpZDpwcm9kdWN0X3Zl"
       "cnNpb24+DQo8L3N3aWQ6c29mdHdhcmVfaWRlbnRpZmljYXRpb25fdGFnPg0K"},
  };
  // These two and nothing of this host's folders.
  EXPECT_EQ(RecordedPaths(inventory), (std::vector<std::string>{tags[0].path, tags[1].path}));
  for (const TagT& tag : tags) {
    SCOPED_TRACE(tag.path);
    const std::string content =
        ElementHolding(inventory, "<Content ", "</Content>", std::string("Path=\"") + tag.path);
    ASSERT_NE(content, "") << inventory;
    EXPECT_NE(content.find(std::string("MD5=\"") + tag.md5 + "\""), std::string::npos) << content;
    const size_t value = content.find("<Value>");
    ASSERT_NE(value, std::string::npos) << content;
    EXPECT_EQ(content.substr(value + 7, content.find("</Value>") - value - 7), tag.content);
  }
}

// Without WMI the name comes from the registry's product name, which
// Windows 11 still writes as "Windows 10 Pro": the build number of the same
// key tells Windows 11, and the edition is kept. The registry's own values
// are inventoried as they are.
TEST(CapturedWindowsRun, WithoutWmiAWindows11MachineIsNamedWindows11) {
  TempMachineFolderC machine(kMachine);
  const std::string inventory = Inventory(
      machine, {"-o", "WMI=False", "-o",
                "IncludeRegistryKey=HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"});
  const std::string system = HardwareOfClass(inventory, "Win32_OperatingSystem");
  EXPECT_NE(system.find("Name=\"Windows 11 Pro\" Evidence=\"Windows API\""), std::string::npos)
      << system;
  for (const char* property : {"Caption", "Name"}) {
    EXPECT_NE(
        system.find(std::string("<Property Name=\"") + property + "\" Value=\"Windows 11 Pro\"/>"),
        std::string::npos)
        << system;
  }
  EXPECT_EQ(system.find("Windows 10"), std::string::npos) << system;
  const std::string key = ElementHolding(inventory, "<Key Path=", "</Key>",
                                         "\\Microsoft\\Windows NT\\CurrentVersion\"");
  EXPECT_NE(key.find("<Key Name=\"ProductName\" Value=\"Windows 10 Pro\"/>"), std::string::npos)
      << key;
  EXPECT_NE(key.find("<Key Name=\"CurrentBuild\" Value=\"22631\"/>"), std::string::npos) << key;
}

// With the WMI configuration file the program ships, the operating system
// carries WMI's serial number, the product identifier under which the
// registry keeps the digital product identifier: the product key tracker
// attaches it.
TEST(CapturedWindowsRun, TheShippedWmiFileLetsTheOperatingSystemHaveItsProductKey) {
  TempMachineFolderC machine(kMachine);
  const std::string inventory =
      Inventory(machine, {"-o", "TrackProductKey=True", "-o",
                          "WMIConfigFile=" WY_SOURCE_DIR "/tracker/wmi/wmitrack.ini"});
  const std::string system = HardwareOfClass(inventory, "Win32_OperatingSystem");
  EXPECT_NE(system.find("Name=\"Microsoft Windows 11 Pro\" Evidence=\"WMI\""), std::string::npos)
      << system;
  EXPECT_NE(system.find("<Property Name=\"SerialNumber\" Value=\"00330-80000-00000-AA456\"/>"),
            std::string::npos)
      << system;
  EXPECT_NE(system.find("<Property Name=\"DigitalProductID\" "
                        "Value=\"pAAAAAMAAAAwMDMzMC04MDAwMC0wMDAwMC1BQTQ1Ng==\"/>"),
            std::string::npos)
      << system;
}

}  // namespace

// Server locations: loading from the registry, priority order, locations
// from URLs, the tried list and the URLs built from a location.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uploader/LkiServerManagerC.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

using upltest::S;
using upltest::UplMachineC;

// The part passed in must bring its own leading backslash. An empty one names the section itself.
std::string Key(const std::string& sub) {
  return std::string("[") + upltest::kProductKey + "\\Common\\UploadSettings" + sub + "]\r\n";
}

// An empty priority leaves the value out altogether, which lets a test see the default. The host
// is made from the name, so "a1" gets "a1.example".
std::string Location(const std::string& name, const std::string& priority,
                     const std::string& protocol = "http") {
  std::string text = Key("\\" + name) + "\"Protocol\"=\"" + protocol + "\"\r\n" + "\"Host\"=\"" +
                     name + ".example\"\r\n";
  if (!priority.empty()) text += "\"Priority\"=\"" + priority + "\"\r\n";
  return text + "\r\n";
}

// GetLocation hands out a reference, so each location is released once its name has been copied.
std::vector<std::string> Candidates(LkiServerManagerC& manager) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < manager.GetLocationCount(); ++i) {
    LkiServerLocationC* location = manager.GetLocation(i);
    names.push_back(location->Name().ToStdString());
    location->Release();
  }
  return names;
}

class ServerManager : public ::testing::Test {
 protected:
  // LkiGetServerManager shares one manager across the process. Releasing it after each test makes
  // the next one load from its own machine's registry instead of finding this test's locations.
  void TearDown() override { LkiReleaseServerManager(); }
};

TEST_F(ServerManager, LoadsRegistryLocationsInPriorityOrder) {
  // Sorted, the priorities are -5, 0, 20, 20, 50, 101 and 101. "a1" comes before "b2" although it
  // is written later, and "high" before "junk", whose "12abc" is not read as 12.
  UplMachineC machine(Key("") + Location("b2", "20") + Location("a1", "20") + Location("none", "") +
                      Location("junk", "12abc") + Location("high", "101") + Location("neg", "-5") +
                      Location("zero", "0") +
                      // Without a protocol, or without host and directory: skipped.
                      Key("\\noproto") + "\"Host\"=\"h\"\r\n\r\n" + Key("\\nohost") +
                      "\"Protocol\"=\"ftp\"\r\n\r\n");
  LkiServerManagerC* manager = LkiGetServerManager();
  // Sub-keys come in the store's order (ignoring case), which equal
  // priorities keep; unparsable priorities count as 101.
  EXPECT_EQ(Candidates(*manager),
            (std::vector<std::string>{"neg", "zero", "a1", "b2", "none", "high", "junk"}));
  LkiServerLocationC* none = manager->FindLocation(S("none"));
  ASSERT_NE(none, nullptr);
  // The registry text gives this location neither a priority nor a type, so both values come from
  // loading. The 50 is also what places it between "b2" and "high".
  EXPECT_EQ(none->Attribute(S("Priority")).ToStdString(), "50");
  EXPECT_EQ(none->Attribute(S("type")).ToStdString(), "Upload");
  none->Release();
  // Names are looked up with their exact case, unlike the order of the sub-keys.
  EXPECT_EQ(manager->FindLocation(S("NONE")), nullptr);
}

// A failed load leaves a manager that can still be asked: the count is 0, and the current location
// and any expansion are null.
TEST_F(ServerManager, MissingSectionLoadsNothing) {
  UplMachineC machine;
  LkiServerManagerC manager;
  EXPECT_EQ(manager.LoadUploadLocations(), kComFail);
  EXPECT_EQ(manager.GetLocationCount(), 0u);
  EXPECT_EQ(manager.GetCurrentLocation(), nullptr);
  EXPECT_EQ(manager.ExpandServerLocation(S("x"), nullptr), nullptr);
}

TEST_F(ServerManager, UrlLocationsKeepListOrderAndNames) {
  UplMachineC machine;
  LkiServerManagerC manager;
  for (const char* name : {"ftp://u:pw@c.example:2121/in", "b", "a"}) {
    EXPECT_EQ(manager.AddLocationUrl(S(name), S(name), StringC()), 0);
  }
  // The name alone decides what is a duplicate. The different URL doesn't help, and the refused
  // call leaves the list as it was.
  EXPECT_EQ(manager.AddLocationUrl(S("b"), S("http://other"), StringC()), kComFail);
  EXPECT_EQ(Candidates(manager),
            (std::vector<std::string>{"ftp://u:pw@c.example:2121/in", "b", "a"}));
  // The first in the list is the current one. Its URL is taken apart into the same attributes that
  // a registry location has, and the priority is the default 50. As all three are equal, they keep
  // the order they were added in.
  LkiServerLocationC* first = manager.GetCurrentLocation();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Attribute(S("Protocol")).ToStdString(), "ftp");
  EXPECT_EQ(first->Attribute(S("Host")).ToStdString(), "c.example");
  EXPECT_EQ(first->Attribute(S("Port")).ToStdString(), "2121");
  EXPECT_EQ(first->Attribute(S("User")).ToStdString(), "u");
  EXPECT_EQ(first->Attribute(S("Password")).ToStdString(), "pw");
  EXPECT_EQ(first->Attribute(S("Directory")).ToStdString(), "/in");
  EXPECT_EQ(first->Attribute(S("Priority")).ToStdString(), "50");

  // A failed location moves to the tried list and its name is free again.
  EXPECT_EQ(manager.SelectLocation(first), 0);
  first->Release();
  EXPECT_EQ(Candidates(manager), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(manager.Tried().Count(), 1u);
  manager.RemoveAllLocations();
  EXPECT_EQ(manager.GetLocationCount(), 0u);
  EXPECT_EQ(manager.AddLocationUrl(S("b"), S("http://b"), StringC()), 0);
}

TEST_F(ServerManager, BuildsUrlsFromLocations) {
  UplMachineC machine;
  struct Case {
    const char* protocol;
    const char* host;
    const char* port;
    const char* user;
    const char* directory;
    const char* url;
  } cases[] = {
      {"http", "HOST", "8080", "", "upload\\inv", "http://HOST:8080/upload/inv"},
      {"file", "", "", "", "C:\\drop\\", "file:///C:/drop"},
      {"file", "HOST", "", "", "share\\in", "file:////HOST/share/in"},
      {"ftp", "HOST", "", "up", "/in", "ftp://up@HOST/in"},
      {"http", "HOST", "", "", "\\", "http://HOST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // A new manager for each row makes the location added here the current one, which is what
    // $(ServerLocation) stands for.
    LkiServerManagerC manager;
    auto* location = new LkiServerLocationC();
    location->SetNameText(S("x"));
    location->SetAttributeText(S("Protocol"), S(c.protocol));
    location->SetAttributeText(S("Host"), S(c.host));
    location->SetAttributeText(S("Port"), S(c.port));
    location->SetAttributeText(S("User"), S(c.user));
    location->SetAttributeText(S("Directory"), S(c.directory));
    location->SetAttributeText(S("Password"), S("secret"));
    EXPECT_EQ(manager.AddLocation(location), 0);
    // AddLocation does not take over the caller's reference, so it is released here while the
    // manager goes on using the location.
    location->Release();
    LkiServerUrlC* url = manager.BuildUrl(S("$(ServerLocation)"), nullptr);
    ASSERT_NE(url, nullptr);
    // Building the URL also sets the "ServerLocation" option, and that is the text compared here.
    // Backslashes become slashes and a closing one is dropped, so a directory of just "\" adds
    // nothing. A file host goes into the path, which gives four slashes.
    EXPECT_EQ(machine.Option("ServerLocation"), c.url);
    // The password travels beside the URL and never in its text, even where there is a user name
    // to attach it to.
    EXPECT_EQ(url->GetText().ToStdString().find("secret"), std::string::npos);
    EXPECT_EQ(url->GetPassword().ToStdString(), "secret");
    manager.FreeUrl(url);
  }
}

TEST_F(ServerManager, ExpandsPathsBelowTheLocation) {
  UplMachineC machine;
  machine.SetOption("MachineId", "m42");
  LkiServerManagerC manager;
  ASSERT_EQ(manager.AddLocationUrl(S("l"), S("http://h/in"), StringC()), 0);
  manager.Rules().SetRule(S("Inventory"), S("$(ServerLocation)/Inventories/$(MachineId).wyi"));
  struct Case {
    const char* text;
    const char* url;
  } cases[] = {
      {"upload", "http://h/in/upload"},
      {"/upload", "http://h/in/upload"},
      {"", "http://h/in/"},
      {"$(ServerLocation)2/$(MachineId)", "http://h/in2/m42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LkiServerUrlC* url = manager.ExpandServerLocation(S(c.text), nullptr);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->GetText().ToStdString(), c.url);
    manager.FreeUrl(url);
  }
  LkiServerUrlC* rule = manager.GetLocationUrl(S("Inventory"), nullptr);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->GetText().ToStdString(), "http://h/in/Inventories/m42.wyi");
  manager.FreeUrl(rule);
  // A name without a rule gives null; it is not taken as a path below the location.
  EXPECT_EQ(manager.GetLocationUrl(S("Absent"), nullptr), nullptr);
}

}  // namespace

// Names from outside (an account's, a machine's) composed into file names
// and upload rules: one path component whatever they hold.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/EnvPreferencesC.h"
#include "config/FileNameParts.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"

using envtest::Put;
using envtest::S;

namespace {

TEST(FileNameParts, ANameIsOnePathComponentWhateverItHolds) {
  const std::pair<const char*, const char*> rows[] = {
      {"h8n/../../../h8nz", "h8n%2F..%2F..%2F..%2Fh8nz"},
      {"h8n/x", "h8n%2Fx"},
      {"CORP\\alice", "CORP%5Calice"},
      {"z:h8n", "z%3Ah8n"},
      {"Z:\\x", "Z%3A%5Cx"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...", "..."},
      {"ab:c", "ab%3Ac"},
      {"ann#x:b", "ann#x%3Ab"},
      {"50%", "50%25"},
      {"%2F", "%252F"},
      {"h8n~1", "h8n~1"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& [value, expected] : rows) {
    SCOPED_TRACE(value);
    EXPECT_EQ(AsOnePathComponent(value), expected);
  }
}

// Names that differ give components that differ, and a name without a
// separator, a colon or "%" keeps the component it always had: files
// already stored and the collectors that read them go on matching.
TEST(FileNameParts, DifferentNamesGiveDifferentComponents) {
  const char* const names[] = {
      "ann/b", "ann\\b", "ann_b", "ann:b",      "ann%2Fb", "ann%5Cb", "ann%3Ab", ".",
      "_",     "..",     "__",    "%2E",        "%2E%2E",  "c:x",     "c_x",     "M/X",
      "M_X",   "ann",    "ann.b", "svc_backup", "h8n~1",   "a b",     "",
  };
  std::vector<std::string> components;
  for (const char* name : names) components.push_back(AsOnePathComponent(name));
  for (size_t i = 0; i < components.size(); ++i) {
    for (size_t j = i + 1; j < components.size(); ++j) {
      EXPECT_NE(components[i], components[j]) << names[i] << " and " << names[j];
    }
  }
  for (const char* kept : {"ann_b", "_", "__", "c_x", "M_X", "ann.b", "svc_backup", "a b"}) {
    EXPECT_EQ(AsOnePathComponent(kept), kept);
  }
}

// A control byte in a name (0x01 to 0x1F, and DEL) is escaped as the
// separators are: no file or folder name holds it raw, and the name reads
// back from its component.
TEST(FileNameParts, AControlByteIsEscaped) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::vector<unsigned char> bytes;
  for (unsigned char byte = 0x01; byte < 0x20; ++byte) bytes.push_back(byte);
  bytes.push_back(0x7F);
  for (const unsigned char byte : bytes) {
    const std::string name = std::string("ann") + static_cast<char>(byte) + "b";
    const std::string escaped = std::string("%") + kHex[byte >> 4] + kHex[byte & 0x0F];
    SCOPED_TRACE(escaped);
    EXPECT_EQ(AsOnePathComponent(name), "ann" + escaped + "b");
    EXPECT_EQ(AsOnePathComponent(std::string(1, static_cast<char>(byte))), escaped);
    EXPECT_NE(AsOnePathComponent(name), AsOnePathComponent("ann" + escaped + "b"));
  }
}

// Only the names of the account and the machine are made one component;
// the folders of a rule (the server location, a configured folder) stay
// as they are, and so do the references of a name that lead elsewhere.
TEST(FileNameParts, OnlyTheAccountsAndMachinesNamesAreTakenApart) {
  env_EnvironmentC environment;
  Put(&environment, "UserName", "h8n/../../../h8nz");
  Put(&environment, "UserId", "$(UserName)");
  Put(&environment, "ComputerName", "z:h8n");
  Put(&environment, "MachineName", "$(ComputerName)");
  Put(&environment, "MachineId", "$(MachineName)");
  Put(&environment, "ServerLocation", "http://srv/up");
  Put(&environment, "Configuration", "cfg/sub");
  Put(&environment, "DateTime", "20240501T200830");
  EnvPreferencesC preferences(&environment);
  const std::pair<const char*, const char*> rows[] = {
      {"$(ServerLocation)/Inventories/$(UserId) on $(MachineId) at $(DateTime).wyi",
       "http://srv/up/Inventories/h8n%2F..%2F..%2F..%2Fh8nz on z%3Ah8n at 20240501T200830.wyi"},
      {"$(MachineId).vsa", "z%3Ah8n.vsa"},
      {"$(Configuration)/$(MachineId).wyi", "cfg/sub/z%3Ah8n.wyi"},
      {"$(userid)", "h8n%2F..%2F..%2F..%2Fh8nz"},
      {"$(Missing)x", "x"},
  };
  for (const auto& [text, expected] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ExpandFileNameText(preferences, S(text)).ToStdString(), expected);
  }
  // Elsewhere the names read as they are.
  EXPECT_EQ(preferences.GetValue(env_EnvOptsC(S("UserId"), 0), true).ToStdString(),
            "h8n/../../../h8nz");
}

// In a URL each name's component is written as the URL's segment spelling
// writes it, and only the names are: the location's own text stays as typed.
TEST(FileNameParts, InAUrlEachNamesComponentIsOneSegment) {
  env_EnvironmentC environment;
  Put(&environment, "UserName", "CORP\\ann");
  Put(&environment, "UserId", "$(UserName)");
  Put(&environment, "MachineId", "m/1");
  Put(&environment, "ServerLocation", "file:///srv/in%20box");
  EnvPreferencesC preferences(&environment);
  const auto bracketed = [](std::string_view component) {
    return "[" + std::string(component) + "]";
  };
  EXPECT_EQ(ExpandFileNameText(preferences,
                               S("$(ServerLocation)/Inventories/$(UserId)/$(UserId) on "
                                 "$(MachineId).wyi"),
                               bracketed)
                .ToStdString(),
            "file:///srv/in%20box/Inventories/[CORP%5Cann]/[CORP%5Cann] on [m%2F1].wyi");
}

}  // namespace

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
      {"h8n/../../../h8nz", "h8n_.._.._.._h8nz"},
      {"h8n/x", "h8n_x"},
      {"CORP\\alice", "CORP_alice"},
      {"z:h8n", "z_h8n"},
      {"Z:\\x", "Z__x"},
      {"..", "__"},
      {".", "_"},
      {"...", "..."},
      {"ab:c", "ab:c"},
      {"h8n~1", "h8n~1"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& [value, expected] : rows) {
    SCOPED_TRACE(value);
    EXPECT_EQ(AsOnePathComponent(value), expected);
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
       "http://srv/up/Inventories/h8n_.._.._.._h8nz on z_h8n at 20240501T200830.wyi"},
      {"$(MachineId).vsa", "z_h8n.vsa"},
      {"$(Configuration)/$(MachineId).wyi", "cfg/sub/z_h8n.wyi"},
      {"$(userid)", "h8n_.._.._.._h8nz"},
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

}  // namespace

// The system identification tool's output and its reader.
#include <gtest/gtest.h>

#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/process/BuiltInPrograms.h"
#include "os/sysid/SystemIdTool.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

using PairsT = std::vector<std::pair<std::string, std::string>>;

TEST(SystemIdToolTest, ReadsKeyColonValueLines) {
  struct {
    const char* name;
    const char* text;
    PairsT pairs;
  } cases[] = {
      {"values trimmed of blanks and tabs",
       "Vendor: Acme Corp\nProduct Name:  \tModel 7 \r\n",
       {{"Vendor", "Acme Corp"}, {"Product Name", "Model 7"}}},
      {"the first colon splits", "Service Tag: ABC123: x\n", {{"Service Tag", "ABC123: x"}}},
      {"a leading colon or none: skipped",
       ":Vendor: x\nno colon here\nVendor:y\n",
       {{"Vendor", "y"}}},
      {"the key keeps its blanks", "Vendor : Acme\n", {{"Vendor ", "Acme"}}},
      {"the first value wins", "Vendor: A\nVendor: B\n", {{"Vendor", "A"}}},
      {"byte-order mark and CR line ends",
       "\xEF\xBB\xBFVendor: A\rModel:\r",
       {{"Vendor", "A"}, {"Model", ""}}},
      {"nothing usable", "\n\nhello\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseSystemIdOutput(c.text), c.pairs);
  }
}

TEST(SystemIdToolTest, PrintsTheReadableDmiFacts) {
  TempMachineFolderC machine;
  machine.Write("sys/class/dmi/id/sys_vendor", "Acme Corp\n");
  machine.Write("sys/class/dmi/id/product_name", "Model 7\n");
  auto fixture = CreateFixtureMachine(machine.Path());
  // The serial is root's: without it its line is left out.
  EXPECT_EQ(SystemIdToolOutput(*fixture), "Vendor: Acme Corp\r\nProduct Name: Model 7\r\n");
  machine.Write("sys/class/dmi/id/product_serial", "SN-42\n");
  EXPECT_EQ(
      ParseSystemIdOutput(SystemIdToolOutput(*fixture)),
      (PairsT{{"Vendor", "Acme Corp"}, {"Product Name", "Model 7"}, {"Service Tag", "SN-42"}}));
}

TEST(SystemIdToolTest, RegisteredUnderItsName) {
  TempMachineFolderC machine;
  machine.Write("sys/class/dmi/id/sys_vendor", "Acme Corp\n");
  ScopedPlatformC platform(machine.Path());
  RegisterSystemIdTool();
  BuiltInProgramT program = FindBuiltInProgram("getSystemId.exe");
  ASSERT_NE(program, nullptr);
  std::string output;
  EXPECT_EQ(program({"getSystemId.exe"}, &output), 0);
  EXPECT_EQ(output, "Vendor: Acme Corp\r\n");
  EXPECT_TRUE(RemoveBuiltInProgram(kSystemIdToolName));
}

}  // namespace

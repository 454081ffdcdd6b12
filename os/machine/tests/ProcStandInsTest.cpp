// The stand-ins for the files of /proc a /proc of subset=pid leaves out:
// read back by the readers of the real files, they give the facts they
// were made from.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <string>
#include <vector>

#include "os/machine/linux/ProcStandIns.h"
#include "os/registry/RegHardware.h"
#include "os/wmi/linux/CimV2Provider.h"

namespace {

TEST(ProcStandInsTest, ReadersOfTheRealFilesTakeTheStandIns) {
  std::vector<ProcCpuT> cpus(2);
  for (uint32_t i = 0; i < 2; ++i) {
    cpus[i].index = i * 2;
    cpus[i].vendorId = "GenuineIntel";
    cpus[i].family = 6;
    cpus[i].model = 85;
    cpus[i].stepping = 7;
    cpus[i].modelName = "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz";
    cpus[i].khz = 2100500;
    cpus[i].packageId = i;
    cpus[i].coreId = 3;
  }
  const std::vector<CpuRecordT> parsed = ParseCpuInfo(ProcCpuInfoText(cpus));
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].index, 0u);
  EXPECT_EQ(parsed[1].index, 2u);
  EXPECT_EQ(parsed[0].modelName, cpus[0].modelName);
  EXPECT_EQ(parsed[0].cpuMhz, "2100.500");
  EXPECT_EQ(CpuIdentifier(parsed[0], true), "Intel64 Family 6 Model 85 Stepping 7");
  EXPECT_EQ(CpuVendorIdentifier(parsed[0]), "GenuineIntel");
  EXPECT_EQ(parsed[1].modelName, cpus[1].modelName);

  EXPECT_EQ(ParseBootTime(ProcStatText(1700000000)), 1700000000);
  const std::string meminfo = ProcMemInfoText(17179869184u, 1073741824u);
  EXPECT_NE(meminfo.find("MemTotal:       16777216 kB\n"), std::string::npos) << meminfo;
  EXPECT_NE(meminfo.find("MemFree:        1048576 kB\n"), std::string::npos) << meminfo;
}

// On the live machine the stand-ins give what the kernel gives.
TEST(ProcStandInsTest, TheLiveStandInsAreTheKernelsFacts) {
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_EQ(LiveProcStandIn("proc/sys/kernel/osrelease"), std::string(names.release) + "\n");
  EXPECT_EQ(LiveProcStandIn("proc/sys/kernel/version"), std::string(names.version) + "\n");
  const std::optional<std::string> cpuinfo = LiveProcStandIn("proc/cpuinfo");
  ASSERT_TRUE(cpuinfo.has_value());
  EXPECT_FALSE(ParseCpuInfo(*cpuinfo).empty());
  const std::optional<std::string> stat = LiveProcStandIn("proc/stat");
  ASSERT_TRUE(stat.has_value());
  EXPECT_GT(ParseBootTime(*stat).value_or(0), 0);
  EXPECT_FALSE(LiveProcStandIn("proc/mounts").has_value());
}

}  // namespace

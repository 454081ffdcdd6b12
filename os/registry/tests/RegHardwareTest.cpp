// Processor and BIOS facts from captured /proc/cpuinfo and sysfs text.
#include <gtest/gtest.h>

#include "os/registry/RegHardware.h"

namespace {

// Captured from an Intel Xeon (Cascade Lake) guest, cut to two processors.
constexpr std::string_view kIntelCpuinfo =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu family\t: 6\n"
    "model\t\t: 85\n"
    "model name\t: Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz\n"
    "stepping\t: 7\n"
    "microcode\t: 0x5003604\n"
    "cpu MHz\t\t: 1000.146\n"
    "cache size\t: 28160 KB\n"
    "flags\t\t: fpu vme de pse tsc msr pae mce cx8 apic sep mtrr\n"
    "power management:\n"
    "\n"
    "processor\t: 1\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu family\t: 6\n"
    "model\t\t: 85\n"
    "model name\t: Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz\n"
    "stepping\t: 7\n"
    "cpu MHz\t\t: 3899.998\n"
    "\n";

// Captured from an AMD EPYC host without cpufreq (a cloud guest).
constexpr std::string_view kAmdCpuinfo =
    "processor\t: 0\n"
    "vendor_id\t: AuthenticAMD\n"
    "cpu family\t: 25\n"
    "model\t\t: 1\n"
    "model name\t: AMD EPYC 7R13 Processor\n"
    "stepping\t: 1\n"
    "microcode\t: 0xa001173\n"
    "cpu MHz\t\t: 2649.998\n"
    "cache size\t: 512 KB\n"
    "\n";

// Captured from an aarch64 board (Cortex-A76 cores).
constexpr std::string_view kArmCpuinfo =
    "processor\t: 0\n"
    "BogoMIPS\t: 108.00\n"
    "Features\t: fp asimd evtstrm aes pmull sha1 sha2 crc32 atomics\n"
    "CPU implementer\t: 0x41\n"
    "CPU architecture: 8\n"
    "CPU variant\t: 0x4\n"
    "CPU part\t: 0xd0b\n"
    "CPU revision\t: 1\n"
    "\n";

// Each row parses one capture and checks its first record. The Intel capture appears twice because
// only machine64 may change the answer: the same processor is Intel64 with it set and x86 without.
TEST(RegHardwareTest, ProcessorsGetTheWindowsIdentifierForm) {
  struct CaseT {
    std::string_view cpuinfo;
    bool machine64;
    size_t count;
    const char* identifier;
    const char* vendor;
    const char* name;
  };
  // The x86 rows keep family, model and stepping in decimal, as cpuinfo gives them. The ARM row is
  // assembled: architecture 8 is the family, part 0xd0b becomes model D0B, and variant 0x4 with
  // revision 1 gives 401, the variant ahead of two digits of revision. Its name is empty because
  // the capture has no model name line.
  const CaseT cases[] = {
      {kIntelCpuinfo, true, 2, "Intel64 Family 6 Model 85 Stepping 7", "GenuineIntel",
       "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz"},
      {kIntelCpuinfo, false, 2, "x86 Family 6 Model 85 Stepping 7", "GenuineIntel",
       "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz"},
      {kAmdCpuinfo, true, 1, "AMD64 Family 25 Model 1 Stepping 1", "AuthenticAMD",
       "AMD EPYC 7R13 Processor"},
      {kArmCpuinfo, true, 1, "ARMv8 (64-bit) Family 8 Model D0B Revision 401", "ARM Limited", ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.identifier);
    std::vector<CpuRecordT> cpus = ParseCpuInfo(c.cpuinfo);
    // Stops here on a wrong count, since back() and cpus[0] below need at least one record.
    ASSERT_EQ(cpus.size(), c.count);
    EXPECT_EQ(cpus.back().index, c.count - 1);
    EXPECT_EQ(CpuIdentifier(cpus[0], c.machine64), c.identifier);
    EXPECT_EQ(CpuVendorIdentifier(cpus[0]), c.vendor);
    EXPECT_EQ(cpus[0].modelName, c.name);
  }
}

TEST(RegHardwareTest, OlderArmKernelsGiveTheModelOutsideTheBlocks) {
  // No blank line parts the two processor lines, so the lowercase line alone must start a record.
  // The capitalised line ahead of them names even the second one, and the implementer listed after
  // processor 1 holds for processor 0 too.
  std::vector<CpuRecordT> cpus = ParseCpuInfo(
      "Processor\t: AArch64 Processor rev 4 (aarch64)\n"
      "processor\t: 0\n"
      "processor\t: 1\n"
      "Features\t: fp asimd\n"
      "CPU implementer\t: 0x51\n"
      "CPU part\t: 0x803\n"
      "\n"
      "Hardware\t: Qualcomm Technologies, Inc SDM845\n");
  ASSERT_EQ(cpus.size(), 2u);
  EXPECT_EQ(cpus[1].modelName, "AArch64 Processor rev 4 (aarch64)");
  EXPECT_EQ(CpuVendorIdentifier(cpus[0]), "Qualcomm Technologies Inc");
}

// The APIC id the kernel had from CPUID on each processor ("initial
// apicid", beside the APIC's own "apicid") is that processor's alone.
TEST(RegHardwareTest, EachProcessorKeepsTheInitialApicIdTheKernelRecorded) {
  // The 99 comes before any processor line, so it belongs to no record and must not turn up in
  // one.
  std::vector<CpuRecordT> cpus = ParseCpuInfo(
      "initial apicid\t: 99\n"
      "processor\t: 0\n"
      "physical id\t: 0\n"
      "apicid\t\t: 0\n"
      "initial apicid\t: 0\n"
      "\n"
      "processor\t: 1\n"
      "apicid\t\t: 34\n"
      "initial apicid\t: 34\n"
      "\n"
      "processor\t: 2\n"
      "apicid\t\t: 2\n"
      "\n");
  ASSERT_EQ(cpus.size(), 3u);
  EXPECT_EQ(cpus[0].initialApicId, std::optional<uint32_t>(0));
  EXPECT_EQ(cpus[1].initialApicId, std::optional<uint32_t>(34));
  // Neither this block's plain apicid nor the 34 of the block before may fill the gap. Absence
  // needs its own state because 0 is a real id, as processor 0 shows.
  EXPECT_EQ(cpus[2].initialApicId, std::nullopt);
}

TEST(RegHardwareTest, MhzIsTheRatedClockNeverTheCurrentOne) {
  struct CaseT {
    std::optional<std::string_view> base;
    std::optional<std::string_view> max;
    std::string_view cpuinfo;
    std::optional<uint32_t> mhz;
  };
  // Base and max are in kHz, the cpuinfo text in MHz, and results round to the nearest: 2099999
  // kHz gives 2100, where cutting off would give 2099.
  const CaseT cases[] = {
      {"2100000\n", "3900000\n", "1000.146", 2100},       // Intel: base, not turbo, not current
      {std::nullopt, "3500000\n", "1400.000", 3500},      // no base_frequency: the rated maximum
      {std::nullopt, std::nullopt, "2649.998", 2650},     // no cpufreq at all: cpuinfo
      {std::nullopt, std::nullopt, "", std::nullopt},     // nothing known
      {"garbage", std::nullopt, "1000.0", std::nullopt},  // cpufreq present: never the current
      {"2099999", std::nullopt, "", 2100},
  };
  for (const CaseT& c : cases) {
    EXPECT_EQ(RatedMhz(c.base, c.max, c.cpuinfo), c.mhz);
  }
}

TEST(RegHardwareTest, SysfsTextDropsTheLineEnd) {
  EXPECT_EQ(SysfsText("American Megatrends Inc.\n"), "American Megatrends Inc.");
  // Blanks and the carriage return go as well, at both ends; spaces inside the text stay, as in
  // the line above.
  EXPECT_EQ(SysfsText("  07/15/2021 \r\n"), "07/15/2021");
  EXPECT_EQ(SysfsText("\n"), "");
}

}  // namespace

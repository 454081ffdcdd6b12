// The operating system in the distribution's words: its version from
// debian_version or os-release, the boot time of /proc/stat, and on the
// live machine the kernel release as the build number.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "os/machine/Machine.h"
#include "os/version/OsVersion.h"
#include "os/wmi/linux/CimV2Provider.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// Checks how the operating system is described, from small parts to the whole. DistributionVersion
// and ParseBootTime run over tables of texts, then OperatingSystem fetches the complete
// Win32_OperatingSystem object from machine folders and from the live machine, and Text reads its
// properties. Text returns "(missing)" for a property the object lacks and "(null)" for one
// without a value.
std::string Text(const WmiObjectT& object, std::u16string_view name) {
  const WmiPropertyT* property = object.Find(name);
  if (property == nullptr) return "(missing)";
  return WmiUtf8(WmiScalarText(property->value).value_or(u"(null)"));
}

// With no instance the caller gets a default object instead of a read past the end of an empty
// vector, and the checks on its properties then fail by themselves.
WmiObjectT OperatingSystem(const MachineI& machine) {
  CimV2ProviderC provider(machine);
  std::vector<WmiObjectT> objects;
  EXPECT_EQ(provider.Instances(u"root\\cimv2", u"Win32_OperatingSystem", &objects), 0);
  return objects.empty() ? WmiObjectT() : objects[0];
}

}  // namespace

TEST(OperatingSystemWordsTest, VersionFromDebianVersionElseOsRelease) {
  const OsDistributionT debian = ParseOsRelease(
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nVERSION=\"12 "
      "(bookworm)\"\n");
  const OsDistributionT ubuntu =
      ParseOsRelease("VERSION_ID=\"22.04\"\nVERSION=\"22.04.4 LTS (Jammy Jellyfish)\"\n");
  const OsDistributionT arch = ParseOsRelease("NAME=\"Arch Linux\"\nBUILD_ID=rolling\n");
  const OsDistributionT named = ParseOsRelease("VERSION=\"15 (Tumbleweed)\"\n");
  struct CaseT {
    const char* name;
    std::optional<std::string_view> debianVersion;
    // A reference, so the distributions parsed above must outlive the table.
    const OsDistributionT& distribution;
    const char* version;
  };
  // The order of preference shows in pairs: "12.11" beats VERSION_ID "12", but "trixie/sid" is no
  // version number and yields to it. VERSION, taken whole with its words, counts only when
  // VERSION_ID is absent. With none of them the result is empty text.
  const CaseT cases[] = {
      {"Debian point release", "12.11\n", debian, "12.11"},
      {"Debian 9", "9.13", debian, "9.13"},
      {"testing", "trixie/sid\n", debian, "12"},
      {"Ubuntu's debian_version", "bookworm/sid\n", ubuntu, "22.04"},
      {"no debian_version", std::nullopt, ubuntu, "22.04"},
      {"no version at all", std::nullopt, arch, ""},
      {"VERSION only", std::nullopt, named, "15 (Tumbleweed)"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DistributionVersion(c.debianVersion, c.distribution), c.version);
  }
}

TEST(OperatingSystemWordsTest, BootTimeFromProcStat) {
  struct CaseT {
    const char* text;
    std::optional<int64_t> seconds;
  };
  // The btime line may stand anywhere and may lack its line end. A key without a number gives
  // nothing rather than 0, which would read as a boot in 1970.
  const CaseT cases[] = {
      {"cpu  10 0 20 3000\ncpu0 10 0 20 3000\nintr 1 2\nctxt 44\nbtime 1797150152\nprocesses 9\n",
       1797150152},
      {"btime 1700000000", 1700000000},
      {"cpu 1\nbtime \n", std::nullopt},
      {"cpu 1\nbtime x\n", std::nullopt},
      {"cpu 1\nprocesses 9\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseBootTime(c.text), c.seconds);
  }
}

TEST(OperatingSystemWordsTest, AMachineFolderDescribesItsOwnSystem) {
  // A Linux machine folder: the distribution's words and its kernel.
  TempMachineFolderC linux("debian12-server");
  // Only the kernel's files and proc/stat are written here; the Caption and the 12.11 expected
  // below come from the folder named above.
  linux.Write("proc/sys/kernel/osrelease", "6.1.0-37-amd64\n");
  linux.Write("proc/sys/kernel/version", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.140-1 (2025-05-22)\n");
  linux.Write("proc/stat", "cpu 1\nbtime 1700000000\n");
  std::unique_ptr<MachineI> machine = CreateFixtureMachine(linux.Path());
  WmiObjectT os = OperatingSystem(*machine);
  EXPECT_EQ(Text(os, u"Caption"), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(Text(os, u"Version"), "12.11");
  EXPECT_EQ(Text(os, u"BuildNumber"), "6.1.0-37-amd64");
  EXPECT_EQ(Text(os, u"OtherTypeDescription"),
            "#1 SMP PREEMPT_DYNAMIC Debian 6.1.140-1 (2025-05-22)");
  // 1700000000 is 14 November 2023, 22:13:20 UTC. Comparing the year alone keeps the result
  // independent of the time zone.
  EXPECT_EQ(Text(os, u"LastBootUpTime").substr(0, 4), "2023");
  // A Windows machine folder that states its build keeps its numbers.
  TempMachineFolderC windows("windows10-xeon-workstation");
  machine = CreateFixtureMachine(windows.Path());
  os = OperatingSystem(*machine);
  // Here the build number is the last part of the version, not a kernel release.
  EXPECT_EQ(Text(os, u"Version"), "10.0.19045");
  EXPECT_EQ(Text(os, u"BuildNumber"), "19045");
}

TEST(OperatingSystemWordsTest, TheLiveBuildNumberIsTheKernelRelease) {
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  std::unique_ptr<MachineI> live = CreateLiveMachine();
  WmiObjectT os = OperatingSystem(*live);
  // uname gives the running kernel's release independently of the provider. The values below
  // differ from machine to machine, so they only have to be present.
  EXPECT_EQ(Text(os, u"BuildNumber"), names.release);
  EXPECT_NE(Text(os, u"OtherTypeDescription"), "(null)");
  EXPECT_NE(Text(os, u"LastBootUpTime"), "(null)");
  EXPECT_NE(Text(os, u"Version"), "(null)");
}

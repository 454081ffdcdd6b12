// The operating-system version as the agent asks for it, and the Linux
// distribution behind it.
//
// The version record reports a Windows NT 10.0 workstation (platform 2,
// service pack 0, product type 1), so the agent takes its modern-Windows
// branches. A machine folder may state other values in machine.ini [os]
// (major, minor, build, platform, product_type, sp_major, sp_minor, csd,
// suite_mask, and extended=0 to make the extended form of the call fail)
// to reach older branches. The distribution's own name and version, for
// where the agent describes the system in words, come from os-release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class MachineI;
class MachineIniC;

// The version structure in its two sizes: the basic one is the first 148
// bytes, the extended one all 156; size says which one the caller holds.
struct OsVersionInfoT {
  uint32_t size;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t buildNumber;
  uint32_t platformId;
  char csdVersion[128];  // service-pack text, NUL-terminated
  // Extended part.
  uint16_t servicePackMajor;
  uint16_t servicePackMinor;
  uint16_t suiteMask;
  uint8_t productType;
  uint8_t reserved;
};

constexpr uint32_t kOsVersionInfoSize = 148;
constexpr uint32_t kOsVersionInfoExSize = 156;
static_assert(offsetof(OsVersionInfoT, servicePackMajor) == kOsVersionInfoSize);
static_assert(sizeof(OsVersionInfoT) == kOsVersionInfoExSize);

// The facts behind the structure.
struct OsVersionFactsT {
  uint32_t major = 10;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platform = 2;
  uint32_t productType = 1;
  uint32_t spMajor = 0;
  uint32_t spMinor = 0;
  uint32_t suiteMask = 0;
  std::string csd;
  bool extended = true;  // the 156-byte form is answered
};

// The live facts, changed by the values a machine.ini [os] section states
// (numbers that do not parse are ignored).
OsVersionFactsT OsVersionFactsFromIni(const MachineIniC& ini);
OsVersionFactsT ReadOsVersionFacts(const MachineI& machine);

// Fills info as its size field asks. Returns false with the last error
// ERROR_INVALID_PARAMETER (87) for null, ERROR_INSUFFICIENT_BUFFER (122)
// for a size that is neither 148 nor 156, and ERROR_NOT_SUPPORTED (50) when
// the machine does not answer the extended form.
bool OsGetVersionEx(const MachineI& machine, OsVersionInfoT* info);
// The same for Platform().Machine().
bool GetVersionExA(OsVersionInfoT* info);

// The distribution, from os-release text.
struct OsDistributionT {
  std::string id;                             // ID ("debian")
  std::string name;                           // NAME ("Debian GNU/Linux")
  std::string version;                        // VERSION ("12 (bookworm)")
  std::string versionId;                      // VERSION_ID ("12")
  std::string prettyName;                     // PRETTY_NAME
  std::map<std::string, std::string> fields;  // every field, as given
};

// Parses os-release text: KEY=value lines, values optionally in single or
// double quotes (with \" \\ \$ \` escapes inside double quotes), "#"
// comments. NAME defaults to "Linux" and ID to "linux" as os-release says.
OsDistributionT ParseOsRelease(std::string_view text);
// Reads etc/os-release of the machine (usr/lib/os-release as a fallback).
// Returns false, with the defaults in *out, when neither can be read.
bool OsGetDistribution(const MachineI& machine, OsDistributionT* out);

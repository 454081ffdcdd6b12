// The hardware trackers: the run and the computer-system, operating-system,
// BIOS and processor sections.
#include "tracker/hardware/TrkTrackHardwareC.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/containers/StringArrayC.h"
#include "common/errors/ErrCatalog.h"
#include "common/refcount/RefPtrM.h"
#include "common/text/ArgListC.h"
#include "common/trace/TraceVarRefC.h"
#include "config/options/TrackerOptions.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/cpu/ProcessorsC.h"
#include "os/locale/LocaleProviderI.h"
#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "os/sysid/SystemIdTool.h"
#include "platform/streams/MemoryStreamC.h"
#include "platform/toolkit/wyk_StartProgram.h"
#include "tracker/track/TrkTrackerGUIC.h"

namespace {

// Collects the hardware inventory: Track fetches the root entity, then runs the sections in a
// fixed order and moves the progress bar after each. A section gathers its values from the
// registry, the preferences, system calls or the identification tool, makes its entity and hangs
// the values on it as properties. The computer-system and BIOS sections share the tool's output,
// which is fetched on the first request and kept in the tracker. The version record is also a
// member, filled in the constructor and read afresh by the operating-system section. A section
// that fails does not stop the ones after it.
TraceVarRefC g_trace("Tracker/Hardware");

// A stalled identification tool must not hold the run (and the
// single-instance lock) for ever, nor a babbling one fill memory.
constexpr uint32_t kSystemIdToolTimeoutMs = 30 * 1000;
constexpr size_t kSystemIdToolMaxOutput = 64 * 1024;

// The text passes through c_str(), so a value that contains a NUL byte ends there.
StringC Utf8(const std::string& text) { return StringC(text.c_str(), "utf8"); }
StringC Number(uint64_t value) { return StringC::Ascii(std::to_string(value).c_str()); }
StringC Signed(int64_t value) { return StringC::Ascii(std::to_string(value).c_str()); }

void Trace(const char* text, const ArgListC& args = NoArgs) {
  // The check saves the printing, not the building of the arguments, which callers do before the
  // call.
  if (g_trace.IsEnabled()) g_trace.Print(text, args);
}

void LogInformation(uint32_t code) {
  // Without a log manager the message is silently dropped; logging never affects the run's result.
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code)),
                 "a log line that cannot be written has nowhere else to go");
  }
}

StringC MessageText(uint32_t code, const ArgListC& args = NoArgs) {
  StringC text;
  int32_t severity = 0;
  FormatErrorMessage(&text, &severity, code, StatusDefaultText(code), args);
  return text;
}

ConfRegistryI* Registry() {
  ConfigurationI* configuration = getConfiguration(1);
  // Null when there is no configuration, so callers must test the pointer before reading, as
  // ReadText, ReadNumber and TrackBios do.
  return configuration != nullptr ? configuration->GetRegistry() : nullptr;
}

// A machine text value; empty when it cannot be read.
StringC ReadText(const StringC& key, const char* value) {
  StringC text;
  ConfRegistryI* registry = Registry();
  if (registry == nullptr ||
      registry->ReadString(HKEY_LOCAL_MACHINE, key, StringC::Ascii(value), &text) != 0) {
    // Returns a fresh string rather than text, so nothing that a failed read may have left there
    // gets out. Callers cannot tell a missing value from an empty one and use emptiness as the cue
    // for their fallbacks.
    return StringC();
  }
  return text;
}

StringC ReadText(const char* key, const char* value) {
  return ReadText(StringC::Ascii(key), value);
}

// A machine number value; 0 when it cannot be read.
int32_t ReadNumber(const StringC& key, const char* value) {
  int32_t number = 0;
  ConfRegistryI* registry = Registry();
  if (registry == nullptr ||
      registry->ReadNumber(HKEY_LOCAL_MACHINE, key, StringC::Ascii(value), &number) != 0) {
    // A stored 0 and a failed read look the same to the caller; TrackProcessors takes both as an
    // unknown clock speed.
    return 0;
  }
  return number;
}

void AddProperty(KVXWYTInventoryEntityI* entity, const char* name, const StringC& value,
                 const char* evidence = "") {
  (void)AddPropertyEntity(entity, StringC::Ascii(name), value, StringC::Ascii(evidence), false);
}

// The machine's physical memory in bytes: the kernel's total of usable
// memory (MemTotal of proc/meminfo, in KiB); 0 when it cannot be read.
uint64_t TotalPhysicalMemory() {
  std::string text;
  if (Platform().Machine().ReadSystemFile("proc/meminfo", &text) != 0) return 0;
  const size_t at = text.find("MemTotal:");
  if (at == std::string::npos) return 0;
  uint64_t kib = 0;
  // Starts behind the nine characters of "MemTotal:" and gathers digits up to the line end,
  // passing over the blanks and the unit. "MemTotal: 16384 kB" gives 16384, returned as 16777216
  // bytes. Stopping at the newline keeps the digits of the next line out of the number.
  for (size_t i = at + 9; i < text.size() && text[i] != '\n'; ++i) {
    if (text[i] >= '0' && text[i] <= '9') kib = kib * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  return kib * 1024;
}

StringC EnvValue(EnvPreferencesC& preferences, const char* name) {
  return preferences.GetValueByName(StringC::Ascii(name), true);
}

}  // namespace

int32_t TrkTrackHardwareC::Track(KVXWYTInventoryI*, void*, void*) { return kStatusNotImplemented; }

TrkTrackMSWHardwareC::TrkTrackMSWHardwareC()
    : setupApi_(std::make_unique<DynLoadC>(StringC::Ascii("setupapi.dll"), false)) {
  // The entry points are looked up only when the library could be loaded, so a system without it
  // can still construct the tracker.
  if (setupApi_->IsLoaded()) {
    getClassDevs_ = reinterpret_cast<GetClassDevsT>(setupApi_->GetSymbol("SetupDiGetClassDevsA"));
    destroyDeviceInfoList_ = reinterpret_cast<DestroyDeviceInfoListT>(
        setupApi_->GetSymbol("SetupDiDestroyDeviceInfoList"));
    enumDeviceInfo_ =
        reinterpret_cast<EnumDeviceInfoT>(setupApi_->GetSymbol("SetupDiEnumDeviceInfo"));
    getDeviceRegistryProperty_ = reinterpret_cast<GetDeviceRegistryPropertyT>(
        setupApi_->GetSymbol("SetupDiGetDeviceRegistryPropertyA"));
  }
  std::memset(&osVersion_, 0, sizeof osVersion_);
  // GetVersionExA reads the size field to learn which record the caller provides, so it must be
  // set after the clearing and before the call.
  osVersion_.size = kOsVersionInfoSize;
  (void)GetVersionExA(&osVersion_);
  EnsureTopology();
}

TrkTrackMSWHardwareC::~TrkTrackMSWHardwareC() { (void)RestoreThreadAffinity(); }

int32_t TrkTrackMSWHardwareC::Track(KVXWYTInventoryI* inventory, void*, void*) {
  if (inventory == nullptr) return kComInvalidArg;
  Trace("Started tracking hardware\n");
  RefPtrM<KVXWYTInventoryEntityI> root;
  // Without a root there is nothing to attach the sections to. The run then counts as successful,
  // but neither the started nor the finished message is logged.
  if (inventory->GetRootEntity(root.Out()) < 0 || root == nullptr) return 0;
  LogInformation(kMsgTrkStartedHardware);
  TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance();
  if (gui != nullptr) gui->SetProgressRange(13);
  // The progress window is optional; with no GUI instance the sections run just the same.
  auto step = [gui] {
    if (gui != nullptr) gui->StepProgress();
  };
  // The statuses of the sections are not looked at: none stops the run.
  (void)TrackComputerSystem(root.Get());
  step();
  (void)TrackOperatingSystem(root.Get());
  step();
  (void)TrackBios(root.Get());
  step();
  (void)TrackProcessors(root.Get());
  step();
  // Two steps that add nothing.
  step();
  step();
  (void)TrackFloppyDrives(root.Get());
  step();
  (void)TrackCdromDrives(root.Get());
  step();
  (void)TrackDiskDrives(root.Get());
  step();
  (void)TrackLogicalDisks(root.Get());
  step();
  (void)TrackNetworkAdapters(root.Get());
  step();
  (void)TrackVideoControllers(root.Get());
  step();
  (void)TrackSoundDevices(root.Get());
  step();
  // The Plug and Play devices when asked for: the fourteenth step, which
  // the progress bar clamps.
  if (Preferences().GetBool(trk_opt::PNP, false)) (void)TrackPnpEntities(root.Get());
  step();
  LogInformation(kMsgTrkFinishedHardware);
  Trace("Finished tracking hardware\n");
  return 0;
}

int32_t TrkTrackMSWHardwareC::TrackComputerSystem(KVXWYTInventoryEntityI* parent) {
  if (parent == nullptr) return kComInvalidArg;
  Trace("Begin tracking computer system...");
  EnvPreferencesC& preferences = Preferences();
  const StringC machine = EnvValue(preferences, "MachineName");
  Trace("Got machine name '%s'.", Args(machine));
  StringC user;
  const StringC userDomain = EnvValue(preferences, "UserDomain");
  // The backslash is added only with a domain: "OFFICE" and "ann" give "OFFICE\ann", while an
  // empty domain gives plain "ann".
  if (!userDomain.IsEmpty()) user = userDomain + StringC::Ascii("\\");
  user = user + EnvValue(preferences, "UserName");
  Trace("Got user name '%s'.", Args(user));
  // The first request for an identification value starts the external tool, so this line can take
  // as long as the tool's time limit. The later requests, here and in TrackBios, are answered from
  // the stored values.
  const StringC manufacturer = GetSystemIdValue("Vendor");
  Trace("Got manufacturer name '%s'.", Args(manufacturer));
  const StringC model = GetSystemIdValue("Product Name");
  Trace("Got product name '%s'.", Args(model));

  int32_t status = 0;
  const RefPtrM<KVXWYTInventoryEntityI> entity = AddHardwareEntity(
      parent, StringC::Ascii("Win32_ComputerSystem"), machine, StringC::Ascii("Windows API"));
  if (entity == nullptr) {
    Trace("Failed to add computer system class to inventory.");
    status = kComFail;
  } else {
    Trace("Added computer system class to inventory.");
    AddProperty(entity.Get(), "Manufacturer", manufacturer);
    AddProperty(entity.Get(), "Model", model);
    StringC domain = EnvValue(preferences, "OSComputerDomain");
    // The registry value is a second choice, read only when the preferences know no domain.
    if (domain.IsEmpty()) {
      domain = ReadText("System\\CurrentControlSet\\Services\\MSNP32\\NetworkProvider",
                        "AuthenticationAgent");
    }
    AddProperty(entity.Get(), "Domain", domain);
    AddProperty(entity.Get(), "NumberOfProcessors", Number(GetPackageCount()), "CPUID");
    AddProperty(entity.Get(), "NumberOfLogicalProcessors", Number(GetLogicalProcessorCount()),
                "CPUID");
    AddProperty(entity.Get(), "TotalPhysicalMemory", Number(TotalPhysicalMemory()));
    AddProperty(entity.Get(), "UserName", user);
  }
  Trace("...finished tracking computer system.");
  return status;
}

// Names the system from its version numbers alone; TrackOperatingSystem turns to it when the
// registry gives no product name. The product type text matters only for major version 4 on
// platform 2, and other callers may pass it empty. A code still 0 at the end means that no name
// matched.
StringC TrkOsCaptionFromVersion(const OsVersionInfoT& version, const StringC& ntProductType) {
  uint32_t code = 0;
  const bool workstation = version.productType == 1;
  const bool personal = (version.suiteMask & 0x0200) != 0;
  const bool enterprise = (version.suiteMask & 0x0002) != 0;
  const uint32_t major = version.majorVersion;
  const uint32_t minor = version.minorVersion;
  if (version.platformId == 1 && major == 4) {
    if (minor == 0) code = kMsgTrkOsWindows95;
    if (minor == 10) code = kMsgTrkOsWindows98;
    if (minor == 90) code = kMsgTrkOsWindowsMe;
  } else if (version.platformId == 2) {
    if (major == 4) {
      const std::string type = ntProductType.ToStdString();
      // The two comparisons ignore case, and a text that is neither leaves the code at 0, which
      // ends in the general Windows caption.
      if (strcasecmp(type.c_str(), "WINNT") == 0) code = kMsgTrkOsNtWorkstation;
      if (strcasecmp(type.c_str(), "SERVERNT") == 0) code = kMsgTrkOsNtServer;
    } else if (major == 5 && minor == 0) {
      code = workstation ? kMsgTrkOs2000Pro
                         : (enterprise ? kMsgTrkOs2000Advanced : kMsgTrkOs2000Server);
    } else if (major == 5 && minor == 1) {
      // The personal bit is tested before the product type, so it decides the name even when the
      // workstation test would hold as well.
      if (personal) {
        code = kMsgTrkOsXpHome;
      } else if (workstation) {
        code = kMsgTrkOsXpPro;
      } else if (enterprise) {
        code = kMsgTrkOsNetServer;
      }
    } else if (major == 5 && minor == 2) {
      code = workstation ? kMsgTrkOsXpPro64 : kMsgTrkOsServer2003;
    } else if (major == 6 && minor == 0) {
      code = workstation ? (personal ? kMsgTrkOsVistaHome : kMsgTrkOsVistaBusiness)
                         : kMsgTrkOsServer2008;
    } else if (major == 6 && minor == 1) {
      code = workstation ? (personal ? kMsgTrkOs7Home : kMsgTrkOs7Business) : kMsgTrkOsServer2008R2;
    } else {
      // Versions on platform 2 without a branch of their own are described by number: 6.2 and 10.0
      // both end here, with major and minor put into the message.
      return MessageText(
          kMsgTrkOsVersion,
          Args(static_cast<unsigned long>(major)).Add(static_cast<unsigned long>(minor)));
    }
  }
  // Code 0 remains for combinations within a known branch that have no name, such as platform 1
  // with version 4.5, and gets the general caption.
  return MessageText(code != 0 ? code : static_cast<uint32_t>(kMsgTrkOsWindows));
}

// Windows 11 still carries "Windows 10" in its registry product name, so the build number decides.
// "Windows 10 Pro" with build "22631" becomes "Windows 11 Pro"; with build "19045" it stays as it
// is.
StringC TrkOsNameOfProduct(const StringC& productName, const StringC& currentBuild) {
  constexpr std::string_view kTen = "Windows 10";
  constexpr unsigned long kFirstElevenBuild = 22000;
  const std::string name = productName.ToStdString();
  // The prefix must be the whole name or be followed by a blank, so a longer number such as
  // "Windows 100" is not taken for it. Shorter or empty names fail the comparison and come back
  // unchanged.
  if (name.compare(0, kTen.size(), kTen) != 0 ||
      (name.size() > kTen.size() && name[kTen.size()] != ' ')) {
    return productName;
  }
  const std::string build = currentBuild.ToStdString();
  unsigned long number = 0;
  const auto [end, error] = std::from_chars(build.data(), build.data() + build.size(), number);
  // The whole build text must be a number. An empty text, trailing characters or an overflow leave
  // the product name alone instead of guessing.
  if (error != std::errc() || end != build.data() + build.size() || number < kFirstElevenBuild) {
    return productName;
  }
  // Only the ten characters of the prefix are replaced; the edition behind them, with its leading
  // blank, is kept.
  return StringC::FromUtf8("Windows 11" + name.substr(kTen.size()));
}

int32_t TrkTrackMSWHardwareC::TrackOperatingSystem(KVXWYTInventoryEntityI* parent) {
  if (parent == nullptr) return kComInvalidArg;
  std::memset(&osVersion_, 0, sizeof osVersion_);
  osVersion_.size = kOsVersionInfoSize;
  // The basic record is asked for first, because its major version decides whether the extended
  // one is worth requesting.
  if (!GetVersionExA(&osVersion_)) return kComFail;
  if (osVersion_.majorVersion >= 5) {
    // The size now announces the extended record. It keeps this value only if the second call
    // succeeds, and the code further down relies on it to know which record it holds.
    osVersion_.size = kOsVersionInfoExSize;
    if (!GetVersionExA(&osVersion_)) {
      // The basic record stays what was read.
      std::memset(&osVersion_, 0, sizeof osVersion_);
      osVersion_.size = kOsVersionInfoSize;
      if (!GetVersionExA(&osVersion_)) return kComFail;
    }
  }
  StringC caption;
  if (osVersion_.platformId == 1 && osVersion_.majorVersion == 4) {
    // On this platform the upper half of the build number repeats the version. 0x040A08AE is cut
    // to 0x08AE, so the build reads 2222 and the version text 4.10.2222.
    osVersion_.buildNumber &= 0xFFFF;
  }
  if (osVersion_.platformId == 2) {
    const char* key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    caption = TrkOsNameOfProduct(ReadText(key, "ProductName"), ReadText(key, "CurrentBuild"));
  }
  // Reached with an empty caption on platforms other than 2, or when the product name could not be
  // read.
  if (caption.IsEmpty()) {
    StringC ntProductType;
    if (osVersion_.platformId == 2 && osVersion_.majorVersion == 4) {
      ntProductType = ReadText("SYSTEM\\CurrentControlSet\\Control\\ProductOptions", "ProductType");
    }
    caption = TrkOsCaptionFromVersion(osVersion_, ntProductType);
  }

  const RefPtrM<KVXWYTInventoryEntityI> entity = AddHardwareEntity(
      parent, StringC::Ascii("Win32_OperatingSystem"), caption, StringC::Ascii("Windows API"));
  if (entity == nullptr) return kComFail;
  EnvPreferencesC& preferences = Preferences();
  // Tells whether the extended fields were filled; without them the product type, service pack and
  // suite properties are left out instead of being reported as zeros.
  const bool extended = osVersion_.size == kOsVersionInfoExSize;
  AddProperty(entity.Get(), "BuildNumber", Number(osVersion_.buildNumber));
  AddProperty(entity.Get(), "Caption", caption);
  // The field is read as a C string next, so its last byte is forced to the terminator.
  osVersion_.csdVersion[sizeof osVersion_.csdVersion - 1] = '\0';
  AddProperty(entity.Get(), "CSDVersion", StringC(osVersion_.csdVersion, "system-8"));
  AddProperty(entity.Get(), "CSName", EnvValue(preferences, "MachineName"));
  AddProperty(entity.Get(), "Name", caption);
  AddProperty(entity.Get(), "OSLanguage",
              Signed(CreateLocaleProvider(Platform().Machine())->SystemUILanguage()));
  if (extended) {
    AddProperty(entity.Get(), "ProductType", Signed(osVersion_.productType));
    AddProperty(entity.Get(), "ServicePackMajorVersion", Signed(osVersion_.servicePackMajor));
    AddProperty(entity.Get(), "ServicePackMinorVersion", Signed(osVersion_.servicePackMinor));
    AddProperty(entity.Get(), "SuiteMask", Signed(osVersion_.suiteMask));
  }
  AddProperty(entity.Get(), "SystemDirectory", preferences.GetValue(trk_opt::SysDirectory, true));
  AddProperty(entity.Get(), "Version",
              StringC::Ascii((std::to_string(osVersion_.majorVersion) + "." +
                              std::to_string(osVersion_.minorVersion) + "." +
                              std::to_string(osVersion_.buildNumber))
                                 .c_str()));
  AddProperty(entity.Get(), "WindowsDirectory", preferences.GetValue(trk_opt::WinDirectory, true));
  return 0;
}

// Turns a month/day/year date into the 25-character CIM form, with stars for the unknown time and
// offset. "03/15/2021" becomes "20210315******.******+***". The length alone picks the layout; the
// separators are not checked, and a text of another length, the empty one included, is returned
// unchanged.
StringC TrkConvertBiosDate(const StringC& date) {
  const std::string text = date.ToStdString();
  const char* stars = "******.******+***";
  if (text.size() == 8) {
    int year = 0;
    if (text[6] >= '0' && text[6] <= '9' && text[7] >= '0' && text[7] <= '9') {
      year = (text[6] - '0') * 10 + (text[7] - '0');
    }
    // Two-digit years turn at 70: "69" is read as 2069 and "70" as 1970. Year characters that are
    // not digits leave 0, which becomes 2000.
    if (year < 70) {
      year += 2000;
    } else if (year < 100) {
      year += 1900;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d%s%s%s", year, text.substr(0, 2).c_str(),
                  text.substr(3, 2).c_str(), stars);
    return Utf8(buffer);
  }
  if (text.size() == 10) {
    return Utf8(text.substr(6, 4) + text.substr(0, 2) + text.substr(3, 2) + stars);
  }
  return date;
}

int32_t TrkTrackMSWHardwareC::TrackBios(KVXWYTInventoryEntityI* parent) {
  if (parent == nullptr) return kComInvalidArg;
  const StringC name = MessageText(kMsgTrkDefaultBios);
  const char* biosKey = "HARDWARE\\DESCRIPTION\\System\\BIOS";
  const char* systemKey = "HARDWARE\\DESCRIPTION\\System";
  StringC date = ReadText(biosKey, "BIOSReleaseDate");
  // The BIOS subkey is preferred for both date and version, and the values of the parent key serve
  // when it has none.
  if (date.IsEmpty()) date = ReadText(systemKey, "SystemBiosDate");
  StringC version = ReadText(biosKey, "BIOSVersion");
  if (version.IsEmpty()) {
    StringArrayC* strings = nullptr;
    ConfRegistryI* registry = Registry();
    if (registry != nullptr &&
        registry->ReadMultiString(HKEY_LOCAL_MACHINE, StringC::Ascii(systemKey),
                                  StringC::Ascii("SystemBiosVersion"), &strings) == 0 &&
        strings != nullptr) {
      // The array now belongs to this function, and the owner frees it on leaving the block. The
      // first string is copied out before that and stands for the whole list.
      std::unique_ptr<StringArrayC> owned(strings);
      if (owned->Count() > 0) version = *owned->At(0);
    }
  }
  const StringC vendor = ReadText(biosKey, "BIOSVendor");
  // Converted only after the fallback, so a date from either key ends up in the same form.
  date = TrkConvertBiosDate(date);
  const StringC serial = GetSystemIdValue("Service Tag");

  const RefPtrM<KVXWYTInventoryEntityI> entity =
      AddHardwareEntity(parent, StringC::Ascii("Win32_BIOS"), name, StringC::Ascii("Windows API"));
  if (entity == nullptr) return kComFail;
  AddProperty(entity.Get(), "Manufacturer", vendor);
  AddProperty(entity.Get(), "SerialNumber", serial);
  AddProperty(entity.Get(), "ReleaseDate", date);
  AddProperty(entity.Get(), "SoftwareElementID", name);
  AddProperty(entity.Get(), "SoftwareElementState", StringC::Ascii("3"));
  AddProperty(entity.Get(), "TargetOperatingSystem", StringC::Ascii("0"));
  AddProperty(entity.Get(), "Version", version);
  return 0;
}

// The measured clock wins only when the registry value lies more than about a tenth below it, so
// small measuring errors change nothing. For 3000 MHz measured the limit is 2700: 2400 in the
// registry loses and 2800 stays. Without a measurement the limit is 0 and the registry value is
// kept.
bool TrkUseMeasuredClock(uint32_t registryMHz, int32_t measuredMHz) {
  return static_cast<int32_t>(registryMHz) < measuredMHz * 9 / 10;
}

int32_t TrkTrackMSWHardwareC::TrackProcessors(KVXWYTInventoryEntityI* parent) {
  if (parent == nullptr) return kComInvalidArg;
  int32_t status = 0;
  const bool benchmark = Preferences().GetBool(trk_opt::BenchmarkCPU, false);
  for (uint32_t p = 0; p < GetPackageCount(); ++p) {
    // The registry describes logical processors, while this loop counts packages, so one logical
    // processor stands for its package. If package 1 yields number 8, the key ends in 8 and the
    // entity carries "CPU1" and "CPU8" as its two identifiers.
    const uint32_t lp = FindLogicalProcessor(static_cast<int>(p), -1, -1);
    const StringC key = StringC::Ascii(
        ("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\" + std::to_string(lp)).c_str());
    StringC identifier = ReadText(key, "Identifier");
    if (identifier.IsEmpty())
      identifier = StringC::Ascii(("Processor " + std::to_string(p)).c_str());
    StringC name = ReadText(key, "ProcessorNameString");
    // The identifier can no longer be empty here, so the entity gets a name in any case, at worst
    // "Processor 0" and the like.
    if (name.IsEmpty()) name = identifier;
    const StringC vendor = ReadText(key, "VendorIdentifier");
    const uint32_t registryMHz = static_cast<uint32_t>(ReadNumber(key, "~MHz"));
    // Stays 0 unless the benchmark option is set; 0 then keeps "CurrentClockSpeed" out and leaves
    // the maximum to the registry value.
    int32_t measured = 0;
    if (benchmark) {
      // On a processor of the package the run may use, where it has one
      // (any of them runs at the package's clock).
      measured = (p == 0 && GetPackageCount() == 1)
                     ? MeasureClockMHz()
                     : MeasureClockOnProcessor(FindRunnableProcessor(p));
    }
    const RefPtrM<KVXWYTInventoryEntityI> entity = AddHardwareEntity(
        parent, StringC::Ascii("Win32_Processor"), name, StringC::Ascii("Windows API"));
    if (entity == nullptr) {
      status = kComFail;
      // A package whose entity cannot be made does not keep the following ones from being tried.
      continue;
    }
    status = 0;
    const StringC deviceId = StringC::Ascii(("CPU" + std::to_string(p)).c_str());
    const StringC logicalId = StringC::Ascii(("CPU" + std::to_string(lp)).c_str());
    (void)entity->SetAttribute(StringC::Ascii("DeviceID"), deviceId);
    (void)entity->SetAttribute(StringC::Ascii("LogicalDeviceID"), logicalId);
    AddProperty(entity.Get(), "DeviceID", deviceId, "CPUID");
    AddProperty(entity.Get(), "LogicalDeviceID", logicalId, "CPUID");
    const uint32_t cores = GetCoreCount(p);
    AddProperty(entity.Get(), "NumberOfCores", Number(cores), "CPUID");
    // The thread count of core 0 is taken for the other cores as well: 2 threads on 8 cores give
    // 16. The cast makes the multiplication run in 64 bits.
    AddProperty(entity.Get(), "NumberOfLogicalProcessors",
                Number(static_cast<uint64_t>(GetThreadCount(p, 0)) * cores), "CPUID");
    if (measured > 0) AddProperty(entity.Get(), "CurrentClockSpeed", Signed(measured), "Benchmark");
    AddProperty(entity.Get(), "Description", identifier);
    AddProperty(entity.Get(), "Manufacturer", vendor);
    // With neither a registry nor a measured clock, no maximum is reported at all.
    if (registryMHz > 0 || measured > 0) {
      const bool useMeasured = TrkUseMeasuredClock(registryMHz, measured);
      if (useMeasured) {
        AddProperty(entity.Get(), "MaxClockSpeed", Signed(measured), "Benchmark");
        // The registry value that was overruled is kept beside the measured one, so both can be
        // seen in the inventory.
        if (registryMHz > 0) {
          AddProperty(entity.Get(), "MaxClockSpeedRegistry",
                      Signed(static_cast<int32_t>(registryMHz)));
        }
      } else {
        AddProperty(entity.Get(), "MaxClockSpeed", Signed(static_cast<int32_t>(registryMHz)));
      }
    }
    AddProperty(entity.Get(), "Name", name);
  }
  return status;
}

void TrkTrackMSWHardwareC::RunSystemIdTool() {
  // Set before anything can go wrong, so an empty command line, a failed start or a timeout is not
  // tried again by the next request.
  systemIdToolRun_ = true;
  const std::string commandLine =
      Preferences().GetValue(trk_opt::LibsmbiosCmdLine, true).ToStdString();
  if (commandLine.empty()) return;
  wyk_StartOptionsT options;
  options.ownProcessGroup = true;
  options.timeoutMs = kSystemIdToolTimeoutMs;
  options.maxOutputBytes = kSystemIdToolMaxOutput;
  MemoryStreamC output(0);
  int32_t exitCode = 0;
  // While the tool runs, the run's windows (an open tray menu, the progress
  // screen) take their messages as the run's own pump hands them out.
  const int32_t result = wyk_StartProgramWith(options, commandLine.c_str(), nullptr, &exitCode,
                                              true, false, false, nullptr, &output, nullptr, true);
  // Only the start result is judged. The tool's own exit code is collected but not looked at, so
  // output is parsed whatever code the tool ended with.
  if (result != kStartSucceeded) {
    Trace("The system identification tool '%s' could not be run.", Args(Utf8(commandLine)));
    return;
  }
  // Built with an explicit length, since the stream's buffer is raw bytes and not a terminated
  // string.
  const std::string text(reinterpret_cast<const char*>(output.GetBuffer()),
                         static_cast<size_t>(output.GetSize()));
  // emplace does not overwrite, so a key that is already stored keeps its first value.
  for (auto& [key, value] : ParseSystemIdOutput(text)) systemIdValues_.emplace(key, value);
}

StringC TrkTrackMSWHardwareC::GetSystemIdValue(const std::string& key) {
  if (!systemIdToolRun_) RunSystemIdTool();
  // Keys must match the tool's labels exactly, such as "Service Tag". A label that was not printed
  // and a tool that did not run both give an empty string.
  auto found = systemIdValues_.find(key);
  return found != systemIdValues_.end() ? Utf8(found->second) : StringC();
}

// The tracker's run: the skip check, the user's confirmation, the header of
// the inventory, the four tracking phases, the inventory files and the
// upload hand-off.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "common/refcount/RefPtrM.h"
#include "common/time/Clock.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/FileNameParts.h"
#include "config/options/TrackerOptions.h"
#include "foundation/errors/ErrorPosting.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_StringManagerC.h"
#include "os/errors/Win32Error.h"
#include "os/hardware/HardwareReadingsC.h"
#include "os/platform/PlatformC.h"
#include "os/process/StandardError.h"
#include "os/registry/RegistryI.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "os/text/AsciiCase.h"
#include "platform/FileServiceC.h"
#include "tracker/TrkMSWTrackerC.h"
#include "tracker/TrkPreferencesC.h"
#include "tracker/filescan/TrkMSWTrackSoftwareC.h"
#include "tracker/hardware/TrkExtAgtTrackerC.h"
#include "tracker/hardware/TrkTrackHardwareC.h"
#include "tracker/installers/TrkTrackPkgC.h"
#include "tracker/inventory/TrkInventoryC.h"
#include "tracker/plugin/AutomationText.h"
#include "tracker/security/TrkTrackSecurityPatchesC.h"
#include "tracker/software/TrkTrackMSIC.h"
#include "tracker/software/TrkWypTrackerC.h"
#include "tracker/stage/GzipFile.h"
#include "tracker/stage/UploadBridge.h"
#include "tracker/track/TrkTrackRegistryC.h"
#include "tracker/track/TrkTrackerGUIC.h"
#include "tracker/wmi/TrkTrackMSSQLC.h"
#include "tracker/wmi/TrkTrackWMIC.h"
#include "xml/XmlOutputStreamC.h"

namespace {

log_LogManagerI* Log() { return log_GetLogManager(); }

template <typename... Args>
void LogCode(uint32_t code, Args... args) {
  if (log_LogManagerI* log = Log())
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code), args...),
                 "a log line that cannot be written has nowhere else to go");
}

// A progress text of the catalogue, formatted with up to two texts.
void ShowText(uint32_t code, const char* first = "", const char* second = "") {
  TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance();
  if (gui == nullptr || gui->GetManager() == nullptr) return;
  ngi_OutputStringC text;
  ngi_FormatCodeMessage(gui->GetManager()->GetStringManager(), &text, nullptr, code,
                        StatusDefaultText(code), first, second);
  gui->SetProgressText(&text);
}

void CompleteStep(bool success) {
  if (TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance()) gui->CompleteStep(success);
}

bool IsCancelled() { return TrkTrackerGUIC::IsCancelled(); }

int32_t Posted(uint32_t code) {
  return static_cast<int32_t>(PostErrorText(code, StatusDefaultText(code)));
}

// A step whose tracker this agent lacks fails, naming the option that
// switched it on, so the run never reports an inventory without it as
// complete.
int32_t NotBuilt(const char* step) {
  (void)PostError(kTrkMsgStepNotBuilt, StatusDefaultText(kTrkMsgStepNotBuilt), Args(step));
  return Posted(static_cast<uint32_t>(kStatusNotImplemented));
}

// A run that failed says why on the standard error as well as in its log
// (a cron job's mail shows the one, and the log may be what failed): every
// error the run posted, which the log's ERROR lines show. A failure that
// posted nothing is posted first with the status's own text, so neither
// is ever silent.
void TellFailure(int32_t status) {
  ErrBufI* buffer = getErrBuf(2);
  if (buffer == nullptr) return;
  const auto errors = [buffer] {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < buffer->Count(); ++i) {
      ErrEntryI* entry = buffer->GetEntry(static_cast<uint32_t>(i));
      if (entry == nullptr || entry->GetSeverity() < 4) continue;
      std::string text = entry->GetText().ToStdString();
      if (text.rfind("ERROR: ", 0) == 0) text.erase(0, 7);
      texts.push_back(std::move(text));
    }
    return texts;
  };
  std::vector<std::string> texts = errors();
  if (texts.empty()) {
    std::string cause;
    if (const char* text = ErrnoTextOfStatus(status)) {
      cause = text;
    } else {
      cause = FormatSystemMessage(static_cast<uint32_t>(status)).ToStdString();
    }
    (void)PostError(kTrkMsgRunFailed, StatusDefaultText(kTrkMsgRunFailed),
                    Args(cause.c_str()).Add(static_cast<uint32_t>(status)));
    texts = errors();
  }
  for (const std::string& text : texts) {
    SayOnStandardError(StderrLevelE::kError, "wytrack: ERROR: " + text);
  }
}

bool SameIgnoringCase(const StringC& value, const char* text) {
  return EqualsIgnoringCase(value, StringC::Ascii(text));
}

// The upload's progress through the tracker's user interface.
class RunUploadProgressC final : public UploadProgressI {
 public:
  void Advance() override {
    if (TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance()) gui->StepProgress();
  }
  void PumpMessages() override { TrkTrackerGUIC::ProcessMessages(); }
  bool IsCancelled() override { return TrkTrackerGUIC::IsCancelled(); }
  void CompleteStep(bool success) override { ::CompleteStep(success); }
};

// One run of a tracker made for it (in the run's environment, whose
// preferences it reads) and destroyed after.
template <typename TrackerT>
int32_t TrackWith(KVXWYTInventoryI* inventory) {
  TrackerT tracker;
  return tracker.Track(inventory, nullptr, nullptr);
}

// Whether the files phase of a run with these preferences walks a folder:
// one is named to scan or to take the content of.
bool HasFileScanRoots(TrkPreferencesC& preferences) {
  std::unique_ptr<StringArrayC> include(preferences.GetList(trk_opt::IncludeDirectory, true));
  std::unique_ptr<StringArrayC> embed(
      preferences.GetList(trk_opt::EmbedFileContentDirectory, true));
  return (include != nullptr && include->Count() > 0) || (embed != nullptr && embed->Count() > 0);
}

StringC ProgramFolder() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return StringC();
  return StringC(buffer, "utf8");
}

}  // namespace

void TrkMSWTrackerC::Construct() {
  TrkPreferencesC preferences;
  const std::string title = preferences.GetValue(trk_opt::Title, true).ToStdString();
  const std::string version = preferences.GetValue(trk_opt::Version, true).ToStdString();
  const std::string user = preferences.GetValue(trk_opt::UserName, true).ToStdString();
  if (log_LogManagerI* log = Log()) {
    IgnoreStatus(log->Log('G', 0, kMsgTrkProgramVersion, StatusDefaultText(kMsgTrkProgramVersion),
                          title.c_str(), version.c_str()),
                 "a log line that cannot be written has nowhere else to go");
    IgnoreStatus(
        log->Log('G', 0, kMsgTrkProgramUser, StatusDefaultText(kMsgTrkProgramUser), user.c_str()),
        "a log line that cannot be written has nowhere else to go");
  }
  LogCode(kMsgTrkTrackingStarted);

  inventory_ = RefPtrM<TrkInventoryC>(new TrkInventoryC(nullptr, nullptr, 0));
  // The header, in the order readers of the file expect.
  const auto set = [this](const char* name, const StringC& value) {
    (void)inventory_->SetAttribute(StringC::Ascii(name), value);
  };
  const auto value = [&preferences](const env_EnvOptsC& option) {
    return preferences.GetValue(option, true);
  };
  const StringC logonDomain = preferences.GetValueByName(StringC::Ascii("UserLogonDomain"), true);
  const StringC trueText = StringC::Ascii("True");
  set("Tracker", value(trk_opt::Version));
  set("Audience", value(trk_opt::InventoryType));
  set("Scope", value(trk_opt::FullQualifiedDomainName));
  set("MachineName", value(trk_opt::MachineId));
  set("UserName", value(trk_opt::UserId));
  if (!logonDomain.IsEmpty()) set("UserDomain", logonDomain);
  if (!value(trk_opt::DeviceID).IsEmpty()) set("DeviceID", value(trk_opt::DeviceID));
  if (!value(trk_opt::job).IsEmpty()) set("JobTag", value(trk_opt::job));
  if (preferences.GetBool(trk_opt::ExpectHardware, false)) set("Hardware", trueText);
  if (preferences.GetBool(trk_opt::ExpectSoftware, false)) set("Software", trueText);
  if (preferences.GetBool(trk_opt::ExpectTrackFilesInUserInventory, false)) {
    set("TrackFilesInUserInventory", trueText);
  }
  set("DateTime", value(trk_opt::DateTime));
  if (!value(trk_opt::Configuration).IsEmpty()) set("Configuration", value(trk_opt::Configuration));
  set("Type", StringC::Ascii("Full"));

  char guid[39] = {};
  if (GetMachineGuid(guid, sizeof guid) == kComOk) {
    guid[38] = '\0';
    set("MachineGuid", StringC(guid, "ascii"));
  }
}

void TrkMSWTrackerC::Destruct() {
  DeleteStageFiles();
  if (inventoryReleased_.valid()) inventoryReleased_.wait();
  if (replacedClosed_.valid()) replacedClosed_.wait();
  inventory_.Reset();
  LogCode(kMsgTrkTrackingFinished);
}

int32_t TrkMSWTrackerC::GetMachineGuid(char* buffer, uint32_t size) {
  if (buffer == nullptr) return kComPointer;
  ConfigurationI* configuration = getConfiguration(1);
  ConfRegistryI* registry = configuration != nullptr ? configuration->GetRegistry() : nullptr;
  if (registry == nullptr) return kComFail;
  // The key as the program sees it: a path that names no view is the
  // program's own (the 32-bit one, below WOW6432Node, on a 64-bit machine).
  const StringC path = StringC::Ascii("SOFTWARE\\Tessvale Corp\\Tessvale\\Common");
  const StringC name = StringC::Ascii("MachineGUID");
  HKEY key = nullptr;
  if (registry->OpenKey(HKEY_LOCAL_MACHINE, path, &key) != 0 || key == nullptr) return kComFail;
  IgnoreStatus(registry->CloseKey(key), "closing a key read from changes no result");
  uint32_t length = 0;
  uint32_t type = 0;
  if (registry->QueryValue(HKEY_LOCAL_MACHINE, path, name, nullptr, &length, &type) != 0) {
    return kComFalse;
  }
  // The value as the ANSI registry calls give it: a string is its text in
  // the ANSI code page with its terminator, and one that does not fit the
  // buffer is a failure, not a text cut short.
  std::string text;
  if (type == REG_SZ) {
    StringC value;
    if (registry->ReadString(HKEY_LOCAL_MACHINE, path, name, &value) != 0) return kComFalse;
    char* bytes = value.ToSystem8();
    if (bytes == nullptr) return kComFalse;
    text = bytes;
    value.FreeSystem8(bytes);
    length = static_cast<uint32_t>(text.size() + 1);
  }
  if (length > size) return kComFail;
  if (length <= 1 || type != REG_SZ) return kComFalse;
  std::memcpy(buffer, text.c_str(), length);
  return kComOk;
}

bool TrkMSWTrackerC::ShouldSkip() {
  TrkPreferencesC preferences;
  bool skip = preferences.GetBool(trk_opt::SkipInventory, false);
  const FileNameC previous(
      preferences.GetValue(trk_opt::InventoryDirectory, true),
      ExpandFileNameText(preferences, preferences.GetValue(trk_opt::InventoryFile, false)));
  FileServiceI* service = GetFileService();
  if (!skip && service != nullptr) {
    int32_t parsed = 0;
    const int32_t interval =
        preferences.GetValue(trk_opt::MinInventoryInterval, true).ToLong(&parsed, 0);
    if (parsed >= 0 && interval > 0 && service->Exists(previous)) {
      const int64_t modified = service->GetModificationTime(previous);
      const long age = static_cast<long>((ClockNow().seconds - modified) / 3600);
      const StringC path = previous.GetNormalizedName();
      if (log_LogManagerI* log = Log()) {
        IgnoreStatus(log->Log('G', 0, kMsgTrkInventoryAge, StatusDefaultText(kMsgTrkInventoryAge),
                              &path, age),
                     "a log line that cannot be written has nowhere else to go");
      }
      if (age >= 0 && age < interval) {
        skip = true;
        preferences.SetValue(trk_opt::SkipInventory, StringC::Ascii("True"), false);
      }
    }
  }
  return skip;
}

int32_t TrkMSWTrackerC::RunTracker(TrkTrackerKindE kind, KVXWYTInventoryI* inventory) {
  switch (kind) {
    case TrkTrackerKindE::kRegistry: {
      TrkTrackRegistryC tracker;
      return tracker.Track(inventory, nullptr, nullptr);
    }
    case TrkTrackerKindE::kHardware: {
      // Builds the processor topology (pinning this thread); the affinity
      // comes back when the tracker goes.
      TrkTrackMSWHardwareC tracker;
      return tracker.Track(inventory, nullptr, nullptr);
    }
    case TrkTrackerKindE::kExternalAgents: {
      TrkExtAgtTrackerC tracker;
      return tracker.Track(inventory, nullptr, nullptr);
    }
    case TrkTrackerKindE::kFileScan: {
      TrkMSWTrackSoftwareC tracker;
      tracker.SetDigestCacheAhead(std::move(digestCacheAhead_));
      return tracker.Track(inventory, nullptr, nullptr);
    }
    case TrkTrackerKindE::kNativePackages: {
      TrkTrackPkgC tracker;
      return tracker.Track(inventory, nullptr, nullptr);
    }
    case TrkTrackerKindE::kWmi:
      return TrackWith<TrkTrackWMIC>(inventory);
    case TrkTrackerKindE::kSqlServer:
      return TrackWith<TrkTrackMSSQLC>(inventory);
    case TrkTrackerKindE::kInstaller:
      return TrackWith<TrkTrackMSIC>(inventory);
    case TrkTrackerKindE::kOwnPackages:
      return TrackWith<TrkWypTrackerC>(inventory);
    case TrkTrackerKindE::kSecurityPatches: {
      TrkTrackSecurityPatchesC tracker;
      return tracker.Track(inventory, nullptr, nullptr);
    }
    default:
      return NotBuilt(("tracker " + std::to_string(static_cast<int>(kind))).c_str());
  }
}

int32_t TrkMSWTrackerC::Run(KVXWYContextI* context, int32_t* exitCode) {
  TrkPreferencesC preferences;
  if (preferences.GetBool(trk_opt::LowProfile, false)) {
    // Background work: the lowest CPU priority and the idle I/O class.
    IgnoreStatus(nice(19),
                 "a run that may not lower its priority works the same at the normal one");
    constexpr long kIoPriorityWhoProcess = 1;
    constexpr long kIoPriorityIdle = 3L << 13;
    IgnoreStatus(syscall(SYS_ioprio_set, kIoPriorityWhoProcess, 0L, kIoPriorityIdle),
                 "a run that may not lower its priority works the same at the normal one");
  }
  if (ShouldSkip()) {
    LogCode(kMsgTrkNotPerformed);
    if (exitCode != nullptr) *exitCode = 0;
    return 0;
  }
  // The run's phases ask for the same devices many times (each WMI class
  // of PCI devices, each physical drive number): the run reads each
  // source of them once.
  ScopedHardwareReadingsC hardware(Platform());
  // The package databases (and the rpm library) are read while the run
  // sets up and walks the hardware; the registry phase takes what was read.
  if (TrkRegistryPhaseReadsPackages(preferences)) Platform().Registry().ReadPackagesAhead();
  const StringC type = preferences.GetValue(trk_opt::InventoryType, true);
  const bool machine = SameIgnoringCase(type, "Machine");
  const bool user = SameIgnoringCase(type, "User");
  const bool scansFiles =
      machine || (user && preferences.GetBool(trk_opt::TrackFilesInUserInventory, false));
  // So are the digests of the last file scan, for a run that scans files.
  if (scansFiles && HasFileScanRoots(preferences)) {
    digestCacheAhead_ = TrkTrackSoftwareC::ReadDigestCacheAhead(preferences);
  }
  int32_t status = 0;
  TrkTrackerGUIC* gui =
      TrkTrackerGUIC::CreateInstance(nullptr, preferences.GetValue(trk_opt::Title, true));
  if (gui == nullptr || !gui->Confirm()) status = Posted(kStatusTrackingCancelled);
  if (status >= 0 && gui != nullptr) {
    gui->SetUpProgress();
    ShowText(kMsgTrkTextInitialising);
    gui->CompleteStep(true);
  }
  KVXWYTInventoryI* inventory = static_cast<KVXWYTInventoryI*>(inventory_.Get());
  // A cancel that ended a phase's wait early (a child program, a lookup)
  // ends the run after that phase.
  const auto phase = [&status](int32_t result) {
    status = result;
    if (status >= 0 && IsCancelled()) status = Posted(kStatusTrackingCancelled);
    if (status < 0) CompleteStep(false);
  };
  if (status >= 0 && ((machine && preferences.GetBool(trk_opt::Hardware, false)) ||
                      (user && preferences.GetBool(trk_opt::UserHardware, false)))) {
    phase(outer_->TrackHardware(inventory, context));
  }
  if (status >= 0) phase(outer_->TrackRegistry(inventory, context));
  if (status >= 0 && scansFiles) phase(outer_->TrackFiles(inventory, context));
  digestCacheAhead_.reset();
  if (status >= 0) phase(outer_->TrackInstallers(inventory, context));
  // However many steps the phases completed, tracking ends here.
  if (status >= 0 && gui != nullptr) gui->CompleteMainStep(true);

  if (status >= 0) status = WriteFiles(inventory);
  if (status >= 0 && preferences.GetBool(trk_opt::Upload, false)) {
    // Two steps: the inventory's call to the upload library, then the
    // security analysis's.
    ShowText(kMsgTrkTextUploading);
    if (gui != nullptr) gui->SetProgressRange(2);
    status = outer_->Upload(nullptr, context);
  }
  if (status >= 0 && securityStatus_ < 0) status = securityStatus_;
  // A cancel whose step went on to its end (its wait ended early) still
  // ends the run as cancelled.
  if (status >= 0 && IsCancelled()) status = Posted(kStatusTrackingCancelled);
  if (IsCancelled()) TrkTrackerGUIC::TellCancelled();
  if (gui != nullptr) {
    if (status >= 0) {
      gui->ShowSuccess();
    } else if (IsCancelled()) {
      // What ended the run, not the warnings met on the way there.
      gui->ShowCancelled();
    } else {
      TellFailure(status);
      gui->ShowError();
    }
  }
  // A stop that comes while the final message waits ends the message, not
  // the run: the run has done its work (and delivered what it was to
  // deliver) and exits as it ended, as when its user closes the message.
  TrkTrackerGUIC::DestroyInstance();
  DeleteStageFiles();
  if (exitCode != nullptr) *exitCode = status;
  return status;
}

int32_t TrkMSWTrackerC::TrackHardware(KVXWYTInventoryI*, KVXWYContextI*) {
  return TrackHardwarePhase();
}
int32_t TrkMSWTrackerC::TrackRegistry(KVXWYTInventoryI*, KVXWYContextI*) {
  return TrackRegistryPhase();
}
int32_t TrkMSWTrackerC::TrackInstallers(KVXWYTInventoryI*, KVXWYContextI*) {
  return TrackInstallerPhase();
}
int32_t TrkMSWTrackerC::TrackFiles(KVXWYTInventoryI*, KVXWYContextI* context) {
  context_ = context;
  return TrackFilePhase();
}

int32_t TrkMSWTrackerC::TrackHardwarePhase() {
  TrkPreferencesC preferences;
  ShowText(kMsgTrkTextHardware);
  int32_t status = 1;
  if (preferences.GetBool(trk_opt::WMI, false)) {
    status = RunTracker(TrkTrackerKindE::kWmi, inventory_.Get());
    if (status >= 0 && preferences.GetBool(trk_opt::TrackProductKey, false)) {
      (void)productKey_.TrackOperatingSystem(inventory_.Get());
    }
    if (preferences.GetBool(trk_opt::MSSQL, false)) {
      (void)RunTracker(TrkTrackerKindE::kSqlServer, inventory_.Get());
    }
    CompleteStep(status >= 0);
  }
  if (status == 1) {
    status = RunTracker(TrkTrackerKindE::kHardware, inventory_.Get());
    CompleteStep(status >= 0);
  }
  if (status >= 0) status = RunTracker(TrkTrackerKindE::kExternalAgents, inventory_.Get());
  return status;
}

int32_t TrkMSWTrackerC::TrackRegistryPhase() {
  TrkPreferencesC preferences;
  std::unique_ptr<StringArrayC> list(preferences.GetList(trk_opt::IncludeRegistryKey, true));
  if (list == nullptr || list->Count() == 0) return 0;
  ShowText(kMsgTrkTextRegistry);
  const int32_t status = RunTracker(TrkTrackerKindE::kRegistry, inventory_.Get());
  if (status >= 0 && preferences.GetBool(trk_opt::TrackProductKey, false)) {
    (void)productKey_.TrackUninstallKeys(inventory_.Get());
  }
  CompleteStep(status >= 0);
  CompleteStep(status >= 0);
  return status;
}

int32_t TrkMSWTrackerC::TrackInstallerPhase() {
  TrkPreferencesC preferences;
  int32_t status = 0;
  const struct {
    const env_EnvOptsC& option;
    uint32_t text;
    TrkTrackerKindE kind;
  } steps[] = {
      {trk_opt::MSI, kMsgTrkTextInstaller, TrkTrackerKindE::kInstaller},
      {trk_opt::PlatformSpecificPackages, kMsgTrkTextNativePackages,
       TrkTrackerKindE::kNativePackages},
      {trk_opt::TessvalePackages, kMsgTrkTextOwnPackages, TrkTrackerKindE::kOwnPackages},
      {trk_opt::Security, kMsgTrkTextSecurity, TrkTrackerKindE::kSecurityPatches},
  };
  for (const auto& step : steps) {
    if (status < 0) break;
    if (!preferences.GetBool(step.option, false)) continue;
    ShowText(step.text);
    status = RunTracker(step.kind, inventory_.Get());
    if (step.kind == TrkTrackerKindE::kInstaller && status >= 0 &&
        preferences.GetBool(trk_opt::TrackProductKey, false)) {
      (void)productKey_.TrackInstallerPackages(inventory_.Get());
    }
    CompleteStep(status >= 0);
    if (step.kind == TrkTrackerKindE::kSecurityPatches && status < 0) {
      // The analysis is a report of its own: the inventory and its upload
      // go on without it, and the run's exit code tells of the failure.
      securityStatus_ = status;
      LogCode(kTrkMsgSecurityFailed, static_cast<uint32_t>(status));
      status = 0;
    }
  }
  return status;
}

int32_t TrkMSWTrackerC::TrackFilePhase() {
  TrkPreferencesC preferences;
  const bool scanned = HasFileScanRoots(preferences);
  int32_t status = 0;
  if (scanned) {
    ShowText(kMsgTrkStepSearching);
    status = RunTracker(TrkTrackerKindE::kFileScan, inventory_.Get());
    CompleteStep(status >= 0);
  }
  (void)inventory_->SetAttribute(StringC::Ascii("FileScan"),
                                 StringC::Ascii(scanned ? "True" : "False"));
  return status;
}

int32_t TrkMSWTrackerC::Generate(KVXWYTInventoryI* inventory, BSTR path,
                                 KVXWYContextI* /*context*/) {
  // The run calls this without a context of its own: only the inventory and
  // the path are needed.
  if (inventory == nullptr || path == nullptr || inventory_ == nullptr) return kComInvalidArg;
  const StringC text = TextOfBstr(path);
  const FileNameC file(text);
  // The stage's full inventory written aside is told by the name it takes.
  const bool aside = fullCopy_ != nullptr && inventoryFile_ != nullptr &&
                     file.GetNormalizedName() == fullCopy_->GetNormalizedName();
  const FileNameC& named = aside ? *inventoryFile_ : file;
  if (log_LogManagerI* log = Log()) {
    const StringC shown = named.GetNormalizedName();
    IgnoreStatus(log->Log('G', 0, kMsgTrkStartedGenerating,
                          StatusDefaultText(kMsgTrkStartedGenerating), &shown),
                 "a log line that cannot be written has nowhere else to go");
  }
  if (FileServiceI* service = GetFileService()) {
    IgnoreStatus(service->CreateDirectory(file.GetParent(), true),
                 "the write into the folder that follows reports a missing one");
  }
  // Written whole to a temporary beside the file, which replaces the file
  // only when complete: a failure keeps the previous inventory.
  // The stage's compressed copy is made on the way when it asked for one.
  inventoryCopy_.reset();
  // The file it replaces is held open across its replacement, and closed
  // after it on a thread of its own (CloseReplacedInventory).
  auto replaced = std::make_unique<RegularFileC>();
  if (!replaced->Open(text)) replaced.reset();
  if (copyInventory_ && aside) {
    // The previous inventory tells how long this one will be, near enough:
    // a long one has its compression start with its first bytes.
    RegularFileC previous;
    const int64_t last = inventoryFile_ != nullptr && previous.Open(inventoryFile_->GetName())
                             ? previous.Size()
                             : -1;
    inventoryCopy_ = std::make_unique<GzipCopyC>(
        CompressionWorkers(TrkPreferencesC().GetBool(trk_opt::LowProfile, false)),
        last > 0 ? static_cast<uint64_t>(last) : 0);
  }
  int32_t status =
      SaveXmlDocument(&file, static_cast<XmlDocumentI*>(inventory_.Get()), inventoryCopy_.get());
  if (status < 0) inventoryCopy_.reset();
  if (status >= 0 && replaced != nullptr) CloseReplacedInventory(std::move(replaced));
  TrkTrackerGUIC::ProcessMessages();
  if (status >= 0) {
    LogCode(kMsgTrkFinishedGenerating);
  } else {
    if (!IsCancelled()) PostWriteFailure(named, status);
    status = Posted(IsCancelled() ? kStatusTrackingCancelled : kStatusTrkRawInventory);
  }
  CompleteStep(status >= 0);
  return status;
}

int32_t TrkMSWTrackerC::Upload(BSTR /*path*/, KVXWYContextI* context) {
  RunUploadProgressC progress;
  return UploadInventory(ProgramFolder(), context, &progress);
}

bool TrkRegistryPhaseReadsPackages(TrkPreferencesC& preferences) {
  std::unique_ptr<StringArrayC> list(preferences.GetList(trk_opt::IncludeRegistryKey, true));
  if (list == nullptr || list->Count() == 0) return false;
  ConfigurationI* configuration = getConfiguration(1);
  ConfRegistryI* registry = configuration != nullptr ? configuration->GetRegistry() : nullptr;
  if (registry == nullptr) return false;
  constexpr std::string_view kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  for (uint32_t i = 0; i < list->Count(); ++i) {
    const StringC& entry = *list->At(i);
    const int32_t split = entry.Find(static_cast<uint32_t>('\\'));
    if (registry->RootKeyFromName(split >= 0 ? entry.Left(split) : entry) != HKEY_LOCAL_MACHINE) {
      continue;
    }
    std::string_view rest = split >= 0 ? entry.ToUtf8() + split + 1 : "";
    rest = rest.substr(0, rest.find_first_of("*?"));
    if (StartsWithIgnoringAsciiCase(kUninstall, rest) ||
        StartsWithIgnoringAsciiCase(rest, kUninstall)) {
      return true;
    }
  }
  return false;
}

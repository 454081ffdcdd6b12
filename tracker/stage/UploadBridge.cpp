// Loading the upload library and calling its export.
#include "tracker/stage/UploadBridge.h"

#include <optional>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "common/refcount/RefPtrM.h"
#include "common/text/ArgListC.h"
#include "common/trace/TraceVarRefC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/EnvPreferencesC.h"
#include "config/UploadFolders.h"
#include "config/names/PreferenceNames.h"
#include "foundation/context/KVXWYContextI.h"
#include "foundation/context/WYContextC.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/libraries/Libraries.h"
#include "os/paths/PathMapperC.h"
#include "os/process/ProcessStop.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/FileServiceC.h"
#include "tracker/TrkInstallation.h"

namespace {

TraceVarRefC g_uploadTrace("Tracker/Inventory/Upload");

void LogTracker(uint32_t code) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    // Log returns 0 in every case.
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code)),
                 "a log line that cannot be written has nowhere else to go");
  }
}

// The cause the upload library left in the buffer for its caller (the
// file, the server and why), taken out of it.
struct UploadCauseT {
  uint32_t code = 0;
  int32_t severity = 0;
  StringC text;
};
std::optional<UploadCauseT> TakeUploadCause(ErrBufI* errors) {
  std::optional<UploadCauseT> cause;
  if (errors == nullptr) return cause;
  for (int32_t i = errors->Count(); i-- > 0;) {
    ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(i));
    if (entry == nullptr) continue;
    const auto code = static_cast<int32_t>(entry->GetCode());
    if (code != kUplMsgUploadCause && code != kUplMsgNothingDelivered &&
        code != kUplMsgNoLocation && code != kUplMsgNothingDeliveredBecause &&
        code != kUplMsgNoLocationAnswered) {
      continue;
    }
    cause = UploadCauseT{entry->GetCode(), entry->GetSeverity(), entry->GetText()};
    errors->DeleteEntry(static_cast<uint32_t>(i));
    break;
  }
  return cause;
}

// The installation recorded elsewhere, where this run is not the
// installation's (it read none of its settings).
std::optional<trk_OtherInstallationT> OtherInstallationOfRun() {
  WYContextC* current = WYContextC::GetCurrent();
  EnvPreferencesC preferences(current != nullptr ? current->GetEnvironment() : nullptr);
  if (!preferences.GetBoolByName(StringC::Ascii("Remote"), false)) return std::nullopt;
  return trk_OtherInstallation(trk_RecordedInstallation());
}

// A location to upload to that a hive gives and this run passed over, for
// it counts as one of an agent that is not installed with no installation
// there to run instead: the cause to tell, and its words.
struct PassedOverLocationT {
  uint32_t code = 0;
  std::vector<std::string> words;
};
std::optional<PassedOverLocationT> PassedOverLocationOfRun() {
  WYContextC* current = WYContextC::GetCurrent();
  EnvPreferencesC preferences(current != nullptr ? current->GetEnvironment() : nullptr);
  if (!preferences.GetBoolByName(StringC::Ascii("Remote"), false)) return std::nullopt;
  const std::optional<trk_NotInstalledT> none = trk_NotInstalled(trk_RecordedInstallation());
  if (!none) return std::nullopt;
  const std::string file = trk_PassedOverSettings().locationFile;
  if (file.empty()) return std::nullopt;
  PassedOverLocationT location;
  switch (none->why) {
    case trk_NotInstalledE::kNoneRecorded:
      location.code = kTrkMsgLocationPassedOverNoneRecorded;
      location.words = {file, none->programFolder, none->ownRecord};
      break;
    case trk_NotInstalledE::kRecordUnread:
      location.code = kTrkMsgLocationPassedOverRecordUnread;
      location.words = {file, none->hive, none->programFolder, none->ownRecord};
      break;
    case trk_NotInstalledE::kRecordedFolderGone:
      location.code = kTrkMsgLocationPassedOverInstallationGone;
      location.words = {file, none->recorded, none->programFolder, none->ownRecord};
      break;
  }
  return location;
}

// A cause that tells where to give a password the server asked for, in a
// run that reads none of the installation's settings: what that run
// lacks and what to run instead, in place of settings it does not read.
StringC BesideAnotherInstallation(const StringC& cause) {
  const std::string asked = StatusDefaultText(kNetErrNoCredentialForServer);
  const size_t advice = asked.find(": set ");
  const std::string text = cause.ToStdString();
  const size_t at = advice != std::string::npos ? text.find(asked.substr(advice)) : advice;
  if (at == std::string::npos) return cause;
  const std::optional<trk_OtherInstallationT> other = OtherInstallationOfRun();
  if (!other) return cause;
  return StringC::Format(StringC(StatusDefaultText(kTrkMsgNoCredentialOtherInstallation), "utf8"),
                         ArgListC()
                             .Add(text.substr(0, at).c_str())
                             .Add(other->programFolder.c_str())
                             .Add(other->recorded.c_str())
                             .Add(other->installedProgram.c_str())
                             .Add(other->ownRecord.c_str()));
}

void AdvanceAndPump(void* data) {
  if (auto* progress = static_cast<UploadProgressI*>(data)) {
    progress->Advance();
    progress->PumpMessages();
  }
}

StringC LoadFailureText(const DynLoadC& library) {
  StringC text = library.ErrorText();
  return text.IsEmpty() ? StringC::Ascii("LoadLibrary failed.") : text;
}

void PostLoadFailure(const StringC& path, const DynLoadC& library) {
  PostError(static_cast<uint32_t>(kStatusLoadUploader), StatusDefaultText(kStatusLoadUploader),
            ArgListC(path).Add(LoadFailureText(library)));
}

}  // namespace

FileNameC GetUploadDirectory(const StringC& inventoryType, const StringC& rule, int32_t* status) {
  WYContextC* context = WYContextC::GetCurrent();
  EnvPreferencesC preferences(context != nullptr ? context->GetEnvironment() : nullptr);
  FileNameC folder;
  FileNameC upload;
  const int32_t placed = UploadRuleFolder(preferences, inventoryType, rule, &folder, &upload);
  if (placed < 0) {
    const std::string refused = folder.GetNormalizedName().ToStdString();
    const std::string within = upload.GetNormalizedName().ToStdString();
    (void)PostError(static_cast<uint32_t>(placed), StatusDefaultText(placed),
                    ArgListC().Add(refused.c_str()).Add(within.c_str()));
  }
  if (status != nullptr) *status = placed;
  return folder;
}

std::unique_ptr<DynLoadC> LoadUploaderLibraryFrom(const StringC& programFolder,
                                                  const StringC* directory) {
  StringC folder = programFolder.IsEmpty() ? StringC::Ascii(".") : programFolder;
  const StringC path = folder + StringC::Ascii("/") +
                       (directory != nullptr ? *directory + StringC::Ascii("/uploader")
                                             : StringC::Ascii("../Common/uploader"));
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  auto library = std::make_unique<DynLoadC>(path, true);
  if (library->IsLoaded()) return library;
  PostLoadFailure(path, *library);
  library.reset();
  const StringC plain = StringC::Ascii("uploader");
  library = std::make_unique<DynLoadC>(plain, true, kOsLoadSearchSystemPath);
  if (library->IsLoaded()) {
    if (errors != nullptr) errors->RecoverTo(mark);
  } else {
    PostLoadFailure(plain, *library);
  }
  return library;
}

int32_t UploadWithContextFrom(const StringC& programFolder, KVXWYContextI* context,
                              const StringC* directory) {
  if (context == nullptr) return kComInvalidArg;
  std::unique_ptr<DynLoadC> library = LoadUploaderLibraryFrom(programFolder, directory);
  if (!library->IsLoaded()) return kStatusLoadUploader;
  auto upload = reinterpret_cast<UplUploadWithContextFn>(library->GetSymbol(kUploadExportName));
  if (upload == nullptr) {
    const char* why = OsLibraryError();
    return static_cast<int32_t>(PostError(
        static_cast<uint32_t>(kStatusUploaderExport), StatusDefaultText(kStatusUploaderExport),
        ArgListC(kUploadExportName)
            .Add(StringC::FromUtf8(why != nullptr && *why != '\0'
                                       ? why
                                       : "The specified procedure could not be found."))));
  }
  return upload(context);
}

int32_t UploadWithContext(KVXWYContextI* context, const StringC* directory) {
  return UploadWithContextFrom(StringC::FromUtf8(ProgramFolder()), context, directory);
}

int32_t CallUploadLibrary(const StringC& programFolder, KVXWYContextI* context,
                          UploadBetweenCallsFn between, void* data, bool* analysisFailed) {
  if (analysisFailed != nullptr) *analysisFailed = false;
  ErrBufI* errors = getErrBuf(2);
  if (errors == nullptr) return kComUnexpected;
  errors->Report();
  WYContextC* current = WYContextC::GetCurrent();
  EnvPreferencesC preferences(current != nullptr ? current->GetEnvironment() : nullptr);
  const StringC uploadRule = StringC::Ascii("UploadRule");
  const StringC uploadRuleValue = StringC::Ascii("UploadRuleValue");
  preferences.SetValueByName(StringC::Ascii("UploadType"),
                             preferences.GetValueByName(StringC::Ascii("InventoryType"), true),
                             false);
  preferences.SetValueByName(StringC::Ascii("SourceRemove"), StringC::Ascii("True"), false);
  // The caller's context stays alive through both uploads.
  const RefPtrM<KVXWYContextI> held(context);

  preferences.SetValueByName(uploadRule, StringC::Ascii("Inventory"), false);
  preferences.SetValueByName(uploadRuleValue,
                             preferences.GetValueByName(StringC::Ascii("Inventory"), false), false);
  const int32_t inventory = UploadWithContextFrom(programFolder, context, nullptr);
  int32_t status = inventory == 0 ? 0 : kComFail;
  // A file the server refused for good stays queued, and holds back none
  // of the run's other files: the analysis goes all the same.
  if (status >= 0 || inventory == kNetDirRefusedForGood) {
    if (between != nullptr) between(data);
    // A run told to stop (or cancelled) once its inventory was delivered
    // starts no second upload: the analysis waits in its folder for the
    // next run.
    if (ProcessWaitsEnd()) return status;
    const StringC analysisRule = preferences.GetValueByName(env_name::SecurityAnalysis, false);
    // With the analysis off and no folder of analyses left from earlier
    // runs there is nothing to send: the rule is not run (it would only
    // warn of the missing folder).
    if (!preferences.GetBoolByName(StringC::Ascii("Security"), false)) {
      // A folder no run may queue in holds nothing of one either.
      FileNameC folder;
      const int32_t placed = UploadRuleFolder(
          preferences, preferences.GetValueByName(StringC::Ascii("InventoryType"), true),
          analysisRule, &folder);
      FileServiceI* files = GetFileService();
      if (placed < 0 || (files != nullptr && !files->IsDirectory(folder))) return status;
    }
    preferences.SetValueByName(uploadRule, StringC::Ascii("SecurityAnalysis"), false);
    preferences.SetValueByName(uploadRuleValue, analysisRule, false);
    // The inventory's cause outlasts the analysis's call, which reports and
    // clears the buffer as it goes.
    const std::optional<UploadCauseT> refused =
        inventory != 0 ? TakeUploadCause(errors) : std::nullopt;
    const int32_t analysis = UploadWithContextFrom(programFolder, context, nullptr);
    if (refused) errors->Add(refused->code, refused->severity, refused->text);
    if (analysisFailed != nullptr) *analysisFailed = analysis != 0 && inventory == 0;
    status = analysis == 0 && inventory == 0 ? 0 : kComFail;
  }
  return status;
}

int32_t UploadInventory(const StringC& programFolder, KVXWYContextI* context,
                        UploadProgressI* progress) {
  g_uploadTrace.Print("Started uploading inventory", ArgListC());
  LogTracker(kMsgStartedUploading);
  bool analysisFailed = false;
  int32_t status =
      CallUploadLibrary(programFolder, context, &AdvanceAndPump, progress, &analysisFailed);
  if (status == kComUnexpected) return status;
  if (status >= 0) {
    AdvanceAndPump(progress);
    LogTracker(kMsgFinishedUploading);
  } else if (progress != nullptr && progress->IsCancelled()) {
    status = static_cast<int32_t>(PostError(static_cast<uint32_t>(kStatusTrackingCancelled),
                                            StatusDefaultText(kStatusTrackingCancelled)));
  } else {
    ErrBufI* errors = getErrBuf(2);
    const std::optional<UploadCauseT> cause = TakeUploadCause(errors);
    const int32_t failed = analysisFailed ? kStatusUploadAnalysis : kStatusUploadInventory;
    status =
        static_cast<int32_t>(PostError(static_cast<uint32_t>(failed), StatusDefaultText(failed)));
    LogTracker(kMsgUnableToUpload);
    // What the user can act on comes last: on the standard error and as
    // the log's last error. No location, where the run read none of the
    // installation's settings because it is not the installation's
    // program, is told as that.
    const bool noLocation = cause && cause->code == static_cast<uint32_t>(kUplMsgNoLocation);
    const std::optional<trk_OtherInstallationT> other =
        noLocation ? OtherInstallationOfRun() : std::nullopt;
    const std::optional<PassedOverLocationT> passedOver =
        noLocation && !other ? PassedOverLocationOfRun() : std::nullopt;
    // A hive the run did not read (damaged, or closed to its account) may
    // be the one that gives the location: it is named, with why.
    const std::string unreadHives =
        noLocation && !other && !passedOver ? trk_UnreadHives() : std::string();
    if (!unreadHives.empty()) {
      (void)PostError(static_cast<uint32_t>(kTrkMsgNoLocationHiveNotRead),
                      StatusDefaultText(kTrkMsgNoLocationHiveNotRead),
                      ArgListC().Add(unreadHives.c_str()));
    } else if (passedOver) {
      ArgListC args;
      for (const std::string& word : passedOver->words) args.Add(word.c_str());
      (void)PostError(passedOver->code, StatusDefaultText(static_cast<int32_t>(passedOver->code)),
                      args);
    } else if (other) {
      (void)PostError(static_cast<uint32_t>(kTrkMsgNoLocationOtherInstallation),
                      StatusDefaultText(kTrkMsgNoLocationOtherInstallation),
                      ArgListC()
                          .Add(other->programFolder.c_str())
                          .Add(other->recorded.c_str())
                          .Add(other->installedProgram.c_str())
                          .Add(other->ownRecord.c_str()));
    } else if (cause && errors != nullptr) {
      errors->Add(cause->code, cause->severity, BesideAnotherInstallation(cause->text));
    }
  }
  if (progress != nullptr) progress->CompleteStep(status >= 0);
  g_uploadTrace.Print("Finished uploading inventory", ArgListC());
  return status;
}

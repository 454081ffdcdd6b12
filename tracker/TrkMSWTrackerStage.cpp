// The tracker's file stage: the inventory file, the delta against the
// previous one, and the copy or compressed copy that waits for the upload.
//
// The inventory file is the base of later deltas, so it is never left
// truncated or half-written, and it is never a full inventory the upload
// folder did not get: documents are written whole through a temporary
// file, a full inventory (and the full document a non-incremental delta
// keeps in case the delta fails) is written aside and takes the base's
// place only once its upload file waits, and an incremental run that fails
// before its upload file exists puts the previous base back.
#include <unistd.h>

#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/refcount/RefPtrM.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/FileNameParts.h"
#include "config/options/TrackerOptions.h"
#include "foundation/errors/ErrorPosting.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_StringManagerC.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/FileServiceC.h"
#include "platform/RegularFileC.h"
#include "tracker/RunNameMark.h"
#include "tracker/TrkMSWTrackerC.h"
#include "tracker/TrkPreferencesC.h"
#include "tracker/inventory/TrkInventoryC.h"
#include "tracker/inventory/TrkPreviousInventoryC.h"
#include "tracker/plugin/AutomationText.h"
#include "tracker/stage/GzipFile.h"
#include "tracker/stage/StageLeftovers.h"
#include "tracker/stage/UploadBridge.h"
#include "tracker/track/TrkTrackerGUIC.h"
#include "xml/RegularXmlFile.h"
#include "xml/XmlOutputStreamC.h"
#include "xml/XmlParserC.h"

namespace {

void LogStage(uint32_t code, const char* first = "", const char* second = "") {
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code), first, second),
                 "a log line that cannot be written has nowhere else to go");
  }
}

void ShowStageText(uint32_t code, const std::string& first, const std::string& second) {
  TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance();
  if (gui == nullptr || gui->GetManager() == nullptr) return;
  ngi_OutputStringC text;
  ngi_FormatCodeMessage(gui->GetManager()->GetStringManager(), &text, nullptr, code,
                        StatusDefaultText(code), first.c_str(), second.c_str());
  gui->SetProgressText(&text);
}

void CompleteStageStep(bool success) {
  if (TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance()) gui->CompleteStep(success);
}

// Why no delta could be made against the previous inventory, from the
// status of GenerateDelta (mostly that of reading the file).
std::string DeltaFailureText(int32_t status) {
  if (status == kXmlStatusOpenFile) return "it is not a regular file";
  if (status == kXmlStatusStartTagTooLong) {
    return "an element's start tag (its name and attributes) is longer than " +
           std::to_string(kTrkPreviousStartTagBytes) + " bytes";
  }
  if ((static_cast<uint32_t>(status) & 0xFFFF0000u) == static_cast<uint32_t>(kXmlStatusSyntax)) {
    return "it is not well-formed XML (parser error " + std::to_string(status & 0xFFFF) + ")";
  }
  if (const char* text = ErrnoTextOfStatus(status)) return text;
  char code[32];
  std::snprintf(code, sizeof code, "status 0x%08X", static_cast<unsigned>(status));
  return code;
}

// What a failure status says, for a message.
std::string CauseOf(int32_t status) {
  if (const char* text = ErrnoTextOfStatus(status)) return text;
  std::string cause = FormatSystemMessage(static_cast<uint32_t>(status)).ToStdString();
  if (cause.empty()) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
    cause = code;
  }
  return cause;
}

// Posts that file could not be written, and why; returns the status that
// ends the stage.
int32_t PostStageWriteFailure(const FileNameC& file, const std::string& cause) {
  const std::string name = file.GetNormalizedName().ToStdString();
  (void)PostError(static_cast<uint32_t>(kTrkStatusWriteFailed),
                  StatusDefaultText(kTrkStatusWriteFailed),
                  ArgListC().Add(name.c_str()).Add(cause.c_str()));
  return kTrkStatusWriteFailed;
}

// A rename of the stage (which posts nothing itself) that failed: posted
// as a failure to write the file it was to make, so the run's end says
// what went wrong.
int32_t PostRenameFailure(const FileNameC& from, const FileNameC& to, int32_t status) {
  return PostStageWriteFailure(to, "'" + from.GetNormalizedName().ToStdString() +
                                       "' could not be renamed to it: " + CauseOf(status));
}

int32_t PostStage(uint32_t code) {
  return static_cast<int32_t>(PostErrorText(code, StatusDefaultText(code)));
}

std::string BaseName(const FileNameC& file) {
  const std::string path = file.GetNormalizedName().ToStdString();
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new empty file "vrd<number><suffix>" in directory; null when none can
// be made.
std::unique_ptr<FileNameC> MakeUnique(FileServiceI& service, const FileNameC& directory,
                                      const StringC& suffix) {
  return std::unique_ptr<FileNameC>(
      service.CreateUniqueFile(&directory, StringC::Ascii("vrd"), suffix, true));
}

// A file of the stage's own beside the inventory (a full inventory written
// aside, the previous one moved out of its way): where none can be made,
// the run fails as a write of the inventory file would, naming that file
// and why; the lines of the attempt, which name a file the user never
// asked for, are dropped. Null with *status set then.
std::unique_ptr<FileNameC> MakeAside(FileServiceI& service, const FileNameC& directory,
                                     const StringC& suffix, const FileNameC& inventoryFile,
                                     int32_t* status) {
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  std::unique_ptr<FileNameC> aside = MakeUnique(service, directory, suffix);
  if (aside != nullptr) return aside;
  int32_t cause = kComFail;
  for (int32_t i = 0; errors != nullptr && i < errors->Count(); ++i) {
    ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(i));
    if (entry == nullptr || entry->GetOccurrence() < mark) continue;
    const auto code = static_cast<int32_t>(entry->GetCode());
    if (ErrnoTextOfStatus(code) != nullptr) {
      cause = code;
      break;
    }
  }
  if (errors != nullptr) errors->RecoverTo(mark);
  *status = PostStageWriteFailure(inventoryFile, CauseOf(cause));
  return nullptr;
}

// 0 when the upload file's name is one component (or empty): the file
// lies in the upload folder, where the upload reads it. Otherwise posts
// the name and the folder and returns 0xE0BD0353, which ends the stage.
int32_t CheckUploadName(const FileNameC& uploadDirectory, const StringC& name) {
  const std::string text = name.ToStdString();
  const bool drive = text.size() >= 2 && text[1] == ':' &&
                     ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
  // An empty name is the caller's to refuse.
  if (text.empty() ||
      (text != "." && text != ".." && !drive && text.find_first_of("/\\") == std::string::npos)) {
    return 0;
  }
  const std::string folder = uploadDirectory.GetNormalizedName().ToStdString();
  (void)PostError(static_cast<uint32_t>(kTrkStatusUploadFileOutside),
                  StatusDefaultText(kTrkStatusUploadFileOutside),
                  ArgListC().Add(text.c_str()).Add(folder.c_str()));
  return kTrkStatusUploadFileOutside;
}

// The system path of an agent file name; empty when it does not map.
std::string SystemPathOf(const FileNameC& file) {
  std::string path;
  if (Platform().PathMapper().MapName(file.GetNormalizedName().ToStdString(), &path) !=
      kErrorSuccess) {
    return std::string();
  }
  return path;
}

// Removes what a killed run left of its writes: the temporaries of the
// inventory file beside it, the full document a delta keeps aside in the
// inventory directory (with its temporaries), the delta, the kept
// previous inventory and the security analysis document in the temporary
// folder, and the compression target
// in the upload folder. The run holds the single-instance lock, so no
// other run of the account writes there now.
void RemoveLeftovers(const FileNameC& inventoryFile, const FileNameC& inventoryDirectory,
                     const FileNameC& tempDirectory, const FileNameC& uploadDirectory,
                     const StringC& extension, const StringC& compressedExtension) {
  const std::string ending = extension.ToStdString();
  const std::string temp = SystemPathOf(tempDirectory);
  const std::string file = SystemPathOf(inventoryFile);
  const size_t slash = file.rfind('/');
  if (slash != std::string::npos) {
    const std::string base = file.substr(slash + 1);
    const std::string folder = slash == 0 ? std::string("/") : file.substr(0, slash);
    const std::string directory = SystemPathOf(inventoryDirectory);
    if (directory.empty() || directory == folder) {
      RemoveStageLeftovers(folder, base, ending);
    } else {
      RemoveStageLeftovers(folder, base, std::string_view());
      RemoveStageLeftovers(directory, base, ending);
    }
  }
  if (!temp.empty()) {
    RemoveStageLeftovers(temp, std::string_view(), ending);
    RemoveAnalysisLeftovers(temp);
  }
  const std::string upload = SystemPathOf(uploadDirectory);
  if (!upload.empty()) {
    RemoveCompressionLeftovers(upload, ending, compressedExtension.ToStdString());
  }
}

// Reads a kept base as the delta reads the previous inventory, only to
// learn whether it is a whole document: entity references other than the
// predefined ones expand to nothing, and a start tag past the delta's
// bound ends the read.
class WholeDocumentCheckC : public XmlExpatParserC {
 public:
  WholeDocumentCheckC() : XmlExpatParserC(nullptr) {
    ReportEntityReferences();
    LimitStartTags(kTrkPreviousStartTagBytes);
  }
  int HandleEntityReference(bool, const char*, char** text, int* length) override {
    *text = nullptr;
    *length = 0;
    return 0;
  }
  bool LeavesPredefinedEntitiesToExpat() const override { return true; }
};

// Why the file at path (a system path) is no whole inventory document:
// "it is empty", "it is not well-formed XML (parser error 5)"; empty when
// it is one.
std::string WhyNotWholeDocument(const std::string& path) {
  RegularFileC file;
  if (!file.OpenSystemPath(path)) return "it is not a regular file";
  if (file.Size() == 0) return "it is empty";
  WholeDocumentCheckC check;
  const int32_t status = ParseRegularXmlFile(file, &check);
  return status == 0 ? std::string() : DeltaFailureText(status);
}

// Puts back the previous inventory a killed incremental delta run kept
// aside in the temporary folder: that run's delta never reached the upload
// folder (a run deletes the kept base once its upload file waits there),
// so the server's base is the kept one, and its own inventory goes. Only
// a whole document is put back: a run killed between making the kept
// base's name and moving the inventory onto it left an empty file, which
// is removed (as is a damaged one) and the inventory stays. The run holds
// the single-instance lock, so no other run of the account keeps one
// there now.
void RestoreKeptBase(FileServiceI& service, const FileNameC& inventoryFile,
                     const FileNameC& tempDirectory, const StringC& extension) {
  const std::string temp = SystemPathOf(tempDirectory);
  if (temp.empty()) return;
  // The oldest whole one; each that is not goes.
  for (int tries = 0; tries < 16; ++tries) {
    const std::string kept = FindKeptBase(temp, extension.ToStdString());
    if (kept.empty()) return;
    const FileNameC keptFile(&tempDirectory, StringC(kept.c_str(), "system-8"));
    const std::string why = WhyNotWholeDocument(temp + "/" + kept);
    if (why.empty()) {
      if (service.Rename(keptFile, inventoryFile) != 0) return;
      LogStage(kTrkMsgKeptBaseRestored, (temp + "/" + kept).c_str(),
               inventoryFile.GetNormalizedName().ToStdString().c_str());
      return;
    }
    // FindKeptBase named a plain file of the account: the name goes.
    if (unlink((temp + "/" + kept).c_str()) != 0) return;
    if (log_LogManagerI* log = log_GetLogManager()) {
      const std::string inventory = inventoryFile.GetNormalizedName().ToStdString();
      IgnoreStatus(
          log->Log('G', 0, kTrkMsgKeptBaseNotWhole, StatusDefaultText(kTrkMsgKeptBaseNotWhole),
                   (temp + "/" + kept).c_str(), why.c_str(), inventory.c_str()),
          "a log line that cannot be written has nowhere else to go");
    }
  }
}

}  // namespace

int32_t TrkMSWTrackerC::WriteFiles(KVXWYTInventoryI* inventory) {
  TrkPreferencesC preferences;
  const bool compress = preferences.GetBool(trk_opt::Compress, false);
  if (!preferences.GetBool(trk_opt::IncludeMachineInventory, false) &&
      !preferences.GetBool(trk_opt::IncludeUserInventory, false)) {
    CompleteStageStep(true);
    if (compress) CompleteStageStep(true);
    return 0;
  }
  StringC fileName =
      ExpandFileNameText(preferences, preferences.GetValue(trk_opt::InventoryFile, false));
  const StringC job = preferences.GetValue(trk_opt::job, true);
  if (!job.IsEmpty()) fileName = job + StringC::Ascii("_") + fileName;
  const FileNameC inventoryDirectory(preferences.GetValue(trk_opt::InventoryDirectory, true));
  if (fileName.IsEmpty()) return kComFail;
  inventoryFile_ = std::make_unique<FileNameC>(&inventoryDirectory, fileName);
  FileServiceI* service = GetFileService();
  if (service == nullptr) return kComFail;
  const FileNameC& inventoryFile = *inventoryFile_;
  const StringC extension = preferences.GetValue(trk_opt::InventoryExtension, true);
  const FileNameC tempDirectory(preferences.GetValueByName(StringC::Ascii("TempDirectory"), true));
  // A folder the upload would not read (outside the upload folder) fails
  // the run before anything is written or removed.
  int32_t placed = 0;
  const FileNameC uploadDirectory =
      GetUploadDirectory(preferences.GetValue(trk_opt::InventoryType, true),
                         preferences.GetValue(trk_opt::Inventory, false), &placed);
  if (placed < 0) return placed;
  const StringC compressedExtension = preferences.GetValue(trk_opt::CompressedExtension, true);
  RestoreKeptBase(*service, inventoryFile, tempDirectory, extension);
  RemoveLeftovers(inventoryFile, inventoryDirectory, tempDirectory, uploadDirectory, extension,
                  compressedExtension);
  // A name that would put the upload file elsewhere fails the run before
  // anything is written: the base of the next delta stays what the server
  // has.
  {
    const StringC name =
        ExpandFileNameText(preferences, preferences.GetValue(trk_opt::UploadFile, false));
    const int32_t named = CheckUploadName(
        uploadDirectory, compress ? name + StringC::Ascii(".") + compressedExtension : name);
    if (named < 0) return named;
  }

  bool difference = preferences.GetBool(trk_opt::Difference, false);
  if (difference && !service->Exists(inventoryFile)) {
    preferences.SetValue(trk_opt::Difference, StringC::Ascii("False"), false);
    difference = false;
  }
  const bool incremental = preferences.GetBool(trk_opt::IncrementalDiff, false);
  const StringC inventorySuffix = StringC::Ascii(".") + extension;

  int32_t status = 0;
  if (difference && incremental) {
    rawCopy_ = MakeUnique(*service, tempDirectory, StringC::Ascii(".base") + inventorySuffix);
    if (rawCopy_ == nullptr) {
      status = kComFail;
    } else if (const int32_t renamed = service->Rename(inventoryFile, *rawCopy_); renamed != 0) {
      status = PostRenameFailure(inventoryFile, *rawCopy_, renamed);
    }
  }
  if (status >= 0 && !difference) {
    // A full inventory is written aside: it becomes the base of later
    // deltas only once it waits in the upload folder, so a run killed or
    // failing before leaves no base the server never got.
    ShowStageText(kMsgTrkTextGenerating, inventoryFile.GetNormalizedName().ToStdString(), "");
    for (const FileNameC& folder : {inventoryDirectory, inventoryFile.GetParent()}) {
      IgnoreStatus(service->CreateDirectory(folder, true),
                   "the write into the folder that follows reports a missing one");
    }
    // A folder in the inventory's place keeps it from taking its name,
    // as it keeps a file from being opened there.
    if (service->IsDirectory(inventoryFile)) {
      status = PostStageWriteFailure(inventoryFile, CauseOf(HresultFromWin32(kErrorAccessDenied)));
    } else {
      fullCopy_ = MakeAside(*service, inventoryDirectory, inventorySuffix, inventoryFile, &status);
    }
    if (fullCopy_ != nullptr) {
      BSTR path = NewBstr(fullCopy_->GetNormalizedName());
      // The file compressed: its copy is made while it is written.
      copyInventory_ = compress;
      status = outer_->Generate(inventory, path, context_);
      copyInventory_ = false;
      SysFreeString(path);
    }
  } else if (status >= 0 && incremental) {
    ShowStageText(kMsgTrkTextGenerating, inventoryFile.GetNormalizedName().ToStdString(), "");
    BSTR path = NewBstr(inventoryFile.GetNormalizedName());
    status = outer_->Generate(inventory, path, context_);
    SysFreeString(path);
  } else if (status >= 0) {
    CompleteStageStep(true);
    // The delta takes entities out of the document, so the full document is
    // kept first: it is what goes out if the delta fails.
    fullCopy_ = MakeUnique(*service, inventoryDirectory, inventorySuffix);
    const int32_t saved =
        fullCopy_ != nullptr
            ? SaveXmlDocument(fullCopy_.get(), static_cast<XmlDocumentI*>(inventory_.Get()))
            : kComFail;
    if (saved != 0) {
      if (fullCopy_ != nullptr) PostWriteFailure(*fullCopy_, saved);
      status = PostStage(kStatusTrkRawInventory);
    }
  }

  const FileNameC* handOn = !difference && fullCopy_ != nullptr ? fullCopy_.get() : &inventoryFile;
  if (status >= 0 && difference) {
    deltaFile_ = MakeUnique(*service, tempDirectory, inventorySuffix);
    if (deltaFile_ == nullptr) {
      status = kComFail;
    } else if (WriteDelta(incremental ? *rawCopy_ : inventoryFile, *deltaFile_) >= 0) {
      handOn = deltaFile_.get();
      if (fullCopy_ != nullptr) {
        IgnoreStatus(service->Delete(fullCopy_.get(), true, false),
                     "clean-up: a file left behind changes no result");
        fullCopy_.reset();
      }
    } else {
      if (!deltaFailure_.empty()) {
        LogStage(kTrkMsgDeltaBaseUnread, inventoryFile.GetNormalizedName().ToStdString().c_str(),
                 deltaFailure_.c_str());
      }
      LogStage(kMsgTrkDeltaReverted);
      preferences.SetValue(trk_opt::Difference, StringC::Ascii("False"), false);
      difference = false;
      if (fullCopy_ != nullptr) handOn = fullCopy_.get();
      status = 0;
    }
  }
  // The document is written and its delta made: what is left of the stage
  // works on files, while the entities are freed.
  ReleaseInventory();
  if (!difference) {
    preferences.SetValue(trk_opt::Generation, StringC::Ascii("Full"), false);
    // The count starts again after a full inventory, whatever generation
    // this run took: the mark says so before anything is queued.
    EndRunGeneration();
  }

  LogStage(kMsgStartedUploading);
  if (status >= 0) {
    if (!difference) {
      LogStage(kMsgTrkFullInventory);
    } else {
      const std::string generation = preferences.GetValue(trk_opt::Generation, true).ToStdString();
      const std::string most = preferences.GetValue(trk_opt::GenerationMax, true).ToStdString();
      LogStage(kMsgTrkDeltaInventory, generation.c_str(), most.c_str());
    }
  }
  StringC uploadName =
      ExpandFileNameText(preferences, preferences.GetValue(trk_opt::UploadFile, false));
  if (status >= 0)
    IgnoreStatus(service->CreateDirectory(uploadDirectory, true),
                 "the write into the folder that follows reports a missing one");
  // A full inventory kept aside takes the previous one's place only once
  // it waits in the upload folder; the previous one moves out of the way
  // just before (to a name of the stage's own, which the next run removes
  // with the other leftovers). So a run killed on the way leaves either
  // the base the server has or none at all, and the next run then makes a
  // full inventory, never a delta against one the server never got.
  const bool fullHandedOn = fullCopy_ != nullptr && handOn == fullCopy_.get();
  std::unique_ptr<FileNameC> previousAside;
  const auto setPreviousAside = [&]() -> int32_t {
    if (!fullHandedOn || !service->Exists(inventoryFile)) return 0;
    int32_t made = 0;
    previousAside = MakeAside(*service, inventoryDirectory, inventorySuffix, inventoryFile, &made);
    if (previousAside == nullptr) return made;
    const int32_t renamed = service->Rename(inventoryFile, *previousAside);
    if (renamed == 0) return 0;
    const int32_t failed =
        PostStageWriteFailure(inventoryFile, "the previous one could not be moved to '" +
                                                 previousAside->GetNormalizedName().ToStdString() +
                                                 "': " + CauseOf(renamed));
    IgnoreStatus(service->Delete(previousAside.get(), true, false),
                 "clean-up: a file left behind changes no result");
    previousAside.reset();
    return failed;
  };

  if (status >= 0 && compress) {
    if (TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance()) {
      gui->SetProgressRange(service->GetSize(*handOn, nullptr) / 256);
    }
    compressTarget_ = MakeUnique(
        *service, uploadDirectory,
        inventorySuffix + StringC::Ascii(".") + compressedExtension + StringC::Ascii(".tmp"));
    if (compressTarget_ == nullptr) status = kComFail;
    // Another run that cleans the folder meanwhile leaves it alone.
    std::optional<WriterHoldC> hold;
    if (compressTarget_ != nullptr) hold.emplace(*compressTarget_);
    if (status >= 0) {
      // A full inventory written aside is shown by the name it takes.
      ShowStageText(kMsgTrkTextCompressing, BaseName(fullHandedOn ? inventoryFile : *handOn),
                    BaseName(*compressTarget_));
      status = Compress(*handOn, *compressTarget_);
    }
    uploadName = uploadName + StringC::Ascii(".") + compressedExtension;
    if (status >= 0 && uploadName.IsEmpty()) status = kComFail;
    if (status >= 0) status = CheckUploadName(uploadDirectory, uploadName);
    if (status >= 0) status = setPreviousAside();
    if (status >= 0) {
      const FileNameC uploadFile(&uploadDirectory, uploadName);
      const int32_t renamed = service->Rename(*compressTarget_, uploadFile);
      if (renamed != 0) status = PostRenameFailure(*compressTarget_, uploadFile, renamed);
    }
    CompleteStageStep(status >= 0);
  } else if (status >= 0) {
    status = CheckUploadName(uploadDirectory, uploadName);
    if (status >= 0 && !uploadName.IsEmpty()) status = setPreviousAside();
    if (status >= 0 &&
        (uploadName.IsEmpty() ||
         service->Copy(*handOn, FileNameC(&uploadDirectory, uploadName), nullptr, nullptr) != 0)) {
      status = kComFail;
    }
  }
  if (status >= 0) {
    uploadFileMade_ = true;
    // The upload file waits: the previous inventory is no base any more.
    // It goes at once, so a run killed from here on leaves none that the
    // next run would put back.
    if (rawCopy_ != nullptr) {
      IgnoreStatus(service->Delete(rawCopy_.get(), true, false),
                   "a base left behind is put back once: its changes are sent again, none lost");
      rawCopy_.reset();
    }
    const FileNameC uploadFile(&uploadDirectory, uploadName);
    // Older inventories a full one replaces go once the new one waits.
    if (!difference &&
        preferences.GetValueByName(StringC::Ascii("UploadDirectory"), true).IsEmpty()) {
      std::vector<std::string> removed;
      IgnoreStatus(CleanUploadDirectory(*service, uploadDirectory, uploadFile, extension,
                                        compressedExtension, &removed),
                   "files left from an earlier run change nothing sent now");
      TellUploadsReplaced(uploadDirectory, removed, "the full inventory this run queues there");
    }
    if (previousAside != nullptr) {
      // Held open while it goes, and closed on a thread of its own: the
      // stage does not wait for its blocks to be freed.
      auto held = std::make_unique<RegularFileC>();
      if (!held->Open(previousAside->GetName())) held.reset();
      IgnoreStatus(service->Delete(previousAside.get(), true, false),
                   "a previous inventory left aside is removed by the next run");
      if (held != nullptr) CloseReplacedInventory(std::move(held));
    }
    if (fullCopy_ != nullptr && service->Rename(*fullCopy_, inventoryFile) == 0) fullCopy_.reset();
  } else if (previousAside != nullptr) {
    // Nothing waits: the previous base stays.
    IgnoreStatus(service->Rename(*previousAside, inventoryFile),
                 "a previous inventory left aside is removed by the next run, which then makes a "
                 "full inventory");
  } else if (rawCopy_ != nullptr && service->Exists(*rawCopy_)) {
    // The server never gets this run's changes: the previous base stays.
    if (service->Rename(*rawCopy_, inventoryFile) == 0) rawCopy_.reset();
  }
  return status;
}

int32_t TrkMSWTrackerC::WriteDelta(const FileNameC& previous, const FileNameC& output) {
  if (inventory_ == nullptr) return kComFail;
  RefPtrM<KVXWYTInventoryI> delta;
  int32_t status = inventory_->GenerateDelta(&previous, delta.Out());
  deltaFailure_ = status < 0 ? DeltaFailureText(status) : std::string();
  if (status >= 0 && delta) {
    if (FileServiceI* service = GetFileService()) {
      IgnoreStatus(service->CreateDirectory(output.GetParent(), true),
                   "the write into the folder that follows reports a missing one");
    }
    const int32_t saved = SaveXmlDocument(
        &output, static_cast<XmlDocumentI*>(static_cast<TrkInventoryC*>(delta.Get())));
    if (saved != 0) {
      PostWriteFailure(output, saved);
      status = kComFail;
    }
  } else if (status >= 0) {
    status = kComFail;
  }
  TrkTrackerGUIC::ProcessMessages();
  if (status < 0) {
    status = PostStage(kStatusTrkRawInventory);
  } else if (TrkTrackerGUIC::IsCancelled()) {
    status = PostStage(kStatusTrackingCancelled);
  }
  return status;
}

void TrkMSWTrackerC::PostWriteFailure(const FileNameC& file, int32_t status) {
  PostStageWriteFailure(file, CauseOf(status));
}

int32_t TrkMSWTrackerC::Compress(const FileNameC& source, const FileNameC& target) {
  LogStage(kMsgTrkStartedCompressing);
  if (source.GetNormalizedName().IsEmpty() || target.GetNormalizedName().IsEmpty()) {
    return kComFail;
  }
  // In the background one thread compresses; else as many as digest files.
  const bool lowProfile = TrkPreferencesC().GetBool(trk_opt::LowProfile, false);
  // The copy made while the inventory was written serves for that file.
  GzipCopyC* copy = inventoryCopy_ != nullptr && fullCopy_ != nullptr &&
                            source.GetNormalizedName() == fullCopy_->GetNormalizedName()
                        ? inventoryCopy_.get()
                        : nullptr;
  int32_t status = GzipInventoryFile(Platform().PathMapper(), source, target,
                                     CompressionWorkers(lowProfile), copy);
  inventoryCopy_.reset();
  TrkTrackerGUIC::ProcessMessages();
  if (status >= 0) {
    LogStage(kMsgTrkFinishedCompressing);
  } else if (TrkTrackerGUIC::IsCancelled()) {
    status = PostStage(kStatusTrackingCancelled);
  }
  return status;
}

void TrkMSWTrackerC::ReleaseInventory() {
  if (inventoryReleased_.valid()) return;
  TrkInventoryC* inventory = inventory_.Detach();
  if (inventory == nullptr) return;
  try {
    inventoryReleased_ = std::async(std::launch::async, [inventory] { inventory->Release(); });
  } catch (const std::system_error&) {
    inventory->Release();
  }
}

void TrkMSWTrackerC::CloseReplacedInventory(std::unique_ptr<RegularFileC> replaced) {
  if (replacedClosed_.valid()) replacedClosed_.wait();
  try {
    replacedClosed_ =
        std::async(std::launch::async, [file = std::move(replaced)]() mutable { file.reset(); });
  } catch (const std::system_error&) {
    // Closed with the task that never ran.
  }
}

void TrkMSWTrackerC::DeleteStageFiles() {
  FileServiceI* service = GetFileService();
  for (std::unique_ptr<FileNameC>* file : {&rawCopy_, &deltaFile_, &compressTarget_, &fullCopy_}) {
    if (*file != nullptr && service != nullptr)
      IgnoreStatus(service->Delete(file->get(), true, false),
                   "clean-up: a file left behind changes no result");
    file->reset();
  }
  inventoryCopy_.reset();
}

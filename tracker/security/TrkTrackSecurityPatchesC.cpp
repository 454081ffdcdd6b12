// The security step of a run and the choice of the results object.
#include "tracker/security/TrkTrackSecurityPatchesC.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "common/refcount/RefPtrM.h"
#include "common/text/ArgListC.h"
#include "common/trace/TraceVarRefC.h"
#include "config/FileNameParts.h"
#include "config/names/PreferenceNames.h"
#include "config/options/SharedOptions.h"
#include "config/options/TrackerOptions.h"
#include "foundation/system/ElfVersionNote.h"
#include "os/libraries/Libraries.h"
#include "os/status/IgnoreStatus.h"
#include "packages/compare/lod_PkgComparerC.h"
#include "platform/FileServiceC.h"
#include "tracker/plugin/WylContextC.h"
#include "tracker/security/SecurityAnalysisDocument.h"
#include "tracker/security/SecurityLibraryFiles.h"
#include "tracker/security/SecurityPatchInformationC.h"
#include "tracker/security/SecurityTargets.h"
#include "tracker/stage/UploadBridge.h"
#include "tracker/track/TrkTrackerGUIC.h"

namespace {

// Runs one security analysis and turns its results into a file in the upload directory. Track gets
// a results object from AcquireSecurityAnalysis, lets it analyse, has WriteAnalysisFile put the
// document into a temporary file and hands that file to StoreAnalysisFile. One status runs through
// these steps: a negative value skips the writing and storing that follow, but not the clean-up.
// The two scan times are members because Track sets them and AddHeader reads them, so both must be
// set before the document is written.
TraceVarRefC g_trace("Tracker/Packages");

void Trace(const char* line) {
  if (g_trace.IsEnabled()) g_trace.Print("%s\n", ArgListC(line));
}

// readlink does not end the text with a null byte, so the string is built from the returned
// length. A failed call gives an empty string.
std::string RunningProgram() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// lstat looks at the entry itself, so a link whose target is gone still counts as present.
// AcquireSecurityAnalysis then stays with that entry and does not go on to the install folder.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

VrdSecurityAnalysisI* BuiltIn() { return &SecurityPatchInformationC::Instance(); }

// Joins the log line and the fallback, so that a refusal is a single return. A library that is
// simply absent, or not newer, goes straight to BuiltIn and leaves no log line.
VrdSecurityAnalysisI* NotUsed(const std::string& library, const char* why) {
  LogSecurity('S', kSecMsgLibraryNotUsed, library.c_str(), why);
  return BuiltIn();
}

void Progress() {
  if (TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance()) {
    gui->StepProgress();
    TrkTrackerGUIC::ProcessMessages();
  }
}

}  // namespace

// Looks beside the program first, then in the install folder, and stops at the first library
// found: if that one is refused, the other place is not tried. The checks on the file come before
// LoadForProcess because loading a shared library can already run code in it.
VrdSecurityAnalysisI* AcquireSecurityAnalysis(const std::string& programFile) {
  const std::string program = programFile.empty() ? RunningProgram() : programFile;
  // For "/opt/agent/bin/tracker" the folder is "/opt/agent/bin" and the first candidate
  // "/opt/agent/bin/marlhaven.so".
  const std::string programFolder = program.substr(0, program.find_last_of('/'));
  std::string base = programFolder;
  std::string library = programFolder + "/marlhaven.so";
  if (!Exists(library)) {
    // From here base must name the install folder, because WhyNotLoadable later judges the library
    // together with the folder it was found in.
    base.clear();
    const StringC install = SecurityInstallFolder();
    if (install.IsEmpty() || !SecurityLinuxPath(FileNameC(install), &base)) return BuiltIn();
    library = base + "/marlhaven.so";
    if (!Exists(library)) return BuiltIn();
  }
  ElfVersionInfoT libraryVersion;
  if (ReadElfVersionNote(library.c_str(), &libraryVersion) != 0) {
    return NotUsed(library, "it has no readable version note");
  }
  ElfVersionInfoT programVersion;
  // A program without a readable note is no error: the comparison below then gets a null pointer
  // instead of its text.
  const bool programHasVersion = ReadElfVersionNote(program.c_str(), &programVersion) == 0;
  const std::string programText = programVersion.NumbersText();
  const std::string libraryText = libraryVersion.NumbersText();
  // The program's version is the first argument, so "older" speaks of the program: program 3.1
  // with library 3.2 goes on, while 3.1 with 3.1 keeps the built-in object.
  lod_PkgComparerC comparer;
  // Only a library newer than the program (or than a program without
  // version) replaces the built-in analysis.
  if (comparer.CompareVersions(programHasVersion ? programText.c_str() : nullptr,
                               libraryText.c_str()) != kLodVersionOlder) {
    return BuiltIn();
  }
  if (const char* why = WhyNotLoadable(base, library)) return NotUsed(library, why);
  OsLibraryT* loaded = LoadForProcess(library);
  if (loaded == nullptr) return NotUsed(library, OsLibraryError());
  const StringC shown = StringC::FromUtf8(library);
  // Logged before the export is looked up, so a library that loads but lacks the export or gives
  // no object leaves two lines: this one and the refusal.
  LogSecurity('S', kSecMsgLoadingLibrary, &shown);
  // The compiler cannot check this cast. The function type in VrdSecurityAnalysisI.h has to match
  // what the library really exports.
  auto* get = reinterpret_cast<VrdGetSecurityPatchInformationFn>(
      OsGetProcAddress(loaded, kVrdLibraryExport));
  if (get == nullptr) return NotUsed(library, "it has no export VrdGetSecurityPatchInformation");
  // The context lives as long as the library holds a reference of its own.
  VrdSecurityAnalysisI* results = get(RefPtrM<WylContextC>(new WylContextC()).Get());
  if (results == nullptr) return NotUsed(library, "it returned no analysis object");
  return results;
}

TrkTrackSecurityPatchesC::TrkTrackSecurityPatchesC(std::string programFile)
    : programFile_(std::move(programFile)) {}

int32_t TrkTrackSecurityPatchesC::Track(KVXWYTInventoryI*, void*, void*) {
  Trace("Started tracking security patches");
  LogSecurity('G', kTrkMsgSecurityStarted);
  // The range matches the three Progress calls below: before the analysis, after it, and after the
  // file is stored. A failed run stops at two.
  if (TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance()) gui->SetProgressRange(3);
  Progress();
  // Taken before the results object is chosen, so the scan time includes finding and loading a
  // library.
  scanStart_.SetToNow(kZoneKindUtc);
  VrdSecurityAnalysisI* results = AcquireSecurityAnalysis(programFile_);
  // The built-in object is shared by the whole process, so a fresh analysis is asked for;
  // otherwise records of an earlier run could end up in this document.
  int32_t status = results->Analyze(kVrdKindAll, true);
  scanEnd_.SetToNow(kZoneKindUtc);
  Progress();
  FileServiceI* service = GetFileService();
  std::unique_ptr<FileNameC> temporary;
  if (status >= 0) {
    const StringC folder = Preferences().GetValueByName(env_name::TempDirectory, true);
    if (service == nullptr) {
      status = kComFail;
    } else if (folder.IsEmpty()) {
      temporary.reset(service->GetTempFileName(StringC::Ascii("VRD")));
    } else {
      const FileNameC directory(folder);
      temporary.reset(service->CreateUniqueFile(&directory, StringC::Ascii("VRD"),
                                                StringC::Ascii(".mba"), true));
    }
    // Covers both ways of making the file. The two steps below dereference the pointer, and this
    // negative status is what keeps them from doing so when it is null.
    if (temporary == nullptr) status = kComFail;
  }
  if (status >= 0) status = WriteAnalysisFile(results, *temporary);
  if (status >= 0) status = StoreAnalysisFile(*temporary);
  // After a successful store the file has been moved away, hence the test for existence. A
  // non-null name also implies a non-null service, since only the service creates one.
  if (temporary != nullptr && service->Exists(*temporary)) {
    IgnoreStatus(service->Delete(temporary.get(), false, false),
                 "clean-up: a file left behind changes no result");
  }
  if (status >= 0) {
    Progress();
    LogSecurity('G', kTrkMsgSecurityFinished);
  }
  Trace("Finished tracking security patches");
  return status;
}

// The results of the four section calls are dropped on purpose: a section that fails does not stop
// the document, and only the save decides the status.
int32_t TrkTrackSecurityPatchesC::WriteAnalysisFile(VrdSecurityAnalysisI* results,
                                                    const FileNameC& file) {
  if (GetFileService() == nullptr) return kComFail;
  SecurityAnalysisDocumentC document;
  (void)AddHeader(results, &document);
  (void)AddBulletins(results, &document);
  (void)AddVulnerabilities(results, &document);
  (void)AddMalwareThreats(results, &document);
  return SaveSecurityDocument(file, &document);
}

int32_t TrkTrackSecurityPatchesC::AddHeader(VrdSecurityAnalysisI* results, XmlDocumentC* document) {
  return AddSecurityHeader(results, document, scanStart_, scanEnd_);
}
int32_t TrkTrackSecurityPatchesC::AddBulletins(VrdSecurityAnalysisI* results,
                                               XmlDocumentC* document) {
  return AddSecurityBulletins(results, document);
}
int32_t TrkTrackSecurityPatchesC::AddVulnerabilities(VrdSecurityAnalysisI* results,
                                                     XmlDocumentC* document) {
  return AddSecurityVulnerabilities(results, document);
}
int32_t TrkTrackSecurityPatchesC::AddMalwareThreats(VrdSecurityAnalysisI* results,
                                                    XmlDocumentC* document) {
  return AddSecurityMalwareThreats(results, document);
}

int32_t TrkTrackSecurityPatchesC::StoreAnalysisFile(const FileNameC& temporary) {
  FileServiceI* service = GetFileService();
  if (service == nullptr) return kComFail;
  EnvPreferencesC preferences;
  const StringC target =
      ExpandFileNameText(preferences, preferences.GetValue(trk_opt::SecurityAnalysis, false));
  const StringC type = preferences.GetValue(trk_opt::InventoryType, true);
  StringC baseName;
  // The base name comes from the expanded option text, whereas GetUploadDirectory below receives
  // the same option unexpanded.
  const int32_t named = SecurityTargetBaseName(target, &baseName);
  if (named < 0) return named;
  int32_t placed = 0;
  const FileNameC uploadDirectory =
      GetUploadDirectory(type, preferences.GetValue(trk_opt::SecurityAnalysis, false), &placed);
  // GetUploadDirectory returns a name in any case and reports failure through placed, so the name
  // must not be used before this test.
  if (placed < 0) return placed;
  IgnoreStatus(service->CreateDirectory(uploadDirectory, true),
               "the write into the folder that follows reports a missing one");
  // The copy has to be made first, because queueing moves the temporary file away. It yields no
  // status, so it cannot change the result of the step.
  KeepSecurityCopy(
      *service, temporary, preferences.GetValue(trk_opt::InventoryDirectory, true),
      ExpandFileNameText(preferences, preferences.GetValue(trk_opt::SecurityAnalysisFile, false)));
  return QueueSecurityResult(*service, temporary, uploadDirectory, baseName,
                             Preferences().IsEmpty(env_opt::UploadDirectory));
}

int32_t TrkTrackSecurityPatchesC::ClearUploadDirectory() {
  FileServiceI* service = GetFileService();
  if (service == nullptr) return kComFail;
  EnvPreferencesC preferences;
  int32_t placed = 0;
  // Built from the same two options as in StoreAnalysisFile, so that clearing and storing work on
  // the same folder.
  const FileNameC folder =
      GetUploadDirectory(preferences.GetValue(trk_opt::InventoryType, true),
                         preferences.GetValue(trk_opt::SecurityAnalysis, false), &placed);
  if (placed < 0) return placed;
  return ClearSecurityUploadDirectory(*service, folder);
}

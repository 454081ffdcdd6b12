// The results object writing its own document and sending it: written to
// a private temporary file, a copy kept in MachineSecurityAnalysisDirectory,
// optionally gzipped, moved into the machine's upload directory under the
// last component of SecurityAnalysis and handed to the upload library with
// the rule "SecurityAnalysis".
#include <string>

#include "common/refcount/RefPtrM.h"
#include "config/EnvPreferencesC.h"
#include "config/FileNameParts.h"
#include "config/Globals.h"
#include "config/names/PreferenceNames.h"
#include "config/options/SharedOptions.h"
#include "config/options/TrackerOptions.h"
#include "config/registry/EnvMSWPreferencesC.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"
#include "platform/FileServiceC.h"
#include "tracker/plugin/WylContextC.h"
#include "tracker/security/SecurityAnalysisDocument.h"
#include "tracker/security/SecurityLibraryFiles.h"
#include "tracker/security/SecurityPatchInformationC.h"
#include "tracker/security/SecurityTargets.h"
#include "tracker/stage/GzipFile.h"
#include "tracker/stage/UploadBridge.h"

namespace {

SecurityCompressFn g_compress = &GzipFile;

}  // namespace

SecurityCompressFn SetSecurityCompressor(SecurityCompressFn compress) {
  const SecurityCompressFn previous = g_compress;
  g_compress = compress != nullptr ? compress : &GzipFile;
  return previous;
}

void SecurityPatchInformationC::AddHeader(SecurityAnalysisDocumentC* document) {
  (void)AddSecurityHeader(this, document, scanStart_, scanEnd_);
}
void SecurityPatchInformationC::AddBulletins(SecurityAnalysisDocumentC* document) {
  (void)AddSecurityBulletins(this, document);
}
void SecurityPatchInformationC::AddVulnerabilities(SecurityAnalysisDocumentC* document) {
  (void)AddSecurityVulnerabilities(this, document);
}
void SecurityPatchInformationC::AddMalwareThreats(SecurityAnalysisDocumentC* document) {
  (void)AddSecurityMalwareThreats(this, document);
}

int32_t SecurityPatchInformationC::WriteDocument(FileNameC* file) {
  if (file == nullptr) return kComPointer;
  if (GetFileService() == nullptr) return kComFail;
  SecurityAnalysisDocumentC document;
  AddHeader(&document);
  // A section only for the kinds analysed whose scanner said it ran (a
  // property of 0 or more).
  const auto ran = [this](const char* scanner) {
    return GetProperty(StringC::Ascii(scanner)) >= 0;
  };
  if ((flags_ & (kVrdKindPatches | kVrdKindOfficePatches)) != 0 && ran("mbsa")) {
    AddBulletins(&document);
  }
  if ((flags_ & kVrdKindVulnerabilities) != 0 && ran("mbsa")) AddVulnerabilities(&document);
  if ((flags_ & kVrdKindMalware) != 0 && ran("malware")) AddMalwareThreats(&document);
  return SaveSecurityDocument(*file, &document);
}

int32_t SecurityPatchInformationC::ClearUploadDirectory() {
  FileServiceI* service = GetFileService();
  if (service == nullptr) return kComFail;
  EnvPreferencesC preferences;
  int32_t placed = 0;
  const FileNameC folder = GetUploadDirectory(
      StringC::Ascii("Machine"), preferences.GetValue(trk_opt::SecurityAnalysis, false), &placed);
  if (placed < 0) return placed;
  return ClearSecurityUploadDirectory(*service, folder);
}

int32_t SecurityPatchInformationC::CompressFile(const FileNameC& source, const FileNameC& target) {
  FileServiceI* service = GetFileService();
  if (service == nullptr) return kComFail;
  IgnoreStatus(service->CreateDirectory(target.GetParent(), true),
               "the write into the folder that follows reports a missing one");
  std::string from;
  std::string to;
  if (!SecurityLinuxPath(source, &from) || !SecurityLinuxPath(target, &to)) return kComFail;
  if (g_compress(from.c_str(), to.c_str()) == 0) return kComOk;
  // A cut-short archive never stays behind to be taken for a whole one.
  IgnoreStatus(service->Delete(&target, true, false),
               "the compression failed already; a failed removal has no better answer");
  return kComFail;
}

int32_t SecurityPatchInformationC::SubmitResults() {
  FileServiceI* service = GetFileService();
  if (service == nullptr) return kComFail;
  EnvMSWPreferencesC preferences;
  std::unique_ptr<FileNameC> temporary(service->GetTempFileName(StringC::Ascii("VRD")));
  if (temporary == nullptr) return kComFail;
  int32_t status = WriteDocument(temporary.get());
  std::unique_ptr<FileNameC> compressed;
  if (status >= 0) {
    // The submission's time, for the rest of the process.
    DateTimeC now;
    now.SetToNow(kZoneKindLocal);
    StringC stamp;
    (void)now.Format(&stamp, false);
    preferences.SetValue(trk_opt::DateTime, stamp, false);
    preferences.SetValue(env_opt::ServerLocation, StringC(), false);
    (void)preferences.LoadValueByName(env_section::Rules, true, env_name::SecurityAnalysis,
                                      StringC());
    const StringC target =
        ExpandFileNameText(preferences, preferences.GetValue(trk_opt::SecurityAnalysis, false));
    StringC baseName;
    status = SecurityTargetBaseName(target, &baseName);
    const FileNameC uploadDirectory =
        status >= 0
            ? GetUploadDirectory(StringC::Ascii("Machine"),
                                 preferences.GetValue(trk_opt::SecurityAnalysis, false), &status)
            : FileNameC();
    if (status >= 0) {
      IgnoreStatus(service->CreateDirectory(uploadDirectory, true),
                   "the write into the folder that follows reports a missing one");
      KeepSecurityCopy(*service, *temporary,
                       preferences.GetValueByName(env_name::MachineSecurityAnalysisDirectory, true),
                       ExpandFileNameText(preferences, preferences.GetValue(
                                                           trk_opt::SecurityAnalysisFile, false)));
      const FileNameC* file = temporary.get();
      if (preferences.GetBoolByName(env_name::CompressVSA, false)) {
        compressed.reset(service->GetTempFileName(StringC::Ascii("VRD")));
        if (compressed != nullptr && CompressFile(*temporary, *compressed) == kComOk) {
          IgnoreStatus(service->Delete(temporary.get(), true, false),
                       "clean-up: a file left behind changes no result");
          file = compressed.get();
          baseName.Append(StringC::Ascii(".gz"));
        }
        // Otherwise the plain file is sent.
      }
      const FileNameC destination(&uploadDirectory, baseName);
      status = QueueSecurityResult(*service, *file, uploadDirectory, baseName,
                                   preferences.IsEmpty(env_opt::UploadDirectory));
      if (status >= 0) {
        preferences.SetValue(env_opt::SourceFile, destination.GetNormalizedName(), false);
        preferences.SetValue(env_opt::SourceRemove, StringC::Ascii("True"), false);
        preferences.SetValue(env_opt::UploadRule, StringC::Ascii("SecurityAnalysis"), false);
        const RefPtrM<WylContextC> context(new WylContextC());
        status = programFolder_.IsEmpty()
                     ? UploadWithContext(context.Get(), nullptr)
                     : UploadWithContextFrom(programFolder_, context.Get(), nullptr);
      }
    }
  }
  for (FileNameC* left : {temporary.get(), compressed.get()}) {
    if (left != nullptr && service->Exists(*left))
      IgnoreStatus(service->Delete(left, true, false),
                   "clean-up: a file left behind changes no result");
  }
  return status;
}

// Naming and placing the analysis result files.
#include "tracker/security/SecurityTargets.h"

#include <string>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"
#include "platform/FileServiceC.h"
#include "tracker/security/SecurityLibraryFiles.h"
#include "tracker/stage/GzipFile.h"
#include "tracker/stage/StageLeftovers.h"

namespace {

// Why text is no plain relative or absolute file name; null when it is.
const char* WhyNotAFileName(const std::string& text) {
  if (text.empty()) return "it is empty";
  if (text.back() == '/' || text.back() == '\\') return "its last component is empty";
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    const std::string component = text.substr(start, end - start);
    if (component == "." || component == "..") return "it holds a \".\" or \"..\" component";
    start = end + 1;
  }
  return nullptr;
}

}  // namespace

int32_t SecurityHresult(int32_t status) { return HresultFromWin32(static_cast<uint32_t>(status)); }

int32_t SecurityTargetBaseName(const StringC& target, StringC* baseName) {
  const std::string text = target.ToStdString();
  if (const char* why = WhyNotAFileName(text)) {
    LogSecurity('S', static_cast<uint32_t>(kSecStatusBadTarget), text.c_str(), why);
    return kSecStatusBadTarget;
  }
  *baseName = FileNameC(target).GetBaseName(StringC());
  return 0;
}

namespace {

constexpr char kReplacement[] = "the security analysis this run queues there";

}  // namespace

int32_t ClearSecurityUploadDirectory(FileServiceI& service, const FileNameC& directory) {
  std::vector<std::string> removed;
  const int32_t status = CleanUploadDirectory(
      service, directory, FileNameC(), StringC::Ascii("vsa"), StringC::Ascii("gz"), &removed);
  TellUploadsReplaced(directory, removed, kReplacement);
  return status;
}

int32_t QueueSecurityResult(FileServiceI& service, const FileNameC& file,
                            const FileNameC& directory, const StringC& name, bool clear) {
  const FileNameC queued(&directory, name);
  std::vector<std::string> removed;
  if (clear && service.IsFile(queued)) removed.push_back(name.ToStdString());
  const int32_t status = SecurityHresult(service.Rename(file, queued));
  if (status < 0 || !clear) return status;
  IgnoreStatus(CleanUploadDirectory(service, directory, queued, StringC::Ascii("vsa"),
                                    StringC::Ascii("gz"), &removed),
               "files left from an earlier run change nothing sent now");
  TellUploadsReplaced(directory, removed, kReplacement);
  return status;
}

void KeepSecurityCopy(FileServiceI& service, const FileNameC& file, const StringC& directory,
                      const StringC& name) {
  if (directory.IsEmpty() || WhyNotAFileName(name.ToStdString()) != nullptr) return;
  const FileNameC folder(directory);
  const FileNameC copy(directory, name);
  if (!copy.IsWithin(folder) || copy.GetNormalizedName() == folder.GetNormalizedName()) return;
  IgnoreStatus(service.CreateDirectory(FileNameC(copy.GetDirectory()), true),
               "the write into the folder that follows reports a missing one");
  if (service.IsDirectory(copy)) return;
  // A run killed while it wrote the copy left its temporary (".<name>.
  // XXXXXX") beside it; this run, holding the single-instance lock, is
  // the one to remove it: plain files of the account only.
  std::string folderPath;
  const std::string base = copy.GetBaseName(StringC()).ToStdString();
  if (Platform().PathMapper().MapName(
          FileNameC(copy.GetDirectory()).GetNormalizedName().ToStdString(), &folderPath) ==
      kErrorSuccess) {
    RemoveOwnFilesMatching(
        folderPath, [&base](std::string_view entry) { return IsTemporaryNameOf(entry, base); });
  }
  if (service.Exists(copy))
    IgnoreStatus(service.Delete(&copy, true, false),
                 "clean-up: a file left behind changes no result");
  (void)service.Copy(file, copy, nullptr, nullptr);
}

// Wild-card directory expansion over the fixed drives.
#include "tracker/WildCardDirectoryListingC.h"

#include <memory>

#include "foundation/log/log_LogManagerI.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/FileNameFunctions.h"
#include "platform/FileServiceC.h"
#include "platform/listers/FileListerI.h"

namespace {

StringC WithSlashes(const StringC& text) {
  std::string bytes = text.ToStdString();
  for (char& c : bytes) {
    if (c == '\\') c = '/';
  }
  return StringC::FromUtf8(bytes);
}

void LogLine(uint32_t code, const StringC* first, const StringC* second = nullptr) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    // Log returns 0 in every case.
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code), first, second),
                 "a log line that cannot be written has nowhere else to go");
  }
}

}  // namespace

WildCardDirectoryListingC::WildCardDirectoryListingC(FileServiceI* service) : service_(service) {}

WildCardDirectoryListingC::~WildCardDirectoryListingC() = default;

int32_t WildCardDirectoryListingC::AddFile(FileNameC* name) {
  delete name;
  return kFileListGoOn;
}

int32_t WildCardDirectoryListingC::OnError(FileNameC* /*directory*/, int32_t /*errorNumber*/) {
  return kFileListGoOn;
}

int32_t WildCardDirectoryListingC::AddDirectory(FileNameC* name) {
  std::unique_ptr<FileNameC> entry(name);
  const int32_t depth = entry->GetComponentCount() - 1;
  if (depth < 0 || depth >= static_cast<int32_t>(levels_.size())) return kFileListGoOn;
  if (!WildcardMatch(WithSlashes(entry->GetNormalizedName()), levels_[depth], false)) {
    return kFileListSkip;
  }
  if (depth + 1 == static_cast<int32_t>(levels_.size())) {
    const StringC found = entry->GetNormalizedName();
    const StringC pattern = pattern_.GetNormalizedName();
    LogLine(kTrkMsgWildcardFound, &found, &pattern);
    results_->Add(entry.release());
    return kFileListSkip;
  }
  return kFileListGoOn;
}

int32_t WildCardDirectoryListingC::Search(const StringC& pattern) {
  return Search(FileNameC(pattern));
}

int32_t WildCardDirectoryListingC::Search(const FileNameC& pattern) {
  pattern_ = pattern;
  levels_.clear();
  results_ = std::make_unique<FileNameArrayC>(true);
  const StringC text = pattern.GetNormalizedName();
  const std::string bytes = text.ToStdString();
  if (bytes.find_first_of("?*") == std::string::npos) {
    results_->Add(new FileNameC(pattern));
    return 0;
  }
  LogLine(kTrkMsgWildcardSearching, &text);
  if (!pattern.IsRooted() && pattern.GetDriveLetter() == 0 && !pattern.IsUnc()) {
    LogLine(kTrkMsgWildcardRelative, &text);
    return 0;
  }
  for (FileNameC level = pattern; !level.IsRoot() && level.GetComponentCount() > 0;
       level = level.GetParent()) {
    levels_.insert(levels_.begin(), WithSlashes(level.GetNormalizedName()));
  }
  if (service_ != nullptr) {
    SearchDrives(service_);
  } else {
    FlnFileServiceC service(Platform().PathMapper(), std::string());
    SearchDrives(&service);
  }
  return 0;
}

void WildCardDirectoryListingC::SearchDrives(FileServiceI* service) {
  std::unique_ptr<FileNameArrayC> drives(service->ListDrives());
  if (drives == nullptr) return;
  for (uint32_t i = 0; i < drives->Count(); ++i) {
    const FileNameC* drive = drives->GetAt(i);
    if (Platform().PathMapper().DriveType(drive->GetDriveLetter()) != kDriveFixed) continue;
    FileListerI* lister = service->ListDirectory(*drive, kFileListDescend | kFileListNoLinks);
    // A drive whose listing cannot start is skipped; ListAll deletes the
    // lister when it returns.
    if (lister != nullptr) (void)lister->ListAll(this);
  }
}

// The file scan over the machine's drives, Windows-shaped paths and version
// resources.
#include "tracker/filescan/TrkMSWTrackSoftwareC.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/containers/StringArrayC.h"
#include "config/options/TrackerOptions.h"
#include "foundation/system/SystemInfoVersion.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "platform/FileNameC.h"
#include "platform/RegularFileC.h"
#include "tracker/filescan/ScanLog.h"
#include "tracker/track/TrkTrackC.h"
#include "tracker/track/TrkTrackerGUIC.h"
#include "xml/XmlNodeStoreC.h"

namespace {}  // namespace

int32_t TrkMSWTrackSoftwareC::Track(KVXWYTInventoryI* inventory, void* first, void* second) {
  if (inventory == nullptr) return kComInvalidArg;
  inventory_ = inventory;
  tracker_ = static_cast<KVXWYTTrackerI*>(first);
  runValue_ = reinterpret_cast<intptr_t>(second);
  return ScanFileSystem();
}

int32_t TrkMSWTrackSoftwareC::ScanFileSystem() {
  ScanTrace("Started tracking software\n", StringC());
  ScanLogInfo(kMsgTrkSoftwareStarted);
  int32_t status = 0;
  TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance();
  if (gui != nullptr) gui->SetProgressRange(CountScanSteps());
  StringArrayC roots;
  GetScanRoots(&roots);
  if (roots.Count() > 0) LogFileFilters();
  // What the walks of the scan share (the holes its digests read, all
  // roots together).
  ScanScopeC scan(this);
  LoadDigestCache();
  // The records of all the walks share one store, so a scan of many small
  // roots holds at most one chunk partly used. A scan whose last run took
  // the digests of thousands of files (a rescan of a large tree) fills
  // chunks from the start: they take huge pages from the first one, which
  // spares its 512 page faults. Any other scan keeps ordinary pages in the
  // first chunk, so a scan of a few files (a program folder's) holds only
  // the pages its records touched, not two whole huge pages.
  constexpr size_t kManyFiles = 4096;
  const XmlNodeStoreC records(LastScanFiles() >= kManyFiles);
  const PathMapperC& mapper = Platform().PathMapper();
  for (char letter = 'A'; letter <= 'Z' && status >= 0; ++letter) {
    SetCurrentDrive(letter);
    const uint32_t type = mapper.DriveType(letter);
    const bool network = Preferences().GetBool(trk_opt::IncludeNetworkDrives, false);
    if (type != kDriveFixed && !(type == kDriveRemote && network)) continue;
    for (uint32_t i = 0; i < roots.Count() && status >= 0; ++i) {
      const StringC root = MakeAbsolute(NormalizePath(*roots.At(i), StringC()));
      if (GetDriveLetter(root) != letter) continue;
      status = ScanDirectory(root);
      if (gui != nullptr) gui->StepProgress();
    }
  }
  if (status >= 0) {
    SaveDigestCache();
  }
  scan.End();
  if (roots.Count() > 0) LogFileScanEnd();
  if (status >= 0) ScanLogInfo(kMsgTrkSoftwareFinished);
  ScanTrace("Finished tracking software\n", StringC());
  return status;
}

int64_t TrkMSWTrackSoftwareC::CountScanSteps() {
  std::unique_ptr<StringArrayC> included(Preferences().GetList(trk_opt::IncludeDirectory, true));
  if (included == nullptr) return 0;
  const PathMapperC& mapper = Platform().PathMapper();
  int64_t steps = 0;
  const char scanned = GetCurrentDrive();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (mapper.DriveType(letter) != kDriveFixed) continue;
    SetCurrentDrive(letter);
    for (uint32_t i = 0; i < included->Count(); ++i) {
      if (GetDriveLetter(MakeAbsolute(NormalizePath(*included->At(i), StringC()))) == letter) {
        ++steps;
      }
    }
  }
  SetCurrentDrive(scanned);
  return steps;
}

bool TrkMSWTrackSoftwareC::HasDriveLetter(const StringC& path) {
  if (path.Length() < 2) return false;
  const uint32_t first = path.CharAt(0);
  return ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) &&
         path.CharAt(1) == ':';
}

char TrkMSWTrackSoftwareC::GetDriveLetter(const StringC& path) {
  return HasDriveLetter(path) ? static_cast<char>(path.CharAt(0)) : 0;
}

StringC TrkMSWTrackSoftwareC::MakeAbsolute(const StringC& path) {
  if (HasDriveLetter(path)) {
    const char letter = static_cast<char>(path.CharAt(0));
    if (letter >= 'a' && letter <= 'z') {
      const char upper[] = {static_cast<char>(letter - 'a' + 'A'), 0};
      return StringC::Ascii(upper) + path.Substring(1);
    }
    return path;
  }
  const char prefix[] = {GetCurrentDrive(), ':', 0};
  return StringC::Ascii(prefix) + path;
}

StringC TrkMSWTrackSoftwareC::NormalizePath(const StringC& path, const StringC& child) {
  // The same text object (not only the same text) with the same drive
  // gives the same canonical text.
  if (!folderKnown_ || path.Impl() != folderFrom_.Impl() || folderDrive_ != GetCurrentDrive()) {
    std::string text = MakeAbsolute(path).ToStdString();
    for (size_t i = 2; i < text.size(); ++i) {
      if (text[i] == '/' || text[i] == ':') text[i] = '\\';
    }
    folderFrom_ = path;
    folderDrive_ = GetCurrentDrive();
    folderText_ = std::move(text);
    folderKnown_ = true;
  }
  if (!child.IsEmpty()) {
    // One text made of the bytes of both, not one made and then joined.
    joined_.assign(folderText_);
    if (joined_.empty() || joined_.back() != '\\') joined_.push_back('\\');
    const char* bytes = child.ToUtf8();
    joined_.append(bytes, static_cast<size_t>(child.Utf8Length()));
    child.FreeUtf8(bytes);
    // Both parts are a string's own well-formed bytes. During a walk the
    // text is a record's path, which lives as long as the walk's records:
    // it is cut with them rather than taken from the heap.
    return XmlNodeStoreC::MakeText(joined_.data(), joined_.size());
  }
  if (folderText_.size() > 3 && folderText_.back() == '\\') {
    return StringC::FromUtf8(std::string_view(folderText_).substr(0, folderText_.size() - 1));
  }
  return StringC::FromUtf8(folderText_);
}

StringC TrkMSWTrackSoftwareC::GetFileExtension(const StringC& path) {
  // Taken from the text itself when it ends in a name: the parsed file name
  // differs from it only in runs of separators and a trailing one, which
  // leave the last component alone, and a file's path is parsed here
  // several times over.
  if (path.IsEmpty()) {
    extensionOfKnown_ = false;
    return FileNameC(path).GetExtension('.');
  }
  const char* bytes = path.ToUtf8();
  const std::string_view text(bytes, static_cast<size_t>(path.Utf8Length()));
  // The same text as last time (compared by its bytes, which cost less
  // than a comparison of the two texts): the same answer.
  if (extensionOfKnown_ && text == extensionOf_) {
    path.FreeUtf8(bytes);
    return extension_;
  }
  StringC extension;
  if (text.back() == '\\' || text.back() == '/') {
    extension = FileNameC(path).GetExtension('.');
  } else {
    size_t start = text.size();
    while (start > 0 && text[start - 1] != '\\' && text[start - 1] != '/' &&
           text[start - 1] != ':') {
      --start;
    }
    const std::string_view last = text.substr(start);
    const size_t dot = last.rfind('.');
    if (dot != std::string_view::npos) {
      // The files of a folder mostly share their extension: the text made
      // for the last one serves again.
      const std::string_view found = last.substr(dot + 1);
      if (!madeExtensionKnown_ || found != madeExtensionBytes_) {
        madeExtension_ = StringC::FromUtf8(found);
        madeExtensionBytes_.assign(found);
        madeExtensionKnown_ = true;
      }
      extension = madeExtension_;
    }
  }
  extensionOf_.assign(text);
  extensionOfKnown_ = true;
  path.FreeUtf8(bytes);
  extension_ = extension;
  return extension;
}

bool TrkMSWTrackSoftwareC::IsExecutable(const StringC& baseName) {
  return EqualsIgnoringCase(GetFileExtension(baseName), StringC::Ascii("exe"));
}

void TrkMSWTrackSoftwareC::TrackVersionProperties(const StringC& path,
                                                  KVXWYTInventoryEntityI* content) {
  if (!MayBeProgramImage(path)) return;
  RegularFileC own;
  const RegularFileC* file = OpenForReading(path, &own);
  if (file == nullptr) return;
  const TrkMSWFileVersionInfoC version(path, *file);
  if (!version.IsLoaded()) return;
  for (int32_t index = 0; index < 16; ++index) {
    const StringC name = TrkMSWFileVersionInfoC::GetPropertyName(index);
    const StringC value = version.GetPropertyValue(index);
    if (value.IsEmpty()) continue;
    (void)AddPropertyEntity(content, name, value, StringC(), false);
    ScanTrace("Version property tracked: %s\n", name + StringC::Ascii("=") + value);
  }
}

TrkMSWFileVersionInfoC::TrkMSWFileVersionInfoC(const StringC& path) : path_(path) {
  RegularFileC file;
  if (file.Open(path)) Load(file);
}

TrkMSWFileVersionInfoC::TrkMSWFileVersionInfoC(const StringC& path, const RegularFileC& file)
    : path_(path) {
  Load(file);
}

void TrkMSWFileVersionInfoC::Load(const RegularFileC& file) {
  std::string block;
  const PeReadFn read = [&file](uint64_t offset, size_t count, std::string* out) {
    return file.ReadAt(offset, count, out);
  };
  loaded_ = ReadPeVersionBlock(read, static_cast<uint64_t>(file.Size()), &block) &&
            ParsePeVersionBlock(block, &info_);
}

StringC TrkMSWFileVersionInfoC::GetPropertyName(int32_t index) {
  const char* name = GetBrandingKeyName(index);
  return name != nullptr ? StringC::Ascii(name) : StringC();
}

StringC TrkMSWFileVersionInfoC::GetPropertyValue(int32_t index) const {
  if (!loaded_ || index < 0 || index > 15) return StringC();
  ScanTrace("Started tracking file version property\n", StringC());
  char text[48];
  if (index == kVersionFixedInfo) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", info_.fileVersionMS >> 16,
                  info_.fileVersionMS & 0xFFFF, info_.fileVersionLS >> 16,
                  info_.fileVersionLS & 0xFFFF);
    return StringC::Ascii(text);
  }
  if (index == kVersionLanguage) {
    if (info_.translation.empty()) return StringC();
    char* end = nullptr;
    const unsigned long translation = std::strtoul(info_.translation.c_str(), &end, 16);
    if (end == info_.translation.c_str()) return StringC();
    std::snprintf(text, sizeof text, "%d", static_cast<int>((translation >> 16) & 0xFFFF));
    return StringC::Ascii(text);
  }
  const std::string key = GetPropertyName(index).ToStdString();
  for (const auto& [name, value] : info_.strings) {
    if (name == key) return StringC::FromUtf8(value);
  }
  return StringC();
}

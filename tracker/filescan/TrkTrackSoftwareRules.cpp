// The file scan's rules: paths, names and extensions matched against the
// option lists, and the record and content decisions taken on them.
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/CodePoint.h"
#include "config/options/TrackerOptions.h"
#include "platform/FileNameFunctions.h"
#include "tracker/filescan/ScanLog.h"
#include "tracker/filescan/TrkTrackSoftwareC.h"
#include "tracker/filescan/TrkTrackSoftwareWalk.h"

namespace {

// Whether an entry of list (null: none) satisfies matches.
template <typename MatchT>
bool AnyEntry(const StringArrayC* list, MatchT matches) {
  if (list == nullptr) return false;
  for (uint32_t i = 0; i < list->Count(); ++i) {
    if (matches(*list->At(i))) return true;
  }
  return false;
}

// EqualsIgnoringCase on UTF-8 texts: the same byte length and the same
// code points once lower-cased.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  const char* p = a.c_str();
  const char* q = b.c_str();
  while (*p != 0 && *q != 0) {
    if (CodePointToLower(Utf8Decode(&p)) != CodePointToLower(Utf8Decode(&q))) return false;
  }
  return *p == 0 && *q == 0;
}

StringC Slashes(const StringC& text) {
  std::string bytes = text.ToStdString();
  for (char& c : bytes) {
    if (c == '\\') c = '/';
  }
  return StringC::FromUtf8(bytes);
}

// Whether the wildcard pattern (UTF-8) may match a path below folder (as
// MatchPath compares them, folder ending with "/"): its text up to its
// first wildcard goes on below folder, or stops short of folder's end on
// the way to it with a wildcard after it; a pattern that leaves folder's
// way matches nothing below it.
bool MayMatchBelow(const std::string& folder, const std::string& pattern) {
  const size_t wild = pattern.find_first_of("*?");
  const std::string literal = pattern.substr(0, wild);
  const char* p = folder.c_str();
  const char* q = literal.c_str();
  while (*p != 0 && *q != 0) {
    if (CodePointToLower(Utf8Decode(&p)) != CodePointToLower(Utf8Decode(&q))) return false;
  }
  return *p == 0 || wild != std::string::npos;
}

}  // namespace

// ---- matching ----

bool TrkTrackSoftwareC::MatchPath(const StringC& path, const StringC& pattern) {
  return WildcardMatch(Slashes(NormalizePath(path, StringC())),
                       Slashes(NormalizePath(pattern, StringC())), false);
}

bool TrkTrackSoftwareC::MatchName(const StringC& text, const StringC& pattern) {
  return WildcardMatch(text, pattern, false);
}

bool TrkTrackSoftwareC::MatchExtension(const StringC& extension, const StringC& pattern) {
  // Leading dots of the pattern go; a pattern without any is used as it is.
  if (pattern.Find(static_cast<uint32_t>('.')) != 0) return MatchName(extension, pattern);
  std::string bytes = pattern.ToStdString();
  size_t dots = 0;
  while (dots < bytes.size() && bytes[dots] == '.') ++dots;
  return MatchName(extension, StringC::FromUtf8(bytes.substr(dots)));
}

std::shared_ptr<const StringArrayC> TrkTrackSoftwareC::RuleList(const env_EnvOptsC& option) {
  if (walk_ != nullptr) {
    for (const auto& [known, list] : walk_->ruleLists) {
      if (known == &option) return list;
    }
  }
  EnvPreferencesC& preferences = Preferences();
  std::shared_ptr<const StringArrayC> list;
  if (preferences.Exists(option)) list.reset(preferences.GetList(option, true));
  if (walk_ != nullptr) walk_->ruleLists.emplace_back(&option, list);
  return list;
}

bool TrkTrackSoftwareC::IsPathListed(const env_EnvOptsC& option, const StringC& path) {
  return AnyEntry(RuleList(option).get(),
                  [&](const StringC& entry) { return MatchPath(path, entry); });
}

bool TrkTrackSoftwareC::IsNameListed(const env_EnvOptsC& option, const StringC& name) {
  return AnyEntry(RuleList(option).get(),
                  [&](const StringC& entry) { return MatchName(name, entry); });
}

bool TrkTrackSoftwareC::IsExtensionListed(const env_EnvOptsC& option, const StringC& extension) {
  // Within a walk the lists stand still and the same few extensions come
  // file after file: the last answers are kept.
  if (walk_ != nullptr) {
    for (const WalkT::ExtensionAnswerT& known : walk_->extensionAnswers) {
      if (known.option == &option && known.extension == extension) return known.listed;
    }
  }
  const bool listed = AnyEntry(RuleList(option).get(), [&](const StringC& entry) {
    return MatchExtension(extension, entry);
  });
  if (walk_ != nullptr) {
    WalkT& walk = *walk_;
    walk.extensionAnswers[walk.nextExtensionAnswer] =
        WalkT::ExtensionAnswerT{&option, extension, listed};
    walk.nextExtensionAnswer = (walk.nextExtensionAnswer + 1) % walk.extensionAnswers.size();
  }
  return listed;
}

const TrkTrackSoftwareC::DirectoryPartsT& TrkTrackSoftwareC::ParsedDirectory(
    DirectoryParsesT* parses, const StringC& text) {
  // The same few texts come for file after file (the file's folder and the
  // list entries): found among the last ones without a key or a look-up.
  for (const DirectoryParsesT::RecentParseT& recent : parses->recent) {
    if (recent.parts != nullptr && recent.drive == GetCurrentDrive() && recent.text == text) {
      return *recent.parts;
    }
  }
  const DirectoryPartsT& parts = ParseDirectory(parses, text);
  parses->recent[parses->nextRecent] =
      DirectoryParsesT::RecentParseT{GetCurrentDrive(), text, &parts};
  parses->nextRecent = (parses->nextRecent + 1) % parses->recent.size();
  return parts;
}

const TrkTrackSoftwareC::DirectoryPartsT& TrkTrackSoftwareC::ParseDirectory(
    DirectoryParsesT* parses, const StringC& text) {
  std::string key(1, GetCurrentDrive());
  key += text.ToStdString();
  const auto found = parses->parsed.find(key);
  if (found != parses->parsed.end()) return found->second;
  // A text without a drive letter stands for the drive being scanned, as
  // it does for the walk that starts from it.
  FileNameC name(text);
  if (name.GetDriveLetter() == 0 && name.IsRooted() && !name.IsUnc()) {
    name = FileNameC(NormalizePath(text, StringC()));
  }
  DirectoryPartsT parts;
  parts.drive = name.GetDriveLetter();
  parts.rooted = name.IsRooted();
  parts.unc = name.IsUnc();
  for (int32_t i = 0; i < name.GetComponentCount(); ++i) {
    parts.components.push_back(name.GetComponent(i).ToStdString());
  }
  return parses->parsed.emplace(std::move(key), std::move(parts)).first->second;
}

bool TrkTrackSoftwareC::IsWithinListedDirectory(const env_EnvOptsC& option,
                                                const StringC& directory) {
  const std::shared_ptr<const StringArrayC> entries = RuleList(option);
  if (!entries || entries->Count() == 0) return false;
  // Within a walk the parses are kept for its files; outside one they last
  // for this test.
  DirectoryParsesT once;
  DirectoryParsesT* parses = walk_ != nullptr ? &walk_->directories : &once;
  // Bounded: a walk meets each directory once, so old parses go (here, so
  // that the parses below stay valid for the whole test).
  if (parses->parsed.size() >= 256) {
    parses->parsed.clear();
    parses->recent.fill(DirectoryParsesT::RecentParseT());
  }
  const DirectoryPartsT& inner = ParsedDirectory(parses, directory);
  for (uint32_t i = 0; i < entries->Count(); ++i) {
    const StringC& entry = *entries->At(i);
    if (entry.ToStdString() == "\\") return true;
    const DirectoryPartsT& outer = ParsedDirectory(parses, entry);
    if (outer.drive != inner.drive || outer.rooted != inner.rooted || outer.unc != inner.unc ||
        outer.components.size() > inner.components.size()) {
      continue;
    }
    bool within = true;
    for (size_t i = 0; i < outer.components.size() && within; ++i) {
      within = SameIgnoringCase(outer.components[i], inner.components[i]);
    }
    if (within) return true;
  }
  return false;
}

bool TrkTrackSoftwareC::IsSwidTagExtension(const StringC& extension) {
  return IsExtensionListed(trk_opt::SwidTagExtension, extension);
}

// ---- decisions ----

int32_t TrkTrackSoftwareC::DecideByMD5(const FileNameC& name, bool wantMD5, StringC* md5) {
  if (!wantMD5) return kTrkDecideUndecided;
  const std::shared_ptr<const StringArrayC> excluded = RuleList(trk_opt::ExcludeMD5);
  const std::shared_ptr<const StringArrayC> included = RuleList(trk_opt::IncludeMD5);
  const uint32_t excludedCount = excluded ? excluded->Count() : 0;
  const uint32_t includedCount = included ? included->Count() : 0;
  if (excludedCount == 0 && includedCount == 0) return kTrkDecideUndecided;
  *md5 = DigestOf(NameText(name));
  if (md5->Length() == 0) return kTrkDecideUndecided;
  for (uint32_t i = 0; i < excludedCount; ++i) {
    if (EqualsIgnoringCase(*md5, *excluded->At(i))) return kTrkDecideExclude;
  }
  for (uint32_t i = 0; i < includedCount; ++i) {
    if (EqualsIgnoringCase(*md5, *included->At(i))) return kTrkDecideInclude;
  }
  return kTrkDecideUndecided;
}

int32_t TrkTrackSoftwareC::DecideFile(const FileNameC& name, const FileInfoC*, bool wantMD5,
                                      StringC* md5) {
  int32_t decision = DecideByMD5(name, wantMD5, md5);
  if (decision != kTrkDecideUndecided) return decision;
  const StringC baseName = BaseNameText(name);
  if (IsNameListed(trk_opt::ExcludeFile, baseName)) return kTrkDecideExclude;
  if (IsNameListed(trk_opt::IncludeFile, baseName)) return kTrkDecideInclude;
  const StringC extension = ExtensionText(NameText(name));
  if (IsExtensionListed(trk_opt::ExcludeExtension, extension)) return kTrkDecideExclude;
  if (IsExtensionListed(trk_opt::IncludeExtension, extension)) return kTrkDecideInclude;
  if (Preferences().GetBool(trk_opt::IncludeExecutables, false) && IsExecutable(baseName)) {
    return kTrkDecideInclude;
  }
  return kTrkDecideUndecided;
}

int32_t TrkTrackSoftwareC::DecideContentSize(const StringC& path, const FileInfoC* info) {
  const int64_t size = info != nullptr ? info->size : -1;
  const std::string limitText =
      Preferences().GetValue(trk_opt::EmbedFileContentMaxSize, true).ToStdString();
  char* end = nullptr;
  errno = 0;
  long long limit = std::strtoll(limitText.c_str(), &end, 10);
  // A limit that is not a number keeps the default limit.
  if (end == limitText.c_str() || errno != 0) limit = 1000000;
  if (size >= 0 && size <= limit && size <= 2147483647) return kTrkDecideInclude;
  const std::string pathText = path.ToStdString();
  const std::string sizeText = std::to_string(size);
  const std::string limitShown = std::to_string(limit);
  ScanLogInfo(kMsgTrkFilesContentTooLarge, pathText.c_str(), sizeText.c_str(), limitShown.c_str());
  return kTrkDecideExclude;
}

int32_t TrkTrackSoftwareC::DecideContent(const FileNameC& name, const FileInfoC* info) {
  const StringC extension = ExtensionText(NameText(name));
  if (IsExtensionListed(trk_opt::ExcludeExtension, extension)) return kTrkDecideExclude;
  if (!IsExtensionListed(trk_opt::EmbedFileContentExtension, extension)) {
    return kTrkDecideUndecided;
  }
  return DecideContentSize(NameText(name), info);
}

bool TrkTrackSoftwareC::IsTrackedDirectory(const StringC& directory) {
  return !IsWithinListedDirectory(trk_opt::ExcludeDirectory, directory) &&
         IsWithinListedDirectory(trk_opt::IncludeDirectory, directory);
}

bool TrkTrackSoftwareC::IsContentDirectory(const StringC& directory) {
  return !IsWithinListedDirectory(trk_opt::ExcludeEmbedFileContentDirectory, directory) &&
         IsWithinListedDirectory(trk_opt::EmbedFileContentDirectory, directory);
}

bool TrkTrackSoftwareC::MayPruneBelow(const StringC& root) {
  std::string folder = Slashes(NormalizePath(root, StringC())).ToStdString();
  if (folder.empty() || folder.back() != '/') folder += '/';
  const auto listsBelow = [&](const env_EnvOptsC& option) {
    return AnyEntry(RuleList(option).get(), [&](const StringC& entry) {
      return MayMatchBelow(folder, Slashes(NormalizePath(entry, StringC())).ToStdString());
    });
  };
  return listsBelow(trk_opt::IncludeDirectory) || listsBelow(trk_opt::EmbedFileContentDirectory) ||
         (listsBelow(trk_opt::ExcludeDirectory) &&
          listsBelow(trk_opt::ExcludeEmbedFileContentDirectory));
}

bool TrkTrackSoftwareC::IsDirectoryPruned(const StringC& path) {
  if (IsPathListed(trk_opt::IncludeDirectory, path) ||
      IsPathListed(trk_opt::EmbedFileContentDirectory, path)) {
    return true;
  }
  return IsPathListed(trk_opt::ExcludeDirectory, path) &&
         IsPathListed(trk_opt::ExcludeEmbedFileContentDirectory, path);
}

#include "uploader/FileWildcardListerC.h"

#include "platform/FileNameFunctions.h"

FileWildcardListerC::FileWildcardListerC(const FileNameC& directory, const StringC& pattern,
                                         int32_t flags)
    : FileListerC(directory, flags), pattern_(pattern) {}

FileWildcardListerC::~FileWildcardListerC() = default;

bool FileWildcardListerC::Accept(const FileNameC& name, bool isDirectory) {
  return !isDirectory && FileNameMatchesWildcard(name, pattern_);
}

bool FileNameMatchesWildcard(const FileNameC& name, const StringC& pattern) {
  return WildcardMatch(name.GetBaseName(StringC()), pattern, false);
}

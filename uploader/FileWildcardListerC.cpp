/*
 * Picks the files of a directory whose last name component matches a wildcard, and lists those of
 * the working directory. ListWorkingDirectoryFiles asks the system for the directory's path, gives
 * it to a FileWildcardListerC together with the pattern's last component, and lets a FileListingC
 * do the walk with Accept as the filter.
 */
#include "uploader/FileWildcardListerC.h"

#include <unistd.h>

#include <cerrno>

#include "os/errors/Win32Error.h"
#include "os/status/StatusCodes.h"
#include "platform/FileNameFunctions.h"
#include "platform/listers/FileListingC.h"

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

int32_t ListWorkingDirectoryFiles(const FileNameC& pattern, std::vector<FileNameC>* names) {
  char here[4096] = "";
  if (getcwd(here, sizeof here) == nullptr) {
    // An errno of 0 still reports a failure.
    const uint32_t error = Win32FromErrno(errno);
    return HresultFromWin32(error != 0 ? error : kErrorGenFailure);
  }
  FileListingC listing(new FileWildcardListerC(FileNameC(StringC(here, "system-8")),
                                               pattern.GetBaseName(StringC()), kFileListRelative),
                       true);
  // Matches are appended: what names already held stays, and a failure above leaves it untouched.
  for (uint32_t i = 0; i < listing.Count(); ++i) names->push_back(*listing.GetAt(i));
  return 0;
}

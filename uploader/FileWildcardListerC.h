// FileWildcardListerC: a directory lister that hands out only the files
// whose last name component matches a wildcard pattern ('*' any run, '?'
// one character, letters ignoring case); directories are never accepted.
#pragma once

#include <cstdint>
#include <vector>

#include "common/text/StringC.h"
#include "platform/FileNameC.h"
#include "platform/listers/FileListerC.h"

class FileWildcardListerC : public FileListerC {
 public:
  FileWildcardListerC(const FileNameC& directory, const StringC& pattern, int32_t flags);
  ~FileWildcardListerC() override;

  bool Accept(const FileNameC& name, bool isDirectory) override;

 private:
  StringC pattern_;
};

// Whether the last component of name matches pattern (see above).
bool FileNameMatchesWildcard(const FileNameC& name, const StringC& pattern);

// The files of the working directory whose names match the last component
// of pattern (see above), as names relative to it, in the order of the
// walk: the files one upload attempt sends, whichever stack sends them.
// 0, or the status of a working directory that cannot be named.
[[nodiscard]] int32_t ListWorkingDirectoryFiles(const FileNameC& pattern,
                                                std::vector<FileNameC>* names);

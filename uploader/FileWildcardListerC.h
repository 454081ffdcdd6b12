// FileWildcardListerC: a directory lister that hands out only the files
// whose last name component matches a wildcard pattern ('*' any run, '?'
// one character, letters ignoring case); directories are never accepted.
#pragma once

#include "common/files/FileNameC.h"
#include "common/text/StringC.h"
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

// WildCardDirectoryListingC: the existing directories that a path with the
// wild cards "*" and "?" in any component names.
//
// The fixed drives are walked level by level: a directory is entered only
// when it matches its level of the pattern, and a match at the pattern's
// full depth is a result (nothing below it is searched). Letters compare
// without case, as users write these patterns by hand. Links to
// directories are never followed, so the walk stays below the directories
// it names and cannot go round in circles.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/FileNameArrayC.h"
#include "platform/FileNameC.h"
#include "platform/listers/FileListSinkI.h"

class FileServiceI;

class WildCardDirectoryListingC : public FileListSinkI {
 public:
  // service: the file service whose drives are walked (borrowed); null is
  // one over the process's platform, made for each search.
  explicit WildCardDirectoryListingC(FileServiceI* service = nullptr);
  ~WildCardDirectoryListingC() override;
  WildCardDirectoryListingC(const WildCardDirectoryListingC&) = delete;
  WildCardDirectoryListingC& operator=(const WildCardDirectoryListingC&) = delete;

  [[nodiscard]] int32_t AddFile(FileNameC* name) override;
  [[nodiscard]] int32_t AddDirectory(FileNameC* name) override;
  [[nodiscard]] int32_t OnError(FileNameC* directory, int32_t errorNumber) override;

  // Finds the directories; always 0. A pattern without wild cards is its
  // own only result, whether it exists or not; a relative pattern has none
  // (logged).
  int32_t Search(const FileNameC& pattern);
  int32_t Search(const StringC& pattern);
  // The directories of the last search (owned by this object); null before
  // the first.
  const FileNameArrayC* GetResults() const { return results_.get(); }

 private:
  void SearchDrives(FileServiceI* service);

  FileServiceI* service_;
  FileNameC pattern_;
  // The pattern's ancestors below the drive root and the pattern itself,
  // shallowest first, with "/" separators.
  std::vector<StringC> levels_;
  std::unique_ptr<FileNameArrayC> results_;
};

// The receiver that collects every name a lister pushes into it, in the
// order of the walk.
//
// Only files and directories are collected; FIFOs, sockets, devices and
// links that are not entered are left out (FileListSinkI::AddOther), so a
// caller that opens the collected files never opens one of those.
#pragma once

#include <cstdint>

#include "platform/FileNameArrayC.h"
#include "platform/listers/FileListSinkI.h"
#include "platform/listers/FileListerI.h"

class FileListingC : public FileNameArrayC, public FileListSinkI {
 public:
  // An empty array that owns its names. With collect, lister's whole
  // walk runs into it at once (the lister is gone afterwards) and the
  // status is that of ListAll: 0, or the errno of a directory that could
  // not be opened (the walk stops there). A null lister with collect gives
  // the status 0x80004003. Without collect the object is only a receiver
  // for the caller's own walk.
  FileListingC(FileListerI* lister, bool collect);
  ~FileListingC() override = default;

  // Append the name; 0, or 3 (stop) when memory runs out.
  int32_t AddFile(FileNameC* name) override;
  int32_t AddDirectory(FileNameC* name) override;
  // Keeps errorNumber as the status and stops the walk.
  int32_t OnError(FileNameC* directory, int32_t errorNumber) override;

  int32_t GetStatus() const { return status_; }

 private:
  int32_t Collect(FileNameC* name);

  FileListerI* lister_;  // only for reference: it is gone once collected
  bool collect_;
  int32_t status_ = 0;
};

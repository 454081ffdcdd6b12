// Collecting a listing into an owning array of names.
#include "platform/listers/FileListingC.h"

#include "os/errors/Win32Error.h"

FileListingC::FileListingC(FileListerI* lister, bool collect)
    : FileNameArrayC(true), lister_(lister), collect_(collect) {
  if (!collect_) return;
  // A missing lister is no empty directory.
  if (lister_ == nullptr) {
    status_ = kComPointer;
    return;
  }
  const int32_t status = lister_->ListAll(this);
  // A receiver that stopped the walk itself has its own reason already.
  if (status_ == 0) status_ = status;
}

int32_t FileListingC::Collect(FileNameC* name) {
  try {
    Add(name);
  } catch (...) {
    delete name;
    status_ = HresultFromWin32(kErrorNotEnoughMemory);
    return kFileListStop;
  }
  return kFileListGoOn;
}

int32_t FileListingC::AddFile(FileNameC* name) { return Collect(name); }

int32_t FileListingC::AddDirectory(FileNameC* name) { return Collect(name); }

int32_t FileListingC::OnError(FileNameC* /*directory*/, int32_t errorNumber) {
  status_ = errorNumber;
  return kFileListStop;
}

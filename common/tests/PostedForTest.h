// Watches the calling thread's error buffer over a scope: the codes posted
// since the watcher was made, and a roll-back to that point at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"

class PostedWatchC {
 public:
  PostedWatchC() : buffer_(getErrBuf(2)), mark_(buffer_->GetMark()), start_(buffer_->Count()) {}
  ~PostedWatchC() { buffer_->RecoverTo(mark_); }
  PostedWatchC(const PostedWatchC&) = delete;
  PostedWatchC& operator=(const PostedWatchC&) = delete;

  // Codes posted since the watcher was made (or last cleared), oldest first.
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> codes;
    for (int32_t i = start_; i < buffer_->Count(); ++i) {
      if (ErrEntryI* entry = buffer_->GetEntry(static_cast<uint32_t>(i))) {
        codes.push_back(entry->GetCode());
      }
    }
    return codes;
  }
  // The text of the newest entry since then; "" when there is none.
  std::string LastText() const {
    int32_t count = buffer_->Count();
    if (count <= start_) return "";
    ErrEntryI* entry = buffer_->GetEntry(static_cast<uint32_t>(count - 1));
    return entry == nullptr ? "" : entry->GetText().ToStdString();
  }
  void Clear() {
    buffer_->RecoverTo(mark_);
    mark_ = buffer_->GetMark();
    start_ = buffer_->Count();
  }

 private:
  ErrBufI* buffer_;
  uint32_t mark_;
  int32_t start_;
};

// What a hive store's writes have changed and not saved yet: the files the
// write under way changed, and the saves held back while a group of writes
// keeps the folders locked (HiveStoreC::HoldSaves) with the first failure
// among them. The store decides, saves and unlocks; this only keeps count.
#pragma once

#include <cstdint>
#include <set>

class HiveSaveGroupC {
 public:
  // A write begins: nothing changed by it yet.
  void BeginWrite() {
    failed_ = false;
    writing_ = true;
    changed_.clear();
  }
  // Between BeginWrite and the unlock that ends it.
  bool Writing() const { return writing_; }
  void EndWrite() { writing_ = false; }
  // The write could not get ready (it fails however it goes on).
  void Fail() { failed_ = true; }
  bool Failed() const { return failed_; }

  // The files (by index) the write under way changed.
  void Touch(int32_t id) { changed_.insert(id); }
  const std::set<int32_t>& Changed() const { return changed_; }
  void ForgetChanged() { changed_.clear(); }

  // Holds nest; the folders stay locked from the first held write to the
  // outermost release.
  void Hold() { ++holds_; }
  // Called once the first held write has locked the folders.
  void StartHolding() { holding_ = holds_ > 0; }
  bool Holding() const { return holding_; }
  // Ends one hold: true when it was the outermost of held writes, whose
  // pending saves are due now.
  bool Release() {
    if (holds_ > 0) --holds_;
    return holds_ == 0 && holding_;
  }
  // The end of the group: the first failure among its writes (0 when
  // none), and no longer holding.
  int32_t Finish() {
    const int32_t status = heldStatus_;
    heldStatus_ = 0;
    holding_ = false;
    return status;
  }

  // The files held writes changed and no save wrote yet.
  std::set<int32_t>& Pending() { return pending_; }
  // The write's changes join the pending ones.
  void KeepChanged() { pending_.insert(changed_.begin(), changed_.end()); }
  // The write failed with status: a pending file it changed too goes back
  // with it, and the group then ends in that failure.
  void DropChanged(int32_t status) {
    for (int32_t id : changed_) {
      if (pending_.erase(id) > 0 && heldStatus_ == 0) heldStatus_ = status;
    }
  }

  // True the first time only: the first write refused for a damaged hive
  // is told once in the store's life.
  bool FirstRefusal() {
    const bool first = !refusalTold_;
    refusalTold_ = true;
    return first;
  }

 private:
  bool writing_ = false;
  bool failed_ = false;
  std::set<int32_t> changed_;
  int holds_ = 0;
  bool holding_ = false;
  std::set<int32_t> pending_;
  int32_t heldStatus_ = 0;
  bool refusalTold_ = false;
};

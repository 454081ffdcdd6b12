// Error entries and the per-thread error buffer. The message text is split
// at U+0001 into problem, reason and solution.
#include "common/lib/ErrBufImplC.h"

#include <atomic>

#include "common/Atomic.h"

// Splits a formatted message into its fields and keeps the entries of a buffer until they are
// reported, rolled back or deleted. Add gives each entry a rising occurrence number; GetMark reads
// the next one, and RecoverTo later drops whatever was added since. Report and TakeReport both
// empty the buffer, but the numbering goes on.
ErrEntryC::ErrEntryC(uint32_t code, const StringC& message, int32_t severity,
                     uint32_t occurrence)
    : code_(code), severity_(severity), occurrence_(occurrence) {
  int32_t first = message.Find(1u, -1);
  if (first < 0) {
    problem_ = message;
    return;
  }
  // With separators at 4 and 9, the problem is characters 0 to 3, the reason 5 to 8 and the
  // solution starts at 10.
  problem_ = message.Substring(0, first);
  int32_t second = message.Find(1u, first);
  if (second < 0) {
    reason_ = message.Substring(first + 1, -1);
    return;
  }
  reason_ = message.Substring(first + 1, second - first - 1);
  // A third separator ends the solution; text after it is dropped.
  int32_t third = message.Find(1u, second);
  solution_ = message.Substring(second + 1, third < 0 ? -1 : third - second - 1);
}

StringC ErrEntryC::GetText() {
  StringC text = problem_;
  if (!reason_.IsEmpty()) text = text + StringC(static_cast<uint32_t>('\n')) + reason_;
  if (!solution_.IsEmpty()) text = text + StringC(static_cast<uint32_t>('\n')) + solution_;
  return text;
}

ErrBufImplC::~ErrBufImplC() { DeleteAllNewestFirst(); }

void ErrBufImplC::DeleteAllNewestFirst() {
  while (!entries_.empty()) {
    delete entries_.back();
    entries_.pop_back();
  }
}

void ErrBufImplC::Add(uint32_t code, int32_t severity, const StringC& message) {
  // fetch_add returns the old value, so the first entry gets 1.
  uint32_t occurrence = std::atomic_ref<uint32_t>(occurrence_).fetch_add(1);
  entries_.push_back(new ErrEntryC(code, message, severity, occurrence));
}

ErrEntryI* ErrBufImplC::GetEntry(uint32_t index) {
  return index < entries_.size() ? entries_[index] : nullptr;
}

void ErrBufImplC::Report() { DeleteAllNewestFirst(); }

uint32_t ErrBufImplC::GetMark() {
  return std::atomic_ref<uint32_t>(occurrence_).load();
}

void ErrBufImplC::RecoverTo(uint32_t mark) {
  // Walking backwards keeps the indexes still to visit valid after an erase. With mark 3, entries
  // 4 and 3 go while 1 and 2 stay.
  for (size_t i = entries_.size(); i-- > 0;) {
    if (entries_[i]->GetOccurrence() >= mark) {
      delete entries_[i];
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

StringC ErrBufImplC::TakeReport(int32_t* maxSeverity) {
  StringC text;
  // An empty buffer reports severity 0 and empty text.
  int32_t highest = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i > 0) text = text + StringC(static_cast<uint32_t>('\n'));
    text = text + entries_[i]->GetText();
    if (entries_[i]->GetSeverity() > highest) highest = entries_[i]->GetSeverity();
  }
  if (maxSeverity != nullptr) *maxSeverity = highest;
  DeleteAllNewestFirst();
  return text;
}

int32_t ErrBufImplC::AddRef() {
  AtomicIncrement(&references_);
  return 0;
}

int32_t ErrBufImplC::Release() {
  if (AtomicDecrement(&references_) == 0) delete this;
  return 0;
}

void ErrBufImplC::DeleteEntry(uint32_t index) {
  if (index >= entries_.size()) return;
  // Later entries move down one index but keep their occurrence numbers.
  delete entries_[index];
  entries_.erase(entries_.begin() + index);
}

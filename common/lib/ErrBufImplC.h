// The error buffer of one thread, owned by the thread's storage slot.
#pragma once

#include <vector>

#include "common/ErrBufI.h"

// Declares an error entry and the buffer that owns a list of them. An entry's code, texts and
// occurrence number are fixed when it is built; only its severity can be changed later. The buffer
// hands out plain pointers to its entries, which end with the entry's deletion.
class ErrEntryC : public ErrEntryI {
 public:
  ErrEntryC(uint32_t code, const StringC& message, int32_t severity, uint32_t occurrence);
  uint32_t GetCode() override { return code_; }
  StringC GetText() override;
  int32_t GetSeverity() override { return severity_; }
  uint32_t GetOccurrence() override { return occurrence_; }
  void SetSeverity(int32_t severity) override { severity_ = severity; }
  StringC GetProblem() override { return problem_; }
  StringC GetReason() override { return reason_; }
  StringC GetSolution() override { return solution_; }

 private:
  uint32_t code_;
  StringC problem_;
  StringC reason_;
  StringC solution_;
  int32_t severity_;
  uint32_t occurrence_;
};

class ErrBufImplC : public ErrBufI {
 public:
  ErrBufImplC() = default;
  virtual ~ErrBufImplC();
  void Add(uint32_t code, int32_t severity, const StringC& message) override;
  int32_t Count() override { return static_cast<int32_t>(entries_.size()); }
  ErrEntryI* GetEntry(uint32_t index) override;
  void Report() override;
  uint32_t GetMark() override;
  void RecoverTo(uint32_t mark) override;
  StringC TakeReport(int32_t* maxSeverity) override;
  // The buffer's own count: these return 0, not the count.
  int32_t AddRef() override;
  int32_t Release() override;
  void DeleteEntry(uint32_t index) override;

 private:
  void DeleteAllNewestFirst();

  // Owned, oldest first; occurrence numbers rise with the index.
  std::vector<ErrEntryI*> entries_;
  // The number the next entry will get. It is not set back when entries are deleted, so a number
  // is not reused.
  uint32_t occurrence_ = 1;
  // Starts at 1 for the creator, whose Release balances it.
  int32_t references_ = 1;
};

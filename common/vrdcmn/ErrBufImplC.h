// The error buffer of one thread and its entries.
//
// The buffer is an array of entry pointers, oldest first, plus two atomic
// counters: the occurrence number the next entry gets (starting at 1, only
// ever growing, so a mark is just its current value) and the reference
// count, which the thread's storage slot holds and the thread clean-up
// releases. Every addition, roll-back and report is offered to the tracer as
// an event whose variable ("Error/<event>/<severity>/<set>/<number>") lets
// single messages be traced.
#pragma once

#include <cstdint>

#include "common/containers/BlobArrayC.h"
#include "common/errors/ErrBufI.h"

class TracerI;

// One posted failure. The message is split at U+0001 into problem, reason
// and solution; text after a third U+0001 is dropped, and a message without
// U+0001 is all problem.
class ErrEntryC : public ErrEntryI {
 public:
  ErrEntryC(uint32_t code, const StringC& message, int32_t severity, uint32_t occurrence);
  uint32_t GetCode() override { return code_; }
  // The problem, then a line feed and the reason and a line feed and the
  // solution, each only when not empty.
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

// Entry pointers; deleting an item deletes its entry (null is ignored), and
// the destructor deletes what is left, newest first.
class ErrEntryArrayC : public ObjArrayC {
 public:
  ErrEntryArrayC() = default;
  ~ErrEntryArrayC() override;
  void DeleteElement(void* entry) override;

  ErrEntryI* EntryAt(uint32_t index) const { return static_cast<ErrEntryI*>(ObjectAt(index)); }
};

class ErrBufImplC : public ErrBufI, public ErrEntryArrayC {
 public:
  // Trace events go to tracer, or to getTracer(2) when it is null. The
  // first entry gets the occurrence number firstOccurrence.
  explicit ErrBufImplC(TracerI* tracer = nullptr, uint32_t firstOccurrence = 1);
  // Deletes every entry, newest first.
  ~ErrBufImplC() override = default;

  void Add(uint32_t code, int32_t severity, const StringC& message) override;
  int32_t Count() override { return static_cast<int32_t>(ErrEntryArrayC::Count()); }
  // Null when index is not below the count; the buffer keeps the entry.
  ErrEntryI* GetEntry(uint32_t index) override { return EntryAt(index); }
  // Offers every entry as "Report", oldest first, then deletes them all.
  void Report() override;
  uint32_t GetMark() override;
  // Deletes, newest first, every entry whose occurrence number is at least
  // mark; older entries stay wherever they lie.
  void RecoverTo(uint32_t mark) override;
  // The texts of all entries joined by line feeds; *maxSeverity (when not
  // null) the highest severity, 0 for an empty buffer. Empties the buffer.
  StringC TakeReport(int32_t* maxSeverity) override;
  // These return 0, not the count; the last Release deletes the buffer.
  int32_t AddRef() override;
  int32_t Release() override;
  void DeleteEntry(uint32_t index) override;

 private:
  void DeleteAllNewestFirst();
  void Trace(const char* event, ErrEntryI* entry);

  uint32_t occurrence_;
  int32_t references_ = 1;
  TracerI* tracer_;
};

// The name of a severity in trace output ("None" ... "Fatal"); "Unknown"
// outside 0 to 5.
const char* ErrSeverityName(int32_t severity);

// The text a trace event prints for a message: the message itself when it
// holds no U+0001, else "Problem: ..., Reason: ..., Solution: ..." with the
// empty parts left out (only the problem when there is no second U+0001).
StringC ErrTraceText(const StringC& message);

// Offers one event ("Occurrence", "Recovery", "Report") to the tracer
// (getTracer(2) when tracer is null): when the variable
// "Error/<event>/<severity name>/<set>/<message number>" is on, prints
// "<severity name> <event> (s<set>m<number>): <text>".
void TraceErrorEvent(const char* event, uint32_t code, int32_t severity, const StringC& message,
                     TracerI* tracer = nullptr);

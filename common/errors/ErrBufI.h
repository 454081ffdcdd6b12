// The per-thread error buffer: functions that fail post an entry (code,
// severity, message) before they return the code; callers that recover take
// a mark first and roll back to it. The order of the virtual operations is
// shared by every deliverable and only ever appended to.
//
// Severities: 0 none, 1 monitor, 2 information, 3 warning, 4 error,
// 5 fatal. A message holds up to three parts separated by U+0001: the
// problem, the reason and the solution.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"

class ErrEntryI {
 public:
  virtual uint32_t GetCode() = 0;
  // The problem, then a line feed and the reason, then a line feed and the
  // solution; the empty parts and their line feeds are left out.
  virtual StringC GetText() = 0;
  virtual int32_t GetSeverity() = 0;
  // The buffer's counter when the entry was added.
  virtual uint32_t GetOccurrence() = 0;
  virtual void SetSeverity(int32_t severity) = 0;
  virtual StringC GetProblem() = 0;
  virtual StringC GetReason() = 0;
  virtual StringC GetSolution() = 0;
  virtual ~ErrEntryI() = default;
};

class ErrBufI {
 public:
  // Appends an entry holding a copy of message.
  virtual void Add(uint32_t code, int32_t severity, const StringC& message) = 0;
  virtual int32_t Count() = 0;
  // Oldest first; null when index is not below the count. The buffer keeps
  // the entry.
  virtual ErrEntryI* GetEntry(uint32_t index) = 0;
  // Offers every entry to the tracer, then deletes them all.
  virtual void Report() = 0;
  // Every entry added later has an occurrence number of at least the mark.
  virtual uint32_t GetMark() = 0;
  // Deletes the entries whose occurrence number is at least mark.
  virtual void RecoverTo(uint32_t mark) = 0;
  // The texts of all entries joined by line feeds, and the highest severity
  // (0 when empty); the buffer is emptied.
  virtual StringC TakeReport(int32_t* maxSeverity) = 0;
  // Both return 0, not the count.
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  // Out-of-range indexes are ignored; later entries move down by one.
  virtual void DeleteEntry(uint32_t index) = 0;

 protected:
  ~ErrBufI() = default;
};

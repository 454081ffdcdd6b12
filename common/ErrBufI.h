// The per-thread error buffer: functions that fail post an entry (code,
// severity, message) before they return the code; callers that recover take
// a mark first and roll back to it. The order of the virtual operations is
// shared by every deliverable and only ever appended to.
#pragma once

#include <cstdint>

#include "common/StringC.h"

class ErrEntryI {
 public:
  virtual uint32_t GetCode() = 0;
  virtual StringC GetText() = 0;
  virtual int32_t GetSeverity() = 0;
  virtual uint32_t GetOccurrence() = 0;
  virtual void SetSeverity(int32_t severity) = 0;
  virtual StringC GetProblem() = 0;
  virtual StringC GetReason() = 0;
  virtual StringC GetSolution() = 0;
  virtual ~ErrEntryI() = default;
};

class ErrBufI {
 public:
  virtual void Add(uint32_t code, int32_t severity, const StringC& message) = 0;
  virtual int32_t Count() = 0;
  virtual ErrEntryI* GetEntry(uint32_t index) = 0;
  virtual void Report() = 0;
  virtual uint32_t GetMark() = 0;
  virtual void RecoverTo(uint32_t mark) = 0;
  virtual StringC TakeReport(int32_t* maxSeverity) = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual void DeleteEntry(uint32_t index) = 0;

 protected:
  ~ErrBufI() = default;
};

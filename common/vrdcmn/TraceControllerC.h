// The trace controller: the registered trace variables and the consumers of
// the tracer, and the rule that decides, per variable and consumer, whether
// messages pass.
//
// Variables form a tree by their "/"-separated names. A variable is on for
// a consumer when it was switched on explicitly for it, or when its parent
// is on and the consumer's level ("max_detail") still covers it: from the
// nearest explicitly set variable on its path down to it, the levels of the
// variables are subtracted from the consumer's level, and the rest (the
// budget) must not be negative. Every change of masks or levels recomputes
// the variable and all its sub-variables.
//
// One process-wide recursive lock (the trace lock) serialises every
// operation on variables and consumers; it is recursive because a consumer
// told of a new variable may switch it on while the controller holds it.
// Failures are posted only after the lock is released, so that posting
// (which may take other locks and trace) never waits while holding it.
#pragma once

#include <cstdint>

#include "common/containers/ArrayM.h"
#include "common/containers/HashTableC.h"
#include "common/system/OSVersionC.h"
#include "common/trace/TracerI.h"
#include "os/status/StatusCodes.h"

// The tracer's status codes (kStatusTrace...) are in the status table;
// kStatusTraceBadName is a null or empty variable name, which names no
// variable.

// The C library's error number as a status (0xE0000000 | errno).
inline int32_t TraceErrnoStatus(int error) {
  return static_cast<int32_t>(0xE0000000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

// The trace lock.
void TraceLockAcquire();
void TraceLockRelease();
void TraceLockReset();

class TraceLockGuardC {
 public:
  TraceLockGuardC() { TraceLockAcquire(); }
  ~TraceLockGuardC() { TraceLockRelease(); }
  TraceLockGuardC(const TraceLockGuardC&) = delete;
  TraceLockGuardC& operator=(const TraceLockGuardC&) = delete;
};

// Posts a failure of the tracer (code, compiled-in default text, arguments)
// and returns code.
int32_t PostTraceError(int32_t code, const char* defaultText, ArgListC args = ArgListC());

// A variable's level prefix: one decimal digit, and a comma right after it.
// Returns the name after the prefix; *level receives the digit, or -1.
const char* SkipTraceLevelPrefix(const char* name, int32_t* level = nullptr);
// The string hash of the name after its prefix.
uint32_t TraceVariableHash(const char* name);

// One registered variable. Its key is its name without the level prefix;
// looking it up compares the key's name after skipping the key's prefix.
class TraceControlVarC : public HashElemI, public TraceValuesT {
 public:
  // bareName: the name without prefix, copied.
  TraceControlVarC(const char* bareName, int32_t level, TraceControlVarC* parent);
  ~TraceControlVarC() override;
  TraceControlVarC(const TraceControlVarC&) = delete;
  TraceControlVarC& operator=(const TraceControlVarC&) = delete;

  uintptr_t* NextLink() override { return &next_; }
  uintptr_t* PrevLink() override { return nullptr; }
  uint32_t* HashSlot() override { return &hash_; }
  const void* Key() override { return &name_; }
  // key: the address of a const char* name, prefix allowed.
  bool KeyEquals(const void* key, HashTableC* table) override;

  // Null when the copy of the name could not be made.
  const char* Name() const { return name_; }
  TraceControlVarC* Parent() const { return parent_; }
  ArrayM<TraceControlVarC*>& Children() { return children_; }
  TraceValuesT* Values() { return this; }

 private:
  uintptr_t next_ = 0;
  uint32_t hash_ = 0;
  TraceControlVarC* parent_;
  char* name_;
  ArrayM<TraceControlVarC*> children_;
};

// The variable table, hashed on the name without its prefix.
class TraceVariableTableC : public HashTableC {
 public:
  // Deletes every variable.
  ~TraceVariableTableC() override;
  // key: the address of a const char* name.
  uint32_t Hash(const void* key) override;
};

// One consumer entry; its index is the consumer's bit in every mask. A
// removed consumer leaves a free entry (null) to be reused.
struct TraceConsumerEntryC {
  TraceConsumerI* consumer;
  int32_t level;  // 0 to 9
};

class TraceConsumerArrayC : public ArrayM<TraceConsumerEntryC> {
 public:
  TraceConsumerArrayC() = default;
  virtual ~TraceConsumerArrayC() = default;
};

class TraceControllerC : public TraceControllerI {
 public:
  static constexpr int32_t kMaxConsumers = 32;
  // Microseconds: the clock ticks at 1 MHz.
  static constexpr int64_t kClockFrequency = 1000000;

  // The version record selects the clock: the monotonic counter on the NT
  // family, the time of day otherwise.
  TraceControllerC();
  explicit TraceControllerC(const OSVersionC& version);
  // Deletes every variable (the consumers are not deleted).
  virtual ~TraceControllerC();
  TraceControllerC(const TraceControllerC&) = delete;
  TraceControllerC& operator=(const TraceControllerC&) = delete;

  int32_t AddConsumer(TraceConsumerI* consumer, int32_t reserved, int32_t level) override;
  int32_t RemoveConsumer(TraceConsumerI* consumer) override;
  int32_t SetConsumerLevel(TraceConsumerI* consumer, int32_t level) override;
  int32_t EnableVariable(TraceConsumerI* consumer, const char* name) override;
  int32_t DisableVariable(TraceConsumerI* consumer, const char* name) override;
  int32_t ResetVariable(TraceConsumerI* consumer, const char* name) override;
  int32_t FindVariable(const char* name, TraceValuesT** values) override;
  int32_t SetVariableAttributes(const char* name, const TraceValuesT* values) override;
  int32_t GetChildCount(const char* name, int32_t* count) override;
  int32_t GetChild(const char* name, int32_t index, const char** childName) override;
  int32_t GetTime(int64_t* now) override;
  int32_t GetTimeFrequency(int64_t* ticksPerSecond) override;
  int32_t GetProgramName(const char** name) override;
  int32_t GetProcessId(int32_t* id) override;
  int32_t GetExtraText(const char** text) override;

  // Passes a message to every present consumer whose bit is set in enable;
  // a consumer whose write fails is removed.
  void Dispatch(const char* name, uint32_t enable, int32_t indentation, const char* format,
                const ArgListC& args);
  // Tells every present consumer that a counter or timer of name changed.
  void NotifyCounter(const char* name, int32_t indentation);
  // The variable of that name, registered (with its parents) when new;
  // null for a null or empty name or when memory runs out.
  TraceControlVarC* FindOrRegister(const char* name);
  uint32_t VariableCount() const { return table_.Count(); }
  bool HasConsumer(const TraceConsumerI* consumer);

 protected:
  // The values kept by Initialize.
  void KeepIdentity(const char* programName, const char* extraText, int32_t processId);

 private:
  // The index of the consumer's entry, or -1.
  int32_t IndexOf(const TraceConsumerI* consumer) const;
  TraceControlVarC* Lookup(const char* name);
  // Sets (or clears) the consumer's bit in the masks and recomputes.
  int32_t ChangeVariable(TraceConsumerI* consumer, const char* name, bool enabledOn,
                         bool explicitOn);
  // The budgets of every consumer at var (its path from the top down).
  void Budgets(const TraceControlVarC* var, int32_t* budgets) const;
  // Recomputes var and its sub-variables from its parent's state.
  void Recompute(TraceControlVarC* var);
  void RecomputeFrom(TraceControlVarC* var, const int32_t* parentBudgets, uint32_t parentEnable);
  void RecomputeAll();
  // Clears bit i in every variable's enable word and masks.
  void ClearConsumerBit(int32_t index);
  bool ReadFallbackClock(int64_t* now);

  TraceVariableTableC table_;
  TraceConsumerArrayC consumers_;
  char* programName_ = nullptr;
  int32_t processId_ = 0;
  char* extraText_ = nullptr;
  uint32_t clockBaseSeconds_ = 0;
  uint32_t clockBaseMicroseconds_ = 0;
  OSVersionC version_;
  // Top-level variables in registration order, for recomputing them all.
  ArrayM<TraceControlVarC*> roots_;
};

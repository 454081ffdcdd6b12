// The trace controller: variable registration, the enable-word rule, the
// consumer entries and the trace clock.
#include "common/vrdcmn/TraceControllerC.h"

#include <time.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "common/errors/ErrCatalog.h"
#include "common/system/Atomic.h"
#include "common/system/OSVersionC.h"
#include "common/text/CStrings.h"
#include "common/time/Clock.h"
#include "os/status/IgnoreStatus.h"

namespace {

// Constant-initialised, so it is usable before any start-up code runs.
RecursiveSpinLockC g_traceLock;

// bit must lie in 0 to 31, since shifting a 32-bit mask further is undefined; the callers pass
// consumer entry indexes, which AddConsumer keeps below kMaxConsumers.
bool HasBit(uint32_t mask, int32_t bit) { return ((mask >> bit) & 1u) != 0; }

// -3 becomes 0 and 12 becomes 9, the same range a one-digit level prefix can express.
int32_t ClampLevel(int32_t level) { return level < 0 ? 0 : (level > 9 ? 9 : level); }

// Readers test the enable word without the lock (one read at every trace
// point), so it is stored atomically.
void StoreEnable(TraceValuesT* values, uint32_t word) {
  // Relaxed order is enough because the word publishes no other data; a reader may act on the
  // previous word for a moment.
  std::atomic_ref<uint32_t>(values->enable).store(word, std::memory_order_relaxed);
}

constexpr const char* kTextNoConsumerEntry = StatusDefaultText(kStatusTraceNoConsumerEntry);
constexpr const char* kTextUnknownConsumer = StatusDefaultText(kStatusTraceUnknownConsumer);
constexpr const char* kTextNoChild = StatusDefaultText(kStatusTraceNoChild);
constexpr const char* kTextNoClock = StatusDefaultText(kStatusTraceNoClock);

}  // namespace

void TraceLockAcquire() { g_traceLock.Lock(); }
void TraceLockRelease() { g_traceLock.Unlock(); }
void TraceLockReset() { g_traceLock.SetFree(); }

int32_t PostTraceError(int32_t code, const char* defaultText, ArgListC args) {
  PostError(static_cast<uint32_t>(code), defaultText, args);
  return code;
}

// The comma is optional and only one digit is taken: "3,net" and "3net" both give level 3 and
// "net", while "12,a" gives level 1 and "2,a". A null name comes back as null with level -1.
const char* SkipTraceLevelPrefix(const char* name, int32_t* level) {
  if (level != nullptr) *level = -1;
  if (name == nullptr) return nullptr;
  if (name[0] >= '0' && name[0] <= '9') {
    if (level != nullptr) *level = name[0] - '0';
    ++name;
    if (*name == ',') ++name;
  }
  return name;
}

// "3,net" and "net" must hash alike because KeyEquals treats them as the same variable.
uint32_t TraceVariableHash(const char* name) { return HashString(SkipTraceLevelPrefix(name)); }

// The copy of the name may fail and leave Name() null, so the creator has to check it before using
// the variable.
TraceControlVarC::TraceControlVarC(const char* bareName, int32_t level, TraceControlVarC* parent)
    : TraceValuesT{}, parent_(parent), name_(DuplicateCString(bareName)) {
  this->level = static_cast<int16_t>(level);
  hash_ = HashString(bareName);
}

TraceControlVarC::~TraceControlVarC() { FreeCString(name_); }

// Only the key's prefix is skipped; name_ was stored without one. A null name on either side
// matches nothing.
bool TraceControlVarC::KeyEquals(const void* key, HashTableC*) {
  const char* other = SkipTraceLevelPrefix(*static_cast<const char* const*>(key));
  return other != nullptr && name_ != nullptr && std::strcmp(name_, other) == 0;
}

TraceVariableTableC::~TraceVariableTableC() { DeleteAll(); }

uint32_t TraceVariableTableC::Hash(const void* key) {
  return TraceVariableHash(*static_cast<const char* const*>(key));
}

TraceControllerC::TraceControllerC() : TraceControllerC(GetOSVersion()) {}

TraceControllerC::TraceControllerC(const OSVersionC& version) : version_(version) {
  // The fallback clock counts from this moment, so its readings are the time since the controller
  // was built.
  IgnoreStatus(GetTimeOfDay(&clockBaseSeconds_, &clockBaseMicroseconds_), "it always succeeds");
}

TraceControllerC::~TraceControllerC() {
  TraceLockGuardC guard;
  // The table owns the variables and roots_ only points at them, so the pointers are dropped
  // before DeleteAll frees what they refer to.
  roots_.RemoveAll();
  table_.DeleteAll();
  FreeCString(programName_);
  FreeCString(extraText_);
}

// Call with the trace lock held. The null test matters because free entries hold null: without it,
// a null consumer would match the first free entry.
int32_t TraceControllerC::IndexOf(const TraceConsumerI* consumer) const {
  if (consumer == nullptr) return -1;
  for (uint32_t i = 0; i < consumers_.Count(); ++i) {
    if (consumers_.At(i)->consumer == consumer) return static_cast<int32_t>(i);
  }
  return -1;
}

bool TraceControllerC::HasConsumer(const TraceConsumerI* consumer) {
  TraceLockGuardC guard;
  return IndexOf(consumer) >= 0;
}

TraceControlVarC* TraceControllerC::Lookup(const char* name) {
  if (name == nullptr) return nullptr;
  // The table's keys are addresses of name pointers, as Hash and KeyEquals expect, hence &name. A
  // level prefix in name does not affect the match.
  return static_cast<TraceControlVarC*>(table_.Find(&name));
}

TraceControlVarC* TraceControllerC::FindOrRegister(const char* name) {
  int32_t prefixLevel = -1;
  const char* bare = SkipTraceLevelPrefix(name, &prefixLevel);
  // A name that is only a prefix, such as "5,", is refused here as well, before the table is
  // touched.
  if (bare == nullptr || *bare == '\0') return nullptr;
  TraceLockGuardC guard;
  if (TraceControlVarC* found = Lookup(name)) {
    if (prefixLevel >= 0 && prefixLevel != found->level) {
      found->level = static_cast<int16_t>(prefixLevel);
    }
    return found;
  }
  // Missing parents come into being from the top down, each with the level
  // prefix of the name that caused it; a parent that exists keeps its level.
  TraceControlVarC* parent = nullptr;
  if (const char* slash = std::strrchr(bare, '/')) {
    // The length is counted from name, not from bare, so the prefix stays on: "3,a/b/c" yields
    // "3,a/b", and the recursion then yields "3,a". For "/a" the parent's name is empty, its
    // registration fails, and the whole name is refused.
    std::string parentName(name, static_cast<size_t>(slash - name));
    // The plain lookup comes first because FindOrRegister would give an existing parent the level
    // of this name's prefix.
    parent = Lookup(parentName.c_str());
    if (parent == nullptr) parent = FindOrRegister(parentName.c_str());
    if (parent == nullptr) return nullptr;
  }
  // Without a prefix a new variable gets level 1, so it uses up one step of the consumer's level.
  auto* var = new (std::nothrow) TraceControlVarC(bare, prefixLevel >= 0 ? prefixLevel : 1, parent);
  if (var == nullptr) return nullptr;
  // The variable is in no list yet, so deleting it is all the undoing needed; parents created on
  // the way stay registered.
  if (var->Name() == nullptr) {
    delete var;
    return nullptr;
  }
  // From here on the table owns the variable; Children() and roots_ hold plain pointers used for
  // the tree walks.
  table_.Insert(var);
  if (parent != nullptr) {
    parent->Children().Append(var);
  } else {
    roots_.Append(var);
  }
  // The masks are still empty, so this gives the variable what it inherits from its parent before
  // any consumer hears of it.
  Recompute(var);
  // Consumers may switch the variable on (rules) and so call back into the
  // controller; entries are read afresh on every step.
  for (uint32_t i = 0; i < consumers_.Count(); ++i) {
    TraceConsumerI* consumer = consumers_.At(i)->consumer;
    // The name is passed on as the caller wrote it, level prefix included.
    if (consumer != nullptr) consumer->VariableRegistered(name);
  }
  return var;
}

// Recurses to the top-level variable first, then applies one step per variable on the way down.
// With a consumer at level 5, "a" set explicitly at level 1 leaves 4, "a/b" at level 3 leaves 1,
// and "a/b/c" at level 2 leaves -1, so "a/b/c" does not inherit. budgets must have room for
// kMaxConsumers values.
void TraceControllerC::Budgets(const TraceControlVarC* var, int32_t* budgets) const {
  if (var->Parent() != nullptr) {
    Budgets(var->Parent(), budgets);
  } else {
    for (int32_t i = 0; i < kMaxConsumers; ++i) budgets[i] = 0;
  }
  for (uint32_t i = 0; i < consumers_.Count(); ++i) {
    // An explicit setting replaces the inherited budget with the consumer's full level; nothing
    // carries over from above.
    if (HasBit(var->explicitMask, static_cast<int32_t>(i))) budgets[i] = consumers_.At(i)->level;
    budgets[i] -= var->level;
  }
}

// Does the same step as Budgets for one variable, derives its enable word, and passes both down. A
// null parentBudgets marks a top-level variable, which can be on only through an explicit setting.
void TraceControllerC::RecomputeFrom(TraceControlVarC* var, const int32_t* parentBudgets,
                                     uint32_t parentEnable) {
  int32_t budgets[kMaxConsumers] = {};
  uint32_t word = 0;
  for (uint32_t u = 0; u < consumers_.Count(); ++u) {
    auto i = static_cast<int32_t>(u);
    const TraceConsumerEntryC* entry = consumers_.At(u);
    bool isExplicit = HasBit(var->explicitMask, i);
    int32_t base = parentBudgets != nullptr ? parentBudgets[i] : 0;
    budgets[i] = (isExplicit ? entry->level : base) - var->level;
    // A free entry never gets a bit, even if explicit marks of its former consumer are still in
    // the masks.
    if (entry->consumer == nullptr) continue;
    // An explicit setting decides alone, without a budget test: a variable of level 9 enabled for
    // a consumer of level 5 is on although its budget is -4. Inheritance needs both the parent's
    // bit and a budget of at least 0.
    bool on = isExplicit ? HasBit(var->enabledMask, i)
                         : parentBudgets != nullptr && HasBit(parentEnable, i) && budgets[i] >= 0;
    if (on) word |= 1u << i;
  }
  StoreEnable(var, word);
  // Each sub-variable starts from this variable's budget, so siblings do
  // not influence one another; the walk goes on below a switched-off one.
  for (TraceControlVarC* child : var->Children()) RecomputeFrom(child, budgets, word);
}

// The parent's enable word is taken as it stands, so the ancestors must already be up to date;
// only this subtree is rewritten.
void TraceControllerC::Recompute(TraceControlVarC* var) {
  TraceControlVarC* parent = var->Parent();
  if (parent == nullptr) {
    RecomputeFrom(var, nullptr, 0);
    return;
  }
  int32_t budgets[kMaxConsumers];
  // Variables store the enable word but not their budgets, so these are worked out again from the
  // top.
  Budgets(parent, budgets);
  RecomputeFrom(var, budgets, parent->enable);
}

void TraceControllerC::RecomputeAll() {
  for (TraceControlVarC* root : roots_) RecomputeFrom(root, nullptr, 0);
}

void TraceControllerC::ClearConsumerBit(int32_t index) {
  // For index 2 the mask is 0xFFFFFFFB, which leaves the bits of the other consumers alone.
  uint32_t keep = ~(1u << index);
  // The explicit settings belong to the consumer that made them; a new
  // consumer in the same entry starts from inheritance.
  auto clear = [keep](auto& self, TraceControlVarC* var) -> void {
    StoreEnable(var, var->enable & keep);
    var->enabledMask &= keep;
    var->explicitMask &= keep;
    for (TraceControlVarC* child : var->Children()) self(self, child);
  };
  for (TraceControlVarC* root : roots_) clear(clear, root);
}

int32_t TraceControllerC::AddConsumer(TraceConsumerI* consumer, int32_t, int32_t level) {
  if (consumer == nullptr) return kStatusTraceBadName;
  {
    TraceLockGuardC guard;
    int32_t index = -1;
    // Free entries are reused before the array grows, since there are only 32 mask bits to hand
    // out.
    for (uint32_t i = 0; i < consumers_.Count(); ++i) {
      if (consumers_.At(i)->consumer == nullptr) {
        index = static_cast<int32_t>(i);
        ClearConsumerBit(index);
        break;
      }
    }
    if (index < 0) {
      // With 32 entries in use there is no bit left in the masks; index stays -1 and the error is
      // posted once the guard's block has ended.
      if (consumers_.Count() >= static_cast<uint32_t>(kMaxConsumers)) {
        index = -1;
      } else {
        index = static_cast<int32_t>(consumers_.Count());
        consumers_.InsertAt(consumers_.Count());
      }
    }
    if (index >= 0) {
      *consumers_.At(static_cast<uint32_t>(index)) = TraceConsumerEntryC{consumer, 9};
      // Needs the entry filled in first, because it finds the consumer through IndexOf. It clamps
      // the level and recomputes every variable, with the trace lock taken a second time.
      return SetConsumerLevel(consumer, level);
    }
  }
  return PostTraceError(kStatusTraceNoConsumerEntry, kTextNoConsumerEntry, Args(kMaxConsumers));
}

int32_t TraceControllerC::RemoveConsumer(TraceConsumerI* consumer) {
  {
    TraceLockGuardC guard;
    int32_t index = IndexOf(consumer);
    if (index >= 0) {
      // The entry is emptied, not taken out, because removal would shift later consumers onto
      // other bits. Enable words may keep the old bit until the next recompute; Dispatch skips the
      // empty entry meanwhile.
      consumers_.At(static_cast<uint32_t>(index))->consumer = nullptr;
      return 0;
    }
  }
  return PostTraceError(kStatusTraceUnknownConsumer, kTextUnknownConsumer);
}

int32_t TraceControllerC::SetConsumerLevel(TraceConsumerI* consumer, int32_t level) {
  {
    TraceLockGuardC guard;
    int32_t index = IndexOf(consumer);
    if (index >= 0) {
      consumers_.At(static_cast<uint32_t>(index))->level = ClampLevel(level);
      // The level enters the budget of every variable that inherits from an explicit setting, so
      // the whole forest is walked.
      RecomputeAll();
      return 0;
    }
  }
  return PostTraceError(kStatusTraceUnknownConsumer, kTextUnknownConsumer);
}

// Registers the variable if it is new, even when it is being disabled or reset. A bad name is
// returned as a status without being posted.
int32_t TraceControllerC::ChangeVariable(TraceConsumerI* consumer, const char* name, bool enabledOn,
                                         bool explicitOn) {
  {
    TraceLockGuardC guard;
    int32_t index = IndexOf(consumer);
    if (index >= 0) {
      TraceControlVarC* var = FindOrRegister(name);
      if (var == nullptr) return kStatusTraceBadName;
      uint32_t bit = 1u << index;
      var->enabledMask = enabledOn ? (var->enabledMask | bit) : (var->enabledMask & ~bit);
      var->explicitMask = explicitOn ? (var->explicitMask | bit) : (var->explicitMask & ~bit);
      // This also applies a level that the prefix of name has just changed in FindOrRegister.
      Recompute(var);
      return 0;
    }
  }
  return PostTraceError(kStatusTraceUnknownConsumer, kTextUnknownConsumer);
}

int32_t TraceControllerC::EnableVariable(TraceConsumerI* consumer, const char* name) {
  return ChangeVariable(consumer, name, true, true);
}

// The explicit "off" also silences the sub-variables that inherit; one enabled explicitly further
// down stays on.
int32_t TraceControllerC::DisableVariable(TraceConsumerI* consumer, const char* name) {
  return ChangeVariable(consumer, name, false, true);
}

// Clears both bits, so the variable follows its parent again; a top-level variable goes off.
int32_t TraceControllerC::ResetVariable(TraceConsumerI* consumer, const char* name) {
  return ChangeVariable(consumer, name, false, false);
}

// Registers an unknown name. The result points into the variable itself and stays valid until the
// controller is destroyed, which lets callers cache it.
int32_t TraceControllerC::FindVariable(const char* name, TraceValuesT** values) {
  if (values == nullptr) return kStatusTraceBadName;
  TraceControlVarC* var = FindOrRegister(name);
  *values = var != nullptr ? var->Values() : nullptr;
  return var != nullptr ? 0 : kStatusTraceBadName;
}

int32_t TraceControllerC::SetVariableAttributes(const char* name, const TraceValuesT* values) {
  if (values == nullptr) return kStatusTraceBadName;
  TraceLockGuardC guard;
  TraceControlVarC* var = FindOrRegister(name);
  if (var == nullptr) return kStatusTraceBadName;
  // Both masks are replaced for all consumers at once. The caller's enable word is not taken over,
  // since Recompute derives it from masks, levels and the parent.
  var->enabledMask = values->enabledMask;
  var->explicitMask = values->explicitMask;
  var->level = static_cast<int16_t>(ClampLevel(values->level));
  var->counter = values->counter;
  var->timerTotal = values->timerTotal;
  Recompute(var);
  return 0;
}

// An unknown name is no error: it reports 0 children and is not registered.
int32_t TraceControllerC::GetChildCount(const char* name, int32_t* count) {
  if (count == nullptr) return kStatusTraceBadName;
  TraceLockGuardC guard;
  *count = 0;
  if (TraceControlVarC* var = Lookup(name)) {
    *count = static_cast<int32_t>(var->Children().Count());
  }
  return 0;
}

int32_t TraceControllerC::GetChild(const char* name, int32_t index, const char** childName) {
  if (childName != nullptr) {
    *childName = nullptr;
    TraceLockGuardC guard;
    TraceControlVarC* var = Lookup(name);
    // The sign is tested before the cast, which would turn -1 into a huge index. Children are in
    // registration order, and their names are full paths, such as "a/b" for a child of "a".
    if (var != nullptr && index >= 0 && static_cast<uint32_t>(index) < var->Children().Count()) {
      *childName = (*var->Children().At(static_cast<uint32_t>(index)))->Name();
      return 0;
    }
  }
  // A null childName, an unknown variable and an index out of range all end here, after the guard
  // has gone out of scope.
  return PostTraceError(kStatusTraceNoChild, kTextNoChild,
                        Args(name != nullptr ? name : "").Add(index));
}

bool TraceControllerC::ReadFallbackClock(int64_t* now) {
  uint32_t seconds = 0;
  uint32_t microseconds = 0;
  if (GetTimeOfDay(&seconds, &microseconds) != 0) return false;
  // Widened to 64 bits before subtracting, so a time of day set back gives a negative difference
  // instead of wrapping.
  int64_t wholeSeconds = static_cast<int64_t>(seconds) - clockBaseSeconds_;
  int64_t micro = static_cast<int64_t>(microseconds) - clockBaseMicroseconds_;
  // From a base of 10 s 900000 to 12 s 100000 the differences are 2 s and -800000; borrowing makes
  // them 1 s and 200000, so the result is 1200000.
  if (micro < 0) {  // borrow a second
    micro += 1000000;
    --wholeSeconds;
  }
  *now = wholeSeconds * 1000000 + micro;
  return true;
}

// The two clocks start from different zero points, so only differences between readings of the
// same clock mean anything.
int32_t TraceControllerC::GetTime(int64_t* now) {
  if (now == nullptr) return kStatusTraceBadName;
  {
    TraceLockGuardC guard;
    if (version_.GetKind() == OSVersionC::kKindNt) {
      timespec ts{};
      // Nanoseconds are cut down to whole microseconds: 5 s and 2500 ns give 5000002. If the call
      // fails, the time of day is used.
      if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
        *now = static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
        return 0;
      }
    }
    if (ReadFallbackClock(now)) return 0;
  }
  return PostTraceError(kStatusTraceNoClock, kTextNoClock);
}

int32_t TraceControllerC::GetTimeFrequency(int64_t* ticksPerSecond) {
  if (ticksPerSecond == nullptr) return kStatusTraceBadName;
  // Both clocks count microseconds.
  *ticksPerSecond = kClockFrequency;
  return 0;
}

// A null text keeps the earlier value, while the process id is always replaced. Replacing a text
// frees the old copy, which ends pointers handed out by GetProgramName or GetExtraText.
void TraceControllerC::KeepIdentity(const char* programName, const char* extraText,
                                    int32_t processId) {
  TraceLockGuardC guard;
  if (programName != nullptr) {
    FreeCString(programName_);
    programName_ = DuplicateCString(programName);
  }
  if (extraText != nullptr) {
    FreeCString(extraText_);
    extraText_ = DuplicateCString(extraText);
  }
  processId_ = processId;
}

// Hands out the controller's own string, not a copy; it is null until a name has been kept.
int32_t TraceControllerC::GetProgramName(const char** name) {
  if (name == nullptr) return kStatusTraceBadName;
  TraceLockGuardC guard;
  *name = programName_;
  return 0;
}

int32_t TraceControllerC::GetProcessId(int32_t* id) {
  if (id == nullptr) return kStatusTraceBadName;
  TraceLockGuardC guard;
  *id = processId_;
  return 0;
}

int32_t TraceControllerC::GetExtraText(const char** text) {
  if (text == nullptr) return kStatusTraceBadName;
  TraceLockGuardC guard;
  *text = extraText_;
  return 0;
}

// The lock is held across the writes, so messages from different threads reach a consumer one at a
// time. enable was read by the caller beforehand and may name a consumer that has since gone.
void TraceControllerC::Dispatch(const char* name, uint32_t enable, int32_t indentation,
                                const char* format, const ArgListC& args) {
  TraceLockGuardC guard;
  for (uint32_t i = 0; i < consumers_.Count() && i < static_cast<uint32_t>(kMaxConsumers); ++i) {
    TraceConsumerI* consumer = consumers_.At(i)->consumer;
    if (consumer == nullptr || !HasBit(enable, static_cast<int32_t>(i))) continue;
    if (consumer->WriteMessage(name, indentation, format, args) != 0) {
      // Dropped silently: the consumer cannot write, and reporting it
      // through the error buffer would trace again.
      TraceConsumerEntryC* entry = consumers_.At(i);
      // The write may have called back and changed the entries, so the entry is emptied only if it
      // still holds the consumer that failed.
      if (entry->consumer == consumer) entry->consumer = nullptr;
    }
  }
}

// No enable bit is looked at: consumers hear of the change even when the variable is off for them.
void TraceControllerC::NotifyCounter(const char* name, int32_t indentation) {
  TraceLockGuardC guard;
  for (uint32_t i = 0; i < consumers_.Count(); ++i) {
    TraceConsumerI* consumer = consumers_.At(i)->consumer;
    if (consumer != nullptr) consumer->NotifyCounter(name, indentation);
  }
}

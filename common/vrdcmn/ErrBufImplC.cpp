// Error entries, the per-thread error buffer and its trace events.
#include "common/vrdcmn/ErrBufImplC.h"

#include <atomic>
#include <cstdio>

#include "common/system/Atomic.h"
#include "common/text/ArgListC.h"
#include "common/trace/TracerI.h"
#include "common/vrdcmn/Vrdcmn.h"

namespace {

constexpr uint32_t kSeparator = 1;
constexpr uint32_t kLineFeed = '\n';

// The parts of a message split at U+0001. hasReason tells whether a first
// separator was there, hasSolution whether a second one was.
struct MessagePartsT {
  StringC problem;
  StringC reason;
  StringC solution;
  bool hasReason = false;
  bool hasSolution = false;
};

MessagePartsT SplitMessage(const StringC& message) {
  MessagePartsT parts;
  int32_t first = message.Find(kSeparator);
  if (first < 0) {
    parts.problem = message;
    return parts;
  }
  parts.hasReason = true;
  parts.problem = message.Substring(0, first);
  int32_t second = message.Find(kSeparator, first);
  if (second < 0) {
    parts.reason = message.Substring(first + 1);
    return parts;
  }
  parts.hasSolution = true;
  parts.reason = message.Substring(first + 1, second - first - 1);
  int32_t third = message.Find(kSeparator, second);
  parts.solution = message.Substring(second + 1, third < 0 ? -1 : third - second - 1);
  return parts;
}

// The message an entry was made from, as far as its parts keep it.
StringC JoinParts(ErrEntryI* entry) {
  StringC reason = entry->GetReason();
  StringC solution = entry->GetSolution();
  StringC message = entry->GetProblem();
  if (reason.IsEmpty() && solution.IsEmpty()) return message;
  message.Append(kSeparator).Append(reason).Append(kSeparator).Append(solution);
  return message;
}

}  // namespace

ErrEntryC::ErrEntryC(uint32_t code, const StringC& message, int32_t severity, uint32_t occurrence)
    : code_(code), severity_(severity), occurrence_(occurrence) {
  MessagePartsT parts = SplitMessage(message);
  problem_ = parts.problem;
  reason_ = parts.reason;
  solution_ = parts.solution;
}

StringC ErrEntryC::GetText() {
  StringC text = problem_;
  if (!reason_.IsEmpty()) text.Append(kLineFeed).Append(reason_);
  if (!solution_.IsEmpty()) text.Append(kLineFeed).Append(solution_);
  return text;
}

ErrEntryArrayC::~ErrEntryArrayC() {
  // Not through DeleteAt: the last removal would call RemoveAll, which
  // frees the storage this loop still walks.
  while (count_ != 0) {
    DeleteElement(ObjectAt(count_ - 1));
    --count_;
  }
}

void ErrEntryArrayC::DeleteElement(void* entry) { delete static_cast<ErrEntryI*>(entry); }

ErrBufImplC::ErrBufImplC(TracerI* tracer, uint32_t firstOccurrence)
    : occurrence_(firstOccurrence), tracer_(tracer) {}

void ErrBufImplC::Add(uint32_t code, int32_t severity, const StringC& message) {
  uint32_t occurrence = std::atomic_ref<uint32_t>(occurrence_).fetch_add(1);
  InsertObjectAt(ErrEntryArrayC::Count(), new ErrEntryC(code, message, severity, occurrence));
  TraceErrorEvent("Occurrence", code, severity, message, tracer_);
}

void ErrBufImplC::Report() {
  for (uint32_t i = 0; i < ErrEntryArrayC::Count(); ++i) Trace("Report", EntryAt(i));
  DeleteAllNewestFirst();
}

uint32_t ErrBufImplC::GetMark() { return std::atomic_ref<uint32_t>(occurrence_).load(); }

void ErrBufImplC::RecoverTo(uint32_t mark) {
  for (uint32_t i = ErrEntryArrayC::Count(); i-- > 0;) {
    ErrEntryI* entry = EntryAt(i);
    if (entry == nullptr || entry->GetOccurrence() < mark) continue;
    Trace("Recovery", entry);
    DeleteAt(i);
  }
}

StringC ErrBufImplC::TakeReport(int32_t* maxSeverity) {
  StringC text;
  int32_t highest = 0;
  for (uint32_t i = 0; i < ErrEntryArrayC::Count(); ++i) {
    ErrEntryI* entry = EntryAt(i);
    if (entry == nullptr) continue;
    if (i > 0) text.Append(kLineFeed);
    text.Append(entry->GetText());
    if (entry->GetSeverity() > highest) highest = entry->GetSeverity();
    Trace("Report", entry);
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

void ErrBufImplC::DeleteEntry(uint32_t index) { DeleteAt(index); }

void ErrBufImplC::DeleteAllNewestFirst() {
  while (ErrEntryArrayC::Count() != 0) DeleteAt(ErrEntryArrayC::Count() - 1);
}

void ErrBufImplC::Trace(const char* event, ErrEntryI* entry) {
  if (entry == nullptr) return;
  TraceErrorEvent(event, entry->GetCode(), entry->GetSeverity(), JoinParts(entry), tracer_);
}

const char* ErrSeverityName(int32_t severity) {
  switch (severity) {
    case 0:
      return "None";
    case 1:
      return "Monitor";
    case 2:
      return "Information";
    case 3:
      return "Warning";
    case 4:
      return "Error";
    case 5:
      return "Fatal";
    default:
      return "Unknown";
  }
}

StringC ErrTraceText(const StringC& message) {
  MessagePartsT parts = SplitMessage(message);
  if (!parts.hasReason) return message;
  StringC text;
  if (!parts.problem.IsEmpty()) text.Append(StringC("Problem: ")).Append(parts.problem);
  if (!parts.hasSolution) return text;
  if (!text.IsEmpty()) text.Append(StringC(", "));
  if (!parts.reason.IsEmpty()) text.Append(StringC("Reason: ")).Append(parts.reason);
  if (!parts.solution.IsEmpty()) {
    if (!parts.reason.IsEmpty()) text.Append(StringC(", "));
    text.Append(StringC("Solution: ")).Append(parts.solution);
  }
  return text;
}

void TraceErrorEvent(const char* event, uint32_t code, int32_t severity, const StringC& message,
                     TracerI* tracer) {
  if (tracer == nullptr) tracer = getTracer(2);
  if (tracer == nullptr) return;
  const char* severityName = ErrSeverityName(severity);
  int32_t set = static_cast<int32_t>((code >> 16) & 0xFFFu);
  int32_t number = static_cast<int32_t>(code & 0xFFFFu);
  // Events and severity names are short constants and the numbers have at
  // most five digits, so the name always fits.
  char name[96];
  std::snprintf(name, sizeof name, "0,Error/%s/%s/%d/%d", event, severityName, set, number);
  // Each code has its own variable, so the cache is this call's own; the
  // tracer fills it on the level query and Print reads it.
  int* cache = nullptr;
  if (tracer->GetLevel(name, &cache) == 0) return;
  tracer->Print(
      name, &cache, "%s %s (s%dm%d): %S",
      ArgListC().Add(severityName).Add(event).Add(set).Add(number).Add(ErrTraceText(message)));
}

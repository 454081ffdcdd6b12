// The indentation depth of the debug trace and the process record's trace
// object.
#include <climits>
#include <cstdint>
#include <new>

#include "foundation/system/SystemInfo.h"
#include "foundation/trace/DebugTrace.h"

namespace {

constexpr int32_t kDefaultColumnsPerLevel = 2;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t ParseLeadingInt(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int64_t value = 0;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

IndentedTraceC::IndentedTraceC(int32_t depth) : depth_(depth > 0 ? depth : 0) {
  const char* value = GetPreferenceValue("TraceDepthMultiplier", "Environment");
  int32_t columns = value != nullptr ? ParseLeadingInt(value) : kDefaultColumnsPerLevel;
  columnsPerLevel_ = columns > 0 ? columns : 0;
}

IndentedTraceC::~IndentedTraceC() = default;

void IndentedTraceC::Indent() {
  if (depth_ < INT32_MAX) ++depth_;
}

void IndentedTraceC::Outdent() {
  if (depth_ > 0) --depth_;
}

int32_t IndentedTraceC::GetIndentColumns() const {
  int64_t columns = int64_t{depth_} * columnsPerLevel_;
  if (columns < 0) return 0;
  return columns > kMaxIndentColumns ? kMaxIndentColumns : static_cast<int32_t>(columns);
}

bool CreateAppTrace(ProcessRecordC* record) {
  if (record == nullptr) return true;
  IndentedTraceC* old = record->GetTrace();
  auto* trace = new (std::nothrow) IndentedTraceC(old != nullptr ? old->GetDepth() : 0);
  if (trace != nullptr) {
    record->SetTrace(trace, [](IndentedTraceC* owned) { delete owned; });
  }
  return true;
}

IndentedTraceC* GetAppTrace() {
  ProcessRecordC* record = GetCurrentProcessRecord();
  return record != nullptr ? record->GetTrace() : nullptr;
}

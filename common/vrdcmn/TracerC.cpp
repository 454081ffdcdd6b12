// The process's tracer: trace statements, counters and timers, its
// creation and its start-up.
#include "common/vrdcmn/TracerC.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <new>

#include "common/system/Atomic.h"
#include "common/text/StringC.h"
#include "common/vrdcmn/Vrdcmn.h"

namespace {

SpinLockC g_creationLock;
TracerC* g_tracer = nullptr;

// Cache slots and enable words are read without the lock at every trace
// point; the tracer writes a slot only with the one address its variable
// has.
int* LoadCell(int** cache) { return std::atomic_ref<int*>(*cache).load(std::memory_order_acquire); }

void StoreCell(int** cache, TraceValuesT* values) {
  std::atomic_ref<int*>(*cache).store(reinterpret_cast<int*>(&values->enable),
                                      std::memory_order_release);
}

uint32_t ReadEnable(int* cell) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(cell))
      .load(std::memory_order_relaxed);
}

}  // namespace

TracerC::TracerC() : TracerC(GetOSVersion()) {}

TracerC::TracerC(const OSVersionC& version, const PathMapperC* mapper)
    : TraceControllerC(version),
      defaultConsumer_(new (std::nothrow) TraceConsumerFileC(this, mapper)) {
  if (defaultConsumer_ != nullptr) AddConsumer(defaultConsumer_, 0, 9);
}

TracerC::~TracerC() { delete defaultConsumer_; }

int32_t TracerC::Indentation() const {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(indentation_))
      .load(std::memory_order_relaxed);
}

int32_t TracerC::Initialize(const char* programName, const char* configFile,
                            const char* extraText) {
  KeepIdentity(programName, extraText, static_cast<int32_t>(getpid()));
  // A consumer dropped after a failed write has nothing left to configure.
  if (configFile != nullptr && HasConsumer(defaultConsumer_)) {
    // Most programs run without a configuration file: nothing to report.
    defaultConsumer_->ReadConfiguration(configFile, false);
    // "max_detail" takes effect only now, so every line was read at level 9.
    SetConsumerLevel(defaultConsumer_, defaultConsumer_->GetMaxDetail());
  }
  return 0;
}

uint32_t TracerC::GetLevel(const char* name, int** cache) {
  if (cache != nullptr) {
    if (int* cell = LoadCell(cache)) return ReadEnable(cell);
  }
  TraceValuesT* values = nullptr;
  if (FindVariable(name, &values) != 0 || values == nullptr) return 0;
  if (cache != nullptr) StoreCell(cache, values);
  return std::atomic_ref<uint32_t>(values->enable).load(std::memory_order_relaxed);
}

bool TracerC::Print(const char* name, int** cache, const char* format, ArgListC args) {
  if (cache == nullptr) return false;
  int* cell = LoadCell(cache);
  if (cell == nullptr) {
    GetLevel(name, cache);
    cell = LoadCell(cache);
    if (cell == nullptr) return false;
  }
  uint32_t enable = ReadEnable(cell);
  if (enable == 0) return false;
  Dispatch(name, enable, Indentation(), format, args);
  return true;
}

bool TracerC::PrintV(const char* name, int** cache, const char* format, va_list args) {
  // The arguments are typed and copied only for a variable that is on.
  if (cache == nullptr || GetLevel(name, cache) == 0) return false;
  return Print(name, cache, format, ArgListC::FromVaList(StringC(format, "system-8"), args));
}

bool TracerC::Enter(const char* name, int** cache) {
  if (GetLevel(name, cache) == 0) return false;
  std::atomic_ref<int32_t>(indentation_).fetch_add(1, std::memory_order_relaxed);
  return true;
}

void TracerC::Leave() {
  std::atomic_ref<int32_t>(indentation_).fetch_sub(1, std::memory_order_relaxed);
}

TraceValuesT* TracerC::ResolveValues(const char* name, TraceValuesT** cache) {
  if (cache != nullptr) {
    TraceValuesT* cached = std::atomic_ref<TraceValuesT*>(*cache).load(std::memory_order_acquire);
    if (cached != nullptr) return cached;
  }
  TraceValuesT* values = nullptr;
  if (FindVariable(name, &values) != 0 || values == nullptr) return nullptr;
  if (cache != nullptr) {
    std::atomic_ref<TraceValuesT*>(*cache).store(values, std::memory_order_release);
  }
  return values;
}

bool TracerC::AddToCounter(const char* name, TraceValuesT** cache, long delta) {
  TraceLockGuardC guard;
  TraceValuesT* values = ResolveValues(name, cache);
  if (values == nullptr) return false;
  // The counter is 32 bits wide and wraps.
  values->counter = static_cast<int32_t>(static_cast<uint32_t>(values->counter) +
                                         static_cast<uint32_t>(static_cast<unsigned long>(delta)));
  NotifyCounter(name, Indentation());
  return true;
}

bool TracerC::SubtractFromCounter(const char* name, TraceValuesT** cache, long delta) {
  return AddToCounter(name, cache, static_cast<long>(0UL - static_cast<unsigned long>(delta)));
}

bool TracerC::StartTimer(const char* name, TraceValuesT** cache) {
  TraceLockGuardC guard;
  TraceValuesT* values = ResolveValues(name, cache);
  if (values == nullptr) return false;
  int64_t now = 0;
  GetTime(&now);
  values->timerStart = now;
  return true;
}

void TracerC::StopTimer(const char* name, TraceValuesT** cache) {
  if (cache == nullptr) return;
  TraceValuesT* values = std::atomic_ref<TraceValuesT*>(*cache).load(std::memory_order_acquire);
  if (values == nullptr) return;
  TraceLockGuardC guard;
  if (values->timerStart == 0) return;
  int64_t now = 0;
  GetTime(&now);
  values->timerTotal += now - values->timerStart;
  NotifyCounter(name, Indentation());
  values->timerStart = 0;
}

bool TracerC::QueryCounter(const char* name, TraceValuesT** cache, long* count, int64_t* total,
                           int64_t* frequency) {
  TraceLockGuardC guard;
  TraceValuesT* values = ResolveValues(name, cache);
  if (values == nullptr) return false;
  if (count != nullptr) *count = values->counter;
  if (total != nullptr) *total = values->timerTotal;
  if (frequency != nullptr) GetTimeFrequency(frequency);
  return true;
}

void TracerC::TraceFileNames(const std::string& programPath, std::string* programName,
                             std::string* configFile) {
  size_t cut = programPath.find_last_of("\\/:");
  std::string base = cut == std::string::npos ? programPath : programPath.substr(cut + 1);
  auto endsWith = [](const std::string& text, const char* suffix) {
    size_t length = std::char_traits<char>::length(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
  };
  if (endsWith(base, ".exe")) base.resize(base.size() - 4);
  *programName = base;
  if (endsWith(programPath, ".exe")) {
    *configFile = programPath.substr(0, programPath.size() - 3) + "trace";
  } else {
    *configFile = programPath + ".trace";
  }
}

void TracerC::StartTracing(const char* programPath) {
  std::string path;
  if (programPath != nullptr) {
    path = programPath;
  } else {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // A path that fills the buffer may have been cut.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return;
    path.assign(buffer, static_cast<size_t>(length));
  }
  std::string programName;
  std::string configFile;
  TraceFileNames(path, &programName, &configFile);
  Initialize(programName.c_str(), configFile.c_str(), nullptr);
}

void TracerC::ResetLocks() {
  g_creationLock.SetFree();
  TraceLockReset();
}

TracerC* TracerC::Instance() {
  auto* tracer = static_cast<TracerC*>(AtomicLoad(reinterpret_cast<void**>(&g_tracer)));
  if (tracer != nullptr) return tracer;
  // The version record is built before the lock is taken: building it
  // loads libraries, and nothing that might trace may run under this lock,
  // which is not recursive.
  const OSVersionC& version = GetOSVersion();
  TracerC* created = nullptr;
  {
    LockGuardM<SpinLockC> guard(g_creationLock);
    if (g_tracer == nullptr) {
      created = new (std::nothrow) TracerC(version);
      if (created != nullptr) AtomicExchange(reinterpret_cast<void**>(&g_tracer), created);
    }
    tracer = g_tracer;
  }
  // Outside the creation lock: reading the configuration may trace and
  // post, which reaches this accessor again.
  if (created != nullptr) created->StartTracing(nullptr);
  return tracer;
}

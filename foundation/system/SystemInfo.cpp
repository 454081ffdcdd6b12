// The process record, the start-up paths, the Windows and system
// directories and the environment lookup through the preference object.
#include "foundation/system/SystemInfo.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/system/CurrentProcess.h"
#include "common/system/OSVersionC.h"
#include "common/system/ThreadSlotM.h"
#include "foundation/containers/SListFunctions.h"
#include "foundation/system/StartupHooks.h"
#include "foundation/text/CStringFunctions.h"
#include "foundation/text/TextBufferC.h"
#include "os/platform/PlatformC.h"

namespace {

constexpr char kEnvironmentSection[] = "Environment";

std::atomic<AppPreferencesFactoryT> gPreferencesFactory{nullptr};
std::atomic<bool> gEnvironmentLookups{false};
// Each thread's copy of the last value GetEnvironmentValue answered.
ThreadSlotM<TextBufferC> gEnvironmentValueBuffer;

// The process list: its head and count, guarded for lazy creation.
SpinLockC gListLock;
void* gListHead = nullptr;
int32_t gListCount = 0;

std::atomic<const PathMapperC*> gMapper{nullptr};

// A directory computed once and kept (a plain array, so nothing runs at
// exit that a late caller could trip over).
struct CachedDirectoryT {
  SpinLockC lock;
  bool computed = false;
  char path[kPathBufferSize] = "";
};
CachedDirectoryT gWindowsRoot;
CachedDirectoryT gSystemDirectory;

bool CopyField(const char* text, size_t length, char* field, size_t size) {
  if (text == nullptr || length >= size) {
    field[0] = '\0';
    return false;
  }
  std::memmove(field, text, length);
  field[length] = '\0';
  return true;
}

// Removes one trailing separator, except from the root "/" (which would
// otherwise become the empty text, that is, no directory at all).
void TrimOneSeparator(char* directory) {
  size_t length = std::strlen(directory);
  if (length <= 1) return;
  char last = directory[length - 1];
  if (last == '/' || last == '\\' || (last == ':' && length == 2)) directory[length - 1] = '\0';
}

char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  auto* copy = new (std::nothrow) char[length + 1];
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

const char* ComputeOnce(CachedDirectoryT& cache, KnownFolderE which) {
  LockGuardM<SpinLockC> guard(cache.lock);
  if (!cache.computed) {
    std::string path;
    if (GetKnownFolderPath(which, &path))
      CopyField(path.data(), path.size(), cache.path, sizeof cache.path);
    cache.computed = true;
  }
  return cache.path[0] != '\0' ? cache.path : nullptr;
}

void ForgetDirectory(CachedDirectoryT& cache) {
  LockGuardM<SpinLockC> guard(cache.lock);
  cache.computed = false;
  cache.path[0] = '\0';
}

const AppPathsC* CurrentPaths() {
  ProcessRecordC* record = GetCurrentProcessRecord();
  return record != nullptr ? record->GetPaths() : nullptr;
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Removes argv[index] and argv[index + 1].
void RemovePair(int* argc, char** argv, int index) {
  for (int i = index; i + 2 < *argc; ++i) argv[i] = argv[i + 2];
  *argc -= 2;
  argv[*argc] = nullptr;
}

intptr_t ParseInstance(const char* text) {
  errno = 0;
  long long value = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE) return 0;
  return static_cast<intptr_t>(value);
}

}  // namespace

AppPreferencesFactoryT SetAppPreferencesFactory(AppPreferencesFactoryT factory) {
  return gPreferencesFactory.exchange(factory);
}

void AllowEnvironmentLookups() { gEnvironmentLookups.store(true); }
bool EnvironmentLookupsAllowed() { return gEnvironmentLookups.load(); }
void ResetEnvironmentLookupsForTest() { gEnvironmentLookups.store(false); }

// ---------------------------------------------------------------------------
// AppPathsC

AppPathsC::~AppPathsC() {
  delete[] applicationName_;
  delete[] applicationNameLower_;
}

const char* AppPathsC::Get(const char* field) const {
  LockGuardM<SpinLockC> guard(lock_);
  return field[0] != '\0' ? field : nullptr;
}

void AppPathsC::Fill(const char* argv0, const char* name, int32_t identifier,
                     const char* programPath, const PathMapperC& mapper) {
  LockGuardM<SpinLockC> guard(lock_);
  delete[] applicationName_;
  delete[] applicationNameLower_;
  applicationName_ = CopyText(name);
  applicationNameLower_ = CopyText(name);
  if (applicationNameLower_ != nullptr) ToLowerInPlace(applicationNameLower_);
  std::snprintf(applicationId_, sizeof applicationId_, "%d", identifier);

  if (argv0 == nullptr ||
      GetPathBaseName(argv0, programFileName_, sizeof programFileName_, nullptr) == nullptr) {
    programFileName_[0] = '\0';
  }
  if (argv0 == nullptr ||
      GetPathBaseName(argv0, programBaseName_, sizeof programBaseName_, ".exe") == nullptr) {
    programBaseName_[0] = '\0';
  }

  programDirectory_[0] = '\0';
  if (programPath != nullptr && programPath[0] != '\0') {
    std::vector<char> copy(programPath, programPath + std::strlen(programPath) + 1);
    if (GetDirectoryPart(copy.data(), programDirectory_, sizeof programDirectory_) == nullptr) {
      programDirectory_[0] = '\0';
    }
  }

  std::string windows;
  if (mapper.KnownFolder(KnownFolderE::kWindows, &windows) != 0 ||
      !CopyField(windows.data(), windows.size(), windowsDirectory_, sizeof windowsDirectory_)) {
    windowsDirectory_[0] = '\0';
  }

  int length = GetWorkingDirectory(startupDirectory_, sizeof startupDirectory_);
  if (length < 0 || static_cast<size_t>(length) >= sizeof startupDirectory_) {
    startupDirectory_[0] = '\0';
  }

  TrimOneSeparator(programDirectory_);
  TrimOneSeparator(windowsDirectory_);
  TrimOneSeparator(startupDirectory_);
}

// ---------------------------------------------------------------------------
// ProcessRecordC

ProcessRecordC::ProcessRecordC()
    : processId_(QueryCurrentProcessId()), threadId_(CurrentThreadId()) {
  version_ = new (std::nothrow) OSVersionC();
}

ProcessRecordC::~ProcessRecordC() {
  DeletePreferences();
  if (trace_ != nullptr && traceDeleter_ != nullptr) traceDeleter_(trace_);
  delete paths_;
  delete version_;
}

size_t ProcessRecordC::LinkPosition() { return offsetof(ProcessRecordC, next_); }

void ProcessRecordC::SetTrace(IndentedTraceC* trace, void (*deleter)(IndentedTraceC*)) {
  if (trace_ != nullptr && trace_ != trace && traceDeleter_ != nullptr) traceDeleter_(trace_);
  trace_ = trace;
  traceDeleter_ = deleter;
}

void ProcessRecordC::DeletePreferences() {
  AppPreferencesI* old = preferences_;
  preferences_ = nullptr;
  delete old;
}

ProcessRecordC* ProcessRecordC::Initialise(int* argc, char** argv, const char* name,
                                           int32_t identifier, const InitialiserT* initialisers,
                                           int32_t count) {
  int ignoredCount = 0;
  if (argc == nullptr || argv == nullptr) argc = &ignoredCount;

  if (paths_ == nullptr) {
    paths_ = new (std::nothrow) AppPathsC();
    if (paths_ != nullptr) {
      std::string program = ProgramFilePath();
      paths_->Fill(*argc > 0 ? argv[0] : nullptr, name, identifier, program.c_str(),
                   SystemInfoPathMapper());
    }
  }

  // The search path stays in argv's storage, which outlives the call.
  const char* searchPath = nullptr;
  for (int i = 1; i < *argc - 1;) {
    if (argv[i] != nullptr && std::strcmp(argv[i], "-brxprefs") == 0) {
      searchPath = argv[i + 1];
      RemovePair(argc, argv, i);
      continue;
    }
    if (argv[i] != nullptr && argv[i + 1] != nullptr && std::strcmp(argv[i], "-brx") == 0 &&
        StartsWith(argv[i + 1], "hInstance=") && argv[i + 1][10] != '\0') {
      instance_ = ParseInstance(argv[i + 1] + 10);
      RemovePair(argc, argv, i);
      continue;
    }
    ++i;
  }

  if (preferences_ == nullptr || searchPath != nullptr) {
    DeletePreferences();
    AppPreferencesFactoryT factory = gPreferencesFactory.load();
    if (factory == nullptr) {
      ReportMissingStartupHook("the preference factory of the process record");
      return nullptr;
    }
    factory(searchPath, &preferences_);
  }

  for (int32_t i = 0; i < count && initialisers != nullptr; ++i) {
    if (initialisers[i] != nullptr && !initialisers[i](this)) return nullptr;
  }
  return this;
}

// ---------------------------------------------------------------------------
// The process list

ProcessRecordC* GetOrCreateProcessRecord() {
  const uint32_t id = QueryCurrentProcessId();
  LockGuardM<SpinLockC> guard(gListLock);
  const size_t link = ProcessRecordC::LinkPosition();
  for (void* item = gListHead; item != nullptr; item = SListNext(item, link)) {
    auto* record = static_cast<ProcessRecordC*>(item);
    if (record->GetProcessId() == id) return record;
  }
  auto* record = new (std::nothrow) ProcessRecordC();
  if (record == nullptr) return nullptr;
  gListHead = SListPushFront(gListHead, record, link);
  ++gListCount;
  return record;
}

ProcessRecordC* GetCurrentProcessRecord() {
  {
    LockGuardM<SpinLockC> guard(gListLock);
    if (gListCount == 1) return static_cast<ProcessRecordC*>(gListHead);
  }
  return GetOrCreateProcessRecord();
}

ProcessRecordC* InitialiseProcessRecord(int* argc, char** argv, const char* name,
                                        int32_t identifier,
                                        const ProcessRecordC::InitialiserT* initialisers,
                                        int32_t count) {
  ProcessRecordC* record = GetOrCreateProcessRecord();
  if (record == nullptr) return nullptr;
  return record->Initialise(argc, argv, name, identifier, initialisers, count);
}

void ResetProcessRecordsForTest() {
  void* head;
  {
    LockGuardM<SpinLockC> guard(gListLock);
    head = gListHead;
    gListHead = nullptr;
    gListCount = 0;
  }
  const size_t link = ProcessRecordC::LinkPosition();
  while (head != nullptr) {
    void* item = head;
    head = SListRemove(head, item, link);
    delete static_cast<ProcessRecordC*>(item);
  }
}

const char* GetProgramFileName() {
  const AppPathsC* paths = CurrentPaths();
  return paths != nullptr ? paths->GetProgramFileName() : nullptr;
}

const char* GetProgramBaseName() {
  const AppPathsC* paths = CurrentPaths();
  return paths != nullptr ? paths->GetProgramBaseName() : nullptr;
}

const char* GetProgramDirectory() {
  const AppPathsC* paths = CurrentPaths();
  return paths != nullptr ? paths->GetProgramDirectory() : nullptr;
}

const char* GetPreferencesDirectory() {
  const AppPathsC* paths = CurrentPaths();
  return paths != nullptr ? paths->GetWindowsDirectory() : nullptr;
}

const char* GetStartupDirectory() {
  const AppPathsC* paths = CurrentPaths();
  return paths != nullptr ? paths->GetStartupDirectory() : nullptr;
}

const char* GetApplicationName() {
  const AppPathsC* paths = CurrentPaths();
  return paths != nullptr ? paths->GetApplicationName() : nullptr;
}

const char* GetApplicationNameLower() {
  const AppPathsC* paths = CurrentPaths();
  return paths != nullptr ? paths->GetApplicationNameLower() : nullptr;
}

const char* GetApplicationIdText() {
  const AppPathsC* paths = CurrentPaths();
  return paths != nullptr ? paths->GetApplicationIdText() : nullptr;
}

// ---------------------------------------------------------------------------
// System directories

void SetSystemInfoPathMapper(const PathMapperC* mapper) {
  gMapper.store(mapper);
  ForgetDirectory(gWindowsRoot);
  ForgetDirectory(gSystemDirectory);
}

const PathMapperC& SystemInfoPathMapper() {
  const PathMapperC* mapper = gMapper.load();
  return mapper != nullptr ? *mapper : Platform().PathMapper();
}

bool GetKnownFolderPath(KnownFolderE which, std::string* path) {
  if (path == nullptr) return false;
  try {
    return SystemInfoPathMapper().KnownFolder(which, path) == 0 && !path->empty();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

const char* GetWindowsRoot() { return ComputeOnce(gWindowsRoot, KnownFolderE::kWindows); }

const char* GetSystemDirectoryPath() {
  return ComputeOnce(gSystemDirectory, KnownFolderE::kSystem);
}

// ---------------------------------------------------------------------------
// Environment and preferences

const char* GetEnvironmentValue(const char* name) {
  if (name == nullptr) return nullptr;
  ProcessRecordC* record = GetCurrentProcessRecord();
  AppPreferencesI* preferences = record != nullptr ? record->GetPreferences() : nullptr;

  bool traced = false;
  if (preferences != nullptr) {
    const char* filter = preferences->GetDebugFilter();
    traced = filter != nullptr &&
             (std::strstr(name, filter) != nullptr || std::strstr(filter, name) != nullptr);
    if (const char* value = preferences->GetValue(kEnvironmentSection, name, nullptr)) {
      // The answer outlives the object's own text only in this buffer.
      TextBufferC* buffer = gEnvironmentValueBuffer.Get();
      size_t length = std::strlen(value);
      if (buffer == nullptr || !buffer->Reserve(length + 1)) return nullptr;
      std::memmove(buffer->data, value, length + 1);
      return buffer->data;
    }
  }
  if (!EnvironmentLookupsAllowed()) return nullptr;
  const char* value = std::getenv(name);
  if (traced) preferences->ReportLookup(name, value, kEnvironmentSection);
  return value;
}

const char* GetPreferenceValue(const char* key, const char* section) {
  ProcessRecordC* record = GetCurrentProcessRecord();
  AppPreferencesI* preferences = record != nullptr ? record->GetPreferences() : nullptr;
  if (preferences == nullptr) return nullptr;
  return preferences->GetValue(section, key, nullptr);
}

std::string ProgramFilePath() {
  try {
    std::vector<char> buffer(kPathBufferSize);
    for (;;) {
      ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
      if (n < 0) return {};
      if (static_cast<size_t>(n) < buffer.size())
        return std::string(buffer.data(), static_cast<size_t>(n));
      if (buffer.size() >= (size_t{1} << 20)) return {};
      buffer.resize(buffer.size() * 2);
    }
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// The log manager: configuration from the preferences, the log calls, the
// process-wide instance and the automation face.
#include "foundation/log/log_LogManagerC.h"

#include <memory>
#include <new>
#include <vector>

#include "common/system/Atomic.h"
#include "foundation/containers/ArrayGrowth.h"
#include "foundation/context/WYContextC.h"
#include "foundation/files/FileHelpers.h"
#include "foundation/files/PathHelpers.h"
#include "foundation/log/log_LogDynamicProxyLoggerC.h"
#include "foundation/log/log_LogEntryC.h"
#include "foundation/log/log_LogFileLoggerC.h"
#include "foundation/log/log_LoggerC.h"
#include "foundation/system/CommandLineHelpers.h"
#include "foundation/system/MessageBox.h"
#include "foundation/system/ModuleLockCount.h"
#include "foundation/text/CStringFunctions.h"
#include "foundation/text/StringFunctions.h"
#include "foundation/time/TimeConversion.h"
#include "os/status/IgnoreStatus.h"

namespace {

// The process-wide manager; holds one reference while set.
log_LogManagerI* g_singleton = nullptr;

constexpr int32_t kGeneralCategory = 'G';

StringC Option(const char* name) {
  return WYContextC::GetCurrentOptionValue(StringC(name, "ascii"));
}

// The type information of the automation face. No type library is
// registered on this platform, so every load fails as the load of an
// unregistered library does (and so is tried again on the next call).
int32_t LoadTypeInfo(ITypeInfo** info) {
  *info = nullptr;
  return kTypeLibNotRegistered;
}

// A problem found while making the loggers, logged once they exist.
struct RefusalT {
  uint32_t code;
  const char* defaultText;
  StringC name;
};

const char* RefusalDefault(uint32_t code) {
  switch (code) {
    case kLogMsgOldLogRefused:
      return kLogDefaultOldLogRefused;
    case kLogMsgLogFileRefused:
      return kLogDefaultLogFileRefused;
    default:
      return kLogDefaultLibraryRefused;
  }
}

}  // namespace

log_LogManagerC::log_LogManagerC() = default;

log_LogManagerC::~log_LogManagerC() {
  while (void* data = instances_.PopFront()) delete static_cast<log_LogInstanceC*>(data);
  delete catalog_;
}

uint32_t log_LogManagerC::ParseLogFlags(const StringC& text) {
  if (text.IsEmpty()) return 1;
  int32_t status = 0;
  const int64_t value = ToInt64(text, &status, 10);
  return static_cast<uint32_t>(value);
}

bool log_LogManagerC::HasLoggerNamed(const StringC& name) const {
  RingListC::NodeT* head = instances_.Head();
  if (head == nullptr) return false;
  RingListC::NodeT* node = head;
  do {
    const auto* instance = static_cast<const log_LogInstanceC*>(node->data);
    if (instance->GetName().ToStringC().CompareIgnoreCase(name) == 0) return true;
    node = node->next;
  } while (node != head);
  return false;
}

void log_LogManagerC::Configure() {
  WYContextC* context = WYContextC::GetCurrent();
  StringC catalogPath;
  if (context != nullptr && context->GetEnvironment() != nullptr) {
    catalogPath = Option("LogMsgCatPath");
    if (catalogPath.IsEmpty()) {
      catalogPath = Option("ProgramPath");
      if (!catalogPath.IsEmpty()) catalogPath.Append(static_cast<uint32_t>('\\'));
      catalogPath.Append(StringC("system\\wylog.cat", "ascii"));
    }
  }
  catalog_ = new (std::nothrow) ErrCatalogC(catalogPath);

  const StringC level = Option("LogLevel");
  const StringC modules = Option("LogModules");
  flags_ = ParseLogFlags(Option("LogFlags"));

  std::vector<RefusalT> refusals;
  std::unique_ptr<StringArrayC> items = SplitString(modules, StringC(";", "ascii"), false, true);
  const StringC blanks(" \t\r\n", "ascii");
  const StringC fileLoggerName("default", "ascii");
  const uint32_t count = items != nullptr ? items->Count() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const StringC item = TrimString(*items->At(i), blanks);
    const bool isFile = item.CompareIgnoreCase(fileLoggerName) == 0;
    // A second logger of the same name would open the file again, or load
    // and initialise the library again and finalise it while the first is
    // still in use: it is not made at all.
    if (HasLoggerNamed(isFile ? fileLoggerName : item)) continue;

    log_LoggerC* logger = nullptr;
    if (isFile) {
      auto* file = new (std::nothrow) log_LogFileLoggerC();
      StringC name;
      if (file != nullptr) {
        if (uint32_t code = file->GetRefusal(&name)) {
          refusals.push_back({code, RefusalDefault(code), name});
        }
      }
      logger = file;
    } else {
      auto* library = new (std::nothrow) log_LogDynamicProxyLoggerC(KVXStringC(item));
      if (library != nullptr && library->WasRefused()) {
        refusals.push_back({kLogMsgLibraryRefused, kLogDefaultLibraryRefused, item});
      }
      logger = library;
    }
    if (logger == nullptr) continue;
    auto* instance = new (std::nothrow) log_LogInstanceC(logger, level);
    if (instance == nullptr) {
      delete logger;
      continue;
    }
    if (!logger->IsReady() || instances_.Insert(instance, nullptr, false) == nullptr) {
      delete instance;
    }
  }

  for (const RefusalT& refusal : refusals) {
    char* name = refusal.name.ToSystem8();
    IgnoreStatus(
        Log(kGeneralCategory, 0, refusal.code, refusal.defaultText, name != nullptr ? name : ""),
        "Log returns 0 in every case");
    refusal.name.FreeSystem8(name);
  }
}

int32_t log_LogManagerC::QueryInterface(const GuidT& iid, void** out) {
  if (out == nullptr) return kComInvalidArg;
  if (iid == kIID_IUnknown || iid == kIID_log_LogManagerI || iid == kIID_KVXWYLoggerI) {
    *out = static_cast<log_LogManagerI*>(this);
  } else if (iid == kIID_IDispatch) {
    *out = static_cast<IDispatch*>(this);
  } else {
    *out = nullptr;
    return kComNoInterface;
  }
  AddRef();
  return kComOk;
}

uint32_t log_LogManagerC::AddRef() {
  LockModule();
  return static_cast<uint32_t>(AtomicIncrement(&refCount_));
}

uint32_t log_LogManagerC::Release() {
  UnlockModule();
  const int32_t count = AtomicDecrement(&refCount_);
  if (count == 0) delete this;
  return static_cast<uint32_t>(count);
}

int32_t log_LogManagerC::LogText(BSTR text) {
  const StringC value(static_cast<const char16_t*>(text));
  char* bytes = value.ToSystem8();
  const int32_t status =
      Log(kGeneralCategory, 0, kLogMsgText, kLogDefaultText, bytes != nullptr ? bytes : "");
  value.FreeSystem8(bytes);
  return status;
}

int32_t log_LogManagerC::GetMessageText(uint32_t code, BSTR* text) {
  if (text == nullptr || catalog_ == nullptr) return kComFail;
  StringC message;
  int32_t severity = 0;
  catalog_->GetMessage(&message, &severity, code, "", nullptr);
  char16_t* wide = message.ToWide();
  *text = SysAllocString(wide != nullptr ? wide : u"");
  message.FreeWide(wide);
  return *text != nullptr ? kComOk : kComOutOfMemory;
}

int32_t log_LogManagerC::Log(int32_t category, int32_t level, uint32_t code,
                             const char* defaultText, ...) {
  va_list args;
  va_start(args, defaultText);
  IgnoreStatus(LogV(category, level, static_cast<int32_t>((code >> 16) & 0xFFFu),
                    static_cast<int32_t>(code & 0xFFFFu), defaultText, args),
               "a log line that cannot be written has nowhere else to go");
  va_end(args);
  return kComOk;
}

int32_t log_LogManagerC::LogSetMsg(int32_t category, int32_t level, int32_t set, int32_t message,
                                   const char* defaultText, ...) {
  va_list args;
  va_start(args, defaultText);
  IgnoreStatus(LogV(category, level, set, message, defaultText, args),
               "a log line that cannot be written has nowhere else to go");
  va_end(args);
  return kComOk;
}

int32_t log_LogManagerC::LogV(int32_t category, int32_t level, int32_t set, int32_t message,
                              const char* defaultText, va_list args) {
  if (catalog_ == nullptr) return kComFail;
  try {
    log_LogEntryC entry(catalog_, category, level, flags_, set, message, defaultText, args);
    entry.Format();
    entry.MaskPasswords();
    // Walked by the links rather than the list's cursor, so that a logger
    // library that logs from inside WylLog cannot disturb the walk.
    RingListC::NodeT* head = instances_.Head();
    if (head == nullptr) return kComOk;
    RingListC::NodeT* node = head;
    do {
      auto* instance = static_cast<log_LogInstanceC*>(node->data);
      if (instance->Accepts(entry)) instance->Write(entry);
      node = node->next;
    } while (node != head);
  } catch (...) {
    // Logging never fails its caller; an entry that could not be built is
    // dropped.
  }
  return kComOk;
}

int32_t log_LogManagerC::CloseCatalog() {
  delete catalog_;
  catalog_ = nullptr;
  return kComOk;
}

int32_t log_LogManagerC::GetTypeInfoCount(uint32_t* count) {
  if (count == nullptr) return kComInvalidArg;
  *count = 1;
  return kComOk;
}

int32_t log_LogManagerC::GetTypeInfo(uint32_t index, uint32_t /*locale*/, ITypeInfo** info) {
  if (info == nullptr) return kComInvalidArg;
  *info = nullptr;
  if (index != 0) return kDispBadIndex;
  return LoadTypeInfo(info);
}

int32_t log_LogManagerC::GetIDsOfNames(const GuidT& /*iid*/, char16_t** /*names*/,
                                       uint32_t /*count*/, uint32_t /*locale*/,
                                       int32_t* /*dispIds*/) {
  ITypeInfo* info = nullptr;
  // Forwarding needs the type information, which this platform never has.
  return LoadTypeInfo(&info);
}

int32_t log_LogManagerC::Invoke(int32_t /*dispId*/, const GuidT& /*iid*/, uint32_t /*locale*/,
                                uint16_t /*flags*/, DISPPARAMS* /*params*/, VARIANT* /*result*/,
                                EXCEPINFO* /*exception*/, uint32_t* /*argumentError*/) {
  ITypeInfo* info = nullptr;
  return LoadTypeInfo(&info);
}

int32_t log_LogManagerC::GetInstanceCount() const {
  int32_t count = 0;
  RingListC::NodeT* head = instances_.Head();
  if (head == nullptr) return 0;
  RingListC::NodeT* node = head;
  do {
    ++count;
    node = node->next;
  } while (node != head);
  return count;
}

const log_LogInstanceC* log_LogManagerC::GetInstance(int32_t index) const {
  RingListC::NodeT* head = instances_.Head();
  if (head == nullptr || index < 0) return nullptr;
  RingListC::NodeT* node = head;
  for (int32_t i = 0; i < index; ++i) {
    node = node->next;
    if (node == head) return nullptr;
  }
  return static_cast<const log_LogInstanceC*>(node->data);
}

log_LogManagerI* log_GetLogManager() {
  if (g_singleton != nullptr) return g_singleton;
  try {
    auto* manager = new (std::nothrow) log_LogManagerC();
    if (manager == nullptr) return nullptr;
    manager->AddRef();
    // Installed before the loggers are made, so that a logger library that
    // logs from its initialisation reaches this manager, not a second one.
    g_singleton = manager;
    manager->Configure();
  } catch (...) {
    // What could be built stays in use.
  }
  return g_singleton;
}

void log_ReleaseLogManager(bool releaseAll) {
  log_LogManagerI* manager = g_singleton;
  if (manager == nullptr) return;
  g_singleton = nullptr;
  if (releaseAll) {
    while (manager->Release() != 0) {
    }
  } else {
    manager->Release();
  }
}

log_LogManagerI* log_SetLogManager(log_LogManagerI* manager) {
  if (manager != nullptr) manager->AddRef();
  log_LogManagerI* previous = g_singleton;
  g_singleton = manager;
  if (previous != nullptr) previous->Release();
  return log_GetLogManager();
}

// The module's switch and catalogue, the catalogue folder, and posting.
//
// The switch and the module catalogue are values of the module this file is
// compiled into, so each deliverable has its own. They are made on first
// use; the module catalogue is published atomically because error posting
// can start on any thread.
#include <atomic>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "common/text/LocaleI.h"
#include "common/trace/TraceVarRefC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"

namespace {

std::atomic<ErrCatalogI*> g_moduleCatalog{nullptr};
// The module's switch, made on first use.
std::atomic<ErrCatSwitchC*> g_switch{nullptr};

// Opening the module catalogue asks the locale and the registry, which may
// post errors of their own; those must not start another opening.
thread_local bool t_openingCatalog = false;
// A failing tracer may post errors too; a lookup made while tracing one
// does not trace again.
thread_local bool t_tracing = false;

TraceVarRefC g_traceFetch("Error/Catalog/Fetch");

int32_t ReadInstallValue(const StringC& valueName, StringC* value) {
  ConfigurationI* configuration = getConfiguration(1);
  ConfRegistryI* registry = configuration != nullptr ? configuration->GetRegistry() : nullptr;
  if (registry == nullptr) return kRegFileNotFound;
  return registry->ReadString(
      HKEY_LOCAL_MACHINE, StringC("SOFTWARE\\Tessvale Corp\\Tessvale", "ascii"), valueName, value);
}

std::atomic<CatalogFolderReaderT> g_folderReader{&ReadInstallValue};

void TraceFetch(const char* format, uint32_t code, const StringC& text) {
  if (t_tracing) return;
  t_tracing = true;
  if (g_traceFetch.IsEnabled()) {
    g_traceFetch.Print(format, ArgListC()
                                   .Add(static_cast<int>(ErrCodeSet(code)))
                                   .Add(static_cast<int>(ErrCodeMessage(code)))
                                   .Add(text));
  }
  t_tracing = false;
}

// The process catalogue: the language part of the thread's locale.
ErrCatalogI* ProcessCatalog() {
  LocaleI* locale = getLocale(-1);
  LocaleLanguageI* language = locale != nullptr ? locale->GetLanguage(1) : nullptr;
  return language != nullptr ? language->GetErrCatalog() : nullptr;
}

}  // namespace

CatalogFolderReaderT SetCatalogFolderReader(CatalogFolderReaderT reader) {
  return g_folderReader.exchange(reader != nullptr ? reader : &ReadInstallValue);
}

StringC FindCatalogFolder() {
  CatalogFolderReaderT reader = g_folderReader.load();
  for (const char* name : {"InstallDir", "QXHRInstallDir", "QXMRInstallDir"}) {
    StringC value;
    if (reader(StringC(name, "ascii"), &value) == 0) {
      return value + StringC("common\\", "ascii");
    }
  }
  return StringC();
}

ErrCatalogI* SetModuleErrCatalog(ErrCatalogI* catalog) { return g_moduleCatalog.exchange(catalog); }

ErrCatalogI* GetErrCatalog() {
  // Made once and kept until the module ends (ReleaseErrCatalog).
  ErrCatSwitchC* theSwitch = g_switch.load(std::memory_order_acquire);
  if (theSwitch == nullptr) {
    auto* made = new ErrCatSwitchC();
    if (g_switch.compare_exchange_strong(theSwitch, made, std::memory_order_acq_rel)) {
      theSwitch = made;
    } else {
      delete made;  // another thread's stays; theSwitch now holds it
    }
  }
  if (g_moduleCatalog.load(std::memory_order_acquire) == nullptr && !t_openingCatalog) {
    // Opened without a lock held (the registry and the locale service take
    // locks of their own); when two threads race, the first one's stays.
    t_openingCatalog = true;
    StringC pattern = FindCatalogFolder() + StringC("allcat.%L.cat", "ascii");
    ErrCatalogI* catalog = new ErrCatalogC(pattern);
    t_openingCatalog = false;
    ErrCatalogI* expected = nullptr;
    if (!g_moduleCatalog.compare_exchange_strong(expected, catalog, std::memory_order_acq_rel)) {
      delete catalog;
    }
  }
  return theSwitch;
}

StringC* ErrCatSwitchC::GetMessage(StringC* result, int32_t* severity, uint32_t code,
                                   const char* defaultText, const StringC* selector) {
  int32_t dummy = 0;
  if (severity == nullptr) severity = &dummy;
  *severity = 4;
  *result = StringC();

  if (ErrCatalogI* module = g_moduleCatalog.load(std::memory_order_acquire)) {
    module->GetMessage(result, severity, code, "", selector);
    if (!result->IsEmpty()) {
      TraceFetch("Message s%dm%d from module catalog: %S", code, *result);
      return result;
    }
  }
  if (ErrCatalogI* process = ProcessCatalog()) {
    *severity = 4;
    process->GetMessage(result, severity, code, "", selector);
    if (!result->IsEmpty()) {
      TraceFetch("Message s%dm%d from process catalog: %S", code, *result);
      return result;
    }
  }
  *severity = 4;
  *result = StringC();
  if (defaultText != nullptr && *defaultText != '\0') {
    if (defaultText[0] == '\x01' || defaultText[0] == '{') {
      *result = SelectCatalogText(defaultText, severity, selector);
    } else {
      *result = StringC(defaultText, "system-8");
    }
  }
  return result;
}

int32_t ErrCatSwitchC::SetContext(const StringC& text) {
  if (ErrCatalogI* module = g_moduleCatalog.load(std::memory_order_acquire)) {
    IgnoreStatus(module->SetContext(text), "keeping a context text always succeeds");
  }
  if (ErrCatalogI* process = ProcessCatalog())
    IgnoreStatus(process->SetContext(text), "keeping a context text always succeeds");
  return 0;
}

void FormatErrorMessage(StringC* result, int32_t* severity, uint32_t code, const char* defaultText,
                        const ArgListC& args) {
  int32_t dummy = 0;
  if (severity == nullptr) severity = &dummy;
  StringC text;
  GetErrCatalog()->GetMessage(&text, severity, code, defaultText, nullptr);
  *result = StringC::Format(text, args);
}

uint32_t PostError(uint32_t code, const char* defaultText, const ArgListC& args) {
  StringC text;
  int32_t severity = 4;
  FormatErrorMessage(&text, &severity, code, defaultText, args);
  if (severity != 0) {
    if (ErrBufI* buffer = getErrBuf(2)) buffer->Add(code, severity, text);
  }
  return code;
}

void ReleaseErrCatalog() {
  delete g_moduleCatalog.exchange(nullptr);
  delete g_switch.exchange(nullptr);
}

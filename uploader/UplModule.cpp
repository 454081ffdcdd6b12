#include "uploader/UplModule.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "common/containers/StringArrayC.h"
#include "common/errors/ErrCatalog.h"
#include "common/system/DynLoadC.h"
#include "config/InstallConfiguration.h"
#include "config/env/env_EnvironmentI.h"
#include "config/registry/ConfSchema.h"
#include "foundation/context/KVXWYContextI.h"
#include "foundation/context/WYContextC.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/system/ElfVersionNote.h"
#include "foundation/system/SystemInfo.h"
#include "foundation/system/SystemInfoOS.h"
#include "foundation/text/StringFunctions.h"
#include "os/process/StandardError.h"
#include "os/process/StartupGate.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/com/ComRegistryC.h"
#include "platform/net/InetAddressC.h"
#include "platform/net/StreamRegistryC.h"
#include "platform/toolkit/wyk_Registry.h"
#include "uploader/LkiServerManagerC.h"
#include "uploader/UplProductSchema.h"
#include "uploader/UplRandomC.h"
#include "uploader/UplTestSeams.h"
#include "uploader/UplUploaderC.h"
#include "uploader/lki_NetControlC.h"
#include "uploader/net/streams/PersistC.h"
#include "uploader/net/url/URLProxySettingsC.h"
#include "uploader/net/wyk_NetTransferC.h"

namespace {

bool g_initialised = false;

// The module's own path, found through an address inside it.
std::string* g_modulePath = nullptr;
char g_baseName[260] = "";

UplTestSeamsT g_testSeams;

void FindModule() {
  if (g_modulePath != nullptr) return;
  g_modulePath = new std::string();
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&FindModule), &info) != 0 && info.dli_fname != nullptr) {
    *g_modulePath = info.dli_fname;
  }
  // The base name: the last component without "lib" and ".so", as the
  // Windows module is named without ".dll".
  std::string base = *g_modulePath;
  const size_t slash = base.rfind('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  if (base.size() > 3 && base.ends_with(".so")) {
    base.erase(base.size() - 3);
    if (base.rfind("lib", 0) == 0) base.erase(0, 3);
  }
  strncpy(g_baseName, base.c_str(), sizeof g_baseName - 1);
}

void LogV(int32_t category, uint32_t code, va_list args) {
  log_LogManagerI* manager = log_GetLogManager();
  if (manager == nullptr) return;
  IgnoreStatus(manager->LogV(category, 0, static_cast<int32_t>((code >> 16) & 0xFFFu),
                             static_cast<int32_t>(code & 0xFFFFu), StatusDefaultText(code), args),
               "a log line that cannot be written has nowhere else to go");
}

}  // namespace

// The module's constructor runs at load: it keeps the module's identity.
[[gnu::constructor]] static void UplModuleAttach() { FindModule(); }

const std::string& UplModulePath() {
  FindModule();
  return *g_modulePath;
}

const char* UplModuleBaseName() {
  FindModule();
  return g_baseName;
}

int32_t UplInitialise() {
  setlocale(LC_TIME, "");
  if (g_initialised) return 0;
  FindModule();
  InstallConfiguration();
  // The agent-side schema, then the product-wide one.
  (void)ConfSchema();
  UplRegisterProductSchema();
  // The library's own process record (application 8), named after the
  // module; its one initialiser sets up the net-transfer kit's trace.
  char* arguments[] = {g_baseName, nullptr};
  int count = 1;
  const ProcessRecordC::InitialiserT initialisers[] = {&wyk_CreateTrace};
  (void)InitialiseProcessRecord(&count, arguments, g_baseName, kUplApplicationId, initialisers, 1);
  g_initialised = true;
  return 0;
}

WYContextC* UplInstallHostContext(KVXWYContextI* context) {
  return WYContextC::SetHostContext(context);
}

log_LogManagerI* UplInstallLogManager(log_LogManagerI* manager) {
  return log_SetLogManager(manager);
}

void UplReleaseModuleState() {
  UplReleaseProductSchema();
  LkiReleaseServerManager();
  lki_ReleaseNetControl();
  URLProxySettingsC::ReleaseInstance();
  // The registry reader's buffer (the network settings read through it).
  wyk_RegReleaseState();
  ReleasePersistentConnectionPool();
  InetAddrHashTblC::Release();
  StreamRegistryC::ReleaseTables();
  UplReleaseRandom();
  // The library's own class registry (the network-rate controller is
  // looked up through it): its holder's reference.
  (void)TerminateComRegistry();
  (void)WYContextC::SetHostContext(nullptr);
  log_ReleaseLogManager(true);
  WYContextC::DeleteAllContextsForTest();
  // The library's process record and the trace it owns.
  ResetProcessRecordsForTest();
  // What its library loads keep: the network management library and the
  // default extension of library names.
  ReleaseNetapi32Library();
  ReleaseDynLoadDefaultExtension();
  ReleaseErrCatalog();
  ReleaseBlankCharacters();
  delete g_modulePath;
  g_modulePath = nullptr;
  g_initialised = false;
}

void UplLog(uint32_t code, ...) {
  va_list args;
  va_start(args, code);
  LogV('G', code, args);
  va_end(args);
}

void UplLogCategory(int32_t category, uint32_t code, ...) {
  va_list args;
  va_start(args, code);
  LogV(category, code, args);
  va_end(args);
}

std::string GetModuleVersionString(int index) {
  std::string version;
  ElfVersionInfoT info;
  if (index != 6 || UplModulePath().empty() ||
      ReadElfVersionNote(UplModulePath().c_str(), &info) != 0) {
    return version;
  }
  const std::string* value = info.Find("ProductVersion");
  if (value == nullptr) return version;
  // The text up to its first NUL, at most 128 bytes, without trailing
  // white space.
  version = value->substr(0, std::min<size_t>(value->find('\0'), 128));
  while (!version.empty() && std::strchr(" \t\r\n", version.back()) != nullptr) version.pop_back();
  return version;
}

UplTestSeamsT& UplTestSeams() { return g_testSeams; }

void UplWarnOnStandardError(uint32_t code, const ArgListC& args) {
  StringC text;
  int32_t severity = 0;
  FormatErrorMessage(&text, &severity, code, StatusDefaultText(static_cast<int32_t>(code)), args);
  const std::string program = ProgramFilePath();
  const std::string name = program.substr(program.rfind('/') + 1);
  (void)SayOnceOnStandardError(StderrLevelE::kWarning,
                               name + ": " + EscapedForOneLine(text.ToStdString()));
}

// wytrack: one run inventories the machine and its logged-on user and hands
// the result to the upload library.
//
// main passes the start-up gate every program passes (which judges the
// environment and makes the process's platform) and installs the
// configuration hooks, then hands its words unchanged to WinMain, which
// prepares the process, loads the preferences, holds the machine's
// single-instance lock for the whole run, registers the tracker class,
// loads the plug-ins, creates the tracker by name and runs it. The exit
// code is 0 for a successful run and 1 for any failure; the log's exit
// line carries the full status.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/refcount/RefPtrM.h"
#include "config/InstallConfiguration.h"
#include "config/env/env_EnvironmentC.h"
#include "foundation/context/WYContextC.h"
#include "foundation/log/OsDiagnosticLog.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/system/ElfVersionNote.h"
#include "foundation/system/SimpleSemaphoreC.h"
#include "foundation/system/SystemInfo.h"
#include "foundation/trace/DebugTrace.h"
#include "os/errors/Win32Error.h"
#include "os/machine/MachineI.h"
#include "os/machine/linux/ProcStandIns.h"
#include "os/paths/AccountFolders.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/process/LibraryEnvironment.h"
#include "os/process/ProcessStop.h"
#include "os/process/StandardError.h"
#include "os/process/StartupGate.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "os/sysid/SystemIdTool.h"
#include "os/window/WindowBackend.h"
#include "platform/PendingFileOperations.h"
#include "platform/com/ComRegistryC.h"
#include "platform/com/ComServerC.h"
#include "platform/net/InetAddressC.h"
#include "platform/net/StreamRegistryC.h"
#include "tracker/KVXWYTTrackerI.h"
#include "tracker/PluginLoaderC.h"
#include "tracker/RunNameMark.h"
#include "tracker/TrkMSWTrackerFactoryC.h"
#include "tracker/TrkPreferencesC.h"
#include "tracker/TrkStandardError.h"
#include "tracker/TrkTraceOptions.h"
#include "tracker/plugin/WylContextC.h"
#include "ui/InstallUserInterface.h"

namespace {

constexpr char kUsage[] =
    "Usage: wytrack [-o name=value | -o name]... [-t Machine|User]\n"
    "       wytrack --help\n"
    "       wytrack --version\n"
    "\n"
    "Takes one inventory of this machine, or of its logged-on user: hardware,\n"
    "operating system, software, registry values and files, as the agent's\n"
    "preferences say. The inventory is written whole or as a delta against the\n"
    "last one, and its gzip copy is handed to the upload library when the\n"
    "preference Upload is True.\n"
    "\n"
    "Upload is True by default, so a plain run uploads: to UploadLocation, of\n"
    "which there is none by default (a run with no UploadLocation fails and\n"
    "says so). Set it, or run with -o Upload=False to keep the inventory here.\n"
    "\n"
    "Options:\n"
    "  -o name=value   sets the preference name for this run (a list preference\n"
    "                  takes values separated by \",\" or \";\")\n"
    "  -o name         sets the preference name to \"True\"\n"
    "  -t type         the inventory type: Machine (root's default) or User\n"
    "  -h, -?, /?, --help\n"
    "                  prints this text; nothing else is done\n"
    "  --version       prints the program's name and version; nothing else is\n"
    "                  done\n"
    "Any other switch (-x, -brxprefs and -brx among them) and any word that is\n"
    "not a switch is refused: the run logs it, does nothing and ends with exit\n"
    "code 1. A name given with -o that is no setting of the agent or its\n"
    "libraries is taken with a warning. Every account can read a command line,\n"
    "and a hive file too: keep passwords in the upload credentials file\n"
    "(UploadCredFile, a file of mode 0600 only its owner reads), never with -o\n"
    "and never in a hive file.\n"
    "\n"
    "Environment:\n"
    "  WY_MACHINE      a machine folder to inventory instead of this machine\n"
    "  WYTRKTRACE      trace specification of the run\n"
    "As root, a setting that points a library at files (HOME, RPM_CONFIGDIR,\n"
    "FONTCONFIG_FILE, SSL_CERT_FILE, KRB5_CONFIG and their kind) is used only\n"
    "where all it names is root's and closed to other accounts; the log says\n"
    "which were not. A run as root whose environment may be another account's\n"
    "(SUDO_UID, the session's login uid not root's, or a process of another\n"
    "account among those that started it, as su and sudo leave one, or a\n"
    "session whose leader has ended) takes none of the agent's WY_ settings,\n"
    "no proxy and no display from it, and a WY_MACHINE there ends it with exit\n"
    "code 1 rather than inventory this machine in that folder's place;\n"
    "WY_MACHINE it takes only where that folder is root's and closed to other\n"
    "accounts.\n"
    "\n"
    "Where things go (preferences name them; the defaults of this machine):\n"
    "  inventory       <MachineId>.wyi in InventoryDirectory: for a machine\n"
    "                  inventory /var/lib/tessvale/ProgramData/Tessvale Corp/\n"
    "                  Tessvale/Tracker/Inventories (Tracker/ZeroTouch where\n"
    "                  the agent is not installed), for a user's inventory\n"
    "                  below ~/.local/share/tessvale/AppData/Roaming\n"
    "  upload copy     the gzipped inventory, for the upload library, below\n"
    "                  .../Tessvale Corp/Tessvale/Common/Uploads (Tracker/\n"
    "                  ZeroTouch/Uploads beside another installation)\n"
    "  log             Tessvale/tracker.log in the account's temporary folder:\n"
    "                  root's /var/lib/tessvale/temp; another account's\n"
    "                  $XDG_RUNTIME_DIR/tessvale when that is its own private\n"
    "                  folder, else $XDG_CACHE_HOME/tessvale or ~/.cache/tessvale\n"
    "  locks           root's in /run/tessvale; another account's in locks/ in\n"
    "                  ~/.local/state/tessvale (~ its home in the password\n"
    "                  database) whatever HOME and XDG_STATE_HOME say, so\n"
    "                  two runs of one account wait for each other\n"
    "  preferences     the registry, /var/lib/tessvale/registry/ and each\n"
    "                  user's ~/.local/share/tessvale/registry/\n"
    "With WY_MACHINE set, all of these lie in the machine folder.\n"
    "\n"
    "Exit code: 0 when the run succeeded, 1 for any failure; the log's last\n"
    "lines name the status. A run stopped before its work was done ends with\n"
    "128 and the signal's number: 143 for SIGTERM (systemctl stop), 130 for\n"
    "SIGINT, 129 for SIGHUP.\n";

// Whether the words ask for the usage text: one of them, outside the
// arguments of -o and -t, is a request for help.
bool AsksForUsage(int argc, char** argv) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view word(argv[i]);
    if (word == "-o" || word == "/o" || word == "-t" || word == "/t") {
      ++i;
    } else if (word == "--help" || word == "-help" || word == "-h" || word == "-?" ||
               word == "/?") {
      return true;
    }
  }
  return false;
}

// Whether the words ask for the version, as AsksForUsage asks for help.
bool AsksForVersion(int argc, char** argv) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view word(argv[i]);
    if (word == "-o" || word == "/o" || word == "-t" || word == "/t") {
      ++i;
    } else if (word == "--version") {
      return true;
    }
  }
  return false;
}

// The process's class server, for whoever needs to reach it during the run.
ComServerC* g_classServer = nullptr;

template <typename... ArgsT>
void LogLine(uint32_t code, ArgsT... args) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    // Log returns 0 in every case.
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code), args...),
                 "a log line that cannot be written has nowhere else to go");
  }
}

int32_t RegisterName(ComNameRegistryI* names, const char16_t* name) {
  BSTR text = SysAllocString(name);
  const int32_t status = names->RegisterName(text, kCLSID_TrkMSWTracker);
  SysFreeString(text);
  return status;
}

// When the account's temporary folder was refused (another account's, a
// link) and the run moved to a fresh one, says so once on the standard
// error and in the log there, so the log can be found.
void TellTemporaryFolderMoved() {
  std::optional<PathMapperC::TempFallbackT> note = Platform().PathMapper().TakeTempFallbackNote();
  if (!note) return;
  if (note->used.empty()) {
    // No place for the log: the standard error is all there is.
    SayOnStandardError(StderrLevelE::kError, "wytrack: ERROR: " + note->problem);
    return;
  }
  const std::string text = "The temporary folder '" + note->refused + "' is refused: it " +
                           note->problem + "; this run's log and temporary files are in '" +
                           note->used + "'";
  SayOnStandardError(StderrLevelE::kWarning, "wytrack: " + text);
  LogLine(kLogMsgText, ("WARNING: " + text).c_str());
}

// The library and server settings a root run took out of its environment
// at start-up (another account's, or not only root's), said in the log
// once it is open.
std::vector<RefusedSettingT> g_refusedSettings;

std::string g_othersLeftOut;

void TellRefusedSettings() {
  for (const RefusedSettingT& setting : g_refusedSettings) {
    LogLine(kLogMsgText, ("WARNING: " + RefusedSettingText(setting)).c_str());
  }
  if (!g_othersLeftOut.empty()) LogLine(kLogMsgText, ("WARNING: " + g_othersLeftOut).c_str());
}

// The os library's messages go to the log and the trace; what it refuses
// (a lock folder or file another account put in the way, no folder of the
// account's own for its locks) and what it passes over for that reason
// (a folder of root's another account may change) also to the standard
// error, where a cron job's mail shows it to an administrator.
//
// Until the preferences have named the log, the lines wait: a log made
// before that would not be the run's.
std::mutex g_waitingMutex;
bool g_logReady = false;
std::vector<std::pair<OsDiagnosticE, std::string>> g_waitingLines;

void LogAndTellOsDiagnostic(OsDiagnosticE kind, std::string_view text) {
  if (kind == OsDiagnosticE::kError) {
    SayOnStandardError(StderrLevelE::kError, "wytrack: ERROR: " + std::string(text));
  } else if (kind == OsDiagnosticE::kRefused) {
    SayOnStandardError(StderrLevelE::kWarning, "wytrack: WARNING: " + std::string(text));
  }
  {
    std::lock_guard<std::mutex> guard(g_waitingMutex);
    if (!g_logReady) {
      g_waitingLines.emplace_back(kind, std::string(text));
      return;
    }
  }
  LogOsDiagnostic(kind, text);
}

// A line for the log that was said on the standard error already.
void LogOsDiagnosticLater(OsDiagnosticE kind, std::string_view text) {
  std::lock_guard<std::mutex> guard(g_waitingMutex);
  g_waitingLines.emplace_back(kind, std::string(text));
}

// The log is named: the lines that waited go to it, and the later ones
// straight on.
void LogWaitingOsDiagnostics() {
  std::vector<std::pair<OsDiagnosticE, std::string>> lines;
  {
    std::lock_guard<std::mutex> guard(g_waitingMutex);
    g_logReady = true;
    lines.swap(g_waitingLines);
  }
  for (const auto& [kind, text] : lines) LogOsDiagnostic(kind, text);
}

// Whether the run has places of its own: its temporary folder (its log
// among its files) and, for an account other than root on the live
// machine, the folders of its named locks and of its own data (its hive,
// its application data). Without them it ends before
// anything is made or opened in their stead (never at the file system's
// root), saying on the standard error which place it lacks and why.
bool HasPlacesOfItsOwn() {
  bool places = true;
  std::string folder;
  if (Platform().PathMapper().KnownFolder(KnownFolderE::kTemp, &folder) != kErrorSuccess) {
    std::optional<PathMapperC::TempFallbackT> note = Platform().PathMapper().TakeTempFallbackNote();
    SayOnStandardError(StderrLevelE::kError,
                       std::string("wytrack: ERROR: ") +
                           (note ? note->problem : "This run has no temporary folder of its own"));
    places = false;
  }
  const MachineI& machine = Platform().Machine();
  if (!machine.IsFixture() && geteuid() != 0) {
    // A refused lock folder ends the run when a lock is taken; the data
    // folder has no other place, whatever is wrong with it.
    for (AccountFolderE kind : {AccountFolderE::kState, AccountFolderE::kData}) {
      std::string problem;
      if (LiveAccountFolder(machine, kind, &folder, &problem) == kErrorSuccess) continue;
      if (folder.empty()) {
        SayOnStandardError(StderrLevelE::kError, "wytrack: ERROR: " + problem);
        places = false;
      } else if (kind == AccountFolderE::kData) {
        SayOnStandardError(StderrLevelE::kError,
                           "wytrack: ERROR: The folder of this account's own data '" + folder +
                               "' is refused: it " + problem);
        places = false;
      }
    }
  }
  return places;
}

// From the tracker's start to the process's end, SIGINT, SIGTERM and
// SIGHUP only ask the run to stop: while the tracker runs, its own handlers
// (which hand these back when it ends) wind the run down as a cancel does;
// before them the request is seen as the run starts, and after them, once
// the work is done, the last steps (the generation written back, the lock
// let go) finish and the run exits with its own code rather than dying
// part-way. A run started with hangups ignored (nohup) keeps ignoring them.
void OnStopRequest(int signal) {
  const int saved = errno;
  NoteStopSignal(signal);
  RequestProcessStop(true);
  errno = saved;
}

void TakeStopsAsRequests() {
  struct sigaction action {};
  action.sa_handler = &OnStopRequest;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction hangUp {};
  sigaction(SIGHUP, nullptr, &hangUp);
  if (hangUp.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
}

// A run told to stop (systemctl stop sends SIGTERM, a terminal SIGINT or
// SIGHUP) says so in its log and where whoever stopped it looks (the
// journal, a cron job's mail): as an error when its work was not done,
// else as a warning.
void TellStopped(int32_t status) {
  const int signal = StopSignalNoted();
  if (signal == 0) return;
  const char* name = signal == SIGTERM  ? "SIGTERM"
                     : signal == SIGINT ? "SIGINT"
                     : signal == SIGHUP ? "SIGHUP"
                                        : "a signal";
  const uint32_t code = status < 0 ? kTrkMsgRunStopped : kTrkMsgStopAfterWork;
  LogLine(code, name);
  trk_SayOnStandardError(code, ArgListC().Add(name));
}

// The parts of /proc the machine's facts are read from, where /proc shows
// only the processes (ProcSubset=pid): the run goes on with the same facts
// from elsewhere, and says so in its log and on its standard error.
void TellMissingProcParts() {
  if (Platform().Machine().IsFixture()) return;
  const std::vector<std::string> missing = LiveProcPartsMissing();
  if (missing.empty()) return;
  std::string parts;
  std::string instead;
  for (const std::string& part : missing) {
    parts += (parts.empty() ? "" : ", ") + part;
    const char* from = part == "cpuinfo"   ? "the processors from /sys/devices/system/cpu and CPUID"
                       : part == "meminfo" ? "the memory's size from sysinfo(2)"
                       : part == "stat"    ? "the boot time from the clocks"
                       : part == "net" ? "the routes (the adapters' gateways) from /proc/self/net"
                                       : "the kernel's release and build from uname(2)";
    instead += (instead.empty() ? "" : ", ") + std::string(from);
  }
  LogLine(kTrkMsgProcPartsMissing, parts.c_str(), instead.c_str());
  trk_SayOnStandardError(kTrkMsgProcPartsMissing,
                         ArgListC().Add(parts.c_str()).Add(instead.c_str()));
}

// Steps 13 to 15: the class, the plug-ins, the tracker and its run.
int32_t CreateAndRunTracker(PluginLoaderC& loader, ComServerC& server) {
  ComRegistryI* registry = GetComRegistry();
  RefPtrM<ComNameRegistryI> names;
  int32_t status = registry->QueryInterface(kIID_ComNameRegistryI, names.OutVoid());
  if (status < 0 || !names) return status < 0 ? status : kComFail;
  // Neither the name registrations nor the class registration decide the
  // outcome: creating the tracker by name does.
  (void)RegisterName(names.Get(), u"Tracker");
  (void)RegisterName(names.Get(), u"TrackerDefault");
  (void)server.RegisterClassObjects(registry);
  (void)loader.LoadPlugins();
  RefPtrM<KVXWYTTrackerI> tracker;
  BSTR name = SysAllocString(u"Tracker");
  status = names->CreateInstanceByName(&name, kIID_KVXWYTTrackerI, tracker.OutVoid());
  SysFreeString(name);
  names.Reset();
  if (status < 0 || !tracker) return status < 0 ? status : kComFail;
  (void)tracker->SetClassRegistry(registry);

  const RefPtrM<WylContextC> context(new WylContextC());
  status = tracker->SetContext(context.Get());
  if (status >= 0) {
    int32_t exitCode = 0;
    status = tracker->Run(context.Get(), &exitCode);
  }
  return status;
}

}  // namespace

// The program: argv[0] is ignored in favour of the program file's own path.
int32_t WinMain(int argc, char** argv) {
  // Steps 1 and 2: the module path and the argument vector.
  std::string modulePath = ProgramFilePath();
  std::string baseName = modulePath.substr(modulePath.find_last_of('/') + 1);
  if (baseName.size() > 4 && strcasecmp(baseName.c_str() + baseName.size() - 4, ".exe") == 0) {
    baseName.resize(baseName.size() - 4);
  }
  std::vector<char*> arguments;
  arguments.push_back(modulePath.data());
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  const int count = static_cast<int>(arguments.size()) - 1;

  // Step 3: the program's folder is the working folder for the run.
  std::vector<char> saved(4096);
  const bool haveSaved = getcwd(saved.data(), saved.size()) != nullptr;
  const size_t cut = modulePath.find_last_of("\\/:");
  if (cut != std::string::npos) {
    const std::string folder = cut == 0 ? std::string("/") : modulePath.substr(0, cut);
    IgnoreStatus(chdir(folder.c_str()),
                 "files named from the program's folder report their own failure to open");
  }

  // Step 4: the process record knows only the program's own path.
  int recordCount = 1;
  char* recordArguments[] = {modulePath.data(), nullptr};
  const ProcessRecordC::InitialiserT initialisers[] = {&CreateAppTrace};
  (void)InitialiseProcessRecord(&recordCount, recordArguments, baseName.c_str(), 450, initialisers,
                                1);

  // Steps 5 to 9.
  ApplyTrackerTrace();
  std::setlocale(LC_TIME, "");
  (void)InitialiseComRegistry(nullptr, -1);
  (void)StreamRegistryC::Initialise(0, nullptr);
  // The local host's address: its lookup starts now and completes while the
  // run polls; the object lives until shutdown.
  auto localhost = std::make_unique<InetAddressC>("localhost", false);
  auto environment = std::make_unique<env_EnvironmentC>();
  WYContextC::GetCurrent()->SetEnvironment(environment.get());

  // Step 10.
  auto preferences = std::make_unique<TrkMSWPreferencesC>();
  int32_t status = preferences->Load(count, arguments.data());
  LogWaitingOsDiagnostics();
  TellTemporaryFolderMoved();
  TellRefusedSettings();
  TellMissingProcParts();

  // Step 11: taken whatever the load gave, so a second instance always
  // waits for the first.
  LogLine(kTrkMsgObtainingLock);
  std::unique_ptr<SimpleSemaphoreC> lock(
      SimpleSemaphoreC::Create(StringC("Ferrowind Tracker Semaphore", "ascii"), 0, 1));
  bool locked = lock != nullptr && lock->TryLock();
  if (!locked && lock != nullptr && GetLastError() == kErrorAlreadyExists) {
    // Held by another run: the wait names the lock's file, so whoever
    // holds it can be found. A lock that cannot be made or opened at all
    // (a read-only or full file system) is not waited for: the os layer
    // has said why on the standard error, and the run ends here.
    const std::string& path = lock->GetPath();
    const char* held = path.empty() ? "Ferrowind Tracker Semaphore" : path.c_str();
    LogLine(kTrkMsgWaitingForLock, held);
    // Said where whoever started the run sees it too: a run that seems to
    // hang is waiting.
    SayOnStandardError(StderrLevelE::kInfo, "wytrack: Another run holds the semaphore lock '" +
                                                EscapedForOneLine(held) +
                                                "'; waiting until it ends...");
    locked = lock->Lock();
  }
  if (locked) {
    LogLine(kTrkMsgObtainedLock);
    // Runs of the account started together loaded their preferences
    // together: the time stamp and the generation that name this run's
    // files are taken now, one run after another, past what the account's
    // last run took, and marked as taken before anything is written.
    TakeRunNames(*preferences);
    // Moves and deletions left for this start are done before any plug-in
    // loads; a failure is reported in the log and the run goes on.
    const int32_t pending = RunPendingFileOperations();
    if (pending != 0) LogLine(kTrkMsgPendingFailed, static_cast<unsigned int>(pending));
  } else {
    const int32_t code =
        static_cast<int32_t>(lock != nullptr ? GetLastError() : kErrorNotEnoughMemory);
    LogLine(kTrkMsgLockFailed, code);
    // The run ends here: said where a run without a log is seen too.
    SayOnStandardError(StderrLevelE::kError,
                       "wytrack: ERROR: Could not obtain semaphore lock, Windows error code: " +
                           std::to_string(code));
    status = HresultFromWin32(static_cast<uint32_t>(code));
  }

  // Steps 12 to 15.
  auto loader = std::make_unique<PluginLoaderC>();
  ComServerC server(TrkTrackerClassTable());
  if (status >= 0) {
    g_classServer = &server;
    TakeStopsAsRequests();
    status = CreateAndRunTracker(*loader, server);
  }

  // Shutdown, steps 16 to 21.
  if (haveSaved)
    IgnoreStatus(chdir(saved.data()), "the run ends here; the folder it ends in changes no result");
  (void)loader->Unload();
  server.RevokeClassObjects(GetComRegistry());
  g_classServer = nullptr;
  localhost.reset();
  StreamRegistryC::Terminate();
  (void)TerminateComRegistry();
  TellStopped(status);
  if (status >= 0) {
    LogLine(kTrkMsgExitSuccess);
  } else {
    LogLine(kTrkMsgExitCode, status);
  }
  LogLine(kTrkMsgAsterisks, std::string(60, '*').c_str());
  log_ReleaseLogManager(false);
  // The generation is written back while the lock is held, so the next run
  // of the account starts from it.
  preferences.reset();
  if (locked) IgnoreStatus(lock->Unlock(), "Unlock answers true in every case");
  loader.reset();
  lock.reset();
  WYContextC::GetCurrent()->SetEnvironment(nullptr);
  environment.reset();
  return status;
}

int main(int argc, char** argv) {
  // A request for help or for the version is answered before anything is
  // made, read or locked.
  if (AsksForUsage(argc, argv)) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (AsksForVersion(argc, argv)) {
    std::fputs("wytrack " WY_FILE_VERSION " (" WY_PRODUCT_NAME " " WY_PRODUCT_VERSION ")\n",
               stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // The start-up gate every program passes before anything reads its
  // environment: a run as root that may have inherited another account's
  // (su without "-", sudo -E) keeps the library settings only where they
  // name root's own files, and takes from it no setting that names a
  // server, no setting of the agent's own (WY_MACHINE and WY_ANSI_CODEPAGE
  // among them) and no display; a machine folder it takes only where no
  // other account can change it. The gate then decides the code page and
  // makes the process's platform (machine, registry, paths, locale, locks)
  // for the whole run: every module of the process, libvrdcmn.so
  // included, reaches it through Platform().
  StartupGateC gate("wytrack", argv);
  if (gate.EndsWith()) return *gate.EndsWith();
  g_refusedSettings = gate.TakeRefusedSettings();
  g_othersLeftOut = gate.TakeOthersLeftOut();
  // Small blocks freed go back to the heap at once, not to fast bins: a
  // run frees hundreds of thousands of them (a machine's packages, the
  // texts of its inventory), and the later sweep of the bins visits every
  // one of them again in no order, which on a machine whose cache cannot
  // hold them cost more than all the rest of their freeing.
  (void)mallopt(M_MXFAST, 0);
  // The lower layers reach the configuration layer through the hooks this
  // installs; it comes before anything that reads a preference or an option.
  InstallConfiguration();
  // What the os library has to say (a damaged package database) goes to
  // the log and the trace, what it refuses also to the standard error.
  (void)SetOsDiagnosticSink(&LogAndTellOsDiagnostic);
  // What the gate said on the standard error (a code page passed over)
  // goes to the log too.
  for (const auto& [kind, text] : gate.TakeDiagnostics()) LogOsDiagnosticLater(kind, text);
  if (!HasPlacesOfItsOwn()) return 1;
  // The tracker's front gets its graphical interaction manager through the
  // maker the user-interface layer installs.
  InstallUserInterface();
  // The system identification tool is answered in process, never by a
  // child program of that name.
  RegisterSystemIdTool();
  // Eight bits of a status can be 0: the exit code only says whether the
  // run succeeded, the log's exit line has the whole status. A run stopped
  // by a signal before its work was done ends as the shell counts a
  // program the signal ended (143 for SIGTERM), so that a service manager
  // tells the administrator's stop from a failure.
  const int32_t status = WinMain(argc, argv);
  const int signal = StopSignalNoted();
  const int code = status >= 0 ? 0 : signal > 0 && signal < 32 ? 128 + signal : 1;
  // A display's opening that the run gave up may still have a thread in
  // the X client library (moments once its connection was shut; longer
  // where the connection could not be found), and the library's own exit
  // handler frees the locks such a thread takes next: the process ends
  // through its exit handlers only once none is there, else at once with
  // its code, everything of the run written already.
  if (!DesktopDisplayQuiet()) {
    (void)std::fflush(nullptr);
    _exit(code);
  }
  return code;
}

// Process-wide facts about the running program, kept where the earliest
// start-up code and the C-level functions can reach them: the process
// record with the program's start-up paths and its application preference
// object, the Windows and system directories, and the environment lookup
// that prefers the application preference file over the process
// environment.
//
// On Linux the "Windows directory" and the "system directory" are the known
// folders of the path mapper (/var/lib/tessvale/Windows and its System32 on
// the live machine), and the program's directory is the folder of
// /proc/self/exe. Every path field holds a whole Linux path (up to
// kPathBufferSize bytes); a value that does not fit is left empty rather
// than cut, since a cut path names another file.
//
// The preference object belongs to the configuration code, which sits
// above this library: the record holds it through AppPreferencesI and makes
// it through the factory the configuration code registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/system/Atomic.h"
#include "foundation/files/PathHelpers.h"
#include "os/paths/PathMapperC.h"

class ArgListC;
class OSVersionC;
class IndentedTraceC;

// The application preference object as the process record holds it.
class AppPreferencesI {
 public:
  virtual ~AppPreferencesI() = default;
  // The value of key in section along the object's preference files (and,
  // for the section "Environment" when allowed, the process environment);
  // defaultValue when there is none. The text belongs to the object.
  virtual const char* GetValue(const char* section, const char* key, const char* defaultValue) = 0;
  // The debug filter (the value of BRXPREFSDEBUG); null when unset, and
  // null while the object posts a diagnostic of its own on this thread.
  virtual const char* GetDebugFilter() const = 0;
  // Posts the formatted text of code when the object has a debug filter.
  virtual void Report(uint32_t code, const char* defaultText, const ArgListC& args) = 0;
  // Reports a traced lookup of key: 0xE0110017 with the value and where it
  // was found, or 0xE0110019 when value is null. Values of options that hold
  // secrets are masked.
  virtual void ReportLookup(const char* key, const char* value, const char* where) = 0;
};

// Makes a preference object for a search path (null: the default one); the
// object stores itself into *slot before it reads any file.
using AppPreferencesFactoryT = void (*)(const char* searchPath, AppPreferencesI** slot);
// Registers the factory; returns the previous one. The configuration layer
// registers its own in InstallConfiguration(); without a factory a process
// record cannot be initialised (see ProcessRecordC::Initialise).
AppPreferencesFactoryT SetAppPreferencesFactory(AppPreferencesFactoryT factory);

// The process-wide flag that lets "Environment" lookups fall back to the
// process environment; a preference object turns it on, nothing turns it
// off (except tests).
void AllowEnvironmentLookups();
bool EnvironmentLookupsAllowed();
void ResetEnvironmentLookupsForTest();

// The start-up paths of the program.
class AppPathsC {
 public:
  static constexpr size_t kPathSize = kPathBufferSize;
  // Room for "%d" of any 32-bit identifier.
  static constexpr size_t kIdSize = 12;

  AppPathsC() = default;
  ~AppPathsC();
  AppPathsC(const AppPathsC&) = delete;
  AppPathsC& operator=(const AppPathsC&) = delete;

  // Fills every field: names from argv0 (may be null), the program
  // directory from programPath (the program file's full path), the Windows
  // directory from the mapper's known folder, the start-up directory from
  // the current directory. One trailing separator is removed from each
  // directory, never the one of the root "/".
  void Fill(const char* argv0, const char* name, int32_t identifier, const char* programPath,
            const PathMapperC& mapper);

  // Each field, or null when it is empty.
  const char* GetProgramFileName() const { return Get(programFileName_); }
  const char* GetProgramBaseName() const { return Get(programBaseName_); }
  const char* GetProgramDirectory() const { return Get(programDirectory_); }
  const char* GetWindowsDirectory() const { return Get(windowsDirectory_); }
  const char* GetStartupDirectory() const { return Get(startupDirectory_); }
  const char* GetApplicationName() const { return applicationName_; }
  const char* GetApplicationNameLower() const { return applicationNameLower_; }
  const char* GetApplicationIdText() const { return Get(applicationId_); }

 private:
  const char* Get(const char* field) const;

  char programFileName_[kPathSize] = "";
  char windowsDirectory_[kPathSize] = "";
  char startupDirectory_[kPathSize] = "";
  char applicationId_[kIdSize] = "";
  char* applicationName_ = nullptr;
  char* applicationNameLower_ = nullptr;
  char programDirectory_[kPathSize] = "";
  char programBaseName_[kPathSize] = "";
  mutable SpinLockC lock_;
};

// One record per process id, in a process-wide list.
class ProcessRecordC {
 public:
  // An initialiser returns false to make Initialise fail.
  using InitialiserT = bool (*)(ProcessRecordC* record);

  ProcessRecordC();
  ~ProcessRecordC();
  ProcessRecordC(const ProcessRecordC&) = delete;
  ProcessRecordC& operator=(const ProcessRecordC&) = delete;

  // Records the paths (the first time only), takes "-brxprefs <search
  // path>" and "-brx hInstance=<number>" out of argv (argc lowered by 2 for
  // each pair; comparisons exact), makes the preference object when there
  // is none or a search path was given (an old one is deleted first), then
  // runs the initialisers in order. Returns this record, or null when an
  // initialiser failed or no preference factory is registered (reported on
  // the standard error as a missing start-up hook).
  ProcessRecordC* Initialise(int* argc, char** argv, const char* name, int32_t identifier,
                             const InitialiserT* initialisers, int32_t count);

  uint32_t GetProcessId() const { return processId_; }
  uint32_t GetThreadId() const { return threadId_; }
  const char* GetMode() const { return mode_; }
  // The number given as "-brx hInstance=<number>"; 0 when none was.
  intptr_t GetInstance() const { return instance_; }
  const AppPathsC* GetPaths() const { return paths_; }
  AppPreferencesI* GetPreferences() const { return preferences_; }
  const OSVersionC* GetVersion() const { return version_; }
  IndentedTraceC* GetTrace() const { return trace_; }
  // The record owns the trace from then on and frees it with deleter.
  void SetTrace(IndentedTraceC* trace, void (*deleter)(IndentedTraceC*));

  // The list link's position, for the list functions.
  static size_t LinkPosition();

 private:
  void DeletePreferences();

  uint32_t processId_;
  ProcessRecordC* next_ = nullptr;
  AppPathsC* paths_ = nullptr;
  AppPreferencesI* preferences_ = nullptr;
  IndentedTraceC* trace_ = nullptr;
  void (*traceDeleter_)(IndentedTraceC*) = nullptr;
  const char* mode_ = "standalone";
  intptr_t instance_ = 0;
  uint32_t threadId_;
  OSVersionC* version_ = nullptr;
};

// GetOrCreateProcessRecord, then Initialise with the same arguments.
ProcessRecordC* InitialiseProcessRecord(int* argc, char** argv, const char* name,
                                        int32_t identifier,
                                        const ProcessRecordC::InitialiserT* initialisers,
                                        int32_t count);
// The record of the current process id, made and linked when missing;
// null only when memory runs out.
ProcessRecordC* GetOrCreateProcessRecord();
// The only record when the list holds exactly one, else
// GetOrCreateProcessRecord.
ProcessRecordC* GetCurrentProcessRecord();
// Deletes every record (tests only: the records otherwise live until the
// process ends).
void ResetProcessRecordsForTest();

// Fields of the current record's paths; null when empty or not recorded.
const char* GetProgramFileName();
const char* GetProgramBaseName();
const char* GetProgramDirectory();
// The Windows directory as recorded at start-up.
const char* GetPreferencesDirectory();
const char* GetStartupDirectory();
const char* GetApplicationName();
const char* GetApplicationNameLower();
const char* GetApplicationIdText();

// The path mapper whose known folders give the Windows and system
// directories: Platform().PathMapper() unless a test set another (the mapper
// must then outlive its use; null goes back to the default). Setting it
// forgets the directories computed so far.
void SetSystemInfoPathMapper(const PathMapperC* mapper);
const PathMapperC& SystemInfoPathMapper();
// The Linux path of a known folder of that mapper; false when it has none.
bool GetKnownFolderPath(KnownFolderE which, std::string* path);

// The Windows root and the system directory (its System32), each computed
// once and kept; null only when the mapper has no such folder.
const char* GetWindowsRoot();
const char* GetSystemDirectoryPath();

// The value of name from the section "Environment" of the current
// record's preference object, copied into the calling thread's own buffer
// (valid until the thread's next answer); else, while environment lookups
// are allowed, the process environment's value; else null. A lookup whose
// name the debug filter matches is reported through the object.
const char* GetEnvironmentValue(const char* name);
// The value of key in section of the current record's preference object;
// null when there is no record, no object or no value.
const char* GetPreferenceValue(const char* key, const char* section);

// The program file's full Linux path (/proc/self/exe); empty when it
// cannot be read.
std::string ProgramFilePath();

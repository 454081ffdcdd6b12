// The agent's installation as the machine's registry records it (the value
// QXMRInstallDir, which wyrecord writes, as an installer does) and this
// program's place beside it. A run of a program below the recorded folder
// is a run of the installed agent; any other counts as one of an agent
// that is not installed, which reads none of the installation's settings.
#pragma once

#include <optional>
#include <string>

class ConfRegistryI;
class EnvPreferencesC;

// The installation folder the machine's registry records (QXMRInstallDir
// below the product key, in the agent's view); empty where none is.
std::string trk_RecordedInstallation();

// Whether this program's file lies below recorded: the system's path of
// the installation folder, or a Windows-shaped name of it that the path
// mapper translates (letter case aside).
bool trk_ProgramIsBelow(const std::string& recorded);

// The names a run of a program that is not the recorded installation
// tells its administrator: both folders, the installed program to run,
// and the command that makes this folder the installation instead.
struct trk_OtherInstallationT {
  std::string programFolder;     // this program's folder
  std::string recorded;          // the installation folder as recorded
  std::string installedProgram;  // wytrack in the recorded folder
  std::string ownRecord;         // wyrecord in this program's folder
};

// Those names where an installation is recorded, its folder still holds
// wytrack and this program is not below it; nothing where none is
// recorded, this program is the installation's, or the recorded folder's
// program is gone.
std::optional<trk_OtherInstallationT> trk_OtherInstallation(const std::string& recorded);

// Whether the recorded folder still holds the program wytrack.
bool trk_RecordedProgramIsThere(const std::string& recorded);

// The settings of the installation's keys in the machine's hives (Common,
// Tracker\CurrentVersion, the security analysis's, and their policies)
// that a run of an agent that is not installed passes over: whether there
// are any beyond the delta count the agent keeps there itself, and the
// hive file that gives a location to upload to, where one does. registry
// and owner: the accessor and the preferences whose descriptors are used
// (null: the process's, and none).
struct trk_PassedOverT {
  bool any = false;
  std::string locationFile;
};
trk_PassedOverT trk_PassedOverSettings(ConfRegistryI* registry = nullptr,
                                       EnvPreferencesC* owner = nullptr);

// Why a program counts as one of an agent that is not installed where no
// other installation is there to run instead: the registry records none,
// the machine hive that holds the record was not read, or the folder it
// records holds no program any more (that installation was removed).
enum class trk_NotInstalledE { kNoneRecorded, kRecordUnread, kRecordedFolderGone };
struct trk_NotInstalledT {
  trk_NotInstalledE why = trk_NotInstalledE::kNoneRecorded;
  std::string programFolder;  // this program's folder
  std::string ownRecord;      // wyrecord in this program's folder
  std::string recorded;       // kRecordedFolderGone: the folder as recorded
  std::string hive;           // kRecordUnread: the hive file and why it was not read
};

// That cause for this program, given the recorded folder as the run read
// it (empty where it read none); nothing where this program is the
// installation's or another installation is there.
std::optional<trk_NotInstalledT> trk_NotInstalled(const std::string& recorded);

// The folder recorded, as the system names it (mapped where it is
// Windows-shaped), without a trailing "/"; empty where it has none.
std::string trk_RecordedFolderPath(const std::string& recorded);

// The registry hives this run did not read, each with why: a damaged one
// as "<file>:<line>: <what>", a machine hive (or their folder) this
// account may not read as "<file>: this account may not read it"; "; "
// between them, empty where every hive read.
std::string trk_UnreadHives();

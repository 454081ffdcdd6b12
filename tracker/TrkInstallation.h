// The agent's installation as the machine's registry records it (the value
// QXMRInstallDir, which wyrecord writes, as an installer does) and this
// program's place beside it. A run of a program below the recorded folder
// is a run of the installed agent; any other counts as one of an agent
// that is not installed, which reads none of the installation's settings.
#pragma once

#include <optional>
#include <string>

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

// Those names where an installation is recorded and this program is not
// below it; nothing where none is recorded or this program is the
// installation's.
std::optional<trk_OtherInstallationT> trk_OtherInstallation(const std::string& recorded);

// The folder recorded, as the system names it (mapped where it is
// Windows-shaped), without a trailing "/"; empty where it has none.
std::string trk_RecordedFolderPath(const std::string& recorded);

// wyrecord: records the program's folder as the agent's installation, as an
// installer does: "QXMRInstallDir" under the product key and
// "ProgramFilesDir" under the system's CurrentVersion key, both in the view
// the agent reads (the 32-bit view on a 64-bit machine). Only root may
// write the machine hive. The install step runs it; `make run` runs it
// with --unless-installed, so that a build's run counts as a local one
// where no installation is recorded, and never takes the place of an
// installation recorded elsewhere (whose scheduled runs would then count
// as runs of an agent that is not installed).
//
// It passes the start-up gate every program of the project passes: run as
// root from an environment that may be another account's that names a
// machine folder, it ends without recording anything, in that folder or in
// the live machine's hive; in root's own session it takes a machine
// folder only where no other account can change it.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/InstallConfiguration.h"
#include "foundation/system/ElfVersionNote.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/process/StartupGate.h"
#include "os/registry/RegistryI.h"
#include "tracker/TrkInstallation.h"

namespace {

constexpr char kProductKey[] = "SOFTWARE\\Tessvale Corp\\Tessvale";
// The exit code of --unless-installed where another installation is kept.
constexpr int kKeptAnother = 3;

constexpr char kUsage[] =
    "Usage: wyrecord\n"
    "       wyrecord --help\n"
    "       wyrecord --version\n"
    "\n"
    "Records the folder of this program as the agent's installation folder in\n"
    "the machine's registry (the value QXMRInstallDir below HKLM\\SOFTWARE\\\n"
    "Tessvale Corp\\Tessvale, and ProgramFilesDir), as an installer does, so\n"
    "that wytrack's runs from this folder count as local ones. Only root can\n"
    "write the machine's registry.\n"
    "\n"
    "Options:\n"
    "  --unless-installed\n"
    "                  records this folder only where the registry records no\n"
    "                  installation, or one whose folder holds no wytrack any\n"
    "                  more; where another installation is recorded it changes\n"
    "                  nothing and says so (make run: a run of a build is not an\n"
    "                  installation)\n"
    "  -h, -?, /?, --help\n"
    "                  prints this text; nothing else is done\n"
    "  --version       prints the program's name and version; nothing else is\n"
    "                  done\n"
    "Any other word is refused: the usage goes to the standard error and the\n"
    "exit code is 2.\n"
    "\n"
    "Environment:\n"
    "  WY_MACHINE      a machine folder whose registry is written instead of\n"
    "                  this machine's\n"
    "A run as root whose environment may be another account's (SUDO_UID, the\n"
    "session's login uid not root's, or a process of another account among\n"
    "those that started it, as su and sudo leave one, or a session whose\n"
    "leader has ended) takes none of the agent's WY_ settings from it, and a\n"
    "WY_MACHINE there ends it with exit code 1, recording nothing, in that\n"
    "folder or in this machine's registry; WY_MACHINE it takes only where that\n"
    "folder is root's and closed to other accounts.\n"
    "\n"
    "Exit code: 0 when the folder was recorded, 3 when --unless-installed kept\n"
    "another installation recorded, 1 when the folder could not be recorded, 2\n"
    "for a word that is not an option.\n";

bool AsksForUsage(std::string_view word) {
  return word == "--help" || word == "-help" || word == "-h" || word == "-?" || word == "/?";
}

}  // namespace

int main(int argc, char** argv) {
  // The words are answered before anything is read: a request for help,
  // or a word that is none.
  bool usage = false;
  bool version = false;
  bool unlessInstalled = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word(argv[i]);
    if (AsksForUsage(word)) {
      usage = true;
    } else if (word == "--version") {
      version = true;
    } else if (word == "--unless-installed") {
      unlessInstalled = true;
    } else {
      std::fprintf(stderr, "wyrecord: '%s' is not an option\n\n%s",
                   EscapedForOneLine(argv[i]).c_str(), kUsage);
      return 2;
    }
  }
  if (usage) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (version) {
    std::fputs("wyrecord " WY_FILE_VERSION " (" WY_PRODUCT_NAME " " WY_PRODUCT_VERSION ")\n",
               stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  StartupGateC gate("wyrecord", argv);
  if (gate.EndsWith()) return *gate.EndsWith();
  // wyrecord keeps no log: what the gate took out of the environment is
  // said on the standard error, where whoever ran it sees it.
  for (const RefusedSettingT& setting : gate.TakeRefusedSettings()) {
    std::fprintf(stderr, "wyrecord: WARNING: %s\n",
                 EscapedForOneLine(RefusedSettingText(setting)).c_str());
  }
  if (const std::string others = gate.TakeOthersLeftOut(); !others.empty()) {
    std::fprintf(stderr, "wyrecord: WARNING: %s\n", EscapedForOneLine(others).c_str());
  }
  std::fflush(stderr);
  InstallConfiguration();
  const std::string folder = ProgramFolder();
  ConfigurationI* configuration = getConfiguration(1);
  ConfRegistryI* registry = configuration != nullptr ? configuration->GetRegistry() : nullptr;
  if (registry == nullptr) {
    std::fprintf(stderr, "wyrecord: the registry cannot be reached\n");
    return 1;
  }
  // The installation recorded now: kept where --unless-installed asks
  // and it is another that is still there, said where it is replaced.
  const std::string recorded = trk_RecordedInstallation();
  const std::string recordedFolder = trk_RecordedFolderPath(recorded);
  const bool another = !recorded.empty() && !trk_ProgramIsBelow(recorded) &&
                       !recordedFolder.empty() &&
                       access((recordedFolder + "/wytrack").c_str(), X_OK) == 0;
  if (another && unlessInstalled) {
    std::printf(
        "wyrecord: the registry records %s as the agent's installation, and it is kept: a run "
        "from %s counts as one of an agent that is not installed (%s/wyrecord records this "
        "folder instead)\n",
        EscapedForOneLine(recorded).c_str(), EscapedForOneLine(folder).c_str(),
        EscapedForOneLine(folder).c_str());
    return std::fflush(stdout) == 0 ? kKeptAnother : 1;
  }
  struct ValueT {
    const char* key;
    const char* name;
    std::string value;
  };
  const ValueT values[] = {
      {kProductKey, "QXMRInstallDir", folder + "/"},
      {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", folder},
  };
  // Both values reach the machine hive in one save.
  RegistrySaveGroupC saves(Platform().Registry());
  for (const ValueT& v : values) {
    const int32_t status =
        registry->WriteString(HKEY_LOCAL_MACHINE, StringC(v.key, "ascii"), StringC(v.name, "ascii"),
                              StringC::FromUtf8(v.value));
    if (status != 0) {
      std::fprintf(stderr, "wyrecord: cannot write \"%s\" under HKLM\\%s (0x%08X)\n", v.name, v.key,
                   static_cast<unsigned>(status));
      return 1;
    }
  }
  const int32_t saved = saves.End();
  if (saved != 0) {
    std::fprintf(stderr, "wyrecord: cannot save the machine hive (error %d)\n",
                 static_cast<int>(saved));
    return 1;
  }
  if (another) {
    std::printf("wyrecord: recorded %s as the agent's installation folder, in place of %s\n",
                EscapedForOneLine(folder).c_str(), EscapedForOneLine(recorded).c_str());
  } else {
    std::printf("wyrecord: recorded %s as the agent's installation folder\n",
                EscapedForOneLine(folder).c_str());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// wyrecord: records the program's folder as the agent's installation, as an
// installer does: "QXMRInstallDir" under the product key and
// "ProgramFilesDir" under the system's CurrentVersion key, both in the view
// the agent reads (the 32-bit view on a 64-bit machine). Only root may
// write the machine hive. The install step runs it; `make run` runs it
// with --unless-installed, so that a build's run counts as a local one
// where no installation is recorded, and never takes the place of an
// installation recorded elsewhere (whose scheduled runs would then count
// as runs of an agent that is not installed). The uninstall of an
// installation (its script, a package's removal) runs it with --remove
// before the files go, so that no record is left of a folder that is gone.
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
    "  --remove        removes the record where it is this folder's, as an\n"
    "                  uninstall does; a record of another folder is kept and\n"
    "                  the rest of the registry (the site's settings, the delta\n"
    "                  count) stays as it is\n"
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
    "Exit code: 0 when the folder was recorded (with --remove: when no record of\n"
    "it is left), 3 when --unless-installed kept another installation recorded,\n"
    "1 when the registry could not be written, 2 for a word that is not an\n"
    "option.\n";

bool AsksForUsage(std::string_view word) {
  return word == "--help" || word == "-help" || word == "-h" || word == "-?" || word == "/?";
}

constexpr char kVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// --remove: the values this folder's record wrote, taken away where the
// registry records this folder; another folder's record is kept.
int RemoveRecord(ConfRegistryI* registry, const std::string& recorded, const std::string& folder) {
  if (recorded.empty()) {
    std::printf("wyrecord: no installation of the agent is recorded; nothing was removed\n");
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!trk_ProgramIsBelow(recorded)) {
    std::printf(
        "wyrecord: the registry records %s as the agent's installation, not %s: that record is "
        "kept\n",
        EscapedForOneLine(recorded).c_str(), EscapedForOneLine(folder).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  RegistrySaveGroupC saves(Platform().Registry());
  int32_t status = registry->DeleteValue(HKEY_LOCAL_MACHINE, StringC::Ascii(kProductKey),
                                         StringC::Ascii("QXMRInstallDir"));
  StringC programFiles;
  if (status == 0 &&
      registry->ReadString(HKEY_LOCAL_MACHINE, StringC::Ascii(kVersionKey),
                           StringC::Ascii("ProgramFilesDir"), &programFiles) == 0 &&
      programFiles.ToStdString() == folder) {
    status = registry->DeleteValue(HKEY_LOCAL_MACHINE, StringC::Ascii(kVersionKey),
                                   StringC::Ascii("ProgramFilesDir"));
  }
  const int32_t saved = saves.End();
  if (status != 0 || saved != 0) {
    std::fprintf(
        stderr, "wyrecord: cannot remove the record of %s from the machine hive (0x%08X)\n",
        EscapedForOneLine(folder).c_str(), static_cast<unsigned>(status != 0 ? status : saved));
    return 1;
  }
  std::printf("wyrecord: removed the record of %s as the agent's installation folder\n",
              EscapedForOneLine(folder).c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The words are answered before anything is read: a request for help,
  // or a word that is none.
  bool usage = false;
  bool version = false;
  bool unlessInstalled = false;
  bool remove = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word(argv[i]);
    if (AsksForUsage(word)) {
      usage = true;
    } else if (word == "--version") {
      version = true;
    } else if (word == "--unless-installed") {
      unlessInstalled = true;
    } else if (word == "--remove") {
      remove = true;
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
  if (remove) return RemoveRecord(registry, recorded, folder);
  const bool another =
      !recorded.empty() && !trk_ProgramIsBelow(recorded) && trk_RecordedProgramIsThere(recorded);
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
      {kVersionKey, "ProgramFilesDir", folder},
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

// The program wytrack from start to exit over a machine folder: exit codes
// and closing log lines, the single-instance lock and the temporary folder
// beside another account, pending file operations done at start.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/system/SimpleSemaphoreC.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/process/ProcessTable.h"
#include "os/registry/RegFileFormat.h"
#include "os/registry/RegistryI.h"
#include "platform/PendingFileOperations.h"
#include "tests/support/ChildRun.h"
#include "tests/support/IconvCodeSets.h"
#include "tests/support/PrivateLiveFoldersC.h"
#include "tests/support/RunClockC.h"
#include "tests/support/StalledFuseMountC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class WytrackRunC {
 public:
  explicit WytrackRunC(const std::string& machine) : machine_(machine) {}
  // The run acts as uid (its group too, no supplementary groups) instead
  // of the test's account.
  WytrackRunC(const std::string& machine, uid_t uid, const std::string& program)
      : machine_(machine), program_(program), dropTo_(uid) {}

  // Changes the run's environment: a value set, nothing unset.
  void Setenv(const std::string& name, std::optional<std::string> value) {
    environment_.emplace_back(name, std::move(value));
  }
  // Where the run's output goes: wytrack.out in the machine folder unless
  // said.
  void SetOutput(const std::string& path) { output_ = path; }
  // The login uid the run's process has (as su leaves another account's);
  // the run ends with exit code 125 where it cannot be set.
  void SetLoginUid(const std::string& uid) { loginUid_ = uid; }
  // Runs another program of the project in wytrack's place, with the
  // words given and no others.
  void SetProgram(const std::string& program) {
    program_ = program;
    wordsAsGiven_ = true;
  }
  // The run sees an empty folder at /proc (as in a chroot or a bare
  // container), in a mount namespace of its own; it ends with exit code
  // 124 where that cannot be made. The leak checker, which needs /proc,
  // is off for it.
  void HideProc() { hideProc_ = true; }
  // The run sees a /proc that shows only the processes (mounted with
  // subset=pid, as systemd's ProcSubset=pid mounts it), in a mount
  // namespace of its own; exit code 124 where that cannot be made.
  void ShowOnlyProcesses() { onlyProcesses_ = true; }
  // The run is root's own, left running in the background by a session
  // that has since ended (nohup ... & and a logout): its session's leader
  // is gone, and the test's child adopts it (RunInEndedSession).
  void DetachFromEndedSession() { detach_ = true; }
  // That leader's process number, once Start has returned.
  pid_t Leader() const { return leader_; }

  // Starts wytrack with words; an empty machine folder inventories the
  // live machine.
  void Start(const std::vector<std::string>& words) {
    int leader[2] = {-1, -1};
    ASSERT_TRUE(!detach_ || pipe2(leader, O_CLOEXEC) == 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ > 0 && detach_) {
      close(leader[1]);
      if (read(leader[0], &leader_, sizeof leader_) != sizeof leader_) leader_ = -1;
      close(leader[0]);
    }
    if (pid_ == 0) {
      if (machine_.empty()) {
        unsetenv("WY_MACHINE");
      } else {
        setenv("WY_MACHINE", machine_.c_str(), 1);
      }
      for (const auto& [name, value] : environment_) {
        if (value) {
          setenv(name.c_str(), value->c_str(), 1);
        } else {
          unsetenv(name.c_str());
        }
      }
      if (!loginUid_.empty()) {
        FILE* loginUid = std::fopen("/proc/self/loginuid", "w");
        if (loginUid == nullptr || std::fputs(loginUid_.c_str(), loginUid) < 0 ||
            std::fclose(loginUid) != 0) {
          _exit(125);
        }
      }
      const std::string output = output_.empty() ? machine_ + "/wytrack.out" : output_;
      FILE* out = freopen(output.c_str(), "a", stdout);
      FILE* err = freopen(output.c_str(), "a", stderr);
      (void)out;
      (void)err;
      if (onlyProcesses_ &&
          (unshare(CLONE_NEWNS) != 0 ||
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
           mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "subset=pid") != 0)) {
        _exit(124);
      }
      if (hideProc_) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/proc", "tmpfs", 0, "mode=0755") != 0) {
          _exit(124);
        }
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS",
               ((asan != nullptr ? std::string(asan) + ":" : std::string()) + "detect_leaks=0")
                   .c_str(),
               1);
      }
      if (dropTo_ >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(dropTo_)) != 0 ||
                           setuid(static_cast<uid_t>(dropTo_)) != 0)) {
        _exit(126);
      }
      std::vector<char*> argv;
      std::string program = program_;
      argv.push_back(program.data());
      // No upload library is configured in the machine folder: the run
      // keeps its files instead of failing at the hand-off. It works at
      // the normal priority unless the test sets LowProfile: in the
      // background (its default) other tests' work keeps it from a
      // processor on a loaded machine, for minutes of the test's time.
      std::vector<std::string> copies;
      if (!wordsAsGiven_) {
        copies = {"-o", "Upload=False"};
        if (std::none_of(words.begin(), words.end(), [](const std::string& word) {
              return word.rfind("LowProfile=", 0) == 0;
            })) {
          copies.insert(copies.end(), {"-o", "LowProfile=False"});
        }
      }
      copies.insert(copies.end(), words.begin(), words.end());
      for (std::string& word : copies) argv.push_back(word.data());
      argv.push_back(nullptr);
      if (detach_) {
        close(leader[0]);
        RunInEndedSession([&] { execv(program.c_str(), argv.data()); }, leader[1]);
      }
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  // The exit code; -1 when it did not end normally within a minute on
  // the clock of the test's processes.
  int Wait() {
    WaitOnRunClock([&] { return !Running(); }, std::chrono::seconds(60));
    if (exitCode_) return *exitCode_;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    return -1;
  }
  // False once it has ended (its exit code then kept for Wait).
  bool Running() {
    if (exitCode_) return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) return true;
    exitCode_ = done == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  std::string Log(const std::string& temp = "temp") const {
    return ReadWholeFile(machine_ + "/" + temp + "/Tessvale/tracker.log");
  }
  // Sends it signal (it may have ended meanwhile: then no one gets it).
  void Signal(int signal) const { (void)kill(pid_, signal); }

 private:
  std::string machine_;
  std::string program_ = WY_WYTRACK_PATH;
  bool wordsAsGiven_ = false;
  bool hideProc_ = false;
  bool onlyProcesses_ = false;
  bool detach_ = false;
  pid_t leader_ = -1;
  int64_t dropTo_ = -1;
  std::vector<std::pair<std::string, std::optional<std::string>>> environment_;
  std::string output_;
  std::string loginUid_;
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

// The mode of path's permission bits, or -1.
int ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// True when every folder above path lets other accounts through.
bool OthersReach(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    struct stat info {};
    if (stat(path.substr(0, slash).c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
      return false;
    }
  }
  return true;
}

// The folder of the program under test and its libraries.
std::string ProgramFolder() {
  return std::filesystem::path(WY_WYTRACK_PATH).parent_path().string();
}

// The built program as another account can start it: in place when its
// folder is open to others, else the program with the libraries and
// settings beside it (where it looks for them) linked or copied into
// spare, opened to every account.
std::string ProgramOthersReach(const TempTreeC& spare) {
  const std::string program = WY_WYTRACK_PATH;
  if (OthersReach(program)) return program;
  const std::filesystem::path folder = std::filesystem::path(program).parent_path();
  EXPECT_EQ(chmod(spare.Root().c_str(), 0755), 0);
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const bool needed = entry.path() == program || name == "wyrecord" || name.ends_with(".so") ||
                        name.ends_with(".ini");
    if (!entry.is_regular_file() || !needed) continue;
    const std::string to = spare.Path(name);
    if (link(entry.path().c_str(), to.c_str()) != 0) {
      std::error_code error;
      std::filesystem::copy_file(entry.path(), to, error);
      EXPECT_FALSE(error) << entry.path() << ": " << error.message();
    }
  }
  return spare.Path(std::filesystem::path(program).filename().string());
}

// How often text occurs in whole.
int Occurrences(const std::string& whole, const std::string& text) {
  int n = 0;
  for (size_t at = whole.find(text); at != std::string::npos; at = whole.find(text, at + 1)) ++n;
  return n;
}

int RunWytrack(const std::string& machine, const std::vector<std::string>& words) {
  WytrackRunC run(machine);
  run.Start(words);
  return run.Wait();
}

TEST(WytrackStartup, ExitCodeAndClosingLines) {
  struct CaseT {
    const char* name;
    std::vector<std::string> words;
    int exitCode;
    std::vector<std::string> logged;
  };
  const CaseT cases[] = {
      {"a plain run", {}, 0, {"Preferences loaded", "Obtained semaphore lock."}},
      {"an unknown switch",
       {"-x"},
       1,
       {"ERROR: '-x' is not a valid command-line option", "Obtained semaphore lock.",
        "Program exited with code -524484343"}},
      {"a word that is not a switch",
       {"foo", "-o", "Hardware=False"},
       1,
       {"ERROR: 'foo' is not a valid command-line option", "Program exited with code -524484343"}},
      {"the start-up switch of other programs",
       {"-brxprefs", "f"},
       1,
       {"is not a valid command-line option", "Program exited with code -524484343"}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC machine;
    WytrackRunC run(machine.Path());
    run.Start(c.words);
    EXPECT_EQ(run.Wait(), c.exitCode);
    const std::string log = run.Log();
    for (const std::string& part : c.logged) {
      EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
    }
    const std::vector<std::string> lines = Lines(log);
    ASSERT_GE(lines.size(), 2u) << log;
    const std::string& exitLine = lines[lines.size() - 2];
    EXPECT_NE(
        exitLine.find(c.exitCode == 0 ? "Program exited successfully" : "Program exited with code"),
        std::string::npos)
        << log;
    EXPECT_NE(lines.back().find(std::string(60, '*')), std::string::npos) << log;
    EXPECT_EQ(lines.back().find(std::string(61, '*')), std::string::npos) << log;
  }
}

// A hive that does not read whole is no reason to stop the run, but it
// names it (file, line, fault), in the log once and on the standard error,
// where a cron job's mail and the journal show it, and the log names the
// first write it refuses once more: "no software" is told from "hive not
// read". The agent's own HKLM.reg and a site's file alike.
TEST(WytrackStartup, AHiveThatDoesNotReadWholeIsNamed) {
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  const struct {
    const char* name;
    const char* file;
    std::string text;
    std::string fault;  // after "<file>:"
  } rows[] = {
      {"the machine's own hive cut short", "HKLM.reg",
       header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Cut]\r\n\"A\"=hex:00,01,\\",
       "4: the hex list continues past the end of the file"},
      {"a site's hive with a key line without its \"]\"", "Site.reg",
       header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessvale Corp\r\n\"A\"=\"1\"\r\n",
       "3: a key line must end with \"]\""},
      {"a site's hive with a binary byte", "Site.reg",
       header + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Site]\r\n\"A\"=\"\x01\xff\"\r\n", "4: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachineFolderC machine;
    machine.Write(std::string("registry/") + row.file, row.text);
    WytrackRunC run(machine.Path());
    run.Start({});
    EXPECT_EQ(run.Wait(), 0);
    const std::string log = run.Log();
    const std::string said = ReadWholeFile(machine.Path() + "/wytrack.out");
    const std::string named = "WARNING: The registry hive was not read: " + machine.Path() +
                              "/registry/" + row.file + ":" + row.fault;
    EXPECT_EQ(Occurrences(log, named), 1) << log;
    EXPECT_EQ(Occurrences(said, "wytrack: " + named), 1) << said;
    EXPECT_EQ(Occurrences(log, "A registry write was refused"), 1) << log;
  }
}

// A value of the agent's own keys in a hive file that is no setting (a
// misspelt name), or a True/False setting given another text, is named
// with its file and key on the standard error and in the log; the run
// goes on.
TEST(WytrackStartup, AHiveValueNoSettingHasOrATrueFalseSettingCannotReadIsNamed) {
  TempMachineFolderC machine;
  // An installed agent's machine, whose runs read the machine's settings.
  const std::string program = WY_WYTRACK_PATH;
  machine.Write("registry/HKLM.reg",
                "Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale]\r\n"
                "\"QXMRInstallDir\"=\"" +
                    program.substr(0, program.rfind('/') + 1) + "\"\r\n");
  const std::string key =
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\Tracker\\CurrentVersion";
  machine.Write("registry/Site.reg",
                "Windows Registry Editor Version 5.00\r\n\r\n[" + key +
                    "]\r\n\"NetwrkSense\"=\"False\"\r\n\"Difference\"=\"Flase\"\r\n"
                    "\"Security\"=\"False\"\r\n\"IncludeDirectory\"=\"/opt\"\r\n");
  WytrackRunC run(machine.Path());
  run.Start({"-o", "Hardware=False"});
  EXPECT_EQ(run.Wait(), 0);
  const std::string said = ReadWholeFile(machine.Path() + "/wytrack.out");
  const std::string log = run.Log();
  const std::string file = machine.Path() + "/registry/Site.reg";
  for (const std::string& warning :
       {"WARNING: The hive file '" + file + "' gives the value 'NetwrkSense' of key '",
        "WARNING: The hive file '" + file + "' gives the value 'Difference' of key '"}) {
    EXPECT_EQ(Occurrences(said, "wytrack: " + warning), 1) << said;
    EXPECT_EQ(Occurrences(log, warning), 1) << log;
  }
  EXPECT_NE(said.find("as \"Flase\", which is neither True nor False"), std::string::npos) << said;
  EXPECT_NE(said.find("Tracker\\CurrentVersion', which is no setting"), std::string::npos) << said;
  for (const char* fine : {"'Security'", "'IncludeDirectory'"}) {
    EXPECT_EQ(said.find(fine), std::string::npos) << said;
  }
}

// Everything below folder, as relative paths.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    paths.push_back(std::filesystem::relative(entry.path(), folder).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A request for help prints the usage to standard output and does nothing
// else: no log, no lock, no inventory, no upload; the exit code is 0.
TEST(WytrackStartup, HelpPrintsTheUsageAndWritesNothing) {
  for (const char* word : {"--help", "-h", "-?", "/?"}) {
    SCOPED_TRACE(word);
    TempMachineFolderC machine;
    std::vector<std::string> expected = Listing(machine.Path());
    expected.push_back("wytrack.out");
    std::sort(expected.begin(), expected.end());
    WytrackRunC run(machine.Path());
    run.Start({"-t", "Machine", word});
    EXPECT_EQ(run.Wait(), 0);
    const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
    EXPECT_EQ(output.rfind("Usage: wytrack [-o name=value | -o name]... [-t Machine|User]\n", 0),
              0u)
        << output;
    // Its words as one line: a phrase may be broken across lines.
    const std::string words = std::regex_replace(output, std::regex("\\s+"), " ");
    for (const char* part :
         {"-o name=value", "-t type", "-brxprefs", "WY_MACHINE", "tracker.log", "Inventories",
          "Upload is True by default", "no UploadLocation", "-o Upload=False",
          "keep passwords in the upload credentials file (UploadCredFile, a file of mode 0600"}) {
      EXPECT_NE(words.find(part), std::string::npos) << part;
    }
    // The advice the README and the manual give: a password is never kept
    // in the registry, whose hive files every account reads.
    EXPECT_FALSE(std::regex_search(words, std::regex("passwords? [^.]*in the registry"))) << output;
    EXPECT_EQ(Listing(machine.Path()), expected);
  }
}

// --version prints the program's name and version and does nothing else,
// wherever it stands among the words: no log, no lock, no inventory.
TEST(WytrackStartup, VersionPrintsTheVersionAndWritesNothing) {
  struct CaseT {
    std::string program;
    std::vector<std::string> words;
    const char* printed;
  };
  const CaseT cases[] = {
      {WY_WYTRACK_PATH, {"--version"}, "wytrack 11.4.0.0 (Quillmark 11.4)\n"},
      {WY_WYTRACK_PATH,
       {"-o", "Hardware=False", "--version"},
       "wytrack 11.4.0.0 (Quillmark 11.4)\n"},
      {WY_WYRECORD_PATH, {"--version"}, "wyrecord 11.4.0.0 (Quillmark 11.4)\n"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.printed);
    TempMachineFolderC machine;
    std::vector<std::string> expected = Listing(machine.Path());
    expected.push_back("wytrack.out");
    std::sort(expected.begin(), expected.end());
    WytrackRunC run(machine.Path());
    run.SetProgram(c.program);
    run.Start(c.words);
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(ReadWholeFile(machine.Path() + "/wytrack.out"), c.printed);
    EXPECT_EQ(Listing(machine.Path()), expected);
  }
}

std::vector<std::string> FilesEndingIn(const std::string& path, const std::string& ending);

// The command line refuses what it does not take, saying so on the
// standard error: a word that is not a switch (the run does nothing and
// ends with 1; no later switch is silently dropped), a number setting that
// is none; a name that is no setting is taken with a warning naming it.
TEST(WytrackStartup, TheCommandLineRefusesWhatItDoesNotTake) {
  struct CaseT {
    std::vector<std::string> words;
    int exitCode;
    const char* said;
  };
  const CaseT cases[] = {
      {{"foo", "-o", "Hardware=False"}, 1, "wytrack: 'foo' is not a valid command-line option."},
      {{"-o", "Hardware=False", "--", "foo"},
       1,
       "wytrack: 'foo' is not a valid command-line option."},
      {{"-o", "NetworkTimeout=abc", "-o", "Hardware=False"},
       1,
       "wytrack: Preference 'NetworkTimeout' must be a number."},
      {{"-o", "UplaodLocation=file:///srv/inv", "-o", "Hardware=False"},
       0,
       "wytrack: WARNING: 'UplaodLocation' is not a setting of the agent or its libraries; it is "
       "taken as given"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.said);
    TempMachineFolderC machine;
    WytrackRunC run(machine.Path());
    run.Start(c.words);
    EXPECT_EQ(run.Wait(), c.exitCode);
    const std::string said = ReadWholeFile(machine.Path() + "/wytrack.out");
    EXPECT_EQ(Occurrences(said, c.said), 1) << said;
    EXPECT_EQ(FilesEndingIn(machine.Path(), ".wyi").size(), c.exitCode == 0 ? 1u : 0u);
  }
}

// The log is moved to LogFileOld at start-up when it is larger than
// LogFileSize, however the run was given that size (here -o), on a machine
// where the agent is installed (whose runs read the machine's settings
// before the command line) as on one where it is not.
TEST(WytrackStartup, ALogLargerThanLogFileSizeIsRotated) {
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "installed" : "not installed");
    TempMachineFolderC machine;
    if (installed) {
      const std::string program = WY_WYTRACK_PATH;
      machine.Write("registry/HKLM.reg",
                    "Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale]\r\n"
                    "\"QXMRInstallDir\"=\"" +
                        program.substr(0, program.rfind('/') + 1) + "\"\r\n");
    }
    ASSERT_EQ(RunWytrack(machine.Path(), {"-o", "Hardware=False"}), 0);
    WytrackRunC first(machine.Path());
    const std::string earlier = first.Log();
    ASSERT_GT(earlier.size(), 100u);
    ASSERT_EQ(RunWytrack(machine.Path(), {"-o", "Hardware=False", "-o", "LogFileSize=100"}), 0);
    EXPECT_EQ(ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.old.log"), earlier);
    EXPECT_EQ(first.Log().find(earlier), std::string::npos);
  }
}

// Without /proc (a chroot, a bare container) a run knows neither its own
// folder nor the machine: it ends at once with exit code 1 and a line
// naming /proc, having written nothing, rather than take "/" as its folder
// and report a hollow inventory a success. wyrecord, which would record
// "/" as the installation, the same.
TEST(WytrackStartup, ARunWithoutProcEndsAtOnceNamingIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hide /proc in a mount namespace";
  for (const std::string& program : {std::string(WY_WYTRACK_PATH), std::string(WY_WYRECORD_PATH)}) {
    SCOPED_TRACE(program);
    TempMachineFolderC machine;
    TempTreeC out("wy-out");
    const std::vector<std::string> before = Listing(machine.Path());
    WytrackRunC run(machine.Path());
    if (program != WY_WYTRACK_PATH) run.SetProgram(program);
    run.SetOutput(out.Path("run.out"));
    run.HideProc();
    run.Start({});
    const int exitCode = run.Wait();
    const std::string said = ReadWholeFile(out.Path("run.out"));
    ASSERT_NE(exitCode, 124) << "no mount namespace for the run";
    EXPECT_EQ(exitCode, 1) << said;
    EXPECT_NE(said.find("ERROR: /proc"), std::string::npos) << said;
    EXPECT_EQ(Listing(machine.Path()), before);
  }
}

// The values of the properties named name in an inventory, in order.
std::vector<std::string> PropertyValues(const std::string& inventory, const std::string& name) {
  std::vector<std::string> values;
  const std::regex property("<Property Name=\"" + name + "\" Value=\"([^\"]*)\"");
  for (std::sregex_iterator it(inventory.begin(), inventory.end(), property), end; it != end;
       ++it) {
    values.push_back((*it)[1]);
  }
  return values;
}

// With a /proc that shows only the processes (systemd's ProcSubset=pid,
// which `systemd-analyze security` suggests), a run on the live machine
// still inventories the processors, the memory, the boot time, the
// kernel's build and the adapters' gateways, taking them from /sys,
// sysinfo(2), uname(2), CPUID and /proc/self/net, and says on its standard
// error and in its log what /proc lacks.
TEST(WytrackStartup, AProcOfProcessesOnlyStillGivesTheMachinesFacts) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for the live machine's folders";
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  TempTreeC out("wy-out");
  std::string inventories[2];
  for (const bool onlyProcesses : {false, true}) {
    SCOPED_TRACE(onlyProcesses ? "processes only" : "the whole /proc");
    std::filesystem::remove_all("/var/lib/tessvale");
    WytrackRunC run("");
    run.SetOutput(out.Path("run.out"));
    if (onlyProcesses) run.ShowOnlyProcesses();
    std::filesystem::remove(out.Path("run.out"));
    run.Start({"-o", "MSI=False", "-o", "BenchmarkCPU=False"});
    const int exitCode = run.Wait();
    const std::string said = ReadWholeFile(out.Path("run.out"));
    ASSERT_NE(exitCode, 124) << "no mount namespace for the run";
    EXPECT_EQ(exitCode, 0) << said;
    const std::string warning =
        "wytrack: WARNING: /proc shows no cpuinfo, meminfo, stat, sys/kernel, net (it is mounted "
        "with subset=pid";
    EXPECT_EQ(said.find(warning) != std::string::npos, onlyProcesses) << said;
    std::vector<std::string> kept;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator("/var/lib/tessvale/ProgramData", error)) {
      if (entry.path().extension() == ".wyi") kept.push_back(entry.path().string());
    }
    ASSERT_EQ(kept.size(), 1u) << said;
    inventories[onlyProcesses ? 1 : 0] = ReadWholeFile(kept[0]);
  }
  for (const char* name :
       {"TotalPhysicalMemory", "TotalVisibleMemorySize", "LastBootUpTime", "BuildNumber", "Version",
        "NumberOfCores", "Name", "Manufacturer", "Description", "MaxClockSpeed"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> whole = PropertyValues(inventories[0], name);
    const std::vector<std::string> processesOnly = PropertyValues(inventories[1], name);
    EXPECT_FALSE(whole.empty());
    EXPECT_EQ(processesOnly.size(), whole.size());
  }
  // (A processor's name may differ: a hypervisor may show the kernel
  // another one than CPUID shows the run.)
  for (const char* name :
       {"TotalPhysicalMemory", "TotalVisibleMemorySize", "BuildNumber", "Version", "NumberOfCores",
        "Manufacturer", "Description", "DefaultIPGateway"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PropertyValues(inventories[1], name), PropertyValues(inventories[0], name));
  }
  // Where this machine has a default route, its gateway is among them.
  bool routed = false;
  std::istringstream routes(ReadWholeFile("/proc/net/route"));
  for (std::string line; std::getline(routes, line);) {
    std::istringstream fields(line);
    std::string device, destination, gateway;
    fields >> device >> destination >> gateway;
    routed = routed || (destination == "00000000" && !gateway.empty() && gateway != "00000000");
  }
  if (routed) {
    EXPECT_FALSE(PropertyValues(inventories[0], "DefaultIPGateway").empty());
  }
}

// A run told to stop while it works (systemctl stop sends SIGTERM) ends
// saying so, with the exit code of a program SIGTERM ended (143), which
// the service takes for a stop, not a failure. As a service, whose
// standard error is the journal's stream
// (JOURNAL_STREAM names its device and inode), every ERROR and WARNING
// line carries the priority the journal reads, so they reach the journal
// as errors and warnings, not as information.
TEST(WytrackStartup, AStoppedRunSaysSoAndItsLinesReachTheJournalAtTheirPriorities) {
  for (const bool journal : {false, true}) {
    SCOPED_TRACE(journal ? "the journal's stream" : "a file");
    TempMachineFolderC machine;
    TempTreeC out("wy-out");
    const std::string output = out.WriteFile("run.out", "");
    struct stat info {};
    ASSERT_EQ(stat(output.c_str(), &info), 0);
    WytrackRunC run(machine.Path());
    run.SetOutput(output);
    if (journal) {
      run.Setenv("JOURNAL_STREAM", std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino));
    }
    run.Start({"-o", "LibsmbiosCmdLine=sleep 600", "-o", "NoSuchSetting=1"});
    WaitOnRunClock(
        [&] {
          return !run.Running() || run.Log().find("Execute \"sleep 600\"") != std::string::npos;
        },
        std::chrono::seconds(60));
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 128 + SIGTERM);
    const std::string said = ReadWholeFile(output);
    const std::string prefix = journal ? "<3>" : "";
    EXPECT_NE(
        said.find("\n" + prefix +
                  "wytrack: ERROR: The run was stopped by SIGTERM before its work was done\n"),
        std::string::npos)
        << said;
    EXPECT_NE(said.find((journal ? "<4>" : "") +
                        std::string("wytrack: WARNING: 'NoSuchSetting' is not a setting")),
              std::string::npos)
        << said;
    for (const std::string& line : Lines(said)) {
      if (line.find("wytrack: ERROR: ") != std::string::npos) {
        EXPECT_EQ(line.rfind(prefix + "wytrack: ERROR: ", 0), 0u) << line;
      }
    }
  }
}

TEST(WytrackStartup, SecondInstanceWaitsForTheLock) {
  TempMachineFolderC machine;
  machine.Write("run/tessvale/.keep", "");
  ScopedPlatformC platform(machine.Path());
  std::unique_ptr<SimpleSemaphoreC> held(
      SimpleSemaphoreC::Create(StringC("Ferrowind Tracker Semaphore", "ascii"), 0, 1));
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(held->Lock());

  WytrackRunC run(machine.Path());
  run.Start({});
  // It gets as far as the lock and stays there while the lock is held,
  // and its log names the lock's file.
  const std::string waiting = "Another run holds the semaphore lock '" + machine.Path() +
                              "/run/tessvale/Ferrowind%20Tracker%20Semaphore.mutex'";
  WaitOnRunClock([&] { return run.Log().find(waiting) != std::string::npos; },
                 std::chrono::seconds(60));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(run.Running());
  EXPECT_NE(run.Log().find(waiting), std::string::npos) << run.Log();
  EXPECT_EQ(run.Log().find("Obtained semaphore lock."), std::string::npos) << run.Log();
  ASSERT_TRUE(held->Unlock());
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_NE(run.Log().find("Obtained semaphore lock."), std::string::npos) << run.Log();
  // Its standard error says it waited, naming the lock, once.
  const std::string said = ReadWholeFile(machine.Path() + "/wytrack.out");
  EXPECT_EQ(Occurrences(said, "wytrack: " + waiting + "; waiting until it ends..."), 1) << said;
}

// A stop (SIGTERM) that comes as the run ends, once its work is done and
// its log says so, leaves it to end as it would: its last steps (the
// generation written back, the lock let go) are not cut short, and it
// exits with its own code rather than dying of the signal.
TEST(WytrackStartup, AStopThatComesAsTheRunEndsLetsItEndAsItWould) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    TempMachineFolderC machine;
    WytrackRunC run(machine.Path());
    run.Start({"-o", "Hardware=False", "-o", "WMI=False"});
    WaitOnRunClock(
        [&] {
          if (!run.Running()) return true;
          if (run.Log().find("Program exited successfully") == std::string::npos) return false;
          run.Signal(SIGTERM);
          return true;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(1));
    EXPECT_EQ(run.Wait(), 0) << "ended by the signal, not by the run\n" << run.Log();
  }
}

// No value of a setting of the agent's own ends a run with a signal: an
// empty one, a long one, bytes that are not UTF-8, a number out of range,
// and for the ANSI code page a code set that cannot be one (more than one
// byte a unit, or ASCII not kept), which is passed over with a warning for
// UTF-8. Each run takes odd values of several settings at once.
TEST(WytrackStartup, OddValuesOfTheAgentsSettingsEndNoRunWithASignal) {
  TempMachineFolderC machine;
  const std::string longText(5000, 'x');
  const std::string notUtf8 = "\xFF\xFE\x80-\xC3";
  const struct {
    std::vector<std::pair<const char*, std::string>> settings;
    bool passedOver;       // the ANSI code page is passed over, with a warning
    bool succeeds = true;  // the run ends with 0 (else it may refuse the value)
  } rows[] = {
      {{{"WY_ANSI_CODEPAGE", "UTF-16"},
        {"WY_DNS_SERVERS", longText},
        {"WY_TLS_CLIENT_CERT", notUtf8}},
       true},
      {{{"WY_ANSI_CODEPAGE", "UTF-7"},
        {"WY_DNS_SERVERS", notUtf8},
        {"WY_TLS_CLIENT_CERT", "/" + longText}},
       true},
      {{{"WY_ANSI_CODEPAGE", "UCS-2"},
        {"WY_DNS_SERVERS", "127.0.0.1:99999,[::1"},
        {"WY_TLS_CLIENT_CERT", ""}},
       true},
      {{{"WY_ANSI_CODEPAGE", "UTF-32"}, {"WY_DNS_SERVERS", ""}}, true},
      {{{"WY_ANSI_CODEPAGE", longText}, {"WY_TLS_CLIENT_CERT", "relative/cert.pem"}}, true},
      {{{"WY_ANSI_CODEPAGE", notUtf8}}, true},
      {{{"WY_MACHINE", machine.Path() + "/missing"}}, false, false},
      {{{"WY_MACHINE", "/" + longText}}, false, false},
  };
  for (const auto& row : rows) {
    std::string told;
    for (const auto& [name, value] : row.settings)
      told += std::string(name) + "=" + value.substr(0, 30) + " ";
    SCOPED_TRACE(told);
    const std::string output = machine.Path() + "/wytrack.out";
    std::filesystem::remove(output);
    WytrackRunC run(machine.Path());
    for (const auto& [name, value] : row.settings) run.Setenv(name, value);
    run.Start({"-o", "Hardware=False", "-o", "WMI=False", "-o", "SkipInventory=True"});
    const int code = run.Wait();
    const std::string text = ReadWholeFile(output);
    EXPECT_GE(code, 0) << "ended by a signal\n" << text;
    if (row.succeeds) {
      EXPECT_EQ(code, 0) << text;
    }
    // A fault the sanitizers caught (where a plain build dies of a signal).
    EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
    EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
    if (row.passedOver) {
      EXPECT_NE(text.find("WY_ANSI_CODEPAGE='"), std::string::npos) << text;
      EXPECT_NE(text.find("UTF-8 is taken"), std::string::npos) << text;
    }
  }
}

// No code set iconv knows, named as the ANSI code page, ends a run with a
// signal. Those that would change a byte of ASCII the agent's paths and
// names hold ("\" and "~" among them, or a letter held back) are passed
// over for UTF-8 with a warning on the standard error, before the log
// opens; code pages of Windows are taken. Every code set of the list whose
// name the named ones do not already cover is run in a sample of one in
// sixty, several runs at a time.
TEST(WytrackStartup, NoCodeSetNamedAsTheAnsiCodePageEndsARunWithASignal) {
  struct RowT {
    std::string page;
    std::optional<bool> passedOver;  // empty: either, as long as the run is whole
  };
  std::vector<RowT> rows;
  for (const char* page : {"WINDOWS-1258",
                           "CP1258",
                           "SHIFT_JIS",
                           "SHIFT-JIS",
                           "SJIS",
                           "MS_KANJI",
                           "CSSHIFTJIS",
                           "SHIFT_JISX0213",
                           "SHIFTJISX0213",
                           "JOHAB",
                           "CP1361",
                           "MSCP1361",
                           "ISO646-JP",
                           "ISO646-KR",
                           "JP",
                           "ISO-IR-14",
                           "JIS_C6220-1969-RO",
                           "JIS_C62201969RO",
                           "CSISO14JISC6220RO",
                           "KSC5636",
                           "CSKSC5636",
                           "ISO-2022-JP"}) {
    rows.push_back({page, true});
  }
  for (const char* page : {"WINDOWS-1252", "CP932", "GB18030", "UTF-8"})
    rows.push_back({page, false});
  const std::vector<std::string> codeSets = IconvCodeSets();
  for (size_t i = 0; i < codeSets.size(); i += 60) rows.push_back({codeSets[i], std::nullopt});

  constexpr size_t kAtOnce = 4;
  for (size_t first = 0; first < rows.size(); first += kAtOnce) {
    std::vector<std::unique_ptr<TempMachineFolderC>> machines;
    std::vector<std::unique_ptr<WytrackRunC>> runs;
    const size_t end = std::min(rows.size(), first + kAtOnce);
    for (size_t i = first; i < end; ++i) {
      machines.push_back(std::make_unique<TempMachineFolderC>());
      runs.push_back(std::make_unique<WytrackRunC>(machines.back()->Path()));
      runs.back()->Setenv("WY_ANSI_CODEPAGE", rows[i].page);
      runs.back()->Start({"-o", "Hardware=False", "-o", "WMI=False", "-o", "SkipInventory=True"});
    }
    for (size_t i = first; i < end; ++i) {
      const RowT& row = rows[i];
      SCOPED_TRACE(row.page);
      const int code = runs[i - first]->Wait();
      const std::string text = ReadWholeFile(machines[i - first]->Path() + "/wytrack.out");
      EXPECT_EQ(code, 0) << "a negative code: ended by a signal\n" << text;
      // A fault the sanitizers caught (where a plain build dies of a signal).
      EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
      EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
      const std::string warning = "wytrack: WARNING: The setting WY_ANSI_CODEPAGE='" + row.page +
                                  "' names no code set that can be an ANSI code page";
      const bool warned = text.find(warning) != std::string::npos;
      if (row.passedOver) {
        EXPECT_EQ(warned, *row.passedOver) << text;
      }
      if (warned) {
        EXPECT_NE(text.find("UTF-8 is taken"), std::string::npos) << text;
      }
    }
  }
}

// The seconds since 1970 of a local time in format, -1 when text does not
// read so.
int64_t LocalSeconds(const std::string& text, const char* format) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), format, &tm);
  if (end == nullptr || *end != '\0') return -1;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

// A run alone, in a machine folder where no run has been (as root's first
// run after a boot, /run being a tmpfs), takes its stamp the moment it
// holds the lock: it does not wait for the second its new lock file was
// made in to pass. Its stamp is the second its log says it got the lock
// (tried a few times, for the rare run whose clock turns between the two).
TEST(WytrackStartup, ARunAloneTakesItsStampTheMomentItHoldsTheLock) {
  bool atOnce = false;
  std::string seen;
  for (int attempt = 0; attempt < 4 && !atOnce; ++attempt) {
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = alone-host\n");
    WytrackRunC run(machine.Path());
    run.Start({"-o", "Hardware=False", "-o", "WMI=False"});
    ASSERT_EQ(run.Wait(), 0) << run.Log();
    const std::string inventory = ReadWholeFile(
        machine.Path() + "/ProgramData/Tessvale Corp/Tessvale/Tracker/ZeroTouch/alone-host.wyi");
    const size_t at = inventory.find(" DateTime=\"");
    ASSERT_NE(at, std::string::npos) << inventory;
    const int64_t stamp = LocalSeconds(inventory.substr(at + 11, 15), "%Y%m%dT%H%M%S");
    int64_t obtained = -1;
    for (const std::string& line : Lines(run.Log())) {
      if (line.find("} Obtained semaphore lock.") == std::string::npos) continue;
      obtained = LocalSeconds(line.substr(1, line.find(" (G, 0)]") - 1), "%a %b %d %H:%M:%S %Y");
    }
    ASSERT_NE(obtained, -1) << run.Log();
    atOnce = stamp == obtained;
    seen += "stamp " + std::to_string(stamp) + ", lock " + std::to_string(obtained) + "; ";
  }
  EXPECT_TRUE(atOnce) << seen;
}

// Another account beside root's runs: it can neither hold root's
// single-instance lock (root's run would wait for it without end) nor
// stop root's runs by planting anything under its name where root's lock
// folder was left open to it, or by owning that folder. Root's runs pass
// such a folder over for root's private one, as they pass over an open
// /run, and say which folder they refused.
TEST(WytrackStartup, AnotherAccountNeitherHoldsNorSquatsTheInstanceLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root beside another account";
  constexpr uid_t kNobody = 65534;
  const std::string kName = "Ferrowind%20Tracker%20Semaphore.mutex";
  const std::string kFile = "run/tessvale/" + kName;
  struct CaseT {
    const char* name;
    // As nobody, in root's lock folder opened to every account (1777).
    std::function<int32_t(const std::string& root)> plant;
    bool folderOfNobody;  // root's lock folder given to nobody
    std::string refused;  // why the log says the folder is refused
  };
  const CaseT cases[] = {
      {"a FIFO under the lock's name",
       [&](const std::string& root) { return mkfifo((root + "/" + kFile).c_str(), 0666); }, false,
       "it holds '" + kName + "', which is a FIFO, not a plain file"},
      {"a link under the lock's name",
       [&](const std::string& root) {
         return symlink((root + "/nobody-was-here").c_str(), (root + "/" + kFile).c_str());
       },
       false, "it holds '" + kName + "', which is a symbolic link"},
      {"a folder under the lock's name",
       [&](const std::string& root) { return mkdir((root + "/" + kFile).c_str(), 0777); }, false,
       "it holds '" + kName + "', which is a folder, not a plain file"},
      {"a file of nobody under the lock's name",
       [&](const std::string& root) {
         const int fd = open((root + "/" + kFile).c_str(), O_CREAT | O_WRONLY, 0666);
         return fd >= 0 ? close(fd) : -1;
       },
       false, "it holds '" + kName + "', which belongs to uid 65534, not to this account (uid 0)"},
      {"the lock folder given to nobody", [](const std::string&) { return 0; }, true,
       "it belongs to uid 65534, not to this account (uid 0)"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC machine;
    const std::string root = machine.Path();
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/run").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/run/tessvale").c_str(), 0777), 0);
    ASSERT_EQ(chmod((root + "/run/tessvale").c_str(), 01777), 0);
    if (c.folderOfNobody) {
      ASSERT_EQ(chown((root + "/run/tessvale").c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(RunInChild([&] { return c.plant(root); }, true, RLIM_INFINITY), 0);

    const std::string refused =
        "The lock folder '" + root + "/run/tessvale' is refused: " + c.refused +
        "; root's named locks are kept in '" + root + "/temp/locks' instead";
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE("run " + std::to_string(round));
      WytrackRunC run(root);
      run.SetOutput(root + "/wytrack-" + std::to_string(round) + ".out");
      run.Start({});
      EXPECT_EQ(run.Wait(), 0);
      const std::string log = run.Log();
      EXPECT_EQ(Occurrences(log, "WARNING: " + refused), round) << log;
      // A cron job's mail shows the standard error: said there too.
      const std::string output = ReadWholeFile(root + "/wytrack-" + std::to_string(round) + ".out");
      EXPECT_EQ(Occurrences(output, "wytrack: WARNING: " + refused), 1) << output;
      EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    }
    // Root's lock is in its own folder; nothing was made through the link.
    EXPECT_TRUE(std::filesystem::is_regular_file(root + "/temp/locks/" + kName));
    EXPECT_FALSE(std::filesystem::exists(root + "/nobody-was-here"));
  }

  // Root's own lock, held by nobody through a descriptor it opened: it
  // cannot open it, and root's run goes through.
  TempMachineFolderC machine;
  const std::string root = machine.Path();
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  ASSERT_EQ(RunWytrack(root, {}), 0);
  ASSERT_TRUE(std::filesystem::exists(root + "/" + kFile));
  ChildLockHolderC holder(kNobody, root + "/" + kFile, O_RDONLY | O_NONBLOCK, LOCK_EX | LOCK_NB);
  EXPECT_FALSE(holder.Held()) << "nobody holds root's lock";
  WytrackRunC run(root);
  run.Start({});
  EXPECT_EQ(run.Wait(), 0) << run.Log();
}

// Root's lock folder has a fixed name: in a folder every account can write
// (/run/lock is 1777), whoever makes that name first would stop every run
// of root's. There it is not even looked at: root's runs go through, their
// lock in root's own private folder, the same at every run, and their log
// where it was.
TEST(WytrackStartup, AnotherAccountCannotStopRootsRunsByTakingTheLockFolderFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root beside another account";
  const std::string kLock = "temp/locks/Ferrowind%20Tracker%20Semaphore.mutex";
  struct CaseT {
    const char* name;
    const char* ini;     // machine.ini
    const char* shared;  // the folder every account can write (1777)
    const char* taken;   // what nobody makes there first
  };
  const CaseT cases[] = {
      {"the lock folder named in a folder open to all, as /run/lock is",
       "[folders]\nlock = run/lock/tessvale\n", "run/lock", "run/lock/tessvale"},
      {"a machine whose run folder is open to all", "", "run", "run/tessvale"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC machine;
    const std::string root = machine.Path();
    machine.Write("machine.ini", c.ini);
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    std::filesystem::create_directories(root + "/" + c.shared);
    ASSERT_EQ(chmod((root + "/" + c.shared).c_str(), 01777), 0);
    ASSERT_EQ(RunInChild([&] { return mkdir((root + "/" + c.taken).c_str(), 0777); }, true,
                         RLIM_INFINITY),
              0);

    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE("run " + std::to_string(round));
      WytrackRunC run(root);
      run.Start({});
      EXPECT_EQ(run.Wait(), 0) << ReadWholeFile(root + "/wytrack.out");
      // The log stays where it was: one log, one more run in it.
      EXPECT_EQ(Occurrences(run.Log(), "Program exited successfully"), round) << run.Log();
    }
    // The lock was held in root's own folder, which no other account can
    // enter; nothing of root's is in nobody's folder.
    struct stat info {};
    ASSERT_EQ(lstat((root + "/" + kLock).c_str(), &info), 0) << kLock;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(ModeOf(root + "/temp/locks"), 0700);
    EXPECT_EQ(ModeOf(root + "/temp"), 0700);
    EXPECT_TRUE(std::filesystem::is_empty(root + "/" + c.taken));
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
      EXPECT_EQ(entry.path().filename().string().rfind("temp-", 0), std::string::npos)
          << entry.path();
    }
  }
}

// A run of wytrack on the live machine as uid, with
// HOME home (unset when empty), XDG_RUNTIME_DIR runtime (unset when empty)
// and no other XDG folder, its output in output. The exit code.
int RunLive(uid_t uid, const std::string& program, const std::string& home,
            const std::string& runtime, const std::string& output,
            const std::vector<std::string>& words) {
  WytrackRunC run("", uid, program);
  run.Setenv("HOME", home.empty() ? std::nullopt : std::optional<std::string>(home));
  run.Setenv("XDG_RUNTIME_DIR",
             runtime.empty() ? std::nullopt : std::optional<std::string>(runtime));
  for (const char* name : {"XDG_CACHE_HOME", "XDG_STATE_HOME", "TMP", "TMPDIR"}) {
    run.Setenv(name, std::nullopt);
  }
  run.SetOutput(output);
  run.Start(words);
  return run.Wait();
}

// A folder for nobody's own, made by root in the shared /tmp.
std::string NobodysFolder(const std::string& path) {
  EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  EXPECT_EQ(chown(path.c_str(), 65534, 65534), 0) << path;
  return path;
}

// Every run's locks, log and temporary files have a place of their own
// account that no other account can take first: another account that
// made the names the runs of root and of nobody used (in /run/lock and
// /tmp, which every account can write) stops neither. Root's lock is in
// /run/tessvale, its log below /var/lib/tessvale; nobody's in its runtime
// folder or its home; each the same at every run. Only an account without
// a home of its own is refused, with a line saying what to set.
TEST(WytrackStartup, LiveRunsKeepLocksAndLogWhereNoOtherAccountCanTakeTheirPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root and as other accounts";
  constexpr uid_t kNobody = 65534;
  constexpr uid_t kSquatter = 65533;
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  TempTreeC spare("wy-program");
  const std::string program = ProgramOthersReach(spare);
  const std::string kMutex = "Ferrowind%20Tracker%20Semaphore.mutex";
  const std::vector<std::string> words = {"-o", "Hardware=False", "-o", "WMI=False"};
  const char* taken[] = {"/run/lock/tessvale", "/tmp/tessvale-0", "/tmp/tessvale-65534"};
  ASSERT_EQ(RunInChildAs(
                kSquatter, [] {},
                [&] {
                  for (const char* path : taken) {
                    if (mkdir(path, 0777) != 0) return 1;
                  }
                  return 0;
                },
                true, RLIM_INFINITY),
            0);
  TempTreeC outputs("wy-live");

  const std::string rootsLog = "/var/lib/tessvale/temp/Tessvale/tracker.log";
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("root's run " + std::to_string(round));
    const std::string output = outputs.Path("root.out");
    EXPECT_EQ(RunLive(0, program, "/root", "", output, words), 0) << ReadWholeFile(output);
    EXPECT_EQ(Occurrences(ReadWholeFile(rootsLog), "Program exited successfully"), round)
        << ReadWholeFile(output);
  }
  struct stat info {};
  EXPECT_EQ(lstat(("/run/tessvale/" + kMutex).c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(ModeOf("/run/tessvale"), 0755);
  EXPECT_EQ(ModeOf("/var/lib/tessvale/temp"), 0700);

  struct CaseT {
    const char* name;
    bool runtime;       // with a private runtime folder of its own
    const char* log;    // below its home
    const char* locks;  // below its home
    int runs;
  };
  const CaseT cases[] = {
      {"nobody without a runtime folder (cron, su)", false, ".cache/tessvale/Tessvale/tracker.log",
       ".local/state/tessvale/locks", 2},
      {"nobody with its own runtime folder", true, "runtime/tessvale/Tessvale/tracker.log",
       ".local/state/tessvale/locks", 1},
  };
  int row = 0;
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string home = NobodysFolder("/tmp/home-" + std::to_string(row++));
    const std::string runtime = c.runtime ? NobodysFolder(home + "/runtime") : std::string();
    for (int round = 1; round <= c.runs; ++round) {
      SCOPED_TRACE("run " + std::to_string(round));
      const std::string output = outputs.Path("nobody.out");
      EXPECT_EQ(RunLive(kNobody, program, home, runtime, output, words), 0)
          << ReadWholeFile(output);
      EXPECT_EQ(Occurrences(ReadWholeFile(home + "/" + c.log), "Program exited successfully"),
                round)
          << ReadWholeFile(output);
    }
    // Its own hive lives in the home its other folders are in.
    EXPECT_TRUE(std::filesystem::is_directory(home + "/.local/share/tessvale/registry")) << home;
    EXPECT_EQ(Occurrences(ReadWholeFile(home + "/" + c.log), "registry hive"), 0)
        << ReadWholeFile(home + "/" + c.log);
    const std::string locks = home + "/" + c.locks;
    info = {};
    EXPECT_EQ(lstat((locks + "/" + kMutex).c_str(), &info), 0) << locks;
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(ModeOf(locks), 0700);
  }
  for (const char* path : taken) EXPECT_TRUE(std::filesystem::is_empty(path)) << path;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
    EXPECT_EQ(entry.path().filename().string().rfind("tessvale-0-", 0), std::string::npos)
        << entry.path();
  }

  // nobody's home in the password database is not there: with no HOME of
  // its own set either, it has no place that only it can write in.
  passwd* entry = getpwuid(kNobody);
  ASSERT_NE(entry, nullptr);
  const std::string passwordHome = entry->pw_dir;
  if (std::filesystem::exists(passwordHome)) return;
  // It is refused before anything is made or opened in their stead: no log
  // at the file system's root.
  const std::string output = outputs.Path("homeless.out");
  EXPECT_EQ(RunLive(kNobody, program, "", "", output, words), 1);
  for (const std::string& said :
       {"wytrack: ERROR: This account (uid 65534) has no folder for its temporary files and "
        "log that only it can write in: '" +
            passwordHome +
            "' cannot be read: No such file or directory; XDG_RUNTIME_DIR is not set. Set "
            "XDG_CACHE_HOME or HOME to a folder of this account that no other account can "
            "write in\n",
        "wytrack: ERROR: This account (uid 65534) has no folder for its named locks that only "
        "it can write in: '" +
            passwordHome +
            "' cannot be read: No such file or directory. Set HOME to a folder of this "
            "account that no other account can write in\n",
        "wytrack: ERROR: This account (uid 65534) has no folder for its own data (its registry "
        "hive and application data) that only it can write in: '" +
            passwordHome +
            "' cannot be read: No such file or directory. Set HOME to a folder of this account "
            "that no other account can write in\n"}) {
    EXPECT_NE(ReadWholeFile(output).find(said), std::string::npos) << ReadWholeFile(output);
  }
  EXPECT_EQ(ReadWholeFile(output).find("Log file"), std::string::npos) << ReadWholeFile(output);
}

// Files below path whose text holds part.
std::vector<std::string> FilesHolding(const std::string& path, const std::string& part) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(path, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file() &&
        ReadWholeFile(it->path().string()).find(part) != std::string::npos) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

// A root run that inherited another account's HOME (sudo -E, su -m) keeps
// to root's own home: it makes none of its folders where that account's
// links lead, reads root's lists of installed products, not the lists
// that account wrote (which named a product file only root may read), and
// runs no command the account's rpm macros name.
TEST(WytrackStartup, ARootRunWithAnotherAccountsHomeKeepsToRootsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root beside another account";
  passwd* rootsEntry = getpwuid(0);
  if (rootsEntry == nullptr || std::string(rootsEntry->pw_dir) != "/root") {
    GTEST_SKIP() << "root's home is not /root here";
  }
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  const auto bea = [](const std::string& product) {
    return "<bea-product-information><product name=\"" + product +
           "\"><release level=\"1\"/></product></bea-product-information>";
  };
  TempTreeC roots("wy-roots", "/root");
  roots.WriteFile("secret/.keep", "");
  roots.WriteFile("hidden/registry.xml", bea("RootOnlyProduct"));
  roots.WriteFile("own/registry.xml", bea("RootsOwnProduct"));
  // Root's own home list, in root's home of the password database.
  std::filesystem::create_directories("/root/bea");
  FILE* list = std::fopen("/root/bea/beahomelist", "w");
  ASSERT_NE(list, nullptr);
  std::fprintf(list, "%s\n", roots.Path("own").c_str());
  std::fclose(list);
  const std::string home = NobodysFolder("/tmp/home-nobody");
  ASSERT_EQ(
      RunInChild(
          [&] {
            std::filesystem::create_directories(home + "/.local/share");
            std::filesystem::create_directories(home + "/bea");
            FILE* list = std::fopen((home + "/bea/beahomelist").c_str(), "w");
            if (list == nullptr) return 1;
            std::fprintf(list, "%s\n", roots.Path("hidden").c_str());
            std::fclose(list);
            // rpm's macros of this home would run a command as root.
            FILE* macros = std::fopen((home + "/.rpmmacros").c_str(), "w");
            if (macros == nullptr) return 1;
            std::fprintf(macros, "%%_dbpath %%(touch '%s')/x\n", roots.Path("rpm-ran").c_str());
            std::fclose(macros);
            return symlink(roots.Path("secret").c_str(), (home + "/.local/share/tessvale").c_str());
          },
          true, RLIM_INFINITY),
      0);
  TempTreeC outputs("wy-live");
  const std::string output = outputs.Path("root.out");
  EXPECT_EQ(
      RunLive(0, WY_WYTRACK_PATH, home, "", output, {"-o", "Hardware=False", "-o", "WMI=False"}), 0)
      << ReadWholeFile(output);
  EXPECT_EQ(Listing(roots.Path("secret")), std::vector<std::string>{".keep"});
  EXPECT_FALSE(std::filesystem::exists(roots.Path("rpm-ran"))) << "nobody's rpm macro ran as root";
  EXPECT_EQ(FilesHolding("/var/lib/tessvale", "RootOnlyProduct"), std::vector<std::string>{});
  EXPECT_FALSE(FilesHolding("/var/lib/tessvale", "RootsOwnProduct").empty());
  EXPECT_TRUE(std::filesystem::is_directory("/root/.local/share/tessvale"));
}

// The home of an account in the user-private-group scheme (0775, its group
// the account's alone) is its own: its runs go through, their log and
// locks below it. (A group with another member is that member's way in:
// the account folder tests show such a home refused.)
TEST(WytrackStartup, AHomeOnlyItsOwnPrivateGroupMayWriteInIsTheAccountsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  // An account made by the test: no entry of its own, and its group (the
  // same number) no other account's.
  constexpr uid_t kSolo = 65533;
  bool taken = getpwuid(kSolo) != nullptr || getgrgid(kSolo) != nullptr;
  setpwent();
  for (passwd* entry = getpwent(); entry != nullptr && !taken; entry = getpwent()) {
    taken = entry->pw_gid == kSolo;
  }
  endpwent();
  if (taken) GTEST_SKIP() << "uid or gid 65533 belongs to an account here";
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  TempTreeC spare("wy-program");
  const std::string program = ProgramOthersReach(spare);
  const std::string home = "/tmp/home-solo";
  ASSERT_EQ(mkdir(home.c_str(), 0775), 0);
  ASSERT_EQ(chown(home.c_str(), kSolo, kSolo), 0);
  ASSERT_EQ(chmod(home.c_str(), 0775), 0);
  TempTreeC outputs("wy-live");
  const std::string output = outputs.Path("solo.out");
  EXPECT_EQ(RunLive(kSolo, program, home, "", output, {"-o", "Hardware=False", "-o", "WMI=False"}),
            0)
      << ReadWholeFile(output);
  EXPECT_NE(ReadWholeFile(home + "/.cache/tessvale/Tessvale/tracker.log")
                .find("Program exited successfully"),
            std::string::npos)
      << ReadWholeFile(output);
  EXPECT_TRUE(std::filesystem::is_regular_file(
      home + "/.local/state/tessvale/locks/Ferrowind%20Tracker%20Semaphore.mutex"));
}

// The account's own data (its hive, its application data) has no place but
// ~/.local/share/tessvale: where .local/share is open to other accounts
// (one swapped tessvale for a folder of its own there), the run ends before
// it reads or writes anything of it, saying which folder and why.
TEST(WytrackStartup, AnAccountsRunEndsWithoutADataFolderOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  constexpr uid_t kNobody = 65534;
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  TempTreeC spare("wy-program");
  const std::string program = ProgramOthersReach(spare);
  const std::string home = "/tmp/home-nobody";
  for (const char* below : {"", "/.local", "/.local/share", "/.local/share/tessvale",
                            "/.local/share/tessvale/registry"}) {
    const std::string folder = home + below;
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
    // The other account's tessvale folder and hive folder, open to all.
    const bool others = std::string(below).find("tessvale") != std::string::npos;
    ASSERT_EQ(chown(folder.c_str(), others ? 65533 : kNobody, others ? 65533 : kNobody), 0);
    ASSERT_EQ(chmod(folder.c_str(), below == std::string("/.local/share") || others ? 0777 : 0700),
              0);
  }
  TempTreeC outputs("wy-live");
  const std::string output = outputs.Path("nobody.out");
  EXPECT_EQ(
      RunLive(kNobody, program, home, "", output, {"-o", "Hardware=False", "-o", "WMI=False"}), 1);
  EXPECT_NE(ReadWholeFile(output).find(
                "wytrack: ERROR: This account (uid 65534) has no folder for its own data (its "
                "registry hive and application data) that only it can write in: '" +
                home +
                "/.local/share' can be written by other accounts (mode 0777). Set HOME to a "
                "folder of this account that no other account can write in\n"),
            std::string::npos)
      << ReadWholeFile(output);
  EXPECT_TRUE(std::filesystem::is_empty(home + "/.local/share/tessvale/registry"))
      << "the run wrote into the other account's folder";
}

// Two runs of one account at once, one from a desktop session (with its
// runtime folder) and one from cron or su (without): both take the
// account's lock in its state folder, so the second waits for the first
// and neither works among the other's files in their shared folders.
TEST(WytrackStartup, TwoRunsOfOneAccountExcludeEachOtherWhateverTheirSession) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  constexpr uid_t kNobody = 65534;
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  TempTreeC spare("wy-program");
  const std::string program = ProgramOthersReach(spare);
  const std::vector<std::string> words = {"-o", "Hardware=False", "-o", "WMI=False"};
  const std::string home = NobodysFolder("/tmp/home-twice");
  const std::string runtime = NobodysFolder(home + "/runtime");
  const std::string lock =
      home + "/.local/state/tessvale/locks/Ferrowind%20Tracker%20Semaphore.mutex";
  TempTreeC outputs("wy-live");
  // A first run makes the account's folders.
  ASSERT_EQ(RunLive(kNobody, program, home, "", outputs.Path("first.out"), words), 0)
      << ReadWholeFile(outputs.Path("first.out"));
  ASSERT_TRUE(std::filesystem::is_regular_file(lock));
  struct CaseT {
    const char* name;
    bool runtime;
    const char* log;  // below the home
  };
  const CaseT cases[] = {
      {"a run with its runtime folder (a desktop session)", true,
       "runtime/tessvale/Tessvale/tracker.log"},
      {"a run without it (cron, su)", false, ".cache/tessvale/Tessvale/tracker.log"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    // The other run of the account holds its lock.
    auto other = std::make_unique<ChildLockHolderC>(kNobody, lock, O_RDONLY, LOCK_EX);
    ASSERT_TRUE(other->Held());
    WytrackRunC run("", kNobody, program);
    run.Setenv("HOME", home);
    run.Setenv("XDG_RUNTIME_DIR", c.runtime ? std::optional<std::string>(runtime) : std::nullopt);
    for (const char* name : {"XDG_CACHE_HOME", "XDG_STATE_HOME", "TMP", "TMPDIR"}) {
      run.Setenv(name, std::nullopt);
    }
    const std::string output = outputs.Path("second.out");
    run.SetOutput(output);
    run.Start(words);
    const std::string waiting = "Another run holds the semaphore lock '" + lock + "'";
    const std::string log = home + "/" + c.log;
    WaitOnRunClock([&] { return ReadWholeFile(log).find(waiting) != std::string::npos; },
                   std::chrono::seconds(60));
    EXPECT_NE(ReadWholeFile(log).find(waiting), std::string::npos)
        << ReadWholeFile(log) << ReadWholeFile(output);
    EXPECT_TRUE(run.Running());
    other.reset();
    EXPECT_EQ(run.Wait(), 0) << ReadWholeFile(output);
  }
}

// The files below path whose names end in ending.
std::vector<std::string> FilesEndingIn(const std::string& path, const std::string& ending) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(path, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file() && it->path().string().ends_with(ending)) {
      found.push_back(it->path().string());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Two runs of one account started at once, one from a desktop session
// (its runtime folder and its own XDG_STATE_HOME set) and one from cron
// (neither): both take the account's one lock in its home's state folder,
// so both wait while a run of the account is at work, and then run one
// after the other, never both at once; each sends its inventory under a
// name of its own, and nothing of theirs goes to XDG_STATE_HOME.
TEST(WytrackStartup, TwoRunsOfOneAccountAtOnceMeetAtOneLockWhateverTheirXdgFolders) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  constexpr uid_t kNobody = 65534;
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  TempTreeC spare("wy-program");
  const std::string program = ProgramOthersReach(spare);
  const std::string home = NobodysFolder("/tmp/home-sessions");
  const std::string runtime = NobodysFolder(home + "/runtime");
  const std::string state = NobodysFolder(home + "/xdg-state");
  // A folder of the upload files named for the runs: one a full
  // inventory replaces is kept there, so each run's file stays to count.
  const std::string outbox = NobodysFolder(home + "/outbox");
  const std::vector<std::string> words = {"-o", "Hardware=False",           "-o", "WMI=False",
                                          "-o", "UploadDirectory=" + outbox};
  const std::string lock =
      home + "/.local/state/tessvale/locks/Ferrowind%20Tracker%20Semaphore.mutex";
  TempTreeC outputs("wy-live");
  // A first run makes the account's folders.
  ASSERT_EQ(RunLive(kNobody, program, home, "", outputs.Path("first.out"), words), 0)
      << ReadWholeFile(outputs.Path("first.out"));
  ASSERT_TRUE(std::filesystem::is_regular_file(lock));
  const std::vector<std::string> before = FilesEndingIn(outbox, ".wyi.gz");
  ASSERT_EQ(before.size(), 1u) << "the first run keeps its upload file";

  struct SessionT {
    const char* name;
    bool desktop;     // XDG_RUNTIME_DIR and XDG_STATE_HOME set
    std::string log;  // below the home
    std::unique_ptr<WytrackRunC> run;
  };
  SessionT sessions[] = {
      {"the desktop session's run", true, "runtime/tessvale/Tessvale/tracker.log", nullptr},
      {"cron's run", false, ".cache/tessvale/Tessvale/tracker.log", nullptr},
  };
  // A run of the account is at work: it holds the lock while both start.
  auto working = std::make_unique<ChildLockHolderC>(kNobody, lock, O_RDONLY, LOCK_EX);
  ASSERT_TRUE(working->Held());
  for (SessionT& session : sessions) {
    session.run = std::make_unique<WytrackRunC>("", kNobody, program);
    WytrackRunC& run = *session.run;
    run.Setenv("HOME", home);
    run.Setenv("XDG_RUNTIME_DIR",
               session.desktop ? std::optional<std::string>(runtime) : std::nullopt);
    run.Setenv("XDG_STATE_HOME",
               session.desktop ? std::optional<std::string>(state) : std::nullopt);
    for (const char* name : {"XDG_CACHE_HOME", "TMP", "TMPDIR"}) run.Setenv(name, std::nullopt);
    run.SetOutput(outputs.Path(std::string(session.desktop ? "desktop" : "cron") + ".out"));
    run.Start(words);
  }
  const std::string waiting = "Another run holds the semaphore lock '" + lock + "'";
  for (SessionT& session : sessions) {
    SCOPED_TRACE(session.name);
    const std::string log = home + "/" + session.log;
    WaitOnRunClock([&] { return ReadWholeFile(log).find(waiting) != std::string::npos; },
                   std::chrono::seconds(60));
    EXPECT_NE(ReadWholeFile(log).find(waiting), std::string::npos) << ReadWholeFile(log);
    EXPECT_TRUE(session.run->Running());
  }
  // Let go: the two take the lock in turn. A run logs its exit before it
  // lets go of the lock, so at no time may both logs show a run that has
  // the lock and has not ended.
  working.reset();
  const auto atWork = [&](const SessionT& session) {
    const std::string text = ReadWholeFile(home + "/" + session.log);
    return Occurrences(text, "Obtained semaphore lock.") >
           Occurrences(text, "Program exited successfully");
  };
  bool together = false;
  WaitOnRunClock(
      [&] {
        together = together || (atWork(sessions[0]) && atWork(sessions[1]));
        return !sessions[0].run->Running() && !sessions[1].run->Running();
      },
      std::chrono::seconds(60), std::chrono::milliseconds(10));
  EXPECT_FALSE(together) << "both runs of the account worked at once";
  for (SessionT& session : sessions) {
    SCOPED_TRACE(session.name);
    EXPECT_EQ(session.run->Wait(), 0)
        << ReadWholeFile(outputs.Path(std::string(session.desktop ? "desktop" : "cron") + ".out"));
  }
  // Each run's inventory kept under a name of its own, none over another.
  const std::vector<std::string> after = FilesEndingIn(outbox, ".wyi.gz");
  EXPECT_EQ(after.size(), before.size() + 2) << testing::PrintToString(after);
  EXPECT_TRUE(std::filesystem::is_empty(state)) << "XDG_STATE_HOME holds a lock of the runs";
}

// The password database as it is, with the home of uid changed to home,
// bound over /etc/passwd in the test's own mount namespace for as long as
// the object lives (the runs it starts read it as the real one).
class PasswordHomeC {
 public:
  PasswordHomeC(uid_t uid, const std::string& home, const std::string& copy) {
    std::string text;
    for (const std::string& line : Lines(ReadWholeFile("/etc/passwd"))) {
      std::vector<std::string> fields;
      for (size_t start = 0;;) {
        const size_t colon = line.find(':', start);
        fields.push_back(line.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
      }
      if (fields.size() == 7 && fields[2] == std::to_string(uid)) {
        fields[5] = home;
        found_ = true;
      }
      for (size_t i = 0; i < fields.size(); ++i) text += (i > 0 ? ":" : "") + fields[i];
      text += "\n";
    }
    WriteWholeFile(copy, text);
    bound_ = found_ && chmod(copy.c_str(), 0644) == 0 &&
             mount(copy.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0;
    const passwd* entry = bound_ ? getpwuid(uid) : nullptr;
    bound_ = entry != nullptr && home == entry->pw_dir;
  }
  ~PasswordHomeC() { (void)umount2("/etc/passwd", MNT_DETACH); }
  PasswordHomeC(const PasswordHomeC&) = delete;
  PasswordHomeC& operator=(const PasswordHomeC&) = delete;
  bool Bound() const { return bound_; }

 private:
  bool found_ = false;
  bool bound_ = false;
};

// Two runs of one account started while a third is at work, each with a
// HOME of its own (a script, a service or sudo -u that sets another folder
// of the account's): all meet at the one lock below the account's home in
// the password database, so both wait and then run one after the other;
// they keep one run-name mark there, take names of their own, and nothing
// of their locks or mark goes below either HOME.
TEST(WytrackStartup, RunsOfOneAccountMeetAtOneLockAndMarkWhateverTheirHome) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  constexpr uid_t kNobody = 65534;
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  TempTreeC spare("wy-program");
  const std::string program = ProgramOthersReach(spare);
  const std::string home = NobodysFolder("/tmp/home-database");
  const PasswordHomeC database(kNobody, home, "/tmp/passwd");
  if (!database.Bound()) GTEST_SKIP() << "no password database of the test's own";
  const std::string outbox = NobodysFolder("/tmp/outbox");
  const std::vector<std::string> words = {"-o", "Hardware=False",           "-o", "WMI=False",
                                          "-o", "UploadDirectory=" + outbox};
  std::string state = home;
  for (const char* name : {"/.local", "/state", "/tessvale", "/locks"}) {
    state += name;
    NobodysFolder(state);
  }
  const std::string lock = state + "/Ferrowind%20Tracker%20Semaphore.mutex";
  TempTreeC outputs("wy-live");
  // A run of the account is at work: it holds the lock while both start.
  auto working = std::make_unique<ChildLockHolderC>(kNobody, lock, O_RDWR | O_CREAT, LOCK_EX);
  ASSERT_TRUE(working->Held());
  const std::string homes[] = {NobodysFolder("/tmp/home-script"),
                               NobodysFolder("/tmp/home-service")};
  std::vector<std::unique_ptr<WytrackRunC>> runs;
  for (const std::string& own : homes) {
    runs.push_back(std::make_unique<WytrackRunC>("", kNobody, program));
    runs.back()->Setenv("HOME", own);
    for (const char* name :
         {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMP", "TMPDIR"}) {
      runs.back()->Setenv(name, std::nullopt);
    }
    runs.back()->SetOutput(outputs.Path(std::filesystem::path(own).filename().string() + ".out"));
    runs.back()->Start(words);
  }
  const std::string waiting = "Another run holds the semaphore lock '" + lock + "'";
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(homes[i]);
    const std::string log = homes[i] + "/.cache/tessvale/Tessvale/tracker.log";
    for (int n = 0;
         n < 400 && ReadWholeFile(log).find(waiting) == std::string::npos && runs[i]->Running();
         ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(ReadWholeFile(log).find(waiting), std::string::npos) << ReadWholeFile(log);
    EXPECT_TRUE(runs[i]->Running()) << "the run went on while another held the account's lock";
  }
  working.reset();
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i]->Wait(), 0) << ReadWholeFile(
        outputs.Path(std::filesystem::path(homes[i]).filename().string() + ".out"));
    EXPECT_FALSE(std::filesystem::exists(homes[i] + "/.local/state")) << homes[i];
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(home + "/.local/state/tessvale/tracker-run-names"));
  EXPECT_EQ(FilesEndingIn(outbox, ".wyi.gz").size(), 2u) << "two runs, one name";
}

// Only a lock another run holds is waited for. Where the lock's folder
// cannot be written (an account's home, or root's /run and /var/lib, gone
// read-only after a first run), the run ends at once with exit code 1 and
// says on its standard error which folder and why: a cron job piles up no
// waiting runs, and its mail says what to mend.
TEST(WytrackStartup, ARunWhoseLockFolderCannotBeWrittenEndsAtOnceSayingWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root and as another account";
  constexpr uid_t kNobody = 65534;
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  TempTreeC spare("wy-program");
  const std::string program = ProgramOthersReach(spare);
  const std::vector<std::string> words = {"-o", "Hardware=False", "-o", "WMI=False"};
  const std::string home = NobodysFolder("/tmp/home-read-only");
  struct CaseT {
    const char* name;
    uid_t uid;
    std::string home;
    std::vector<std::string> readOnly;  // folders remounted read-only
    std::vector<std::string> said;      // lines of the standard error
  };
  const CaseT cases[] = {
      {"an account whose home went read-only",
       kNobody,
       home,
       {home},
       {"wytrack: ERROR: The lock folder '" + home +
            "/.local/state/tessvale/locks' cannot be written: Read-only file system\n",
        "wytrack: ERROR: Could not obtain semaphore lock, Windows error code: 19\n"}},
      {"root, whose /run and /var/lib went read-only",
       0,
       "/root",
       {"/run", "/var/lib"},
       {"wytrack: ERROR: The lock folder '/run/tessvale' cannot be written: Read-only file "
        "system\n",
        "wytrack: ERROR: The lock folder '/var/lib/tessvale/temp/locks' cannot be made: "
        "Read-only file system\n",
        "wytrack: ERROR: Could not obtain semaphore lock, Windows error code: 19\n"}},
  };
  TempTreeC outputs("wy-live");
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = outputs.Path("run.out");
    ASSERT_EQ(RunLive(c.uid, program, c.home, "", output, words), 0) << ReadWholeFile(output);
    for (const std::string& folder : c.readOnly) {
      // A folder of its own file system (a tmpfs) is remounted as it is;
      // the home is bound onto itself first, as an NFS export mounted
      // read-only would be.
      if (folder == c.home) {
        ASSERT_EQ(mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        ASSERT_EQ(
            mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
      } else {
        ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "mode=0755"), 0)
            << folder << ": " << std::strerror(errno);
      }
    }
    std::filesystem::remove(output);
    // Ends by itself, long before the bound of the wait for it.
    EXPECT_EQ(RunLive(c.uid, program, c.home, "", output, words), 1);
    const std::string text = ReadWholeFile(output);
    for (const std::string& line : c.said) {
      EXPECT_EQ(Occurrences(text, line), 1) << line << "\nin:\n" << text;
    }
    EXPECT_EQ(text.find("Another run holds"), std::string::npos) << text;
    for (const std::string& folder : c.readOnly) {
      if (folder == c.home) {
        EXPECT_EQ(umount2(folder.c_str(), MNT_DETACH), 0) << std::strerror(errno);
      } else {
        EXPECT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT, "mode=0755"), 0)
            << folder << ": " << std::strerror(errno);
      }
    }
  }
}

// A run that cannot write its inventory or its upload file (a full or
// read-only disk; here a folder in the file's place) fails saying ERROR and
// why, in its log and on its standard error, which a cron job's mail shows
// and which is all there is where the log cannot be written either.
TEST(WytrackStartup, ARunThatCannotWriteItsFilesSaysWhyInItsLogAndOnStandardError) {
  const std::string data = "ProgramData/Tessvale Corp/Tessvale/";
  struct CaseT {
    const char* name;
    const char* taken;    // the file whose name a folder takes, below the data folder
    const char* because;  // in the line, after the file's name
  };
  const CaseT cases[] = {
      {"the inventory file", "Tracker/ZeroTouch/fail-host.wyi", "': Permission denied"},
      // The compressed copy is made under a name of its own and renamed.
      {"the upload file", "Common/Uploads/Inventories/fixed.wyi.gz",
       ".gz.tmp' could not be renamed to it: Permission denied"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = fail-host\n");
    std::filesystem::create_directories(machine.Path() + "/" + data + c.taken);
    WytrackRunC run(machine.Path());
    run.Start({"-o", "UploadFile=fixed.wyi"});
    EXPECT_EQ(run.Wait(), 1);
    std::string file = data + c.taken;
    std::replace(file.begin(), file.end(), '/', '\\');
    const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
    const std::string log = run.Log();
    const size_t at = output.find("wytrack: ERROR: Could not write the inventory file '");
    if (at == std::string::npos) {
      ADD_FAILURE() << "no ERROR on the standard error: " << output << "\nthe log: " << log;
      continue;
    }
    const std::string line = output.substr(at, output.find('\n', at) - at);
    EXPECT_NE(line.find(file + "': "), std::string::npos) << line;
    EXPECT_NE(line.find(c.because), std::string::npos) << line;
    EXPECT_NE(log.find("ERROR: " + line.substr(std::strlen("wytrack: ERROR: "))), std::string::npos)
        << log;
  }
}

// The test's temporary folder (TMPDIR, as a CI runner or a checkout below
// /tmp may set it) where the private folders cover it stays the test's to
// make its own folders in: made afresh in the fresh file system, so a test
// neither fails for want of it nor writes at the root in its stead.
TEST(PrivateLiveFoldersTest, TheTestsTemporaryFolderStaysUsableWhereTheyCoverIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount private folders";
  const std::string mine = "/tmp/wy-tmpdir-" + std::to_string(static_cast<long>(getpid()));
  const char* const cases[] = {nullptr, "", "/deeper/still"};
  const std::optional<std::string> saved = std::getenv("TMPDIR") != nullptr
                                               ? std::optional<std::string>(std::getenv("TMPDIR"))
                                               : std::nullopt;
  std::string why;
  for (const char* below : cases) {
    const std::string temp = below == nullptr ? "/tmp" : mine + below;
    SCOPED_TRACE("TMPDIR " + temp);
    std::filesystem::create_directories(temp);
    if (below == nullptr) {
      (void)unsetenv("TMPDIR");
    } else {
      (void)setenv("TMPDIR", temp.c_str(), 1);
    }
    {
      PrivateLiveFoldersC live;
      why = live.Why();
      if (why.empty()) {
        TempTreeC own("wy-live");
        EXPECT_TRUE(own.Valid());
        EXPECT_EQ(own.Root().rfind(temp + "/wy-live-", 0), 0u) << own.Root();
      }
    }
    if (saved) {
      (void)setenv("TMPDIR", saved->c_str(), 1);
    } else {
      (void)unsetenv("TMPDIR");
    }
    if (!why.empty()) break;
  }
  std::filesystem::remove_all(mine);
  if (!why.empty()) GTEST_SKIP() << "cannot mount private folders: " << why;
}

// The file system's root made read-only in the test's own mount namespace
// while the object lives: whatever a run made there would fail rather than
// land on the machine's own root. Why() is empty when it is in place.
class ReadOnlyRootC {
 public:
  ReadOnlyRootC() {
    if (mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      why_ = std::string("/ stays writable: ") + std::strerror(errno);
    }
  }
  ~ReadOnlyRootC() {
    if (why_.empty()) (void)mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND, nullptr);
  }
  ReadOnlyRootC(const ReadOnlyRootC&) = delete;
  ReadOnlyRootC& operator=(const ReadOnlyRootC&) = delete;
  const std::string& Why() const { return why_; }

 private:
  std::string why_;
};

// Where root can have no place of its own for its log and temporary files
// (/var/lib/tessvale missing under a read-only /var/lib, or there but
// another account's or open to others), its run says which and why on its
// standard error and ends with exit code 1, having made and opened
// nothing in its stead (nothing at the file system's root) and read none
// of that folder's hives.
TEST(WytrackStartup, ARootRunWithoutAPlaceOfItsOwnSaysWhyAndMakesNothingAtTheRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root";
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  ReadOnlyRootC readOnly;
  if (!readOnly.Why().empty()) GTEST_SKIP() << readOnly.Why();
  const auto planted = [](uid_t owner, mode_t mode) {
    ASSERT_EQ(mkdir("/var/lib/tessvale", 0700), 0);
    ASSERT_EQ(chmod("/var/lib/tessvale", mode), 0);
    std::filesystem::create_directories("/var/lib/tessvale/registry");
    FILE* hive = std::fopen("/var/lib/tessvale/registry/HKLM.reg", "w");
    ASSERT_NE(hive, nullptr);
    std::fputs(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Planted]"
        "\r\n\"DisplayName\"=\"PlantedProduct\"\r\n\r\n",
        hive);
    std::fclose(hive);
    for (const char* path : {"/var/lib/tessvale", "/var/lib/tessvale/registry",
                             "/var/lib/tessvale/registry/HKLM.reg"}) {
      ASSERT_EQ(chown(path, owner, owner), 0) << path;
    }
  };
  struct CaseT {
    const char* name;
    std::function<void()> make;
    const char* why;
  };
  const CaseT cases[] = {
      {"/var/lib read-only, /var/lib/tessvale missing",
       [] {
         ASSERT_EQ(mount(nullptr, "/var/lib", nullptr, MS_REMOUNT | MS_RDONLY, "mode=0755"), 0)
             << std::strerror(errno);
       },
       "'/var/lib/tessvale' cannot be made: Read-only file system"},
      {"/var/lib/tessvale of another account, with its hives", [&] { planted(65534, 0755); },
       "'/var/lib/tessvale' belongs to uid 65534, not to this account (uid 0)"},
      {"/var/lib/tessvale open to every account, with another account's hives",
       [&] {
         planted(65534, 0777);
         ASSERT_EQ(chown("/var/lib/tessvale", 0, 0), 0);
       },
       "'/var/lib/tessvale' can be written by other accounts (mode 0777)"},
  };
  TempTreeC outputs("wy-live");
  ASSERT_TRUE(outputs.Valid()) << "no temporary folder in the private folders";
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const std::vector<std::string> before = Listing("/var/lib");
    const std::string output = outputs.Path("root.out");
    std::filesystem::remove(output);
    EXPECT_EQ(RunLive(0, WY_WYTRACK_PATH, "/root", "", output,
                      {"-o", "Hardware=False", "-o", "WMI=False"}),
              1);
    const std::string said = ReadWholeFile(output);
    EXPECT_NE(said.find("wytrack: ERROR: Root has no folder for its temporary files and log that "
                        "only it can write in: " +
                        std::string(c.why) +
                        ". Make '/var/lib/tessvale' a folder of root's that no other account "
                        "can write in\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("Log file"), std::string::npos) << said;
    EXPECT_EQ(Listing("/var/lib"), before);
    EXPECT_FALSE(std::filesystem::exists("/TEMP"));
    EXPECT_EQ(FilesHolding("/root", "PlantedProduct"), std::vector<std::string>{});
    // The next case starts afresh.
    (void)mount(nullptr, "/var/lib", nullptr, MS_REMOUNT, "mode=0755");
    std::filesystem::remove_all("/var/lib/tessvale");
  }
}

// Root's folders there but read-only (a full or read-only disk): neither
// the log nor the inventory can be written, and the standard error is
// where the run says why it failed.
TEST(WytrackStartup, ARootRunThatCanWriteNeitherLogNorInventorySaysWhyOnStandardError) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root";
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  const std::vector<std::string> words = {"-o", "Hardware=False", "-o", "WMI=False"};
  TempTreeC outputs("wy-live");
  const std::string output = outputs.Path("root.out");
  ASSERT_EQ(RunLive(0, WY_WYTRACK_PATH, "/root", "", output, words), 0) << ReadWholeFile(output);
  ASSERT_EQ(mount(nullptr, "/var/lib", nullptr, MS_REMOUNT | MS_RDONLY, "mode=0755"), 0)
      << std::strerror(errno);
  std::filesystem::remove(output);
  EXPECT_EQ(RunLive(0, WY_WYTRACK_PATH, "/root", "", output, words), 1);
  const std::string said = ReadWholeFile(output);
  const size_t at = said.find("wytrack: ERROR: Could not write the inventory file '");
  ASSERT_NE(at, std::string::npos) << said;
  const std::string line = said.substr(at, said.find('\n', at) - at);
  EXPECT_NE(line.find("Read-only file system"), std::string::npos) << line;
  (void)mount(nullptr, "/var/lib", nullptr, MS_REMOUNT, "mode=0755");
}

// Preference files in the Windows folder are for the accounts that folder
// lets in: an account's run does not look where root's own folder (0700)
// keeps it out, and reads one there where root opened it; root's run reads
// none from a Windows folder another account may change, and says so.
TEST(WytrackStartup, PreferenceFilesAreReadOnlyFromAWindowsFolderTheRunMayTrust) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to prepare root's folders and run as another";
  constexpr uid_t kNobody = 65534;
  TempTreeC spare("wy-program");
  const std::string program = ProgramOthersReach(spare);
  struct CaseT {
    const char* name;
    uid_t runs;  // the account the run acts as
    mode_t mode;
    uid_t owner;  // of the Windows folder
    bool read;
    bool refused;  // root's run says it does not read that folder
  };
  const CaseT cases[] = {
      {"an account, root's own Windows folder", kNobody, 0700, 0, false, false},
      {"an account, a Windows folder root opened to every account", kNobody, 0755, 0, true, false},
      {"root, its own Windows folder", 0, 0700, 0, true, false},
      {"root, a Windows folder of another account", 0, 0755, kNobody, false, true},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC machine;
    const std::string root = machine.Path();
    const std::string home = "home/" + std::to_string(kNobody);
    machine.Write("machine.ini",
                  "[machine]\nhost_name = prefs-host\n[users]\nnobody = 65534\n"
                  "[registry]\nlayout = live\n[folders]\ntemp = " +
                      (c.runs == 0 ? std::string("temp") : home + "/temp") + "\n");
    machine.Write("Windows/wytrack.ini", "[Environment]\nWYPREFSMARK=1\n");
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(chmod((root + "/Windows").c_str(), c.mode), 0);
    ASSERT_EQ(chown((root + "/Windows").c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chown((root + "/Windows/wytrack.ini").c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(mkdir((root + "/home").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/" + home).c_str(), 0700), 0);
    ASSERT_EQ(chown((root + "/" + home).c_str(), kNobody, kNobody), 0);
    WytrackRunC run(root, c.runs, program);
    run.Setenv("BRXPREFSDEBUG", std::string("WYPREFSMARK"));
    run.Start({});
    EXPECT_EQ(run.Wait(), 0) << ReadWholeFile(root + "/wytrack.out");
    const std::string output = ReadWholeFile(root + "/wytrack.out");
    const std::string windows = root + "/Windows";
    EXPECT_EQ(output.find("File \"" + windows + "/wytrack.ini\" found") != std::string::npos,
              c.read)
        << output;
    // Not even looked at: no name in it is tried.
    if (!c.read) {
      EXPECT_EQ(output.find("File \"" + windows), std::string::npos) << output;
    }
    const std::string refused = "The preference files of '" + windows + "' are not read: '" +
                                windows + "' belongs to uid 65534, not to root";
    EXPECT_EQ(output.find("wytrack: WARNING: " + refused) != std::string::npos, c.refused)
        << output;
    const std::string log = run.Log(c.runs == 0 ? "temp" : home + "/temp");
    EXPECT_EQ(log.find("WARNING: " + refused) != std::string::npos, c.refused) << log;
  }
}

// Root reads the machine's hives only from a folder of its own closed to
// other accounts' writes: a registry folder another account may change
// (and put its own hives in, with their Uninstall entries and upload
// settings) is refused, neither read nor written, and the run says which
// on its standard error and in its log.
TEST(WytrackStartup, RootReadsMachineHivesOnlyFromAFolderOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another account";
  constexpr uid_t kNobody = 65534;
  struct CaseT {
    const char* name;
    mode_t mode;
    uid_t owner;      // of registry/
    const char* why;  // "" when the hives are read
  };
  const CaseT cases[] = {
      {"root's, closed", 0755, 0, ""},
      {"another account's", 0755, kNobody, "' belongs to uid 65534, not to root"},
      {"open to every account", 0777, 0, "' can be written by other accounts (mode 0777)"},
  };
  const std::string planted =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Planted]\r\n"
      "\"DisplayName\"=\"PlantedProduct\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
      "\\Planted]\r\n\"DisplayName\"=\"PlantedProduct\"\r\n\r\n";
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC machine;
    const std::string root = machine.Path();
    machine.Write("machine.ini", "[machine]\nhost_name = hive-host\n[registry]\nlayout = live\n");
    machine.Write("registry/HKLM.reg", planted);
    const std::string registry = root + "/registry";
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(chmod(registry.c_str(), c.mode), 0);
    ASSERT_EQ(chown(registry.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chown((registry + "/HKLM.reg").c_str(), c.owner, c.owner), 0);
    WytrackRunC run(root);
    run.Start({"-o", "Hardware=False", "-o", "WMI=False"});
    EXPECT_EQ(run.Wait(), 0) << ReadWholeFile(root + "/wytrack.out");
    const bool read = *c.why == '\0';
    EXPECT_EQ(FilesHolding(root + "/ProgramData", "PlantedProduct").empty(), !read) << run.Log();
    const std::string refused =
        "The machine registry folder '" + registry + "' is refused: '" + registry + c.why;
    const std::string output = ReadWholeFile(root + "/wytrack.out");
    EXPECT_EQ(Occurrences(output, "wytrack: WARNING: " + refused), read ? 0 : 1) << output;
    EXPECT_EQ(Occurrences(run.Log(), "WARNING: " + refused), read ? 0 : 1) << run.Log();
    if (!read) {
      EXPECT_EQ(Listing(registry), std::vector<std::string>{"HKLM.reg"});
    }
  }
}

// Runs the built wytrack on the live machine (no hardware, no WMI) in
// root's own folders (root's HOME; no runtime, cache, state or temporary
// folder of the environment) with settings set, its output in output;
// its exit code.
int RunLiveInRootsFolders(const std::vector<std::pair<std::string, std::string>>& settings,
                          const std::string& output) {
  WytrackRunC run("", 0, WY_WYTRACK_PATH);
  run.Setenv("HOME", "/root");
  for (const char* name :
       {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMP", "TMPDIR"}) {
    run.Setenv(name, std::nullopt);
  }
  for (const auto& [name, value] : settings) run.Setenv(name, value);
  run.SetOutput(output);
  run.Start({"-o", "Hardware=False", "-o", "WMI=False"});
  return run.Wait();
}

// A root run that inherited settings another account made for the
// libraries it loads (su without "-", sudo -E) leaves them out: rpm's
// configuration folder of that account names macros whose expansion runs a
// command as root. A setting that names root's own file stays, and the log
// says which were left out and why.
TEST(WytrackStartup, ARootRunLeavesTheLibrarySettingsOfAnotherAccountOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root beside another account";
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  TempTreeC roots("wy-roots", "/root");
  const std::string rootsFile = roots.WriteFile("ca.pem", "");
  const std::string rpm = NobodysFolder("/tmp/rpm-nobody");
  ASSERT_EQ(RunInChild(
                [&] {
                  FILE* rc = std::fopen((rpm + "/rpmrc").c_str(), "w");
                  FILE* macros = std::fopen((rpm + "/macros").c_str(), "w");
                  if (rc == nullptr || macros == nullptr) return 1;
                  std::fclose(rc);
                  std::fprintf(macros, "%%_dbpath %%(id > '%s')/var/lib/rpm\n",
                               roots.Path("rpm-ran").c_str());
                  std::fclose(macros);
                  return 0;
                },
                true, RLIM_INFINITY),
            0);
  TempTreeC outputs("wy-live");
  const std::string output = outputs.Path("root.out");
  EXPECT_EQ(RunLiveInRootsFolders({{"RPM_CONFIGDIR", rpm}, {"SSL_CERT_FILE", rootsFile}}, output),
            0)
      << ReadWholeFile(output);
  EXPECT_EQ(ReadWholeFile(roots.Path("rpm-ran")), "") << "nobody's rpm macro ran as root";
  const std::string log = ReadWholeFile("/var/lib/tessvale/temp/Tessvale/tracker.log");
  EXPECT_NE(log.find("WARNING: This run as root does not pass the environment's RPM_CONFIGDIR='" +
                     rpm + "' on to librpm: '" + rpm + "' belongs to uid 65534, not to root"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("SSL_CERT_FILE"), std::string::npos) << log;
}

// A setting that names a descriptor another account's process holds on a
// folder of its own mount namespace, whose link text shows a folder of
// root's: the run judges the object, not the text, leaves the setting out
// with a line that says so, and the account's macro does not run as root.
TEST(WytrackStartup, ARootRunTakesNoLibrarySettingThroughAnotherProcesssDescriptor) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root and to mount";
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  TempTreeC roots("wy-roots", "/root");
  roots.MakeDirectory("rpm");
  ASSERT_EQ(chmod(roots.Path("rpm").c_str(), 0755), 0);
  // The holder: a folder of its own RAM file system over root's, open as
  // its descriptor 3, with the account's macros in it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(ready[0]);
    const std::string folder = roots.Path("rpm");
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
      _exit(2);
    }
    FILE* rc = std::fopen((folder + "/rpmrc").c_str(), "w");
    FILE* macros = std::fopen((folder + "/macros").c_str(), "w");
    if (rc == nullptr || macros == nullptr) _exit(3);
    std::fclose(rc);
    std::fprintf(macros, "%%_dbpath %%(id > '%s')/var/lib/rpm\n", roots.Path("rpm-ran").c_str());
    std::fclose(macros);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || dup2(fd, 3) != 3) _exit(4);
    (void)!write(ready[1], "r", 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char said = 0;
  const bool holding = read(ready[0], &said, 1) == 1;
  close(ready[0]);
  if (!holding) {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "no mount namespace of its own for the holder";
  }
  const std::string descriptor = "/proc/" + std::to_string(holder) + "/fd/3";
  TempTreeC outputs("wy-live");
  const std::string output = outputs.Path("root.out");
  const int exitCode = RunLiveInRootsFolders({{"RPM_CONFIGDIR", descriptor}}, output);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(exitCode, 0) << ReadWholeFile(output);
  EXPECT_EQ(ReadWholeFile(roots.Path("rpm-ran")), "") << "the account's rpm macro ran as root";
  const std::string log = ReadWholeFile("/var/lib/tessvale/temp/Tessvale/tracker.log");
  EXPECT_NE(log.find("WARNING: This run as root does not pass the environment's RPM_CONFIGDIR='" +
                     descriptor + "' on to librpm: '" + descriptor +
                     "' is a link of /proc to an object a process holds"),
            std::string::npos)
      << log;
}

// The end of the line a run as root ends with where it does not take the
// machine folder its environment names, for that environment may be
// another account's (why).
std::string NotFromAnotherAccountsEnvironment(const std::string& why) {
  return "the environment may be another account's (" + why +
         "), and it does not work on this machine in that folder's place; a run as root takes "
         "a machine folder only from root's own environment (a login as root, a service's "
         "environment, root's crontab)";
}

// A root run and a machine folder WY_MACHINE names. Another account's
// folder (or root's that others may write in) is refused before anything
// is read or written: its hive names root's file as the trace file, and
// its ProgramData is a link to a folder only root may enter. Where the
// environment may be that account's (sudo -E, su), the run takes none of
// its agent settings and no display: a machine folder it names ends the
// run before anything is read or written (the run does not inventory the
// live machine in its place), and without one the run inventories the
// live machine, shows no window and says once why. Root's own folder in
// root's own session is taken, as the tests and "make run" take it.
TEST(WytrackStartup, ARootRunTakesAMachineFolderOnlyWhereNoOtherAccountCanChangeIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root beside another account";
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  const std::string victim = "/run/victim";
  const std::string victimText = "root's own 20 bytes\n";
  TempTreeC roots("wy-roots", "/root");
  roots.WriteFile("secret/.keep", "");
  const std::string hive =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessvale Corp\\Tessvale\\Launcher\\CurrentVersion]\r\n"
      "\"TraceFile\"=\"" +
      victim +
      "\"\r\n\"Trace\"=\"A-\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\Launcher\\"
      "CurrentVersion]\r\n"
      "\"TraceFile\"=\"" +
      victim + "\"\r\n\"Trace\"=\"A-\"\r\n\r\n";
  const std::string nobodys = NobodysFolder("/tmp/m-nobody");
  ASSERT_EQ(RunInChild(
                [&] {
                  std::error_code error;
                  std::filesystem::create_directories(nobodys + "/registry", error);
                  FILE* ini = std::fopen((nobodys + "/machine.ini").c_str(), "w");
                  FILE* reg = std::fopen((nobodys + "/registry/HKLM.reg").c_str(), "w");
                  if (error || ini == nullptr || reg == nullptr) return 1;
                  std::fputs("[machine]\nhost_name = atkfake\n", ini);
                  std::fputs(hive.c_str(), reg);
                  std::fclose(ini);
                  std::fclose(reg);
                  return symlink(roots.Path("secret").c_str(), (nobodys + "/ProgramData").c_str());
                },
                true, RLIM_INFINITY),
            0);
  TempMachineFolderC open;
  open.Write("machine.ini", "[machine]\nhost_name = openhost\n");
  open.Write("registry/HKLM.reg", hive);
  ASSERT_EQ(chmod(open.Path().c_str(), 0777), 0);
  TempMachineFolderC own;
  own.Write("machine.ini", "[machine]\nhost_name = ownhost\n");
  struct CaseT {
    const char* name;
    std::string machine;
    const char* sudoUid;   // null: unset
    const char* loginUid;  // the run's own
    std::string refused;   // why the folder is refused; empty: not
    std::string another;   // why the environment may be another account's
  } const cases[] = {
      {"root's session, nobody's folder", nobodys, nullptr, "4294967295",
       "'" + nobodys + "' belongs to uid 65534, not to root", ""},
      {"root's session, root's folder open to all", open.Path(), nullptr, "0",
       "'" + open.Path() + "' can be written by other accounts (mode 0777)", ""},
      {"sudo -E, nobody's folder", nobodys, "65534", "4294967295",
       NotFromAnotherAccountsEnvironment("SUDO_UID is 65534"), ""},
      {"su, nobody's folder", nobodys, nullptr, "65534",
       NotFromAnotherAccountsEnvironment("the login uid is 65534"), ""},
      {"su, no machine folder", "", nullptr, "65534", "", "the login uid is 65534"},
      {"root's session, root's own folder", own.Path(), nullptr, "4294967295", "", ""},
  };
  const std::string liveLog = "/var/lib/tessvale/temp/Tessvale/tracker.log";
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWholeFile(victim, victimText);
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    std::error_code error;
    std::filesystem::remove(liveLog, error);
    TempTreeC outputs("wy-out");
    const std::string output = outputs.Path("root.out");
    WytrackRunC run(c.machine);
    run.Setenv("SUDO_UID",
               c.sudoUid != nullptr ? std::optional<std::string>(c.sudoUid) : std::nullopt);
    run.SetLoginUid(c.loginUid);
    // The display another account's desktop would have left.
    run.Setenv("DISPLAY", ":4999");
    run.Setenv("XAUTHORITY", nobodys + "/.Xauthority");
    run.SetOutput(output);
    run.Start({"-o", "Hardware=False", "-o", "WMI=False", "-o", "UserInteractionLevel=Full"});
    const int exitCode = run.Wait();
    if (exitCode == 125) GTEST_SKIP() << "the login uid cannot be set here";
    const std::string said = ReadWholeFile(output);
    EXPECT_EQ(exitCode, c.refused.empty() ? 0 : 1) << said;
    EXPECT_EQ(ReadWholeFile(victim), victimText);
    EXPECT_EQ(Listing(roots.Path("secret")), std::vector<std::string>{".keep"});
    EXPECT_FALSE(std::filesystem::exists(nobodys + "/temp"));
    EXPECT_TRUE(FilesHolding(nobodys, "Inventory").empty());
    if (!c.refused.empty()) {
      EXPECT_EQ(Occurrences(said,
                            "wytrack: ERROR: This run as root does not take the machine "
                            "folder WY_MACHINE='" +
                                c.machine + "': " + c.refused + "\n"),
                1)
          << said;
      continue;
    }
    if (c.another.empty()) {
      EXPECT_NE(run.Log().find("Program exited successfully"), std::string::npos) << said;
      continue;
    }
    // The live machine, no window, and the log says why.
    const std::string log = ReadWholeFile(liveLog);
    const std::string because = "the environment may be another account's (" + c.another + ")";
    for (const auto& [name, value, readers] :
         {std::tuple<std::string, std::string, std::string>{"DISPLAY", ":4999",
                                                            "the agent's windows"},
          {"XAUTHORITY", nobodys + "/.Xauthority", "the agent's windows"}}) {
      EXPECT_EQ(Occurrences(log, "WARNING: This run as root does not pass the environment's " +
                                     name + "='" + value + "' on to " + readers + ": " + because),
                1)
          << log;
    }
    EXPECT_EQ(Occurrences(log,
                          "no window can be shown: this run as root takes no display from "
                          "its environment, which may be another account's (" +
                              c.another + ")"),
              1)
        << log;
    EXPECT_EQ(Occurrences(log, "no window can be shown"), 1) << log;
    EXPECT_EQ(log.find("did not open"), std::string::npos) << log;
    EXPECT_EQ(log.find("atkfake"), std::string::npos) << log;
    EXPECT_NE(log.find("Program exited successfully"), std::string::npos) << log;
  }
}

// The files below path (links not followed) that root owns.
std::vector<std::string> RootsFilesBelow(const std::string& path) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(path, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    struct stat info {};
    if (lstat(it->path().c_str(), &info) == 0 && info.st_uid == 0) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

// Every program of the project passes the same start-up gate: run as
// root, each judges its environment from the live process before it reads
// anything. From an environment that may be another account's (its login
// uid after su, SUDO_UID after sudo -E, a session whose leader has ended)
// it takes none of the agent's settings: a machine folder WY_MACHINE names
// ends the program before it reads or writes anything (neither program
// works on the live machine in its place), and without one it works on the
// live machine and takes not WY_ANSI_CODEPAGE, whose code page no part of
// it used before the gate (an argument byte the account's WINDOWS-1252
// would write raw is UTF-8's replacement in the log). In root's own
// session a machine folder another
// account owns, or reaches through a link it planted, ends the program
// before it reads or writes anything; root's own folder is taken. In no
// case does root write into the account's folder, or through the link it
// made there to a folder only root may enter.
TEST(StartupGate, EveryProgramJudgesARootRunsEnvironmentTheSameWay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root beside another account";
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  TempTreeC roots("wy-roots", "/root");
  roots.WriteFile("secret/.keep", "");
  const std::string nobodys = NobodysFolder("/tmp/m-nobody");
  TempMachineFolderC own;
  own.Write("machine.ini", "[machine]\nhost_name = ownhost\n");
  const std::string link = "/tmp/link-nobody";
  ASSERT_EQ(RunInChild(
                [&] {
                  FILE* ini = std::fopen((nobodys + "/machine.ini").c_str(), "w");
                  if (ini == nullptr) return 1;
                  std::fputs("[machine]\nhost_name = atkfake\n", ini);
                  std::fclose(ini);
                  // Where root would keep the machine's hives and its own
                  // log: a folder only root may enter.
                  for (const char* name : {"/registry", "/temp"}) {
                    if (symlink(roots.Path("secret").c_str(), (nobodys + name).c_str()) != 0) {
                      return 1;
                    }
                  }
                  return symlink(own.Path().c_str(), link.c_str());
                },
                true, RLIM_INFINITY),
            0);
  const std::vector<std::string> nobodysBefore = Listing(nobodys);

  enum class FolderE { kTaken, kLive, kRefused };
  struct CaseT {
    const char* name;
    std::string machine;
    const char* sudoUid;   // null: unset
    const char* loginUid;  // the run's own
    FolderE folder;
    std::string why;  // why the folder is refused, or the environment another account's
    bool detached;    // root's own run, left by a session that has ended
  } const cases[] = {
      {"su: the account's login uid, the account's folder", nobodys, nullptr, "65534",
       FolderE::kRefused, NotFromAnotherAccountsEnvironment("the login uid is 65534"), false},
      {"sudo -E: SUDO_UID, the account's folder", nobodys, "65534", "4294967295", FolderE::kRefused,
       NotFromAnotherAccountsEnvironment("SUDO_UID is 65534"), false},
      // The why names the ended leader, known once the run has started.
      {"root's own run left by a session that has ended, the account's folder", nobodys, nullptr,
       "4294967295", FolderE::kRefused, "", true},
      {"su: the account's login uid, no machine folder", "", nullptr, "65534", FolderE::kLive,
       "the login uid is 65534", false},
      {"root's session, the account's folder", nobodys, nullptr, "4294967295", FolderE::kRefused,
       "'" + nobodys + "' belongs to uid 65534, not to root", false},
      {"root's session, a link the account planted on the way", link, nullptr, "0",
       FolderE::kRefused, "'" + link + "' belongs to uid 65534, not to root", false},
      {"root's session, root's own folder", own.Path(), nullptr, "4294967295", FolderE::kTaken, "",
       false},
  };
  struct ProgramT {
    const char* name;
    std::string path;
    std::vector<std::string> words;
    std::string made;  // what a run makes, relative to its machine folder or /var/lib/tessvale
  } const programs[] = {
      {"wytrack",
       WY_WYTRACK_PATH,
       {"-o", "Hardware=False", "-o", "WMI=False", "-o", "Probe=\xE9"},
       "temp/Tessvale/tracker.log"},
      {"wyrecord", WY_WYRECORD_PATH, {}, "registry/HKLM.reg"},
  };
  // Every program the build puts beside wytrack is in the table: a new
  // one joins it.
  std::vector<std::string> built;
  for (const auto& entry : std::filesystem::directory_iterator(ProgramFolder())) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && access(entry.path().c_str(), X_OK) == 0 &&
        name.find(".so") == std::string::npos) {
      built.push_back(name);
    }
  }
  std::vector<std::string> tabled;
  for (const ProgramT& program : programs) tabled.push_back(program.name);
  std::sort(built.begin(), built.end());
  std::sort(tabled.begin(), tabled.end());
  EXPECT_EQ(built, tabled);
  const std::string liveRoot = "/var/lib/tessvale";
  for (const ProgramT& program : programs) {
    for (const CaseT& c : cases) {
      SCOPED_TRACE(std::string(program.name) + ", " + c.name);
      std::error_code error;
      std::filesystem::remove_all(liveRoot, error);
      std::filesystem::remove_all("/run/tessvale", error);
      std::filesystem::remove_all(own.Path() + "/registry", error);
      std::filesystem::remove_all(own.Path() + "/temp", error);
      for (const auto& entry : std::filesystem::directory_iterator(roots.Path("secret"))) {
        if (entry.path().filename() != ".keep") std::filesystem::remove_all(entry.path(), error);
      }
      TempTreeC outputs("wy-out");
      const std::string output = outputs.Path("root.out");
      WytrackRunC run(c.machine);
      if (std::string(program.name) != "wytrack") run.SetProgram(program.path);
      run.Setenv("SUDO_UID",
                 c.sudoUid != nullptr ? std::optional<std::string>(c.sudoUid) : std::nullopt);
      run.SetLoginUid(c.loginUid);
      run.Setenv("WY_ANSI_CODEPAGE", "WINDOWS-1252");
      run.SetOutput(output);
      if (c.detached) run.DetachFromEndedSession();
      run.Start(program.words);
      const int exitCode = run.Wait();
      if (exitCode == 125) GTEST_SKIP() << "the login uid cannot be set here";
      const std::string why =
          c.detached
              ? NotFromAnotherAccountsEnvironment(
                    "the leader of this run's session, process " + std::to_string(run.Leader()) +
                    ", has ended, so whose shell started this run cannot be told")
              : c.why;
      const std::string said = ReadWholeFile(output);
      const std::string liveMade = liveRoot + "/" + program.made;
      const std::string ownMade = own.Path() + "/" + program.made;
      EXPECT_EQ(exitCode, c.folder == FolderE::kRefused ? 1 : 0) << said;
      // Nothing of root's in the account's folder, or through its links.
      EXPECT_EQ(Listing(roots.Path("secret")), std::vector<std::string>{".keep"});
      EXPECT_EQ(Listing(nobodys), nobodysBefore);
      EXPECT_EQ(RootsFilesBelow(nobodys), std::vector<std::string>{});
      EXPECT_EQ(std::filesystem::exists(ownMade), c.folder == FolderE::kTaken) << ownMade;
      EXPECT_EQ(std::filesystem::exists(liveMade), c.folder == FolderE::kLive) << liveMade;
      switch (c.folder) {
        case FolderE::kRefused:
          EXPECT_EQ(Occurrences(said, std::string(program.name) +
                                          ": ERROR: This run as root does not take the machine "
                                          "folder WY_MACHINE='" +
                                          c.machine + "': " + why + "\n"),
                    1)
              << said;
          EXPECT_FALSE(std::filesystem::exists(liveRoot));
          break;
        case FolderE::kLive: {
          // wytrack says it in its log, wyrecord on its standard error.
          const std::string told = said + ReadWholeFile(liveMade);
          EXPECT_EQ(Occurrences(told,
                                "WARNING: This run as root does not pass the environment's "
                                "WY_ANSI_CODEPAGE='WINDOWS-1252' on to the agent: the "
                                "environment may be another account's (" +
                                    why + ")"),
                    1)
              << told;
          break;
        }
        case FolderE::kTaken:
          break;
      }
      if (std::string(program.name) == "wytrack" && c.folder != FolderE::kRefused) {
        // The account's code page is not the run's; root's own is.
        const std::string log = ReadWholeFile(c.folder == FolderE::kLive ? liveMade : ownMade);
        EXPECT_EQ(log.find("Probe=\xE9") != std::string::npos, c.folder == FolderE::kTaken) << log;
        EXPECT_NE(log.find("Program exited successfully"), std::string::npos) << log;
      }
      if (std::string(program.name) == "wyrecord" && c.folder != FolderE::kRefused) {
        const std::string hive = ReadWholeFile(c.folder == FolderE::kLive ? liveMade : ownMade);
        EXPECT_NE(hive.find("\"QXMRInstallDir\""), std::string::npos) << hive;
      }
    }
  }
}

// Notes a run as root would take as its own first process's, in a memory
// file of the notes' name whose descriptor it inherits and
// WY_GATE_NOTES names: made by the account nobody, in the form the run
// writes them and naming the run itself, and made by another process of
// root's (the test), naming that process; and, in the form an earlier
// version wrote them, made by nobody. None is taken: the run ends well,
// starts itself again with its own, and says nothing the file said.
TEST(StartupGate, ARunTakesNoNotesButThoseItsOwnFirstProcessLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root beside another account";
  PrivateLiveFoldersC live({ProgramFolder()});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  enum class FormE { kEarlier, kOwn };
  const struct CaseT {
    const char* name;
    FormE form;
    bool nobodys;   // made by nobody, else by the test's own process
    bool namesRun;  // names the run's process, else the test's
  } cases[] = {
      {"nobody's, in an earlier version's form", FormE::kEarlier, true, false},
      {"nobody's, naming the run", FormE::kOwn, true, true},
      {"another root process's, naming that process", FormE::kOwn, false, false},
  };
  const std::string liveLog = "/var/lib/tessvale/temp/Tessvale/tracker.log";
  // The start time of a process by its stat file (its 22nd field).
  const auto startOf = [](const std::string& stat) {
    return std::to_string(ParseStatStartTime(ReadWholeFile(stat)));
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code error;
    std::filesystem::remove_all("/var/lib/tessvale", error);
    TempTreeC outputs("wy-out");
    const std::string output = outputs.Path("root.out");
    // Fields each ended by a zero byte: a refused setting and another
    // name left out, each of them the forger's.
    const auto notes = [&](pid_t pid, const std::string& start) {
      std::vector<std::string> fields = {"wy-gate-notes 1"};
      if (c.form == FormE::kOwn) fields = {"wy-gate-notes 2", std::to_string(pid), start};
      for (const char* field : {"0", "FORGED why", "1", "FORGED_SETTING", "FORGED value",
                                "FORGED reason", "", "FORGED readers", "FORGED_OTHER"}) {
        fields.emplace_back(field);
      }
      std::string text;
      for (const std::string& field : fields) text += field + std::string(1, '\0');
      return text;
    };
    // The test's own file, made before the run's process is.
    int tests = -1;
    if (!c.nobodys) {
      tests = memfd_create("wy-gate-notes", MFD_ALLOW_SEALING);
      ASSERT_GE(tests, 0);
      const std::string text = notes(getpid(), startOf("/proc/self/stat"));
      ASSERT_EQ(write(tests, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ASSERT_EQ(fcntl(tests, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE),
                0);
    }
    const pid_t run = fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      int fd = tests;
      if (c.nobodys) {
        // Made by nobody (its owner the uid that made it), for this very
        // process.
        if (setfsuid(65534) < 0) _exit(120);
        fd = memfd_create("wy-gate-notes", MFD_ALLOW_SEALING);
        (void)setfsuid(0);
        const std::string text = notes(getpid(), startOf("/proc/self/stat"));
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0) {
          _exit(121);
        }
      }
      setenv("WY_GATE_NOTES", std::to_string(fd).c_str(), 1);
      setenv("SUDO_UID", "65534", 1);
      unsetenv("WY_MACHINE");
      if (freopen(output.c_str(), "a", stdout) == nullptr ||
          freopen(output.c_str(), "a", stderr) == nullptr) {
        _exit(122);
      }
      const char* argv[] = {WY_WYTRACK_PATH, "-o", "Hardware=False", "-o",
                            "WMI=False",     "-o", "Upload=False",   nullptr};
      execv(argv[0], const_cast<char* const*>(argv));
      _exit(127);
    }
    if (tests >= 0) close(tests);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    const std::string said = ReadWholeFile(output);
    const std::string log = ReadWholeFile(liveLog);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << said;
    EXPECT_EQ(said.find("FORGED"), std::string::npos) << said;
    EXPECT_EQ(log.find("FORGED"), std::string::npos) << log;
    // Its own notes, from its own first process, are said.
    EXPECT_NE(log.find("the environment may be another account's (SUDO_UID is 65534)"),
              std::string::npos)
        << log;
  }
}

// Root's own machine folder (root's own session) inside another account's
// FUSE mount whose daemon never answers, as a stopped daemon leaves it: the
// mount's root says it is root's, mode 0755, to whoever asks the kernel
// only. Each program refuses the folder at once, with a line naming the
// mount, and asks the daemon nothing: it ends well within its time instead
// of waiting in the kernel for an answer that never comes.
TEST(StartupGate, NoProgramAsksAnotherAccountsFuseMountAboutItsMachineFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  TempTreeC tree("wy-gate-fuse");
  char* real = realpath(tree.Root().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  // As the mount table names folders: resolved.
  const std::string base = real;
  free(real);
  const std::string mnt = base + "/mnt";
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  const std::string why = "'" + mnt +
                          "' is the FUSE mount (fuse.wytest) of uid 65534, which a run as root "
                          "does not enter: its daemon could hold the run in the kernel past "
                          "every stop";
  const ChildAnswerT answer = RunInChildWithin(60, [&]() -> std::string {
    StalledFuseMountC silent(mnt, 65534, "40755");
    if (!silent.Why().empty()) return "skip: " + silent.Why();
    std::string report;
    for (const auto& [name, path] :
         {std::pair<std::string, std::string>{"wytrack", WY_WYTRACK_PATH},
          {"wyrecord", WY_WYRECORD_PATH}}) {
      const std::string output = base + "/" + name + ".out";
      WytrackRunC run(mnt + "/machine");
      if (name != "wytrack") run.SetProgram(path);
      run.SetLoginUid("4294967295");
      run.SetOutput(output);
      run.Start({});
      const int exitCode = run.Wait();
      const std::string said = ReadWholeFile(output);
      const std::string line = name +
                               ": ERROR: This run as root does not take the machine folder "
                               "WY_MACHINE='" +
                               mnt + "/machine': " + why + "\n";
      if (exitCode != 1 || said.find(line) == std::string::npos) {
        report += name + " ended with " + std::to_string(exitCode) + ", saying:\n" + said;
      }
    }
    return report;
  });
  ASSERT_TRUE(answer.answered) << "a program was held by the mount: " << answer.report;
  if (answer.report.starts_with("skip: ")) GTEST_SKIP() << answer.report;
  EXPECT_EQ(answer.report, "");
}

// Root's own machine folder (root's own session) on a file system whose
// content another account supplied: its image, loop-mounted, shows root
// as the owner of everything, mode 0755. Each program refuses the folder
// at once, with a line naming the mount and whose file backs it; root's
// own image on a loop device is taken.
TEST(StartupGate, NoProgramTakesAMachineFolderOnAnImageAnotherAccountSupplied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  TempTreeC tree("wy-gate-loop");
  char* real = realpath(tree.Root().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string base = real;
  free(real);
  ASSERT_EQ(chmod(base.c_str(), 0755), 0);
  const ChildAnswerT answer = RunInChildWithin(120, [&]() -> std::string {
    std::string report;
    for (const bool nobodys : {true, false}) {
      const std::string image = base + (nobodys ? "/nobodys.img" : "/roots.img");
      const std::string mnt = base + (nobodys ? "/nobody" : "/root");
      if (std::system(("mkfs.ext2 -q -F '" + image + "' 2048 >/dev/null 2>&1").c_str()) != 0) {
        return "skip: no mkfs.ext2";
      }
      if (nobodys && chown(image.c_str(), 65534, 65534) != 0) return "chown failed";
      if (mkdir(mnt.c_str(), 0755) != 0 ||
          std::system(("mount -o loop '" + image + "' '" + mnt + "' >/dev/null 2>&1").c_str()) !=
              0) {
        return "skip: no loop device can be had";
      }
      // What the image shows: root's folders, closed.
      if (chmod(mnt.c_str(), 0755) != 0 || mkdir((mnt + "/machine").c_str(), 0700) != 0) {
        return "the image cannot be filled";
      }
      std::ofstream(mnt + "/machine/machine.ini") << "[machine]\nhost_name = imagehost\n";
      for (const auto& [name, path] :
           {std::pair<std::string, std::string>{"wytrack", WY_WYTRACK_PATH},
            {"wyrecord", WY_WYRECORD_PATH}}) {
        const std::string output = base + "/" + name + (nobodys ? "-nobody" : "-root") + ".out";
        WytrackRunC run(mnt + "/machine");
        if (name != "wytrack") run.SetProgram(path);
        run.SetLoginUid("4294967295");
        run.SetOutput(output);
        run.Start(name == "wytrack"
                      ? std::vector<std::string>{"-o", "Hardware=False", "-o", "WMI=False"}
                      : std::vector<std::string>{});
        const int exitCode = run.Wait();
        const std::string said = ReadWholeFile(output);
        const std::string line =
            name + ": ERROR: This run as root does not take the machine folder WY_MACHINE='" + mnt +
            "/machine': '" + mnt + "' is a mount whose content uid 65534 supplied (a loop " +
            "device backed by '" + image + "', a file of uid 65534): what lies on it is not " +
            "root's, whatever owners its files show\n";
        const bool refused = exitCode == 1 && said.find(line) != std::string::npos;
        if (refused != nobodys || (!nobodys && exitCode != 0)) {
          report += name + " on " + image + " ended with " + std::to_string(exitCode) +
                    ", saying:\n" + said;
        }
      }
    }
    return report;
  });
  ASSERT_TRUE(answer.answered) << "a program was held: " << answer.report;
  if (answer.report.starts_with("skip: ")) GTEST_SKIP() << answer.report;
  EXPECT_EQ(answer.report, "");
}

// A run that never asks for Negotiate loads no Kerberos library: its
// ticket cache is judged when Negotiate is first asked for, not at start.
TEST(WytrackStartup, ARunThatNeverAsksForNegotiateLoadsNoKerberosLibrary) {
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = nokrbhost\n");
  TempTreeC loads("wy-loads");
  WytrackRunC run(machine.Path());
  run.Setenv("LD_DEBUG", std::string("libs"));
  run.Setenv("LD_DEBUG_OUTPUT", loads.Path("ld"));
  run.Start({"-o", "Hardware=False", "-o", "WMI=False"});
  EXPECT_EQ(run.Wait(), 0) << ReadWholeFile(machine.Path() + "/wytrack.out");
  std::string loaded;
  for (const auto& entry : std::filesystem::directory_iterator(loads.Root())) {
    loaded += ReadWholeFile(entry.path().string());
  }
  EXPECT_NE(loaded.find("libwyos.so"), std::string::npos) << "nothing was traced";
  for (const char* kerberos : {"libkrb5.so", "libgssapi_krb5.so", "libwygss.so"}) {
    EXPECT_EQ(loaded.find(kerberos), std::string::npos) << kerberos << " was loaded";
  }
}

// wyrecord answers a request for help with its usage and does nothing
// else; any other word is refused with the usage on its standard error.
// In neither case is the installation recorded.
TEST(StartupGate, WyrecordAnswersHelpAndRefusesOtherWordsRecordingNothing) {
  const struct {
    std::vector<std::string> words;
    int exitCode;
  } rows[] = {
      {{"--help"}, 0}, {{"-h"}, 0}, {{"-?"}, 0}, {{"/?"}, 0}, {{"-x"}, 2}, {{"now"}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.words[0]);
    TempMachineFolderC machine;
    const std::vector<std::string> before = Listing(machine.Path());
    TempTreeC outputs("wy-out");
    const std::string output = outputs.Path("wyrecord.out");
    WytrackRunC run(machine.Path());
    run.SetProgram(WY_WYRECORD_PATH);
    run.SetOutput(output);
    run.Start(row.words);
    EXPECT_EQ(run.Wait(), row.exitCode);
    const std::string said = ReadWholeFile(output);
    EXPECT_EQ(said.rfind("Usage: wyrecord\n", 0), row.exitCode == 0 ? 0u : std::string::npos)
        << said;
    EXPECT_NE(said.find("Usage: wyrecord\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("wyrecord: recorded"), std::string::npos) << said;
    EXPECT_EQ(Listing(machine.Path()), before);
  }
}

// A file name with line feeds, in a folder the run scans, holds whole
// lines that read as the log's own (an error, the exit line): the log
// shows the name on the one line of its message, so grep finds no forged
// line.
TEST(WytrackStartup, AFileNameWritesNoLineOfItsOwnIntoTheLog) {
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = loghost\n[drives]\nC = root\n");
  const std::string forged =
      "part\n[Mon Jan  1 00:00:00 2024 (G, 0)] {4242} ERROR: Could not write the inventory file"
      "\n[Mon Jan  1 00:00:00 2024 (G, 0)] {4242} Program exited with code 1\n.exe";
  // Holes only: a file the digest leaves out, and logs by its name.
  machine.Write("root/scan/" + forged, "");
  ASSERT_EQ(truncate((machine.Path() + "/root/scan/" + forged).c_str(), off_t{64} << 20), 0);
  WytrackRunC run(machine.Path());
  run.Start({"-o", "Hardware=False", "-o", "WMI=False", "-o", "IncludeDirectory=C:\\scan", "-o",
             "GenerateMD5=True"});
  EXPECT_EQ(run.Wait(), 0) << run.Log();
  const std::string log = run.Log();
  std::vector<std::string> named;
  std::vector<std::string> exits;
  for (const std::string& line : Lines(log)) {
    if (line.find("{4242}") != std::string::npos) named.push_back(line);
    const bool itsOwn = line.find("was not read for its MD5") != std::string::npos;
    if (line.find("Program exited") != std::string::npos && !itsOwn) exits.push_back(line);
  }
  ASSERT_EQ(named.size(), 1u) << log;
  EXPECT_NE(named[0].find("was not read for its MD5"), std::string::npos) << named[0];
  ASSERT_EQ(exits.size(), 1u) << log;
  EXPECT_NE(exits[0].find("Program exited successfully"), std::string::npos) << exits[0];
}

// The account's temporary folder, where the log lives, taken by another
// account (made first, or a link in its place): the run neither uses it
// nor falls back to a folder at the file system's root, but logs to a
// fresh folder of its own beside it and says where on its standard error.
TEST(WytrackStartup, ATemporaryFolderOfAnotherAccountMovesTheLogToAFreshPrivateFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another account";
  struct CaseT {
    const char* name;
    bool link;  // a link to nobody's folder in its place, else nobody's folder itself
    const char* problem;
  };
  const CaseT cases[] = {
      {"nobody's folder", false, "belongs to uid 65534, not to this account (uid 0)"},
      {"a link of nobody", true, "is a symbolic link"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC machine;
    const std::string root = machine.Path();
    ASSERT_EQ(chmod(root.c_str(), 01777), 0);
    const std::string temp = root + "/temp";
    const std::string nobodys = c.link ? root + "/nobodys" : temp;
    ASSERT_EQ(RunInChild(
                  [&] {
                    if (mkdir(nobodys.c_str(), 0700) != 0) return 1;
                    return c.link ? symlink(nobodys.c_str(), temp.c_str()) : 0;
                  },
                  true, RLIM_INFINITY),
              0);
    ASSERT_EQ(chmod(root.c_str(), 0700), 0);

    WytrackRunC run(root);
    run.Start({});
    EXPECT_EQ(run.Wait(), 0);
    const std::string output = ReadWholeFile(root + "/wytrack.out");
    const std::string said = "wytrack: The temporary folder '" + temp + "' is refused: it " +
                             c.problem + "; this run's log and temporary files are in '" + temp +
                             "-";
    const size_t at = output.find(said);
    ASSERT_NE(at, std::string::npos) << output;
    const std::string fresh = output.substr(at + said.size() - temp.size() - 1, temp.size() + 7);
    EXPECT_EQ(output.find(said, at + 1), std::string::npos) << "said once\n" << output;
    struct stat info {};
    ASSERT_EQ(lstat(fresh.c_str(), &info), 0) << fresh;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    const std::string log = ReadWholeFile(fresh + "/Tessvale/tracker.log");
    EXPECT_NE(log.find("WARNING: The temporary folder '" + temp + "' is refused"),
              std::string::npos)
        << log;
    // Nor can it mark the names it took there: it says so, and goes on.
    EXPECT_NE(log.find("WARNING: What names this run's files could not be marked as taken in"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Program exited successfully"), std::string::npos) << log;
    // Nothing of the run in nobody's folder, nothing at the root.
    EXPECT_TRUE(std::filesystem::is_empty(nobodys));
    EXPECT_FALSE(std::filesystem::exists(root + "/root/TEMP"));
  }
}

TEST(WytrackStartup, CarriesOutPendingMovesOfItsOwnAccountOnly) {
  for (bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "another account's pending file" : "the account's own pending file");
    TempMachineFolderC machine;
    TempTreeC files("wy-pending");
    const std::string from = files.WriteFile("from.txt", "moved");
    const std::string to = files / "to.txt";
    std::string pending;
    {
      ScopedPlatformC platform(machine.Path());
      pending = DefaultPendingFileOperationsPath(Platform().PathMapper());
    }
    ASSERT_EQ(AppendPendingFileOperation(pending, from, &to), 0u);
    if (foreign) {
      ASSERT_EQ(chown(pending.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(RunWytrack(machine.Path(), {}), 0);
    EXPECT_EQ(std::filesystem::exists(to), !foreign);
    const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
    EXPECT_EQ(log.find("Pending file operations could not all be carried out") != std::string::npos,
              foreign)
        << log;
  }
}

TEST(WytrackStartup, AnAccountDroppedFromRootRunsOverRootsMachineHives) {
  // A machine laid out as the live one: root's machine hives (0644 in
  // 0755) hold the recorded installation folder or not; the run acts as
  // nobody, whose home holds its temporary folder and its own hive.
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to prepare root's hives and act as another account";
  constexpr uid_t kNobody = 65534;
  TempTreeC spare("wy-program");
  const std::string program = ProgramOthersReach(spare);
  const std::string programFolder = program.substr(0, program.rfind('/') + 1);
  struct CaseT {
    const char* name;
    std::string machineValues;
    const char* inventoryFolder;  // below the account's data folder
  };
  const CaseT cases[] = {
      {"the program's folder recorded", "\"QXMRInstallDir\"=\"" + programFolder + "\"",
       "Tracker/Inventories"},
      // A remote run still reads the section Root: its configuration names
      // a folder below the remote inventories.
      {"no folder recorded", "\"Configuration\"=\"cfg\"", "Tracker/ZeroTouch/cfg"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC machine;
    const std::string home = "home/" + std::to_string(kNobody);
    machine.Write(
        "machine.ini",
        "[machine]\nhost_name = drop-host\nmachine_id = 3f8a61c2e4b7490d9a1c5e2f7b803d64\n"
        "[users]\nnobody = 65534\n[registry]\nlayout = live\n[folders]\ntemp = " +
            home + "/temp\n");
    machine.Write("registry/HKLM.reg",
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale]\r\n" +
                      c.machineValues + "\r\n\r\n");
    const std::string root = machine.Path();
    const std::string hklm = root + "/registry/HKLM.reg";
    for (const auto& [path, mode] : std::vector<std::pair<std::string, mode_t>>{
             {root, 0755}, {root + "/registry", 0755}, {hklm, 0644}}) {
      ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    }
    ASSERT_EQ(mkdir((root + "/home").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/" + home).c_str(), 0700), 0);
    ASSERT_EQ(chown((root + "/" + home).c_str(), kNobody, kNobody), 0);
    // nobody's locks live in its own temporary folder, not in root's.
    const std::string machineHive = ReadWholeFile(hklm);

    WytrackRunC run(root, kNobody, program);
    run.Start({});
    EXPECT_EQ(run.Wait(), 0) << ReadWholeFile(root + "/wytrack.out");
    const std::string log = run.Log(home + "/temp");
    EXPECT_NE(log.find("Program exited successfully"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

    // A user inventory in the account's own data folder.
    const std::string data = root + "/" + home + "/temp/nobody/Tessvale Corp/Tessvale/";
    const std::string inventory = ReadWholeFile(data + c.inventoryFolder + "/drop-host.wyi");
    EXPECT_NE(inventory.find("Audience=\"User\" "), std::string::npos) << data + c.inventoryFolder;
    EXPECT_NE(inventory.find("UserName=\"nobody\" "), std::string::npos) << inventory;

    // Generation went to the account's own hive; root's hives are as they were.
    const std::string sid = CreateFixtureMachine(root)->SidOfUid(kNobody);
    const std::string own =
        ReadWholeFile(root + "/" + home + "/.local/share/tessvale/registry/HKU-" + sid + ".reg");
    EXPECT_NE(own.find("Tracker\\CurrentVersion]\r\n\"Generation\"=\"Full\""), std::string::npos)
        << own;
    EXPECT_EQ(ReadWholeFile(hklm), machineHive);
    std::vector<std::string> machineFiles;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/registry")) {
      machineFiles.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(machineFiles, std::vector<std::string>{"HKLM.reg"});
    EXPECT_TRUE(std::filesystem::is_directory(root + "/" + home + "/temp/locks"));
    EXPECT_FALSE(std::filesystem::exists(root + "/run/tessvale"));
  }
}

// A run of another account does not try what only root may do: it makes
// none of the machine's folders (the Windows folder, the application data
// of all users, the public folders), takes no lock of the machine's hives
// and reads none of the machine's pending file operations, even where
// root left those folders open to it.
TEST(WytrackStartup, AnAccountsRunLeavesRootsFoldersAlone) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to prepare root's folders and act as another account";
  constexpr uid_t kNobody = 65534;
  TempTreeC spare("wy-program");
  const std::string program = ProgramOthersReach(spare);
  TempMachineFolderC machine;
  const std::string root = machine.Path();
  const std::string home = "home/" + std::to_string(kNobody);
  machine.Write("machine.ini",
                "[machine]\nhost_name = alone-host\n[users]\nnobody = 65534\n"
                "[registry]\nlayout = live\n[folders]\ntemp = " +
                    home + "/temp\nroaming_app_data = " + home +
                    "/AppData/Roaming\nlocal_app_data = " + home + "/AppData/Local\n");
  machine.Write("registry/HKLM.reg", "Windows Registry Editor Version 5.00\r\n\r\n");
  TempTreeC files("wy-pending");
  const std::string from = files.WriteFile("from.txt", "moved");
  const std::string to = files / "to.txt";
  {
    ScopedPlatformC platform(root);
    ASSERT_EQ(AppendPendingFileOperation(DefaultPendingFileOperationsPath(Platform().PathMapper()),
                                         from, &to),
              0u);
  }
  for (const char* folder : {"", "/registry", "/ProgramData", "/Windows"}) {
    std::filesystem::create_directories(root + folder);
    ASSERT_EQ(chmod((root + folder).c_str(), 0777), 0) << folder;
  }
  ASSERT_EQ(mkdir((root + "/home").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/" + home).c_str(), 0700), 0);
  ASSERT_EQ(chown((root + "/" + home).c_str(), kNobody, kNobody), 0);
  // Everything but the account's home and the run's output.
  const auto roots = [&] {
    std::vector<std::string> paths;
    for (const std::string& path : Listing(root)) {
      if (path.rfind("home", 0) != 0 && path != "wytrack.out") paths.push_back(path);
    }
    return paths;
  };
  const std::vector<std::string> before = roots();

  WytrackRunC run(root, kNobody, program);
  run.Start({});
  EXPECT_EQ(run.Wait(), 0) << ReadWholeFile(root + "/wytrack.out");
  const std::string log = run.Log(home + "/temp");
  EXPECT_NE(log.find("Program exited successfully"), std::string::npos) << log;
  EXPECT_EQ(roots(), before);
  EXPECT_EQ(log.find("Pending file operations"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(to));
}

TEST(WytrackStartup, RootsRunsOpenTheMachineHivesToEveryAccount) {
  // As `make run` does on a fresh machine: root records the installation
  // and runs an inventory over a live-laid-out machine whose live root is
  // new (0700, as a fresh temporary folder is); then nobody reads the
  // machine's values and runs as a local installation, until its hive is
  // closed by hand, which its log then says.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root and as another account";
  constexpr uid_t kNobody = 65534;
  TempTreeC spare("wy-program");
  const std::string program = ProgramOthersReach(spare);
  const std::string programFolder = program.substr(0, program.rfind('/') + 1);
  const std::string recorder = programFolder + "wyrecord";
  TempMachineFolderC machine;
  const std::string root = machine.Path();
  ASSERT_EQ(ModeOf(root), 0700);
  const std::string home = "home/" + std::to_string(kNobody);
  const std::string ini =
      "[machine]\nhost_name = open-host\nmachine_id = 6b1d0e3f2a4c4e8f9a0b1c2d3e4f5a6b\n"
      "[users]\nnobody = 65534\n[registry]\nlayout = live\n[folders]\ntemp = ";
  machine.Write("machine.ini", ini + "temp\n");
  for (const std::string& step : {recorder, program}) {
    WytrackRunC run(root, 0, step);
    if (step == recorder) run.SetProgram(recorder);
    run.Start({});
    ASSERT_EQ(run.Wait(), 0) << step << "\n" << ReadWholeFile(root + "/wytrack.out");
  }
  const std::string hklm = root + "/registry/HKLM.reg";
  EXPECT_EQ(ModeOf(root), 0755);
  EXPECT_EQ(ModeOf(root + "/registry"), 0755);
  EXPECT_EQ(ModeOf(hklm), 0644);
  EXPECT_EQ(ModeOf(root + "/registry/LocalSystem"), 0700);

  // nobody's home holds its temporary folder (and its locks).
  ASSERT_EQ(mkdir((root + "/home").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/" + home).c_str(), 0700), 0);
  ASSERT_EQ(chown((root + "/" + home).c_str(), kNobody, kNobody), 0);
  machine.Write("machine.ini", ini + home + "/temp\n");

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(10);
    ScopedPlatformC platform(root);
    ConfigurationI* configuration = getConfiguration(1);
    ConfRegistryI* registry = configuration != nullptr ? configuration->GetRegistry() : nullptr;
    StringC folder;
    if (registry == nullptr ||
        registry->ReadString(HKEY_LOCAL_MACHINE,
                             StringC("SOFTWARE\\Tessvale Corp\\Tessvale", "ascii"),
                             StringC("QXMRInstallDir", "ascii"), &folder) != 0) {
      _exit(1);
    }
    _exit(folder.ToStdString() == programFolder ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: QXMRInstallDir unread, 2: another folder";

  struct CaseT {
    const char* name;
    mode_t hive;
    const char* inventoryFolder;  // below the account's data folder
    bool warned;
  };
  const CaseT cases[] = {
      {"the machine hive as root left it", 0644, "Tracker/Inventories", false},
      {"the machine hive closed by hand", 0600, "Tracker/ZeroTouch", true},
  };
  const std::string warning =
      "WARNING: Account 'nobody (uid 65534)' cannot read the machine registry hive '" + hklm + "'";
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chmod(hklm.c_str(), c.hive), 0);
    WytrackRunC run(root, kNobody, program);
    run.Start({});
    EXPECT_EQ(run.Wait(), 0) << ReadWholeFile(root + "/wytrack.out");
    const std::string log = run.Log(home + "/temp");
    EXPECT_EQ(log.find(warning) != std::string::npos, c.warned) << log;
    const std::string data = root + "/" + home + "/temp/nobody/Tessvale Corp/Tessvale/";
    EXPECT_TRUE(std::filesystem::exists(data + c.inventoryFolder)) << data << "\n" << log;
    std::filesystem::remove_all(root + "/" + home + "/temp");
  }
}

// A program beside an installation the registry records elsewhere (a
// build's, as `make run` runs it) leaves that installation recorded and
// its settings and delta count its own: wyrecord --unless-installed
// records nothing, and the program's run says it is not the installation,
// naming both folders and wyrecord, where it would otherwise end saying
// only that no upload location is configured. Where the recorded folder
// holds no program any more, or without --unless-installed, this folder
// is recorded.
TEST(WytrackStartup, AProgramBesideAnInstallationRecordedElsewhereLeavesItRecorded) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to write the machine hive";
  const std::string programFolder = ProgramFolder() + "/";
  TempTreeC elsewhere("wy-installed");
  const std::string installed = elsewhere.Path("bin") + "/";
  const std::string site =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale]\r\n"
      "\"QXMRInstallDir\"=\"" +
      installed +
      "\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\Common]\r\n"
      "\"UploadLocation\"=\"file://" +
      elsewhere.Path("in") +
      "/\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\Tracker\\"
      "CurrentVersion]\r\n"
      "\"Difference\"=\"True\"\r\n\"Generation\"=\"3\"\r\n\r\n";
  const auto recorded = [](const TempMachineFolderC& machine) {
    const std::string hive = ReadWholeFile(machine.Path() + "/registry/HKLM.reg");
    const std::regex value("\"QXMRInstallDir\"=\"([^\"]*)\"");
    std::smatch found;
    return std::regex_search(hive, found, value) ? found[1].str() : std::string();
  };
  const struct {
    const char* name;
    bool programThere;  // the recorded folder still holds wytrack
    std::vector<std::string> words;
    bool kept;
  } rows[] = {
      {"another installation, --unless-installed", true, {"--unless-installed"}, true},
      {"one whose program is gone, --unless-installed", false, {"--unless-installed"}, false},
      {"another installation, plain", true, {}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachineFolderC machine;
    machine.Write("registry/HKLM.reg", site);
    std::filesystem::remove_all(installed);
    if (row.programThere) {
      elsewhere.WriteFile("bin/wytrack", "#!/bin/sh\n");
      ASSERT_EQ(chmod((installed + "wytrack").c_str(), 0755), 0);
    }
    TempTreeC outputs("wy-out");
    WytrackRunC record(machine.Path());
    record.SetProgram(WY_WYRECORD_PATH);
    record.SetOutput(outputs.Path("wyrecord.out"));
    record.Start(row.words);
    EXPECT_EQ(record.Wait(), row.kept ? 3 : 0);
    const std::string said = ReadWholeFile(outputs.Path("wyrecord.out"));
    EXPECT_EQ(recorded(machine), row.kept ? installed : programFolder) << said;
    if (row.kept) {
      EXPECT_NE(said.find("the registry records " + installed +
                          " as the agent's installation, and it is kept"),
                std::string::npos)
          << said;
    } else if (row.programThere) {
      EXPECT_NE(said.find("in place of " + installed), std::string::npos) << said;
    }
    if (!row.kept) continue;
    // The run of this program beside it: not the installation, and why it
    // has no upload location.
    WytrackRunC run(machine.Path());
    run.SetOutput(outputs.Path("wytrack.out"));
    run.Start({"-o", "Upload=True", "-o", "Hardware=False", "-o", "WMI=False"});
    EXPECT_EQ(run.Wait(), 1);
    const std::string ran = ReadWholeFile(outputs.Path("wytrack.out"));
    const std::string folders =
        "This program's folder '" + ProgramFolder() +
        "' is not the agent's installation, which the registry records as '" + installed + "'";
    EXPECT_NE(ran.find("wytrack: WARNING: " + folders), std::string::npos) << ran;
    const std::vector<std::string> lines = Lines(ran);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "wytrack: ERROR: No upload location is configured for this run: this program's "
              "folder '" +
                  ProgramFolder() +
                  "' is not the agent's installation, which the registry records as '" + installed +
                  "', and the run reads none of the installation's settings; run '" + installed +
                  "wytrack', or make this folder the installation with '" + ProgramFolder() +
                  "/wyrecord' as root")
        << ran;
    // The installation's records are as they were: its delta count too.
    EXPECT_EQ(recorded(machine), installed);
    EXPECT_NE(ReadWholeFile(machine.Path() + "/registry/HKLM.reg").find("\"Generation\"=\"3\""),
              std::string::npos)
        << ReadWholeFile(machine.Path() + "/registry/HKLM.reg");
  }
}

// A program beside an installation recorded elsewhere (another
// installation's, run by hand) leaves that installation's queue alone:
// the full inventory it makes without the installation's settings waits in
// a folder of its own (Uploads below Tracker/ZeroTouch), never in the
// installation's upload folder, whose files it neither removes nor joins,
// whether it has a location of its own to deliver to or none.
TEST(WytrackStartup, AProgramBesideAnInstallationRecordedElsewhereLeavesItsQueueAlone) {
  TempTreeC elsewhere("wy-installed");
  elsewhere.WriteFile("bin/wytrack", "#!/bin/sh\n");
  ASSERT_EQ(chmod(elsewhere.Path("bin/wytrack").c_str(), 0755), 0);
  const std::string hklm =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale]\r\n"
      "\"QXMRInstallDir\"=\"" +
      elsewhere.Path("bin") + "/\"\r\n";
  const std::string data = "/ProgramData/Tessvale Corp/Tessvale";
  const std::string waiting = "Inventories/queue-host at 20240501T200830.wyi.gz";
  const struct {
    const char* name;
    bool location;  // a location given on the command line
    int exitCode;
    size_t ownWaiting;  // the run's full inventories waiting in its own folder
  } rows[] = {
      {"no location", false, 1, 1},
      {"a location of its own", true, 0, 0},
  };
  // The full inventories below folder (none where it is missing).
  const auto fulls = [](const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (it->path().string().ends_with(" for Machine (Full).wyi.gz")) {
        found.push_back(it->path().string());
      }
    }
    return found;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = queue-host\n");
    machine.Write("registry/HKLM.reg", hklm);
    machine.Write(data.substr(1) + "/Common/Uploads/" + waiting, "the installation's delta\n");
    std::vector<std::string> words = {"-o", "Upload=True", "-o", "Hardware=False",
                                      "-o", "WMI=False"};
    if (row.location) {
      words.insert(words.end(), {"-o", "UploadLocation=file://" + machine.Path() + "/out/"});
    }
    WytrackRunC run(machine.Path());
    run.Start(words);
    EXPECT_EQ(run.Wait(), row.exitCode) << run.Log();
    const std::string said = ReadWholeFile(machine.Path() + "/wytrack.out");
    EXPECT_EQ(said.find("removed unsent"), std::string::npos) << said;
    EXPECT_EQ(Listing(machine.Path() + data + "/Common/Uploads"),
              (std::vector<std::string>{"Inventories", waiting}))
        << said;
    EXPECT_EQ(ReadWholeFile(machine.Path() + data + "/Common/Uploads/" + waiting),
              "the installation's delta\n");
    EXPECT_EQ(fulls(machine.Path() + data + "/Tracker/ZeroTouch/Uploads").size(), row.ownWaiting)
        << said;
    if (row.location) {
      EXPECT_EQ(fulls(machine.Path() + "/out").size(), 1u) << run.Log();
    }
  }
}

// A program that counts as one of an agent that is not installed with no
// installation there to run instead, on a machine whose hives hold a
// site's location: the run says why it is not installed (no record, the
// record's hive not read, a record of a folder whose program is gone)
// with its own folder and the wyrecord that records it, on the standard
// error and in the log, and its last ERROR names the location it passed
// over, never "No upload location is configured"; the delta count the
// hive keeps stays as it was. Where the hives hold no settings, nothing
// more is said than that no location is configured.
TEST(WytrackStartup, ARunThatFindsNoInstallationSaysWhyAndWhatRecordsIt) {
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  const std::string product = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale";
  TempTreeC elsewhere("wy-removed");
  const std::string gone = elsewhere.Path("bin") + "/";
  const std::string wyrecord = ProgramFolder() + "/wyrecord";
  const std::string folder = "this program's folder '" + ProgramFolder() + "'";
  const struct {
    const char* name;
    std::string hklm;  // the machine's own hive, where the record is kept
    bool site;         // a site's hive gives the location
    std::string warning;
    std::string cause;  // the last line, after "wytrack: ERROR: "
  } rows[] = {
      {"no installation recorded", "", true,
       "No installation of the agent is recorded in the registry: " + folder,
       "no installation of the agent is recorded in the registry, so the run from '" +
           ProgramFolder() + "' counts as one of an agent that is not installed"},
      {"the record's hive not read",
       header + "[" + product + "\r\n\"QXMRInstallDir\"=\"/opt/tessvale/bin/\"\r\n", true,
       "The agent's installation could not be looked up: the hive that records it was not read "
       "(@/registry/HKLM.reg:3: a key line must end with \"]\"), so " +
           folder,
       "the hive that records the agent's installation was not read (@/registry/HKLM.reg:3: a "
       "key line must end with \"]\")"},
      {"a record of a folder whose program is gone",
       header + "[" + product + "]\r\n\"QXMRInstallDir\"=\"" + gone + "\"\r\n\r\n[" + product +
           "\\Tracker\\CurrentVersion]\r\n\"Generation\"=\"3\"\r\n",
       true,
       "The registry records '" + gone +
           "' as the agent's installation, a folder that holds no wytrack any more (that "
           "installation was removed): " +
           folder,
       "the registry records '" + gone + "' as the agent's installation"},
      {"no installation recorded, no settings", "", false, "", ""},
  };
  const auto placed = [](std::string text, const std::string& machine) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
      text.replace(at, 1, machine);
    }
    return text;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachineFolderC machine;
    if (!row.hklm.empty()) machine.Write("registry/HKLM.reg", row.hklm);
    if (row.site) {
      machine.Write("registry/Site.reg", header + "[" + product + "\\Common]\r\n" +
                                             "\"UploadLocation\"=\"file://" + machine.Path() +
                                             "/in/\"\r\n");
    }
    const std::string hklm = ReadWholeFile(machine.Path() + "/registry/HKLM.reg");
    WytrackRunC run(machine.Path());
    run.Start({"-o", "Upload=True", "-o", "Hardware=False", "-o", "WMI=False"});
    EXPECT_EQ(run.Wait(), 1);
    const std::string said = ReadWholeFile(machine.Path() + "/wytrack.out");
    const std::string log = run.Log();
    const std::vector<std::string> lines = Lines(said);
    ASSERT_FALSE(lines.empty()) << said;
    if (row.warning.empty()) {
      EXPECT_EQ(lines.back(),
                "wytrack: ERROR: No upload location is configured: set UploadLocation, or set "
                "Upload to False for a run that uploads nothing")
          << said;
      EXPECT_EQ(said.find("wyrecord"), std::string::npos) << said;
      continue;
    }
    const std::string warning = "WARNING: " + placed(row.warning, machine.Path());
    EXPECT_EQ(Occurrences(said, "wytrack: " + warning), 1) << said;
    EXPECT_EQ(Occurrences(log, warning), 1) << log;
    EXPECT_NE(said.find("make this folder the installation with '" + wyrecord + "' as root"),
              std::string::npos)
        << said;
    const std::string cause =
        "The upload location that '" + machine.Path() +
        "/registry/Site.reg' gives was not read: " + placed(row.cause, machine.Path());
    // The last ERROR of the run is its cause.
    std::string last;
    for (const std::string& line : lines) {
      if (line.rfind("wytrack: ERROR: ", 0) == 0) last = line;
    }
    EXPECT_EQ(last.rfind("wytrack: ERROR: " + cause, 0), 0u) << said;
    EXPECT_NE(last.find("make this folder the installation with '" + wyrecord + "' as root"),
              std::string::npos)
        << said;
    EXPECT_NE(log.find(cause), std::string::npos) << log;
    EXPECT_EQ(said.find("No upload location is configured"), std::string::npos) << said;
    const std::string after = ReadWholeFile(machine.Path() + "/registry/HKLM.reg");
    EXPECT_EQ(Occurrences(after, "\"Generation\""), Occurrences(hklm, "\"Generation\"")) << after;
    EXPECT_EQ(Occurrences(after, "\"Generation\"=\"3\""), Occurrences(hklm, "\"Generation\"=\"3\""))
        << after;
  }
}

// An installed agent's run whose site hive was not read (a key line
// without its "]", random bytes, a file this account may not read) and
// that finds no upload location ends naming that hive and why, on the
// live layout and with a machine folder: the hive may give the location,
// so its last line is never "No upload location is configured".
TEST(WytrackStartup, ARunWhoseSiteHiveWasNotReadNamesItAsWhyItHasNoLocation) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to lay out root's hives and act as nobody";
  constexpr uid_t kNobody = 65534;
  TempTreeC spare("wy-program");
  const std::string program = ProgramOthersReach(spare);
  const std::string programFolder = program.substr(0, program.rfind('/') + 1);
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  const std::string product = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale";
  const std::string hklm =
      header + "[" + product + "]\r\n\"QXMRInstallDir\"=\"" + programFolder + "\"\r\n";
  const std::string site =
      header + "[" + product + "\\Common]\r\n\"UploadLocation\"=\"file:///srv/in/\"\r\n";
  std::string random;
  uint32_t state = 11;
  for (int i = 0; i < 256; ++i) {
    state = state * 1103515245u + 12345u;
    random += static_cast<char>(state >> 24);
  }
  const struct {
    const char* name;
    bool live;  // the live machine's folders, else a machine folder
    uid_t uid;
    std::string site;
    mode_t mode;
    std::string why;  // after the hive's path
  } rows[] = {
      {"a key line without its \"]\"", false, 0, header + "[" + product + "\\Common\r\n", 0644,
       ":3: a key line must end with \"]\""},
      {"random bytes", false, 0, random, 0644, ":1: "},
      {"a key line without its \"]\", live", true, 0, header + "[" + product + "\\Common\r\n", 0644,
       ":3: a key line must end with \"]\""},
      {"random bytes, live", true, 0, random, 0644, ":1: "},
      {"a hive only root may read, live", true, kNobody, site, 0600,
       ": this account may not read it"},
  };
  const std::vector<std::string> words = {"-o", "Upload=True", "-o", "Hardware=False",
                                          "-o", "WMI=False"};
  PrivateLiveFoldersC live({ProgramFolder(), spare.Root()});
  int row = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.live && !live.Why().empty()) {
      GTEST_SKIP() << "cannot mount private folders: " << live.Why();
    }
    TempTreeC outputs("wy-out");
    std::string registry;
    std::optional<TempMachineFolderC> machine;
    if (r.live) {
      std::error_code error;
      std::filesystem::remove_all("/var/lib/tessvale", error);
      registry = "/var/lib/tessvale/registry";
      ASSERT_TRUE(std::filesystem::create_directories(registry));
      for (const char* folder : {"/var/lib/tessvale", "/var/lib/tessvale/registry"})
        ASSERT_EQ(chmod(folder, 0755), 0) << folder;
      std::ofstream(registry + "/HKLM.reg", std::ios::binary) << hklm;
      std::ofstream(registry + "/Site.reg", std::ios::binary) << r.site;
    } else {
      machine.emplace();
      registry = machine->Path() + "/registry";
      machine->Write("registry/HKLM.reg", hklm);
      machine->Write("registry/Site.reg", r.site);
    }
    ASSERT_EQ(chmod((registry + "/HKLM.reg").c_str(), 0644), 0);
    ASSERT_EQ(chmod((registry + "/Site.reg").c_str(), r.mode), 0);
    const std::string output = outputs.Path("wytrack.out");
    if (r.live) {
      const std::string home =
          r.uid == 0 ? "/root" : NobodysFolder("/tmp/home-hive-" + std::to_string(row++));
      EXPECT_EQ(RunLive(r.uid, program, home, "", output, words), 1) << ReadWholeFile(output);
    } else {
      WytrackRunC run(machine->Path(), r.uid, program);
      run.SetOutput(output);
      run.Start(words);
      EXPECT_EQ(run.Wait(), 1) << ReadWholeFile(output);
    }
    const std::string said = ReadWholeFile(output);
    std::string last;
    for (const std::string& line : Lines(said)) {
      if (line.rfind("wytrack: ERROR: ", 0) == 0) last = line;
    }
    const std::string named =
        "wytrack: ERROR: No upload location was read: a registry hive that "
        "may give it was not read (" +
        registry + "/Site.reg" + r.why;
    EXPECT_EQ(last.rfind(named, 0), 0u) << said;
    EXPECT_TRUE(
        last.ends_with("), and the run has none of that hive's settings; mend that hive, "
                       "or set Upload to False for a run that uploads nothing"))
        << said;
    EXPECT_EQ(said.find("No upload location is configured"), std::string::npos) << said;
  }
}

// An uninstall takes its record away with wyrecord --remove: the values
// wyrecord wrote where they are this folder's, and nothing else of the
// registry (the site's settings, the delta count); a record of another
// folder stays.
TEST(WytrackStartup, WyrecordRemoveTakesAwayOnlyThisFoldersRecord) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to write the machine hive";
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  const std::string product = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale";
  const std::string site = header + "[" + product +
                           "\\Common]\r\n\"UploadLocation\"=\"file:///srv/in/\"\r\n\r\n[" +
                           product + "\\Tracker\\CurrentVersion]\r\n\"Generation\"=\"3\"\r\n";
  const struct {
    const char* name;
    const char* recordedFolder;  // empty: this program's own
    bool removed;
    const char* said;
  } rows[] = {
      {"this folder's record", "", true, "wyrecord: removed the record of "},
      {"another folder's record", "/opt/elsewhere/bin/", false, "that record is kept"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachineFolderC machine;
    machine.Write("registry/HKLM.reg", site);
    TempTreeC outputs("wy-out");
    if (*row.recordedFolder == '\0') {
      WytrackRunC record(machine.Path());
      record.SetProgram(WY_WYRECORD_PATH);
      record.SetOutput(outputs.Path("record.out"));
      record.Start({});
      ASSERT_EQ(record.Wait(), 0) << ReadWholeFile(outputs.Path("record.out"));
    } else {
      machine.Write("registry/HKLM.reg", site + "\r\n[" + product + "]\r\n\"QXMRInstallDir\"=\"" +
                                             row.recordedFolder + "\"\r\n");
    }
    WytrackRunC remove(machine.Path());
    remove.SetProgram(WY_WYRECORD_PATH);
    remove.SetOutput(outputs.Path("remove.out"));
    remove.Start({"--remove"});
    EXPECT_EQ(remove.Wait(), 0);
    const std::string said = ReadWholeFile(outputs.Path("remove.out"));
    EXPECT_NE(said.find(row.said), std::string::npos) << said;
    const std::string hive = ReadWholeFile(machine.Path() + "/registry/HKLM.reg");
    EXPECT_EQ(hive.find("QXMRInstallDir") == std::string::npos, row.removed) << hive;
    EXPECT_EQ(hive.find("ProgramFilesDir"), std::string::npos) << hive;
    for (const char* kept : {"\"UploadLocation\"=\"file:///srv/in/\"", "\"Generation\"=\"3\""}) {
      EXPECT_NE(hive.find(kept), std::string::npos) << hive;
    }
  }
}

// The saves of hive files in a folder while a watch on it is held, told by
// the temporary files they write (".<hive>.XXXXXX", a new name each time,
// so no two events of the watch merge).
class HiveSavesC {
 public:
  explicit HiveSavesC(const std::string& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_CREATE), 0) << folder;
  }
  ~HiveSavesC() {
    if (fd_ >= 0) close(fd_);
  }
  HiveSavesC(const HiveSavesC&) = delete;
  HiveSavesC& operator=(const HiveSavesC&) = delete;
  // The temporary files made since the last call, one a line.
  std::string Take() {
    std::string names;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string name = event->len > 0 ? event->name : "";
        if (name.size() > 1 && name[0] == '.' && name.find(".reg.") != std::string::npos) {
          names += name + "\n";
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int fd_ = -1;
};

TEST(WytrackStartup, ARunSavesItsHiveOnceAndOnlyWhenAValueChanged) {
  // A machine hive of a few megabytes: each run writes its generation back
  // (a new key and its value the first time) in one save of one hive; a
  // run whose generation stays as it was saves nothing.
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = save-host\n");
  std::string text(kRegFileHeader);
  text.append("\r\n");
  for (int i = 0; text.size() < (size_t{3} << 20); ++i) {
    char path[96];
    std::snprintf(path, sizeof path, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor %05d\\Product", i);
    RegAppendKeyLine(path, &text);
    RegAppendValueLines(u"DisplayName", REG_SZ, std::string("P\0r\0o\0d\0u\0c\0t\0\0\0", 16),
                        &text);
    RegAppendValueLines(u"Data", REG_BINARY, std::string(64, '\x5a'), &text);
    text.append("\r\n");
  }
  machine.Write("registry/HKLM.reg", text);
  HiveSavesC saves(machine.Path() + "/registry");
  struct CaseT {
    const char* name;
    std::vector<std::string> words;
    int mostSaves;
  };
  const CaseT cases[] = {
      {"the first run", {}, 1},
      {"a run of the same generation", {"-o", "Difference=False"}, 0},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunWytrack(machine.Path(), c.words), 0)
        << ReadWholeFile(machine.Path() + "/wytrack.out");
    const std::string saved = saves.Take();
    EXPECT_LE(static_cast<int>(std::count(saved.begin(), saved.end(), '\n')), c.mostSaves) << saved;
  }
}

// At the full level the confirmation is a dialog; with no display and no
// user shell it answers its default (OK) a second after it is shown, and the
// run goes on.
TEST(WytrackStartup, TheFullLevelConfirmationAnswersByDefaultWithoutADisplay) {
  TempMachineFolderC machine;
  WytrackRunC run(machine.Path());
  const auto start = std::chrono::steady_clock::now();
  run.Start({"-o", "UserInteractionLevel=FULL"});
  EXPECT_EQ(run.Wait(), 0) << ReadWholeFile(machine.Path() + "/wytrack.out");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::seconds(1));
  const std::string log = run.Log();
  const size_t question = log.find("QUERY: ");
  ASSERT_NE(question, std::string::npos) << log;
  EXPECT_NE(log.find("RESPONSE: OK", question), std::string::npos) << log;
  EXPECT_NE(log.find("Program exited successfully"), std::string::npos) << log;
}

}  // namespace

// A run as root started from another account's shell (su without "-",
// su -m, sudo -E) keeps only an allowlist of that shell's environment and
// starts itself again with it: nothing of the settings that name a file,
// a folder, a device, a trace or a server reaches it, whatever they name,
// root's files stay byte for byte as they were, and no device or FIFO a
// setting names holds the run past a stop. Run through the real su and
// sudo, in mount namespaces of the test's own. The runs work at the normal
// priority (LowProfile=False): in the background, their default, other
// tests' work keeps them from a processor for minutes on a loaded machine.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/process/LibraryEnvironment.h"
#include "tests/support/PrivateLiveFoldersC.h"
#include "tests/support/ProcessIo.h"
#include "tests/support/RunClockC.h"
#include "tests/support/SilentPortC.h"
#include "tests/support/TempTreeC.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
constexpr char kLiveRootLog[] = "/var/lib/tessvale/temp/Tessvale/tracker.log";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names of the environment a process was started with.
std::vector<std::string> EnvironmentNames(pid_t pid) {
  const std::string text = ReadProcFile("/proc/" + std::to_string(pid) + "/environ");
  std::vector<std::string> names;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    names.push_back(entry.substr(0, entry.find('=')));
    start = end + 1;
  }
  return names;
}

pid_t ParentOf(pid_t pid) {
  std::istringstream stat(ReadProcFile("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  // pid (comm) state ppid: the name may hold blanks, so from its ")" on.
  const std::string text = stat.str();
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// The wytrack process below ancestor (su or sudo starts it through a
// shell or a terminal of its own); 0 while there is none.
pid_t WytrackBelow(pid_t ancestor) {
  DIR* folder = opendir("/proc");
  if (folder == nullptr) return 0;
  pid_t found = 0;
  while (const dirent* entry = readdir(folder)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    char target[4096] = {};
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    if (readlink(exe.c_str(), target, sizeof target - 1) <= 0 ||
        std::string(target) != WY_WYTRACK_PATH) {
      continue;
    }
    for (pid_t up = pid; up > 1; up = ParentOf(up)) {
      if (up == ancestor) found = pid;
    }
  }
  closedir(folder);
  return found;
}

bool Gone(pid_t pid) {
  const std::string state = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = state.rfind(')');
  return state.empty() || (close != std::string::npos && state.substr(close + 2, 1) == "Z");
}

std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

enum class WayE { kSu, kSuM, kSuByAccount, kSuMByAccount, kSudoE, kRootsOwn };

// How a run is started, as another account's shell starts it.
struct StartT {
  WayE way;
  std::vector<std::string> environment;  // "NAME=value", the account's shell's
  std::vector<std::string> words;        // wytrack's
  std::string output;
  std::string loginUid;  // the session's, written before the start; empty: left as it is
};

// Starts wytrack the way start says: su or su -m run by root, or run by
// nobody's shell (the namespace's PAM lets it without a password), sudo
// -E run by nobody (the namespace's sudoers lets it), or straight from
// root's own service environment. The child ends with 125 where the login
// uid cannot be set.
pid_t Start(const StartT& start) {
  std::string command = Quoted(WY_WYTRACK_PATH);
  for (const std::string& word : start.words) command += " " + Quoted(word);
  std::vector<std::string> argv;
  switch (start.way) {
    case WayE::kSu:
    case WayE::kSuByAccount:
      argv = {"/usr/bin/su", "-c", command};
      break;
    case WayE::kSuM:
    case WayE::kSuMByAccount:
      argv = {"/usr/bin/su", "-m", "-c", command};
      break;
    case WayE::kSudoE:
      argv = {"/usr/bin/sudo", "-n", "-E", WY_WYTRACK_PATH};
      argv.insert(argv.end(), start.words.begin(), start.words.end());
      break;
    case WayE::kRootsOwn:
      argv = {WY_WYTRACK_PATH};
      argv.insert(argv.end(), start.words.begin(), start.words.end());
      break;
  }
  std::vector<char*> args;
  for (std::string& word : argv) args.push_back(word.data());
  args.push_back(nullptr);
  std::vector<std::string> environment = start.environment;
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string& loginUid = start.loginUid;
  const bool byAccount = start.way == WayE::kSudoE || start.way == WayE::kSuByAccount ||
                         start.way == WayE::kSuMByAccount;
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int out = open(start.output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out >= 0) {
    (void)dup2(out, STDOUT_FILENO);
    (void)dup2(out, STDERR_FILENO);
  }
  if (!loginUid.empty()) {
    const int file = open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
    if (file < 0 || write(file, loginUid.data(), loginUid.size()) < 0 || close(file) != 0) {
      _exit(125);
    }
  }
  if (chdir("/") != 0) _exit(126);
  if (byAccount && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
    _exit(126);
  }
  execve(args[0], args.data(), envp.data());
  _exit(127);
}

// The names of environment that sudo -E or su, run by nobody, passes on
// to what it runs (sudo removes some itself, LD_* and BASH_ENV among
// them; the C library of both, started for another account, those it
// does not trust).
std::vector<std::string> NamesPassedOn(WayE way, std::vector<std::string> environment,
                                       const std::string& output) {
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || chdir("/") != 0 || setgroups(0, nullptr) != 0 ||
        setgid(kNobody) != 0 || setuid(kNobody) != 0) {
      _exit(126);
    }
    std::vector<std::string> words = {"/usr/bin/sudo", "-n", "-E", "/usr/bin/env"};
    if (way == WayE::kSuByAccount) words = {"/usr/bin/su", "-c", "/usr/bin/env"};
    if (way == WayE::kSuMByAccount) words = {"/usr/bin/su", "-m", "-c", "/usr/bin/env"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return {};
  std::vector<std::string> names;
  std::istringstream lines(ReadAll(output));
  for (std::string line; std::getline(lines, line);)
    names.push_back(line.substr(0, line.find('=')));
  return names;
}

// Every setting the gate judged one by one before (the libraries', the
// agent's traces), those the libraries document as naming a file they
// write, those that name a server, the agent's own and the display.
std::vector<std::string> SettingsThatNameSomething() {
  std::vector<std::string> names;
  for (const LibrarySettingT& setting : LibrarySettings()) names.emplace_back(setting.name);
  for (const char* name : TraceFileSettings()) names.emplace_back(name);
  for (const char* name :
       {"SSLKEYLOGFILE", "KRB5_TRACE", "LD_DEBUG_OUTPUT", "LD_LIBRARY_PATH", "GCONV_PATH",
        "WY_TLS_CLIENT_CERT", "http_proxy", "all_proxy", "LOCALDOMAIN", "DISPLAY", "XAUTHORITY"}) {
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// What a root run keeps of another account's environment.
bool Allowed(const std::string& name) {
  return name == "PATH" || name == "HOME" || name == "LANG" || name.starts_with("LC_") ||
         name == "TZ" || name == "TERM" || name == "SUDO_UID" || name == "WY_GATE_NOTES" ||
         name.ends_with("SAN_OPTIONS");
}

// A run as root from another account's shell, through su, su -m and
// sudo -E, with every setting that names something, each naming a file
// of root's (one that is there, or a new one in a folder of root's), a
// device or a FIFO of root's, or the account's listener as a proxy,
// uploading to a server that never answers: the run it starts again holds
// none of them in its environment, whatever the session's login uid says
// (none, or root's own where root's login went into the account with su
// -); a stop ends it within 2 s; root's files are byte for byte as they
// were, no new one is made and nothing connects to the account's
// listener; the log names each setting left out. (The account's trace
// file setting, BRXWYTRACEFILE with BRXUSEENVIRONMENTVARS, emptied root's
// file; SSL_CERT_FILE and OPENSSL_CONF on a device held the run.)
// Root's own service environment keeps its settings, but none that names
// a device or a FIFO.
TEST(RootEnvironment, ARunFromAnAccountsShellKeepsNothingThatNamesAFileADeviceOrAServer) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root from another account's shell";
  if (access("/usr/bin/su", X_OK) != 0 || access("/usr/bin/sudo", X_OK) != 0) {
    GTEST_SKIP() << "su or sudo is not installed (tools/install-deps)";
  }
  const std::string build = fs::path(WY_WYTRACK_PATH).parent_path().parent_path().string();
  PrivateLiveFoldersC live({build});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  // sudo lets nobody run anything as root, in this namespace only.
  TempTreeC sudoers("wy-sudoers");
  sudoers.WriteFile("gate", "nobody ALL=(root) NOPASSWD:SETENV: ALL\n");
  ASSERT_EQ(chmod(sudoers.Path("gate").c_str(), 0440), 0);
  ASSERT_EQ(chmod(sudoers.Root().c_str(), 0755), 0);
  ASSERT_EQ(mount(sudoers.Root().c_str(), "/etc/sudoers.d", nullptr, MS_BIND, nullptr), 0);
  // su lets nobody become root without a password, in this namespace only.
  TempTreeC pam("wy-pam");
  pam.WriteFile("su",
                "auth sufficient pam_permit.so\naccount sufficient pam_permit.so\n"
                "session optional pam_permit.so\npassword required pam_deny.so\n");
  ASSERT_EQ(chmod(pam.Path("su").c_str(), 0644), 0);
  ASSERT_EQ(chmod(pam.Root().c_str(), 0755), 0);
  ASSERT_EQ(mount(pam.Path("su").c_str(), "/etc/pam.d/su", nullptr, MS_BIND, nullptr), 0);
  struct Unmount {
    ~Unmount() {
      umount2("/etc/pam.d/su", MNT_DETACH);
      umount2("/etc/sudoers.d", MNT_DETACH);
    }
  } unmount;
  // Root's files every setting names: each there with its own bytes, a
  // folder where new ones would go, a FIFO, and a device.
  fs::create_directories("/root/victims");
  fs::create_directories("/root/made");
  ASSERT_EQ(mkfifo("/root/fifo", 0600), 0);
  std::map<std::string, std::string> before;
  const std::vector<std::string> names = SettingsThatNameSomething();
  for (const std::string& name : names) {
    const std::string path = "/root/victims/" + name;
    std::ofstream(path) << "root's own " << name << "\n";
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    before[path] = ReadAll(path);
  }
  enum class NamedE { kFiles, kDevices };
  const std::string nobodys = std::to_string(kNobody);
  const std::string unset = "4294967295";
  const struct CaseT {
    const char* name;
    WayE way;
    NamedE named;
    bool curl;
    std::string loginUid;  // empty: the test's own
  } cases[] = {
      {"su, root's files", WayE::kSu, NamedE::kFiles, false, nobodys},
      {"su -m, devices and a FIFO", WayE::kSuM, NamedE::kDevices, true, nobodys},
      // Nothing but the processes that started the run tells: the
      // session has no login uid, or root's own (root's login, then su -
      // to the account, whose shell runs su -c).
      {"su -c by nobody's shell, no login uid", WayE::kSuByAccount, NamedE::kFiles, true, unset},
      {"su -m -c by nobody's shell, root's login uid", WayE::kSuMByAccount, NamedE::kFiles, false,
       "0"},
      {"sudo -E, root's files", WayE::kSudoE, NamedE::kFiles, true, ""},
      {"sudo -E, devices and a FIFO", WayE::kSudoE, NamedE::kDevices, false, ""},
      {"root's own service, devices and a FIFO", WayE::kRootsOwn, NamedE::kDevices, true, ""},
  };
  TempTreeC outputs("wy-root-env");
  ASSERT_EQ(chmod(outputs.Root().c_str(), 0755), 0);
  int row = 0;
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    // A port of the row's own: its queue holds this run's connection only.
    const SilentPortC silent;
    ASSERT_NE(silent.Port(), 0);
    const std::string location = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/in/";
    // The account's listener, which its proxy settings name.
    const SilentPortC accounts;
    ASSERT_NE(accounts.Port(), 0);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(accounts.Port());
    std::error_code error;
    fs::remove_all("/var/lib/tessvale", error);
    std::vector<std::string> environment = {"LANG=C.UTF-8", "BRXUSEENVIRONMENTVARS=1",
                                            "SHELL=/bin/sh", "PATH=/usr/bin:/bin"};
    // The sanitizers' options of a test build, as the test has them.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) {
        environment.push_back(std::string(name) + "=" + value);
      }
    }
    // Root's own environment keeps what names a server, the agent's own
    // settings and the display: only the files are judged there.
    std::vector<std::string> given;
    for (const std::string& name : names) {
      const bool judged = std::any_of(LibrarySettings().begin(), LibrarySettings().end(),
                                      [&](const LibrarySettingT& s) { return name == s.name; }) ||
                          name.find("TRACEFILE") != std::string::npos;
      if (c.way != WayE::kRootsOwn || judged) given.push_back(name);
    }
    int n = 0;
    for (const std::string& name : given) {
      std::string value;
      if (name == "HOME") {
        value = c.named == NamedE::kDevices ? "/dev" : "/tmp";
      } else if (name.ends_with("_proxy")) {
        value = proxy;
      } else if ((name == "TZ" || name == "BASH_ENV") && c.way != WayE::kSudoE &&
                 c.way != WayE::kRootsOwn) {
        // su reads TZ itself, and the shell it starts reads BASH_ENV,
        // before any run: a device or a FIFO there would hold su, not the
        // agent.
        value = "/root/victims/" + name;
      } else if (name == "TZ") {
        value = c.named == NamedE::kDevices ? ":/dev/console" : "/root/victims/TZ";
      } else if (c.named == NamedE::kDevices) {
        value = ++n % 2 == 0 ? "/root/fifo" : "/dev/kmsg";
      } else if (name == "KRB5_TRACE" || name == "LD_DEBUG_OUTPUT") {
        // A file a library would make new (the traces name root's own).
        value = "/root/made/" + name;
      } else {
        value = "/root/victims/" + name;
      }
      environment.push_back(name + "=" + value);
    }
    const std::string output = outputs.Path("run-" + std::to_string(++row) + ".out");
    const pid_t child = Start(
        {c.way,
         environment,
         {"-o", "Hardware=False", "-o", "WMI=False", "-o", "Upload=True", "-o",
          "UploadLocation=" + location, "-o", "NetworkSense=False", "-o", "NetworkTimeout=120",
          "-o", std::string("UploadCurl=") + (c.curl ? "True" : "False"), "-o", "LowProfile=False"},
         output,
         c.loginUid});
    ASSERT_GT(child, 0);
    // The run waits at the server that never answers: its environment
    // then is the one it keeps (the one it started itself again with).
    // (On the clock of the processes started, which stands still while
    // they wait for a processor: a loaded machine starts them late.)
    pid_t run = 0;
    int status = 0;
    bool ended = false;
    RunClockC waited(child);
    while (!ended && waited.Elapsed() < std::chrono::seconds(60)) {
      run = WytrackBelow(child);
      if (run != 0 && (silent.Waiting() > 0 || accounts.Waiting() > 0)) break;
      ended = waitpid(child, &status, WNOHANG) == child;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 125) {
      GTEST_SKIP() << "the login uid cannot be set here";
    }
    ASSERT_FALSE(ended) << "the run ended before it reached its server\n" << ReadAll(output);
    ASSERT_NE(run, 0) << "no run reached the server within 60 s\n" << ReadAll(output);
    EXPECT_EQ(accounts.Waiting(), 0u) << "the run went through the account's proxy";
    std::vector<std::string> taken;
    for (const std::string& name : EnvironmentNames(run)) {
      if (!Allowed(name) && c.way != WayE::kRootsOwn) taken.push_back(name);
    }
    EXPECT_EQ(taken, std::vector<std::string>{}) << "taken from the account's environment";
    // A stop ends the run at once, whatever its settings named (on the
    // run's clock, which stands still while it waits for a processor).
    RunClockC stopped(run);
    kill(run, SIGTERM);
    while (!Gone(run) && stopped.Elapsed() < std::chrono::seconds(2)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(Gone(run)) << "the run was held past a stop: " << stopped.Describe() << "\n"
                           << ReadAll(output);
    kill(run, SIGKILL);
    if (!ended) waitpid(child, &status, 0);
    for (const auto& [path, bytes] : before) EXPECT_EQ(ReadAll(path), bytes) << path;
    EXPECT_TRUE(fs::is_empty("/root/made")) << "a file of root's was made";
    // Each that reached it is named in the log as left out (HOME as
    // replaced by root's).
    const std::string log = ReadAll(kLiveRootLog);
    const bool byAccount =
        c.way == WayE::kSudoE || c.way == WayE::kSuByAccount || c.way == WayE::kSuMByAccount;
    const std::vector<std::string> passed =
        byAccount ? NamesPassedOn(c.way, environment, output + ".passed") : given;
    for (const std::string& name : given) {
      if (std::find(passed.begin(), passed.end(), name) == passed.end()) continue;
      const std::string said = c.way != WayE::kRootsOwn ? name
                               : name == "HOME"         ? "sets HOME to root's own"
                                                        : "does not pass the environment's " + name;
      if (name == "HOME" && c.way == WayE::kRootsOwn) continue;
      EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
    }
  }
}

}  // namespace

namespace {

// Starts, in a PID namespace of its own (its /proc its own), a root
// process as its PID 1, which starts wytrack with environment as a service
// manager starts a service (a session of its own, straight from PID 1),
// or as cron starts a job (PID 1, then cron, then the job's session and
// its shell). Returns the test's child that PID 1 is a child of; the
// whole namespace ends with it.
pid_t StartBelowRootsPid1(bool cron, const std::vector<std::string>& environment,
                          const std::vector<std::string>& words, const std::string& output) {
  const pid_t outer = fork();
  if (outer != 0) return outer;
  // The outer child stays outside the namespace: its child is the
  // namespace's PID 1.
  if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    _exit(124);
  }
  const pid_t init = fork();
  if (init < 0) _exit(124);
  if (init > 0) {
    int status = 0;
    waitpid(init, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  }
  // The namespace, and every process in it, ends with the test's child.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) _exit(124);
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) _exit(124);
  std::string command = Quoted(WY_WYTRACK_PATH);
  for (const std::string& word : words) command += " " + Quoted(word);
  const auto job = [&] {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0 || setsid() < 0 ||
        chdir("/") != 0) {
      _exit(126);
    }
    std::vector<std::string> copy = environment;
    std::vector<char*> envp;
    for (std::string& entry : copy) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    char* argv[] = {shell, dashC, command.data(), nullptr};
    execve(argv[0], argv, envp.data());
    _exit(127);
  };
  if (!cron) {
    if (fork() == 0) job();
  } else if (fork() == 0) {
    // cron: a root daemon of its own session, which starts the job.
    if (setsid() < 0) _exit(126);
    if (fork() == 0) job();
    while (wait(nullptr) > 0) {
    }
    _exit(0);
  }
  while (wait(nullptr) > 0) {
  }
  _exit(0);
}

// A run whose starters are root's all the way to PID 1 of its namespace
// (a service's, a cron job's) keeps its environment as it stands: the
// proxy its environment names takes its upload, and the log leaves out
// nothing of it.
TEST(RootEnvironment, ARunWhoseStartersAreRootsUpToPid1KeepsItsEnvironment) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root";
  const std::string build = fs::path(WY_WYTRACK_PATH).parent_path().parent_path().string();
  PrivateLiveFoldersC live({build});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  TempTreeC outputs("wy-root-chain");
  ASSERT_EQ(chmod(outputs.Root().c_str(), 0755), 0);
  for (const bool cron : {false, true}) {
    SCOPED_TRACE(cron ? "a cron job" : "a service");
    std::error_code error;
    fs::remove_all("/var/lib/tessvale", error);
    const SilentPortC proxy;
    ASSERT_NE(proxy.Port(), 0);
    std::vector<std::string> environment = {
        "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "LANG=C.UTF-8",
        "http_proxy=http://127.0.0.1:" + std::to_string(proxy.Port())};
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) {
        environment.push_back(std::string(name) + "=" + value);
      }
    }
    const std::string output = outputs.Path(cron ? "cron.out" : "service.out");
    const pid_t outer = StartBelowRootsPid1(
        cron, environment,
        {"-o", "Hardware=False", "-o", "WMI=False", "-o", "Upload=True", "-o",
         "UploadLocation=http://inventory.example/in/", "-o", "NetworkSense=False", "-o",
         "NetworkTimeout=120", "-o", "UploadCurl=True", "-o", "LowProfile=False"},
        output);
    ASSERT_GT(outer, 0);
    int status = 0;
    bool ended = false;
    // (On the run's clock.)
    RunClockC started(outer);
    while (!ended && proxy.Waiting() == 0 && started.Elapsed() < std::chrono::seconds(60)) {
      ended = waitpid(outer, &status, WNOHANG) == outer;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 124) {
      GTEST_SKIP() << "no PID namespace can be made here";
    }
    EXPECT_GT(proxy.Waiting(), 0u) << "the run did not go through its proxy\n" << ReadAll(output);
    kill(outer, SIGKILL);
    if (!ended) waitpid(outer, &status, 0);
    const std::string log = ReadAll(kLiveRootLog);
    EXPECT_EQ(log.find("does not pass the environment's"), std::string::npos) << log;
    EXPECT_EQ(log.find("may be another account's"), std::string::npos) << log;
  }
}

// A loopback HTTP server that asks every request for NTLM (401,
// "WWW-Authenticate: NTLM") and, once a request brings an NTLM token,
// answers nothing more on that connection: a client that has sent its
// token waits there until its own time-out or a stop.
class NtlmAskerC {
 public:
  NtlmAskerC() {
    fd_ = ListenOnLoopback(&port_);
    if (port_ != 0) thread_ = std::thread([this] { Serve(); });
  }
  ~NtlmAskerC() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    // Each connection's reader ends once its connection is shut.
    for (const int client : clients_) shutdown(client, SHUT_RDWR);
    for (std::thread& answering : answering_) answering.join();
    for (const int client : clients_) close(client);
    if (fd_ >= 0) close(fd_);
  }
  NtlmAskerC(const NtlmAskerC&) = delete;
  NtlmAskerC& operator=(const NtlmAskerC&) = delete;

  int Port() const { return port_; }
  // Whether a request brought an NTLM token.
  bool TokenCame() const { return token_; }

 private:
  void Serve() {
    while (!stopping_) {
      pollfd wait{fd_, POLLIN, 0};
      if (poll(&wait, 1, 100) <= 0) continue;
      const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      clients_.push_back(client);
      answering_.emplace_back([this, client] { Answer(client); });
    }
  }
  // Each request asked for NTLM, its body read first; none after a token.
  void Answer(int client) {
    std::string received;
    char buffer[4096];
    for (;;) {
      const size_t end = received.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::string head = received.substr(0, end + 4);
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const size_t field = lower.find("\r\ncontent-length:");
        const size_t body =
            field == std::string::npos ? 0 : std::strtoul(head.c_str() + field + 17, nullptr, 10);
        if (lower.find("\r\nauthorization: ntlm ") != std::string::npos ||
            lower.find("\r\nauthorization: negotiate ") != std::string::npos) {
          token_ = true;
          return;
        }
        if (received.size() >= end + 4 + body) {
          received.erase(0, end + 4 + body);
          const std::string answer =
              "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n";
          if (send(client, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return;
          continue;
        }
      }
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      received.append(buffer, static_cast<size_t>(n));
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> token_{false};
  // Touched by the serving thread only, until it is joined.
  std::vector<int> clients_;
  std::vector<std::thread> answering_;
  std::thread thread_;
};

// The processor time of the process, all its threads' (those that ended
// too), in seconds (the fields utime and stime of /proc/<pid>/stat, in
// clock ticks; a process that ended and is not reaped yet keeps them).
double ProcessorSeconds(pid_t pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // From the state on: utime and stime are the 12th and 13th fields.
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 0; i < 11 && fields >> field; ++i) {
  }
  uint64_t user = 0;
  uint64_t system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Stops the process, a child of the test, with SIGTERM and reaps it: the
// seconds it spent blocked before it ended, neither running nor kept from
// a processor it could have used: the time on its clock (which stands
// still while any of its threads is kept from one) less the processor
// time its threads had (the time that tells whether something held it,
// whatever the machine's load and however slow a test build's exit);
// nothing where it has not ended within a minute on its clock (it is
// killed then).
std::optional<double> SecondsBlockedToStop(pid_t pid) {
  const double before = ProcessorSeconds(pid);
  RunClockC clock(pid);
  kill(pid, SIGTERM);
  bool ended = false;
  while (!ended && clock.Elapsed() < std::chrono::seconds(60)) {
    siginfo_t info{};
    ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double took = std::chrono::duration<double>(clock.Elapsed()).count();
  // Ended and not reaped yet: its counts are still there.
  const double after = ended ? ProcessorSeconds(pid) : 0;
  if (!ended) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  if (!ended) return std::nullopt;
  return took - (after - before);
}

// gss-ntlmssp's settings in root's own environment (a run whose starters
// are root's up to PID 1), each naming another account's FIFO in /tmp
// with nothing at its other end: its debug file, which it opens to add
// to, and its file of users, which it reads when no user is given. With a
// location that asks for NTLM, the run leaves each out with its line and
// goes on: it ends by itself, or it has sent its NTLM token, and then a
// stop ends it with no more than 2 s spent blocked (held by the FIFO, it
// would neither send its token nor end).
TEST(RootEnvironment, GssNtlmsspSettingsNamingAFifoHoldNoRunPastAStop) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root beside another account";
  const std::string build = fs::path(WY_WYTRACK_PATH).parent_path().parent_path().string();
  PrivateLiveFoldersC live({build});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  const std::string fifo = "/tmp/ntlm-fifo";
  const pid_t maker = fork();
  if (maker == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
    _exit(mkfifo(fifo.c_str(), 0666) == 0 ? 0 : 4);
  }
  int made = 0;
  ASSERT_EQ(waitpid(maker, &made, 0), maker);
  ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0) << made;
  const struct CaseT {
    const char* setting;
    bool user;  // an upload user and password are given
  } cases[] = {
      {"GSSNTLMSSP_DEBUG", true},
      {"NTLM_USER_FILE", false},
  };
  TempTreeC outputs("wy-ntlm-fifo");
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.setting);
    std::error_code error;
    fs::remove_all("/var/lib/tessvale", error);
    const NtlmAskerC asker;
    ASSERT_NE(asker.Port(), 0);
    const std::string output = outputs.Path(std::string(c.setting) + ".out");
    std::vector<std::string> words = {
        WY_WYTRACK_PATH,
        "-o",
        "Hardware=False",
        "-o",
        "WMI=False",
        "-o",
        "Upload=True",
        "-o",
        "UploadLocation=http://127.0.0.1:" + std::to_string(asker.Port()) + "/in/",
        "-o",
        "NetworkSense=False",
        "-o",
        "NetworkTimeout=120",
        "-o",
        "UploadCurl=False",
        "-o",
        "LowProfile=False"};
    if (c.user) {
      for (const char* word : {"-o", "UploadUser=WY\\alice", "-o", "UploadPassword=secret"}) {
        words.emplace_back(word);
      }
    }
    const pid_t run = fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0) _exit(126);
      setenv(c.setting, fifo.c_str(), 1);
      setenv("NTLMUSER", "alice", 1);
      unsetenv("SUDO_UID");
      unsetenv("WY_MACHINE");
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // Until it ends by itself or has sent its token: a run held by the
    // FIFO does neither (on the run's clock).
    bool ended = false;
    RunClockC started(run);
    while (!ended && !asker.TokenCame() && started.Elapsed() < std::chrono::seconds(60)) {
      siginfo_t info{};
      ended = waitid(P_PID, static_cast<id_t>(run), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
              info.si_pid == run;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended) {
      waitpid(run, nullptr, 0);
    } else {
      EXPECT_TRUE(asker.TokenCame()) << "the run neither ended nor sent its token in 60 s\n"
                                     << ReadAll(output);
      const std::optional<double> blocked = SecondsBlockedToStop(run);
      EXPECT_TRUE(blocked.has_value()) << "a stop did not end the run\n" << ReadAll(output);
      if (blocked) {
        EXPECT_LE(*blocked, 2.0) << "the run was held past a stop\n" << ReadAll(output);
      }
    }
    const std::string log = ReadAll(kLiveRootLog);
    EXPECT_NE(log.find("does not pass the environment's " + std::string(c.setting) + "='" + fifo +
                       "' on to gss-ntlmssp: '" + fifo + "' belongs to uid 65534, not to root"),
              std::string::npos)
        << log;
  }
  unlink(fifo.c_str());
}

}  // namespace

// A run as root started from another account's shell (su without "-",
// su -m, sudo -E) keeps only an allowlist of that shell's environment and
// starts itself again with it: nothing of the settings that name a file,
// a folder, a device, a trace or a server reaches it, whatever they name,
// root's files stay byte for byte as they were, and no device or FIFO a
// setting names holds the run past a stop. Run through the real su and
// sudo, in mount namespaces of the test's own.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
  const std::string text = ReadAll("/proc/" + std::to_string(pid) + "/environ");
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
  std::istringstream stat(ReadAll("/proc/" + std::to_string(pid) + "/stat"));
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
  const std::string state = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = state.rfind(')');
  return state.empty() || (close != std::string::npos && state.substr(close + 2, 1) == "Z");
}

std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

enum class WayE { kSu, kSuM, kSudoE, kRootsOwn };

// How a run is started, as another account's shell starts it.
struct StartT {
  WayE way;
  std::vector<std::string> environment;  // "NAME=value", the account's shell's
  std::vector<std::string> words;        // wytrack's
  std::string output;
};

// Starts wytrack the way start says: su or su -m run by root in a
// session whose login uid is nobody's (root's password is not asked of
// root), sudo -E run by nobody (the namespace's sudoers lets it), or
// straight from root's own service environment (no login uid). The child
// ends with 125 where the login uid cannot be set.
pid_t Start(const StartT& start) {
  std::string command = Quoted(WY_WYTRACK_PATH);
  for (const std::string& word : start.words) command += " " + Quoted(word);
  std::vector<std::string> argv;
  switch (start.way) {
    case WayE::kSu:
      argv = {"/usr/bin/su", "-c", command};
      break;
    case WayE::kSuM:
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
  const std::string loginUid =
      start.way == WayE::kSu || start.way == WayE::kSuM ? std::to_string(kNobody) : "";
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
  if (start.way == WayE::kSudoE &&
      (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
    _exit(126);
  }
  execve(args[0], args.data(), envp.data());
  _exit(127);
}

// The names of environment that sudo -E, run by nobody, passes on to
// what it runs (sudo removes some itself, LD_* and BASH_ENV among them).
std::vector<std::string> NamesSudoPasses(std::vector<std::string> environment,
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
    char sudo[] = "/usr/bin/sudo";
    char n[] = "-n";
    char e[] = "-E";
    char env[] = "/usr/bin/env";
    char* argv[] = {sudo, n, e, env, nullptr};
    execve(argv[0], argv, envp.data());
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
// of root's (one that is there, or a new one in a folder of root's) or a
// device or a FIFO of root's, uploading to a server that never answers:
// the run it starts again holds none of them in its environment; a stop
// ends it within 2 s; root's files are byte for byte as they were and no
// new one is made; the log names each setting left out. (The account's
// trace file setting, BRXWYTRACEFILE with BRXUSEENVIRONMENTVARS, emptied
// root's file; SSL_CERT_FILE and OPENSSL_CONF on a device held the run.)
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
  struct Unmount {
    ~Unmount() { umount2("/etc/sudoers.d", MNT_DETACH); }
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
  const struct CaseT {
    const char* name;
    WayE way;
    NamedE named;
    bool curl;
  } cases[] = {
      {"su, root's files", WayE::kSu, NamedE::kFiles, false},
      {"su -m, devices and a FIFO", WayE::kSuM, NamedE::kDevices, true},
      {"sudo -E, root's files", WayE::kSudoE, NamedE::kFiles, true},
      {"sudo -E, devices and a FIFO", WayE::kSudoE, NamedE::kDevices, false},
      {"root's own service, devices and a FIFO", WayE::kRootsOwn, NamedE::kDevices, true},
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
      } else if ((name == "TZ" || name == "BASH_ENV") &&
                 (c.way == WayE::kSu || c.way == WayE::kSuM)) {
        // su run by root reads TZ itself, and the shell it starts reads
        // BASH_ENV, before any run: a device or a FIFO there would hold
        // su, not the agent.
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
          "-o", std::string("UploadCurl=") + (c.curl ? "True" : "False")},
         output});
    ASSERT_GT(child, 0);
    // The run waits at the server that never answers: its environment
    // then is the one it keeps (the one it started itself again with).
    pid_t run = 0;
    int status = 0;
    bool ended = false;
    const auto waited = std::chrono::steady_clock::now();
    while (!ended && std::chrono::steady_clock::now() - waited < std::chrono::seconds(60)) {
      run = WytrackBelow(child);
      if (run != 0 && silent.Waiting() > 0) break;
      ended = waitpid(child, &status, WNOHANG) == child;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 125) {
      GTEST_SKIP() << "the login uid cannot be set here";
    }
    ASSERT_FALSE(ended) << "the run ended before it reached its server\n" << ReadAll(output);
    ASSERT_NE(run, 0) << "no run reached the server within 60 s\n" << ReadAll(output);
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
    const std::vector<std::string> passed =
        c.way == WayE::kSudoE ? NamesSudoPasses(environment, output + ".sudo") : given;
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

// The built wytrack from start to exit over a machine folder, handing its
// inventory to the built upload library, which sends it to a real location:
// Apache's WebDAV folder on loopback and a local folder. What arrives must
// be the inventory the run kept, compressed whole, and the run must end
// cleanly (in the sanitizer build that includes the leak check at exit,
// after the library was unloaded).
#include <arpa/inet.h>
#include <expat.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ChildRun.h"
#include "tests/support/PrivateLiveFoldersC.h"
#include "tests/support/PrivateNameServerC.h"
#include "tests/support/PrivateNetworkC.h"
#include "tests/support/RefusedPortC.h"
#include "tests/support/RowNames.h"
#include "tests/support/RunClockC.h"
#include "tests/support/SilentPortC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"
#include "tests/support/WytrackExec.h"

namespace {

namespace fs = std::filesystem;

// The "name=value" lines the server script wrote for kind.
std::map<std::string, std::string> ServerState(const std::string& kind) {
  std::map<std::string, std::string> state;
  std::ifstream in(std::string(WY_NET_SERVERS) + "/" + kind + "/state");
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) state[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return state;
}

// Runs wytrack over machine with the options words (each "-o" "Name=Value");
// its output goes to a file in the machine folder. With fileSizeLimit, no
// file the run writes may grow beyond that many bytes (as on a full disk).
// environment holds variables set (or, without a value, removed) for the
// run only; loginUid, when given, is the login uid of the run's process
// (as su leaves another account's), and the run ends with exit code 125
// where it cannot be set. Returns the run's process, -1 when it could not
// be started.
using EnvironmentT = WytrackCommandC::EnvironmentT;
pid_t StartWytrack(const std::string& machine, const std::vector<std::string>& options,
                   rlim_t fileSizeLimit = 0, const EnvironmentT& environment = {},
                   const char* loginUid = nullptr) {
  // Made whole here: the child only runs it.
  const WytrackCommandC command(machine, options, environment);
  const size_t loginUidLength = loginUid != nullptr ? std::strlen(loginUid) : 0;
  const pid_t pid = fork();
  if (pid == 0) {
    if (loginUid != nullptr) {
      const int file = open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
      if (file < 0 ||
          write(file, loginUid, loginUidLength) != static_cast<ssize_t>(loginUidLength) ||
          close(file) != 0) {
        _exit(125);
      }
    }
    if (fileSizeLimit != 0) {
      // The write fails with EFBIG instead of the signal ending the run.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    command.Exec();
  }
  return pid;
}

// The exit code of a run StartWytrack started; -1 when it did not end
// normally within two minutes on the clock of the test's processes.
int WaitForWytrack(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  if (WaitOnRunClock([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                     std::chrono::minutes(2))) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// StartWytrack and WaitForWytrack.
int RunWytrack(const std::string& machine, const std::vector<std::string>& options,
               rlim_t fileSizeLimit = 0, const EnvironmentT& environment = {},
               const char* loginUid = nullptr) {
  return WaitForWytrack(StartWytrack(machine, options, fileSizeLimit, environment, loginUid));
}

// The decompressed content of a gzip file; empty when it is not one whole.
std::string Gunzip(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return "";
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  std::string plain;
  char buffer[65536];
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    plain.append(buffer, sizeof buffer - stream.avail_out);
  }
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  return whole ? plain : "";
}

// The document element's name when text is well-formed XML, else the
// parser's complaint.
std::string DocumentElement(const std::string& text) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  std::string root;
  XML_SetUserData(parser, &root);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char**) {
    auto* first = static_cast<std::string*>(data);
    if (first->empty()) *first = name;
  });
  const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  const std::string result =
      ok ? root : std::string("not well-formed: ") + XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return result;
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

// The security plug-ins in the install folder install, where a run whose
// QXMRInstallDir names it loads them.
void InstallSecurityPlugins(const TempTreeC& install) {
  install.MakeDirectory("SecurityAnalysis");
  install.MakeDirectory("SecurityAnalysis/Plugins");
  for (const auto& [built, name] :
       {std::pair{WY_SECPLUGIN_MBSA, "mbsa.so"}, std::pair{WY_SECPLUGIN_MALWARE, "malware.so"}}) {
    const std::string path = install.Path(std::string("SecurityAnalysis/Plugins/") + name);
    WriteWholeFile(path, ReadWholeFile(built));
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
}

TEST(WytrackUpload, InventoryArrivesWholeAtTheLocation) {
  const std::string apachePort = ServerState("apache")["http"];
  ASSERT_FALSE(apachePort.empty()) << "the Apache test server is not running";
  const std::string tag = "wytrack-" + std::to_string(getpid());
  TempTreeC local("wy-upload-dest");
  // The inventory rule places the file in the location's "Inventories"
  // folder.
  struct CaseT {
    const char* name;
    std::string location;
    std::string folderUrl;  // the folder the upload names in its log
    fs::path stored;        // the folder the location writes into
    std::vector<std::string> options = {};
    EnvironmentT environment = {};
  };
  const std::string apache = "http://127.0.0.1:" + apachePort + "/" + tag;
  const fs::path apacheStored = fs::path(WY_NET_SERVERS) / "apache" / "htdocs" / tag;
  // A certificate of a private CA that names no revocation list, as most
  // private CAs issue them, with revocation checked (the default); the CA
  // given as an administrator gives it, from a folder of the test's own
  // (a run as root drops a setting that leads into the server's folder).
  const std::string noList = ServerState("apache")["https_nodp"];
  ASSERT_FALSE(noList.empty()) << "the Apache test server has no port for that certificate";
  const std::string secure = "https://localhost:" + noList + "/" + tag + "-s";
  const TempTreeC caFolder("wy-ca");
  const EnvironmentT withCa = {
      {"SSL_CERT_FILE", caFolder.WriteFile("ca.pem", ReadWholeFile(std::string(WY_NET_SERVERS) +
                                                                   "/apache/certs/ca.pem"))}};
  const CaseT cases[] = {
      {"Apache WebDAV over http", apache + "/", apache + "/Inventories",
       apacheStored / "Inventories"},
      {"a local folder", "file://" + local.Root() + "/", "file://" + local.Root() + "/Inventories",
       fs::path(local.Root()) / "Inventories"},
      {"https, a certificate naming no revocation list",
       secure + "/own/",
       secure + "/own/Inventories",
       fs::path(apacheStored.string() + "-s") / "own" / "Inventories",
       {},
       withCa},
      {"https, a certificate naming no revocation list, libcurl",
       secure + "/curl/",
       secure + "/curl/Inventories",
       fs::path(apacheStored.string() + "-s") / "curl" / "Inventories",
       {"UploadCurl=True"},
       withCa},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = uplhost\n");
    // Network sensing measures the link with ICMP echoes, which a test
    // machine may not allow; it has its own tests.
    std::vector<std::string> options = {"UploadLocation=" + c.location, "Upload=True",
                                        "NetworkSense=False"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const int exitCode = RunWytrack(machine.Path(), options, 0, c.environment);
    const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
    const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
    EXPECT_EQ(exitCode, 0) << output << "\n" << log;
    EXPECT_NE(log.find("to '" + c.folderUrl + "'"), std::string::npos) << log;
    EXPECT_NE(log.find("Upload successful"), std::string::npos) << log;
    EXPECT_NE(log.find("Program exited successfully"), std::string::npos) << log;

    // The run keeps its inventory as the base of the next delta; the
    // upload copy leaves the upload folder once it is sent.
    const std::string kept = ReadWholeFile(
        machine.Path() + "/ProgramData/Tessvale Corp/Tessvale/Tracker/ZeroTouch/uplhost.wyi");
    ASSERT_FALSE(kept.empty()) << log;
    const std::vector<fs::path> stored = FilesIn(c.stored);
    ASSERT_EQ(stored.size(), 1u) << log;
    const std::string name = stored[0].filename().string();
    EXPECT_NE(name.find("on uplhost at "), std::string::npos) << name;
    EXPECT_TRUE(name.ends_with(" for Machine (Full).wyi.gz")) << name;
    const std::string plain = Gunzip(stored[0].string());
    EXPECT_EQ(DocumentElement(plain), "Inventory");
    EXPECT_TRUE(plain == kept) << "the stored inventory differs from the one the run kept";
    EXPECT_TRUE(
        FilesIn(machine.Path() + "/ProgramData/Tessvale Corp/Tessvale/Common/Uploads/Inventories")
            .empty());
  }
  std::error_code error;
  fs::remove_all(apacheStored, error);
  fs::remove_all(apacheStored.string() + "-s", error);
}

// A machine folder of an installed agent: its runs keep their generation
// in the registry.
void WriteInstalledMachine(TempMachineFolderC& machine) {
  const std::string program = WY_WYTRACK_PATH;
  machine.Write("registry/HKLM.reg",
                "Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale]\r\n"
                "\"QXMRInstallDir\"=\"" +
                    program.substr(0, program.rfind('/') + 1) + "\"\r\n");
}

// Runs of one machine started together (cron and a login script, a retry
// wrapper) take their turns at the single-instance lock; each sends its
// inventory under a name of its own, so none replaces another's on the
// server (every PUT creates its file), and their deltas carry generations
// one after another.
TEST(WytrackUpload, RunsStartedTogetherEachSendUnderANameOfTheirOwn) {
  const std::string apachePort = ServerState("apache")["http"];
  ASSERT_FALSE(apachePort.empty()) << "the Apache test server is not running";
  constexpr int kRuns = 5;
  for (const bool delta : {false, true}) {
    SCOPED_TRACE(delta ? "deltas" : "full inventories");
    const std::string tag = "together-" + std::to_string(getpid()) + (delta ? "-delta" : "-full");
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = samehost\n");
    WriteInstalledMachine(machine);
    std::vector<std::string> options = {
        "UploadLocation=http://127.0.0.1:" + apachePort + "/" + tag + "/", "Upload=True",
        "NetworkSense=False"};
    size_t before = 0;
    if (delta) {
      // The base of the deltas, sent as a full inventory of its own.
      ASSERT_EQ(RunWytrack(machine.Path(), options), 0);
      before = 1;
      options.push_back("Difference=True");
    }
    std::vector<pid_t> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(StartWytrack(machine.Path(), options));
    for (const pid_t run : runs) EXPECT_EQ(WaitForWytrack(run), 0);
    const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");

    const fs::path stored = fs::path(WY_NET_SERVERS) / "apache" / "htdocs" / tag / "Inventories";
    const std::vector<fs::path> files = FilesIn(stored);
    EXPECT_EQ(files.size(), before + kRuns) << log;
    // Every PUT of the runs made a new file: none answered 204, "replaced".
    std::ifstream access(std::string(WY_NET_SERVERS) + "/apache/access.log");
    std::vector<std::string> statuses;
    for (std::string line; std::getline(access, line);) {
      if (line.find("PUT /" + tag + "/") == std::string::npos) continue;
      std::istringstream words(line);
      std::vector<std::string> fields;
      for (std::string word; words >> word;) fields.push_back(word);
      if (fields.size() >= 2) statuses.push_back(fields[fields.size() - 2]);
    }
    EXPECT_EQ(statuses, std::vector<std::string>(before + kRuns, "201")) << log;
    if (delta) {
      std::vector<int> generations;
      for (const fs::path& file : files) {
        const std::string plain = Gunzip(file.string());
        std::smatch found;
        if (std::regex_search(plain, found, std::regex("Generation=\"([0-9]+)\""))) {
          generations.push_back(std::stoi(found[1]));
        }
      }
      std::sort(generations.begin(), generations.end());
      std::vector<int> expected;
      for (int i = 1; i <= kRuns; ++i) expected.push_back(i);
      EXPECT_EQ(generations, expected) << log;
    }
    std::error_code error;
    fs::remove_all(fs::path(WY_NET_SERVERS) / "apache" / "htdocs" / tag, error);
  }
}

// How often text occurs in whole.
int Occurrences(const std::string& whole, const std::string& text) {
  int n = 0;
  for (size_t at = whole.find(text); at != std::string::npos; at = whole.find(text, at + 1)) ++n;
  return n;
}

// The generation in a queued delta's text; -1 when it holds none.
int GenerationIn(const fs::path& file) {
  const std::string plain = Gunzip(file.string());
  std::smatch found;
  if (!std::regex_search(plain, found, std::regex("Generation=\"([0-9]+)\""))) return -1;
  return std::stoi(found[1]);
}

// The machine's key Probe with the values given ("name"="data" lines), in a
// hive file of its own beside the one the runs write back to.
void WriteProbe(TempMachineFolderC& machine, const std::string& values) {
  machine.Write("registry/probe.reg",
                "Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Probe]\r\n" +
                    values + "\r\n");
}

// A run whose location refuses every connection leaves its inventory and
// its analysis queued; the next full run queues its own, which replace
// them, and says which it removed unsent, from which folder and why.
TEST(WytrackUpload, AFullRunThatRemovesUndeliveredFilesSaysSo) {
  RefusedPortC refused;
  ASSERT_NE(refused.port, 0);
  TempTreeC install("wy-install");
  InstallSecurityPlugins(install);
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = queuehost\n");
  const std::vector<std::string> options = {"NetworkSense=False", "Security=True", "Hardware=False",
                                            "QXMRInstallDir=" + install.Root(),
                                            "SecurityPlugins=*"};
  const auto run = [&](const std::vector<std::string>& more) {
    std::vector<std::string> all = options;
    all.insert(all.end(), more.begin(), more.end());
    std::filesystem::remove(machine.Path() + "/wytrack.out");
    return RunWytrack(machine.Path(), all);
  };
  ASSERT_EQ(run({"Upload=True",
                 "UploadLocation=http://127.0.0.1:" + std::to_string(refused.port) + "/in/"}),
            1)
      << ReadWholeFile(machine.Path() + "/wytrack.out");
  std::vector<fs::path> queued;
  for (const fs::path& file : FilesIn(fs::path(machine.Path()) / "ProgramData")) {
    if (file.parent_path().parent_path().filename() == "Uploads") queued.push_back(file);
  }
  ASSERT_EQ(queued.size(), 2u) << "the inventory and the analysis wait";
  ASSERT_EQ(run({"Upload=False"}), 0) << ReadWholeFile(machine.Path() + "/wytrack.out");
  const std::string said = ReadWholeFile(machine.Path() + "/wytrack.out");
  for (const fs::path& file : queued) {
    const bool analysis = file.filename().string().find(".vsa") != std::string::npos;
    SCOPED_TRACE(file.filename().string());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NE(said.find("wytrack: WARNING: The upload folder '" + file.parent_path().string() +
                        "' held 1 file that earlier runs did not deliver ('" +
                        file.filename().string() + "'): removed unsent, for " +
                        (analysis ? "the security analysis" : "the full inventory") +
                        " this run queues there replaces them\n"),
              std::string::npos)
        << said;
  }
}

// A delta run killed (as the OOM killer or kill -9 ends it) once its file
// waits in the upload folder, while the next run of the account waits for
// the lock: the next run takes neither its name nor its generation again,
// so its file never replaces the killed run's in the queue, and what the
// killed run's delta held (a value added before it ran) is still sent.
TEST(WytrackUpload, ARunKilledOnceItsFileWaitsLeavesItsNameAndGenerationTaken) {
  RefusedPortC refused;
  ASSERT_NE(refused.port, 0);
  struct CaseT {
    const char* name;
    const char* dateTime;  // given on the command line, or null: the clock's
  };
  const CaseT cases[] = {
      {"stamped from the clock", nullptr},
      {"a time stamp given on the command line", "20240501T200830"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = killhost\n");
    WriteInstalledMachine(machine);
    WriteProbe(machine, "\"Kept\"=\"1\"\r\n");
    // The location refuses every connection: the files stay queued.
    std::vector<std::string> options = {
        "UploadLocation=http://127.0.0.1:" + std::to_string(refused.port) + "/", "Upload=True",
        "NetworkSense=False", "IncludeRegistryKey=HKLM\\SOFTWARE\\Probe"};
    if (c.dateTime != nullptr) options.push_back(std::string("DateTime=") + c.dateTime);
    const fs::path queue =
        fs::path(machine.Path()) / "ProgramData/Tessvale Corp/Tessvale/Common/Uploads/Inventories";
    const std::string logPath = machine.Path() + "/temp/Tessvale/tracker.log";
    // The base of the deltas.
    ASSERT_NE(RunWytrack(machine.Path(), options), -1);
    ASSERT_EQ(FilesIn(queue).size(), 1u) << ReadWholeFile(logPath);
    WriteProbe(machine, "\"Kept\"=\"1\"\r\n\"Added\"=\"before the killed run\"\r\n");
    options.push_back("Difference=True");
    options.push_back("IncrementalDiff=True");
    const std::vector<fs::path> before = FilesIn(queue);

    const pid_t killed = StartWytrack(machine.Path(), options);
    ASSERT_GT(killed, 0);
    WaitOnRunClock(
        [&] { return Occurrences(ReadWholeFile(logPath), "Obtained semaphore lock.") >= 2; },
        std::chrono::seconds(60), std::chrono::milliseconds(5));
    // The next run starts while the killed one holds the lock.
    const pid_t next = StartWytrack(machine.Path(), options);
    fs::path killedFile;
    WaitOnRunClock(
        [&] {
          for (const fs::path& file : FilesIn(queue)) {
            if (file.extension() == ".gz" &&
                std::find(before.begin(), before.end(), file) == before.end()) {
              killedFile = file;
            }
          }
          return !killedFile.empty();
        },
        std::chrono::minutes(2), std::chrono::milliseconds(5));
    kill(killed, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_FALSE(killedFile.empty()) << ReadWholeFile(logPath);
    const std::string killedText = Gunzip(killedFile.string());
    const int killedGeneration = GenerationIn(killedFile);
    EXPECT_NE(WaitForWytrack(next), -1);
    const std::string log = ReadWholeFile(logPath);

    // The killed run's file is still queued, whole, as it left it.
    ASSERT_TRUE(fs::exists(killedFile)) << log;
    EXPECT_EQ(Gunzip(killedFile.string()), killedText) << log;
    EXPECT_NE(killedText.find("before the killed run"), std::string::npos) << killedText;
    const std::vector<fs::path> queued = FilesIn(queue);
    ASSERT_EQ(queued.size(), before.size() + 2) << log;
    std::vector<int> generations;
    for (const fs::path& file : queued) {
      if (std::find(before.begin(), before.end(), file) == before.end()) {
        generations.push_back(GenerationIn(file));
      }
    }
    std::sort(generations.begin(), generations.end());
    // The next run's delta goes on from the killed run's generation.
    EXPECT_EQ(generations, (std::vector<int>{killedGeneration, killedGeneration + 1})) << log;
  }
}

// The generation a stored inventory's name gives: "Full", or a delta's
// number; the name itself where it has none.
std::string GenerationOfName(const fs::path& file) {
  const std::string name = file.filename().string();
  std::smatch found;
  if (!std::regex_search(name, found, std::regex("\\(([^()]*)\\)\\.wyi\\.gz$"))) return name;
  return found[1];
}

// An installed agent's runs, one after another, asked for deltas: a full
// inventory ends the generation count, whatever the runs before it took.
// With GenerationMax=1 they go Full, 1, Full, 1; and where a delta turned
// full (its base was gone), the next delta is 1 again, never the
// generation that run took and did not send.
TEST(WytrackUpload, TheGenerationCountStartsAgainAfterEveryFullInventory) {
  struct CaseT {
    const char* name;
    std::vector<std::string> deltaOptions;  // beside Difference=True
    bool baseGone;                          // before the first delta run
    std::vector<std::string> generations;   // of the runs in turn
  };
  const CaseT cases[] = {
      {"GenerationMax=1", {"GenerationMax=1"}, false, {"Full", "1", "Full", "1", "Full"}},
      {"a delta that turned full", {}, true, {"Full", "Full", "1", "2"}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempTreeC local("wy-upload-dest");
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = genhost\n");
    WriteInstalledMachine(machine);
    const std::string logPath = machine.Path() + "/temp/Tessvale/tracker.log";
    for (size_t i = 0; i < c.generations.size(); ++i) {
      std::vector<std::string> options = {"UploadLocation=file://" + local.Root() + "/",
                                          "Upload=True", "NetworkSense=False"};
      if (i > 0) {
        options.push_back("Difference=True");
        options.insert(options.end(), c.deltaOptions.begin(), c.deltaOptions.end());
      }
      if (i == 1 && c.baseGone) {
        for (const fs::path& file : FilesIn(machine.Path() + "/ProgramData")) {
          if (file.filename() == "genhost.wyi") fs::remove(file);
        }
      }
      ASSERT_EQ(RunWytrack(machine.Path(), options), 0) << ReadWholeFile(logPath);
    }
    std::vector<fs::path> stored = FilesIn(fs::path(local.Root()) / "Inventories");
    // The names differ in their time stamps alone, which grow run by run.
    std::sort(stored.begin(), stored.end());
    std::vector<std::string> generations;
    for (const fs::path& file : stored) generations.push_back(GenerationOfName(file));
    EXPECT_EQ(generations, c.generations) << ReadWholeFile(logPath);
  }
}

// A site's settings in a hive file of its own ("Site.reg"), written again
// before every run as configuration management or the README's "cat >"
// does: the delta count goes on from run to run, since the runs keep it in
// the machine's own hive file, never in the site's. A count an earlier
// version kept in the site's file is carried on from once.
TEST(WytrackUpload, TheGenerationCountGoesOnWhenTheSitesHiveIsWrittenAgain) {
  const struct {
    const char* name;
    const char* earlierGeneration;  // in the site's file from the second run on
    std::vector<std::string> generations;
  } cases[] = {
      {"the same file before every run", nullptr, {"Full", "1", "2", "3"}},
      {"an earlier version's count in the site's file", "4", {"Full", "5", "6", "7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTreeC local("wy-upload-dest");
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = sitehost\n");
    WriteInstalledMachine(machine);
    const std::string product =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale";
    const std::string logPath = machine.Path() + "/temp/Tessvale/tracker.log";
    for (size_t i = 0; i < c.generations.size(); ++i) {
      std::string site = "Windows Registry Editor Version 5.00\r\n\r\n" + product +
                         "\\Common]\r\n\"UploadLocation\"=\"file://" + local.Root() +
                         "/\"\r\n\r\n" + product +
                         "\\Tracker\\CurrentVersion]\r\n\"NetworkSense\"=\"False\"\r\n"
                         "\"Difference\"=\"True\"\r\n";
      if (i > 0 && c.earlierGeneration != nullptr) {
        site += std::string("\"Generation\"=\"") + c.earlierGeneration + "\"\r\n";
        // An installation of that version kept no count of its own.
        if (i == 1) WriteInstalledMachine(machine);
      }
      machine.Write("registry/Site.reg", site);
      ASSERT_EQ(RunWytrack(machine.Path(), {"Upload=True"}), 0) << ReadWholeFile(logPath);
      EXPECT_EQ(ReadWholeFile(machine.Path() + "/registry/Site.reg"), site);
    }
    std::vector<fs::path> stored = FilesIn(fs::path(local.Root()) / "Inventories");
    std::sort(stored.begin(), stored.end());
    std::vector<std::string> generations;
    for (const fs::path& file : stored) generations.push_back(GenerationOfName(file));
    EXPECT_EQ(generations, c.generations) << ReadWholeFile(logPath);
  }
}

// The pieces of a run's work left in folder and below, rather than its
// results: a delta or a compression target ("vrd<n>..."), a hidden
// temporary (".<name>.XXXXXX") or a ".tmp" or ".part" file. The hive
// folder's ".lock", which stays by design, is none.
std::vector<std::string> PiecesLeftIn(const fs::path& folder) {
  std::vector<std::string> pieces;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name != ".lock" &&
        (name.starts_with("vrd") || name.starts_with(".") || name.ends_with(".tmp") ||
         name.ends_with(".part"))) {
      pieces.push_back(entry.path().string());
    }
  }
  return pieces;
}

// A delta run killed (kill -9) at each step it takes (once it holds the
// lock, while it writes its inventory, while it compresses it), while the
// next run of the machine waits for the lock: the next run ends, every
// file queued is whole, of a generation of its own, and what the killed
// run would have sent (a value added before it) is in one of them; nothing
// the killed run was writing is left in the machine's folders.
TEST(WytrackUpload, ARunKilledAtEachStepLeavesNothingBehindAndLosesNothing) {
  RefusedPortC refused;
  ASSERT_NE(refused.port, 0);
  for (const char* step : {"Obtained semaphore lock.", "Started generating inventory",
                           "Started compressing inventory"}) {
    SCOPED_TRACE(step);
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = stephost\n");
    WriteInstalledMachine(machine);
    WriteProbe(machine, "\"Kept\"=\"1\"\r\n");
    std::vector<std::string> options = {
        "UploadLocation=http://127.0.0.1:" + std::to_string(refused.port) + "/", "Upload=True",
        "NetworkSense=False", "IncludeRegistryKey=HKLM\\SOFTWARE\\Probe"};
    const fs::path queue =
        fs::path(machine.Path()) / "ProgramData/Tessvale Corp/Tessvale/Common/Uploads/Inventories";
    const std::string logPath = machine.Path() + "/temp/Tessvale/tracker.log";
    ASSERT_NE(RunWytrack(machine.Path(), options), -1);
    const std::vector<fs::path> before = FilesIn(queue);
    ASSERT_EQ(before.size(), 1u) << ReadWholeFile(logPath);
    WriteProbe(machine, "\"Kept\"=\"1\"\r\n\"Added\"=\"before the killed run\"\r\n");
    options.push_back("Difference=True");
    options.push_back("IncrementalDiff=True");

    const pid_t killed = StartWytrack(machine.Path(), options);
    ASSERT_GT(killed, 0);
    WaitOnRunClock(
        [&] { return Occurrences(ReadWholeFile(logPath), "Obtained semaphore lock.") >= 2; },
        std::chrono::seconds(60), std::chrono::milliseconds(1));
    const pid_t next = StartWytrack(machine.Path(), options);
    // The base run logged each step once: the killed run's is the second.
    WaitOnRunClock([&] { return Occurrences(ReadWholeFile(logPath), step) >= 2; },
                   std::chrono::seconds(60), std::chrono::milliseconds(1));
    kill(killed, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    EXPECT_NE(WaitForWytrack(next), -1);
    const std::string log = ReadWholeFile(logPath);

    std::vector<int> generations;
    bool added = false;
    for (const fs::path& file : FilesIn(queue)) {
      if (std::find(before.begin(), before.end(), file) != before.end()) continue;
      const std::string text = Gunzip(file.string());
      EXPECT_NE(text.find("</Inventory>"), std::string::npos) << file << " is not whole\n" << log;
      generations.push_back(GenerationIn(file));
      added = added || text.find("before the killed run") != std::string::npos;
    }
    ASSERT_FALSE(generations.empty()) << log;
    std::sort(generations.begin(), generations.end());
    EXPECT_EQ(std::adjacent_find(generations.begin(), generations.end()), generations.end())
        << "a generation queued twice\n"
        << log;
    EXPECT_TRUE(added) << "the killed run's change was lost\n" << log;
    EXPECT_EQ(PiecesLeftIn(machine.Path()), std::vector<std::string>{}) << log;
  }
}

// libfaketime, which starts a program's wall clock at a time of the
// test's choosing; empty when it is not installed.
std::string FakeTimeLibrary() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/faketime/libfaketime.so.1"}) {
    if (access(path, R_OK) == 0) return path;
  }
  return "";
}

// The settings that start a run's wall clock at start ("YYYY-MM-DD
// hh:mm:ss"), running at rate times the real speed; the monotonic clock,
// file times and the sanitizer's own checks are left as they are.
EnvironmentT WallClockFrom(const std::string& start, const std::string& rate) {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  std::string asan = sanitizer != nullptr ? sanitizer : "";
  // The preloaded clock comes before the sanitizer's runtime.
  asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
  return {{"LD_PRELOAD", FakeTimeLibrary()},
          {"FAKETIME", "@" + start + " x" + rate},
          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
          {"NO_FAKE_STAT", "1"},
          {"ASAN_OPTIONS", asan}};
}

// The clock set back between two runs of the machine (by hand, or an NTP
// step): the second run starts in the very second the first took its stamp
// in, after the first had run on well past it. Its inventory and its
// security analysis take names of their own, after the first run's, and
// each arrives beside the first run's at the location.
TEST(WytrackUpload, AClockSetBackNeverGivesANameOfAnEarlierRun) {
  if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
  TempTreeC local("wy-upload-dest");
  TempTreeC install("wy-install");
  InstallSecurityPlugins(install);
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = backhost\n");
  const std::vector<std::string> options = {"UploadLocation=file://" + local.Root() + "/",
                                            "Upload=True",
                                            "NetworkSense=False",
                                            "Security=True",
                                            "QXMRInstallDir=" + install.Root(),
                                            "SecurityPlugins=*"};
  const std::string logPath = machine.Path() + "/temp/Tessvale/tracker.log";
  // A first run of the machine made its lock and its folders.
  ASSERT_EQ(RunWytrack(machine.Path(), options), 0) << ReadWholeFile(logPath);
  const fs::path inventories = fs::path(local.Root()) / "Inventories";
  const fs::path analyses = fs::path(local.Root()) / "SecurityAnalysis";
  fs::remove_all(inventories);
  fs::remove_all(analyses);

  // The run before the step: its clock runs ten times as fast, so it ends
  // many seconds after its stamp.
  ASSERT_EQ(RunWytrack(machine.Path(), options, 0, WallClockFrom("2024-05-01 20:08:30", "10")), 0)
      << ReadWholeFile(logPath);
  const std::vector<fs::path> first = FilesIn(inventories);
  ASSERT_EQ(first.size(), 1u) << ReadWholeFile(logPath);
  std::smatch stamp;
  const std::string firstName = first[0].filename().string();
  ASSERT_TRUE(std::regex_search(
      firstName, stamp,
      std::regex(" at ([0-9]{4})([0-9]{2})([0-9]{2})T([0-9]{2})([0-9]{2})([0-9]{2}) ")))
      << firstName;
  // The clock set back to that second.
  const std::string start = stamp[1].str() + "-" + stamp[2].str() + "-" + stamp[3].str() + " " +
                            stamp[4].str() + ":" + stamp[5].str() + ":" + stamp[6].str();
  // Its clock runs slowly: it takes its stamp well within that second.
  ASSERT_EQ(RunWytrack(machine.Path(), options, 0, WallClockFrom(start, "0.2")), 0)
      << ReadWholeFile(logPath);
  const std::string log = ReadWholeFile(logPath);
  const std::vector<fs::path> sent = FilesIn(inventories);
  ASSERT_EQ(sent.size(), 2u) << log;
  EXPECT_TRUE(fs::exists(first[0])) << log;
  // The analyses too: one of each run.
  EXPECT_EQ(FilesIn(analyses).size(), 2u) << log;
}

// Another run of the machine (root's beside an account's, or one of
// another account, whose runs take their stamps apart from this account's)
// sent its security analysis in the same second: the location holds
// "<machine> at <stamp>.vsa" already. This run's analysis never replaces
// it: it takes the next second's name that is free there, on a WebDAV
// server (which keeps the file: the PUT asks "If-None-Match: *"), in a
// local folder and on an FTP server with the library's own stack, and on
// the WebDAV server with libcurl; the log says which name was taken.
TEST(WytrackUpload, AnAnalysisNeverReplacesAnotherRunsOfTheSameName) {
  if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
  const std::string apachePort = ServerState("apache")["http"];
  const std::string ftpPort = ServerState("pyftpd")["ftp"];
  ASSERT_FALSE(apachePort.empty()) << "the Apache test server is not running";
  ASSERT_FALSE(ftpPort.empty()) << "the FTP test server is not running";
  const fs::path servers(WY_NET_SERVERS);
  const std::string ftpPassword = ReadWholeFile((servers / "pyftpd" / "password").string());
  TempTreeC install("wy-install");
  InstallSecurityPlugins(install);
  TempTreeC local("wy-upload-dest");
  struct CaseT {
    const char* name;
    std::string location;  // the folder of the location, without its last "/"
    fs::path stored;       // where that folder is
    bool curl;
    std::vector<std::string> extra;
  };
  const std::string tag = "taken-" + std::to_string(getpid());
  const std::string http = "http://127.0.0.1:" + apachePort + "/" + tag;
  const std::string ftp = "ftp://127.0.0.1:" + ftpPort + "/" + tag;
  const std::vector<std::string> ftpLogin = {"UploadUser=wyup", "UploadPassword=" + ftpPassword};
  const CaseT cases[] = {
      {"WebDAV, own stack", http, servers / "apache" / "htdocs" / tag, false, {}},
      {"WebDAV, libcurl", http, servers / "apache" / "htdocs" / tag, true, {}},
      {"a local folder, own stack", "file://" + local.Root(), fs::path(local.Root()), false, {}},
      {"FTP, own stack", ftp, servers / "pyftpd" / "root" / tag, false, ftpLogin},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code error;
    fs::remove_all(c.stored, error);
    // The folders are there already (libcurl makes none).
    fs::create_directories(c.stored / "SecurityAnalysis");
    fs::create_directories(c.stored / "Inventories");
    // Files of the FTP and WebDAV servers are theirs to replace.
    for (const fs::path& folder :
         {c.stored, c.stored / "SecurityAnalysis", c.stored / "Inventories"}) {
      ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    }
    // Another run's analyses of the second this run takes, and of the next.
    const std::vector<std::string> taken = {"takenhost at 20240501T200830.vsa",
                                            "takenhost at 20240501T200831.vsa"};
    for (const std::string& name : taken) {
      WriteWholeFile((c.stored / "SecurityAnalysis" / name).string(), "another run's analysis");
      ASSERT_EQ(chmod((c.stored / "SecurityAnalysis" / name).c_str(), 0666), 0);
    }
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = takenhost\n");
    std::vector<std::string> options = {"UploadLocation=" + c.location + "/",
                                        "Upload=True",
                                        "NetworkSense=False",
                                        "Security=True",
                                        "QXMRInstallDir=" + install.Root(),
                                        "SecurityPlugins=*",
                                        std::string("UploadCurl=") + (c.curl ? "True" : "False")};
    options.insert(options.end(), c.extra.begin(), c.extra.end());
    // The run's clock starts in the second the other run's analysis names,
    // and runs slowly: the run takes that second for its stamp.
    const int exitCode =
        RunWytrack(machine.Path(), options, 0, WallClockFrom("2024-05-01 20:08:30", "0.2"));
    const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
    EXPECT_EQ(exitCode, 0) << ReadWholeFile(machine.Path() + "/wytrack.out") << log;
    for (const std::string& name : taken) {
      EXPECT_EQ(ReadWholeFile((c.stored / "SecurityAnalysis" / name).string()),
                "another run's analysis")
          << name << "\n"
          << log;
    }
    const std::string sent = ReadWholeFile(
        (c.stored / "SecurityAnalysis" / "takenhost at 20240501T200832.vsa").string());
    EXPECT_EQ(DocumentElement(sent), "SecurityAnalysis") << log;
    EXPECT_EQ(FilesIn(c.stored / "SecurityAnalysis").size(), 3u) << log;
    EXPECT_EQ(FilesIn(c.stored / "Inventories").size(), 1u) << log;
    EXPECT_NE(log.find("'takenhost at 20240501T200830.vsa' is not free at the location"),
              std::string::npos)
        << log;
    fs::remove_all(c.stored, error);
  }
}

// An account named "h8n/../../../h8nz" (useradd --badname) and a captured
// machine named "z:h8n": in the names of the run's files each is one name,
// never folders or a drive. The inventory is kept as "z%3Ah8n.wyi", its
// copy waits in the upload folder, and it arrives in the location's own
// "Inventories" folder under "h8n%2F..%2F..%2F..%2Fh8nz on z%3Ah8n at ...", on a
// WebDAV server as in a local folder; nothing is written elsewhere.
TEST(WytrackUpload, AccountAndMachineNamesStayOneNameInTheFilesNames) {
  const std::string apachePort = ServerState("apache")["http"];
  ASSERT_FALSE(apachePort.empty()) << "the Apache test server is not running";
  const std::string tag = "badname-" + std::to_string(getpid());
  TempTreeC local("wy-upload-dest");
  const std::string apache = "http://127.0.0.1:" + apachePort + "/" + tag;
  const fs::path htdocs = fs::path(WY_NET_SERVERS) / "apache" / "htdocs";
  struct CaseT {
    const char* name;
    std::string location;
    fs::path root;  // what the location writes into
  };
  const CaseT cases[] = {
      {"Apache WebDAV over http", apache + "/", htdocs / tag},
      {"a local folder", "file://" + local.Root() + "/", fs::path(local.Root())},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = z:h8n\n");
    const int exitCode =
        RunWytrack(machine.Path(), {"UploadLocation=" + c.location, "Upload=True",
                                    "NetworkSense=False", "UserName=h8n/../../../h8nz"});
    const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
    EXPECT_EQ(exitCode, 0) << ReadWholeFile(machine.Path() + "/wytrack.out") << log;
    EXPECT_NE(log.find("Upload successful"), std::string::npos) << log;
    const std::vector<fs::path> stored = FilesIn(c.root);
    ASSERT_EQ(stored.size(), 1u) << log;
    EXPECT_EQ(stored[0].parent_path(), c.root / "Inventories") << stored[0];
    const std::string name = stored[0].filename().string();
    EXPECT_TRUE(name.starts_with("h8n%2F..%2F..%2F..%2Fh8nz on z%3Ah8n at ")) << name;
    EXPECT_EQ(DocumentElement(Gunzip(stored[0].string())), "Inventory");
    // The run's own files: the inventory kept under the machine's name,
    // and nothing (the upload copy went) anywhere else in the machine.
    const std::string data = machine.Path() + "/ProgramData/Tessvale Corp/Tessvale";
    EXPECT_TRUE(fs::is_regular_file(data + "/Tracker/ZeroTouch/z%3Ah8n.wyi")) << log;
    for (const fs::path& file : FilesIn(machine.Path())) {
      EXPECT_EQ(file.string().find("h8nz"), std::string::npos) << file;
    }
  }
  std::error_code error;
  fs::remove_all(htdocs / tag, error);
}

// A control byte in the account's name is escaped in the file's name as a
// separator is ("%01"): the full inventory the run queues arrives at a local
// folder, and the next run's delta goes against that full one and arrives
// beside it. Nothing the run queued is removed unsent.
TEST(WytrackUpload, AControlByteInAnAccountsNameIsEscapedAndItsFilesArrive) {
  // Every such byte is escaped alike (FileNameParts); here the first, a
  // line feed (delivered raw before), an escape and DEL.
  const char* bytes[] = {"\x01", "\x0A", "\x1B", "\x7F"};
  const char* escaped[] = {"%01", "%0A", "%1B", "%7F"};
  for (size_t i = 0; i < std::size(bytes); ++i) {
    SCOPED_TRACE(escaped[i]);
    // The delta case once: the rest ask only that the full one arrives.
    const bool delta = i == 0;
    TempTreeC local("wy-upload-dest");
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = ctlhost\n");
    WriteInstalledMachine(machine);
    std::vector<std::string> options = {"UploadLocation=file://" + local.Root() + "/",
                                        "Upload=True", "NetworkSense=False",
                                        std::string("UserName=ann") + bytes[i] + "b"};
    const std::string logPath = machine.Path() + "/temp/Tessvale/tracker.log";
    EXPECT_EQ(RunWytrack(machine.Path(), options), 0)
        << ReadWholeFile(machine.Path() + "/wytrack.out") << ReadWholeFile(logPath);
    if (delta) {
      options.push_back("Difference=True");
      EXPECT_EQ(RunWytrack(machine.Path(), options), 0) << ReadWholeFile(logPath);
    }
    const std::string log = ReadWholeFile(logPath);
    const std::vector<fs::path> stored = FilesIn(local.Root());
    ASSERT_EQ(stored.size(), delta ? 2u : 1u) << log;
    std::vector<std::string> types;
    for (const fs::path& file : stored) {
      EXPECT_EQ(file.parent_path(), fs::path(local.Root()) / "Inventories") << file;
      const std::string name = file.filename().string();
      EXPECT_TRUE(name.starts_with(std::string("ann") + escaped[i] + "b on ctlhost at ")) << name;
      const std::string plain = Gunzip(file.string());
      types.push_back(plain.find("Type=\"Difference\"") != std::string::npos ? "delta" : "full");
    }
    std::sort(types.begin(), types.end());
    const std::vector<std::string> expected =
        delta ? std::vector<std::string>{"delta", "full"} : std::vector<std::string>{"full"};
    EXPECT_EQ(types, expected) << log;
  }
}

// At level "Status" the run shows its progress screen (on the headless
// window backend here) and goes on by itself. The screen's debug trace
// (category 'U', on the console) records the texts it showed and every
// position its bar took, out of 10000.
TEST(WytrackUpload, AStatusLevelUploadShowsItsProgressOnTheScreen) {
  const std::string apachePort = ServerState("apache")["http"];
  ASSERT_FALSE(apachePort.empty()) << "the Apache test server is not running";
  const std::string tag = "wytrack-status-" + std::to_string(getpid());
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = statushost\n");
  const int exitCode = RunWytrack(
      machine.Path(),
      {"UploadLocation=http://127.0.0.1:" + apachePort + "/" + tag + "/", "Upload=True",
       "NetworkSense=False", "UserInteractionLevel=Status"},
      0, {{"BRXUSEENVIRONMENTVARS", "1"}, {"WYTRKTRACE", "U0"}, {"WYTRACETOCONSOLE", "1"}});
  const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
  const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
  EXPECT_EQ(exitCode, 0) << output << "\n" << log;
  EXPECT_NE(log.find("Upload successful"), std::string::npos) << log;
  EXPECT_EQ(FilesIn(fs::path(WY_NET_SERVERS) / "apache" / "htdocs" / tag / "Inventories").size(),
            1u)
      << log;

  // The screen's lines in order: a status text, or a bar position.
  struct ShownT {
    std::string status;  // empty for a position
    int position = -1;
  };
  std::vector<ShownT> shown;
  const std::regex line(
      "Progress screen: status text '(.*)'|Progress bar: position (-?[0-9]+) of 0 to 10000");
  std::istringstream lines(output);
  std::string text;
  while (std::getline(lines, text)) {
    std::smatch match;
    if (!std::regex_match(text, match, line)) continue;
    if (match[1].matched) {
      shown.push_back({match[1].str(), -1});
    } else {
      shown.push_back({"", std::stoi(match[2].str())});
    }
  }
  EXPECT_NE(output.find("Progress screen: top text 'Gathering inventory'"), std::string::npos)
      << output;
  const auto statusAt = [&shown](const std::string& prefix) {
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i].position < 0 && shown[i].status.rfind(prefix, 0) == 0) return i;
    }
    return shown.size();
  };
  EXPECT_LT(statusAt("Searching for hardware"), shown.size()) << output;
  const size_t compressing = statusAt("Compressing inventory 'statushost.wyi'");
  ASSERT_LT(compressing, shown.size()) << output;
  // Each step of the hardware phase moves the bar on, up to its end.
  std::vector<int> positions;
  for (const ShownT& s : shown) {
    if (s.position < 0) continue;
    EXPECT_GE(s.position, 0);
    EXPECT_LE(s.position, 10000);
    positions.push_back(s.position);
  }
  EXPECT_NE(std::find(positions.begin(), positions.end(), 10000), positions.end()) << output;
  // The upload, after the compression, moves the bar between the
  // inventory's and the analysis's call to the library and once it is
  // done: the positions rise from its text on (the step before it ends
  // when the upload's is selected).
  const size_t uploading = statusAt("Uploading inventory");
  ASSERT_LT(uploading, shown.size()) << output;
  EXPECT_GT(uploading, compressing) << output;
  std::vector<int> upload;
  for (size_t i = uploading + 1; i < shown.size(); ++i) {
    if (shown[i].position >= 0) upload.push_back(shown[i].position);
  }
  ASSERT_GE(upload.size(), 2u) << output;
  for (size_t i = 1; i < upload.size(); ++i) EXPECT_GT(upload[i], upload[i - 1]) << output;
  std::error_code error;
  fs::remove_all(fs::path(WY_NET_SERVERS) / "apache" / "htdocs" / tag, error);
}

// A local upload location another account may write (its own folder):
// that account plants a link where the run's "Inventories" folder
// belongs, pointing to a folder of its choosing. Root's run does not
// write through it: the log names the link, and the inventory stays in
// the upload folder to be sent again.
TEST(WytrackUpload, APlantedLinkInALocalLocationIsRefusedAndTheFileKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run beside another account";
  TempTreeC local("wy-upload-dest");
  TempTreeC chosen("wy-upload-chosen");
  ASSERT_EQ(chmod(local.Root().c_str(), 0755), 0);
  ASSERT_EQ(chown(local.Root().c_str(), 65534, 65534), 0);
  const std::string link = local.Path("Inventories");
  ASSERT_EQ(
      RunInChild([&] { return symlink(chosen.Root().c_str(), link.c_str()); }, true, RLIM_INFINITY),
      0);
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = linkhost\n");
  const int exitCode = RunWytrack(machine.Path(), {"UploadLocation=file://" + local.Root() + "/",
                                                   "Upload=True", "NetworkSense=False"});
  const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
  EXPECT_NE(exitCode, -1) << log;
  EXPECT_NE(log.find("The symbolic link " + link +
                     " was made by another account (uid 65534); it is not followed"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Upload successful"), std::string::npos) << log;
  EXPECT_TRUE(FilesIn(chosen.Root()).empty()) << log;
  const std::vector<fs::path> kept =
      FilesIn(machine.Path() + "/ProgramData/Tessvale Corp/Tessvale/Common/Uploads/Inventories");
  ASSERT_EQ(kept.size(), 1u) << log;
  EXPECT_EQ(DocumentElement(Gunzip(kept[0].string())), "Inventory");
}

namespace {

// The lines of text that begin with prefix.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace

// A password is taken where it lies: from a machine hive every account
// reads (as HKLM.reg is made), or from a credentials file others can read,
// the run says so in its log and once on its standard error (where a cron
// job's mail and the journal show it, as its other warnings), naming the
// setting and the file; from a file only its owner reads it says nothing.
// The upload goes on either way.
TEST(WytrackUpload, APasswordOtherAccountsCanReadIsNamedInTheLog) {
  struct CaseT {
    const char* name;
    bool credentialsFile;  // else UploadPassword in the hive
    mode_t mode;
    bool warned;
  } const cases[] = {
      {"UploadPassword in a hive every account reads", false, 0644, true},
      {"UploadPassword in a hive only its owner reads", false, 0600, false},
      {"a credentials file every account reads", true, 0644, true},
      {"a credentials file only its owner reads", true, 0600, false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempTreeC local("wy-upload-dest");
    TempMachineFolderC machine;
    // Its hives laid out as the live machine's are: every account reads
    // the machine's.
    machine.Write("machine.ini", "[machine]\nhost_name = secrethost\n[registry]\nlayout = live\n");
    const std::string credentials = machine.Path() + "/upload.cred";
    machine.Write("upload.cred", std::string(128, 'k'));
    const std::string setting = c.credentialsFile ? "\"UploadCredFile\"=\"" + credentials + "\""
                                                  : std::string("\"UploadPassword\"=\"s3cret\"");
    // An installed agent's machine, whose runs take the machine's settings.
    const std::string program = WY_WYTRACK_PATH;
    machine.Write("registry/HKLM.reg",
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale]\r\n"
                  "\"QXMRInstallDir\"=\"" +
                      program.substr(0, program.rfind('/') + 1) +
                      "\"\r\n\r\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\Common]"
                      "\r\n" +
                      setting + "\r\n");
    // The machine's folders open to every account, as /var/lib/tessvale
    // and its registry folder are.
    for (const std::string& folder : {machine.Path(), machine.Path() + "/registry"}) {
      ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    }
    const std::string file =
        c.credentialsFile ? credentials : machine.Path() + "/registry/HKLM.reg";
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    const int exitCode = RunWytrack(machine.Path(), {"UploadLocation=file://" + local.Root() + "/",
                                                     "Upload=True", "NetworkSense=False"});
    const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
    EXPECT_NE(exitCode, -1) << log;
    const std::string warning = std::string("WARNING: The setting ") +
                                (c.credentialsFile ? "UploadCredFile" : "UploadPassword") +
                                " is taken from the file '" + file +
                                "', and every account can read it (mode 0644)";
    EXPECT_EQ(log.find(warning) != std::string::npos, c.warned) << log;
    const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
    EXPECT_EQ(LinesStartingWith(output, "wytrack: " + warning).size(), c.warned ? 1u : 0u)
        << output;
    if (!c.warned) {
      EXPECT_EQ(log.find("can read it (mode"), std::string::npos) << log;
      EXPECT_EQ(output.find("can read it (mode"), std::string::npos) << output;
    }
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    EXPECT_EQ(output.find("s3cret"), std::string::npos) << output;
  }
}

// One pair of an upload credentials file as the openssl command encrypts
// it under the built-in key and initialisation vector: the user name
// (then a zero byte and the server it names, when one is given) and the
// password, each padded with zeros to 64 bytes.
std::string CredentialPair(const std::string& user, const std::string& server,
                           const std::string& password) {
  const TempTreeC work("wy-cred");
  std::string pair;
  for (std::string plain : {server.empty() ? user : user + '\0' + server, password}) {
    plain.resize(64, '\0');
    WriteWholeFile(work.Path("plain"), plain);
    // "Kq4vTz8mWp2nRx6L" and 16 zero bytes.
    const std::string command =
        "openssl enc -aes-256-cbc -nopad -K 4b713476547a386d5770326e5278364c" +
        std::string(32, '0') + " -iv 5a17c3e08b42d9f61e7a0c3b94d25f86 -in '" + work.Path("plain") +
        "' -out '" + work.Path("cipher") + "'";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    pair += ReadWholeFile(work.Path("cipher"));
  }
  return pair;
}

// The accounts of a WebDAV server and of an FTP server in one credentials
// file, each pair naming its server, the WebDAV account's first: each
// server is offered its own account only, so the FTP server never sees
// the WebDAV account's password (which FTP sends in the clear), and the
// inventory arrives at both.
TEST(WytrackUpload, APasswordGoesOnlyToTheServerItsPairNames) {
  const std::string apachePort = ServerState("apache")["http"];
  const std::string ftpPort = ServerState("pyftpd")["ftp"];
  ASSERT_FALSE(apachePort.empty()) << "the Apache test server is not running";
  ASSERT_FALSE(ftpPort.empty()) << "the FTP test server is not running";
  const fs::path servers(WY_NET_SERVERS);
  const std::string ftpPassword = ReadWholeFile((servers / "pyftpd" / "password").string());
  const std::string tag = "named-" + std::to_string(getpid());
  const std::string webdav = "http://127.0.0.1:" + apachePort;
  const std::string ftp = "ftp://127.0.0.1:" + ftpPort;
  const struct {
    const char* name;
    std::string location;
    fs::path stored;
  } cases[] = {
      {"FTP", ftp + "/" + tag + "/", servers / "pyftpd" / "root" / tag},
      {"WebDAV", webdav + "/basic/" + tag + "/", servers / "apache" / "htdocs" / "basic" / tag},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code error;
    fs::remove_all(c.stored, error);
    fs::create_directories(c.stored);
    ASSERT_EQ(chmod(c.stored.c_str(), 0777), 0);
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = namedhost\n");
    machine.Write("upload.cred", CredentialPair("uploader", webdav, "s3cret pass") +
                                     CredentialPair("wyup", ftp, ftpPassword));
    ASSERT_EQ(chmod((machine.Path() + "/upload.cred").c_str(), 0600), 0);
    const std::string ftpLog = (servers / "pyftpd" / "server.log").string();
    const size_t ftpLogBefore = ReadWholeFile(ftpLog).size();
    const int exitCode = RunWytrack(
        machine.Path(), {"UploadLocation=" + c.location, "Upload=True", "NetworkSense=False",
                         "UploadCredFile=" + machine.Path() + "/upload.cred"});
    const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
    EXPECT_EQ(exitCode, 0) << ReadWholeFile(machine.Path() + "/wytrack.out") << log;
    EXPECT_EQ(FilesIn(c.stored / "Inventories").size(), 1u) << log;
    EXPECT_NE(log.find("Try username/password 1 of 1 from the upload credentials file"),
              std::string::npos)
        << log;
    // pyftpdlib names each user that logs in or fails to: "USER 'x' ...".
    const std::string ftpSaw = ReadWholeFile(ftpLog).substr(ftpLogBefore);
    EXPECT_EQ(ftpSaw.find("USER 'uploader'"), std::string::npos) << ftpSaw;
    fs::remove_all(c.stored, error);
  }
}

// A credentials file written before pairs named their servers offers each
// pair at every location. Where the run's locations are on more than one
// server, the run says so once (the upload library is loaded for the
// inventory and again for the analysis), naming the file; pairs that name
// their servers, or locations on one server, draw no such line.
TEST(WytrackUpload, PairsNamingNoServerBeforeSeveralServersAreToldOnce) {
  const std::string apachePort = ServerState("apache")["http"];
  ASSERT_FALSE(apachePort.empty()) << "the Apache test server is not running";
  RefusedPortC refused;
  ASSERT_NE(refused.port, 0);
  const fs::path servers(WY_NET_SERVERS);
  const std::string tag = "unnamed-" + std::to_string(getpid());
  const std::string webdav = "http://127.0.0.1:" + apachePort;
  const std::string ftp = "ftp://127.0.0.1:" + std::to_string(refused.port);
  const fs::path stored = servers / "apache" / "htdocs" / "basic" / tag;
  TempTreeC install("wy-install");
  InstallSecurityPlugins(install);
  const struct {
    const char* name;
    std::string webdavServer;  // the server each pair names ("": none)
    std::string ftpServer;
    std::string locations;
    bool told;
  } rows[] = {
      {"pairs naming no server, two servers", "", "", webdav + "/basic/" + tag + "/;" + ftp + "/",
       true},
      {"pairs naming their servers", webdav, ftp, webdav + "/basic/" + tag + "/;" + ftp + "/",
       false},
      {"pairs naming no server, one server", "", "", webdav + "/basic/" + tag + "/", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::error_code error;
    fs::remove_all(stored, error);
    fs::create_directories(stored);
    ASSERT_EQ(chmod(stored.c_str(), 0777), 0);
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = unnamedhost\n");
    machine.Write("upload.cred", CredentialPair("uploader", row.webdavServer, "s3cret pass") +
                                     CredentialPair("wyup", row.ftpServer, "ftp pass"));
    const std::string file = machine.Path() + "/upload.cred";
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    const int exitCode = RunWytrack(
        machine.Path(), {"UploadLocation=" + row.locations, "Upload=True", "NetworkSense=False",
                         "UploadCredFile=" + file, "Security=True", "Hardware=False",
                         "QXMRInstallDir=" + install.Root(), "SecurityPlugins=*"});
    const std::string said = ReadWholeFile(machine.Path() + "/wytrack.out");
    const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
    EXPECT_EQ(exitCode, 0) << said << log;
    EXPECT_EQ(FilesIn(stored / "SecurityAnalysis").size(), 1u) << "both uploads ran\n" << log;
    const std::string line =
        "wytrack: WARNING: The upload credentials file '" + file +
        "' holds 2 pairs naming no server, each offered at every location "
        "no pair names, and this run's locations are on 2 servers (127.0.0.1:" +
        apachePort + ", 127.0.0.1:" + std::to_string(refused.port) +
        "): write the file again with each pair naming its server";
    const std::string logged = line.substr(std::string("wytrack: ").size());
    EXPECT_EQ(Occurrences(said, line), row.told ? 1 : 0) << said;
    EXPECT_EQ(Occurrences(log, logged), row.told ? 1 : 0) << log;
    fs::remove_all(stored, error);
  }
}

// True when no account but root can change path or a folder on the way to
// it: each is root's, and none but a sticky folder can be written by
// group or others.
bool OnlyRootChanges(const fs::path& path) {
  for (fs::path at = path;; at = at.parent_path()) {
    struct stat info {};
    if (lstat(at.c_str(), &info) != 0 || info.st_uid != 0) return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) return false;
    if (at == at.parent_path()) return true;
  }
}

// Root's environment as another account may leave it (su without "-",
// sudo -E) names the trace file: a file of that account's folder, or a
// link it planted there to a file of root's. Root's run writes neither,
// with its debug trace or with the upload library's network trace: both
// keep what they held, the log names the setting left out, and the run
// goes on. A file in a folder only root can change keeps both traces.
TEST(WytrackUpload, ARootRunWritesNoTraceFileAnotherAccountCouldHaveNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run beside another account";
  TempTreeC roots("wy-trace-roots");
  if (!OnlyRootChanges(roots.Root())) {
    GTEST_SKIP() << "the temporary folder is not root's own here: " << roots.Root();
  }
  const std::string rootsFile = roots.WriteFile("roots-file", "root's own\n");
  TempTreeC others("wy-trace-others");
  ASSERT_EQ(chmod(others.Root().c_str(), 0755), 0);
  ASSERT_EQ(chown(others.Root().c_str(), 65534, 65534), 0);
  const std::string precious = others.Path("trace.txt");
  const std::string link = others.Path("trace-link.txt");
  ASSERT_EQ(RunInChild(
                [&] {
                  FILE* file = std::fopen(precious.c_str(), "w");
                  if (file == nullptr) return 1;
                  std::fputs("precious", file);
                  std::fclose(file);
                  return symlink(rootsFile.c_str(), link.c_str());
                },
                true, RLIM_INFINITY),
            0);
  const std::string othersWhy = "'" + others.Root() + "' belongs to uid 65534, not to root";
  struct CaseT {
    const char* name;
    const char* variable;
    std::string file;
    std::string why;  // empty: root's own, kept
  } const cases[] = {
      {"another account's file", "WYTRACEFILE", precious, othersWhy},
      {"a link to a file of root's", "WYTRACEFILE", link, othersWhy},
      {"the preferences' own form", "BRXWYTRACEFILE", precious, othersWhy},
      {"root's own folder", "WYTRACEFILE", roots.Path("trace.txt"), ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = tracehost\n");
    TempTreeC local("wy-upload-dest");
    // The progress screen's lines are the debug trace's; flags the network
    // trace cannot read are a line in its file.
    const EnvironmentT environment = {{"BRXUSEENVIRONMENTVARS", "1"},
                                      {"WYTRACEFILE", std::nullopt},
                                      {"BRXWYTRACEFILE", std::nullopt},
                                      {c.variable, c.file},
                                      {"WYTRKTRACE", "U0"},
                                      {"WYTRACETOCONSOLE", std::nullopt},
                                      {"WYTRACE", "G-1"}};
    const int exitCode = RunWytrack(machine.Path(),
                                    {"UploadLocation=file://" + local.Root() + "/", "Upload=True",
                                     "NetworkSense=False", "UserInteractionLevel=Status"},
                                    0, environment);
    const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
    EXPECT_EQ(exitCode, 0) << ReadWholeFile(machine.Path() + "/wytrack.out") << "\n" << log;
    EXPECT_NE(log.find("Upload successful"), std::string::npos) << log;
    const std::string leftOut = "WARNING: This run as root does not pass the environment's " +
                                std::string(c.variable) + "='" + c.file +
                                "' on to the agent's debug trace and the upload library's "
                                "network trace: " +
                                c.why;
    if (c.why.empty()) {
      const std::string trace = ReadWholeFile(c.file);
      // Both traces' lines: the debug trace's from its header on, and the
      // network trace's.
      const size_t header = trace.find(" trace file\n");
      EXPECT_NE(header, std::string::npos) << trace;
      EXPECT_LT(header, trace.find("Progress screen: top text 'Gathering inventory'")) << trace;
      EXPECT_NE(trace.find("Error initializing trace flags \"G-1\""), std::string::npos) << trace;
      EXPECT_EQ(log.find(c.variable), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(leftOut), std::string::npos) << log;
    }
    EXPECT_EQ(ReadWholeFile(precious), "precious");
    EXPECT_EQ(ReadWholeFile(rootsFile), "root's own\n");
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

// With Security=True the run also analyses the machine through the
// security plug-ins of its install folder and sends the analysis as a
// second file, by the rule "SecurityAnalysis", to the same location.
TEST(WytrackUpload, SecurityAnalysisArrivesAsASecondFile) {
  TempTreeC local("wy-upload-dest");
  TempTreeC install("wy-install");
  InstallSecurityPlugins(install);
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = sechost\n");
  const int exitCode =
      RunWytrack(machine.Path(), {"UploadLocation=file://" + local.Root() + "/", "Upload=True",
                                  "NetworkSense=False", "Security=True",
                                  "QXMRInstallDir=" + install.Root(), "SecurityPlugins=*"});
  const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
  const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
  EXPECT_EQ(exitCode, 0) << output << "\n" << log;
  EXPECT_NE(log.find("Finished tracking security patches"), std::string::npos) << log;
  EXPECT_EQ(FilesIn(fs::path(local.Root()) / "Inventories").size(), 1u) << log;
  const std::vector<fs::path> analyses = FilesIn(fs::path(local.Root()) / "SecurityAnalysis");
  ASSERT_EQ(analyses.size(), 1u) << log;
  const std::string name = analyses[0].filename().string();
  std::string document = ReadWholeFile(analyses[0].string());
  if (name.ends_with(".gz")) document = Gunzip(analyses[0].string());
  EXPECT_TRUE(name.ends_with(".vsa") || name.ends_with(".vsa.gz")) << name;
  EXPECT_EQ(DocumentElement(document), "SecurityAnalysis");
  EXPECT_NE(document.find("BulletinId=\"MS24-001\""), std::string::npos) << document;
  EXPECT_NE(document.find("Trojan.Test"), std::string::npos) << document;
}

// The client ports of the connections that carried Apache's requests
// whose line holds part (access.log: "client-port request status bytes"),
// each once, in the order they first came; where from is given, only
// those from the first request whose line holds from on (with before,
// only those before it).
std::vector<std::string> ApacheConnections(const std::string& part, const std::string& from = "",
                                           bool before = false) {
  std::vector<std::string> ports;
  std::istringstream log(ReadWholeFile(std::string(WY_NET_SERVERS) + "/apache/access.log"));
  bool reached = from.empty();
  for (std::string line; std::getline(log, line);) {
    if (line.find(part) == std::string::npos) continue;
    reached = reached || line.find(from) != std::string::npos;
    if (reached == before) continue;
    const std::string port = line.substr(0, line.find(' '));
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  return ports;
}

// A run's requests to one server go over one connection while the server
// keeps it open (Apache keeps a connection for 100 requests and 15 s),
// on both paths: the inventory's looks, folders, store and size over one,
// and the security analysis's folders, claim, look, store, size and
// removal of its claim over one (the upload library is loaded for each of
// the two uploads, and its connections go with it).
TEST(WytrackUpload, ARunsRequestsToOneServerShareOneConnection) {
  const std::string apachePort = ServerState("apache")["http"];
  ASSERT_FALSE(apachePort.empty()) << "the Apache test server is not running";
  TempTreeC install("wy-install");
  InstallSecurityPlugins(install);
  for (const bool curl : {false, true}) {
    SCOPED_TRACE(curl ? "libcurl" : "own stack");
    const std::string tag =
        std::string("shared-") + (curl ? "curl-" : "own-") + std::to_string(getpid());
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = onehost\n");
    const int exitCode = RunWytrack(
        machine.Path(),
        {"UploadLocation=http://127.0.0.1:" + apachePort + "/" + tag + "/", "Upload=True",
         "NetworkSense=False", "Security=True", "QXMRInstallDir=" + install.Root(),
         "SecurityPlugins=*", std::string("UploadCurl=") + (curl ? "True" : "False")});
    const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
    EXPECT_EQ(exitCode, 0) << log;
    const fs::path stored = fs::path(WY_NET_SERVERS) / "apache" / "htdocs" / tag;
    EXPECT_EQ(FilesIn(stored / "Inventories").size(), 1u) << log;
    EXPECT_EQ(FilesIn(stored / "SecurityAnalysis").size(), 1u) << log;
    // Apache writes a request's line once it answered it; the run's last
    // answer came before the run ended.
    const std::string part = "/" + tag + "/";
    EXPECT_EQ(ApacheConnections(part, "/SecurityAnalysis", true).size(), 1u);
    EXPECT_EQ(ApacheConnections(part, "/SecurityAnalysis").size(), 1u);
    std::error_code error;
    fs::remove_all(stored, error);
  }
}

// A run told to stop (SIGTERM) once its inventory is delivered, while the
// FTP server never answers the session's goodbye (QUIT), on either upload
// path: the run ends within seconds (the goodbye is never waited for), and
// the delivery counts: the server has the inventory, the upload folder is
// empty, and the log says the upload finished, not that it failed.
TEST(WytrackUpload, AStopAfterTheDeliveryEndsTheRunPromptlyWithTheDeliveryCounted) {
  const std::string port = ServerState("hostile")["ftp-silent-quit"];
  ASSERT_FALSE(port.empty()) << "the hostile test server is not running";
  const fs::path stored = fs::path(WY_NET_SERVERS) / "hostile";
  for (const bool curl : {false, true}) {
    SCOPED_TRACE(curl ? "libcurl" : "own stack");
    std::vector<fs::path> before = FilesIn(stored);
    TempMachineFolderC machine;
    // A host of each path's own: the two runs may fall in one second, and
    // the server holds what the first delivered.
    machine.Write("machine.ini",
                  std::string("[machine]\nhost_name = byehost-") + (curl ? "curl" : "own") + "\n");
    const pid_t pid =
        StartWytrack(machine.Path(), {"UploadLocation=ftp://127.0.0.1:" + port + "/", "Upload=True",
                                      "NetworkSense=False",
                                      std::string("UploadCurl=") + (curl ? "True" : "False")});
    ASSERT_GT(pid, 0);
    const std::string logPath = machine.Path() + "/temp/Tessvale/tracker.log";
    bool delivered = false;
    bool ended = false;
    int status = 0;
    WaitOnRunClock(
        [&] {
          delivered =
              ReadWholeFile(logPath).find("removed from upload directory") != std::string::npos;
          ended = !delivered && waitpid(pid, &status, WNOHANG) == pid;
          return delivered || ended;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(delivered || ended) << ReadWholeFile(logPath);
    auto took = std::chrono::steady_clock::duration{};
    // On the run's clock, which stands still while it waits for a processor.
    RunClockC told(pid);
    if (!ended) {
      // The run may have ended meanwhile: then the signal finds no one.
      (void)kill(pid, SIGTERM);
      WaitOnRunClock(
          [&] {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            took = told.Elapsed();
            return ended;
          },
          std::chrono::seconds(60));
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
    }
    const std::string log = ReadWholeFile(logPath);
    ASSERT_TRUE(ended) << "still running a minute after the signal\n" << log;
    EXPECT_LT(took, std::chrono::seconds(20)) << told.Describe() << "\n" << log;
    EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal, not by the run\n" << log;
    EXPECT_NE(log.find("Upload successful"), std::string::npos) << log;
    EXPECT_NE(log.find("Finished uploading inventory"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unable to upload"), std::string::npos) << log;
    EXPECT_TRUE(
        FilesIn(machine.Path() + "/ProgramData/Tessvale Corp/Tessvale/Common/Uploads/Inventories")
            .empty())
        << log;
    // The server stored one file more: the whole inventory.
    int inventories = 0;
    for (const fs::path& file : FilesIn(stored)) {
      if (std::find(before.begin(), before.end(), file) != before.end()) continue;
      if (file.filename().string().rfind("ftp-silent-quit-", 0) != 0) continue;
      inventories += DocumentElement(Gunzip(file.string())) == "Inventory";
    }
    EXPECT_EQ(inventories, 1) << log;
  }
}

// A run told to stop (SIGTERM) while a silent server holds its upload,
// over HTTP and FTP on either path: the log and the standard error tell
// the stop with what the upload was waiting for (the request the server
// got last), no other cause follows it (a folder not made, a connection
// closed, a transfer failed), and the inventory stays queued.
TEST(WytrackUpload, AStopWhileTheServerIsSilentIsToldWithWhatTheUploadWaitedFor) {
  const struct {
    const char* scenario;
    const char* scheme;
  } servers[] = {{"silent", "http"}, {"ftp-silent", "ftp"}};
  for (const auto& server : servers) {
    for (const bool curl : {false, true}) {
      SCOPED_TRACE(std::string(server.scenario) + (curl ? ", libcurl" : ", own stack"));
      const std::string port = ServerState("hostile")[server.scenario];
      ASSERT_FALSE(port.empty()) << "the hostile test server is not running";
      const std::string serverLog =
          std::string(WY_NET_SERVERS) + "/hostile/" + server.scenario + ".log";
      const size_t before = ReadWholeFile(serverLog).size();
      TempMachineFolderC machine;
      machine.Write("machine.ini", "[machine]\nhost_name = stophost\n");
      const std::string folder = std::string("/up-") + std::to_string(getpid()) +
                                 (curl ? "-c" : "-o") + server.scheme + "/";
      // Other tests talk to the same server at once: the run's FTP login
      // has a user of its own, its HTTP requests the run's folder.
      const bool ftp = std::string(server.scheme) == "ftp";
      const std::string user = "stop" + std::to_string(getpid()) + (curl ? "c" : "o");
      std::vector<std::string> options = {
          std::string("UploadLocation=") + server.scheme + "://127.0.0.1:" + port + folder,
          "Upload=True", "NetworkSense=False", "NetworkTimeout=60",
          std::string("UploadCurl=") + (curl ? "True" : "False")};
      if (ftp) options.push_back("UploadUser=" + user);
      const pid_t pid = StartWytrack(machine.Path(), options);
      ASSERT_GT(pid, 0);
      // The stop once the server holds a request of the upload ("<n> MKCOL
      // /up-.../ HTTP/1.1", "<n> CWD /up-...": its connection's number,
      // then the request): for FTP one of the run's connection after its
      // login.
      std::string asked;
      int status = 0;
      bool ended = false;
      WaitOnRunClock(
          [&] {
            std::istringstream lines(ReadWholeFile(serverLog).substr(before));
            std::string connection;
            for (std::string line; asked.empty() && std::getline(lines, line);) {
              const std::string number = line.substr(0, line.find(' ') + 1);
              const std::string request = line.substr(number.size());
              if (!ftp) {
                if (request.find(folder) != std::string::npos) asked = line;
              } else if (request == "USER " + user) {
                connection = number;
              } else if (!connection.empty() && number == connection &&
                         request.rfind("PASS", 0) != 0) {
                asked = line;
              }
            }
            ended = asked.empty() && waitpid(pid, &status, WNOHANG) == pid;
            return !asked.empty() || ended;
          },
          std::chrono::seconds(60));
      const std::string logPath = machine.Path() + "/temp/Tessvale/tracker.log";
      if (!ended) {
        (void)kill(pid, SIGTERM);
        ended = WaitOnRunClock([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                               std::chrono::seconds(60));
        if (!ended) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
        }
      }
      const std::string log = ReadWholeFile(logPath);
      const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
      ASSERT_FALSE(asked.empty()) << "the server never had a request\n" << log;
      ASSERT_TRUE(ended) << "still running a minute after the signal\n" << log;
      // "<n> MKCOL /up-.../ HTTP/1.1" or "<n> CWD /up-...": the request.
      std::string request = asked.substr(asked.find(' ') + 1);
      if (const size_t version = request.rfind(" HTTP/1."); version != std::string::npos)
        request.erase(version);
      const std::string told = "The upload to 127.0.0.1:" + port +
                               " was stopped while waiting for the server's answer to " + request;
      EXPECT_NE(log.find(told), std::string::npos) << told << "\n" << log;
      for (const char* other :
           {"Failed to create", "Remote directory is invalid", "closed the connection",
            "Local PUT failed", "Failed upload by libcurl", "Uploader returned error"}) {
        EXPECT_EQ(log.find(other), std::string::npos) << other << "\n" << log;
        EXPECT_EQ(output.find(other), std::string::npos) << other << "\n" << output;
      }
      // Whatever the standard error says of the upload tells the stop.
      for (size_t at = output.find("was not delivered"); at != std::string::npos;
           at = output.find("was not delivered", at + 1)) {
        const std::string line = output.substr(at, output.find('\n', at) - at);
        EXPECT_NE(line.find("stopped while waiting for the server's answer to " + request),
                  std::string::npos)
            << output;
      }
      EXPECT_EQ(
          FilesIn(machine.Path() + "/ProgramData/Tessvale Corp/Tessvale/Common/Uploads/Inventories")
              .size(),
          1u)
          << "the inventory stays queued\n"
          << log;
    }
  }
}

// An inventory that cannot be written whole (no file may grow beyond a
// limit here, as on a full disk) fails the run, and the log names the file
// and the system's reason.
TEST(WytrackUpload, AnInventoryThatCannotBeWrittenIsNamedWithItsCause) {
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = fullhost\n");
  // A registry key of 1,000 values of 100 characters makes the inventory
  // well above the limit, which leaves room for the log and the settings.
  std::string values;
  for (int i = 0; i < 1000; ++i) {
    values += "\"value" + std::to_string(i) + "\"=\"" + std::string(100, 'x') + "\"\r\n";
  }
  machine.Write(
      "registry/big.reg",
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Big]\r\n" +
          values);
  constexpr rlim_t kLimit = 64 * 1024;
  const int exitCode = RunWytrack(
      machine.Path(), {"Upload=False", "IncludeRegistryKey=HKLM\\SOFTWARE\\Big"}, kLimit);
  const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
  EXPECT_NE(exitCode, 0) << log;
  const std::regex written(
      "Could not write the inventory file '[^']*fullhost\\.wyi': File too large");
  EXPECT_TRUE(std::regex_search(log, written)) << log;
  // Nothing of the trackers that succeeded (no SQL Server here) is reported
  // with the failure.
  EXPECT_EQ(log.find("WMI provider namespace"), std::string::npos) << log;
}

// A folder below a server's root, owned as that root is, so the server's
// account may write in it (the libcurl path makes no folder).
void MakeServerFolder(const fs::path& root, const std::string& relative) {
  fs::create_directories(root / relative);
  struct stat owner {};
  ASSERT_EQ(stat(root.c_str(), &owner), 0);
  for (fs::path at = root / relative; at != root && at.has_relative_path(); at = at.parent_path()) {
    ASSERT_EQ(chown(at.c_str(), owner.st_uid, owner.st_gid), 0) << at;
  }
}

// A folder of a row's own (tag) with its Inventories folder, at Apache's
// folder that asks for Basic or at pyftpdlib's root (ftp): where it lies,
// the location a run is given, and the options of the login it asks for.
struct RowFolderT {
  fs::path path;
  std::string location;
  std::vector<std::string> login;
};
RowFolderT MakeRowFolder(bool ftp, const std::string& tag) {
  const fs::path servers = WY_NET_SERVERS;
  const fs::path root = ftp ? servers / "pyftpd" / "root" : servers / "apache" / "htdocs";
  const std::string folder = ftp ? tag : "basic/" + tag;
  MakeServerFolder(root, folder + "/Inventories");
  if (ftp) {
    return {root / folder,
            "ftp://127.0.0.1:" + ServerState("pyftpd")["ftp"] + "/" + tag + "/",
            {"UploadUser=wyup",
             "UploadPassword=" + ReadWholeFile((servers / "pyftpd" / "password").string())}};
  }
  return {root / folder,
          "http://127.0.0.1:" + ServerState("apache")["http"] + "/basic/" + tag + "/",
          {"UploadUser=uploader", "UploadPassword=s3cret pass"}};
}

// The line a root run logs for a server setting it leaves out.
std::string LeftOutLine(const std::string& name, const std::string& value,
                        const std::string& readers, const std::string& why) {
  return "WARNING: This run as root does not pass the environment's " + name + "='" + value +
         "' on to " + readers + ": the environment may be another account's (" + why + ")";
}

// Where a root run on the live machine (in the test's own folders) logs.
const char* const kLiveRootLog = "/var/lib/tessvale/temp/Tessvale/tracker.log";

// The build the program under test lies in: its folder and the libraries
// the program loads from beside it, kept in view of a root run on the live
// machine wherever the checkout lies (below /tmp too).
std::string BuildFolder() { return fs::path(WY_WYTRACK_PATH).parent_path().parent_path().string(); }

// Root's environment as another account may leave it (sudo -E keeps
// SUDO_UID; su without "-" keeps that account's login uid) names a proxy:
// a listener of that account's (the scripted server, which answers every
// request as a server that took the file). Root's run on the libcurl path
// sends that listener nothing, neither the file nor the location's
// password: the file goes straight to its location (Apache asking for
// Basic, pyftpdlib), and the log names the setting left out (such a run
// inventories the live machine, in folders of the test's own: it takes no
// machine folder from that environment). The proxy of root's own
// environment (its login session's, a service's, whatever a machine folder
// says of the login uid) still carries the upload (tinyproxy).
TEST(WytrackUpload, ARootRunSendsNothingThroughAProxyAnotherAccountLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "only a run as root leaves such settings out";
  const std::string apachePort = ServerState("apache")["http"];
  const std::string listenerPort = ServerState("scripted")["http"];
  const std::string tinyproxyPort = ServerState("tinyproxy")["proxy"];
  const std::string ftpPort = ServerState("pyftpd")["ftp"];
  ASSERT_FALSE(apachePort.empty() || listenerPort.empty() || tinyproxyPort.empty() ||
               ftpPort.empty())
      << "the test servers are not running";
  const fs::path servers = WY_NET_SERVERS;
  // The build (the program and the libraries it loads beside its folder)
  // and the servers' folders, wherever they lie (a server that drops its
  // rights keeps them below the system's temporary folder), stay in view.
  std::vector<std::string> kept = {BuildFolder()};
  for (const char* kind : {"apache", "scripted", "tinyproxy", "pyftpd"}) {
    std::error_code error;
    kept.push_back(fs::canonical(servers / kind, error).string());
    ASSERT_FALSE(error) << kind << ": " << error.message();
  }
  PrivateLiveFoldersC live(kept);
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  const std::string listener = "http://127.0.0.1:" + listenerPort;
  const std::string tinyproxy = "http://127.0.0.1:" + tinyproxyPort;
  struct CaseT {
    const char* name;
    const char* sudoUid;   // null: unset
    const char* loginUid;  // the run's own
    const char* variable;  // the proxy setting
    bool ftp;              // an FTP location, else Apache's folder asking for Basic
    std::string why;       // why the setting is left out; empty: root's own, kept
  } const cases[] = {
      {"sudo -E, http_proxy", "1000", "4294967295", "http_proxy", false, "SUDO_UID is 1000"},
      {"su, ftp_proxy", nullptr, "1000", "ftp_proxy", true, "the login uid is 1000"},
      {"su, ALL_PROXY", nullptr, "1000", "ALL_PROXY", false, "the login uid is 1000"},
      {"root's login session, http_proxy", nullptr, "0", "http_proxy", false, ""},
      {"a service, http_proxy", nullptr, "4294967295", "http_proxy", false, ""},
  };
  int row = 0;
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = "rootproxy-" + std::to_string(getpid()) + "-" + std::to_string(++row);
    const RowFolderT folder = MakeRowFolder(c.ftp, tag);
    const std::string proxy = c.why.empty() ? tinyproxy : listener;
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = proxyhost\n");
    // What a machine folder says of the login uid has no say.
    machine.Write("proc/self/loginuid", "0\n");
    EnvironmentT environment = {{"SUDO_UID", std::nullopt}, {c.variable, proxy}};
    if (c.sudoUid != nullptr) environment[0].second = c.sudoUid;
    if (!c.why.empty()) environment.emplace_back("WY_MACHINE", std::nullopt);
    for (const char* name : {"http_proxy", "ftp_proxy", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY", "FTP_PROXY"}) {
      if (std::string(name) != c.variable) environment.emplace_back(name, std::nullopt);
    }
    std::error_code error;
    fs::remove(kLiveRootLog, error);
    std::vector<std::string> options = {"UploadLocation=" + folder.location,
                                        "Upload=True",
                                        "NetworkSense=False",
                                        "UploadCurl=True",
                                        "NetworkTimeout=20",
                                        "Hardware=False",
                                        "WMI=False"};
    options.insert(options.end(), folder.login.begin(), folder.login.end());
    const int exitCode = RunWytrack(machine.Path(), options, 0, environment, c.loginUid);
    if (exitCode == 125) GTEST_SKIP() << "the login uid cannot be set here";
    const std::string log =
        ReadWholeFile(c.why.empty() ? machine.Path() + "/temp/Tessvale/tracker.log" : kLiveRootLog);
    const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
    EXPECT_EQ(exitCode, 0) << output << "\n" << log;
    EXPECT_NE(log.find("Upload successful"), std::string::npos) << log;
    // The inventory reached its location whole.
    const std::vector<fs::path> stored = FilesIn(folder.path / "Inventories");
    EXPECT_EQ(stored.size(), 1u) << log;
    if (stored.size() == 1) {
      EXPECT_EQ(DocumentElement(Gunzip(stored[0].string())), "Inventory");
    }
    const std::string listened = ReadWholeFile((servers / "scripted" / "requests.log").string());
    const std::string proxied = ReadWholeFile((servers / "tinyproxy" / "server.log").string());
    const std::string leftOut = LeftOutLine(c.variable, proxy, "libcurl", c.why);
    if (!c.why.empty()) {
      EXPECT_EQ(listened.find(tag), std::string::npos) << listened;
      EXPECT_NE(log.find(leftOut), std::string::npos) << log;
      EXPECT_FALSE(fs::exists(machine.Path() + "/temp"));
    } else {
      EXPECT_NE(proxied.find(tag), std::string::npos) << proxied;
      EXPECT_EQ(log.find("does not pass the environment's " + std::string(c.variable)),
                std::string::npos)
          << log;
    }
    fs::remove_all(folder.path, error);
  }
}

// The own network stack's proxy (UploadProxy) is left out for the hosts
// the string value no_proxy of Launcher\CurrentVersion names (as the
// README's table says), in no_proxy's form: a host, an address, a host or
// address with the only port it stands for. The proxy here refuses every
// connection, so a run through it fails naming it, and one past it
// delivers.
TEST(WytrackUpload, TheOwnStacksProxyIsLeftOutForTheHostsItsExclusionsName) {
  const std::string apachePort = ServerState("apache")["http"];
  ASSERT_FALSE(apachePort.empty()) << "the Apache test server is not running";
  const RefusedPortC refused;
  ASSERT_NE(refused.port, 0);
  const std::string proxy = "127.0.0.1:" + std::to_string(refused.port);
  const fs::path htdocs = fs::path(WY_NET_SERVERS) / "apache" / "htdocs";
  const struct {
    const char* name;
    std::string exclusions;  // none: no value
    bool direct;
  } rows[] = {
      {"no exclusions", "", false},
      {"the server's address", "127.0.0.1", true},
      {"a list naming the server with its port", "other.invalid;127.0.0.1:" + apachePort, true},
      {"the server's address on another port", "127.0.0.1:1", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string tag =
        "noproxy-" + std::to_string(getpid()) + "-" + std::to_string(&row - rows);
    MakeServerFolder(htdocs, tag + "/Inventories");
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = directhost\n");
    if (!row.exclusions.empty()) {
      machine.Write("registry/HKLM.reg",
                    "Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\"
                    "Launcher\\CurrentVersion]\r\n"
                    "\"no_proxy\"=\"" +
                        row.exclusions + "\"\r\n");
    }
    const int exitCode = RunWytrack(
        machine.Path(),
        {"UploadLocation=http://127.0.0.1:" + apachePort + "/" + tag + "/", "Upload=True",
         "NetworkSense=False", "Hardware=False", "UploadProxy=http://" + proxy + "/"});
    const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
    const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
    EXPECT_EQ(exitCode, row.direct ? 0 : 1) << output << log;
    EXPECT_EQ(FilesIn(htdocs / tag / "Inventories").size(), row.direct ? 1u : 0u) << log;
    if (!row.direct) {
      EXPECT_NE(output.find(proxy), std::string::npos) << output;
    }
    std::error_code error;
    fs::remove_all(htdocs / tag, error);
  }
}

// Starts the scripted HTTP server (tests/servers/scripted.py) on address
// and port, its requests.log in folder, and waits until it takes a
// connection; 0 when it did not. For a child with a network of its own:
// the server ends with it.
pid_t StartScriptedServer(const std::string& folder, const std::string& address, int port) {
  const pid_t server = fork();
  if (server == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string script = std::string(WY_SOURCE_DIR) + "/tests/servers/scripted.py";
    const std::string http = std::to_string(port);
    const std::string socks = std::to_string(port + 1);
    execlp("python3", "python3", script.c_str(), "serve", folder.c_str(), http.c_str(),
           socks.c_str(), address.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (server < 0) return 0;
  for (int i = 0; i < 400; ++i) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    const bool taken = connect(probe, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    close(probe);
    if (taken) return server;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  return 0;
}

// Root's environment as another account may leave it holds LOCALDOMAIN,
// the search domain with which a short host name is completed: the
// location's "inv" would become that account's "inv.elsewhere.test", and
// the upload with its password would go where that name leads. In
// namespaces of the test's own, the name server answers "inv" with
// 127.0.0.1 (the location's server) and "inv.elsewhere.test" with
// 127.0.0.2 (that account's listener). Root's run (on the live machine,
// in folders of the test's own: it takes no machine folder from that
// environment either) sends that listener nothing, on the own stack and on
// libcurl's path; root's own setting (its login session's) still completes
// the name.
TEST(WytrackUpload, ARootRunCompletesNoShortNameWithASearchDomainAnotherAccountLeft) {
  TempTreeC folder("wy-search-domain");
  folder.MakeDirectory("server");
  folder.MakeDirectory("listener");
  struct CaseT {
    const char* name;
    const char* sudoUid;   // null: unset
    const char* loginUid;  // the run's own
    bool curl;
    std::string why;  // why LOCALDOMAIN is left out; empty: root's own, kept
  } const cases[] = {
      {"sudo -E, own stack", "1000", "4294967295", false, "SUDO_UID is 1000"},
      {"su, libcurl", nullptr, "1000", true, "the login uid is 1000"},
      {"root's login session, own stack", nullptr, "0", false, ""},
  };
  constexpr int kPort = 18080;
  std::vector<std::string> logs(std::size(cases));
  PrivateNameServerChildC child(folder.Root(), [&]() -> std::string {
    PrivateLiveFoldersC live({BuildFolder(), folder.Root()});
    if (!live.Why().empty()) return "no private folders: " + live.Why();
    const pid_t server = StartScriptedServer(folder.Path("server"), "127.0.0.1", kPort);
    const pid_t listener = StartScriptedServer(folder.Path("listener"), "127.0.0.2", kPort);
    if (server == 0 || listener == 0) return "the scripted servers did not start";
    std::string report;
    int row = 0;
    for (const CaseT& c : cases) {
      const std::string tag = "search-" + std::to_string(++row);
      TempMachineFolderC machine;
      machine.Write("machine.ini", "[machine]\nhost_name = searchhost\n");
      EnvironmentT environment = {{"SUDO_UID", std::nullopt},
                                  {"LOCALDOMAIN", "elsewhere.test"},
                                  {"RES_OPTIONS", std::nullopt}};
      if (c.sudoUid != nullptr) environment[0].second = c.sudoUid;
      if (!c.why.empty()) environment.emplace_back("WY_MACHINE", std::nullopt);
      for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
        environment.emplace_back(name, std::nullopt);
      }
      const int exitCode = RunWytrack(
          machine.Path(),
          {"UploadLocation=http://inv:" + std::to_string(kPort) + "/" + tag + "/", "Upload=True",
           "NetworkSense=False", std::string("UploadCurl=") + (c.curl ? "True" : "False"),
           "UploadUser=inv", "UploadPassword=r00t's s3cret", "NetworkTimeout=20", "Hardware=False",
           "WMI=False"},
          0, environment, c.loginUid);
      if (exitCode == 125) return std::string("no login uid can be set");
      const std::string log = ReadWholeFile(
          c.why.empty() ? machine.Path() + "/temp/Tessvale/tracker.log" : kLiveRootLog);
      std::error_code error;
      fs::remove(kLiveRootLog, error);
      const auto count = [&](const char* which) {
        std::istringstream lines(ReadWholeFile(folder.Path(std::string(which) + "/requests.log")));
        int puts = 0;
        for (std::string line; std::getline(lines, line);) {
          if (line.find(tag) != std::string::npos && line.find("\"PUT ") != std::string::npos) {
            ++puts;
          }
        }
        return puts;
      };
      const std::string leftOut =
          LeftOutLine("LOCALDOMAIN", "elsewhere.test", "the C library's resolver, c-ares", c.why);
      report += std::string(c.name) + ": exit " + std::to_string(exitCode) + ", server PUTs " +
                std::to_string(count("server")) + ", listener PUTs " +
                std::to_string(count("listener")) + ", " +
                (log.find(leftOut) != std::string::npos ? "left out" : "kept") + "\n";
    }
    kill(server, SIGKILL);
    kill(listener, SIGKILL);
    waitpid(server, nullptr, 0);
    waitpid(listener, nullptr, 0);
    return report;
  });
  const std::optional<std::string> report = child.Report(600);
  if (!report && child.Why().rfind("no namespaces", 0) == 0) GTEST_SKIP() << child.Why();
  if (!report && child.Why().rfind("not root", 0) == 0) GTEST_SKIP() << child.Why();
  ASSERT_TRUE(report) << child.Why();
  if (report->rfind("no private folders", 0) == 0 || report->rfind("no login uid", 0) == 0) {
    GTEST_SKIP() << *report;
  }
  std::string expected;
  for (const CaseT& c : cases) {
    expected += std::string(c.name) + ": exit 0, " +
                (c.why.empty() ? "server PUTs 0, listener PUTs 1, kept"
                               : "server PUTs 1, listener PUTs 0, left out") +
                "\n";
  }
  EXPECT_EQ(*report, expected) << ReadWholeFile(folder.Path("queries.log"));
}

// Accounts whose names differ only in a separator, a colon or the
// character that stands for them ("ann/b" and "ann_b"), running in one
// second, each deliver a file of their own: none replaces another's. A
// colon makes no folder, and a "#" or "?" before it does not cut the name
// short on libcurl's way: every file arrives whole, in the location's own
// "Inventories" folder, under the name its account gives.
TEST(WytrackUpload, DifferentAccountNamesArriveAsDifferentFiles) {
  const std::string apachePort = ServerState("apache")["http"];
  ASSERT_FALSE(apachePort.empty()) << "the Apache test server is not running";
  const fs::path htdocs = fs::path(WY_NET_SERVERS) / "apache" / "htdocs";
  TempTreeC local("wy-upload-dest");
  struct CaseT {
    const char* name;
    std::string location;  // the folder of the location, with its last "/"
    fs::path stored;       // where that folder is
    bool curl;
  };
  const std::string tag = "apart-" + std::to_string(getpid());
  const std::string http = "http://127.0.0.1:" + apachePort + "/" + tag + "/";
  const CaseT cases[] = {
      {"a local folder, own stack", "file://" + local.Root() + "/", fs::path(local.Root()), false},
      {"WebDAV, own stack", http, htdocs / tag, false},
      {"WebDAV, libcurl", http, htdocs / tag, true},
  };
  // Each account's name, and how its files' names begin.
  const std::pair<const char*, const char*> accounts[] = {
      {"ann/b", "ann%2Fb on apart at "},     {"ann_b", "ann_b on apart at "},
      {"ann\\b", "ann%5Cb on apart at "},    {"ann:b", "ann%3Ab on apart at "},
      {"ann#x:b", "ann#x%3Ab on apart at "}, {"ann?x:b", "ann?x%3Ab on apart at "},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code error;
    fs::remove_all(c.stored / "Inventories", error);
    // The folder is there already (libcurl makes none).
    if (c.stored.string().starts_with(htdocs.string())) {
      MakeServerFolder(htdocs, tag + "/Inventories");
    }
    // The accounts' runs start together, each over a machine of its own.
    std::vector<std::unique_ptr<TempMachineFolderC>> machines;
    std::vector<pid_t> runs;
    for (const auto& [account, prefix] : accounts) {
      machines.push_back(std::make_unique<TempMachineFolderC>());
      machines.back()->Write("machine.ini", "[machine]\nhost_name = apart\n");
      runs.push_back(
          StartWytrack(machines.back()->Path(),
                       {"UploadLocation=" + c.location, "Upload=True", "NetworkSense=False",
                        std::string("UploadCurl=") + (c.curl ? "True" : "False"),
                        std::string("UserName=") + account, "DateTime=20261216T000000"}));
    }
    std::string logs;
    for (size_t i = 0; i < runs.size(); ++i) {
      const int exitCode = WaitForWytrack(runs[i]);
      const std::string log = ReadWholeFile(machines[i]->Path() + "/temp/Tessvale/tracker.log");
      EXPECT_EQ(exitCode, 0) << accounts[i].first << "\n" << log;
      logs += log;
    }
    std::vector<std::string> names;
    for (const fs::path& file : FilesIn(c.stored)) {
      EXPECT_EQ(file.parent_path(), c.stored / "Inventories") << file;
      EXPECT_EQ(DocumentElement(Gunzip(file.string())), "Inventory") << file;
      names.push_back(file.filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> prefixes;
    for (const auto& [account, prefix] : accounts) prefixes.push_back(prefix);
    std::sort(prefixes.begin(), prefixes.end());
    ASSERT_EQ(names.size(), prefixes.size()) << logs;
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_TRUE(names[i].starts_with(prefixes[i]) && names[i].ends_with(".wyi.gz"))
          << names[i] << " for " << prefixes[i];
    }
  }
  std::error_code error;
  fs::remove_all(htdocs / tag, error);
}

namespace {

// The locations the test below delivers to, each a test of its own.
enum class RuleKindT { kFile, kWebDav, kFtp };
struct RuleLocationT {
  const char* name;
  RuleKindT kind;
  bool curl;
};
const RuleLocationT kRuleLocations[] = {
    {"a local folder, own stack", RuleKindT::kFile, false},
    {"a local folder, libcurl", RuleKindT::kFile, true},
    {"WebDAV, own stack", RuleKindT::kWebDav, false},
    {"WebDAV, libcurl", RuleKindT::kWebDav, true},
    {"FTP, own stack", RuleKindT::kFtp, false},
    {"FTP, libcurl", RuleKindT::kFtp, true},
};
void PrintTo(const RuleLocationT& location, std::ostream* out) { *out << location.name; }

class WytrackUploadRuleFolder : public testing::TestWithParam<RuleLocationT> {};

}  // namespace

// An account's name in the folder part of the inventory rule (a domain
// account "CORP\ann", or one that climbs out with "../" twenty times into a
// folder of its choice) is one folder, the same where the run queues its
// file and where the upload reads it: the file arrives at the location in
// that one folder, on both paths, in a local folder, over WebDAV and over
// FTP, and the folder the name would climb to is neither read nor emptied
// (its "*.wyi.gz" files stay, and none reaches the location).
TEST_P(WytrackUploadRuleFolder, ANameInARulesFolderIsOneFolderWhereTheFileWaitsAndWhereItArrives) {
  const std::string apachePort = ServerState("apache")["http"];
  const std::string ftpPort = ServerState("pyftpd")["ftp"];
  ASSERT_FALSE(apachePort.empty()) << "the Apache test server is not running";
  ASSERT_FALSE(ftpPort.empty()) << "the FTP test server is not running";
  const fs::path servers(WY_NET_SERVERS);
  const std::string ftpPassword = ReadWholeFile((servers / "pyftpd" / "password").string());
  const std::string tag = "rulename-" + std::to_string(getpid());
  TempTreeC outside("wy-outside");
  std::string climb;
  for (int i = 0; i < 20; ++i) climb += "../";
  climb += outside.Root().substr(1);
  // The name as one folder: each "/" and "\" escaped.
  const auto component = [](const std::string& name) {
    std::string escaped;
    for (const char c : name) {
      escaped += c == '/' ? "%2F" : c == '\\' ? "%5C" : std::string(1, c);
    }
    return escaped;
  };
  const RuleLocationT& l = GetParam();
  for (const std::string& account : {std::string("CORP\\ann"), climb}) {
    SCOPED_TRACE(std::string(l.name) + ", " + account);
    // Every row runs, whichever failed before.
    [&] {
      const std::string folder = component(account);
      // What the folder the name would climb to holds.
      const std::map<std::string, std::string> planted = {{"a (Full).wyi.gz", "not the run's"},
                                                          {"b.wyi.gz", "nor this"}};
      for (const auto& [name, bytes] : planted) outside.WriteFile(name, bytes);
      TempTreeC local("wy-upload-dest");
      const fs::path stored = l.kind == RuleKindT::kFile     ? fs::path(local.Root())
                              : l.kind == RuleKindT::kWebDav ? servers / "apache" / "htdocs" / tag
                                                             : servers / "pyftpd" / "root" / tag;
      std::error_code error;
      fs::remove_all(stored, error);
      if (l.kind == RuleKindT::kFtp) {
        fs::create_directories(stored);
        ASSERT_EQ(chmod(stored.c_str(), 0777), 0);
      }
      // libcurl makes no folder at the location.
      if (l.curl) {
        if (l.kind == RuleKindT::kWebDav) {
          MakeServerFolder(servers / "apache" / "htdocs", tag + "/Inventories/" + folder);
        } else {
          fs::create_directories(stored / "Inventories" / folder);
          for (const fs::path& made : {stored / "Inventories", stored / "Inventories" / folder}) {
            ASSERT_EQ(chmod(made.c_str(), 0777), 0);
          }
        }
      }
      std::string settings = "\"Priority\"=\"1\"\r\n";
      if (l.kind == RuleKindT::kFile) {
        settings += "\"Protocol\"=\"file\"\r\n\"Directory\"=\"" + local.Root() + "\"\r\n";
      } else {
        settings += std::string("\"Protocol\"=\"") + (l.kind == RuleKindT::kFtp ? "ftp" : "http") +
                    "\"\r\n\"Host\"=\"127.0.0.1\"\r\n\"Port\"=\"" +
                    (l.kind == RuleKindT::kFtp ? ftpPort : apachePort) + "\"\r\n\"Directory\"=\"" +
                    tag + "\"\r\n";
      }
      std::vector<std::string> options = {
          "Upload=True", "NetworkSense=False",
          std::string("UploadCurl=") + (l.curl ? "True" : "False"), "UserName=" + account,
          "Inventory=$(ServerLocation)/Inventories/$(UserId)/$(UserId) on $(MachineId) at "
          "$(DateTime) ($(Generation)).wyi"};
      if (l.kind == RuleKindT::kFtp) {
        // The location's stored password does not decrypt: the one given
        // here stays.
        settings += "\"Password\"=\"!A2AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\"\r\n";
        options.push_back("UploadUser=wyup");
        options.push_back("UploadPassword=" + ftpPassword);
      }
      TempMachineFolderC machine;
      machine.Write("machine.ini", "[machine]\nhost_name = rulehost\n");
      machine.Write("registry/upload.reg",
                    "Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\"
                    "Common\\UploadSettings\\main]\r\n" +
                        settings + "\r\n");
      const int exitCode = RunWytrack(machine.Path(), options);
      const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
      EXPECT_EQ(exitCode, 0) << ReadWholeFile(machine.Path() + "/wytrack.out") << log;
      // The folder outside kept what it held, and sent none of it.
      for (const auto& [name, bytes] : planted) {
        EXPECT_EQ(ReadWholeFile(outside.Path(name)), bytes) << name << "\n" << log;
      }
      EXPECT_EQ(FilesIn(outside.Root()).size(), planted.size()) << log;

      // The inventory arrived, in the name's one folder (the same on every
      // path: an FTP location's path is decoded once, as libcurl decodes
      // it), and nothing else.
      const std::vector<fs::path> arrived = FilesIn(stored);
      ASSERT_EQ(arrived.size(), 1u) << log;
      EXPECT_EQ(arrived[0].parent_path(), stored / "Inventories" / folder);
      EXPECT_TRUE(arrived[0].filename().string().starts_with(folder + " on rulehost at "))
          << arrived[0];
      EXPECT_EQ(DocumentElement(Gunzip(arrived[0].string())), "Inventory") << arrived[0];
      // It waited in that folder, which the upload emptied.
      const fs::path queue = fs::path(machine.Path()) /
                             "ProgramData/Tessvale Corp/Tessvale/Common/Uploads/Inventories";
      EXPECT_EQ(FilesIn(queue), std::vector<fs::path>{}) << log;
    }();
  }
  std::error_code error;
  fs::remove_all(servers / "apache" / "htdocs" / tag, error);
  fs::remove_all(servers / "pyftpd" / "root" / tag, error);
}

INSTANTIATE_TEST_SUITE_P(Row, WytrackUploadRuleFolder, testing::ValuesIn(kRuleLocations),
                         [](const testing::TestParamInfo<RuleLocationT>& row) {
                           return WordsAsTestName(row.param.name);
                         });

// The folders a test's private live folders keep in view for a run
// that asks the GSSAPI server and the realm: the build and theirs.
std::vector<std::string> KeptForNegotiate() {
  std::vector<std::string> kept = {BuildFolder()};
  for (const char* kind : {"apache_gss", "realm"}) {
    std::error_code error;
    kept.push_back(fs::canonical(fs::path(WY_NET_SERVERS) / kind, error).string());
    EXPECT_FALSE(error) << kind << ": " << error.message();
  }
  return kept;
}

// The realm's configuration without its own cache (so Kerberos takes its
// default, /tmp/krb5cc_<uid>), written into folder for every account to
// read; its path.
std::string WithKerberosDefaultCache(const TempTreeC& folder) {
  std::string conf = ReadWholeFile(std::string(WY_NET_SERVERS) + "/realm/krb5.conf");
  const size_t named = conf.find("default_ccache_name");
  EXPECT_NE(named, std::string::npos);
  if (named != std::string::npos) conf.erase(named, conf.find('\n', named) + 1 - named);
  EXPECT_EQ(chmod(folder.Root().c_str(), 0755), 0);
  const std::string path = folder.WriteFile("krb5.conf", conf);
  EXPECT_EQ(chmod(path.c_str(), 0644), 0);
  return path;
}

// Root's default ticket cache lies in the shared /tmp ("/tmp/krb5cc_0"
// where krb5.conf names no other): another account's FIFO there is not
// opened. The run as root says it does not use that cache and ends within
// its bounds, whoever holds the FIFO's other end, when the location asks
// for Negotiate.
TEST(WytrackUpload, ARootRunDoesNotWaitOnAFifoInPlaceOfItsDefaultTicketCache) {
  if (geteuid() != 0) GTEST_SKIP() << "only a run as root takes root's default ticket cache";
  const std::string gssPort = ServerState("apache_gss")["http"];
  ASSERT_FALSE(gssPort.empty()) << "the Apache GSSAPI test server is not running";
  PrivateLiveFoldersC live(KeptForNegotiate());
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  TempTreeC folder("wy-krb5");
  const std::string conf = WithKerberosDefaultCache(folder);
  // Another account's FIFO at root's default cache, with nobody at its
  // other end.
  const pid_t maker = fork();
  if (maker == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    _exit(mkfifo("/tmp/krb5cc_0", 0666) == 0 ? 0 : 4);
  }
  int made = 0;
  ASSERT_EQ(waitpid(maker, &made, 0), maker);
  ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0) << made;
  for (const bool curl : {false, true}) {
    SCOPED_TRACE(curl ? "libcurl" : "own stack");
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = fifohost\n");
    const pid_t run = StartWytrack(machine.Path(),
                                   {"UploadLocation=http://127.0.0.1:" + gssPort +
                                        "/negotiate/fifo-" + std::to_string(getpid()) + "/",
                                    "Upload=True", "NetworkSense=False", "NetworkTimeout=5",
                                    std::string("UploadCurl=") + (curl ? "True" : "False")},
                                   0,
                                   {{"KRB5_CONFIG", conf},
                                    {"KRB5CCNAME", std::nullopt},
                                    {"KRB5RCACHETYPE", "none"},
                                    {"SUDO_UID", std::nullopt}});
    ASSERT_GT(run, 0);
    int status = 0;
    bool ended = false;
    ended = WaitOnRunClock([&] { return waitpid(run, &status, WNOHANG) == run; },
                           std::chrono::seconds(60));
    if (!ended) {
      kill(run, SIGKILL);
      waitpid(run, &status, 0);
    }
    const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
    const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
    EXPECT_TRUE(ended) << "the run still waited after 60 s\n" << output << log;
    const std::string line =
        "does not use the Kerberos ticket cache 'FILE:/tmp/krb5cc_0' (Kerberos' default): "
        "'/tmp/krb5cc_0' is a FIFO, not a plain file";
    EXPECT_NE(output.find(line), std::string::npos) << output;
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
  unlink("/tmp/krb5cc_0");
}

// An account's own run judges its default ticket cache as root's is
// judged: another account's FIFO at "/tmp/krb5cc_<its uid>" holds none of
// its runs (it says it does not use it and ends), and another account's
// valid cache there logs it in as no one (the upload is refused, where it
// went as that account's principal), on both paths. In a /tmp of the
// test's own.
TEST(WytrackUpload, AnAccountsRunTakesNoOtherAccountsFileAtItsDefaultTicketCache) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as two other accounts";
  constexpr uid_t kVictim = 65534;
  constexpr uid_t kOther = 65533;
  const std::string gssPort = ServerState("apache_gss")["http"];
  ASSERT_FALSE(gssPort.empty()) << "the Apache GSSAPI test server is not running";
  // The realm's ticket (of its first user).
  const std::string ticket = ReadWholeFile(std::string(WY_NET_SERVERS) + "/realm/ccache");
  ASSERT_FALSE(ticket.empty()) << "the test realm has no ticket cache";
  PrivateLiveFoldersC live(KeptForNegotiate());
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  TempTreeC folder("wy-krb5");
  const std::string conf = WithKerberosDefaultCache(folder);
  const std::string cache = "/tmp/krb5cc_" + std::to_string(kVictim);
  const struct CaseT {
    const char* name;
    bool fifo;  // else the other account's ticket
    std::string why;
  } cases[] = {
      {"another account's FIFO", true, "'" + cache + "' is a FIFO, not a plain file"},
      {"another account's ticket", false, "'" + cache + "' belongs to uid 65533, not to uid 65534"},
  };
  for (const CaseT& c : cases) {
    for (const bool curl : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (curl ? ", libcurl" : ", own stack"));
      unlink(cache.c_str());
      const pid_t maker = fork();
      if (maker == 0) {
        if (setgid(kOther) != 0 || setuid(kOther) != 0) _exit(3);
        if (c.fifo) _exit(mkfifo(cache.c_str(), 0666) == 0 ? 0 : 4);
        const int fd = open(cache.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        _exit(fd >= 0 &&
                      write(fd, ticket.data(), ticket.size()) == static_cast<ssize_t>(ticket.size())
                  ? 0
                  : 5);
      }
      int made = 0;
      ASSERT_EQ(waitpid(maker, &made, 0), maker);
      ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0) << made;
      ASSERT_EQ(chmod(cache.c_str(), 0644 | (c.fifo ? 0022 : 0)), 0);
      // The account's machine folder, its home and its temporary folder.
      TempMachineFolderC machine;
      const std::string home = "home/" + std::to_string(kVictim);
      machine.Write("machine.ini",
                    "[machine]\nhost_name = cachehost\n[users]\nnobody = 65534\n"
                    "[folders]\ntemp = " +
                        home + "/temp\n");
      machine.Write("wytrack.out", "");
      ASSERT_EQ(chmod(machine.Path().c_str(), 0755), 0);
      ASSERT_EQ(mkdir((machine.Path() + "/home").c_str(), 0755), 0);
      ASSERT_EQ(mkdir((machine.Path() + "/" + home).c_str(), 0700), 0);
      ASSERT_EQ(chown((machine.Path() + "/" + home).c_str(), kVictim, kVictim), 0);
      ASSERT_EQ(chown((machine.Path() + "/wytrack.out").c_str(), kVictim, kVictim), 0);
      const WytrackCommandC command(
          machine.Path(),
          {"UploadLocation=http://127.0.0.1:" + gssPort + "/negotiate/cache-" +
               std::to_string(getpid()) + "/",
           "Upload=True", "NetworkSense=False", "NetworkTimeout=5", "Hardware=False", "WMI=False",
           std::string("UploadCurl=") + (curl ? "True" : "False")},
          {{"KRB5_CONFIG", conf},
           {"KRB5CCNAME", std::nullopt},
           {"KRB5RCACHETYPE", "none"},
           {"HOME", machine.Path() + "/" + home},
           {"SUDO_UID", std::nullopt}});
      const pid_t run = fork();
      if (run == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kVictim) != 0 || setuid(kVictim) != 0) _exit(126);
        command.Exec();
      }
      ASSERT_GT(run, 0);
      const int exitCode = WaitForWytrack(run);
      const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
      const std::string log =
          ReadWholeFile(machine.Path() + "/" + home + "/temp/Tessvale/tracker.log");
      // Held by neither: the run ends, and its upload was refused (no
      // ticket is the account's).
      EXPECT_EQ(exitCode, 1) << output << log;
      const std::string line = "This run does not use the Kerberos ticket cache 'FILE:" + cache +
                               "' (Kerberos' default): " + c.why;
      EXPECT_NE(output.find(line), std::string::npos) << output;
      EXPECT_NE(log.find(line), std::string::npos) << log;
      EXPECT_EQ(log.find("Upload successful"), std::string::npos) << log;
    }
  }
  unlink(cache.c_str());
}

}  // namespace

namespace {

// The rows of the table below, each a test of its own (ctest gives each
// row's run its time, and names the row that fails).
const char* const kWhyRows[] = {
    "no location",
    "an unknown scheme",
    "a refused port",
    "a name that does not resolve",
    "a silent host",
    "a wrong password on WebDAV",
    "no password on WebDAV",
    "no password on WebDAV, libcurl",
    "no password on WebDAV, beside an installation recorded elsewhere",
    "the credentials file's pair for https at an http location",
    "a proxy that asks who opens a tunnel",
    "a wrong password on FTP",
    "no password on FTP",
    "a wrong password on WebDAV, libcurl",
    "a wrong password on FTP, libcurl",
    "no password on FTP, libcurl",
    "no password on vsftpd",
    "no password on vsftpd, libcurl",
    "no password on proftpd",
    "no password on proftpd, libcurl",
    "an untrusted certificate",
    "a full folder on FTP",
    "a full folder on FTP, libcurl",
    "a certificate for another name",
    "a certificate for another name, libcurl",
    "a revocation list that cannot be had",
    "a revocation list that cannot be had, libcurl",
    "a revoked certificate",
    "a revoked certificate, libcurl",
    "a revoked certificate through a proxy's tunnel",
    "a revoked certificate through a proxy's tunnel, libcurl",
    "a full local folder",
};

class WytrackUploadWhy : public testing::TestWithParam<const char*> {};

}  // namespace

// A run whose upload fails says, besides the message it ends with, why on
// its standard error: one line naming the file, the server (host and port)
// and the cause a user can act on; the log's last ERROR is that line.
// (Over a name that does not resolve, with network sensing on, the cause
// is the name, not a bandwidth of 0 bps; a server that asks for a user
// name and password where the run has none for it is told so, on both
// paths, never as a refusal of one, and so is an FTP server that refuses
// the anonymous login; a password that went and was refused is told as
// refused on both paths; a proxy that asks for credentials to open a
// tunnel is named with its answer; a certificate its CA revoked, or one
// whose revocation cannot be learnt, is refused alike on both paths,
// directly and through a proxy's tunnel, before anything is sent.)
TEST_P(WytrackUploadWhy, AFailedUploadSaysWhyOnItsStandardError) {
  const std::string apachePort = ServerState("apache")["http"];
  const std::string selfSigned = ServerState("apache")["https_selfsigned"];
  const std::string ftpPort = ServerState("pyftpd")["ftp"];
  ASSERT_FALSE(apachePort.empty()) << "the Apache test server is not running";
  ASSERT_FALSE(ftpPort.empty()) << "the FTP test server is not running";
  const std::string tag = "why-" + std::to_string(getpid());
  const RefusedPortC refused;
  const SilentPortC silent;
  ASSERT_NE(silent.Port(), 0);
  const std::string refusedAt = "127.0.0.1:" + std::to_string(refused.port);
  const std::string silentAt = "127.0.0.1:" + std::to_string(silent.Port());
  const std::string apache = "127.0.0.1:" + apachePort;
  const std::string ftp = "127.0.0.1:" + ftpPort;
  // A file is named in the line as the run sent it.
  const std::string file = ".wyi.gz' was not delivered to ";
  const std::string refusedLogin = "The server refused the user name and password";
  // An FTP server without anonymous logins, to which a run without a
  // user logs in as anonymous: told as a server that asks for a pair the
  // run has none of, with the server's answer.
  const auto noLogin = [](const std::string& at) {
    return std::vector<std::string>{
        "Nothing was delivered to " + at + ": The server ftp://" + at +
            " refused the anonymous login (530 ",
        "): it asks for a user name and password, and this run has none for it: set UploadUser "
        "and UploadPassword (key Common), or give it a pair in the upload credentials file "
        "(UploadCredFile)"};
  };
  // vsftpd's port without anonymous logins, and proftpd (its own users
  // only); either may be missing on a machine.
  auto vsftpd = ServerState("vsftpd");
  auto proftpd = ServerState("proftpd");
  const std::string noAnonymous = "127.0.0.1:" + vsftpd["ftp_noanon"];
  const std::string proftp = "127.0.0.1:" + proftpd["ftp"];
  // A server that asks where the run has no pair for it: nothing was
  // refused, and the line says where the run looks for one.
  const std::string noPair =
      " answered 401 Unauthorized: it asks for a user name and password, and this run has none "
      "for it: set UploadUser and UploadPassword (key Common), or give it a pair in the upload "
      "credentials file (UploadCredFile)";
  // squid's port that asks for Basic, answering a tunnel's CONNECT with 407
  // as every request; Apache's TLS port behind it.
  const std::string squid = "127.0.0.1:" + ServerState("squid")["basic"];
  const std::string tls = "localhost:" + ServerState("apache")["https"];
  // The test CA, given as an administrator gives it (SSL_CERT_FILE): from a
  // folder of the test's own, which a run as root takes (the servers'
  // folders belong to the account they run as, so it would drop the
  // setting there).
  const std::string wrongName = ServerState("apache")["https_wrongname"];
  ASSERT_FALSE(wrongName.empty()) << "the Apache test server has no port for another name";
  const TempTreeC caFolder("wy-ca");
  const EnvironmentT withCa = {
      {"SSL_CERT_FILE", caFolder.WriteFile("ca.pem", ReadWholeFile(std::string(WY_NET_SERVERS) +
                                                                   "/apache/certs/ca.pem"))}};
  const std::string misnamed = "127.0.0.1:" + wrongName;
  // An FTP server whose folder is full: every STOR is answered 452.
  const std::string fullPort = ServerState("ftpscript")["full"];
  ASSERT_FALSE(fullPort.empty()) << "the scripted FTP server is not running";
  const std::string full = "127.0.0.1:" + fullPort;
  const std::string noRoom =
      "The server " + full +
      " has no room for the file: its folder is full or over its quota (it answered \"452 "
      "Insufficient storage space in system\")";
  // Both names: the certificate's and the host the location asked for.
  const std::string namesBoth = "The server's certificate names wrong.invalid, not 127.0.0.1";
  // A certificate whose revocation list (a closed port) cannot be had.
  const std::string offline = "localhost:" + ServerState("apache")["https_offline"];
  const std::string unreached =
      "The revocation of the server's certificate could not be checked: its revocation list "
      "could not be had from http://127.0.0.1:1/ca.crl";
  // A certificate its CA revoked, at a folder that asks for Basic: the
  // password never goes there, nor anything else.
  const std::string revoked = "localhost:" + ServerState("apache")["https_revoked"];
  const std::string revokedFolder = "/basic/" + tag + "-revoked/";
  const std::vector<std::string> revokedLogin = {
      "UploadLocation=https://" + revoked + revokedFolder, "UploadUser=uploader",
      "UploadPassword=s3cret pass"};
  const auto with = [](std::vector<std::string> options, const std::vector<std::string>& more) {
    options.insert(options.end(), more.begin(), more.end());
    return options;
  };
  const std::string tinyproxy = "127.0.0.1:" + ServerState("tinyproxy")["proxy"];
  EnvironmentT throughTinyproxy = withCa;
  throughTinyproxy.push_back({"https_proxy", "http://" + tinyproxy});
  struct RowT {
    std::string name;
    std::vector<std::string> options;
    std::vector<std::string> said;  // parts of one line of the standard error
    EnvironmentT environment = {};
    std::string credentials = {};  // the credentials file's bytes; empty: none
    std::string unasked = {};      // what no request that reached Apache may hold
    std::string unavailable = {};  // why the row's server is missing; empty: it is there
    std::string hklm = {};         // the machine's hive; empty: none
  };
  // An installation recorded in another folder, which still holds its
  // program: the run is not the installation's, and reads none of its
  // settings.
  const TempTreeC elsewhere("wy-installed");
  const std::string installed = elsewhere.Path("bin") + "/";
  elsewhere.WriteFile("bin/wytrack", "#!/bin/sh\n");
  ASSERT_EQ(chmod((installed + "wytrack").c_str(), 0755), 0);
  const std::string program = WY_WYTRACK_PATH;
  const std::string programFolder = program.substr(0, program.rfind('/'));
  std::vector<RowT> rows = {
      {"no location",
       {"UploadLocation="},
       {"No upload location is configured: set UploadLocation"}},
      {"an unknown scheme",
       {"UploadLocation=gopher://127.0.0.1:7070/in/"},
       {"Nothing was delivered to 127.0.0.1:7070: ", "The scheme 'gopher' is not one"}},
      {"a refused port",
       {"UploadLocation=http://" + refusedAt + "/in/"},
       {file + refusedAt + ": ", "refused"}},
      {"a name that does not resolve",
       {"UploadLocation=http://no-such-host.invalid/in/", "NetworkSense=True"},
       {"no-such-host.invalid:80: ", "The name no-such-host.invalid could not be resolved"}},
      {"a silent host",
       {"UploadLocation=http://" + silentAt + "/in/", "NetworkTimeout=2"},
       {file + silentAt + ": "}},
      {"a wrong password on WebDAV",
       {"UploadLocation=http://" + apache + "/basic/" + tag + "/", "UploadUser=uploader",
        "UploadPassword=not-the-password"},
       {file + apache + ": ", refusedLogin}},
      {"no password on WebDAV",
       {"UploadLocation=http://" + apache + "/basic/" + tag + "/"},
       {file + apache + ": The server http://" + apache + noPair}},
      {"no password on WebDAV, libcurl",
       {"UploadLocation=http://" + apache + "/basic/" + tag + "/", "UploadCurl=True"},
       {file + apache + ": The server http://" + apache + noPair}},
      // The settings it names are the installation's, which the run reads
      // none of: what it lacks, and what to run instead.
      {"no password on WebDAV, beside an installation recorded elsewhere",
       {"UploadLocation=http://" + apache + "/basic/" + tag + "/"},
       {file + apache + ": The server http://" + apache +
        " answered 401 Unauthorized: it asks for a user name and password, and this run has none "
        "for it; this program's folder '" +
        programFolder + "' is not the agent's installation, which the registry records as '" +
        installed +
        "', and the run reads none of the installation's settings (UploadUser, UploadPassword and "
        "UploadCredFile among them): run '" +
        installed + "wytrack', or make this folder the installation with '" + programFolder +
        "/wyrecord' as root"},
       {},
       {},
       {},
       {},
       "Windows Registry Editor Version 5.00\r\n\r\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale]\r\n"
       "\"QXMRInstallDir\"=\"" +
           installed + "\"\r\n\r\n"},
      // The pair names https, which an http location (as one typed
      // without its scheme is) is not.
      {"the credentials file's pair for https at an http location",
       {"UploadLocation=http://" + apache + "/basic/" + tag + "/"},
       {file + apache + ": The server http://" + apache + noPair},
       {},
       CredentialPair("uploader", "https://127.0.0.1", "s3cret pass")},
      {"a proxy that asks who opens a tunnel",
       {"UploadLocation=https://" + tls + "/in/", "UploadProxy=http://" + squid + "/"},
       {file + tls + ": The proxy " + squid +
        " answered 407 Proxy Authentication Required to the tunnel to " + tls +
        ": it asks for credentials, and the own network stack gives a tunnel's proxy none; with "
        "UploadCurl set to True the upload goes by libcurl, which sends the proxy the user and "
        "password in the address of https_proxy"},
       withCa},
      // The login comes before any file.
      {"a wrong password on FTP",
       {"UploadLocation=ftp://" + ftp + "/" + tag + "/", "UploadUser=wyup",
        "UploadPassword=not-the-password"},
       {"Nothing was delivered to " + ftp + ": " + refusedLogin}},
      {"no password on FTP", {"UploadLocation=ftp://" + ftp + "/" + tag + "/"}, noLogin(ftp)},
      // A password that went is refused on libcurl's path as on the own
      // stack's, never told as one the run has none of.
      {"a wrong password on WebDAV, libcurl",
       {"UploadLocation=http://" + apache + "/basic/" + tag + "/", "UploadUser=uploader",
        "UploadPassword=not-the-password", "UploadCurl=True"},
       {file + apache + ": ", refusedLogin}},
      {"a wrong password on FTP, libcurl",
       {"UploadLocation=ftp://" + ftp + "/" + tag + "/", "UploadUser=wyup",
        "UploadPassword=not-the-password", "UploadCurl=True"},
       {file + ftp + ": " + refusedLogin + " (530 "}},
      {"no password on FTP, libcurl",
       {"UploadLocation=ftp://" + ftp + "/" + tag + "/", "UploadCurl=True"},
       {file + ftp + ": The server ftp://" + ftp + " refused the anonymous login (530 ",
        noLogin(ftp)[1]}},
      {"no password on vsftpd",
       {"UploadLocation=ftp://" + noAnonymous + "/" + tag + "/"},
       {noLogin(noAnonymous)[0] + "Login incorrect.)", noLogin(noAnonymous)[1]},
       {},
       {},
       {},
       vsftpd["unavailable"]},
      {"no password on vsftpd, libcurl",
       {"UploadLocation=ftp://" + noAnonymous + "/" + tag + "/", "UploadCurl=True"},
       {file + noAnonymous + ": The server ftp://" + noAnonymous +
            " refused the anonymous login (530 Login incorrect.)",
        noLogin(noAnonymous)[1]},
       {},
       {},
       {},
       vsftpd["unavailable"]},
      {"no password on proftpd",
       {"UploadLocation=ftp://" + proftp + "/" + tag + "/"},
       noLogin(proftp),
       {},
       {},
       {},
       proftpd["unavailable"]},
      {"no password on proftpd, libcurl",
       {"UploadLocation=ftp://" + proftp + "/" + tag + "/", "UploadCurl=True"},
       {file + proftp + ": The server ftp://" + proftp + " refused the anonymous login (530 ",
        noLogin(proftp)[1]},
       {},
       {},
       {},
       proftpd["unavailable"]},
      {"an untrusted certificate",
       {"UploadLocation=https://127.0.0.1:" + selfSigned + "/in/"},
       {file + "127.0.0.1:" + selfSigned + ": ", "certificate"}},
      {"a full folder on FTP",
       {"UploadLocation=ftp://" + full + "/in/", "UploadUser=u", "UploadPassword=p"},
       {file + full + ": " + noRoom}},
      {"a full folder on FTP, libcurl",
       {"UploadLocation=ftp://" + full + "/in/", "UploadUser=u", "UploadPassword=p",
        "UploadCurl=True"},
       {file + full + ": " + noRoom}},
      {"a certificate for another name",
       {"UploadLocation=https://" + misnamed + "/in/"},
       {file + misnamed + ": ", namesBoth},
       withCa},
      {"a certificate for another name, libcurl",
       {"UploadLocation=https://" + misnamed + "/in/", "UploadCurl=True"},
       {file + misnamed + ": ", namesBoth},
       withCa},
      {"a revocation list that cannot be had",
       {"UploadLocation=https://" + offline + "/in/"},
       {file + offline + ": " + unreached},
       withCa},
      {"a revocation list that cannot be had, libcurl",
       {"UploadLocation=https://" + offline + "/in/", "UploadCurl=True"},
       {file + offline + ": " + unreached},
       withCa},
      {"a revoked certificate",
       revokedLogin,
       {file + revoked + ": The certificate is revoked"},
       withCa,
       {},
       revokedFolder},
      {"a revoked certificate, libcurl",
       with(revokedLogin, {"UploadCurl=True"}),
       {file + revoked + ": The certificate is revoked"},
       withCa,
       {},
       revokedFolder},
      {"a revoked certificate through a proxy's tunnel",
       with(revokedLogin, {"UploadProxy=http://" + tinyproxy + "/"}),
       {file + revoked + ": The certificate is revoked"},
       withCa,
       {},
       revokedFolder},
      {"a revoked certificate through a proxy's tunnel, libcurl",
       with(revokedLogin, {"UploadCurl=True"}),
       {file + revoked + ": The certificate is revoked"},
       throughTinyproxy,
       {},
       revokedFolder},
  };
  // A local folder with no room: a small file system of the test's own,
  // filled (where a run as root may mount it in a namespace of its own).
  const TempTreeC small("wy-full");
  struct MountT {
    std::string at;
    ~MountT() {
      if (!at.empty()) umount2(at.c_str(), MNT_DETACH);
    }
  } mounted;
  if (std::string(GetParam()) == "a full local folder" && geteuid() == 0 &&
      unshare(CLONE_NEWNS) == 0 &&
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      mount("tmpfs", small.Root().c_str(), "tmpfs", 0, "size=8k,mode=0700") == 0) {
    mounted.at = small.Root();
    small.MakeDirectory("Inventories");
    std::ofstream(small.Path("filler")) << std::string(16384, 'x');
    rows.push_back({"a full local folder",
                    {"UploadLocation=file://" + small.Root() + "/"},
                    {file + small.Root() + "/Inventories: There is not enough space on the disk"}});
  }
  const auto found = std::find_if(rows.begin(), rows.end(), [](const RowT& row) {
    return row.name == std::string(GetParam());
  });
  if (found == rows.end() && std::string(GetParam()) == "a full local folder") {
    GTEST_SKIP() << "no small file system of the test's own can be mounted here (it takes root "
                    "and a mount namespace)";
  }
  ASSERT_NE(found, rows.end()) << GetParam();
  const RowT& row = *found;
  if (!row.unavailable.empty()) GTEST_SKIP() << row.unavailable;
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = whyhost\n");
  std::vector<std::string> options = {"Upload=True", "NetworkSense=False", "Hardware=False"};
  options.insert(options.end(), row.options.begin(), row.options.end());
  if (!row.hklm.empty()) machine.Write("registry/HKLM.reg", row.hklm);
  if (!row.credentials.empty()) {
    machine.Write("upload.cred", row.credentials);
    ASSERT_EQ(chmod((machine.Path() + "/upload.cred").c_str(), 0600), 0);
    options.push_back("UploadCredFile=" + machine.Path() + "/upload.cred");
  }
  const int exitCode = RunWytrack(machine.Path(), options, 0, row.environment);
  const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
  const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
  EXPECT_EQ(exitCode, 1) << output;
  // Nothing of the row's went where it may not.
  if (!row.unasked.empty()) {
    const std::string asked = ReadWholeFile(std::string(WY_NET_SERVERS) + "/apache/access.log");
    EXPECT_EQ(asked.find(row.unasked), std::string::npos) << asked;
  }
  const std::vector<std::string> errors = LinesStartingWith(output, "wytrack: ERROR: ");
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "wytrack: ERROR: Ferrowind could not upload the inventory."),
            errors.end())
      << output;
  // One line holds every part the row names, and it is the last.
  ASSERT_FALSE(errors.empty()) << output;
  for (const std::string& part : row.said)
    EXPECT_NE(errors.back().find(part), std::string::npos) << part << "\n" << output;
  // Nothing that misleads.
  for (const char* wrong : {"bandwidth", "Remote directory is invalid"})
    EXPECT_EQ(output.find(wrong), std::string::npos) << output;
  // The log's last ERROR ends with that line's words.
  const size_t last = log.rfind("ERROR: ");
  ASSERT_NE(last, std::string::npos) << log;
  EXPECT_TRUE(log.substr(last, log.find('\n', last) - last)
                  .ends_with(errors.back().substr(std::string("wytrack: ERROR: ").size())))
      << log;
}

INSTANTIATE_TEST_SUITE_P(Row, WytrackUploadWhy, testing::ValuesIn(kWhyRows),
                         [](const testing::TestParamInfo<const char*>& row) {
                           return WordsAsTestName(row.param);
                         });

// Failures before any server is reached name their true cause on the
// standard error, never "No upload location is configured" where one is:
// a credentials file the run cannot use (the file and what is wrong), and
// locations behind a firewall that drops ICMP with network sensing at its
// default (each location, and the setting to change).
TEST(WytrackUpload, AFailureBeforeAnyServerNamesItsCause) {
  const RefusedPortC refused;
  const std::string location = "http://127.0.0.1:" + std::to_string(refused.port) + "/in/";
  std::string random;
  uint32_t state = 7;
  for (int i = 0; i < 256; ++i) {
    state = state * 1103515245u + 12345u;
    random += static_cast<char>(state >> 24);
  }
  const struct {
    const char* name;
    std::optional<std::string> credentials;  // the credentials file's bytes
    std::vector<std::string> options;
    bool dropEchoes;
    std::string said;  // the last ERROR line, after "wytrack: ERROR: "
  } rows[] = {
      {"a missing credentials file",
       std::nullopt,
       {"UploadCredFile=$(MachineFolder)/none.cred"},
       false,
       "Nothing was delivered: The upload credentials file '$(MachineFolder)/none.cred' cannot be "
       "opened: No such file or directory"},
      {"an empty credentials file",
       std::string(),
       {"UploadCredFile=$(MachineFolder)/upload.cred"},
       false,
       "Nothing was delivered: The upload credentials file '$(MachineFolder)/upload.cred' holds "
       "no pair to use: it is empty"},
      {"random bytes as the credentials file",
       random,
       {"UploadCredFile=$(MachineFolder)/upload.cred"},
       false,
       "Nothing was delivered: The upload credentials file '$(MachineFolder)/upload.cred' holds "
       "no pair to use: none of its pairs decrypts to a user name and password: it was written "
       "with another key (UploadCredFileKey, or UploadCredFilePassPhrase and UploadCredFileIV) or "
       "is no credentials file"},
      {"locations that answer no echo",
       std::nullopt,
       {"NetworkSense=True", "UploadLocation=" + location + ";ftp://127.0.0.2/in/"},
       true,
       "No upload location answered the network check's ICMP echoes (127.0.0.1:" +
           std::to_string(refused.port) +
           ", 127.0.0.2:21), so nothing was sent: where ICMP is blocked on the way to the "
           "server, set NetworkSense to False (key Tracker\\CurrentVersion)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = causehost\n");
    if (row.credentials) {
      machine.Write("upload.cred", *row.credentials);
      ASSERT_EQ(chmod((machine.Path() + "/upload.cred").c_str(), 0600), 0);
    }
    const auto inFolder = [&machine](std::string text) {
      for (size_t at = text.find("$(MachineFolder)"); at != std::string::npos;
           at = text.find("$(MachineFolder)")) {
        text.replace(at, 16, machine.Path());
      }
      return text;
    };
    std::vector<std::string> options = {"Upload=True", "NetworkSense=False", "Hardware=False",
                                        "UploadLocation=" + location};
    for (const std::string& option : row.options) options.push_back(inFolder(option));
    const WytrackCommandC command(machine.Path(), options);
    const bool dropEchoes = row.dropEchoes;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (dropEchoes && !EnterNetworkThatDropsEchoes().empty()) _exit(125);
      command.Exec();
    }
    const int exitCode = WaitForWytrack(pid);
    if (exitCode == 125) GTEST_SKIP() << "no network namespace that drops echoes";
    const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
    EXPECT_EQ(exitCode, 1) << output;
    const std::vector<std::string> errors = LinesStartingWith(output, "wytrack: ERROR: ");
    ASSERT_FALSE(errors.empty()) << output;
    EXPECT_EQ(errors.back(), "wytrack: ERROR: " + inFolder(row.said)) << output;
  }
}

// A run as root with a machine folder, whose environment may be another
// account's (sudo -E, su, or root's own run left in the background by a
// session that has since ended, as nohup ... & and a logout leave it):
// the gate leaves WY_MACHINE out, and the run ends there with exit code 1
// and one line naming the folder and why, having inventoried, written and
// delivered nothing (it delivered the live machine's inventory to the
// location meant for the folder's and ended 0), on both paths. Root's own
// session takes the folder and delivers its inventory.
TEST(WytrackUpload, ARootRunThatCannotTakeItsMachineFolderDeliversNothingInItsPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "only a run as root leaves its machine folder out";
  ASSERT_FALSE(ServerState("apache")["http"].empty() || ServerState("pyftpd")["ftp"].empty())
      << "the test servers are not running";
  const fs::path servers = WY_NET_SERVERS;
  std::vector<std::string> kept = {BuildFolder()};
  for (const char* kind : {"apache", "pyftpd"}) {
    std::error_code error;
    kept.push_back(fs::canonical(servers / kind, error).string());
    ASSERT_FALSE(error) << kind << ": " << error.message();
  }
  // A run that took the live machine in the folder's place writes there.
  PrivateLiveFoldersC live(kept);
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  struct CaseT {
    const char* name;
    const char* sudoUid;   // null: unset
    const char* loginUid;  // the run's own
    bool detached;         // left running by a session that has ended
    bool ftp;              // an FTP location, else Apache's folder asking for Basic
    bool curl;
    std::string why;  // why the environment may be another account's; empty: root's own
  } const cases[] = {
      {"sudo -E, libcurl", "1000", "4294967295", false, false, true, "SUDO_UID is 1000"},
      {"su, own stack", nullptr, "1000", false, true, false, "the login uid is 1000"},
      {"root's own run left by a session that has ended, own stack", nullptr, "4294967295", true,
       false, false, "has ended"},
      {"root's own run left by a session that has ended, libcurl", nullptr, "4294967295", true,
       true, true, "has ended"},
      {"root's login session, libcurl", nullptr, "0", false, false, true, ""},
  };
  int row = 0;
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = "rootmachine-" + std::to_string(getpid()) + "-" + std::to_string(++row);
    const RowFolderT folder = MakeRowFolder(c.ftp, tag);
    TempMachineFolderC machine;
    machine.Write("machine.ini", "[machine]\nhost_name = folderhost\n");
    std::error_code error;
    fs::remove_all("/var/lib/tessvale", error);
    EnvironmentT environment = {{"SUDO_UID", std::nullopt}};
    if (c.sudoUid != nullptr) environment[0].second = c.sudoUid;
    std::vector<std::string> options = {"UploadLocation=" + folder.location,
                                        "Upload=True",
                                        "NetworkSense=False",
                                        std::string("UploadCurl=") + (c.curl ? "True" : "False"),
                                        "NetworkTimeout=20",
                                        "Hardware=False",
                                        "WMI=False"};
    options.insert(options.end(), folder.login.begin(), folder.login.end());
    const WytrackCommandC command(machine.Path(), options, environment);
    const size_t loginUidLength = std::strlen(c.loginUid);
    int leaderPipe[2];
    ASSERT_EQ(pipe2(leaderPipe, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      const int file = open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
      if (file < 0 ||
          write(file, c.loginUid, loginUidLength) != static_cast<ssize_t>(loginUidLength) ||
          close(file) != 0) {
        _exit(125);
      }
      if (c.detached) RunInEndedSession([&] { command.Exec(); }, leaderPipe[1]);
      command.Exec();
    }
    ASSERT_GT(pid, 0);
    close(leaderPipe[1]);
    pid_t leader = -1;
    if (c.detached && read(leaderPipe[0], &leader, sizeof leader) != sizeof leader) leader = -1;
    close(leaderPipe[0]);
    const int exitCode = WaitForWytrack(pid);
    if (exitCode == 125) GTEST_SKIP() << "the login uid cannot be set here";
    const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
    const std::vector<fs::path> stored = FilesIn(folder.path / "Inventories");
    if (c.why.empty()) {
      const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
      EXPECT_EQ(exitCode, 0) << output << "\n" << log;
      EXPECT_EQ(stored.size(), 1u) << log;
      EXPECT_NE(log.find("folderhost"), std::string::npos) << log;
    } else {
      const std::string why =
          c.detached ? "the leader of this run's session, process " + std::to_string(leader) +
                           ", has ended, so whose shell started this run cannot be told"
                     : c.why;
      EXPECT_EQ(exitCode, 1) << output;
      EXPECT_EQ(LinesStartingWith(output, "wytrack: ERROR: "),
                std::vector<std::string>{
                    "wytrack: ERROR: This run as root does not take the machine folder "
                    "WY_MACHINE='" +
                    machine.Path() + "': the environment may be another account's (" + why +
                    "), and it does not work on this machine in that folder's place; a run as "
                    "root takes a machine folder only from root's own environment (a login as "
                    "root, a service's environment, root's crontab)"})
          << output;
      EXPECT_EQ(stored, std::vector<fs::path>{});
      // Nothing inventoried or written, of the folder or of the live machine.
      EXPECT_FALSE(fs::exists(machine.Path() + "/temp"));
      EXPECT_FALSE(fs::exists("/var/lib/tessvale")) << ReadWholeFile(kLiveRootLog);
    }
    fs::remove_all(folder.path, error);
  }
}

// A run as root from another account's shell (sudo -E) takes no CA from
// it: where the server's certificate is then not trusted, the line the
// failed run ends with says that SSL_CERT_FILE was left out, and where a
// CA for a run as root goes, on both paths, not only that the chain ends
// in a root the trust provider does not trust.
TEST(WytrackUpload, ARunAsRootThatLeftItsCaOutSaysSoWhenACertificateIsNotTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "only a run as root leaves its CA setting out";
  const std::string httpsPort = ServerState("apache")["https"];
  ASSERT_FALSE(httpsPort.empty()) << "the Apache test server has no https port";
  const fs::path servers = WY_NET_SERVERS;
  std::error_code error;
  const std::string apache = fs::canonical(servers / "apache", error).string();
  ASSERT_FALSE(error) << error.message();
  PrivateLiveFoldersC live({BuildFolder(), apache});
  if (!live.Why().empty()) GTEST_SKIP() << "cannot mount private folders: " << live.Why();
  const TempTreeC caFolder("wy-ca");
  const std::string ca = caFolder.WriteFile(
      "ca.pem", ReadWholeFile((servers / "apache" / "certs" / "ca.pem").string()));
  const std::string note =
      "this run as root left SSL_CERT_FILE out of its environment (the environment may be "
      "another account's (SUDO_UID is 65534)); a CA for a run as root goes in the system's CA "
      "store (update-ca-certificates) or in SSL_CERT_FILE of root's own environment (its "
      "service or cron job)";
  for (const bool curl : {false, true}) {
    SCOPED_TRACE(curl ? "libcurl" : "own stack");
    TempMachineFolderC machine;
    const int exitCode =
        RunWytrack(machine.Path(),
                   {"UploadLocation=https://localhost:" + httpsPort + "/in/", "Upload=True",
                    "NetworkSense=False", "Hardware=False", "WMI=False",
                    std::string("UploadCurl=") + (curl ? "True" : "False")},
                   0, {{"SSL_CERT_FILE", ca}, {"SUDO_UID", "65534"}, {"WY_MACHINE", std::nullopt}});
    const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
    EXPECT_EQ(exitCode, 1) << output;
    const std::vector<std::string> errors = LinesStartingWith(output, "wytrack: ERROR: ");
    ASSERT_FALSE(errors.empty()) << output;
    EXPECT_NE(errors.back().find("was not delivered to localhost:" + httpsPort + ": "),
              std::string::npos)
        << output;
    EXPECT_NE(errors.back().find(note), std::string::npos) << output;
  }
}

// A run whose inventory arrived and whose security analysis did not says
// so: the analysis could not be uploaded (not the inventory), and the
// cause names the analysis's file and the folder it was to go to.
TEST(WytrackUpload, AnAnalysisThatFailedAfterTheInventoryWentIsToldAsTheAnalysis) {
  TempTreeC local("wy-upload-dest");
  TempTreeC install("wy-install");
  InstallSecurityPlugins(install);
  // The analyses' folder cannot be made: a file stands at its name.
  WriteWholeFile(local.Path("SecurityAnalysis"), "not a folder");
  TempMachineFolderC machine;
  machine.Write("machine.ini", "[machine]\nhost_name = sechost\n");
  const int exitCode =
      RunWytrack(machine.Path(), {"UploadLocation=file://" + local.Root() + "/", "Upload=True",
                                  "NetworkSense=False", "Security=True", "Hardware=False",
                                  "QXMRInstallDir=" + install.Root(), "SecurityPlugins=*"});
  const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
  const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
  EXPECT_EQ(exitCode, 1) << output;
  EXPECT_EQ(FilesIn(fs::path(local.Root()) / "Inventories").size(), 1u) << log;
  EXPECT_EQ(output.find("could not upload the inventory"), std::string::npos) << output;
  const std::vector<std::string> errors = LinesStartingWith(output, "wytrack: ERROR: ");
  ASSERT_GE(errors.size(), 2u) << output;
  EXPECT_EQ(errors[errors.size() - 2],
            "wytrack: ERROR: Ferrowind delivered the inventory but could not upload the security "
            "analysis.")
      << output;
  EXPECT_NE(errors.back().find(".vsa' was not delivered to " + local.Root()), std::string::npos)
      << output;
}

// A server that refuses one file of the run for good (the inventory: over
// the body size the server takes, 413; or a name a deny rule refuses, the
// account's name holding "secret": 403 to every PUT of it, 550 to every
// STOR) keeps that file queued, and the run's other files still go, on
// both paths: the security analysis arrives, the run ends 1, and its
// standard error names the file the server refused and its answer.
TEST(WytrackUpload, AFileRefusedForGoodLetsTheRunsOtherFilesGo) {
  const std::string hostilePort = ServerState("hostile")["dav-store"];
  ASSERT_FALSE(hostilePort.empty()) << "the hostile test server is not running";
  const std::string apachePort = ServerState("apache")["http"];
  ASSERT_FALSE(apachePort.empty()) << "the Apache test server is not running";
  std::map<std::string, std::string> vsftpd = ServerState("vsftpd");
  TempTreeC install("wy-install");
  InstallSecurityPlugins(install);
  // Values that make the inventory larger than the server takes, however
  // well it compresses them.
  std::string values;
  uint32_t state = 12345;
  for (int i = 0; i < 300; ++i) {
    std::string data;
    for (int j = 0; j < 24; ++j) {
      state = state * 1103515245u + 12345u;
      data += "0123456789abcdef"[(state >> 16) & 15];
    }
    values += "\"v" + std::to_string(i) + "\"=\"" + data + "\"\r\n";
  }
  const fs::path servers(WY_NET_SERVERS);
  const struct {
    const char* refusal;
    std::string server;  // "host:port"
    std::string scheme;  // of the location
    std::string folder;  // the location's folder at the server, "<folder>/<run's own>"
    fs::path stored;     // where the server keeps that folder
    std::string answer;  // what the line says the server answered
    std::string unavailable;
    std::vector<std::string> options;
  } cases[] = {
      // Below "/toolarge/" the server takes no body over 4 KiB.
      {"a body too large (413)",
       "127.0.0.1:" + hostilePort,
       "http",
       "toolarge",
       servers / "hostile" / "dav-store-root" / "toolarge",
       "413",
       "",
       {}},
      // Below "/denied/" Apache refuses names holding "secret".
      {"a name denied (403)",
       "127.0.0.1:" + apachePort,
       "http",
       "denied",
       servers / "apache" / "htdocs" / "denied",
       "403",
       "",
       {"UserId=secret-keeper"}},
      // vsftpd's "ftp_deny" refuses names holding "secret".
      {"a name denied (550)",
       "127.0.0.1:" + vsftpd["ftp_deny"],
       "ftp",
       "in",
       servers / "vsftpd" / "root" / "in",
       "550",
       vsftpd["unavailable"],
       {"UserId=secret-keeper"}},
  };
  for (const auto& c : cases) {
    if (!c.unavailable.empty()) {
      std::cout << c.refusal << ": skipped, " << c.unavailable << "\n";
      continue;
    }
    for (const bool curl : {false, true}) {
      SCOPED_TRACE(std::string(c.refusal) + (curl ? ", libcurl" : ", own stack"));
      const std::string tag = "forgood-" + std::to_string(getpid()) + (curl ? "-c" : "-o");
      const fs::path stored = c.stored / tag;
      // The folders are there already (libcurl makes none), the server's
      // to write.
      for (const fs::path& folder : {stored / "Inventories", stored / "SecurityAnalysis"}) {
        fs::create_directories(folder);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
      }
      ASSERT_EQ(chmod(stored.c_str(), 0777), 0);
      TempMachineFolderC machine;
      machine.Write("machine.ini", "[machine]\nhost_name = refusedhost\n");
      WriteProbe(machine, values);
      std::vector<std::string> options = {
          "UploadLocation=" + c.scheme + "://" + c.server + "/" + c.folder + "/" + tag + "/",
          "Upload=True",
          "NetworkSense=False",
          "IncludeRegistryKey=HKLM\\SOFTWARE\\Probe",
          "Security=True",
          "QXMRInstallDir=" + install.Root(),
          "SecurityPlugins=*",
          std::string("UploadCurl=") + (curl ? "True" : "False")};
      options.insert(options.end(), c.options.begin(), c.options.end());
      const int exitCode = RunWytrack(machine.Path(), options);
      const std::string log = ReadWholeFile(machine.Path() + "/temp/Tessvale/tracker.log");
      const std::string output = ReadWholeFile(machine.Path() + "/wytrack.out");
      const fs::path queue = machine.Path() + "/ProgramData/Tessvale Corp/Tessvale/Common/Uploads";
      const std::vector<fs::path> queued = FilesIn(queue / "Inventories");
      ASSERT_EQ(queued.size(), 1u) << "the inventory stays queued\n" << log;
      EXPECT_EQ(FilesIn(stored / "Inventories").size(), 0u) << log;
      EXPECT_EQ(FilesIn(stored / "SecurityAnalysis").size(), 1u) << "the analysis arrives\n" << log;
      EXPECT_EQ(FilesIn(queue / "SecurityAnalysis").size(), 0u) << log;
      EXPECT_EQ(exitCode, 1) << output;
      EXPECT_NE(output.find("'" + queued[0].filename().string() + "' was not delivered to " +
                            c.server + ": "),
                std::string::npos)
          << output;
      EXPECT_NE(output.find(c.answer), std::string::npos) << output << log;
      std::error_code error;
      fs::remove_all(stored, error);
    }
  }
}

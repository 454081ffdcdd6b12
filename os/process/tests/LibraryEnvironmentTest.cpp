// The library settings a root run takes from its environment: only those
// that name files and folders no account but root can change, whatever
// the form of the value; HOME becomes root's own. Another account's run
// keeps its environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/paths/PathMapperC.h"
#include "os/process/LibraryEnvironment.h"
#include "tests/support/ChildRun.h"
#include "tests/support/StalledFuseMountC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"

namespace {

constexpr uid_t kNobody = 65534;

const LibrarySettingT& Setting(const std::string& name) {
  for (const LibrarySettingT& setting : LibrarySettings()) {
    if (name == setting.name) return setting;
  }
  ADD_FAILURE() << name << " is not a library setting";
  return LibrarySettings().front();
}

// Root's files and folders, closed and open to others, another account's
// folder, a sticky folder every account writes in, and links of root's
// and of the other account's.
class RootsTreeC {
 public:
  RootsTreeC() {
    tree_.WriteFile("closed/file", "x");
    EXPECT_EQ(mkfifo(Path("closed/fifo").c_str(), 0600), 0);
    tree_.WriteFile("closed/second", "x");
    tree_.WriteFile("closed/open-file", "x");
    EXPECT_EQ(chmod(Path("closed").c_str(), 0755), 0);
    EXPECT_EQ(chmod(Path("closed/open-file").c_str(), 0666), 0);
    EXPECT_EQ(mkdir(Path("closed/group-folder").c_str(), 0775), 0);
    EXPECT_EQ(chmod(Path("closed/group-folder").c_str(), 0775), 0);
    EXPECT_EQ(mkdir(Path("nobodys").c_str(), 0755), 0);
    tree_.WriteFile("nobodys/roots-file", "x");
    EXPECT_EQ(chown(Path("nobodys").c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(mkdir(Path("sticky").c_str(), 0755), 0);
    EXPECT_EQ(chmod(Path("sticky").c_str(), 01777), 0);
    tree_.WriteFile("sticky/roots-file", "x");
    EXPECT_EQ(symlink(Path("closed/file").c_str(), Path("sticky/roots-link").c_str()), 0);
    EXPECT_EQ(symlink(Path("closed/file").c_str(), Path("sticky/nobodys-link").c_str()), 0);
    EXPECT_EQ(lchown(Path("sticky/nobodys-link").c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(symlink("../nobodys", Path("closed/to-nobodys").c_str()), 0);
  }
  std::string Path(const std::string& relative) const { return tree_.Path(relative); }
  const std::string& Root() const { return tree_.Root(); }

 private:
  TempTreeC tree_{"wy-libenv"};
};

TEST(LibraryEnvironment, ARootRunKeepsOnlyValuesThatNameRootsClosedFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another account";
  const RootsTreeC tree;
  if (!WhyNotRootsClosedPath(tree.Root()).empty()) {
    GTEST_SKIP() << "the temporary folder is not root's own here: "
                 << WhyNotRootsClosedPath(tree.Root());
  }
  const auto p = [&](const std::string& relative) { return tree.Path(relative); };
  const std::string nobodys = "'" + p("nobodys") + "' belongs to uid 65534, not to root";
  struct CaseT {
    const char* name;
    std::string value;
    std::string why;  // empty: kept
  } const cases[] = {
      // What an administrator sets for root.
      {"SSL_CERT_FILE", p("closed/file"), ""},
      {"SSL_CERT_FILE", p("sticky/roots-file"), ""},
      {"SSL_CERT_FILE", p("sticky/roots-link"), ""},
      {"SSL_CERT_FILE", p("closed/../closed/./file"), ""},
      {"SSL_CERT_DIR", p("closed") + ":" + p("sticky/roots-link"), ""},
      {"KRB5_CONFIG", p("closed/file") + ":" + p("closed/second"), ""},
      {"XML_CATALOG_FILES", p("closed/file") + " " + p("closed/second"), ""},
      {"KRB5CCNAME", "FILE:" + p("closed/file"), ""},
      {"KRB5CCNAME", p("closed/file"), ""},
      {"KRB5CCNAME", "DIR::" + p("closed/file"), ""},
      {"KRB5CCNAME", "MEMORY:run", ""},
      {"KRB5_KTNAME", "WRFILE:" + p("closed/file"), ""},
      {"TZ", "UTC0", ""},
      {"TZ", ":Europe/Berlin", ""},
      {"TZ", ":" + p("closed/file"), ""},
      {"HOME", p("closed"), ""},
      // Another account's, on the way or at the end, through links too.
      {"RPM_CONFIGDIR", p("nobodys"), nobodys},
      {"FONTCONFIG_FILE", p("nobodys/roots-file"), nobodys},
      {"FONTCONFIG_FILE", p("closed/to-nobodys/roots-file"), nobodys},
      {"FONTCONFIG_SYSROOT", p("sticky/nobodys-link"),
       "'" + p("sticky/nobodys-link") + "' belongs to uid 65534, not to root"},
      {"FONTCONFIG_PATH", p("closed") + ":" + p("nobodys"), nobodys},
      {"KRB5CCNAME", "FILE:" + p("nobodys/roots-file"), nobodys},
      {"TZ", p("nobodys/roots-file"), nobodys},
      // c-ares' hosts file, in place of /etc/hosts.
      {"CARES_HOSTS", p("closed/file"), ""},
      {"CARES_HOSTS", p("nobodys/roots-file"), nobodys},
      {"HOME", p("nobodys"), nobodys},
      // Root's, but open to others' writes.
      {"OPENSSL_CONF", p("closed/open-file"),
       "'" + p("closed/open-file") + "' can be written by other accounts (mode 0666)"},
      {"OPENSSL_MODULES", p("closed/group-folder"),
       "'" + p("closed/group-folder") + "' can be written by other accounts (mode 0775)"},
      {"GIO_MODULE_DIR", p("sticky"),
       "'" + p("sticky") + "' can be written by other accounts (mode 1777)"},
      // Root's sticky folder for temporary files is the system's own.
      {"TMPDIR", p("sticky"), ""},
      {"TMPDIR", p("nobodys"), nobodys},
      {"TMP", p("sticky"), ""},
      {"TMP", p("nobodys"), nobodys},
      // A file a library writes may be made anew, where only root can make
      // it; an entry at the name is judged as a file read is.
      {"SSLKEYLOGFILE", p("closed/new-key-log"), ""},
      {"KRB5_TRACE", p("closed/file"), ""},
      {"KRB5_TRACE", p("nobodys/new-trace"), nobodys},
      {"SSLKEYLOGFILE", p("sticky/new-key-log"),
       "'" + p("sticky") + "' can be written by other accounts (mode 1777)"},
      {"SSLKEYLOGFILE", p("sticky/nobodys-link"),
       "'" + p("sticky/nobodys-link") + "' belongs to uid 65534, not to root"},
      // gss-ntlmssp's debug file it appends to, and the file of users and
      // their hashes it reads: as Kerberos' trace and a file it reads.
      {"GSSNTLMSSP_DEBUG", p("closed/new-debug"), ""},
      {"GSSNTLMSSP_DEBUG", p("closed/fifo"),
       "'" + p("closed/fifo") + "' is a FIFO, not a file or folder"},
      {"GSSNTLMSSP_DEBUG", p("sticky/new-debug"),
       "'" + p("sticky") + "' can be written by other accounts (mode 1777)"},
      {"NTLM_USER_FILE", p("closed/file"), ""},
      {"NTLM_USER_FILE", p("closed/fifo"),
       "'" + p("closed/fifo") + "' is a FIFO, not a file or folder"},
      {"NTLM_USER_FILE", p("nobodys/roots-file"), nobodys},
      {"KRB5_TRACE", p("closed/missing/new-trace"),
       "'" + p("closed/missing") + "' cannot be read: No such file or directory"},
      {"TMPDIR", p("closed/group-folder"),
       "'" + p("closed/group-folder") + "' can be written by other accounts (mode 0775)"},
      // Nothing that could be checked.
      {"GCONV_PATH", p("closed") + "::" + p("closed"), "an empty name in the list"},
      {"XCOMPOSEFILE", "compose/file", "'compose/file' is not an absolute name"},
      {"GSS_MECH_CONFIG", p("closed/missing"),
       "'" + p("closed/missing") + "' cannot be read: No such file or directory"},
      {"XLOCALEDIR", p("closed/file/locale"), "'" + p("closed/file") + "' is not a folder"},
      {"KRB5CCNAME", "KEYRING:persistent:1000",
       "names a cache of type KEYRING, not a file of root's"},
      {"TZ", "../../" + p("closed/file"), "climbs out of the folder of zones"},
      {"LUA_CPATH", p("closed/?.so"), "search templates name no file that could be checked"},
  };
  for (const CaseT& c : cases) {
    EXPECT_EQ(WhyNotRootsOwnSetting(Setting(c.name), c.value), c.why) << c.name << "=" << c.value;
  }
}

// The names another account can hand a root run so that what a library
// opens is not what the name's text says: a link of /proc to a descriptor
// the run holds (the account's folder or file in a mount namespace of its
// own, whatever the link's text says), a FUSE mount of the account whose
// daemon says root owns everything in it, one whose daemon never answers,
// and links on the way to them. Every setting the gate keeps that names a
// file or folder refuses each, and says why, without asking either daemon
// (the run ends well before its deadline); the same objects by their own
// names are kept.
TEST(LibraryEnvironment, ARootRunTakesNoSettingLeadingThroughADescriptorOrAnothersMount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount and to give files to another account";
  const RootsTreeC tree;
  if (!WhyNotRootsClosedPath(tree.Root()).empty()) {
    GTEST_SKIP() << "the temporary folder is not root's own here: "
                 << WhyNotRootsClosedPath(tree.Root());
  }
  const auto p = [&](const std::string& relative) { return tree.Path(relative); };
  for (const char* folder : {"closed/lying", "closed/silent"}) {
    ASSERT_EQ(mkdir(p(folder).c_str(), 0755), 0) << folder;
  }
  ASSERT_EQ(symlink(p("closed/silent/file").c_str(), p("closed/to-silent").c_str()), 0);
  ASSERT_EQ(symlink(p("closed/lying").c_str(), p("sticky/planted-to-lying").c_str()), 0);
  ASSERT_EQ(lchown(p("sticky/planted-to-lying").c_str(), kNobody, kNobody), 0);
  const ChildAnswerT answer = RunInChildWithin(30, [&]() -> std::string {
    // Where no FUSE file system can be mounted, the other ways still run.
    StalledFuseMountC lying(p("closed/lying"), kNobody, "40755");
    StalledFuseMountC silent(p("closed/silent"), kNobody, "40755");
    std::string report;
    const bool mounted = lying.Why().empty() && silent.Why().empty() && lying.ServeAsRoot();
    if (!mounted) report += "note: no FUSE mount: " + lying.Why() + silent.Why() + "\n";
    const int folder = open(p("closed").c_str(), O_RDONLY | O_DIRECTORY);
    const int file = open(p("closed/file").c_str(), O_RDONLY);
    const int nobodys = open(p("nobodys").c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0 || file < 0 || nobodys < 0) return std::string("no descriptors");
    const std::string descriptor = "/proc/self/fd/";
    if (symlink((descriptor + std::to_string(folder)).c_str(), p("closed/to-descriptor").c_str()) !=
        0) {
      return std::string("no link to a descriptor");
    }
    const char* const kObjectLink = "is a link of /proc to an object a process holds";
    const char* const kLyingMount = "is the FUSE mount (fuse.wytest) of uid 65534";
    struct WayT {
      const char* what;
      std::string path;
      const char* why;  // a part of why it is refused; null: kept
    };
    std::vector<WayT> ways = {
        {"root's folder", p("closed"), nullptr},
        {"root's file", p("closed/file"), nullptr},
        {"a descriptor of root's folder", descriptor + std::to_string(folder), kObjectLink},
        {"a descriptor of root's file", descriptor + std::to_string(file), kObjectLink},
        {"a descriptor of another's folder", descriptor + std::to_string(nobodys), kObjectLink},
        {"a file below a folder's descriptor", descriptor + std::to_string(folder) + "/file",
         kObjectLink},
        {"/dev/fd", "/dev/fd/" + std::to_string(folder), kObjectLink},
        {"the run's root folder", "/proc/" + std::to_string(getpid()) + "/root" + p("closed/file"),
         kObjectLink},
        {"the run's current folder", "/proc/thread-self/cwd", kObjectLink},
        {"root's link to a descriptor", p("closed/to-descriptor/file"), kObjectLink},
        // What a process put there: the environment another account set.
        {"the run's environment as a file", "/proc/self/environ", "is a file of /proc"},
        {"a process's folder", "/proc/self", "is a file of /proc"},
        // One the run may open later: its own log, say.
        {"a descriptor not open yet", descriptor + "987", "/fd/987' cannot be "},
    };
    const std::vector<WayT> fuseWays = {
        {"a mount whose daemon says root owns it", p("closed/lying"), kLyingMount},
        {"a file in it", p("closed/lying/file"), kLyingMount},
        {"a link another account planted", p("sticky/planted-to-lying"),
         "belongs to uid 65534, not to root"},
        {"a mount whose daemon never answers", p("closed/silent/file"),
         "is the FUSE mount (fuse.wytest) of uid 65534"},
        {"root's link into it", p("closed/to-silent"),
         "is the FUSE mount (fuse.wytest) of uid 65534"},
    };
    if (mounted) ways.insert(ways.end(), fuseWays.begin(), fuseWays.end());
    const auto judge = [&](const std::string& name, const WayT& way, const std::string& why) {
      const bool fits = way.why == nullptr ? why.empty() : why.find(way.why) != std::string::npos;
      if (!fits) {
        report += name + " through " + way.what + ": " + (why.empty() ? "kept" : why) + "\n";
      }
    };
    for (const WayT& way : ways) {
      for (const LibrarySettingT& setting : LibrarySettings()) {
        std::string value = way.path;
        switch (setting.form) {
          case LibrarySettingFormE::kTemplates:
            continue;
          case LibrarySettingFormE::kFileList:
            value = p("closed") + setting.separator + way.path;
            break;
          case LibrarySettingFormE::kKerberosName:
            value = "FILE:" + way.path;
            break;
          case LibrarySettingFormE::kTimeZone:
            value = ":" + way.path;
            break;
          default:
            break;
        }
        judge(setting.name, way, WhyNotRootsOwnSetting(setting, value));
      }
      judge("WY_MACHINE", way, WhyNotRootsMachineFolder(way.path));
      judge("WYTRACEFILE", way, WhyNotRootsWritablePath(way.path));
    }
    return report;
  });
  ASSERT_TRUE(answer.answered) << "the judgment was held past its deadline: " << answer.report;
  if (answer.report.starts_with("skip: ")) GTEST_SKIP() << answer.report;
  std::string report = answer.report;
  if (report.starts_with("note: ")) {
    const size_t end = report.find('\n') + 1;
    std::printf("%s", report.substr(0, end).c_str());
    report.erase(0, end);
  }
  EXPECT_EQ(report, "");
}

// Root's environment as another account left it: what is another
// account's goes (HOME becomes root's own), what is root's stays; that
// account's own run keeps the same environment whole.
TEST(LibraryEnvironment, OnlyARootRunLeavesSettingsOfAnotherAccountOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root and as another account";
  const RootsTreeC tree;
  passwd* root = getpwuid(0);
  ASSERT_NE(root, nullptr);
  const std::string rootsHome = root->pw_dir;
  const std::vector<std::pair<const char*, std::string>> given = {
      {"HOME", tree.Path("nobodys")},
      {"FONTCONFIG_FILE", tree.Path("nobodys/roots-file")},
      {"RPM_CONFIGDIR", tree.Path("nobodys")},
      {"SSL_CERT_FILE", tree.Path("closed/file")},
      {"TZ", "UTC0"},
  };
  const auto environment = [&] {
    std::string text;
    for (const auto& [name, value] : given) {
      const char* now = std::getenv(name);
      text += std::string(name) + "=" + (now != nullptr ? now : "(unset)") + "\n";
    }
    return text;
  };
  const auto run = [&] {
    std::string text;
    for (const RefusedSettingT& refused : KeepRootsOwnLibrarySettings()) {
      text += "refused " + refused.name + " -> " + refused.replacement + "\n";
    }
    return text + environment();
  };
  const auto set = [&] {
    for (const auto& [name, value] : given) setenv(name, value.c_str(), 1);
  };
  // Root's answer is taken before the child becomes nobody, and handed
  // back with nobody's.
  std::string asRoot;
  const std::optional<std::string> report = RunInChildForReport(
      kNobody,
      [&] {
        set();
        asRoot = run();
      },
      [&] {
        set();
        return asRoot + "--\n" + run();
      });
  ASSERT_TRUE(report.has_value());
  const std::string roots = report->substr(0, report->find("--\n"));
  const std::string nobodys = report->substr(report->find("--\n") + 3);
  EXPECT_EQ(roots, "refused HOME -> " + rootsHome +
                       "\n"
                       "refused RPM_CONFIGDIR -> \n"
                       "refused FONTCONFIG_FILE -> \n"
                       "HOME=" +
                       rootsHome +
                       "\n"
                       "FONTCONFIG_FILE=(unset)\n"
                       "RPM_CONFIGDIR=(unset)\n"
                       "SSL_CERT_FILE=" +
                       tree.Path("closed/file") + "\nTZ=UTC0\n");
  std::string unchanged;
  for (const auto& [name, value] : given) unchanged += std::string(name) + "=" + value + "\n";
  EXPECT_EQ(nobodys, unchanged);
}

// The trace file a root run's environment names (WYTRACEFILE, and the
// preference object's BRXWYTRACEFILE), judged where the traces' own path
// mapping puts it: kept only where no other account can put a file or a
// link at that name, else left out with why. Another account's run keeps
// both.
TEST(LibraryEnvironment, ARootRunWritesItsTraceFileOnlyWhereOnlyRootCanMakeIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root and as another account";
  TempMachineFolderC folder;
  folder.Write("machine.ini", "[drives]\nC = root\n");
  folder.Write("root/closed/old-trace.txt", "old\n");
  folder.Write("root/nobodys/trace.txt", "precious\n");
  folder.Write("root/sticky/old-trace.txt", "old\n");
  const std::string machinePath = folder.Path();
  if (!WhyNotRootsClosedPath(machinePath).empty()) {
    GTEST_SKIP() << "the temporary folder is not root's own here: "
                 << WhyNotRootsClosedPath(machinePath);
  }
  for (const char* made : {"/root", "/root/closed", "/root/nobodys"}) {
    ASSERT_EQ(chmod((machinePath + made).c_str(), 0755), 0) << made;
  }
  ASSERT_EQ(chown((machinePath + "/root/nobodys").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod((machinePath + "/root/sticky").c_str(), 01777), 0);
  const std::string sticky =
      "'" + machinePath + "/root/sticky' can be written by other accounts (mode 1777)";
  std::unique_ptr<MachineI> machine = CreateFixtureMachine(machinePath);
  const PathMapperC mapper(*machine);
  const std::string nobodys =
      "'" + machinePath + "/root/nobodys' belongs to uid 65534, not to root";
  struct CaseT {
    const char* name;
    const char* value;
    std::string why;  // empty: kept
  } const cases[] = {
      {"WYTRACEFILE", "C:\\closed\\new-trace.txt", ""},
      {"WYTRACEFILE", "C:\\closed\\old-trace.txt", ""},
      {"WYTRACEFILE", "", ""},
      {"WYTRACEFILE", "C:\\nobodys\\trace.txt", nobodys},
      {"BRXWYTRACEFILE", "C:/nobodys/new-trace.txt", nobodys},
      // A folder every account makes entries in: neither a new name nor
      // root's own file there (as the traces judge it).
      {"WYTRACEFILE", "C:\\sticky\\new-trace.txt", sticky},
      {"WYTRACEFILE", "C:\\sticky\\old-trace.txt", sticky},
      {"WYTRACEFILE", "wytrace.txt", "'wytrace.txt' is not an absolute name"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    const auto run = [&] {
      for (const char* name : TraceFileSettings()) unsetenv(name);
      setenv(c.name, c.value, 1);
      std::string text;
      for (const RefusedSettingT& refused : KeepRootsOwnTraceFiles(mapper)) {
        text += "refused " + refused.name + "='" + refused.value + "': " + refused.why + "\n";
      }
      const char* now = std::getenv(c.name);
      return text + c.name + "=" + (now != nullptr ? now : "(unset)") + "\n";
    };
    std::string asRoot;
    const std::optional<std::string> report = RunInChildForReport(
        kNobody, [&] { asRoot = run(); }, [&] { return asRoot + run(); });
    ASSERT_TRUE(report.has_value());
    const std::string given = std::string(c.name) + "=" + c.value + "\n";
    const std::string roots = c.why.empty() ? given
                                            : "refused " + std::string(c.name) + "='" + c.value +
                                                  "': " + c.why + "\n" + c.name + "=(unset)\n";
    EXPECT_EQ(*report, roots + given);
  }
}

// The settings a root run takes only from its own environment, as another
// account may leave them in root's (sudo -E, su without "-"), with what
// reads them: those that name a server, the agent's own, the display.
struct SessionSettingT {
  std::string name;
  std::string value;
  std::string readers;
};
const char* const kLibcurl = "libcurl";
const char* const kResolver = "the C library's resolver, c-ares";
const char* const kAgent = "the agent";
const char* const kWindows = "the agent's windows";
const std::vector<SessionSettingT> kSessionSettings = {
    {"http_proxy", "http://jo:secret@127.0.0.1:3128", kLibcurl},
    {"HTTP_PROXY", "http://127.0.0.1:3128", kLibcurl},
    {"https_proxy", "jo:secret@127.0.0.1:3128", kLibcurl},
    {"HTTPS_PROXY", "http://127.0.0.1:3128", kLibcurl},
    {"ftp_proxy", "http://127.0.0.1:3128", kLibcurl},
    {"FTP_PROXY", "http://127.0.0.1:3128", kLibcurl},
    {"ftps_proxy", "socks5h://127.0.0.1:1080", kLibcurl},
    {"all_proxy", "socks5://127.0.0.1:1080", kLibcurl},
    {"ALL_PROXY", "socks5://127.0.0.1:1080", kLibcurl},
    {"no_proxy", "inventory.example", kLibcurl},
    {"NO_PROXY", "*", kLibcurl},
    {"LOCALDOMAIN", "atk.example", kResolver},
    {"RES_OPTIONS", "ndots:5", kResolver},
    // Not libcurl's, whatever its ending: GSSAPI's, where it hands the
    // Negotiate logins to a gssproxy daemon.
    {"GSS_USE_PROXY", "yes", "GSSAPI (its gssproxy interposer module)"},
    {"WY_DNS_SERVERS", "127.0.0.1:5353", "the agent's name lookups"},
    {"WY_MACHINE", "/home/jo/m", "the agent (the machine folder it inventories)"},
    {"WY_ANSI_CODEPAGE", "UTF-16", kAgent},
    {"WY_TLS_CLIENT_CERT", "/home/jo/client.pem", kAgent},
    {"WY_SOMETHING_NEW", "1", kAgent},
    {"DISPLAY", ":7", kWindows},
    {"XAUTHORITY", "/home/jo/.Xauthority", kWindows},
    {"WAYLAND_DISPLAY", "wayland-0", kWindows},
};
const std::vector<std::pair<std::string, std::string>> kOtherSettings = {
    {"PROXY", "http://127.0.0.1:3128"},
    {"HOSTALIASES", "/etc/host.aliases"},
    {"XWY_MACHINE", "/home/jo/m"},
};

// A root run whose environment another account may have left (SUDO_UID or
// the live process's login uid another account's) takes none of them, and
// says which and why, a proxy's password masked; root's own session, a
// service and another account's own run keep them. The login uid is the
// process's own, whatever a machine folder the environment names holds.
TEST(LibraryEnvironment, ARootRunTakesNoSessionSettingFromAnotherAccountsEnvironment) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set a login uid and to be another account";
  struct CaseT {
    const char* name;
    const char* sudoUid;   // null: unset
    const char* loginUid;  // the process's own; written before the run
    uid_t uid;             // the run's account
    std::string why;       // empty: every setting stays
  } const cases[] = {
      {"sudo -E by jo", "1000", "1000", 0, "SUDO_UID is 1000"},
      {"su without - by jo", nullptr, "1000", 0, "the login uid is 1000"},
      {"sudo -E by root in jo's login", "0", "1000", 0, "the login uid is 1000"},
      {"SUDO_UID that is no number", "jo", "4294967295", 0, "SUDO_UID is jo"},
      {"root's login session", nullptr, "0", 0, ""},
      {"root's sudo in its own login", "0", "0", 0, ""},
      {"a service", nullptr, "4294967295", 0, ""},
      {"jo's own run", "1000", "1000", kNobody, ""},
  };
  // A machine folder whose login uid says root's own session: not asked.
  TempMachineFolderC folder;
  folder.Write("proc/self/loginuid", "0\n");
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    // In a child: the environment and the login uid are the test program's
    // own.
    bool written = true;
    const std::optional<std::string> report = RunInChildForReport(
        c.uid,
        [&] {
          FILE* loginUid = std::fopen("/proc/self/loginuid", "w");
          written = loginUid != nullptr && std::fputs(c.loginUid, loginUid) >= 0;
          if (loginUid != nullptr && std::fclose(loginUid) != 0) written = false;
        },
        [&] {
          if (!written) return std::string("no login uid written");
          for (const SessionSettingT& setting : kSessionSettings) {
            setenv(setting.name.c_str(), setting.value.c_str(), 1);
          }
          setenv("WY_MACHINE", folder.Path().c_str(), 1);
          for (const auto& [name, value] : kOtherSettings) setenv(name.c_str(), value.c_str(), 1);
          if (c.sudoUid != nullptr) {
            setenv("SUDO_UID", c.sudoUid, 1);
          } else {
            unsetenv("SUDO_UID");
          }
          std::string text;
          for (const RefusedSettingT& refused : KeepRootsOwnSessionSettings()) {
            text += "refused " + refused.name + "='" + refused.value + "' (" + refused.readers +
                    "): " + refused.why + "\n";
          }
          text += "no display: " + WhyRootTakesNoDisplay() + "\n";
          for (const SessionSettingT& setting : kSessionSettings) {
            const char* now = std::getenv(setting.name.c_str());
            text += setting.name + "=" + (now != nullptr ? now : "(unset)") + "\n";
          }
          for (const auto& [name, value] : kOtherSettings) {
            const char* now = std::getenv(name.c_str());
            text += name + "=" + (now != nullptr ? now : "(unset)") + "\n";
          }
          return text;
        });
    ASSERT_TRUE(report.has_value());
    if (*report == "no login uid written") GTEST_SKIP() << "the login uid cannot be set here";
    std::string expected;
    const auto given = [&](const SessionSettingT& setting) {
      return setting.name == "WY_MACHINE" ? folder.Path() : setting.value;
    };
    if (!c.why.empty()) {
      // In the order of their names.
      std::vector<SessionSettingT> sorted = kSessionSettings;
      std::sort(sorted.begin(), sorted.end(),
                [](const SessionSettingT& a, const SessionSettingT& b) { return a.name < b.name; });
      for (const SessionSettingT& setting : sorted) {
        std::string shown = given(setting);
        if (setting.name == "http_proxy") shown = "http://jo:********@127.0.0.1:3128";
        if (setting.name == "https_proxy") shown = "jo:********@127.0.0.1:3128";
        expected += "refused " + setting.name + "='" + shown + "' (" + setting.readers +
                    "): the environment may be another account's (" + c.why + ")\n";
      }
    }
    expected += "no display: " + c.why + "\n";
    for (const SessionSettingT& setting : kSessionSettings) {
      expected += setting.name + "=" + (c.why.empty() ? given(setting) : "(unset)") + "\n";
    }
    for (const auto& [name, value] : kOtherSettings) expected += name + "=" + value + "\n";
    EXPECT_EQ(*report, expected);
  }
}

// A URL's password is masked wherever a message shows the URL; the rest
// stays as it was.
TEST(LibraryEnvironment, AProxysPasswordIsMaskedForMessages) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://jo:pw@proxy:3128", "http://jo:********@proxy:3128"},
      {"http://jo:p@w@proxy:3128/", "http://jo:********@proxy:3128/"},
      {"jo:pw@proxy", "jo:********@proxy"},
      {"socks5://jo@proxy:1080", "socks5://jo@proxy:1080"},
      {"http://proxy:3128/a@b:c", "http://proxy:3128/a@b:c"},
      {"http://proxy:3128", "http://proxy:3128"},
      {"inventory.example,.corp", "inventory.example,.corp"},
      {"", ""},
  };
  for (const auto& [value, shown] : cases) EXPECT_EQ(MaskedUrlPassword(value), shown) << value;
}

// The ticket cache a run's GSSAPI takes, judged by what is there: a plain
// file of the run's own account that no other account can write, in a
// folder where no other account can put another in its place. A FIFO
// (its own or another account's) is refused without waiting for a writer,
// as are a link, another account's file (root's too, for an account's
// run) and a file others may write; nothing in a folder others may make
// entries in is an empty cache in memory, so that no account can plant
// one later. Caches that are no files stay as named.
TEST(LibraryEnvironment, ARunTakesOnlyItsOwnPlainFileAsItsTicketCache) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another account";
  const RootsTreeC tree;
  if (!WhyNotRootsClosedPath(tree.Root()).empty()) {
    GTEST_SKIP() << "the temporary folder is not root's own here: "
                 << WhyNotRootsClosedPath(tree.Root());
  }
  const auto p = [&](const std::string& relative) { return tree.Path(relative); };
  ASSERT_EQ(chmod(p("sticky/roots-file").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(p("sticky/roots-fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(p("sticky/nobodys-fifo").c_str(), 0666), 0);
  ASSERT_EQ(chown(p("sticky/nobodys-fifo").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(close(open(p("sticky/nobodys-file").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  ASSERT_EQ(chown(p("sticky/nobodys-file").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(p("closed/file").c_str(), 0600), 0);
  struct CaseT {
    std::string name;
    std::string set;  // what KRB5CCNAME says after
    std::string why;  // a part of the line; empty: none
  } const cases[] = {
      {"FILE:" + p("sticky/roots-file"), "FILE:" + p("sticky/roots-file"), ""},
      {p("closed/file"), "FILE:" + p("closed/file"), ""},
      {"FILE:" + p("closed/missing"), "FILE:" + p("closed/missing"), ""},
      {"FILE:" + p("sticky/missing"), kNoTicketCache, ""},
      {"FILE:" + p("sticky/roots-fifo"), kNoTicketCache, "is a FIFO, not a plain file"},
      {"FILE:" + p("sticky/nobodys-fifo"), kNoTicketCache, "is a FIFO, not a plain file"},
      {"FILE:" + p("sticky/nobodys-file"), kNoTicketCache, "belongs to uid 65534, not to root"},
      {"FILE:" + p("sticky/roots-link"), kNoTicketCache, "is a link, not a plain file"},
      {"FILE:" + p("closed/open-file"), kNoTicketCache, "can be written by other accounts"},
      {"FILE:" + p("nobodys/roots-file"), kNoTicketCache, "belongs to uid 65534, not to root"},
      {"FILE:" + p("closed/group-folder/cache"), kNoTicketCache,
       "can be written by other accounts (mode 0775)"},
      {"KEYRING:persistent:0", "KEYRING:persistent:0", ""},
      {"MEMORY:x", "MEMORY:x", ""},
  };
  const auto judge = [](const CaseT& c) {
    std::string report;
    OsDiagnosticCaptureC told;
    const TicketCacheChoiceT choice = ChooseTicketCache(c.name, true);
    const auto lines = told.Take();
    if (choice.set != c.set) report += c.name + ": uses " + choice.set + "\n";
    const bool said = lines.size() == 1 && lines[0].first == OsDiagnosticE::kRefused &&
                      lines[0].second.find("does not use the Kerberos ticket cache '" + c.name +
                                           "'") != std::string::npos;
    if (c.why.empty() ? !choice.why.empty() || !lines.empty()
                      : choice.why.find(c.why) == std::string::npos || !said) {
      report += c.name + ": " + choice.why + "\n";
    }
    return report;
  };
  std::string asRoot;
  for (const CaseT& c : cases) asRoot += judge(c);
  EXPECT_EQ(asRoot, "");
  // An account's run takes its own file, and no other account's, root's
  // included.
  ASSERT_EQ(chmod(tree.Root().c_str(), 0755), 0);
  const CaseT nobodys[] = {
      {"FILE:" + p("sticky/nobodys-file"), "FILE:" + p("sticky/nobodys-file"), ""},
      {"FILE:" + p("sticky/roots-file"), kNoTicketCache, "belongs to uid 0, not to uid 65534"},
      {"FILE:" + p("sticky/nobodys-fifo"), kNoTicketCache, "is a FIFO, not a plain file"},
      {"FILE:" + p("sticky/missing"), kNoTicketCache, ""},
  };
  const std::optional<std::string> report = RunInChildForReport(
      kNobody, [] {},
      [&] {
        std::string text;
        for (const CaseT& c : nobodys) text += judge(c);
        return text;
      });
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(*report, "");
}

}  // namespace

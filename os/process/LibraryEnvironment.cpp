// Library and server settings of a root process's environment: the library
// settings kept only where they name root's own files and folders, the server
// settings only where the environment is root's own.
#include "os/process/LibraryEnvironment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/machine/MachineIni.h"
#include "os/paths/AccountFolders.h"
#include "os/paths/JudgedObject.h"
#include "os/paths/PathMapperC.h"
#include "os/process/ProcessAncestry.h"
#include "os/text/QuotedValue.h"

namespace {

using FormE = LibrarySettingFormE;

std::string Quoted(const std::string& path) { return QuotedValue(path); }

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// WhyNotRootsClosedPath; stickyLast: what path names may also be a sticky
// folder of root's (the system's temporary folder), where no other account
// can move or replace root's own files. Judged by the objects the name
// leads to (os/paths/JudgedObject.h): a link of /proc to a descriptor or a
// process's folder is never followed, and another account's FUSE mount is
// refused from the mount table before anything of it is looked at.
std::string WhyNotClosed(const std::string& path, bool stickyLast) {
  ObjectRuleT rule;
  rule.stickyLast = stickyLast;
  return OpenJudgedObject(path, rule).why;
}

std::string WhyNotRootsClosedPaths(const std::string& value, char separator) {
  size_t start = 0;
  for (;;) {
    const size_t end = value.find(separator, start);
    const std::string item =
        value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty name is the current folder to some readers.
    if (item.empty()) return "an empty name in the list";
    std::string why = WhyNotRootsClosedPath(item);
    if (!why.empty()) return why;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

// "FILE:/path", "DIR::/path", "MEMORY:name", "KEYRING:persistent:0", or a
// file name alone.
std::string WhyNotRootsKerberosName(const std::string& value) {
  const size_t colon = value.find(':');
  if (colon == std::string::npos || value.find('/') < colon) return WhyNotRootsClosedPath(value);
  const std::string type = value.substr(0, colon);
  std::string residual = value.substr(colon + 1);
  if (type == "FILE" || type == "WRFILE" || type == "DIR") {
    // "DIR::file" names one cache of a collection by its file.
    if (type == "DIR" && !residual.empty() && residual.front() == ':') residual.erase(0, 1);
    return WhyNotRootsClosedPath(residual);
  }
  // Held in the process's own memory.
  if (type == "MEMORY") return {};
  return "names a cache of type " + type + ", not a file of root's";
}

// ":" in front is optional; a name with "/" is a file, absolute or below
// TZDIR (which is checked for itself); anything else is a rule or a zone.
std::string WhyNotRootsTimeZone(const std::string& value) {
  const std::string zone = !value.empty() && value.front() == ':' ? value.substr(1) : value;
  if (!zone.empty() && zone.front() == '/') return WhyNotRootsClosedPath(zone);
  if (zone.find("..") != std::string::npos) return "climbs out of the folder of zones";
  return {};
}

}  // namespace

const std::vector<LibrarySettingT>& LibrarySettings() {
  constexpr char kEnviron[] = "environ(7)";
  constexpr char kXdg[] = "the XDG Base Directory Specification";
  constexpr char kOpenSsl[] = "openssl-env(7)";
  constexpr char kKerberos[] = "kerberos(7)";
  constexpr char kNtlmssp[] = "gssntlmssp(8)";
  constexpr char kCurl[] = "libcurl-env(3)";
  constexpr char kLua[] = "lua(1)";
  constexpr char kFonts[] = "fonts-conf(5)";
  constexpr char kGio[] = "gio(1)";
  static const std::vector<LibrarySettingT> settings = {
      // The C library (and the shells and programs a run starts).
      {"HOME", FormE::kHome, 0, "librpm, fontconfig, Kerberos, libcurl, the shells rpm starts",
       kEnviron},
      {"TMPDIR", FormE::kTempFolder, 0, "Kerberos, SQLite, the programs the run starts", kEnviron},
      {"GCONV_PATH", FormE::kFileList, ':', "the C library's iconv", "iconv_open(3)"},
      {"LOCPATH", FormE::kFileList, ':', "the C library's locales", "locale(7)"},
      {"NLSPATH", FormE::kTemplates, 0, "the C library's message catalogues", "catopen(3)"},
      {"TZDIR", FormE::kFile, 0, "the C library, GLib", "tzset(3)"},
      {"TZ", FormE::kTimeZone, 0, "the C library", "tzset(3)"},
      {"HOSTALIASES", FormE::kFile, 0, "the C library's resolver, c-ares", "hostname(7)"},
      {"RESOLV_HOST_CONF", FormE::kFile, 0, "the C library's resolver", "host.conf(5)"},
      {"MALLOC_TRACE", FormE::kWrittenFile, 0, "the C library's allocation trace", "mtrace(3)"},
      // OpenSSL.
      {"OPENSSL_CONF", FormE::kFile, 0, "OpenSSL", kOpenSsl},
      {"OPENSSL_CONF_INCLUDE", FormE::kFile, 0, "OpenSSL", kOpenSsl},
      {"OPENSSL_MODULES", FormE::kFile, 0, "OpenSSL", kOpenSsl},
      {"OPENSSL_ENGINES", FormE::kFile, 0, "OpenSSL", kOpenSsl},
      {"SSL_CERT_FILE", FormE::kFile, 0, "OpenSSL", kOpenSsl},
      {"SSL_CERT_DIR", FormE::kFileList, ':', "OpenSSL", kOpenSsl},
      {"CTLOG_FILE", FormE::kFile, 0, "OpenSSL", kOpenSsl},
      {"RANDFILE", FormE::kWrittenFile, 0, "OpenSSL", kOpenSsl},
      // Kerberos and GSSAPI.
      {"KRB5_CONFIG", FormE::kFileList, ':', "Kerberos", kKerberos},
      {"KRB5_KDC_PROFILE", FormE::kFileList, ':', "Kerberos", kKerberos},
      {"KRB5CCNAME", FormE::kKerberosName, 0, "Kerberos", kKerberos},
      {"KRB5_KTNAME", FormE::kKerberosName, 0, "Kerberos", kKerberos},
      {"KRB5_CLIENT_KTNAME", FormE::kKerberosName, 0, "Kerberos", kKerberos},
      {"KRB5_TRACE", FormE::kWrittenFile, 0, "Kerberos", kKerberos},
      {"KRB5RCACHENAME", FormE::kKerberosName, 0, "Kerberos", kKerberos},
      {"KRB5RCACHEDIR", FormE::kTempFolder, 0, "Kerberos", kKerberos},
      {"GSS_MECH_CONFIG", FormE::kFile, 0, "GSSAPI", kKerberos},
      // gss-ntlmssp, the NTLM mechanism of GSSAPI, and the winbind client
      // it loads (which reads its folder's setting, though its manual does
      // not list it).
      {"NTLM_USER_FILE", FormE::kFile, 0, "gss-ntlmssp", kNtlmssp},
      {"GSSNTLMSSP_DEBUG", FormE::kWrittenFile, 0, "gss-ntlmssp", kNtlmssp},
      {"SELFTEST_WINBINDD_SOCKET_DIR", FormE::kFile, 0, "libwbclient (loaded by gss-ntlmssp)",
       "libwbclient's source (the folder of winbindd's socket)"},
      // libcurl (HOME above for its .netrc; the proxies are servers, judged
      // apart).
      {"SSLKEYLOGFILE", FormE::kWrittenFile, 0, "libcurl, GnuTLS", kCurl},
      {"QLOGDIR", FormE::kFile, 0, "libcurl", kCurl},
      // GnuTLS.
      {"GNUTLS_SYSTEM_PRIORITY_FILE", FormE::kFile, 0, "GnuTLS",
       "the GnuTLS manual (System-wide configuration of the library)"},
      // librpm and what its macros start.
      {"RPM_CONFIGDIR", FormE::kFile, 0, "librpm", "rpm(8)"},
      {"BASH_ENV", FormE::kFile, 0, "the shells rpm's macros start", "bash(1)"},
      {"LUA_PATH", FormE::kTemplates, 0, "the Lua of rpm's macros", kLua},
      {"LUA_PATH_5_3", FormE::kTemplates, 0, "the Lua of rpm's macros", kLua},
      {"LUA_CPATH", FormE::kTemplates, 0, "the Lua of rpm's macros", kLua},
      {"LUA_CPATH_5_3", FormE::kTemplates, 0, "the Lua of rpm's macros", kLua},
      // fontconfig, libX11, GLib and GIO, the desktop's folders.
      {"FONTCONFIG_FILE", FormE::kFile, 0, "fontconfig", kFonts},
      {"FONTCONFIG_PATH", FormE::kFileList, ':', "fontconfig", kFonts},
      {"FONTCONFIG_SYSROOT", FormE::kFile, 0, "fontconfig", kFonts},
      {"XLOCALEDIR", FormE::kFileList, ':', "libX11", "Compose(5)"},
      {"XCOMPOSEFILE", FormE::kFile, 0, "libX11", "Compose(5)"},
      {"XENVIRONMENT", FormE::kFile, 0, "libX11", "X(7)"},
      {"XDG_CONFIG_HOME", FormE::kFile, 0, "fontconfig, GLib, p11-kit", kXdg},
      {"XDG_DATA_HOME", FormE::kFile, 0, "fontconfig, GLib", kXdg},
      {"XDG_CACHE_HOME", FormE::kFile, 0, "fontconfig, GLib", kXdg},
      {"XDG_STATE_HOME", FormE::kFile, 0, "GLib", kXdg},
      {"XDG_CONFIG_DIRS", FormE::kFileList, ':', "GLib, the desktop programs the run starts", kXdg},
      {"XDG_DATA_DIRS", FormE::kFileList, ':', "GLib, the desktop programs the run starts", kXdg},
      {"GIO_MODULE_DIR", FormE::kFile, 0, "GIO", kGio},
      {"GIO_EXTRA_MODULES", FormE::kFileList, ':', "GIO", kGio},
      {"GSETTINGS_SCHEMA_DIR", FormE::kFileList, ':', "GIO", kGio},
      // SASL, OpenLDAP, libxml2, c-ares.
      {"SASL_PATH", FormE::kFileList, ':', "SASL", "the Cyrus SASL manual (sasl_getpath)"},
      {"LDAPCONF", FormE::kFile, 0, "OpenLDAP", "ldap.conf(5)"},
      {"LDAPRC", FormE::kFile, 0, "OpenLDAP", "ldap.conf(5)"},
      {"XML_CATALOG_FILES", FormE::kFileList, ' ', "libxml2", "xmlcatalog(1)"},
      {"CARES_HOSTS", FormE::kFile, 0, "c-ares (in place of /etc/hosts)", "ares_init_options(3)"},
      // The agent's own.
      {"TMP", FormE::kTempFolder, 0, "the agent's temporary files, the programs the run starts",
       "the agent"},
      {"WY_TLS_CLIENT_CERT", FormE::kFile, 0,
       "the agent's TLS layer (its default client certificate)", "the agent"},
  };
  return settings;
}

std::string WhyNotRootsClosedPath(const std::string& path) { return WhyNotClosed(path, false); }

std::string WhyNotRootsWritablePath(const std::string& path) {
  // Nothing at the name yet: whoever may make entries in its folder could
  // put one there first, so the folder is judged in its place.
  ObjectRuleT rule;
  rule.mayBeMissing = true;
  return OpenJudgedObject(path, rule).why;
}

std::string WhyNotRootsOwnSetting(const LibrarySettingT& setting, const std::string& value) {
  switch (setting.form) {
    case FormE::kFile:
    case FormE::kHome:
      return WhyNotRootsClosedPath(value);
    case FormE::kFileList:
      return WhyNotRootsClosedPaths(value, setting.separator);
    case FormE::kKerberosName:
      return WhyNotRootsKerberosName(value);
    case FormE::kTimeZone:
      return WhyNotRootsTimeZone(value);
    case FormE::kTemplates:
      return "search templates name no file that could be checked";
    case FormE::kTempFolder:
      return WhyNotClosed(value, true);
    case FormE::kWrittenFile:
      return WhyNotRootsWritablePath(value);
  }
  return "is of an unknown form";
}

std::vector<RefusedSettingT> KeepRootsOwnLibrarySettings() {
  std::vector<RefusedSettingT> refused;
  if (geteuid() != 0) return refused;
  for (const LibrarySettingT& setting : LibrarySettings()) {
    const char* value = std::getenv(setting.name);
    if (value == nullptr) continue;
    RefusedSettingT entry{
        setting.name, value, WhyNotRootsOwnSetting(setting, value), {}, setting.readers};
    if (entry.why.empty()) continue;
    AccountEntryT root;
    if (setting.form == FormE::kHome && LookUpAccount(0, &root) && !root.home.empty()) {
      entry.replacement = root.home;
      (void)setenv(setting.name, root.home.c_str(), 1);
    } else {
      (void)unsetenv(setting.name);
    }
    refused.push_back(std::move(entry));
  }
  return refused;
}

const std::vector<const char*>& TraceFileSettings() {
  static const std::vector<const char*> settings = {"WYTRACEFILE", "BRXWYTRACEFILE"};
  return settings;
}

std::vector<RefusedSettingT> KeepRootsOwnTraceFiles(const PathMapperC& mapper) {
  std::vector<RefusedSettingT> refused;
  if (geteuid() != 0) return refused;
  for (const char* name : TraceFileSettings()) {
    const char* value = std::getenv(name);
    // An empty value names no file: the traces take it as unset.
    if (value == nullptr || *value == '\0') continue;
    // Judged as the traces open it: through the same mapper. A name that
    // maps to nothing opens nothing.
    std::string path;
    if (mapper.MapName(value, &path) != 0) continue;
    // The traces make their file only in a folder no other account can
    // make entries in (a sticky folder such as /tmp is none), as they
    // judge it when they open it.
    std::string why = WhyNotRootsWritablePath(path);
    if (why.empty() && !path.empty() && path.front() == '/')
      why = WhyNotRootsClosedPath(Parent(path));
    if (why.empty()) continue;
    refused.push_back({name, value, std::move(why), {}, kTraceFileReaders});
    (void)unsetenv(name);
  }
  return refused;
}

const char* ServerSettingReaders(std::string_view name) {
  if (name == "LOCALDOMAIN" || name == "RES_OPTIONS") return "the C library's resolver, c-ares";
  if (name == "WY_DNS_SERVERS") return "the agent's name lookups";
  // Not libcurl's, for all its ending: GSSAPI's gssproxy interposer module
  // (where one is set up) reads it, and hands the Negotiate logins of both
  // upload paths to a gssproxy daemon.
  if (name == "GSS_USE_PROXY") return "GSSAPI (its gssproxy interposer module)";
  // libcurl reads "<scheme>_proxy" for the scheme of every URL it is given
  // (and its upper-case form), whatever the scheme.
  constexpr std::string_view kLower = "_proxy";
  constexpr std::string_view kUpper = "_PROXY";
  if (name.size() > kLower.size() && (name.ends_with(kLower) || name.ends_with(kUpper))) {
    return "libcurl";
  }
  return nullptr;
}

std::string WhyEnvironmentMayBeAnotherAccounts() {
  // sudo sets it to the uid of the account that ran it; anything but
  // root's uid is another account's.
  if (const char* sudoUid = std::getenv("SUDO_UID"); sudoUid != nullptr) {
    const std::optional<uint32_t> uid = ParseUnsigned32(sudoUid);
    if (!uid || *uid != 0) return std::string("SUDO_UID is ") + sudoUid;
  }
  // The account that logged in to the session; su and sudo keep it. A
  // process no login started (a service, the boot) has none (-1).
  constexpr uint32_t kNoLoginUid = 4294967295u;
  const int fd = open("/proc/self/loginuid", O_RDONLY | O_CLOEXEC);
  char text[64];
  const ssize_t length = fd >= 0 ? read(fd, text, sizeof text) : -1;
  if (fd >= 0) close(fd);
  if (length <= 0) return WhyAncestryMayBeAnotherAccounts();
  const std::optional<uint32_t> uid =
      ParseUnsigned32(TrimBlanks(std::string_view(text, static_cast<size_t>(length))));
  if (uid && *uid != 0 && *uid != kNoLoginUid) return "the login uid is " + std::to_string(*uid);
  // Neither says whose shell it was (su and sudo keep a login uid of 0
  // or none): the processes that handed the environment down do.
  return WhyAncestryMayBeAnotherAccounts();
}

std::string MaskedUrlPassword(const std::string& value) {
  const size_t scheme = value.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = std::min(value.find_first_of("/?#", start), value.size());
  const size_t at = value.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start) return value;
  const size_t colon = value.find(':', start);
  if (colon == std::string::npos || colon > at) return value;
  return value.substr(0, colon + 1) + "********" + value.substr(at);
}

const char* SessionSettingReaders(std::string_view name) {
  if (const char* readers = ServerSettingReaders(name)) return readers;
  if (name == "WY_MACHINE") return "the agent (the machine folder it inventories)";
  if (name.starts_with("WY_")) return "the agent";
  if (name == "DISPLAY" || name == "XAUTHORITY" || name == "WAYLAND_DISPLAY") {
    return "the agent's windows";
  }
  return nullptr;
}

namespace {

// What WhyEnvironmentMayBeAnotherAccounts said when the display settings
// were removed; set once at the program's start, before any thread.
std::string g_whyNoDisplay;

}  // namespace

std::vector<RefusedSettingT> KeepRootsOwnSessionSettings() {
  std::vector<RefusedSettingT> refused;
  if (geteuid() != 0) return refused;
  const std::string why = WhyEnvironmentMayBeAnotherAccounts();
  if (why.empty()) return refused;
  g_whyNoDisplay = why;
  // The names first: removing one changes the table being read.
  std::vector<std::string> names;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, equals);
    if (SessionSettingReaders(name) != nullptr) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string& name : names) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) continue;
    refused.push_back({name,
                       MaskedUrlPassword(value),
                       "the environment may be another account's (" + why + ")",
                       {},
                       SessionSettingReaders(name)});
    (void)unsetenv(name.c_str());
  }
  return refused;
}

std::string WhyRootTakesNoDisplay() { return g_whyNoDisplay; }

std::string WhyNotRootsMachineFolder(const std::string& folder) {
  std::string path = folder;
  if (path.empty() || path.front() != '/') {
    std::vector<char> cwd(4096);
    if (getcwd(cwd.data(), cwd.size()) == nullptr) {
      return Quoted(folder) +
             " is taken from the current folder, which cannot be read: " + std::strerror(errno);
    }
    const std::string base(cwd.data());
    path = base == "/" ? base + path : base + "/" + path;
  }
  return WhyNotRootsClosedPath(path);
}

std::string WhyNotOwnTicketCache(const std::string& path, bool* missing) {
  *missing = false;
  if (path.empty() || path.front() != '/') return Quoted(path) + " is not an absolute name";
  const size_t slash = path.rfind('/');
  const std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return Quoted(path) + " names no file";
  const std::string folder = Parent(path);
  // The folder as opened (the way to it judged), then the file in it: what
  // the checks see is what Kerberos is handed.
  ObjectRuleT rule;
  rule.owner = geteuid();
  rule.stickyLast = true;
  JudgedObjectT place = OpenJudgedObject(folder, rule);
  if (!place.why.empty()) return place.why;
  // O_PATH opens nothing for reading: a FIFO does not wait for a writer,
  // a device is not touched.
  const int fd = openat(place.fd.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  const int error = errno;
  if (fd < 0) {
    if (error == ENOENT) {
      *missing = true;
      return {};
    }
    return Quoted(path) + " cannot be opened: " + std::strerror(error);
  }
  struct stat st {};
  const bool judged = fstat(fd, &st) == 0;
  close(fd);
  if (!judged) return Quoted(path) + " cannot be read";
  if (S_ISLNK(st.st_mode)) return Quoted(path) + " is a link, not a plain file";
  if (S_ISFIFO(st.st_mode)) return Quoted(path) + " is a FIFO, not a plain file";
  if (!S_ISREG(st.st_mode)) return Quoted(path) + " is not a plain file";
  if (st.st_uid != geteuid()) {
    return Quoted(path) + " belongs to uid " + std::to_string(st.st_uid) + ", not to " +
           (geteuid() == 0 ? std::string("root") : "uid " + std::to_string(geteuid()));
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Quoted(path) + " can be written by other accounts (mode " + ModeText(st.st_mode) + ")";
  }
  return {};
}

TicketCacheChoiceT ChooseTicketCache(const std::string& name, bool fromEnvironment) {
  TicketCacheChoiceT choice{name, {}, name};
  // "TYPE:residual", or a file name alone.
  const size_t colon = name.find(':');
  const bool typed = colon != std::string::npos && name.find('/') > colon;
  const std::string type = typed ? name.substr(0, colon) : std::string("FILE");
  if (type != "FILE" && type != "WRFILE") return choice;
  const std::string path = typed ? name.substr(colon + 1) : name;
  bool missing = false;
  choice.why = WhyNotOwnTicketCache(path, &missing);
  ObjectRuleT rule;
  rule.owner = geteuid();
  rule.mayBeMissing = true;
  if (choice.why.empty() && (!missing || OpenJudgedObject(path, rule).why.empty())) {
    // The run's own, or nothing yet where only its account (or root) can
    // make it: that file, by the name judged.
    choice.set = "FILE:" + path;
  } else {
    // Refused, or nothing yet where another account could make it first:
    // no file at all.
    choice.set = kNoTicketCache;
  }
  if (!choice.why.empty()) {
    OsDiagnostic(OsDiagnosticE::kRefused,
                 std::string(geteuid() == 0 ? "This run as root" : "This run") +
                     " does not use the Kerberos ticket cache '" + name + "' (" +
                     (fromEnvironment ? "named by KRB5CCNAME" : "Kerberos' default") +
                     "): " + choice.why + "; Negotiate goes on without a ticket");
  }
  return choice;
}

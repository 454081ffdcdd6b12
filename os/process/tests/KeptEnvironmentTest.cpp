// What a run as root keeps of an environment that may be another
// account's: the allowlist, each value by its form, nothing of the
// settings that name files, folders, devices, traces or servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "os/process/KeptEnvironment.h"
#include "os/process/LibraryEnvironment.h"
#include "os/process/StartupGate.h"

namespace {

constexpr char kWhy[] = "SUDO_UID is 1000";

std::vector<std::string_view> Views(const std::vector<std::string>& entries) {
  return std::vector<std::string_view>(entries.begin(), entries.end());
}

std::vector<std::string> Names(const std::vector<std::string>& entries) {
  std::vector<std::string> names;
  for (const std::string& entry : entries) names.push_back(entry.substr(0, entry.find('=')));
  return names;
}

// Every setting the libraries a run loads, the agent's traces and the
// preferences read, every one that names a server, the agent's own and
// the display's, and those the dynamic loader, the C library and the
// libraries document as naming a file they write or read.
std::vector<std::string> EverySettingThatNamesSomething() {
  std::vector<std::string> names;
  for (const LibrarySettingT& setting : LibrarySettings()) names.emplace_back(setting.name);
  for (const char* name : TraceFileSettings()) names.emplace_back(name);
  for (const char* name : {"SSLKEYLOGFILE",
                           "KRB5_TRACE",
                           "BRXUSEENVIRONMENTVARS",
                           "BRXPREFSPATH",
                           "WYTRACE",
                           "WYTRKTRACE",
                           "WY_MACHINE",
                           "WY_ANSI_CODEPAGE",
                           "WY_TLS_CLIENT_CERT",
                           "WY_DNS_SERVERS",
                           "http_proxy",
                           "HTTPS_PROXY",
                           "ftp_proxy",
                           "all_proxy",
                           "NO_PROXY",
                           "LOCALDOMAIN",
                           "RES_OPTIONS",
                           "GSS_USE_PROXY",
                           "DISPLAY",
                           "XAUTHORITY",
                           "WAYLAND_DISPLAY",
                           "LD_PRELOAD",
                           "LD_LIBRARY_PATH",
                           "LD_AUDIT",
                           "LD_DEBUG",
                           "LD_DEBUG_OUTPUT",
                           "LD_PROFILE_OUTPUT",
                           "GLIBC_TUNABLES",
                           "MALLOC_TRACE",
                           "NTLM_USER_FILE",
                           "KRB5RCACHETYPE",
                           "KRB5RCACHEDIR",
                           "CURL_CA_BUNDLE",
                           "GNUTLS_DEBUG_LEVEL",
                           "OPENSSL_TRACE",
                           "LANGUAGE",
                           "NLSPATH",
                           "TERMINFO",
                           "SHELL",
                           "XDG_RUNTIME_DIR",
                           "DBUS_SESSION_BUS_ADDRESS",
                           "SSH_AUTH_SOCK",
                           "BASH_FUNC_x%%"}) {
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Each setting, given every kind of value that names something of root's,
// is kept by no run as root whose environment may be another account's:
// not a file or folder of root's closed to others, a file it would
// write or empty, a device, a descriptor link, nor a server. Each is named
// in the run's lines, the libraries', traces' and servers' ones with their
// value and readers.
TEST(KeptEnvironment, NoSettingThatNamesAFileADeviceATraceOrAServerIsKept) {
  const std::vector<std::string> names = EverySettingThatNamesSomething();
  for (const char* value :
       {"/etc/shadow", "/root/victim", "/root/new-file", "/dev/kmsg", "/proc/self/fd/3",
        "/tmp/krb5cc_0", "http://127.0.0.1:3128/", "/etc/ssl/certs", ":/dev/console"}) {
    SCOPED_TRACE(value);
    std::vector<std::string> environment;
    for (const std::string& name : names) environment.push_back(name + "=" + value);
    const KeptEnvironmentT kept = KeptRootEnvironment(Views(environment), "/root", kWhy);
    EXPECT_EQ(Names(kept.entries), (std::vector<std::string>{"PATH", "HOME"}));
    EXPECT_TRUE(kept.changed);
    std::vector<std::string> told = kept.others;
    for (const RefusedSettingT& setting : kept.refused) {
      told.push_back(setting.name);
      // TZ, which the allowlist takes in its form, says why by it.
      const std::string why =
          setting.name == "TZ"
              ? std::string("'") + value + "' is not a zone name"
              : std::string("the environment may be another account's (") + kWhy + ")";
      EXPECT_EQ(setting.why.substr(0, why.size()), why) << setting.name;
      EXPECT_FALSE(setting.readers.empty()) << setting.name;
      EXPECT_EQ(setting.replacement, setting.name == "HOME" ? "/root" : "") << setting.name;
    }
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, names);
  }
}

// The allowlist: a locale name for LANG and LC_*, a zone name or rule
// for TZ, a terminal name for TERM, a number for SUDO_UID, each only in
// its form (no path, no "..", nothing the C library would open as a
// file); PATH is root's fixed one and HOME root's own.
TEST(KeptEnvironment, TheAllowlistKeepsEachValueOnlyInItsForm) {
  struct CaseT {
    const char* entry;
    bool kept;
  } const cases[] = {
      {"LANG=en_US.UTF-8", true},
      {"LANG=C", true},
      {"LC_ALL=sr_RS.UTF-8@latin", true},
      {"LC_MESSAGES=", true},
      {"LANG=/home/jo/locale", false},
      {"LC_CTYPE=../../../home/jo/l", false},
      {"LC_TIME=.hidden", false},
      {"LC_lower=C", false},
      {"TZ=Europe/Berlin", true},
      {"TZ=:America/New_York", true},
      {"TZ=UTC0", true},
      {"TZ=CET-1CEST,M3.5.0,M10.5.0/3", true},
      {"TZ=<+0330>-3:30", true},
      {"TZ=:/dev/console", false},
      {"TZ=/etc/localtime", false},
      {"TZ=../../../../dev/console", false},
      {"TZ=Europe/../../../dev/kmsg", false},
      {"TZ=Europe//Berlin", false},
      {"TERM=xterm-256color", true},
      {"TERM=../../tmp/t", false},
      {"TERM=", false},
      {"SUDO_UID=1000", true},
      {"SUDO_UID=10x", false},
      {"SUDO_UID=", false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.entry);
    const KeptEnvironmentT kept = KeptRootEnvironment({c.entry}, "/root", kWhy);
    const bool found =
        std::find(kept.entries.begin(), kept.entries.end(), c.entry) != kept.entries.end();
    EXPECT_EQ(found, c.kept);
    EXPECT_EQ(kept.changed, true) << "PATH and HOME are set";
    if (!c.kept && std::string_view(c.entry).starts_with("LC_lower")) {
      EXPECT_EQ(kept.others, std::vector<std::string>{"LC_lower"});
    } else if (!c.kept) {
      ASSERT_EQ(kept.refused.size(), 1u);
      EXPECT_NE(kept.refused[0].why.find("is not a"), std::string::npos) << kept.refused[0].why;
    }
  }
  const KeptEnvironmentT replaced =
      KeptRootEnvironment({"PATH=/home/jo/bin:/usr/bin", "HOME=/home/jo"}, "/root", kWhy);
  EXPECT_EQ(replaced.entries,
            (std::vector<std::string>{std::string("PATH=") + kRootRunPath, "HOME=/root"}));
  ASSERT_EQ(replaced.refused.size(), 2u);
  EXPECT_EQ(RefusedSettingText(replaced.refused[1]),
            std::string("This run as root sets HOME to root's own '/root' in place of the "
                        "environment's '/home/jo' (read by ") +
                LibrarySettings().front().readers +
                "): the environment may be another account's (SUDO_UID is 1000)");
  // Without a home of root's, none.
  EXPECT_EQ(Names(KeptRootEnvironment({"HOME=/home/jo"}, "", kWhy).entries),
            std::vector<std::string>{"PATH"});
}

// What the run keeps, kept again, changes nothing: the run started again
// with it goes on rather than starting itself once more. A name given
// twice keeps its first value only (the one the C library reads), and an
// entry without "=" goes.
TEST(KeptEnvironment, WhatIsKeptIsKeptAgainUnchanged) {
  const std::vector<std::string> given = {
      "LANG=de_DE.UTF-8", "TZ=Europe/Berlin", "TERM=xterm",    "SUDO_UID=1000",
      "TZ=/dev/console",  "no-equals-sign",   "HOME=/home/jo", "SSL_CERT_FILE=/root/ca.pem"};
  const KeptEnvironmentT first = KeptRootEnvironment(Views(given), "/root", kWhy);
  EXPECT_TRUE(first.changed);
  EXPECT_EQ(first.entries,
            (std::vector<std::string>{std::string("PATH=") + kRootRunPath, "HOME=/root",
                                      "LANG=de_DE.UTF-8", "TZ=Europe/Berlin", "TERM=xterm",
                                      "SUDO_UID=1000"}));
  const KeptEnvironmentT again = KeptRootEnvironment(Views(first.entries), "/root", kWhy);
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(again.entries, first.entries);
  EXPECT_TRUE(again.refused.empty());
  EXPECT_TRUE(again.others.empty());
}

// The line that names the rest says why and what such a run keeps.
TEST(KeptEnvironment, TheOtherSettingsLeftOutAreNamedInOneLine) {
  EXPECT_EQ(LeftOutOthersText({}, kWhy), "");
  const std::string line = LeftOutOthersText({"LD_LIBRARY_PATH", "SHELL"}, kWhy);
  EXPECT_EQ(line.rfind("This run as root also leaves out its environment's LD_LIBRARY_PATH, "
                       "SHELL: the environment may be another account's (SUDO_UID is 1000)",
                       0),
            0u)
      << line;
}

// A value refused is shown cut, in its line and in why it is refused: its
// first 200 bytes and its length, so that a setting of 120 KB makes a line
// of a few hundred bytes, from an environment that may be another
// account's and from root's own.
TEST(KeptEnvironment, ARefusedValueIsShownCut) {
  const std::string zone = std::string(120000, 'Z');
  const std::string path = "/" + std::string(119999, 'p');
  const KeptEnvironmentT kept = KeptRootEnvironment({"TZ=" + zone}, "/root", kWhy);
  ASSERT_EQ(kept.refused.size(), 1u);
  const LibrarySettingT* file = nullptr;
  for (const LibrarySettingT& setting : LibrarySettings()) {
    if (std::string_view(setting.name) == "SSL_CERT_FILE") file = &setting;
  }
  ASSERT_NE(file, nullptr);
  const RefusedSettingT ssl{"SSL_CERT_FILE", path, WhyNotRootsOwnSetting(*file, path), "",
                            "OpenSSL"};
  for (const RefusedSettingT& refused : {kept.refused[0], ssl}) {
    SCOPED_TRACE(refused.name);
    const std::string line = RefusedSettingText(refused);
    const std::string& value = refused.name == "TZ" ? zone : path;
    EXPECT_LT(line.size(), 1000u) << line.substr(0, 1000);
    EXPECT_NE(line.find("'" + value.substr(0, 200) + "...' (120000 bytes)"), std::string::npos)
        << line.substr(0, 1000);
  }
}

}  // namespace

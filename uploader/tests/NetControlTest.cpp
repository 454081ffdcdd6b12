// Net control and its network preferences: connection hosts and their
// table keys, the speed check with a bandwidth seam, the rate limit, and
// the settings the stream stack reads through the preferences object.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/context/HostChannelI.h"
#include "foundation/context/WYContextC.h"
#include "os/libraries/Libraries.h"
#include "os/process/ProcessStop.h"
#include "os/status/StatusCodes.h"
#include "os/window/Window.h"
#include "tests/support/RunClockC.h"
#include "tests/support/SilentNameServerC.h"
#include "uploader/UplModule.h"
#include "uploader/UplTestSeams.h"
#include "uploader/lki_NetControlC.h"
#include "uploader/lki_NetPrefsC.h"
#include "uploader/net/tests/RealmSupport.h"
#include "uploader/net/url/NetLocationC.h"
#include "uploader/net/url/URLC.h"
#include "uploader/net/url/URLProxySettingsC.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

using upltest::RecordingLogC;
using upltest::UplMachineC;

std::vector<std::string> g_measured;
uint32_t g_speed = 0;

uint32_t Measure(const StringC& host, bool /*probe*/) {
  g_measured.push_back(host.ToStdString());
  return g_speed;
}

class NetControl : public ::testing::Test {
 protected:
  void SetUp() override {
    g_measured.clear();
    g_speed = 0;
    previous_ = UplTestSeams();
    UplTestSeams().measureBandwidth = Measure;
    (void)log_SetLogManager(&log_);
  }
  void TearDown() override {
    lki_ReleaseNetControl();
    UplTestSeams() = previous_;
    log_ReleaseLogManager(true);
  }
  std::string Host(const char* url, bool* isLocal = nullptr, bool* viaProxy = nullptr) {
    bool local = false;
    bool proxy = false;
    const StringC host = lki_NetControlC::GetInstance()->GetConnectionHost(
        NetLocationC(StringC(url, "system-8")), &local, &proxy);
    if (isLocal != nullptr) *isLocal = local;
    if (viaProxy != nullptr) *viaProxy = proxy;
    return host.ToStdString();
  }

  UplTestSeamsT previous_{};
  RecordingLogC log_;
};

TEST_F(NetControl, ComputesTheRateLimitFromSpeedAndUsage) {
  struct Case {
    const char* speed;
    const char* high;
    const char* low;
    const char* highUsage;
    int32_t status;
    const char* rate;  // "keep": left as it was
  } cases[] = {
      {"1000000", "2000000", "50", "90", 0, "62500"},
      {"1000000", "2000000", "0", "90", 0, "125"},
      {"1000000", "2000000", "100", "90", 0, "0"},
      {"3000000", "2000000", "50", "10", 0, "37500"},  // at or above high speed: high usage
      {"0x10000", "0x20000", "50", "90", 0, "4050"},   // base 0 reads hexadecimal
      {"1000000", "0", "50", "90", 0, "keep"},
      {"0", "2000000", "50", "90", 0, "keep"},
      {"1000000", "2000000", "101", "90", kComInvalidArg, "keep"},
      {"1000000", "2000000", "-1", "90", kComInvalidArg, "keep"},
  };
  for (const Case& c : cases) {
    StringC rate("keep");
    EXPECT_EQ(lki_NetControlC::ComputeMaxRate(StringC(c.speed), StringC(c.high), StringC(c.low),
                                              StringC(c.highUsage), &rate),
              c.status)
        << c.speed << " " << c.low;
    EXPECT_EQ(rate.ToStdString(), c.rate) << c.speed << " " << c.low;
  }
}

TEST_F(NetControl, KeysConnectionHostsByTheirFirstPathComponent) {
  struct Case {
    const char* url;
    bool hasHost;
    const char* key;
  } cases[] = {
      {"http://a.example:81/in/x/y.wyi", true, "http://a.example:81/in"},
      {"http://a.example/in", true, "http://a.example/in"},
      {"file:///C:/up/in/x", false, "file:///C:/up/in"},
      {"file:////srv/share/dir/x", false, "file:////srv/share"},
      {"file:///C:/up", false, "file:///C:/up"},
  };
  for (const Case& c : cases) EXPECT_EQ(lki_NetControlC::ConnectionKey(c.url, c.hasHost), c.key);
}

TEST_F(NetControl, FindsTheHostBehindServerProxyUncAndLocalFolders) {
  UplMachineC machine;
  bool isLocal = false;
  bool viaProxy = false;
  EXPECT_EQ(Host("http://Up.Example:8080/in/", &isLocal, &viaProxy), "Up.Example");
  EXPECT_FALSE(isLocal);
  EXPECT_FALSE(viaProxy);
  EXPECT_EQ(Host("file:////files/inv/in/", &isLocal), "files");
  EXPECT_FALSE(isLocal);
  EXPECT_EQ(Host("file:///C:/up/in/", &isLocal), "");
  EXPECT_TRUE(isLocal);

  // Proxies come from the preferences net control registers.
  machine.SetOption("http_proxy", "http://proxy.example:3128/");
  ASSERT_TRUE(lki_NetControlC::Initialise());
  URLProxySettingsC::GetInstance()->Reset();  // the lookups above read no proxy
  EXPECT_EQ(Host("http://behind.example/in/", &isLocal, &viaProxy), "proxy.example");
  EXPECT_TRUE(viaProxy);
  lki_NetControlC::Terminate();
}

TEST_F(NetControl, ReadsTheServerOfAMappedNetworkDrive) {
  TempMachineFolderC folder;
  const std::string share = folder.Path() + "/share";
  std::filesystem::create_directories(share);
  folder.Write("machine.ini", "[drives]\nZ = share\n");
  folder.Write("proc/self/mountinfo",
               "22 1 0:21 / / rw - ext4 /dev/sda1 rw\n"
               "50 22 0:50 / " +
                   share + " rw - cifs //files/inv rw\n");
  ScopedPlatformC platform(folder.Path());
  URLC url("file:///Z:/in/", nullptr);
  bool isLocal = false;
  EXPECT_EQ(lki_NetControlC::GetFileUrlHost(url, &isLocal).ToStdString(), "files");
  EXPECT_FALSE(isLocal);
  URLC local("file:///C:/in/", nullptr);
  EXPECT_EQ(lki_NetControlC::GetFileUrlHost(local, &isLocal).ToStdString(), "");
  EXPECT_TRUE(isLocal);
}

// DFS links of a machine folder: the storages of each with their states.
const char* const kDfsMachine =
    "[dfs]\n"
    "\\\\corp\\dfs\\inv = \\\\files1\\inv online+active, \\\\files2\\inv offline, "
    "\\\\files3\\inv active, \\\\files4\\inv online\n"
    "\\\\corp\\dfs\\idle = \\\\files1\\inv online, \\\\files2\\inv offline\n"
    "\\\\corp\\dfs\\blank = \\\\\\inv active\n";

std::string FileUrlHost(const char* url, bool* isLocal = nullptr) {
  bool local = false;
  const StringC host = lki_NetControlC::GetFileUrlHost(URLC(url, nullptr), &local);
  if (isLocal != nullptr) *isLocal = local;
  return host.ToStdString();
}

TEST_F(NetControl, ADfsPathGoesToTheServerOfItsLastActiveStorage) {
  UplMachineC machine("", kDfsMachine);
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"file:////corp/dfs/inv/in/", "files3"},   // the last of two active storages
      {"file:////CORP/Dfs/Inv", "files3"},       // the link itself, in other letter case
      {"file:////corp/dfs/idle/in/", "corp"},    // no storage active: the UNC server
      {"file:////corp/dfs/blank/in/", "corp"},   // the active storage names no server
      {"file:////corp/dfs/inventory/", "corp"},  // not below a link
      {"file:////plain/share/in/", "plain"},
  };
  for (const Case& c : cases) {
    bool isLocal = true;
    EXPECT_EQ(FileUrlHost(c.url, &isLocal), c.host) << c.url;
    EXPECT_FALSE(isLocal) << c.url;
  }
  // The table keys the answer as before: one entry below the first three
  // path components of a file URL, in any letter case.
  EXPECT_EQ(Host("file:////corp/dfs/inv/a/"), "files3");
  EXPECT_EQ(Host("FILE:////CORP/DFS/inv/b/c/"), "files3");
}

// The process's network management proxy keeps the functions it found
// first, so the missing stand-in is shown in a process of its own.
TEST(NetControlWithoutNetapi, ADfsPathGoesToItsUncServer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = false;
        {
          RemoveLibraryStandIn("netapi32.dll");
          UplMachineC machine("", kDfsMachine);
          bool isLocal = true;
          ok = FileUrlHost("file:////corp/dfs/inv/in/", &isLocal) == "corp" && !isLocal;
        }
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A host channel that records its calls and answers a drive request with
// a kind and a text of its test's choosing.
class DriveHostC final : public HostChannelI {
 public:
  static constexpr size_t kKindBytes = 4;
  static constexpr size_t kField = 1024;

  bool Send(void* record) override {
    uint32_t kind = 0;
    std::memcpy(&kind, record, sizeof kind);
    const char* first = static_cast<const char*>(record) + kKindBytes;
    calls.push_back("send " + std::to_string(kind) + " " +
                    std::string(first, strnlen(first, kField)));
    return true;
  }
  bool Receive(void* record) override {
    calls.push_back("receive");
    auto* bytes = static_cast<char*>(record);
    std::memcpy(bytes, &answerKind, sizeof answerKind);
    std::memset(bytes + kKindBytes + kField, 0, kField);
    std::memcpy(bytes + kKindBytes + kField, answer.data(), std::min(answer.size(), kField));
    return true;
  }
  void BeginAccountCall() override { calls.push_back("begin"); }
  void EndAccountCall() override { calls.push_back("end"); }

  uint32_t answerKind = 16;
  std::string answer;
  std::vector<std::string> calls;
};

TEST_F(NetControl, TheHostBracketsOnlyARepeatedDfsQuery) {
  UplMachineC machine("", kDfsMachine);
  DriveHostC host;
  WYContextC::GetCurrent()->SetHostChannel(&host);
  // Answered at once: nothing for the host to do.
  EXPECT_EQ(FileUrlHost("file:////corp/dfs/inv/in/"), "files3");
  EXPECT_EQ(host.calls, std::vector<std::string>());
  // A name the first query does not know is asked once more, inside the
  // host's bracket.
  EXPECT_EQ(FileUrlHost("file:////plain/share/in/"), "plain");
  EXPECT_EQ(host.calls, (std::vector<std::string>{"begin", "end"}));
  WYContextC::GetCurrent()->SetHostChannel(nullptr);
}

TEST_F(NetControl, AsksTheHostForADriveItsViewLacks) {
  UplMachineC machine("", "[drives]\nC = root\n");
  struct Case {
    const char* name;
    bool withHost;
    uint32_t answerKind;
    std::string answer;
    const char* host;  // "" is a local folder
  } cases[] = {
      {"the host's share", true, 16, "\\\\srv\\share", "srv"},
      {"no host channel", false, 16, "\\\\srv\\share", ""},
      {"an answer of another kind", true, 17, "\\\\srv\\share", ""},
      {"an empty remote name", true, 16, "", ""},
      {"a text filling its whole field", true, 16, std::string(1024, 'x'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveHostC host;
    host.answerKind = c.answerKind;
    host.answer = c.answer;
    WYContextC::GetCurrent()->SetHostChannel(c.withHost ? &host : nullptr);
    bool isLocal = false;
    EXPECT_EQ(FileUrlHost("file:///Q:/in/", &isLocal), c.host);
    EXPECT_EQ(isLocal, std::string(c.host).empty());
    if (c.withHost) {
      ASSERT_GE(host.calls.size(), 2u);
      EXPECT_EQ(host.calls[0], "send 15 Q:");
    }
  }
  // A drive the agent maps itself is never asked for.
  DriveHostC host;
  WYContextC::GetCurrent()->SetHostChannel(&host);
  bool isLocal = false;
  EXPECT_EQ(FileUrlHost("file:///C:/in/", &isLocal), "");
  EXPECT_TRUE(isLocal);
  EXPECT_EQ(host.calls, std::vector<std::string>());
  WYContextC::GetCurrent()->SetHostChannel(nullptr);
}

TEST_F(NetControl, SharesOneEntryAcrossCaseAndDeeperPaths) {
  UplMachineC machine;
  EXPECT_EQ(Host("http://one.example/in/a/"), "one.example");
  // The entry of the first URL answers for the second: the host text it
  // gives is the first one's.
  EXPECT_EQ(Host("HTTP://ONE.EXAMPLE/IN/b/c/"), "one.example");
}

TEST_F(NetControl, ChecksTheSpeedOnlyWhenNetworkSenseIsOn) {
  UplMachineC machine;
  lki_NetControlC* control = lki_NetControlC::GetInstance();
  bool fast = false;
  uint32_t speed = 7;

  machine.SetOption("NetworkSense", "false");
  EXPECT_EQ(control->GetConnectionSpeed("http://s.example/in/", &fast, &speed), 0);
  EXPECT_TRUE(fast);
  EXPECT_EQ(speed, 0u);
  EXPECT_TRUE(g_measured.empty());

  machine.SetOption("NetworkSense", "true");
  machine.SetOption("NetworkMinSpeed", "1000");
  g_speed = 500;
  EXPECT_EQ(control->GetConnectionSpeed("http://s.example/in/", &fast, &speed), 0);
  EXPECT_FALSE(fast);
  EXPECT_EQ(speed, 500u);
  EXPECT_TRUE(log_.Has(0xE003000F,
                       "Server s.example has been considered and discarded as a source for "
                       "downloading packages because a bandwidth of just 500\xC2\xA0"
                       "bps has been "
                       "measured to it; this bandwidth is lower than the current NetworkMinSpeed "
                       "setting of 1000\xC2\xA0"
                       "bps"));

  // Measured once per host: the second check uses the cache.
  g_speed = 5000;
  EXPECT_EQ(control->GetConnectionSpeed("http://S.example/other/", &fast, &speed), 0);
  EXPECT_FALSE(fast);
  EXPECT_EQ(g_measured, std::vector<std::string>{"s.example"});
  EXPECT_TRUE(log_.Has(0xE003000E, "Note: cached bandwidth measurement is being used"));

  // A local folder is fast without a measurement.
  EXPECT_EQ(control->GetConnectionSpeed("file:///C:/up/in/", &fast, &speed), 0);
  EXPECT_TRUE(fast);
  EXPECT_EQ(speed, 1000000000u);
  EXPECT_TRUE(log_.Has(0xE0030006,
                       "Bandwidth to localhost measured as 1000000000\xC2\xA0"
                       "bps which is sufficient for Ferrowind to download packages"));
  EXPECT_EQ(g_measured.size(), 1u);
  EXPECT_EQ(control->GetConnectionSpeed(nullptr, &fast, &speed), kComInvalidArg);
}

// A shared folder's name is measured at its server, as the transfer will
// reach it, never as a web host named after the whole text.
TEST_F(NetControl, MeasuresAUncLocationAtItsServer) {
  UplMachineC machine;
  machine.SetOption("NetworkSense", "true");
  g_speed = 2000;
  bool fast = false;
  uint32_t speed = 0;
  EXPECT_EQ(lki_NetControlC::GetInstance()->GetConnectionSpeed("\\\\files\\inv\\in", &fast, &speed),
            0);
  EXPECT_EQ(g_measured, std::vector<std::string>{"files"});
  EXPECT_EQ(speed, 2000u);
}

// The bandwidth probe looks the server's name up before its echoes go
// out. While a name server holds its answer, the run's window messages are
// handed out (a timer of the thread keeps ticking: an open menu would take
// its keys), and a stop of the run ends the lookup and the check at once:
// nothing is judged or logged of a measurement that did not happen, and
// nothing is kept for the host.
int g_lookupTicks = 0;

void TickThenStopTheLookup(HWND, uint32_t, uintptr_t, uint32_t) {
  if (++g_lookupTicks == 3) RequestProcessStop(true);
}

TEST_F(NetControl, ALookupOfTheProbeTakesTheThreadsMessagesAndEndsWhenTheRunIsToldToStop) {
  SilentNameServerC silent;
  ASSERT_FALSE(silent.Address().empty());
  nettest::ScopedEnvC env;
  env.Set("WY_DNS_SERVERS", silent.Address());
  UplMachineC machine;
  machine.SetOption("NetworkSense", "true");
  machine.SetOption("NetworkTimeout", "20");
  UplTestSeams().measureBandwidth = nullptr;
  g_lookupTicks = 0;
  const uintptr_t timer = SetTimer(nullptr, 0, 100, &TickThenStopTheLookup);
  ASSERT_NE(timer, 0u);
  bool fast = true;
  uint32_t speed = 7;
  int32_t status = 0;
  RunClockC start;
  {
    const lki_NetControlUseC use;
    status = lki_NetControlC::GetInstance()->GetConnectionSpeed("http://held.wy.test/in/", &fast,
                                                                &speed);
  }
  const auto took = start.Elapsed();
  (void)KillTimer(nullptr, timer);
  RequestProcessStop(false);
  EXPECT_TRUE(silent.AskedFor("held", 0)) << "the name was looked up";
  EXPECT_GE(g_lookupTicks, 3) << "the thread's messages waited while the name was looked up";
  EXPECT_LT(took, std::chrono::seconds(10)) << start.Describe();
  EXPECT_EQ(status, kNetErrStopped);
  EXPECT_FALSE(fast);
  EXPECT_EQ(speed, 0u);
  for (const RecordingLogC::LineT& line : log_.lines) {
    EXPECT_EQ(line.text.find("andwidth"), std::string::npos) << line.text;
  }
  uint32_t cached = 0;
  EXPECT_FALSE(lki_NetControlC::GetInstance()->LookupBandwidth(StringC("held.wy.test"), &cached));
}

TEST_F(NetControl, PreferencesAnswerFromTheOptions) {
  UplMachineC machine;
  machine.SetOption("PROXY", "socks4://gate:1080");
  machine.SetOption("ssl_cipher", "HIGH");
  machine.SetOption("https_proxy", "http://$(ProxyHost):3128");
  machine.SetOption("ProxyHost", "px.example");
  machine.SetOption("NetworkTimeout", "45");
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"Proxy", "socks4://gate:1080"},
      {"PROXY", "socks4://gate:1080"},
      {"ssl_cipher", "HIGH"},
      {"HTTPS_PROXY", "http://px.example:3128"},  // references expanded
      {"http_proxy", ""},                         // unset: empty, not null
      {"CheckServerCertificate", ""},
  };
  lki_NetPrefsC prefs;
  for (const Case& c : cases) {
    const char* value = prefs.GetSetting(c.name);
    ASSERT_NE(value, nullptr) << c.name;
    EXPECT_STREQ(value, c.value) << c.name;
  }
  EXPECT_EQ(prefs.GetTimeout(), 45);
  EXPECT_EQ(prefs.Value(), 1);

  struct Rate {
    const char* text;
    int32_t rate;
  } rates[] = {{"-1", -1}, {"0", -1}, {"", -1}, {"abc", -1}, {"25000", 25000}};
  for (const Rate& r : rates) {
    machine.SetOption("NetworkMaxRate", r.text);
    prefs.LoadMaxRate();
    EXPECT_EQ(prefs.GetMaxRate(), r.rate) << r.text;
  }
}

}  // namespace

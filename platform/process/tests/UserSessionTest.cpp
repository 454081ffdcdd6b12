// Users, sessions and the machine domain through the identity seam and the
// stand-in libraries, on the windows10-shared-workstation machine folder; the live
// identity in a forked child that drops its privileges; a child started
// under another account.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "os/machine/Machine.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "platform/process/ProcessC.h"
#include "platform/process/ProcessListC.h"
#include "platform/process/UserSession.h"
#include "platform/process/UserTokenC.h"
#include "platform/streams/MemoryStreamC.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

class SessionHostTest : public ::testing::Test {
 protected:
  void Use(const std::string& extraIni = "") {
    if (!extraIni.empty()) {
      std::string ini;
      std::ifstream in(folder_.Path() + "/machine.ini");
      ini.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      folder_.Write("machine.ini", ini + extraIni);
    }
    scope_ = std::make_unique<ScopedPlatformC>(folder_.Path());
    machine_ = &scope_->Get().Machine();
  }
  TempMachineFolderC folder_{"windows10-shared-workstation"};
  std::unique_ptr<ScopedPlatformC> scope_;
  MachineI* machine_ = nullptr;
};

TEST_F(SessionHostTest, LocalSystemAndAdministratorsFollowTheSeam) {
  Use();
  struct Row {
    uint32_t uid;
    bool localSystem;
    bool administrator;
    const char* name;
  } rows[] = {{0, true, true, "root"}, {1000, false, true, "alice"}, {1001, false, false, "bob"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.uid);
    machine_->SetEffectiveUid(row.uid);
    bool value = !row.localSystem;
    ASSERT_EQ(IsLocalSystem(&value), 0);
    EXPECT_EQ(value, row.localSystem);
    ASSERT_EQ(IsAdministratorsMember(&value), 0);
    EXPECT_EQ(value, row.administrator);
    ASSERT_EQ(IsLocalSystemOrAdministrator(&value), 0);
    EXPECT_EQ(value, row.localSystem || row.administrator);
    StringC name;
    StringC domain;
    EXPECT_EQ(GetCurrentUserName(&name, &domain), 0);
    EXPECT_EQ(name.ToStdString(), row.name);
    EXPECT_EQ(domain.ToStdString(), "WS042");
  }
  EXPECT_EQ(GetTokenUserSid().ToStdString().rfind("S-1-5-21-", 0), 0u);
  bool value = false;
  EXPECT_EQ(IsLocalSystem(nullptr), kComPointer);
  EXPECT_EQ(TokenHasEnabledGroup(GetTokenUserSid(), StringC(), &value), kComPointer);
}

TEST_F(SessionHostTest, DomainAndLogonSessionFromTheMachine) {
  Use();
  StringC name;
  StringC dns;
  ASSERT_EQ(GetMachineDomain(&name, &dns), 0);
  EXPECT_EQ(name.ToStdString(), "CORP");
  EXPECT_EQ(dns.ToStdString(), "corp.example.test");
  EXPECT_EQ(GetMachineDomain(nullptr, &dns), kComPointer);

  StringC user, domain, dnsDomain, server;
  ASSERT_EQ(GetLogonSessionInfo(&user, &domain, &dnsDomain, &server), 0);
  EXPECT_EQ(user.ToStdString(), "alice");
  EXPECT_EQ(domain.ToStdString(), "WS042");
  EXPECT_EQ(dnsDomain.ToStdString(), "corp.example.test");
  EXPECT_EQ(server.ToStdString(), "WS042");
  EXPECT_TRUE(IsLogonSessionDataUsable());
}

TEST(WorkgroupTest, MachineWithoutDomainLeavesBothEmpty) {
  TempMachineFolderC folder;
  folder.Write("machine.ini", "[machine]\nhost_name = lonely\n");
  ScopedPlatformC scope(folder.Path());
  StringC name("x", "ascii");
  StringC dns("y", "ascii");
  EXPECT_EQ(GetMachineDomain(&name, &dns), 0);
  EXPECT_TRUE(name.IsEmpty());
  EXPECT_TRUE(dns.IsEmpty());
}

TEST_F(SessionHostTest, SessionStatesDecideTheInteractiveDesktop) {
  Use();
  int32_t state = 9;
  ASSERT_EQ(WtsGetConnectState(nullptr, 0xFFFFFFFFu, &state), 0);
  EXPECT_EQ(state, 0);
  ASSERT_EQ(WtsGetConnectState(nullptr, 5, &state), 0);
  EXPECT_EQ(state, 4);
  EXPECT_EQ(WtsGetConnectState(nullptr, 77, &state), static_cast<int32_t>(0x80070002));
  EXPECT_EQ(state, -1);
  EXPECT_TRUE(IsOnInteractiveDesktop());
  ASSERT_NE(GetWtsApi(), nullptr);
  auto console = reinterpret_cast<uint32_t (*)()>(GetWtsApi()->getActiveConsoleSessionId);
  EXPECT_EQ(console(), 2u);
}

TEST_F(SessionHostTest, DisconnectedSessionIsNotOnTheDesktop) {
  Use("current = 5\n");
  EXPECT_FALSE(IsOnInteractiveDesktop());
}

TEST_F(SessionHostTest, ShellCheckReadsRegistryAndProcessList) {
  Use();
  EXPECT_TRUE(IsShellProcessRunning());
  StringArrayC names;
  names.Append(StringC("BASH", "ascii"));
  names.Append(StringC("init", "ascii"));
  ProcessListC list;
  EXPECT_EQ(list.Mode(), 2);
  EXPECT_EQ(list.WaitForProcesses(names, 1, true, false, nullptr), 0);
  EXPECT_EQ(list.WaitUntilGone(names, 1, false), 1);
  std::filesystem::remove_all(folder_.Path() + "/proc/812");
  EXPECT_FALSE(IsShellProcessRunning());
}

// The live machine as root is LocalSystem; a child that gives up root is
// neither LocalSystem nor an Administrator.
TEST(LiveIdentityTest, DroppingPrivilegesLeavesLocalSystem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop privileges";
  ScopedPlatformC scope(std::make_unique<PlatformC>(CreateLiveMachine()));
  bool value = false;
  ASSERT_EQ(IsLocalSystem(&value), 0);
  EXPECT_TRUE(value);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    bool system = true;
    bool admin = true;
    if (IsLocalSystem(&system) != 0 || IsAdministratorsMember(&admin) != 0) _exit(11);
    _exit(system ? 12 : admin ? 13 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RunAsUserTest, ChildRunsUnderTheAccountsIdentity) {
  std::unique_ptr<UserTokenC> token;
  int32_t status = UserTokenC::ForAccount("nobody", &token);
  if (geteuid() != 0) {
    EXPECT_EQ(status, static_cast<int32_t>(0x80070522));
    GTEST_SKIP() << "needs root to start a child as another account";
  }
  ASSERT_EQ(status, 0);
  uid_t uid = token->Uid();
  gid_t gid = token->Gid();
  // The build tree may lie below a folder only its owner can enter (a clone
  // into `mktemp -d`), so the other account runs a copy of the tool from a
  // folder of its own that everyone can reach.
  namespace fs = std::filesystem;
  char folderName[] = "/tmp/wy-child-XXXXXX";
  ASSERT_NE(mkdtemp(folderName), nullptr);
  const fs::path folder(folderName);
  const fs::path tool = folder / "wy_child_tool";
  fs::copy_file(WY_CHILD_TOOL, tool);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  struct RemoveFolderT {
    fs::path path;
    ~RemoveFolderT() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removeFolder{folder};
  ProcessC process;
  StringArrayC words;
  words.Append(StringC(tool.c_str(), "utf8"));
  words.Append(StringC("ids", "ascii"));
  process.SetArguments(words);
  process.SetUserToken(std::move(token));
  MemoryStreamC out(0);
  ASSERT_EQ(process.stdOut.UsePipe(&out), 0);
  ASSERT_EQ(process.Start(false), 0);
  EXPECT_EQ(process.Wait(nullptr, nullptr, 1000), 0);
  int32_t code = -1;
  ASSERT_EQ(process.GetExitCode(&code), 0);
  EXPECT_EQ(code, 0);
  std::string text(reinterpret_cast<const char*>(out.GetBuffer()),
                   static_cast<size_t>(out.GetSize()));
  EXPECT_EQ(text.substr(0, text.find('\n')), std::to_string(uid) + " " + std::to_string(gid));
}

TEST(RunAsUserTest, PasswordLogonIsNotAvailable) {
  ProcessC process;
  StringArrayC words;
  words.Append(StringC(WY_CHILD_TOOL, "utf8"));
  process.SetArguments(words);
  process.SetLogon(StringC("alice@corp.example.test", "ascii"), StringC("secret", "ascii"),
                   StringC());
  EXPECT_EQ(process.Start(false), kStatusNotImplemented);
  EXPECT_EQ(UserTokenC::ForAccount("wy-no-such-account", nullptr), kComPointer);
  std::unique_ptr<UserTokenC> token;
  EXPECT_EQ(UserTokenC::ForAccount("wy-no-such-account", &token), static_cast<int32_t>(0x80070534));
}

}  // namespace

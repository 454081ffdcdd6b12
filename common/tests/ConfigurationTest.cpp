// Tests of the registry configuration: the process instance behind
// getConfiguration, the alternate user and machine locations below the
// product's common key, and the remote machine with its cached connection.
#include <gtest/gtest.h>

#include <string>

#include "common/config/ConfRegistryI.h"
#include "common/tests/FakeRegistry.h"
#include "common/vrdcmn/ConfigurationC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/machine/Machine.h"
#include "os/registry/RegistryC.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

const char kCommonKey[] = "Software\\Tessvale Corp\\Tessvale\\Common";

TEST(Configuration, OneProcessInstanceForVersionsOneAndTwo) {
  EXPECT_EQ(getConfiguration(0), nullptr);
  EXPECT_EQ(getConfiguration(3), nullptr);
  ConfigurationI* first = getConfiguration(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, getConfiguration(2));
  EXPECT_EQ(first, static_cast<ConfigurationI*>(ConfigurationC::Instance()));
  EXPECT_NE(first->GetRegistry(), nullptr);
}

class ConfigurationTest : public ::testing::Test {
 protected:
  FakeRegistryC fake_;
};

TEST_F(ConfigurationTest, UserAlternateHiveFallsBackToTheMachine) {
  struct CaseT {
    const char* user;     // null: no value under HKEY_CURRENT_USER
    const char* machine;  // null: no value under HKEY_LOCAL_MACHINE
    const char* expected;
  } cases[] = {
      {"Software\\UserPolicy", "Software\\MachinePolicy", "Software\\UserPolicy"},
      {nullptr, "Software\\MachinePolicy", "Software\\MachinePolicy"},
      {"", "Software\\MachinePolicy", ""},
      {nullptr, nullptr, ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.expected);
    FakeRegistryC fake;
    if (c.user != nullptr) {
      fake.PutString(HKEY_CURRENT_USER, kCommonKey, "UserAlternateRegistryHive",
                     FakeRegistryC::U16(c.user));
    }
    if (c.machine != nullptr) {
      fake.PutString(HKEY_LOCAL_MACHINE, kCommonKey, "UserAlternateRegistryHive",
                     FakeRegistryC::U16(c.machine));
    }
    ConfigurationC configuration(fake);
    EXPECT_EQ(configuration.GetUserAlternateHive().ToStdString(), c.expected);
    // The machine value is a different value and is never taken from here.
    EXPECT_TRUE(configuration.GetMachineAlternateHive().IsEmpty());
  }
}

TEST_F(ConfigurationTest, MachineAlternateHiveHasNoUserFallback) {
  ConfigurationC configuration(fake_);
  fake_.PutString(HKEY_CURRENT_USER, kCommonKey, "MachineAlternateRegistryHive", u"FromUser");
  EXPECT_TRUE(configuration.GetMachineAlternateHive().IsEmpty());
  fake_.PutString(HKEY_LOCAL_MACHINE, kCommonKey, "MachineAlternateRegistryHive", u"Machine");
  EXPECT_EQ(configuration.GetMachineAlternateHive().ToStdString(), "Machine");
  // Read anew at every call.
  fake_.PutString(HKEY_LOCAL_MACHINE, kCommonKey, "MachineAlternateRegistryHive", u"Changed");
  EXPECT_EQ(configuration.GetMachineAlternateHive().ToStdString(), "Changed");
}

TEST_F(ConfigurationTest, UserAlternateHiveFollowsTheMappedCurrentUser) {
  fake_.PutString(HKEY_USERS, std::string("S-1-5-21-7\\") + kCommonKey, "UserAlternateRegistryHive",
                  u"FromLoadedHive");
  ConfigurationC configuration(fake_);
  ASSERT_EQ(configuration.GetRegistry()->MapCurrentUser(StringC("S-1-5-21-7")), 0);
  EXPECT_EQ(configuration.GetUserAlternateHive().ToStdString(), "FromLoadedHive");
}

TEST_F(ConfigurationTest, RemoteNameIsKeptUnlessForced) {
  ConfigurationC configuration(fake_);
  EXPECT_TRUE(configuration.GetRemoteMachine().IsEmpty());
  configuration.SetRemoteMachine(StringC("A"), false);
  configuration.SetRemoteMachine(StringC("B"), false);
  EXPECT_EQ(configuration.GetRemoteMachine().ToStdString(), "A");
  configuration.SetRemoteMachine(StringC("B"), true);
  EXPECT_EQ(configuration.GetRemoteMachine().ToStdString(), "B");
}

TEST_F(ConfigurationTest, RemoteRootIsCachedUntilAReconnection) {
  fake_.AddRemote("A");
  fake_.AddRemote("B");
  {
    ConfigurationC configuration(fake_);
    // No name: no connection is even tried.
    EXPECT_EQ(configuration.GetRemoteMachineRoot(true), nullptr);
    EXPECT_EQ(fake_.connectCalls, 0);

    configuration.SetRemoteMachine(StringC("A"), false);
    HKEY rootA = configuration.GetRemoteMachineRoot(false);
    ASSERT_NE(rootA, nullptr);
    EXPECT_EQ(fake_.lastConnectName, u"\\\\A");
    configuration.SetRemoteMachine(StringC("B"), true);
    EXPECT_EQ(configuration.GetRemoteMachineRoot(false), rootA);
    EXPECT_EQ(fake_.connectCalls, 1);

    HKEY rootB = configuration.GetRemoteMachineRoot(true);
    ASSERT_NE(rootB, nullptr);
    EXPECT_NE(rootB, rootA);
    EXPECT_EQ(fake_.lastConnectName, u"\\\\B");
    // The replaced connection was closed.
    EXPECT_EQ(fake_.OpenHandles(), 1u);

    // A failed reconnection leaves nothing cached.
    configuration.SetRemoteMachine(StringC("Unreachable"), true);
    EXPECT_EQ(configuration.GetRemoteMachineRoot(true), nullptr);
    EXPECT_EQ(fake_.OpenHandles(), 0u);
    configuration.SetRemoteMachine(StringC("A"), true);
    EXPECT_NE(configuration.GetRemoteMachineRoot(false), nullptr);
  }
  // The destructor closed the cached connection.
  EXPECT_EQ(fake_.OpenHandles(), 0u);
}

TEST_F(ConfigurationTest, ConnectMachineRootCachesNothing) {
  fake_.AddRemote("Srv");
  fake_.Put(HKEY_LOCAL_MACHINE, "Unused", "V", REG_NONE, {});
  ConfigurationC configuration(fake_);
  EXPECT_EQ(configuration.ConnectMachineRoot(StringC()), nullptr);
  EXPECT_EQ(fake_.connectCalls, 0);
  EXPECT_EQ(configuration.ConnectMachineRoot(StringC("Elsewhere")), nullptr);
  HKEY root = configuration.ConnectMachineRoot(StringC("Srv"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(configuration.GetRemoteMachineRoot(false), nullptr);
  EXPECT_EQ(configuration.GetRegistry()->CloseKey(root), 0);
  EXPECT_EQ(fake_.OpenHandles(), 0u);
}

// Over the hive files of a machine folder: the user's value lives in the
// hive of the account the machine acts as, the machine's in the 32-bit view
// of HKEY_LOCAL_MACHINE\SOFTWARE, and the remote machine is a folder below
// remote/.
TEST(ConfigurationOnHives, ReadsAlternateHivesAndReachesTheRemoteMachine) {
  TempMachineFolderC folder("windows10-domain-workstation");
  std::unique_ptr<MachineI> machine = CreateFixtureMachine(folder.Path());
  const std::string userKey =
      "HKEY_USERS\\" + machine->SidOfUid(machine->EffectiveUid()) + "\\" + kCommonKey;
  folder.Write("registry/HKLM.reg",
               std::string("Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\"
                           "Tessvale\\Common]\r\n"
                           "\"UserAlternateRegistryHive\"=\"Software\\\\MachineForUsers\"\r\n"
                           "\"MachineAlternateRegistryHive\"=\"Software\\\\MachinePolicy\"\r\n"));
  folder.Write("registry/user.reg",
               "Windows Registry Editor Version 5.00\r\n\r\n[" + userKey +
                   "]\r\n\"UserAlternateRegistryHive\"=\"Software\\\\UserPolicy\"\r\n");
  folder.Write("remote/BuildHost/registry/HKLM.reg",
               "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SYSTEM\\Remote]\r\n\"Name\"=\"build host\"\r\n");
  RegistryC store(*machine);
  ConfigurationC configuration(store);

  EXPECT_EQ(configuration.GetUserAlternateHive().ToStdString(), "Software\\UserPolicy");
  EXPECT_EQ(configuration.GetMachineAlternateHive().ToStdString(), "Software\\MachinePolicy");
  ASSERT_EQ(configuration.GetRegistry()->DeleteValue(HKEY_CURRENT_USER, StringC(kCommonKey),
                                                     StringC("UserAlternateRegistryHive")),
            0);
  EXPECT_EQ(configuration.GetUserAlternateHive().ToStdString(), "Software\\MachineForUsers");

  configuration.SetRemoteMachine(StringC("Unreachable"), false);
  EXPECT_EQ(configuration.GetRemoteMachineRoot(false), nullptr);
  configuration.SetRemoteMachine(StringC("BuildHost"), true);
  HKEY remote = configuration.GetRemoteMachineRoot(false);
  ASSERT_NE(remote, nullptr);
  StringC name;
  ASSERT_EQ(configuration.GetRegistry()->ReadString(remote, StringC("SYSTEM\\Remote"),
                                                    StringC("Name"), &name),
            0);
  EXPECT_EQ(name.ToStdString(), "build host");
}

}  // namespace

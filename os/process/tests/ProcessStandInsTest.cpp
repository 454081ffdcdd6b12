// The process, session and security stand-ins: parsers fed captured text,
// and the tables loaded by name answering for a machine folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "os/libraries/Libraries.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineIni.h"
#include "os/platform/PlatformC.h"
#include "os/process/ProcessTable.h"
#include "os/process/SecurityStandIns.h"
#include "os/process/Sessions.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

TEST(SessionParseTest, ReadsLogindFilesAndMachineIni) {
  struct Row {
    const char* name;
    const char* text;
    bool usable;
    uint32_t id;
    uint32_t state;
    bool seat;
  } rows[] = {
      {"2", "UID=1000\nUSER=alice\nACTIVE=1\nSTATE=active\nSEAT=seat0\n", true, 2, 0, true},
      {"7", "USER=bob\nACTIVE=0\nSTATE=online\nREMOTE=1\n", true, 7, 5, false},
      {"9", "USER=carol\nSTATE=closing\n", true, 9, 4, false},
      {"c1", "USER=gdm\nACTIVE=0\nSTATE=online\n", true, 0x10001, 5, false},
      {"x", "USER=nobody\n", false, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SessionT session;
    bool seat = false;
    ASSERT_EQ(ParseLogindSession(row.name, row.text, &session, &seat), row.usable);
    if (!row.usable) continue;
    EXPECT_EQ(session.id, row.id);
    EXPECT_EQ(session.state, row.state);
    EXPECT_EQ(seat, row.seat);
  }
  SessionTableT table = ParseSessionSection(MachineIniC::Parse(
      "[sessions]\nconsole = 3\n3 = alice\n4 = bob idle\n5 = eve bogus\nnot a number = x\n"));
  ASSERT_EQ(table.sessions.size(), 3u);
  EXPECT_EQ(table.console, 3u);
  EXPECT_EQ(table.current, 3u);
  EXPECT_EQ(table.sessions[0].station, "Console");
  EXPECT_EQ(table.sessions[1].state, kWtsIdle);
  EXPECT_EQ(table.sessions[2].state, kWtsActive);
  EXPECT_EQ(FirstCmdlineWord(std::string("/usr/bin/x\0-y\0", 14)), "/usr/bin/x");
}

// A process's start mark: its start time from "stat" (whose name may hold
// spaces and parentheses) with the boot's id; none where either is missing.
TEST(ProcessStartMarkTest, ReadsTheStartTimeAfterTheLastParenthesis) {
  const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 4242 99 100\n";
  const struct {
    const char* name;
    std::string stat;
    uint64_t ticks;
  } rows[] = {
      {"a plain name", "77 (bash)" + tail, 4242},
      {"a name with spaces and parentheses", "77 (a) b (c) d)" + tail, 4242},
      {"a line cut before the field", "77 (bash) S 1 2 3", 0},
      {"no name", "77 bash S 1", 0},
      {"a field that is no number", "77 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 4x2", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ParseStatStartTime(row.stat), row.ticks);
  }
  TempMachineFolderC folder;
  const std::unique_ptr<MachineI> machine = CreateFixtureMachine(folder.Path());
  folder.Write("proc/77/stat", "77 (bash)" + tail);
  EXPECT_EQ(ProcessStartMark(*machine, 77), "");
  folder.Write("proc/sys/kernel/random/boot_id", "5e1f-00aa\n");
  EXPECT_EQ(ProcessStartMark(*machine, 77), "5e1f-00aa/4242");
  EXPECT_EQ(ProcessStartMark(*machine, 78), "");
}

TEST(ArchitectureTest, NumbersOfKernelMachineNames) {
  EXPECT_EQ(ArchitectureOfMachineName("x86_64"), 9);
  EXPECT_EQ(ArchitectureOfMachineName("aarch64"), 12);
  EXPECT_EQ(ArchitectureOfMachineName("i686"), 0);
  EXPECT_EQ(ArchitectureOfMachineName("armv7l"), 5);
  EXPECT_EQ(ArchitectureOfMachineName("riscv64"), 0xFFFF);
}

template <typename FunctionT>
FunctionT Lookup(OsLibraryT* library, const char* name) {
  return reinterpret_cast<FunctionT>(OsGetProcAddress(library, name));
}

TEST(StandInTablesTest, AnswerForTheMachineFolder) {
  TempMachineFolderC folder;
  folder.Write("machine.ini",
               "[machine]\nhost_name = box\ndomain = lab.example.test\narchitecture = x86\n"
               "[sessions]\nconsole = 4\n4 = alice active\n6 = bob disconnected\n");
  folder.Write("proc/42/comm", "worker\n");
  folder.Write("proc/42/cmdline", std::string("/opt/w/worker\0--x\0", 18));
  ScopedPlatformC scope(folder.Path());

  OsLibraryT* kernel32 = OsLoadLibrary("kernel32.dll");
  OsLibraryT* psapi = OsLoadLibrary("PSAPI.DLL");
  OsLibraryT* wts = OsLoadLibrary("wtsapi32");
  ASSERT_NE(kernel32, nullptr);
  ASSERT_NE(psapi, nullptr);
  ASSERT_NE(wts, nullptr);

  NativeSystemInfoT info{};
  Lookup<void (*)(NativeSystemInfoT*)>(kernel32, "GetNativeSystemInfo")(&info);
  EXPECT_EQ(info.processorArchitecture, 0);
  EXPECT_EQ(Lookup<uint32_t (*)()>(kernel32, "WTSGetActiveConsoleSessionId")(), 4u);

  uint32_t ids[8] = {};
  uint32_t bytes = 0;
  ASSERT_EQ(Lookup<int (*)(uint32_t*, uint32_t, uint32_t*)>(psapi, "EnumProcesses")(ids, sizeof ids,
                                                                                    &bytes),
            1);
  ASSERT_EQ(bytes, 4u);
  EXPECT_EQ(ids[0], 42u);
  auto open = Lookup<OsProcessT* (*)(uint32_t, int, uint32_t)>(kernel32, "OpenProcess");
  OsProcessT* process = open(0x411, 0, 42);
  ASSERT_NE(process, nullptr);
  char16_t name[64];
  EXPECT_EQ(Lookup<uint32_t (*)(OsProcessT*, char16_t*, uint32_t)>(
                psapi, "GetProcessImageFileNameW")(process, name, 64),
            13u);
  EXPECT_EQ(std::u16string(name), u"/opt/w/worker");
  EXPECT_EQ(Lookup<int (*)(OsProcessT*, uint32_t)>(kernel32, "TerminateProcess")(process, 1), 0)
      << "a machine folder's process cannot be ended";
  EXPECT_EQ(Lookup<int (*)(OsProcessT*)>(kernel32, "CloseHandle")(process), 1);
  EXPECT_EQ(open(0x410, 0, 43), nullptr);

  void* buffer = nullptr;
  uint32_t size = 0;
  auto query = Lookup<int (*)(void*, uint32_t, uint32_t, void**, uint32_t*)>(
      wts, "WTSQuerySessionInformationW");
  auto freeMemory = Lookup<void (*)(void*)>(wts, "WTSFreeMemory");
  ASSERT_EQ(query(nullptr, 6, kWtsConnectState, &buffer, &size), 1);
  EXPECT_EQ(*static_cast<uint32_t*>(buffer), kWtsDisconnected);
  freeMemory(buffer);
  ASSERT_EQ(query(nullptr, 0xFFFFFFFFu, kWtsUserName, &buffer, &size), 1);
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(buffer)), u"alice");
  freeMemory(buffer);
  WtsSessionInfoT* sessions = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(Lookup<int (*)(void*, uint32_t, uint32_t, WtsSessionInfoT**, uint32_t*)>(
                wts, "WTSEnumerateSessionsW")(nullptr, 0, 1, &sessions, &count),
            1);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(sessions[0].winStationName), u"Console");
  EXPECT_EQ(sessions[1].sessionId, 6u);
  freeMemory(sessions);

  OsFreeLibrary(kernel32);
  OsFreeLibrary(psapi);
  OsFreeLibrary(wts);
}

}  // namespace

// Loading libraries by Windows names: stand-ins, files of ours, the
// optional search path and the failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "os/errors/Win32Error.h"
#include "os/kernel32/ThreadStorage.h"
#include "os/libraries/Libraries.h"
#include "os/machine/Machine.h"
#include "os/machine/linux/LiveMachineC.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

#ifdef WY_TESTLIB_PATH
const std::string kTestLib = WY_TESTLIB_PATH;
#else
const std::string kTestLib = WY_BINARY_DIR "/testlibs/libwytestlib.so";
#endif

std::string TestLibFolder() { return kTestLib.substr(0, kTestLib.rfind('/')); }

// Puts the built-in stand-ins back whatever a test did.
class LibrariesTest : public ::testing::Test {
 protected:
  void TearDown() override { RestoreLibraryStandIns(); }
};

TEST_F(LibrariesTest, SystemLibraryNamesReachTheStandInInAnySpelling) {
  for (const char* name : {"kernel32.dll", "KERNEL32", "kernel32", "Kernel32.DLL",
                           "C:\\Windows\\System32\\kernel32.dll", "/any/folder/kernel32.dll"}) {
    OsLibraryT* library = OsLoadLibrary(name);
    ASSERT_NE(library, nullptr) << name;
    EXPECT_EQ(OsGetProcAddress(library, "FlsAlloc"), reinterpret_cast<void*>(&FlsAlloc)) << name;
    EXPECT_NE(OsGetProcAddress(library, "TlsGetValue"), nullptr) << name;
    EXPECT_TRUE(OsFreeLibrary(library));
  }
  OsLibraryT* netapi = OsLoadLibrary("NETAPI32.dll");
  ASSERT_NE(netapi, nullptr);
  EXPECT_NE(OsGetProcAddress(netapi, "NetWkstaGetInfo"), nullptr);
  EXPECT_NE(OsGetProcAddress(netapi, "NetApiBufferFree"), nullptr);
  OsFreeLibrary(netapi);
}

TEST_F(LibrariesTest, TheAgentRunsUnderWow64OnA64BitMachine) {
  OsLibraryT* kernel = OsLoadLibrary("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  auto isWow64 = reinterpret_cast<int (*)(void*, int*)>(OsGetProcAddress(kernel, "IsWow64Process"));
  ASSERT_NE(isWow64, nullptr);
  int wow64 = -1;
  EXPECT_EQ(isWow64(nullptr, &wow64), 1);
  EXPECT_EQ(wow64 == 1, MachineIs64Bit(Platform().Machine()));
  EXPECT_EQ(isWow64(nullptr, nullptr), 0);
  OsFreeLibrary(kernel);

  TempMachineFolderC legacy;
  legacy.Write("machine.ini", "[machine]\narchitecture = x86\n");
  EXPECT_FALSE(MachineIs64Bit(*CreateFixtureMachine(legacy.Path())));
  TempMachineFolderC modern;
  EXPECT_TRUE(MachineIs64Bit(*CreateFixtureMachine(modern.Path())));
}

TEST_F(LibrariesTest, LookupsOfMissingNamesFail) {
  OsLibraryT* library = OsLoadLibrary("kernel32.dll");
  ASSERT_NE(library, nullptr);
  SetLastError(0);
  EXPECT_EQ(OsGetProcAddress(library, "flsalloc"), nullptr);  // case matters
  EXPECT_EQ(GetLastError(), kErrorProcNotFound);
  EXPECT_NE(std::string(OsLibraryError()).find("flsalloc"), std::string::npos);
  EXPECT_EQ(OsGetProcAddress(library, ""), nullptr);
  EXPECT_EQ(OsGetProcAddress(library, nullptr), nullptr);
  EXPECT_EQ(OsGetProcAddress(nullptr, "FlsAlloc"), nullptr);
  OsFreeLibrary(library);
  EXPECT_FALSE(OsFreeLibrary(nullptr));
}

TEST_F(LibrariesTest, RemovingAStandInReachesTheFallbackAndRestoreBringsItBack) {
  OsLibraryT* before = OsLoadLibrary("kernel32");
  ASSERT_NE(before, nullptr);
  EXPECT_TRUE(RemoveLibraryStandIn("KERNEL32.DLL"));
  EXPECT_FALSE(IsLibraryStandIn("kernel32.dll"));
  EXPECT_FALSE(RemoveLibraryStandIn("kernel32"));
  SetLastError(0);
  EXPECT_EQ(OsLoadLibrary("kernel32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorModNotFound);
  // A library loaded before the removal keeps its table.
  EXPECT_NE(OsGetProcAddress(before, "FlsAlloc"), nullptr);
  OsFreeLibrary(before);

  RestoreLibraryStandIns();
  EXPECT_TRUE(IsLibraryStandIn("kernel32.dll"));
}

int FakeAnswer() { return 42; }

TEST_F(LibrariesTest, TestsCanRegisterStandInsOfTheirOwn) {
  const LibrarySymbolT table[] = {{"Answer", reinterpret_cast<void*>(&FakeAnswer)},
                                  {nullptr, nullptr}};
  EXPECT_FALSE(RegisterLibraryStandIn("", table, 1));
  EXPECT_FALSE(RegisterLibraryStandIn("x", nullptr, 1));
  ASSERT_TRUE(RegisterLibraryStandIn("Fake.dll", table, 2));
  OsLibraryT* library = OsLoadLibrary("fake");
  ASSERT_NE(library, nullptr);
  auto answer = reinterpret_cast<int (*)()>(OsGetProcAddress(library, "Answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  OsFreeLibrary(library);

  RestoreLibraryStandIns();
  EXPECT_FALSE(IsLibraryStandIn("fake"));
}

TEST_F(LibrariesTest, FilesOfOursLoadByAbsolutePathWithDllBecomingSo) {
  const std::string folder = TestLibFolder();
  struct CaseT {
    std::string name;
    bool loads;
  } const kCases[] = {
      {kTestLib, true},
      {folder + "/wytestlib.dll", true},   // "X.dll" -> "libX.so" in the same folder
      {folder + "/WYTESTLIB.DLL", false},  // the file name itself keeps its case
      {folder + "/wytestlib", true},
      {folder + "/nosuch.dll", false},
  };
  for (const CaseT& c : kCases) {
    OsLibraryT* library = OsLoadLibrary(c.name.c_str());
    EXPECT_EQ(library != nullptr, c.loads) << c.name << ": " << OsLibraryError();
    if (library == nullptr) continue;
    auto add =
        reinterpret_cast<int32_t (*)(int32_t, int32_t)>(OsGetProcAddress(library, "WyTestAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(OsGetProcAddress(library, "WyTestHidden"), nullptr);
    EXPECT_TRUE(OsFreeLibrary(library));
  }
}

TEST_F(LibrariesTest, LibrariesInPlacesOthersCanWriteAreRefused) {
  TempMachineFolderC folder;
  const std::string dir = folder.Path() + "/lib";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::filesystem::copy_file(kTestLib, dir + "/libwytestlib.so");
  const std::string name = dir + "/wytestlib.dll";

  OsLibraryT* library = OsLoadLibrary(name.c_str());
  ASSERT_NE(library, nullptr) << OsLibraryError();
  OsFreeLibrary(library);

  // A group member could put its code into the process as well as anyone.
  struct CaseT {
    const char* name;
    mode_t fileMode;
    mode_t folderMode;
  };
  const CaseT cases[] = {
      {"a library others can write", 0666, 0755},
      {"a library its group can write", 0664, 0755},
      {"a folder others can write", 0644, 0777},
      {"a folder its group can write", 0644, 0775},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chmod((dir + "/libwytestlib.so").c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.folderMode), 0);
    SetLastError(0);
    EXPECT_EQ(OsLoadLibrary(name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  }
  ASSERT_EQ(chmod((dir + "/libwytestlib.so").c_str(), 0644), 0);

  if (geteuid() == 0) {
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chown((dir + "/libwytestlib.so").c_str(), 54321, 54321), 0);
    EXPECT_EQ(OsLoadLibrary(name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  }
}

TEST_F(LibrariesTest, BareAndRelativeNamesAreNeverSearchedUnlessAsked) {
  SetLastError(0);
  EXPECT_EQ(OsLoadLibrary("libc.so.6"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorModNotFound);
  EXPECT_EQ(OsLoadLibrary("testlibs\\libwytestlib.so"), nullptr);
  EXPECT_EQ(OsLoadLibrary(""), nullptr);
  EXPECT_EQ(OsLoadLibrary(nullptr), nullptr);
  SetLastError(0);
  EXPECT_EQ(OsLoadLibrary("\\\\server\\share\\x.dll"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorBadNetPath);

  OsLibraryT* libc = OsLoadLibrary("libc.so.6", kOsLoadSearchSystemPath);
  ASSERT_NE(libc, nullptr) << OsLibraryError();
  EXPECT_NE(OsGetProcAddress(libc, "strlen"), nullptr);
  EXPECT_STREQ(OsLibraryError(), "");
  OsFreeLibrary(libc);
}

TEST_F(LibrariesTest, SearchIsRefusedWhileTheSearchPathIncludesTheCurrentFolder) {
  const char* saved = std::getenv("LD_LIBRARY_PATH");
  std::string savedValue = saved != nullptr ? saved : "";
  for (const char* unsafe : {"/usr/lib:", ":/usr/lib", "/usr/lib::/lib", ".", "lib"}) {
    setenv("LD_LIBRARY_PATH", unsafe, 1);
    SetLastError(0);
    EXPECT_EQ(OsLoadLibrary("libc.so.6", kOsLoadSearchSystemPath), nullptr) << unsafe;
    EXPECT_EQ(GetLastError(), kErrorAccessDenied) << unsafe;
  }
  setenv("LD_LIBRARY_PATH", "/nonexistent/wy", 1);
  OsLibraryT* libc = OsLoadLibrary("libc.so.6", kOsLoadSearchSystemPath);
  EXPECT_NE(libc, nullptr);
  if (libc != nullptr) OsFreeLibrary(libc);
  if (saved != nullptr) {
    setenv("LD_LIBRARY_PATH", savedValue.c_str(), 1);
  } else {
    unsetenv("LD_LIBRARY_PATH");
  }
}

TEST_F(LibrariesTest, NamesGoThroughTheGivenPathMapper) {
  LiveMachineC machine;
  PathMapperC mapper(machine);
  std::string windowsName = "C:" + TestLibFolder() + "/wytestlib.dll";
  OsLibraryT* library = OsLoadLibraryWith(mapper, windowsName.c_str(), 0);
  ASSERT_NE(library, nullptr) << OsLibraryError();
  EXPECT_NE(OsGetProcAddress(library, "WyTestName"), nullptr);
  OsFreeLibrary(library);
}

TEST(LibraryStandInKey, IsTheLowerCaseBaseNameWithoutDll) {
  EXPECT_EQ(LibraryStandInKey("C:\\Windows\\System32\\NetApi32.DLL"), "netapi32");
  EXPECT_EQ(LibraryStandInKey("kernel32"), "kernel32");
  EXPECT_EQ(LibraryStandInKey("hhctrl.ocx"), "hhctrl.ocx");
  EXPECT_EQ(LibraryStandInKey("C:msi.dll"), "msi");
}

}  // namespace

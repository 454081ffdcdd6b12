// The operating-system information object, the WOW64 test, the version
// check and the network management library's proxy.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/system/SystemInfoOS.h"
#include "os/errors/Win32Error.h"
#include "os/libraries/Libraries.h"
#include "os/machine/Machine.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// A machine folder stating an [os] section; the workstation stand-in is
// removed meanwhile, since it would answer the live machine's version.
class StatedOsC {
 public:
  explicit StatedOsC(const std::string& os) {
    folder_.Write("machine.ini", "[os]\n" + os);
    machine_ = CreateFixtureMachine(folder_.Path());
    RemoveLibraryStandIn("netapi32.dll");
  }
  ~StatedOsC() { RestoreLibraryStandIns(); }
  const MachineI& Machine() const { return *machine_; }

 private:
  TempMachineFolderC folder_;
  std::unique_ptr<MachineI> machine_;
};

TEST(OSInfoTest, PlatformCodeAndNameByKind) {
  const struct {
    const char* os;
    int32_t kind;
    int32_t code;
    const char* name;
  } cases[] = {
      {"platform = 0\n", OSVersionC::kKindWin32s, 15, "WIN16"},
      {"platform = 1\n", OSVersionC::kKindWindows9x, 0, "WIN32_WINDOWS"},
      {"platform = 2\n", OSVersionC::kKindNt, 18, "WIN32_NT"},
  };
  for (const auto& c : cases) {
    StatedOsC stated(c.os);
    OSInfoC info(stated.Machine());
    EXPECT_EQ(info.GetKind(), c.kind) << c.name;
    EXPECT_EQ(info.GetPlatformCode(), c.code) << c.name;
    EXPECT_EQ(info.GetPlatformName().ToStdString(), c.name);
    EXPECT_TRUE(info.GetVersionText().IsEmpty());
  }
  // The live record is the NT family.
  EXPECT_EQ(GetOSInfo().GetPlatformCode(), OSInfoC::kPlatformWin32Nt);
  EXPECT_EQ(&GetOSInfo(), &GetOSInfo());
}

TEST(OSInfoTest, IsXPOrLater) {
  const struct {
    const char* os;
    bool expected;
  } cases[] = {
      {"platform = 2\nmajor = 5\nminor = 0\n", false},
      {"platform = 2\nmajor = 5\nminor = 1\n", true},
      {"platform = 2\nmajor = 6\nminor = 0\n", true},
      {"platform = 2\nmajor = 4\nminor = 9\n", false},
      {"platform = 1\nmajor = 5\nminor = 1\n", false},
  };
  for (const auto& c : cases) {
    StatedOsC stated(c.os);
    OSInfoC info(stated.Machine());
    EXPECT_EQ(info.IsXPOrLater(), c.expected) << c.os;
  }
}

TEST(OSInfoTest, DirectoryEntriesAreKeptUntilCleared) {
  OSInfoC info;
  std::vector<void*>* entries = info.GetDirectoryEntries(false);
  ASSERT_NE(entries, nullptr);
  EXPECT_TRUE(entries->empty());
  int a = 0;
  int b = 0;
  entries->push_back(&a);
  entries->push_back(&b);
  EXPECT_EQ(info.GetDirectoryEntries(false)->size(), 2u);
  EXPECT_EQ(info.GetDirectoryEntries(true), entries);
  EXPECT_TRUE(entries->empty());
  EXPECT_EQ(entries->capacity(), 0u);
}

int gWow64Calls = 0;
int FakeIsWow64Process(void* process, int* wow64) {
  ++gWow64Calls;
  *wow64 = process == reinterpret_cast<void*>(intptr_t{-1}) ? 1 : 0;
  return 1;
}

TEST(Wow64Test, AsksTheSystemOncePerProcess) {
  const LibrarySymbolT table[] = {{"IsWow64Process", reinterpret_cast<void*>(&FakeIsWow64Process)}};
  ASSERT_TRUE(RegisterLibraryStandIn("kernel32.dll", table, 1));
  gWow64Calls = 0;
  {
    TempMachineFolderC machine;
    ScopedPlatformC platform(machine.Path());
    EXPECT_TRUE(IsWow64());
    EXPECT_TRUE(IsWow64());
    EXPECT_EQ(gWow64Calls, 1);
  }

  // Another platform asks again: without the function the answer is false.
  RemoveLibraryStandIn("kernel32.dll");
  const LibrarySymbolT none[] = {{"FlsAlloc", nullptr}};
  RegisterLibraryStandIn("kernel32.dll", none, 0);
  {
    TempMachineFolderC machine;
    ScopedPlatformC platform(machine.Path());
    EXPECT_FALSE(IsWow64());
  }
  RestoreLibraryStandIns();
}

TEST(Netapi32Test, LooksTheFunctionsUpAndRetriesAFailedLoad) {
  RemoveLibraryStandIn("netapi32.dll");
  {
    // Another platform loads the library again, and finds none.
    TempMachineFolderC machine;
    ScopedPlatformC platform(machine.Path());
    NETAPI32ProxyC missing;
    EXPECT_EQ(missing.netWkstaGetInfo, nullptr);
    EXPECT_EQ(missing.netApiBufferFree, nullptr);
  }
  RestoreLibraryStandIns();
  NETAPI32ProxyC proxy;
  EXPECT_NE(proxy.netWkstaGetInfo, nullptr);
  EXPECT_NE(proxy.netApiBufferFree, nullptr);
  EXPECT_NE(proxy.dsGetDcNameA, nullptr);
  EXPECT_EQ(proxy.dsGetSiteNameA, nullptr);  // not provided here
  EXPECT_EQ(&GetNetapi32Proxy(), &GetNetapi32Proxy());
}

TEST(DynLoadErrorTextTest, TheErrorsTextElseTheDefault) {
  SetLastError(kErrorModNotFound);
  EXPECT_STREQ(GetDynLoadErrorText(), "The specified module could not be found.");
  SetLastError(12345);  // no text anywhere
  EXPECT_STREQ(GetDynLoadErrorText(), "LoadLibrary failed.");
}

}  // namespace

// DynLoadC on stand-ins and on a library file of ours.
#include <gtest/gtest.h>

#include "common/system/DynLoadC.h"
#include "os/errors/Win32Error.h"
#include "os/kernel32/ThreadStorage.h"
#include "os/libraries/Libraries.h"

namespace {

#ifdef WY_TESTLIB_PATH
const std::string kTestLib = WY_TESTLIB_PATH;
#else
// The preprocessor joins adjacent string literals, so WY_BINARY_DIR has to expand to a quoted
// string for this line to compile.
const std::string kTestLib = WY_BINARY_DIR "/testlibs/libwytestlib.so";
#endif

class DynLoadTest : public ::testing::Test {
 protected:
  void TearDown() override { RestoreLibraryStandIns(); }
};

TEST_F(DynLoadTest, StandInNamesLoadWithAndWithoutTheExtension) {
  struct CaseT {
    const char* name;
    bool addExtension;
  } const kCases[] = {
      {"kernel32", true},
      {"KERNEL32", true},
      {"kernel32.dll", false},
      {"Kernel32", false},
  };
  for (const CaseT& c : kCases) {
    DynLoadC library(StringC(c.name, "ascii"), c.addExtension);
    ASSERT_TRUE(library.IsLoaded()) << c.name;
    EXPECT_EQ(library.GetSymbol("FlsAlloc"), reinterpret_cast<void*>(&FlsAlloc)) << c.name;
    EXPECT_EQ(library.ErrorCode(), 0u);
    EXPECT_TRUE(library.ErrorText().IsEmpty());
  }
  EXPECT_EQ(DynLoadC::DefaultExtension().ToStdString(), ".dll");
}

TEST_F(DynLoadTest, AddingTheExtensionLoadsNameDotDll) {
  // "kernel32.dll" + ".dll" names a different library.
  DynLoadC doubled(StringC("kernel32.dll", "ascii"), true);
  EXPECT_FALSE(doubled.IsLoaded());
}

TEST_F(DynLoadTest, LoadsALibraryFileByAbsolutePath) {
  // The cut is made at the last slash and drops it, so the names built below put a separator back
  // themselves.
  std::string folder = kTestLib.substr(0, kTestLib.rfind('/'));
  // Three spellings must reach one file: the path as it stands, the bare name without "lib", and a
  // Windows path with drive and backslash.
  struct CaseT {
    std::string name;
    bool addExtension;
  } const kCases[] = {
      {kTestLib, false},
      {folder + "/wytestlib", true},  // + ".dll" -> libwytestlib.so
      {"C:" + folder + "\\wytestlib.dll", false},
  };
  for (const CaseT& c : kCases) {
    DynLoadC library(StringC::FromUtf8(c.name), c.addExtension);
    ASSERT_TRUE(library.IsLoaded()) << c.name << ": " << library.ErrorText().ToStdString();
    // Nothing checks this cast, so the signature must match that of the library's function.
    auto add = reinterpret_cast<int32_t (*)(int32_t, int32_t)>(library.GetSymbol("WyTestAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(40, 2), 42);
    EXPECT_EQ(library.GetSymbol("WyTestHidden"), nullptr);
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
    // Once unloaded, a lookup must give null and not an address in a library that is gone.
    EXPECT_EQ(library.GetSymbol("WyTestAdd"), nullptr);
    library.Unload();  // twice is harmless
  }
}

TEST_F(DynLoadTest, AFailedLoadLeavesANullHandleAndSaysWhy) {
  // With the extension added, the empty name asks for ".dll" and must fail as well.
  for (const char* name : {"no-such-library", "/nonexistent/folder/lib.dll", ""}) {
    DynLoadC library(StringC(name, "ascii"), true);
    EXPECT_FALSE(library.IsLoaded()) << name;
    EXPECT_NE(library.ErrorCode(), 0u) << name;
    EXPECT_FALSE(library.ErrorText().IsEmpty()) << name;
    EXPECT_EQ(library.GetSymbol("FlsAlloc"), nullptr) << name;
  }
  // The loop above accepts any nonzero code; the exact code is fixed only for a plain name that
  // matches nothing.
  DynLoadC missing(StringC("no-such-library", "ascii"), true);
  EXPECT_EQ(missing.ErrorCode(), kErrorModNotFound);
}

TEST_F(DynLoadTest, GetSymbolRefusesNullAndEmptyNames) {
  DynLoadC library(StringC("kernel32", "ascii"), true);
  ASSERT_TRUE(library.IsLoaded());
  EXPECT_EQ(library.GetSymbol(nullptr), nullptr);
  EXPECT_EQ(library.GetSymbol(""), nullptr);
  EXPECT_EQ(library.GetSymbol("NoSuchExport"), nullptr);
}

TEST_F(DynLoadTest, RemovingTheStandInMakesTheLoadFail) {
  ASSERT_TRUE(RemoveLibraryStandIn("kernel32.dll"));
  DynLoadC library(StringC("kernel32.dll", "ascii"), false);
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_EQ(library.ErrorCode(), kErrorModNotFound);
}

}  // namespace

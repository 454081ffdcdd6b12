// The process has one operating system: the program, libvrdcmn.so and
// every other module share libwyos.so, so a named mutex a thread holds
// through one module is recursive through another, and a registry value
// one writes the other reads at once. Neither deliverable carries a copy
// of the os library's stores.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/text/StringC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/locks/LockFileSetC.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegistryI.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

std::vector<std::string> CommandLines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::array<char, 1024> line{};
  while (fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr) {
    std::string text(line.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    lines.push_back(text);
  }
  pclose(pipe);
  return lines;
}

// The libraries a file names in its dynamic section (DT_NEEDED).
std::vector<std::string> NeededLibraries(const std::string& file) {
  std::vector<std::string> needed;
  static const std::regex kNeeded(R"(\(NEEDED\)\s+Shared library: \[(.*)\])");
  for (const std::string& line : CommandLines("readelf -d '" + file + "' 2>/dev/null")) {
    std::smatch match;
    if (std::regex_search(line, match, kNeeded)) needed.push_back(match[1]);
  }
  return needed;
}

// Code and data a file defines (demangled) that belong to the os
// library's stores: the registry store, the message queues, the lock
// table and the platform.
std::vector<std::string> OsStoreDefinitions(const std::string& file) {
  static const std::regex kStore(
      R"(^[0-9a-f]+ [TtDdBbRrVvWu] (HiveStoreC::|RegistryC::|(msgqueue_internal::)?MessageQueueC::|ThreadMessageQueue\(|LockFileSetC::Open|LockFileSetC::TryAcquire|\(anonymous namespace\)::HeldTable|PlatformC::PlatformC|Platform\(\)|ScopedPlatformC::))");
  std::vector<std::string> found;
  for (const std::string& line : CommandLines("nm -C --defined-only '" + file + "' 2>/dev/null")) {
    if (std::regex_search(line, kStore)) found.push_back(line);
  }
  return found;
}

TEST(OneOsLibrary, DeliverablesLinkItAndCarryNoCopyOfItsStores) {
  for (const char* file : {WY_WYTRACK_PATH, WY_VRDCMN_PATH}) {
    SCOPED_TRACE(file);
    std::vector<std::string> needed = NeededLibraries(file);
    ASSERT_FALSE(needed.empty()) << "readelf found no dynamic section";
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libwyos.so"), needed.end());
    EXPECT_EQ(OsStoreDefinitions(file), std::vector<std::string>());
  }
  // The os library itself defines them, and needs nothing of ours.
  EXPECT_FALSE(OsStoreDefinitions(WY_WYOS_PATH).empty());
  for (const std::string& library : NeededLibraries(WY_WYOS_PATH)) {
    EXPECT_EQ(std::regex_search(library, std::regex("wy|vrdcmn|uploader")), false) << library;
  }
}

// The cryptography stand-in (over libcrypto) is loaded by the os library
// when a key is first asked for: no deliverable needs it to start.
TEST(OneOsLibrary, NoDeliverableNeedsTheCryptographyLibraryToStart) {
  for (const char* file : {WY_WYTRACK_PATH, WY_VRDCMN_PATH, WY_UPLOADER_PATH, WY_WYOS_PATH}) {
    SCOPED_TRACE(file);
    const std::vector<std::string> needed = NeededLibraries(file);
    ASSERT_FALSE(needed.empty()) << "readelf found no dynamic section";
    EXPECT_EQ(std::find(needed.begin(), needed.end(), "libwycrypto.so"), needed.end());
  }
}

class OneOsLibraryProcess : public ::testing::Test {
 protected:
  TempMachineFolderC machine_;
  ScopedPlatformC platform_{machine_.Path()};
};

TEST_F(OneOsLibraryProcess, NamedMutexIsRecursiveAcrossModules) {
  void* library = dlopen(WY_LOCKTESTLIB_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using TakeFn = void* (*)(const char*);
  using ReleaseFn = void (*)(void*);
  auto take = reinterpret_cast<TakeFn>(dlsym(library, "WyTestTakeNamedMutex"));
  auto release = reinterpret_cast<ReleaseFn>(dlsym(library, "WyTestReleaseNamedMutex"));
  ASSERT_TRUE(take != nullptr && release != nullptr);

  const char* name = "Global\\WyOneLockTable";
  std::unique_ptr<LockFileSetC> mine;
  ASSERT_EQ(LockFileSetC::Open(Platform().LockDirectory(), LockKindE::kMutex, name, 1, &mine), 0u);
  // The same thread takes it again through the library's code at once.
  void* theirs = take(name);
  EXPECT_NE(theirs, nullptr);
  // Another thread does not get it while either holds it.
  void* other = nullptr;
  mine.reset();
  std::thread([&] { other = take(name); }).join();
  EXPECT_EQ(other, nullptr);
  if (other != nullptr) release(other);
  release(theirs);
  std::thread([&] {
    other = take(name);
    release(other);
  }).join();
  EXPECT_NE(other, nullptr);
  dlclose(library);
}

TEST_F(OneOsLibraryProcess, RegistryValueWrittenByOneModuleIsReadByTheOther) {
  // The program's code: the os registry of the process's platform.
  RegistryI& registry = Platform().Registry();
  HKEY key = nullptr;
  ASSERT_EQ(registry.CreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tessvale Test", 0, KEY_ALL_ACCESS,
                               &key, nullptr),
            0);
  const char16_t kValue[] = u"from the program";
  ASSERT_EQ(registry.SetValue(key, u"Program", REG_SZ, kValue, sizeof(kValue)), 0);

  // libvrdcmn.so's code: its configuration's registry, on the same store.
  ConfigurationI* configuration = getConfiguration(1);
  ASSERT_NE(configuration, nullptr);
  ConfRegistryI* conf = configuration->GetRegistry();
  ASSERT_NE(conf, nullptr);
  StringC read;
  EXPECT_EQ(conf->ReadString(HKEY_LOCAL_MACHINE, StringC::FromUtf8("SOFTWARE\\Tessvale Test"),
                             StringC::FromUtf8("Program"), &read),
            0);
  EXPECT_EQ(read.ToStdString(), "from the program");
  ASSERT_EQ(conf->WriteString(HKEY_LOCAL_MACHINE, StringC::FromUtf8("SOFTWARE\\Tessvale Test"),
                              StringC::FromUtf8("Library"), StringC::FromUtf8("from vrdcmn")),
            0);

  std::array<char16_t, 64> data{};
  uint32_t type = 0;
  uint32_t size = sizeof(data);
  ASSERT_EQ(registry.QueryValue(key, u"Library", &type, data.data(), &size), 0);
  EXPECT_EQ(type, static_cast<uint32_t>(REG_SZ));
  EXPECT_EQ(std::u16string(data.data()), u"from vrdcmn");
  registry.CloseKey(key);
}

}  // namespace

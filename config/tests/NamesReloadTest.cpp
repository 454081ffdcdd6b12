// Loading, unloading and loading again a library built from the compiled-in
// constants, option tables and globals, as the program does with the upload
// library around each upload: every load builds its objects afresh, nothing
// of an earlier load is used, and what the program keeps (copies of texts,
// holders made from the library's descriptors) outlives the unload.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <string>

#include "common/text/StringC.h"
#include "config/env/env_EnvOptsC.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/env_MonoParamC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "config/options/SharedOptions.h"
#include "os/com/ComRuntime.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

using LookupFlagsFn = int32_t (*)(const char*);
using TouchAllFn = int32_t (*)();
using GetTextFn = void (*)(StringC*);
using SetTextFn = void (*)(const StringC*);
using UploadOptionFn = const env_EnvOptsC* (*)(int32_t);
using BuildFn = void (*)(env_EnvironmentI*);

class LoadedConfigLibrary {
 public:
  LoadedConfigLibrary() : handle_(dlopen(WY_CONFIG_TESTLIB_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedConfigLibrary() { Close(); }
  LoadedConfigLibrary(const LoadedConfigLibrary&) = delete;
  LoadedConfigLibrary& operator=(const LoadedConfigLibrary&) = delete;

  bool IsOpen() const { return handle_ != nullptr; }
  void Close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
  }
  template <typename Fn>
  Fn Get(const char* name) {
    return reinterpret_cast<Fn>(dlsym(handle_, name));
  }

 private:
  void* handle_;
};

// Allocations made while it lives are not reported as leaks.
class LeakCheckPauseC {
 public:
#if defined(__SANITIZE_ADDRESS__)
  LeakCheckPauseC() { __lsan_disable(); }
  ~LeakCheckPauseC() { __lsan_enable(); }
#endif
};

bool StillLoaded() {
  void* handle = dlopen(WY_CONFIG_TESTLIB_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(NamesReload, EveryLoadBuildsItsConstantsAfresh) {
  int32_t firstSum = 0;
  StringC keptDefault;
  {
    LoadedConfigLibrary library;
    ASSERT_TRUE(library.IsOpen()) << dlerror();
    auto lookup = library.Get<LookupFlagsFn>("WyCfgLookupFlags");
    auto touch = library.Get<TouchAllFn>("WyCfgTouchAll");
    auto getOS = library.Get<GetTextFn>("WyCfgGetDefaultOS");
    auto setOS = library.Get<SetTextFn>("WyCfgSetDefaultOS");
    ASSERT_TRUE(lookup && touch && getOS && setOS);

    EXPECT_EQ(lookup("includedirectory"), 0x03);
    firstSum = touch();
    EXPECT_GT(firstSum, 0);

    // What the default builder does to a recomputed default.
    StringC computed("WinNT", "utf8");
    setOS(&computed);
    getOS(&keptDefault);
    EXPECT_EQ(keptDefault.ToStdString(), "WinNT");
  }
  ASSERT_FALSE(StillLoaded()) << "the library must really unload";
  // The copy belongs to the program; its text outlives the constant.
  EXPECT_EQ(keptDefault.ToStdString(), "WinNT");

  LoadedConfigLibrary again;
  ASSERT_TRUE(again.IsOpen()) << dlerror();
  EXPECT_EQ(again.Get<LookupFlagsFn>("WyCfgLookupFlags")("INCLUDEDIRECTORY"), 0x03);
  EXPECT_EQ(again.Get<TouchAllFn>("WyCfgTouchAll")(), firstSum);
  StringC fresh;
  again.Get<GetTextFn>("WyCfgGetDefaultOS")(&fresh);
  EXPECT_EQ(fresh.ToStdString(), "unknown") << "a value of the earlier load survived";
}

TEST(NamesReload, HolderMadeFromALibraryDescriptorOutlivesTheLibrary) {
  LoadedConfigLibrary library;
  ASSERT_TRUE(library.IsOpen()) << dlerror();
  auto uploadOption = library.Get<UploadOptionFn>("WyCfgUploadOption");
  ASSERT_NE(uploadOption, nullptr);
  const env_EnvOptsC* descriptor = uploadOption(2);
  ASSERT_NE(descriptor, nullptr);

  env_MonoParamC holder(*descriptor, StringC("https://server/upload", "utf8"));
  library.Close();
  ASSERT_FALSE(StillLoaded());

  EXPECT_EQ(holder.GetDescriptor()->GetName().ToStdString(), "UploadLocation");
  EXPECT_EQ(holder.GetDescriptor()->GetFlags(), 0);
  EXPECT_EQ(holder.Get().ToStdString(), "https://server/upload");
}

// The library builds into the program's environment and is unloaded; the
// values stay readable, and no holder keeps a function of the library (the
// directory-service names, which would compute through one, read empty).
TEST(NamesReload, BuildThroughTheLibraryLeavesNothingOfItsCodeInTheHolders) {
  TempMachineFolderC folder("windows10-domain-workstation");
  ScopedPlatformC platform(folder.Path());
  ASSERT_GE(CoInitializeEx(nullptr, kCoInitApartmentThreaded), 0);
  env_EnvironmentC root;
  envtest::ScopedContextC context(&root);
  {
    LoadedConfigLibrary library;
    ASSERT_TRUE(library.IsOpen()) << dlerror();
    auto build = library.Get<BuildFn>("WyCfgBuild");
    ASSERT_NE(build, nullptr);
    // The library's own copy of the common library makes process-wide
    // objects on first use (the registry configuration) that it never
    // frees; unloading it loses them, as an unloaded upload library does.
    [[maybe_unused]] LeakCheckPauseC pause;
    build(context.Environment());
  }
  ASSERT_FALSE(StillLoaded()) << "the library must really unload";

  EXPECT_EQ(envtest::Get(context.Environment(), "OS"), "WinNT");
  EXPECT_EQ(envtest::Get(context.Environment(), "ComputerName"), "wks-0042");
  EXPECT_EQ(envtest::Get(context.Environment(), "LogLevel"), "A-z");
  for (const env_EnvOptsC* opts : env_opt::kDirectoryServiceOptions) {
    EXPECT_EQ(context.Environment()->FindParam(*opts)->Get().ToStdString(), "")
        << opts->GetName().ToStdString();
  }
  CoUninitialize();
}

}  // namespace

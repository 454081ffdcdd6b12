// The built library as the program meets it: loaded, called with the
// program's context and unloaded again, three times in one process; each
// load starts afresh and nothing of it stays mapped. Like wytrack, this
// program links the common library as the shared libvrdcmn.so, which the
// library then shares.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/config/ConfigurationI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

using upltest::RecordingLogC;
using upltest::TestHostC;
using upltest::UplMachineC;

using UploadWithContextFn = int32_t (*)(KVXWYContextI*);

bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(path) != std::string::npos) return true;
  }
  return false;
}

TEST(UploaderLibrary, LoadsCallsAndLeavesTheProcessThreeTimes) {
  const std::string path = std::filesystem::canonical(WY_UPLOADER_PATH).string();
  UplMachineC machine("[" + std::string(upltest::kProductKey) +
                      "\\Common\\UploadSettings\\main]\r\n\"Protocol\"=\"http\"\r\n"
                      "\"Host\"=\"127.0.0.1\"\r\n\"Priority\"=\"1\"\r\n\r\n");
  machine.SetOption("UploadRule", "Inv");
  machine.SetOption("Remote", "true");
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    RecordingLogC log;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto upload = reinterpret_cast<UploadWithContextFn>(dlsym(library, "UplUploadWithContext"));
    ASSERT_NE(upload, nullptr);
    TestHostC host(WYContextC::GetCurrent(), &log);
    // No file waits for the rule, so the attempt at the location has
    // nothing to send and succeeds; every call reads the registry anew.
    EXPECT_EQ(upload(&host), 0);
    EXPECT_EQ(host.references, 0u);
    EXPECT_EQ(log.references, 0u);
    EXPECT_TRUE(log.Has(kUplMsgUploadRule, "Upload rule is 'Inv'"));
    EXPECT_EQ(dlclose(library), 0);
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_FALSE(Mapped(path));
  }
  EXPECT_EQ(machine.Option("UploadRule"), "Inv");
}

// The remote machine the product-wide schema sets while the library
// starts belongs to the common library: it outlives the library, its text
// stays readable, and a later load keeps it.
TEST(UploaderLibrary, TheRemoteMachineItSetsOutlivesItAndALaterLoadKeepsIt) {
  const std::string path = std::filesystem::canonical(WY_UPLOADER_PATH).string();
  getConfiguration(1)->SetRemoteMachine(StringC(), true);
  UplMachineC machine("[" + std::string(upltest::kProductKey) +
                      "\\Administrator\\CurrentVersion]\r\n\"AccessMode\"=\"Remote\"\r\n"
                      "\"RemoteServer\"=\"SRV-A\"\r\n\r\n");
  machine.SetOption("UploadRule", "Inv");
  machine.SetOption("Remote", "true");
  for (const char* expected : {"SRV-A", "SRV-FIRST"}) {
    SCOPED_TRACE(expected);
    RecordingLogC log;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto upload = reinterpret_cast<UploadWithContextFn>(dlsym(library, "UplUploadWithContext"));
    ASSERT_NE(upload, nullptr);
    TestHostC host(WYContextC::GetCurrent(), &log);
    (void)upload(&host);
    EXPECT_EQ(dlclose(library), 0);
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(getConfiguration(1)->GetRemoteMachine().ToStdString(), expected);
    // The next load finds another machine already set.
    getConfiguration(1)->SetRemoteMachine(StringC("SRV-FIRST", "ascii"), true);
  }
  getConfiguration(1)->SetRemoteMachine(StringC(), true);
}

}  // namespace

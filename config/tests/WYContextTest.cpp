// The process context over real environments: the root made on first use,
// child contexts that copy the current one and discard their changes when
// popped, the host context of the upload library, and the log manager
// reading its preferences, expanded, through the current context.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/EnvPreferencesC.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "foundation/context/KVXWYContextI.h"
#include "foundation/context/WYContextC.h"
#include "foundation/log/ComInterfaces.h"
#include "foundation/log/log_LogManagerC.h"
#include "tests/support/TempTreeC.h"

using envtest::Get;
using envtest::Put;
using envtest::S;

namespace {

// Stand-ins for the borrowed objects a context only stores.
template <typename T>
T* Fake(int index) {
  static char storage[8];
  return reinterpret_cast<T*>(&storage[index]);
}

// The program's plug-in context as the upload library sees it: it answers
// the process-context identifier with whatever context it is told to.
class FakeHostC : public KVXWYContextI {
 public:
  virtual ~FakeHostC() = default;
  int32_t QueryInterface(const GuidT&, void** out) override {
    if (out != nullptr) *out = nullptr;
    return kComNoInterface;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
  uint32_t Release() override { return static_cast<uint32_t>(--references); }
  int32_t GetPreferences(KVXAttributeCollectionI** out) override {
    *out = nullptr;
    return kComFail;
  }
  int32_t GetService(const GuidT& iid, void** out) override {
    *out = nullptr;
    if (!(iid == kIID_WYContext)) return kComNoInterface;
    *out = answer;
    ++lookups;
    return kComOk;
  }

  WYContextC* answer = nullptr;
  int references = 0;
  int lookups = 0;
};

class WYContextTest : public ::testing::Test {
 protected:
  void SetUp() override { WYContextC::DeleteAllContextsForTest(); }
  void TearDown() override {
    WYContextC::SetHostContext(nullptr);
    WYContextC::DeleteAllContextsForTest();
  }
};

TEST_F(WYContextTest, FirstLookupMakesAnEmptyRootAndPopEmptiesTheStack) {
  WYContextC* root = WYContextC::GetCurrent();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(WYContextC::GetCurrent(), root);
  EXPECT_EQ(root->GetFlags(), 0xFFFFFFCFu);
  EXPECT_EQ(root->GetEnvironment(), nullptr);
  EXPECT_EQ(root->GetInteractionManager(), nullptr);
  EXPECT_EQ(root->GetOptionListener(), nullptr);
  EXPECT_EQ(root->GetHostChannel(), nullptr);
  EXPECT_EQ(root->GetServiceObject(), nullptr);
  EXPECT_FALSE(root->HasInteractionManager());
  EXPECT_FALSE(WYContextC::CurrentHasHostChannel());

  env_EnvironmentC program;
  Put(&program, "Where", "program");
  root->SetEnvironment(&program);
  // The context holds its own copy, not the program's object.
  ASSERT_NE(root->GetEnvironment(), nullptr);
  EXPECT_NE(root->GetEnvironment(), static_cast<env_EnvironmentI*>(&program));
  EXPECT_EQ(Get(root->GetEnvironment(), "Where"), "program");
  root->SetHostChannel(Fake<HostChannelI>(0));
  EXPECT_TRUE(WYContextC::CurrentHasHostChannel());

  root->PopContext();
  WYContextC* fresh = WYContextC::GetCurrent();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->GetEnvironment(), nullptr);
  EXPECT_EQ(fresh->GetHostChannel(), nullptr);
}

TEST_F(WYContextTest, ChildCopiesTheCurrentContextAndDiscardsItsChanges) {
  env_EnvironmentC program;
  Put(&program, "Value", "root");
  envtest::ScopedContextC scoped(&program);
  WYContextC* root = scoped.Context();
  root->SetFlags(0x41);
  root->SetInteractionManager(Fake<ngi_InteractionManagerI>(1));
  root->SetOptionListener(Fake<WYOptionListenerI>(2));
  root->SetHostChannel(Fake<HostChannelI>(3));
  root->SetServiceObject(Fake<void>(4));

  WYContextC* child = root->PushChildContext();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(WYContextC::GetCurrent(), child);
  EXPECT_EQ(child->GetFlags(), 0x41u);
  EXPECT_EQ(child->GetInteractionManager(), Fake<ngi_InteractionManagerI>(1));
  EXPECT_EQ(child->GetOptionListener(), Fake<WYOptionListenerI>(2));
  EXPECT_EQ(child->GetHostChannel(), Fake<HostChannelI>(3));
  EXPECT_EQ(child->GetServiceObject(), Fake<void>(4));

  env_EnvironmentI* environment = child->GetEnvironment();
  ASSERT_NE(environment, nullptr);
  EXPECT_EQ(environment->GetParent(), root->GetEnvironment());
  EXPECT_EQ(Get(environment, "Value"), "root");
  Put(environment, "Value", "child");
  Put(environment, "Upload", "only here");
  child->SetInteractionManager(Fake<ngi_InteractionManagerI>(5));

  child->PopContext();
  EXPECT_EQ(WYContextC::GetCurrent(), root);
  EXPECT_EQ(Get(root->GetEnvironment(), "Value"), "root");
  EXPECT_FALSE(root->GetEnvironment()->Exists(S("Upload")));
  EXPECT_EQ(root->GetInteractionManager(), Fake<ngi_InteractionManagerI>(1));
}

TEST_F(WYContextTest, PushAndPopActOnTheCurrentContextWhateverTheObject) {
  env_EnvironmentC program;
  Put(&program, "Value", "bottom");
  envtest::ScopedContextC bottom(&program);
  env_EnvironmentC other;
  Put(&other, "Value", "top");
  envtest::ScopedContextC top(&other);
  top.Context()->SetFlags(0x2);

  // Called on the bottom context, the push copies the top one.
  WYContextC* child = bottom.Context()->PushChildContext();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetFlags(), 0x2u);
  EXPECT_EQ(Get(child->GetEnvironment(), "Value"), "top");
  // And the pop, called on the bottom context, deletes the child.
  bottom.Context()->PopContext();
  EXPECT_EQ(WYContextC::GetCurrent(), top.Context());
}

TEST_F(WYContextTest, HostContextAnswersForTheUploadLibrary) {
  env_EnvironmentC program;
  Put(&program, "Value", "program");
  envtest::ScopedContextC hosted(&program);  // the context the host hands out
  envtest::ScopedContextC local;             // the top of this module's own stack
  hosted.Context()->SetFlags(0x7);
  local.Context()->SetFlags(0x1);

  FakeHostC host;
  host.answer = hosted.Context();
  EXPECT_EQ(WYContextC::SetHostContext(&host), hosted.Context());
  EXPECT_EQ(host.references, 1);
  EXPECT_EQ(WYContextC::SetHostContext(&host), hosted.Context());
  EXPECT_EQ(host.references, 1);  // the same host twice: one reference

  EXPECT_EQ(WYContextC::GetCurrent(), hosted.Context());
  WYContextC* child = local.Context()->PushChildContext();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetFlags(), 0x7u);
  EXPECT_EQ(Get(child->GetEnvironment(), "Value"), "program");
  // The program's stack moves on; its pop deletes the child it answers.
  host.answer = child;
  local.Context()->PopContext();
  host.answer = hosted.Context();
  EXPECT_EQ(WYContextC::GetCurrent(), hosted.Context());

  // A host that answers nothing leaves this module's stack in charge.
  host.answer = nullptr;
  EXPECT_EQ(WYContextC::GetCurrent(), local.Context());
  host.answer = hosted.Context();

  EXPECT_EQ(WYContextC::SetHostContext(nullptr), local.Context());
  EXPECT_EQ(host.references, 0);
}

TEST(WYContextOptions, ConfigurationLayerRegistersTheOptionReader) {
  // The test program's main calls InstallConfiguration(), as wytrack does.
  WYOptionReaderT registered = WYContextC::SetOptionReader(nullptr);
  WYContextC::SetOptionReader(registered);
  ASSERT_EQ(registered, &ReadExpandedOption);
  env_EnvironmentC program;
  Put(&program, "Folder", "/var/x");
  Put(&program, "File", "$(Folder)/y");
  envtest::ScopedContextC scoped(&program);
  EXPECT_EQ(WYContextC::GetCurrentOptionValue(S("File")).ToStdString(), "/var/x/y");
}

TEST(WYContextOptions, LogManagerReadsExpandedPreferencesOfTheCurrentContext) {
  WYOptionReaderT previous = WYContextC::SetOptionReader(&ReadExpandedOption);
  TempTreeC folder("wy-ctxlog");
  ASSERT_TRUE(folder.Valid());
  const std::string& pattern = folder.Root();
  {
    env_EnvironmentC program;
    Put(&program, "LogDir", pattern);
    Put(&program, "LogFile", "$(LogDir)\\nested\\agent.log");
    Put(&program, "LogModules", "default");
    Put(&program, "LogLevel", "U");
    Put(&program, "LogFlags", "0");
    envtest::ScopedContextC scoped(&program);
    log_LogManagerI* manager = log_GetLogManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->Log('U', 0, 0xE0050001u, "\x01\x01i\x01%1$s", "through the context"), 0);
    EXPECT_EQ(manager->Log('G', 0, 0xE0050001u, "\x01\x01i\x01%1$s", "filtered out"), 0);
    log_ReleaseLogManager(true);
  }
  const std::string text = folder.ReadFile("nested/agent.log");
  EXPECT_NE(text.find("(U, 0)] through the context\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("filtered out"), std::string::npos);
  WYContextC::SetOptionReader(previous);
}

}  // namespace

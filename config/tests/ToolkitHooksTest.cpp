// The toolkit's view of the current context's options: a started
// program's environment gets every option but the secrets, and a reference
// expanded from an option marks it persistent. The test program's main
// installs the hooks through InstallConfiguration().
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/env/env_EnvironmentC.h"
#include "foundation/context/WYContextC.h"
#include "platform/toolkit/wyk_ListC.h"

namespace {

class ToolkitHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WYContextC::DeleteAllContextsForTest();
    context_ = new WYContextC();
    context_->SetEnvironment(&outer_);
    environment_ = context_->GetEnvironment();
    ASSERT_NE(environment_, nullptr);
  }
  void TearDown() override {
    delete context_;
  }
  void Set(const char* name, const char* value) {
    ASSERT_TRUE(environment_->SetValue(StringC(name, "ascii"), StringC(value, "utf8")));
  }
  env_EnvironmentC outer_;
  WYContextC* context_ = nullptr;
  env_EnvironmentI* environment_ = nullptr;
};

TEST_F(ToolkitHooksTest, ChildEnvironmentHoldsNoSecret) {
  Set("ServerName", "upload.example.test");
  Set("UploadPassword", "hunter2");
  Set("ProxyPassword", "p");
  Set("ServerAuthentication", "blob");
  Set("CurlSSLKeyPassword", "k");
  Set("KeyPassPhrase", "phrase");
  wyk_VariableListC list;
  list.Insert(new wyk_VariableC("ServerName", "from the list", true, false));
  char** environment = list.BuildEnvironment();
  std::vector<std::string> entries;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  wyk_FreeEnvironment(environment);
  int serverEntries = 0;
  for (const std::string& entry : entries) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(entry.find("hunter2"), std::string::npos);
    EXPECT_NE(entry.rfind("UploadPassword=", 0), 0u);
    EXPECT_NE(entry.rfind("ProxyPassword=", 0), 0u);
    EXPECT_NE(entry.rfind("ServerAuthentication=", 0), 0u);
    EXPECT_NE(entry.rfind("CurlSSLKeyPassword=", 0), 0u);
    EXPECT_NE(entry.rfind("KeyPassPhrase=", 0), 0u);
    if (entry.rfind("ServerName=", 0) == 0) {
      ++serverEntries;
      EXPECT_EQ(entry, "ServerName=upload.example.test") << "the option wins over a plain variable";
    }
  }
  EXPECT_EQ(serverEntries, 1);
}

TEST_F(ToolkitHooksTest, ExpansionReadsOptionsAndMarksThemPersistent) {
  Set("InstallFolder", "/opt/tessvale");
  wyk_VariableListC list;
  list.Insert(new wyk_VariableC("InstallFolder", "/elsewhere", false, false));
  char* text = list.Expand("$(InstallFolder)/bin", false, false);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "/opt/tessvale/bin");
  free(text);
  WylEnvParamI* holder = environment_->FindParam(env_EnvOptsC(StringC("InstallFolder", "ascii"), 0));
  ASSERT_NE(holder, nullptr);
  EXPECT_TRUE(holder->GetOptions()->HasFlags(kEnvOptPersistent));
}

}  // namespace

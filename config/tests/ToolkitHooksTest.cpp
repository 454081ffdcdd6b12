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

// Gives each test a new context whose environment holds the options. The tests never pass that
// environment to the variable list, so an option can reach the list's results only through the
// installed hooks.
class ToolkitHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Contexts left by earlier tests go first, so the hooks cannot find an old one.
    WYContextC::DeleteAllContextsForTest();
    context_ = new WYContextC();
    context_->SetEnvironment(&outer_);
    environment_ = context_->GetEnvironment();
    ASSERT_NE(environment_, nullptr);
  }
  void TearDown() override { delete context_; }
  // The assertion leaves only this helper: a refused value fails the test, but the test's
  // remaining lines still run.
  void Set(const char* name, const char* value) {
    ASSERT_TRUE(environment_->SetValue(StringC(name, "ascii"), StringC(value, "utf8")));
  }
  // The context is given a pointer to this object, so it must outlive the context. It does, as
  // TearDown deletes the context before the members are destroyed.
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
  // The array ends with a null pointer. A null array leaves entries empty, and the count of
  // ServerName entries then fails the test.
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  wyk_FreeEnvironment(environment);
  int serverEntries = 0;
  for (const std::string& entry : entries) {
    SCOPED_TRACE(entry);
    // Looks for the value anywhere, so the password is also found under another name. Values such
    // as "p" or "k" occur in ordinary text, so those options are checked by name only.
    EXPECT_EQ(entry.find("hunter2"), std::string::npos);
    // rfind with position 0 matches only at the start of the entry, so this tests for a prefix.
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
  // The same name with another value, to show that the option wins over the list.
  list.Insert(new wyk_VariableC("InstallFolder", "/elsewhere", false, false));
  char* text = list.Expand("$(InstallFolder)/bin", false, false);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "/opt/tessvale/bin");
  free(text);
  WylEnvParamI* holder =
      environment_->FindParam(env_EnvOptsC(StringC("InstallFolder", "ascii"), 0));
  ASSERT_NE(holder, nullptr);
  EXPECT_TRUE(holder->GetOptions()->HasFlags(kEnvOptPersistent));
}

// Text expanded from documents never receives a secret, whatever the form
// of the reference and wherever the value would come from: the reference
// stays as written.
TEST_F(ToolkitHooksTest, ReferencesToSecretsStayAsWritten) {
  Set("UploadPassword", "hunter2");
  Set("ProxyPassword", "p");
  Set("InstallFolder", "/opt/tessvale");
  // The secrets come from three places: options, this process variable and, for
  // CurlSSLKeyPassword, the list itself.
  ASSERT_EQ(setenv("KeyPassPhrase", "phrase", 1), 0);
  wyk_VariableListC list;
  list.Insert(new wyk_VariableC("CurlSSLKeyPassword", "k", false, false));
  struct CaseT {
    const char* text;
    bool bareNames;
    const char* expected;
  };
  // The second row shows that names match in any letter case. In the bare-name row the slash still
  // becomes a backslash although the reference stays.
  const CaseT cases[] = {
      {"$(UploadPassword)", false, "$(UploadPassword)"},
      {"pw=$(uploadpassword);", false, "pw=$(uploadpassword);"},
      {"$(~UploadPassword)", false, "$(~UploadPassword)"},
      {"$UploadPassword/x", true, "$UploadPassword\\x"},
      {"$(ProxyPassword) $(InstallFolder)", false, "$(ProxyPassword) /opt/tessvale"},
      {"$(CurlSSLKeyPassword)", false, "$(CurlSSLKeyPassword)"},
      {"$(KeyPassPhrase)", false, "$(KeyPassPhrase)"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    // bareNames sets both flags of Expand.
    char* text = list.Expand(c.text, c.bareNames, c.bareNames);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.expected);
    free(text);
  }
  // The process environment is shared with later tests.
  unsetenv("KeyPassPhrase");
  WylEnvParamI* holder =
      environment_->FindParam(env_EnvOptsC(StringC("UploadPassword", "ascii"), 0));
  ASSERT_NE(holder, nullptr);
  EXPECT_FALSE(holder->GetOptions()->HasFlags(kEnvOptPersistent)) << "a secret is never read";
}

}  // namespace

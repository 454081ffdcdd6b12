// An option an interaction changed inside a child context (the saved
// credentials) is carried into the outer environments, so it outlives the
// child context that is popped at the end of an upload.
#include <gtest/gtest.h>

#include "config/env/env_EnvOptsC.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "foundation/context/WYContextC.h"
#include "foundation/ui/ngi_OptionPublisher.h"

using envtest::S;

namespace {

TEST(OptionPublisher, ChangedOptionReachesTheOuterEnvironments) {
  WYContextC* root = WYContextC::GetCurrent();
  ASSERT_NE(root, nullptr);
  static env_EnvironmentC base;  // the root keeps it as its parent
  root->SetEnvironment(&base);
  const env_EnvOptsC opts(S("ServerAuthentication"), 0);

  WYContextC* child = root->PushChildContext();
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(WYContextC::GetCurrent(), child);
  child->GetEnvironment()->GetParam(opts)->Set(S("saved-list"));
  ngi_PublishOption(S("ServerAuthentication"));
  child->PopContext();

  env_EnvironmentI* outer = WYContextC::GetCurrent()->GetEnvironment();
  WylEnvParamI* holder = outer->FindParam(opts);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->Get().ToStdString(), "saved-list");
}

}  // namespace

// The environment: name order and lookup, the marker rule, missing options,
// nested copies, the chain-wide operations and the boolean texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/env/env_EnvironmentC.h"
#include "config/env/env_ParamRefC.h"
#include "config/env/tests/EnvTestSupport.h"

using envtest::Get;
using envtest::Put;
using envtest::S;
using envtest::Values;

namespace {

using Texts = std::vector<std::string>;

class NamesC : public env_OptFunctionI {
 public:
  explicit NamesC(int stopAfter = -1) : stopAfter_(stopAfter) {}
  bool Call(const StringC& name, WylEnvParamI*) override {
    names.push_back(name.ToStdString());
    return static_cast<int>(names.size()) != stopAfter_;
  }
  Texts names;

 private:
  int stopAfter_;
};

TEST(EnvEnvironment, NamesIgnoreCaseAndKeepAscendingOrder) {
  env_EnvironmentC environment;
  for (const char* name : {"gamma", "alpha", "Beta", "ALPHA", "alphab"})
    Put(&environment, name, name);
  EXPECT_EQ(environment.Count(), 4);
  NamesC names;
  environment.ForEach(&names);
  EXPECT_EQ(names.names, (Texts{"alpha", "alphab", "Beta", "gamma"}));
  // "ALPHA" reached the option created as "alpha".
  EXPECT_EQ(Get(&environment, "Alpha"), "ALPHA");
  EXPECT_TRUE(environment.Exists(S("GAMMA")));
  EXPECT_FALSE(environment.Exists(S("gamm")));

  NamesC first(1);
  environment.ForEach(&first);
  EXPECT_EQ(first.names, (Texts{"alpha"}));
}

// Names added in any order, some taken out and added again, and names
// added to a copy, still walk in ascending order ignoring case.
TEST(EnvEnvironment, NamesAddedInAnyOrderAndRemovedWalkInOrder) {
  env_EnvironmentC environment;
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    const int n = (i * 7919) % 300;  // every number once, out of order
    std::string name = "Opt" + std::to_string(n);
    if (n % 3 == 0) name[0] = 'o';
    Put(&environment, name.c_str(), "v");
    expected.push_back(name);
  }
  for (int n = 0; n < 300; n += 11) environment.Remove(S("OPT" + std::to_string(n)));
  for (int n = 0; n < 300; n += 22) Put(&environment, ("oPt" + std::to_string(n)).c_str(), "w");
  std::erase_if(expected, [](const std::string& name) {
    const int n = std::stoi(name.substr(3));
    return n % 11 == 0 && n % 22 != 0;
  });
  for (std::string& name : expected) {
    if (std::stoi(name.substr(3)) % 22 == 0) name = "oPt" + name.substr(3);
  }
  env_EnvironmentC copy(&environment);
  Put(&copy, "Opt1000", "x");
  Put(&copy, "Opt", "x");
  for (env_EnvironmentC* walked : {&environment, &copy}) {
    if (walked == &copy) {
      expected.push_back("Opt1000");
      expected.push_back("Opt");
    }
    // Opt, Opt0, Opt1, Opt10, Opt100, ...: every name starts with the same
    // three letters, so the order is that of the digits, shorter first.
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return a.substr(3) < b.substr(3); });
    NamesC names;
    walked->ForEach(&names);
    EXPECT_EQ(names.names, expected);
  }
}

// Lookup by name: every letter's case is ignored (beyond ASCII too), but
// names of other lengths, in characters or in bytes, are other options.
TEST(EnvEnvironment, LookupIgnoresCaseButNotLength) {
  env_EnvironmentC environment;
  for (const char* name : {"zeta", "Größe", "\xc3\x89t\xc3\xa9", "k", "Alpha", "IncludeFile"})
    Put(&environment, name, name);
  const struct {
    const char* name;
    const char* found;  // the value reached; null for none
  } cases[] = {
      {"GRÖßE", "Größe"},
      {"GRÖSSE", nullptr},
      {"\xc3\xa9T\xc3\x89", "\xc3\x89t\xc3\xa9"},
      {"K", "k"},
      {"\xe2\x84\xaa", nullptr},  // the Kelvin sign: "k" when lowered, but three bytes
      {"includefile", "IncludeFile"},
      {"IncludeFiles", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(environment.Exists(S(c.name)), c.found != nullptr);
    if (c.found != nullptr) {
      EXPECT_EQ(Get(&environment, c.name), c.found);
    }
  }
  // Removed and added again, in another case: found under every case.
  environment.Remove(S("ALPHA"));
  EXPECT_FALSE(environment.Exists(S("alpha")));
  Put(&environment, "aLPHA", "again");
  EXPECT_EQ(Get(&environment, "Alpha"), "again");
  env_EnvironmentC copy(&environment);
  EXPECT_EQ(Get(&copy, "ZETA"), "zeta");
  EXPECT_EQ(Get(&copy, "alpha"), "again");
}

TEST(EnvEnvironment, MarkerRuleOfSetValue) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> options;
    bool checkFixed;
    bool stored;
  } cases[] = {
      {"Fixed yes refuses", {{"X", "old"}, {"XFixed", "yes"}}, true, false},
      {"marker in any case", {{"X", "old"}, {"xfIXED", "TRUE"}}, true, false},
      {"missing option is stored", {{"XFixed", "yes"}}, true, true},
      {"Fxd still consulted after a false Fixed",
       {{"X", "old"}, {"XFixed", "False"}, {"XFxd", "True"}},
       true,
       false},
      {"Fxd alone", {{"X", "old"}, {"XFxd", "Yes"}}, true, false},
      {"marker not true", {{"X", "old"}, {"XFixed", "1"}}, true, true},
      {"markers are not expanded",
       {{"X", "old"}, {"XFixed", "$(Lock)"}, {"Lock", "yes"}},
       true,
       true},
      {"checks off", {{"X", "old"}, {"XFixed", "yes"}}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env_EnvironmentC environment;
    for (const auto& [name, value] : c.options) Put(&environment, name, value);
    environment.SetCheckFixed(c.checkFixed);
    EXPECT_EQ(environment.SetValue(S("X"), S("new")), c.stored);
    EXPECT_EQ(Get(&environment, "X"), c.stored ? "new" : "old");
  }
  // A marker is not fixed by itself here (unlike the preferences' rule).
  env_EnvironmentC environment;
  Put(&environment, "XFixed", "yes");
  EXPECT_TRUE(environment.SetValue(S("XFixed"), S("no")));
}

TEST(EnvEnvironment, MissingOptions) {
  env_EnvironmentC environment;
  env_EnvOptsC missing(S("Missing"), kEnvOptList);
  WylEnvParamI* shared = environment.FindParam(missing);
  EXPECT_EQ(shared, env_GetSharedEmptyParam());
  EXPECT_EQ(environment.FindParam(env_EnvOptsC(S("Other"), 0)), shared);
  EXPECT_EQ(environment.Count(), 0);
  // A value written into the shared holder is not seen by the next miss.
  shared->Set(S("leak"));
  EXPECT_EQ(environment.FindParam(missing)->Get().ToStdString(), "");

  WylEnvParamI* created = environment.GetParam(missing);
  EXPECT_NE(created, shared);
  EXPECT_EQ(environment.Count(), 1);
  EXPECT_TRUE(created->GetOptions()->HasFlags(kEnvOptList));
  // An existing holder keeps its kind whatever the next descriptor says.
  EXPECT_EQ(environment.GetParam(env_EnvOptsC(S("missing"), 0)), created);

  environment.Remove(S("MISSING"));
  environment.Remove(S("never there"));
  EXPECT_EQ(environment.Count(), 0);
}

TEST(EnvEnvironment, NestedCopyIsIndependent) {
  env_EnvironmentC parent;
  Put(&parent, "Single", "p");
  WylEnvParamI* list = parent.GetParam(env_EnvOptsC(S("List"), kEnvOptList | kEnvOptNoDuplicates));
  list->Add(S("a"));
  list->Add(S("b"));
  parent.GetParam(env_EnvOptsC(S("Kept"), 0))->GetOptions()->SetFlags(kEnvOptPersistent, true);

  env_EnvironmentC child(&parent);
  EXPECT_EQ(child.GetParent(), &parent);
  EXPECT_EQ(child.Count(), parent.Count());
  EXPECT_EQ(Values(child.FindParam(env_EnvOptsC(S("List"), 0))), (Texts{"a", "b"}));
  EXPECT_FALSE(
      child.FindParam(env_EnvOptsC(S("Kept"), 0))->GetOptions()->HasFlags(kEnvOptPersistent));
  EXPECT_TRUE(
      parent.FindParam(env_EnvOptsC(S("Kept"), 0))->GetOptions()->HasFlags(kEnvOptPersistent));

  child.SetValue(S("Single"), S("c"));
  child.FindParam(env_EnvOptsC(S("List"), 0))->Add(S("z"));
  EXPECT_EQ(Get(&parent, "Single"), "p");
  EXPECT_EQ(Values(list), (Texts{"a", "b"}));
}

TEST(EnvEnvironment, ChainOperationsActOnTheCurrentContext) {
  env_EnvironmentC root;
  Put(&root, "Flagged", "r");
  envtest::ScopedContextC context(&root);
  env_EnvironmentI* current = context.Environment();
  ASSERT_NE(current, nullptr);
  ASSERT_EQ(current->GetParent(), &root);
  // An unrelated environment: the operations still act on the current chain.
  env_EnvironmentC unrelated;

  unrelated.SetInAllEnvironments(env_EnvOptsC(S("Everywhere"), 0), S("v"));
  EXPECT_EQ(Get(current, "Everywhere"), "v");
  EXPECT_EQ(Get(&root, "Everywhere"), "v");
  EXPECT_FALSE(unrelated.Exists(S("Everywhere")));

  Put(current, "OnlyChild", "c");
  unrelated.SetFlagsInAllEnvironments(env_EnvOptsC(S("OnlyChild"), 0), kEnvOptPersistent);
  unrelated.SetFlagsInAllEnvironments(env_EnvOptsC(S("Flagged"), 0), kEnvOptPersistent);
  EXPECT_FALSE(root.Exists(S("OnlyChild")));
  EXPECT_TRUE(current->FindParam(env_EnvOptsC(S("OnlyChild"), 0))
                  ->GetOptions()
                  ->HasFlags(kEnvOptPersistent));
  EXPECT_TRUE(
      root.FindParam(env_EnvOptsC(S("Flagged"), 0))->GetOptions()->HasFlags(kEnvOptPersistent));

  // Export: a list adds its values under the outer list's rules; a single
  // value reaches only an empty outer option.
  env_EnvOptsC listOpts(S("Paths"), kEnvOptList | kEnvOptNoDuplicates);
  root.GetParam(listOpts)->Add(S("a"));
  WylEnvParamI* childList = current->GetParam(listOpts);
  childList->Add(S("b"));
  childList->Add(S("c"));
  Put(current, "Flagged", "child");
  Put(current, "New", "n");
  unrelated.Export(listOpts);
  unrelated.Export(env_EnvOptsC(S("Flagged"), 0));
  unrelated.Export(env_EnvOptsC(S("New"), 0));
  EXPECT_EQ(Values(root.FindParam(listOpts)), (Texts{"a", "b", "c"}));
  EXPECT_EQ(Get(&root, "Flagged"), "r");
  EXPECT_EQ(Get(&root, "New"), "n");
}

TEST(EnvEnvironment, ContextStackHoldsNestedCopies) {
  env_EnvironmentC root;
  Put(&root, "Value", "root");
  envtest::ScopedContextC context(&root);
  EXPECT_EQ(WYContextC::GetCurrent(), context.Context());
  WYContextC* child = context.Context()->PushChildContext();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(WYContextC::GetCurrent(), child);
  env_EnvironmentI* childEnvironment = child->GetEnvironment();
  ASSERT_NE(childEnvironment, nullptr);
  EXPECT_EQ(childEnvironment->GetParent(), context.Environment());
  childEnvironment->SetValue(S("Value"), S("child"));
  child->PopContext();
  EXPECT_EQ(WYContextC::GetCurrent(), context.Context());
  EXPECT_EQ(Get(context.Environment(), "Value"), "root");
}

TEST(EnvEnvironment, ParseBoolean) {
  struct Case {
    const char* text;
    bool defaultValue;
    bool expected;
  } cases[] = {
      {"YES", false, true},   {"true", false, true}, {"no", true, false}, {"False", true, false},
      {"1", false, false},    {"1", true, true},     {"", true, true},    {"on", false, false},
      {"Yess", false, false}, {"T", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(env_ParseBoolean(S(c.text), c.defaultValue), c.expected)
        << c.text << " default " << c.defaultValue;
  }
}

}  // namespace

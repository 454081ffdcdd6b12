// The preferences base class: expansion of $(Name) references with its
// depth and length bounds, fixed options, lists and booleans.
#include <gtest/gtest.h>

#include <string>

#include "config/EnvPreferencesC.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/env_ReferenceExpanderC.h"
#include "config/env/tests/EnvTestSupport.h"

using envtest::Get;
using envtest::Put;
using envtest::S;

namespace {

using Texts = std::vector<std::string>;
using Options = std::vector<std::pair<std::string, std::string>>;

Texts ToTexts(StringArrayC* array) {
  Texts texts;
  for (uint32_t i = 0; array != nullptr && i < array->Count(); ++i) {
    texts.push_back(array->At(i)->ToStdString());
  }
  delete array;
  return texts;
}

StringArrayC* Array(const Texts& texts) {
  auto* array = new StringArrayC;
  for (const auto& text : texts) array->Append(S(text));
  return array;
}

TEST(EnvPreferences, ExpandsReferences) {
  struct Case {
    const char* what;
    Options options;
    const char* name;
    bool undefinedAsEmpty;
    const char* expected;
  } cases[] = {
      {"reference", {{"A", "$(B)\\x"}, {"B", "C:"}}, "A", true, "C:\\x"},
      {"names ignore case", {{"A", "$(b)"}, {"B", "v"}}, "A", true, "v"},
      {"undefined as empty", {{"A", "<$(U)>"}}, "A", true, "<>"},
      {"undefined kept", {{"A", "<$(U)>"}}, "A", false, "<$(U)>"},
      {"undefined option itself", {}, "U", false, "$(U)"},
      {"defined empty is empty", {{"A", "<$(E)>"}, {"E", ""}}, "A", false, "<>"},
      {"self-reference kept", {{"P", "$(P);Q"}}, "P", true, "$(P);Q"},
      {"lone opening", {{"A", "a$(b"}}, "A", true, "a$(b"},
      {"no nesting", {{"A", "$(A$(B))"}, {"B", "b"}}, "A", true, ")"},
      {"cycle ends after ten levels", {{"A", "x$(B)"}, {"B", "y$(A)"}}, "A", true, "xyxyxyxyxy"},
      {"inserted text scanned again", {{"A", "$(X))"}, {"X", "a$(Y"}, {"Y", "y"}}, "A", true, "ay"},
      {"first inserted character skipped",
       {{"A", "$(X))"}, {"X", "$(Y"}, {"Y", "y"}},
       "A",
       true,
       "$(Y)"},
      {"empty expansion hides nothing", {{"A", "$(E)$(B)"}, {"E", ""}, {"B", "b"}}, "A", true, "b"},
      {"empty name", {{"A", "$()x"}}, "A", false, "$()x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env_EnvironmentC environment;
    for (const auto& [name, value] : c.options) Put(&environment, name, value);
    EnvPreferencesC preferences(&environment);
    preferences.SetUndefinedAsEmpty(c.undefinedAsEmpty);
    EXPECT_EQ(preferences.GetValueByName(S(c.name), true).ToStdString(), c.expected);
  }
}

TEST(EnvPreferences, RawReadsAndTexts) {
  env_EnvironmentC environment;
  Put(&environment, "A", "$(B)\\x");
  Put(&environment, "B", "C:");
  EnvPreferencesC preferences(&environment);
  EXPECT_EQ(preferences.GetValueByName(S("A"), false).ToStdString(), "$(B)\\x");
  preferences.SetExpandReferences(false);
  EXPECT_EQ(preferences.GetValueByName(S("A"), true).ToStdString(), "$(B)\\x");
  // Texts expand whatever the switch says; a reference to the whole text
  // stays.
  EXPECT_EQ(preferences.ExpandText(S("[$(A)]")).ToStdString(), "[C:\\x]");

  // A list option referenced by name gives its current value: none right
  // after values were added.
  env_EnvOptsC list(S("L"), kEnvOptList);
  preferences.SetValue(list, S("one"), false);
  EXPECT_EQ(preferences.ExpandText(S("<$(L)>")).ToStdString(), "<>");
}

TEST(EnvPreferences, DepthEndsAtTheEleventhLink) {
  env_EnvironmentC environment;
  for (int i = 1; i <= 12; ++i) {
    Put(&environment, "L" + std::to_string(i),
        std::to_string(i) + "$(L" + std::to_string(i + 1) + ")");
  }
  EnvPreferencesC preferences(&environment);
  EXPECT_EQ(preferences.GetValueByName(S("L1"), true).ToStdString(), "12345678910");
}

TEST(EnvPreferences, ExpansionStopsPastOneMebibyte) {
  // Two copies of Half pass the bound; the third reference stays.
  const size_t half = (size_t{1} << 19) + 1;
  env_EnvironmentC environment;
  Put(&environment, "Half", std::string(half, 'a'));
  Put(&environment, "Whole", "$(Half)$(Half)$(Half)");
  EnvPreferencesC preferences(&environment);
  std::string result = preferences.GetValueByName(S("Whole"), true).ToStdString();
  EXPECT_EQ(result.size(), 2 * half + 7);
  EXPECT_EQ(result.find_first_not_of('a'), 2 * half);
  EXPECT_EQ(result.substr(2 * half), "$(Half)");
}

TEST(EnvPreferences, ExpansionOfMultiplyingReferencesIsBounded) {
  // Ten references over nine levels down to M0 would give 10^9 bytes.
  env_EnvironmentC environment;
  Put(&environment, "M0", "a");
  for (int level = 1; level <= 9; ++level) {
    std::string value;
    for (int i = 0; i < 10; ++i) value += "$(M" + std::to_string(level - 1) + ")";
    Put(&environment, "M" + std::to_string(level), value);
  }
  EnvPreferencesC preferences(&environment);
  std::string result = preferences.GetValueByName(S("M9"), true).ToStdString();
  EXPECT_LE(result.size(), size_t{1} << 20);
  EXPECT_EQ(result[0], 'a');
  EXPECT_NE(result.find("$(M"), std::string::npos);  // the rest stays as written
}

TEST(EnvPreferences, ReexpandedSelfReferenceIsBounded) {
  // B keeps its own reference, which A's level would expand again forever.
  env_EnvironmentC environment;
  Put(&environment, "A", "$(B)");
  Put(&environment, "B", "x$(B)");
  EnvPreferencesC preferences(&environment);
  std::string result = preferences.GetValueByName(S("A"), true).ToStdString();
  EXPECT_EQ(result.size(), 65536u + 4u);
  EXPECT_EQ(result.substr(result.size() - 5), "x$(B)");
}

TEST(EnvPreferences, ExpanderLimits) {
  class SourceC : public env_ExpansionSourceI {
   public:
    bool Lookup(const StringC& name, StringC* value) override {
      if (name.ToStdString() != "R") return false;
      *value = S("rrrrrr");
      return true;
    }
  } source;
  struct Case {
    const char* what;
    env_ExpansionLimitsT limits;
    const char* expected;
    bool stopped;
  } cases[] = {
      {"within limits", {}, "rrrrrrrrrrrrrrrrrr", false},
      {"result bound", {15, 100, 1000}, "rrrrrrrrrrrr$(R)", true},
      {"reference bound", {100, 1, 1000}, "rrrrrr$(R)$(R)", true},
      {"scan bound", {100, 100, 5}, "rrrrrr$(R)$(R)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env_ReferenceExpanderC expander(&source, true, c.limits);
    EXPECT_EQ(expander.Expand(S("$(R)$(R)$(R)"), false, 10).ToStdString(), c.expected);
    EXPECT_EQ(expander.Stopped(), c.stopped);
  }
}

TEST(EnvPreferences, FixedOptions) {
  struct Case {
    const char* what;
    Options options;
    const char* target;
    bool force;
    bool stored;
  } cases[] = {
      {"Fixed true", {{"X", "old"}, {"XFixed", "True"}}, "X", false, false},
      {"forced", {{"X", "old"}, {"XFixed", "True"}}, "X", true, true},
      {"marker fixes itself", {{"XFixed", "True"}}, "XFixed", false, false},
      {"Fxd marker fixes itself", {{"XFxd", "no"}}, "XFxd", false, false},
      {"marker forced", {{"XFixed", "True"}}, "XFixed", true, true},
      {"markers are expanded",
       {{"X", "old"}, {"XFixed", "$(Lock)"}, {"Lock", "yes"}},
       "X",
       false,
       false},
      {"Fxd after a false Fixed",
       {{"X", "old"}, {"XFixed", "no"}, {"XFxd", "yes"}},
       "X",
       false,
       false},
      {"missing option", {{"XFixed", "yes"}}, "X", false, true},
      {"short names are no markers", {{"Fxd", "old"}}, "Fxd", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env_EnvironmentC environment;
    for (const auto& [name, value] : c.options) Put(&environment, name, value);
    EnvPreferencesC preferences(&environment);
    const std::string before = Get(&environment, c.target);
    preferences.SetValueByName(S(c.target), S("new"), c.force);
    EXPECT_EQ(Get(&environment, c.target), c.stored ? "new" : before);
  }
}

TEST(EnvPreferences, SetListReplacesAndExtends) {
  const env_EnvOptsC list(S("L"), kEnvOptList | kEnvOptNoDuplicates);
  struct Case {
    const char* what;
    Texts given;
    bool fixed;
    Texts expected;
  } cases[] = {
      {"extends", {"$(L)", "z"}, false, {"x", "y", "z"}},
      {"self-reference ignores case", {"a", "$(l)"}, false, {"a", "x", "y"}},
      {"replaces", {"z"}, false, {"z"}},
      {"duplicates and empty values dropped", {"z", "", "z"}, false, {"z"}},
      {"fixed list unchanged", {"z"}, true, {"x", "y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env_EnvironmentC environment;
    EnvPreferencesC preferences(&environment);
    preferences.SetValue(list, S("x"), false);
    preferences.SetValue(list, S("y"), false);
    if (c.fixed) Put(&environment, "LFxd", "yes");
    StringArrayC* given = Array(c.given);
    preferences.SetList(list, given, false);
    delete given;
    EXPECT_EQ(ToTexts(preferences.GetList(list, true)), c.expected);
  }
  // A marker kept as a list is stored like any other list.
  env_EnvironmentC environment;
  EnvPreferencesC preferences(&environment);
  StringArrayC* given = Array({"yes"});
  preferences.SetList(env_EnvOptsC(S("LFixed"), kEnvOptList), given, false);
  delete given;
  EXPECT_EQ(ToTexts(preferences.GetListByName(S("LFixed"), false)), (Texts{"yes"}));
  preferences.SetList(list, nullptr, true);
}

TEST(EnvPreferences, GetListReadsEachValue) {
  env_EnvironmentC environment;
  Put(&environment, "Root", "C:");
  EnvPreferencesC preferences(&environment);
  const env_EnvOptsC list(S("Dirs"), kEnvOptList);
  for (const char* value : {"$(Root)\\a", "b"}) preferences.SetValue(list, S(value), false);
  EXPECT_EQ(ToTexts(preferences.GetList(list, true)), (Texts{"C:\\a", "b"}));
  EXPECT_EQ(ToTexts(preferences.GetList(list, false)), (Texts{"$(Root)\\a", "b"}));
  WylEnvParamI* holder = environment.FindParam(list);
  EXPECT_TRUE(holder->IsLast());
  EXPECT_EQ(holder->Get().ToStdString(), "b");

  const int count = preferences.Count();
  EXPECT_TRUE(ToTexts(preferences.GetListByName(S("Undefined"), true)).empty());
  EXPECT_EQ(preferences.Count(), count);
}

TEST(EnvPreferences, EmptinessAndBooleans) {
  env_EnvironmentC environment;
  Put(&environment, "Empty", "");
  Put(&environment, "Ref", "$(Empty)");
  Put(&environment, "Maybe", "Maybe");
  Put(&environment, "On", "$(Yes)");
  Put(&environment, "Yes", "YES");
  EnvPreferencesC preferences(&environment);
  const env_EnvOptsC list(S("List"), kEnvOptList);
  environment.GetParam(list);
  EXPECT_FALSE(preferences.IsEmpty(list));
  EXPECT_TRUE(preferences.IsEmptyByName(S("Empty")));
  EXPECT_TRUE(preferences.IsEmptyByName(S("Ref")));
  EXPECT_TRUE(preferences.IsEmptyByName(S("Undefined")));
  EXPECT_FALSE(preferences.IsEmptyByName(S("Maybe")));
  EXPECT_TRUE(preferences.GetBoolByName(S("Maybe"), true));
  EXPECT_FALSE(preferences.GetBoolByName(S("Maybe"), false));
  EXPECT_TRUE(preferences.GetBoolByName(S("On"), false));
  EXPECT_TRUE(preferences.GetBoolByName(S("Undefined"), true));
  EXPECT_TRUE(preferences.ExistsByName(S("maybe")));
  preferences.RemoveByName(S("MAYBE"));
  EXPECT_FALSE(preferences.ExistsByName(S("Maybe")));
}

TEST(EnvPreferences, SetValueAddsToListsAndSetsFlags) {
  env_EnvironmentC environment;
  EnvPreferencesC preferences(&environment);
  preferences.SetValueByName(S("V"), S("1"), false);
  preferences.SetValueByName(S("V"), S("2"), false);
  EXPECT_EQ(Get(&environment, "V"), "2");
  // Turning the list bit on makes later list writes add to the value.
  preferences.SetOptionFlags(S("V"), kEnvOptList | kEnvOptNoDuplicates);
  preferences.SetValue(env_EnvOptsC(S("V"), kEnvOptList), S("3"), false);
  preferences.SetValue(env_EnvOptsC(S("V"), kEnvOptList), S("2"), false);
  EXPECT_EQ(ToTexts(preferences.GetListByName(S("V"), false)), (Texts{"2", "3"}));
  preferences.SetOptionFlags(S("New"), kEnvOptPersistent);
  EXPECT_TRUE(
      environment.FindParam(env_EnvOptsC(S("New"), 0))->GetOptions()->HasFlags(kEnvOptPersistent));
}

TEST(EnvPreferences, BindsToTheCurrentContext) {
  env_EnvironmentC root;
  Put(&root, "Where", "root");
  envtest::ScopedContextC context(&root);
  EnvPreferencesC preferences;
  EXPECT_EQ(preferences.GetEnvironment(), context.Environment());
  EXPECT_EQ(preferences.GetValueByName(S("Where"), true).ToStdString(), "root");

  WYContextC* child = context.Context()->PushChildContext();
  ASSERT_NE(child, nullptr);
  preferences.Rebind();
  EXPECT_EQ(preferences.GetEnvironment(), child->GetEnvironment());
  preferences.SetValueByName(S("Where"), S("child"), false);
  child->PopContext();
  preferences.Rebind();
  EXPECT_EQ(preferences.GetValueByName(S("Where"), false).ToStdString(), "root");
}

TEST(EnvPreferences, WithoutEnvironmentNothingHappens) {
  envtest::ScopedContextC context;  // a context without environment
  EnvPreferencesC preferences;
  ASSERT_EQ(preferences.GetEnvironment(), nullptr);
  preferences.SetValueByName(S("X"), S("v"), true);
  EXPECT_EQ(preferences.GetValueByName(S("X"), true).ToStdString(), "");
  EXPECT_EQ(preferences.GetValueByName(S("X"), false).ToStdString(), "");
  EXPECT_TRUE(ToTexts(preferences.GetListByName(S("X"), true)).empty());
  EXPECT_EQ(preferences.Count(), 0);
}

}  // namespace

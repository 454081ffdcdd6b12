// Value holders: list flags, the cursor, replacing values, conversion of a
// single value to a list, copies, computed values and the shared empty
// holder.
#include <gtest/gtest.h>

#include <memory>

#include "config/env/env_MultiParamC.h"
#include "config/env/env_ParamRefC.h"
#include "config/env/tests/EnvTestSupport.h"

using envtest::S;
using envtest::Values;

namespace {

using Texts = std::vector<std::string>;

std::unique_ptr<env_ParamRefC> MakeList(int flags, const Texts& values = {}) {
  auto holder = std::make_unique<env_ParamRefC>(env_EnvOptsC(S("L"), flags | kEnvOptList));
  for (const auto& value : values) holder->Add(S(value));
  return holder;
}

struct AddCase {
  const char* what;
  int flags;
  Texts added;
  std::vector<bool> stored;
  Texts expected;
};

TEST(EnvHolder, ListAddAppliesTheFlags) {
  const AddCase cases[] = {
      {"no duplicates, case-sensitive, empty dropped",
       kEnvOptList | kEnvOptNoDuplicates,
       {"a", "b", "a", "", "B"},
       {true, true, false, false, true},
       {"a", "b", "B"}},
      {"empty accepted",
       kEnvOptList | kEnvOptNoDuplicates | kEnvOptAcceptEmpty,
       {"a", "", ""},
       {true, true, false},
       {"a", ""}},
      {"duplicates kept without the flag", kEnvOptList, {"a", "a"}, {true, true}, {"a", "a"}},
      {"sorted, case-sensitive",
       kEnvOptList | kEnvOptSorted,
       {"c", "a", "b", "B", "a"},
       {true, true, true, true, true},
       {"B", "a", "a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto holder = MakeList(c.flags);
    for (size_t i = 0; i < c.added.size(); ++i) {
      EXPECT_EQ(holder->Add(S(c.added[i])), c.stored[i]) << "value " << i;
    }
    EXPECT_EQ(Values(holder.get()), c.expected);
    EXPECT_EQ(holder->Count(), static_cast<int>(c.expected.size()));
  }
}

TEST(EnvHolder, ListCursorMoves) {
  auto holder = MakeList(kEnvOptNoDuplicates, {"a", "b", "c"});
  // After Add there is no current value until First.
  EXPECT_EQ(holder->Get().ToStdString(), "");
  EXPECT_TRUE(holder->IsLast());
  EXPECT_FALSE(holder->IsFirst());
  holder->First();
  EXPECT_EQ(holder->Get().ToStdString(), "a");
  EXPECT_TRUE(holder->IsFirst());
  holder->Previous();
  EXPECT_EQ(holder->Get().ToStdString(), "a");
  holder->Next();
  holder->Next();
  EXPECT_TRUE(holder->IsLast());
  holder->Next();
  EXPECT_EQ(holder->Get().ToStdString(), "c");
  holder->MoveToEnd();
  EXPECT_EQ(holder->Get().ToStdString(), "");

  auto empty = MakeList(0);
  empty->First();
  EXPECT_TRUE(empty->IsFirst());
  EXPECT_TRUE(empty->IsLast());
  EXPECT_TRUE(empty->IsEmpty());
}

TEST(EnvHolder, RemoveCurrentMovesTheCursorBack) {
  struct Case {
    int position;  // -1: no current value
    Texts left;
    const char* current;
  } cases[] = {
      {0, {"b", "c"}, "b"},
      {1, {"a", "c"}, "a"},
      {2, {"a", "b"}, "b"},
      {-1, {"a", "b", "c"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    auto holder = MakeList(0, {"a", "b", "c"});
    if (c.position >= 0) {
      holder->First();
      for (int i = 0; i < c.position; ++i) holder->Next();
    }
    holder->RemoveCurrent();
    EXPECT_EQ(holder->Get().ToStdString(), c.current);
    EXPECT_EQ(Values(holder.get()), c.left);
  }
  auto single = MakeList(0, {"a"});
  single->First();
  single->RemoveCurrent();
  EXPECT_TRUE(single->IsEmpty());
  EXPECT_EQ(single->Get().ToStdString(), "");
}

TEST(EnvHolder, ListSetFollowsTheCursorAndTheFlags) {
  struct Case {
    const char* what;
    int flags;
    Texts start;
    int position;  // -1: no current value
    const char* value;
    Texts expected;
    const char* current;
  } cases[] = {
      {"replaces the current value", kEnvOptNoDuplicates, {"a", "b"}, 0, "x", {"x", "b"}, "x"},
      {"equal value changes nothing", kEnvOptNoDuplicates, {"a", "b"}, 0, "a", {"a", "b"}, "a"},
      {"duplicate removes the current value", kEnvOptNoDuplicates, {"a", "b"}, 0, "b", {"b"}, "b"},
      {"duplicate stored without the flag", 0, {"a", "b"}, 0, "b", {"b", "b"}, "b"},
      {"without a current value adds", kEnvOptNoDuplicates, {"a"}, -1, "b", {"a", "b"}, ""},
      {"without a current value refuses a duplicate",
       kEnvOptNoDuplicates,
       {"a"},
       -1,
       "a",
       {"a"},
       ""},
      {"empty list: appended, still no current value", 0, {}, -1, "a", {"a"}, ""},
      {"empty value ignored", 0, {"a"}, 0, "", {"a"}, "a"},
      {"empty value accepted", kEnvOptAcceptEmpty, {"a"}, 0, "", {""}, ""},
      {"sorted: moves to its place", kEnvOptSorted, {"a", "c", "e"}, 0, "d", {"c", "d", "e"}, "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto holder = MakeList(c.flags, c.start);
    if (c.position >= 0) {
      holder->First();
      for (int i = 0; i < c.position; ++i) holder->Next();
    }
    holder->Set(S(c.value));
    EXPECT_EQ(holder->Get().ToStdString(), c.current);
    EXPECT_EQ(Values(holder.get()), c.expected);
  }
}

TEST(EnvHolder, ListVisitsAndSearches) {
  auto holder = MakeList(0, {"ab", "cd", "ae"});
  class StartsWithAC : public env_FunctionI {
   public:
    bool Call(StringC& value) override { return value.CharAt(0) == 'a'; }
  } startsWithA;
  holder->First();
  EXPECT_TRUE(holder->FindIf(&startsWithA));
  EXPECT_EQ(holder->Get().ToStdString(), "ab");
  holder->Next();
  EXPECT_TRUE(holder->FindIf(&startsWithA));
  EXPECT_EQ(holder->Get().ToStdString(), "ae");
  holder->Next();  // stays on "ae"
  class NeverC : public env_FunctionI {
   public:
    bool Call(StringC&) override { return false; }
  } never;
  EXPECT_FALSE(holder->FindIf(&never));
  EXPECT_EQ(holder->Get().ToStdString(), "");
  // ForEach may change values in place and leaves the cursor on the first.
  class UpperC : public env_FunctionI {
   public:
    bool Call(StringC& value) override {
      value.MakeUpper();
      return true;
    }
  } upper;
  holder->ForEach(&upper);
  EXPECT_EQ(holder->Get().ToStdString(), "AB");
  EXPECT_EQ(Values(holder.get()), (Texts{"AB", "CD", "AE"}));
}

TEST(EnvHolder, SingleValueAddIsFirstWriterWins) {
  env_ParamRefC holder(env_EnvOptsC(S("V"), 0));
  EXPECT_EQ(holder.Count(), 0);
  EXPECT_TRUE(holder.Add(S("x")));
  EXPECT_FALSE(holder.Add(S("y")));
  EXPECT_EQ(holder.Get().ToStdString(), "x");
  EXPECT_EQ(holder.Count(), 1);
  holder.Set(S("z"));
  EXPECT_EQ(holder.Get().ToStdString(), "z");
  holder.RemoveCurrent();
  EXPECT_TRUE(holder.IsEmpty());
  EXPECT_TRUE(holder.IsFirst());
  EXPECT_TRUE(holder.IsLast());
}

TEST(EnvHolder, SingleValueBecomesAListWhenTheFlagIsTurnedOn) {
  env_ParamRefC holder(env_EnvOptsC(S("V"), 0));
  holder.Set(S("x"));
  holder.GetOptions()->SetFlags(kEnvOptList | kEnvOptNoDuplicates, true);
  EXPECT_FALSE(holder.IsList());
  EXPECT_TRUE(holder.Add(S("y")));
  EXPECT_TRUE(holder.IsList());
  EXPECT_FALSE(holder.Add(S("x")));
  EXPECT_EQ(Values(&holder), (Texts{"x", "y"}));

  // An empty single value holds no value, so it brings none into the list.
  env_ParamRefC empty(env_EnvOptsC(S("E"), 0));
  empty.GetOptions()->SetFlags(kEnvOptList, true);
  empty.Add(S("y"));
  EXPECT_EQ(Values(&empty), (Texts{"y"}));
}

TEST(EnvHolder, HolderKeepsItsOwnCopyOfTheDescriptor) {
  auto descriptor = std::make_unique<env_EnvOptsC>(S("Name"), kEnvOptList);
  env_ParamRefC holder(*descriptor);
  descriptor->SetFlags(kEnvOptNoDuplicates, true);
  descriptor.reset();
  EXPECT_EQ(holder.GetOptions()->GetName().ToStdString(), "Name");
  EXPECT_EQ(holder.GetOptions()->GetFlags(), kEnvOptList);
  EXPECT_EQ(holder.GetDescriptor(), holder.GetOptions());
}

TEST(EnvHolder, CopyRebuildsAList) {
  auto source = MakeList(kEnvOptNoDuplicates, {"a", "b", "c"});
  env_ParamRefC copy(*source);
  EXPECT_TRUE(copy.IsList());
  EXPECT_EQ(copy.Get().ToStdString(), "a");     // the copy starts on its first value
  EXPECT_EQ(source->Get().ToStdString(), "c");  // the source is left on its last
  EXPECT_EQ(Values(&copy), (Texts{"a", "b", "c"}));
  copy.Add(S("d"));
  EXPECT_EQ(source->Count(), 3);

  // An empty list copies as empty, also when it accepts empty values.
  auto empty = MakeList(kEnvOptAcceptEmpty);
  env_ParamRefC emptyCopy(*empty);
  EXPECT_TRUE(emptyCopy.IsEmpty());
}

TEST(EnvHolder, ComputedValueIsComputedOnceOnRead) {
  envtest::CountingFunctionC function("computed");
  env_ParamRefC holder(env_EnvOptsC(S("C"), kEnvOptComputed));
  // ForEach attaches the function without calling it.
  EXPECT_TRUE(holder.ForEach(&function));
  EXPECT_EQ(function.calls, 0);
  EXPECT_TRUE(holder.IsEmpty());
  EXPECT_EQ(holder.Get().ToStdString(), "computed");
  EXPECT_EQ(holder.Get().ToStdString(), "computed");
  EXPECT_EQ(function.calls, 1);
  EXPECT_FALSE(holder.GetOptions()->HasFlags(kEnvOptComputed));

  envtest::CountingFunctionC unused("never");
  env_ParamRefC explicitValue(env_EnvOptsC(S("C"), kEnvOptComputed));
  explicitValue.ForEach(&unused);
  explicitValue.Set(S("set"));
  EXPECT_EQ(explicitValue.Get().ToStdString(), "set");
  EXPECT_EQ(unused.calls, 0);

  envtest::CountingFunctionC nothing("");
  env_ParamRefC emptyResult(env_EnvOptsC(S("C"), kEnvOptComputed));
  emptyResult.ForEach(&nothing);
  EXPECT_EQ(emptyResult.Get().ToStdString(), "");
  EXPECT_EQ(emptyResult.Get().ToStdString(), "");
  EXPECT_EQ(nothing.calls, 1);
}

TEST(EnvHolder, ComputedValueIsStoredAlongTheChain) {
  env_EnvironmentC root;
  envtest::CountingFunctionC function("dn");
  root.GetParam(env_EnvOptsC(S("UserDN"), kEnvOptComputed))->ForEach(&function);
  envtest::ScopedContextC context(&root);
  env_EnvironmentI* child = context.Environment();
  ASSERT_NE(child, nullptr);
  // The child's copy shares the function; reading there fills both.
  EXPECT_EQ(envtest::Get(child, "UserDN"), "dn");
  EXPECT_EQ(function.calls, 1);
  WylEnvParamI* inRoot = root.FindParam(env_EnvOptsC(S("UserDN"), 0));
  EXPECT_FALSE(inRoot->GetOptions()->HasFlags(kEnvOptComputed));
  EXPECT_EQ(inRoot->Get().ToStdString(), "dn");
  EXPECT_EQ(function.calls, 1);
}

TEST(EnvHolder, SharedEmptyHolderIgnoresWrites) {
  WylEnvParamI* shared = env_GetSharedEmptyParam();
  shared->Set(S("x"));
  EXPECT_FALSE(shared->Add(S("y")));
  shared->GetOptions()->SetFlags(kEnvOptList, true);
  shared->GetOptions()->SetName(S("Changed"));
  class WriteC : public env_FunctionI {
   public:
    bool Call(StringC& value) override {
      value = S("written");
      return true;
    }
  } write;
  shared->ForEach(&write);
  EXPECT_EQ(shared->Get().ToStdString(), "");
  EXPECT_TRUE(shared->IsEmpty());
  EXPECT_EQ(shared->Count(), 0);
  EXPECT_EQ(shared->GetOptions()->GetFlags(), 0);
  EXPECT_TRUE(shared->GetOptions()->GetName().IsEmpty());
}

}  // namespace

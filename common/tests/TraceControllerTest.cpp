// The trace controller: which variables are on for which consumer (explicit
// masks, inheritance within the consumer's level, recomputation of
// sub-variables), consumer entries, registration, children and the clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/system/OSVersionC.h"
#include "common/tests/TraceTestSupport.h"
#include "common/vrdcmn/TraceControllerC.h"
#include "os/machine/fixture/FixtureMachineC.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

using tracetest::RecordingConsumerC;

// Looking a name up registers it, together with its parents, when it is not there yet, so even a
// probe changes the controller. A failed lookup is recorded as a non-fatal failure and gives
// nullptr; tests that dereference the result directly therefore rely on a valid name.
TraceValuesT* Values(TraceControllerC& controller, const char* name) {
  TraceValuesT* values = nullptr;
  EXPECT_EQ(controller.FindVariable(name, &values), 0) << name;
  return values;
}

// The bit is the index of the consumer's entry. An enable value of 2 means that entry 1 is on and
// entry 0 is off. A name that is new here is registered by the probe and takes its state from its
// parents at that moment.
bool IsOn(TraceControllerC& controller, const char* name, int bit = 0) {
  TraceValuesT* values = Values(controller, name);
  return values != nullptr && ((values->enable >> bit) & 1u) != 0;
}

// "+X" switches X on, "-X" off, "=X" resets it, for consumer 0.
void Apply(TraceControllerC& controller, TraceConsumerI* consumer, const std::string& op) {
  // Skips the one-character operator, so "-A/B" yields "A/B". The pointer stays valid because op
  // outlives the calls below.
  const char* name = op.c_str() + 1;
  int32_t status = op[0] == '+'   ? controller.EnableVariable(consumer, name)
                   : op[0] == '-' ? controller.DisableVariable(consumer, name)
                                  : controller.ResetVariable(consumer, name);
  EXPECT_EQ(status, 0) << op;
}

TEST(TraceController, SwitchingFollowsExplicitMasksAndTheBudget) {
  // The fields are applied in order: early registrations, switches, a later level, then probes.
  // The budget sums variable levels from the explicitly enabled ancestor down, that ancestor
  // included; a name without a prefix costs 1. At consumer level 2, A plus A/B costs 2 and is on,
  // A/B/C costs 3 and is off, "0A/Z" stays at 1, and "3A/W" costs 4.
  struct CaseT {
    const char* title;
    int32_t level;
    std::vector<const char*> registeredFirst;
    std::vector<std::string> ops;
    int32_t levelAfter;  // -1: unchanged
    std::vector<std::pair<const char*, bool>> probes;
  } const kCases[] = {
      {"level 9 reaches deep",
       9,
       {},
       {"+Communication"},
       -1,
       {{"Communication", true},
        {"Communication/Condition", true},
        {"Communication/A/B/C", true},
        {"Other", false}}},
      {"level 1 reaches no sub-variable",
       9,
       {},
       {"+Communication"},
       1,
       {{"Communication", true}, {"Communication/Condition", false}}},
      {"levels, not components, are counted",
       2,
       {},
       {"+A"},
       -1,
       {{"A/B", true}, {"A/B/C", false}, {"0A/Z", true}, {"0A/Z/Y", true}, {"3A/W", false}}},
      {"level 0 keeps only explicit variables",
       0,
       {},
       {"+Error/Catalog"},
       -1,
       {{"Error/Catalog", true}, {"0Error/Catalog/Open", false}, {"Error", false}}},
      {"a level-0 variable costs nothing",
       1,
       {},
       {"+Error/Catalog"},
       -1,
       {{"0Error/Catalog/Open", true}, {"Error/Catalog/Fetch", false}}},
      {"explicitly off blocks inheritance",
       9,
       {},
       {"+A", "-A/B"},
       -1,
       {{"A/B", false}, {"A/B/C", false}, {"A/C", true}}},
      {"explicitly on below explicitly off",
       9,
       {},
       {"+A", "-A/B", "+A/B/C"},
       -1,
       {{"A/B", false}, {"A/B/C", true}, {"A/B/C/D", true}}},
      {"an explicit variable restarts the budget",
       2,
       {},
       {"+A", "+A/B/C"},
       -1,
       {{"A/B", true}, {"A/B/C/D", true}, {"A/B/C/D/E", false}}},
      {"siblings do not share a budget",
       3,
       {"A", "5,A/B", "A/C"},
       {"+A"},
       -1,
       {{"A/B", false}, {"A/C", true}}},
      {"reset inherits again", 9, {}, {"+A", "-A/B", "=A/B"}, -1, {{"A/B", true}}},
      {"a parent switched off takes its sub-variables along",
       9,
       {"A/B", "A/C"},
       {"+A", "+A/C", "-A"},
       -1,
       {{"A", false}, {"A/B", false}, {"A/C", true}}},
      {"registered variables follow a later level",
       9,
       {"A/B/C"},
       {"+A"},
       1,
       {{"A", true}, {"A/B", false}, {"A/B/C", false}}},
      {"a top-level variable is off unless explicit",
       9,
       {},
       {"+A/B"},
       -1,
       {{"A", false}, {"A/B", true}, {"A/B/C", true}}},
      {"the level is clamped to 9",
       12,
       {},
       {"+A"},
       -1,
       {{"A/2/3/4/5/6/7/8/9", true}, {"A/2/3/4/5/6/7/8/9/10", false}}},
      {"prefix with and without comma name one variable",
       9,
       {},
       {"+3,Conf/Var"},
       -1,
       {{"Conf/Var", true}, {"3Conf/Var", true}, {"Conf", false}}},
  };
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(c.title);
    TraceControllerC controller;
    RecordingConsumerC consumer;
    // One case passes 12, which is clamped to 9: the nine-component name costs exactly 9 and is
    // on, the ten-component one costs 10 and is off. Unclamped, both would be on.
    ASSERT_EQ(controller.AddConsumer(&consumer, 0, c.level), 0);
    // Names registered here must be recomputed by the switches that follow, while names first seen
    // in the probes are computed at registration. Both ways have to agree. The prefix in "5,A/B"
    // also sets that level before A is switched on.
    for (const char* name : c.registeredFirst) Values(controller, name);
    for (const std::string& op : c.ops) Apply(controller, &consumer, op);
    // The marker for "unchanged" is negative because 0 is a level of its own.
    if (c.levelAfter >= 0) {
      ASSERT_EQ(controller.SetConsumerLevel(&consumer, c.levelAfter), 0);
    }
    for (const auto& [name, on] : c.probes) EXPECT_EQ(IsOn(controller, name), on) << name;
  }
}

TEST(TraceController, EachConsumerHasItsOwnBitAndLevel) {
  TraceControllerC controller;
  RecordingConsumerC deep;
  RecordingConsumerC shallow;
  ASSERT_EQ(controller.AddConsumer(&deep, 0, 9), 0);
  ASSERT_EQ(controller.AddConsumer(&shallow, 0, 1), 0);
  ASSERT_EQ(controller.EnableVariable(&deep, "A"), 0);
  ASSERT_EQ(controller.EnableVariable(&shallow, "A"), 0);
  // Bits 0 and 1 give 3: both consumers switched A on.
  EXPECT_EQ(Values(controller, "A")->enable, 3u);
  // A/B costs 1 + 1 = 2, which fits level 9 but not level 1, so only bit 0 is set.
  EXPECT_EQ(Values(controller, "A/B")->enable, 1u);

  controller.Dispatch("A/B", Values(controller, "A/B")->enable, 2, "n=%d", Args(5));
  EXPECT_EQ(deep.messages, std::vector<std::string>{"A/B|2|n=5"});
  EXPECT_TRUE(shallow.messages.empty());

  // A consumer whose write fails is dropped and receives nothing more.
  deep.failWrites = true;
  // The mask 3 is passed by hand and addresses both consumers, so a missing message comes from the
  // failed write and not from the switches.
  controller.Dispatch("A", 3, 0, "first", ArgListC());
  deep.failWrites = false;
  // Writes work again by now. If deep were merely skipped once instead of dropped, it would
  // receive this message.
  controller.Dispatch("A", 3, 0, "second", ArgListC());
  EXPECT_EQ(deep.messages.size(), 1u);
  EXPECT_EQ(shallow.messages, (std::vector<std::string>{"A|0|first", "A|0|second"}));
  EXPECT_EQ(controller.SetConsumerLevel(&deep, 9), kStatusTraceUnknownConsumer);
}

TEST(TraceController, ConsumerEntriesAreLimitedAndReused) {
  TraceControllerC controller;
  std::vector<std::unique_ptr<RecordingConsumerC>> consumers;
  for (int i = 0; i < 33; ++i) consumers.push_back(std::make_unique<RecordingConsumerC>());
  // Entries are handed out in order, so consumers[i] owns bit i. The checks on bit 5 below depend
  // on this.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(controller.AddConsumer(consumers[i].get(), 0, 9), 0);
  EXPECT_EQ(controller.AddConsumer(consumers[32].get(), 0, 9), kStatusTraceNoConsumerEntry);
  EXPECT_EQ(controller.EnableVariable(consumers[32].get(), "A"), kStatusTraceUnknownConsumer);

  // Entry 5's consumer had switched A on and A/B off explicitly; the one
  // that takes the entry over starts from inheritance.
  RecordingConsumerC* old = consumers[5].get();
  ASSERT_EQ(controller.EnableVariable(old, "A"), 0);
  ASSERT_EQ(controller.DisableVariable(old, "A/B"), 0);
  ASSERT_EQ(controller.RemoveConsumer(old), 0);
  EXPECT_EQ(controller.RemoveConsumer(old), kStatusTraceUnknownConsumer);
  RecordingConsumerC* next = consumers[32].get();
  ASSERT_EQ(controller.AddConsumer(next, 0, 9), 0);
  // Fails if the explicit "on" of the removed consumer survived in the entry's bit.
  EXPECT_FALSE(IsOn(controller, "A", 5));
  ASSERT_EQ(controller.EnableVariable(next, "A"), 0);
  // Fails if the old explicit "off" for A/B survived, because an explicit "off" would block what
  // is now inherited from A.
  EXPECT_TRUE(IsOn(controller, "A/B", 5));
  // The other consumers are still registered but switched nothing on, so bit 5 stands alone.
  EXPECT_EQ(Values(controller, "A")->enable, 1u << 5);
}

TEST(TraceController, RegistrationCreatesParentsAndTellsConsumers) {
  TraceControllerC controller;
  RecordingConsumerC consumer;
  ASSERT_EQ(controller.AddConsumer(&consumer, 0, 9), 0);
  // The prefix applies to the parents created on the way too, and parents are announced before
  // their sub-variables.
  Values(controller, "3,A/B/C");
  EXPECT_EQ(consumer.registered, (std::vector<std::string>{"3,A", "3,A/B", "3,A/B/C"}));
  EXPECT_EQ(Values(controller, "A")->level, 3);
  EXPECT_EQ(Values(controller, "A/B/C")->level, 3);
  EXPECT_EQ(controller.VariableCount(), 3u);

  // A later prefix changes the level of the existing variable.
  EXPECT_EQ(Values(controller, "5A/B"), Values(controller, "A/B"));
  EXPECT_EQ(Values(controller, "A/B")->level, 5);
  // A changed level is not announced as a new registration.
  EXPECT_EQ(consumer.registered.size(), 3u);

  TraceValuesT* values = nullptr;
  EXPECT_EQ(controller.FindVariable("", &values), kStatusTraceBadName);
  // A prefix with nothing behind it leaves an empty name, which is refused like "".
  EXPECT_EQ(controller.FindVariable("7", &values), kStatusTraceBadName);
  EXPECT_EQ(controller.FindVariable(nullptr, &values), kStatusTraceBadName);
  EXPECT_EQ(values, nullptr);
}

TEST(TraceController, ChildrenInRegistrationOrder) {
  TraceControllerC controller;
  // Registers A as well, which makes the total of three variables checked at the end.
  Values(controller, "A/Second");
  Values(controller, "2,A/First");
  int32_t count = -1;
  ASSERT_EQ(controller.GetChildCount("A", &count), 0);
  EXPECT_EQ(count, 2);
  const char* child = "unset";
  ASSERT_EQ(controller.GetChild("A", 1, &child), 0);
  // Second was registered first and has index 0, so index 1 is First; sorting by name would swap
  // them. Children are reported with their full path but without the level prefix.
  EXPECT_STREQ(child, "A/First");

  struct CaseT {
    const char* name;
    int32_t index;
  } const kMissing[] = {{"A", 2}, {"A", -1}, {"Never", 0}};
  for (const CaseT& c : kMissing) {
    // Set again for each case, so that the nullptr below proves that a failed call clears the
    // result.
    child = "unset";
    EXPECT_EQ(controller.GetChild(c.name, c.index, &child), kStatusTraceNoChild) << c.name;
    EXPECT_EQ(child, nullptr);
  }
  EXPECT_EQ(controller.GetChild("A", 0, nullptr), kStatusTraceNoChild);
  ASSERT_EQ(controller.GetChildCount("Never", &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(controller.VariableCount(), 3u) << "lookups of children register nothing";
}

TEST(TraceController, SetVariableAttributesCopiesAllButTheComputedFields) {
  TraceControllerC controller;
  RecordingConsumerC consumer;
  ASSERT_EQ(controller.AddConsumer(&consumer, 0, 9), 0);
  // Level 12 lies above the limit and comes back as 9. The enable value 0xFFFF and the timer start
  // 5 are not taken over: enable is computed anew for the one consumer present, and the start ends
  // up 0.
  TraceValuesT given{0xFFFFu, 1u, 1u, 12, 7, 99, 5};
  ASSERT_EQ(controller.SetVariableAttributes("S", &given), 0);
  TraceValuesT* values = Values(controller, "S");
  EXPECT_EQ(values->enable, 1u);
  EXPECT_EQ(values->level, 9);
  EXPECT_EQ(values->counter, 7);
  EXPECT_EQ(values->timerTotal, 99);
  EXPECT_EQ(values->timerStart, 0);
  // S alone costs 9, so S/T would need 10.
  EXPECT_FALSE(IsOn(controller, "S/T")) << "level 9 takes the whole budget";
}

TEST(TraceController, BothClocksCountMicroseconds) {
  TempMachineFolderC folder;
  folder.Write("machine.ini", "[os]\nplatform=1\nmajor=4\nminor=10\n");
  FixtureMachineC machine(folder.Path());
  OSVersionC older(machine);
  ASSERT_NE(older.GetKind(), OSVersionC::kKindNt);
  TraceControllerC nt;
  TraceControllerC fallback(older);
  for (TraceControllerC* controller : {&nt, &fallback}) {
    // Starting at -1 makes the range check below fail if GetTime reports success without storing a
    // time.
    int64_t first = -1;
    int64_t second = -1;
    int64_t frequency = 0;
    ASSERT_EQ(controller->GetTime(&first), 0);
    ASSERT_EQ(controller->GetTime(&second), 0);
    ASSERT_EQ(controller->GetTimeFrequency(&frequency), 0);
    EXPECT_GE(first, 0);
    // Two readings may fall into the same microsecond, so equal values are accepted.
    EXPECT_GE(second, first);
    EXPECT_EQ(frequency, 1000000);
  }
}

}  // namespace

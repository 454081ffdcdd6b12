// The combined interaction manager around a recording graphical manager,
// at the levels "AUTO" (no quiet answers) and "STATUS" (quiet answers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ui/ngc_InteractionManagerC.h"
#include "foundation/ui/tests/UiTestSupport.h"

namespace {

using ui_test::LogCaptureC;
using ui_test::RecordingInteractionManagerC;

// Checks which side of the combined manager takes a call: the graphical manager, here a recording
// double, or the quiet one, whose log lines LogCaptureC collects. The routing tests build a
// manager around a new double, clear what construction recorded, make a call and then look at both
// sides. The combined manager deletes the double, so the tests never do, and may read its records
// only while the manager lives.
class CombinedManagerTest : public ::testing::Test {
 protected:
  // Kind 0 is the inform interaction. The cast is unchecked, so the number and the type have to
  // agree; the same holds for kind 1 in Query.
  ngi_InformInteractionI* Inform(ngc_InteractionManagerC& manager) {
    return static_cast<ngi_InformInteractionI*>(manager.GetInteraction(0));
  }
  ngi_QueryInteractionI* Query(ngc_InteractionManagerC& manager) {
    return static_cast<ngi_QueryInteractionI*>(manager.GetInteraction(1));
  }
  std::vector<std::string>& Lines() { return LogCaptureC::Lines(); }

  ui_test::CatalogScopeC catalog_;
  LogCaptureC log_;
  const ngi_OutputStringC message_{"text"};
};

TEST_F(CombinedManagerTest, InformRoutingByLevel) {
  // AUTO shows errors without a flag and otherwise looks for 0x40; STATUS looks for 0x80 alone,
  // even for errors. The flags are not levels: a plain message with 0x80 is logged at AUTO, and
  // one with 0x40 is logged at STATUS.
  const struct {
    bool quietAnswers;
    int32_t kind;
    uint32_t flags;
    bool shown;
    bool hidden;
  } cases[] = {
      {false, 2, 0, true, false},   // AUTO: every error is shown
      {false, 1, 0, false, false},  // AUTO: a warning without 0x40 is logged
      {false, 0, 0x40, true, false},
      {false, 0, 0x80, false, false},
      {true, 2, 0, false, false},  // STATUS: an error without 0x80 is logged
      {true, 0, 0x40, false, false},
      {true, 2, 0x80, true, true},  // STATUS: shown, then hidden again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.quietAnswers << " " << c.kind << " " << c.flags);
    auto* graphical = new RecordingInteractionManagerC();
    ngc_InteractionManagerC manager(graphical, c.quietAnswers);
    Lines().clear();
    graphical->calls.clear();
    // The answer is not checked here, only where the message went.
    (void)Inform(manager)->Inform(c.kind, 7, &message_, nullptr, c.flags, nullptr, nullptr,
                                  nullptr);
    EXPECT_EQ(graphical->CallsStartingWith("Inform").size(), c.shown ? 1u : 0u);
    // A shown message must also give the graphical inform interaction back.
    EXPECT_EQ(graphical->Called("ReleaseInteraction 0"), c.shown);
    EXPECT_EQ(graphical->Called("Show 0"), c.hidden);
    // A message goes to one side only: what is shown leaves no log line.
    EXPECT_EQ(Lines().empty(), c.shown);
  }
}

TEST_F(CombinedManagerTest, QuestionRoutingByLevel) {
  // A question needs the flag of its level, 0x40 at AUTO and 0x80 at STATUS; without it the
  // default answer is used.
  const struct {
    bool quietAnswers;
    uint32_t flags;
    bool shown;
  } cases[] = {{false, 0x40, true},
               {false, 0x80, false},
               {false, 0, false},
               {true, 0x80, true},
               {true, 0x40, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.quietAnswers << " " << c.flags);
    auto* graphical = new RecordingInteractionManagerC();
    // The double answers 4 while the default is 8, so the result tells which side answered.
    graphical->answer = 4;
    ngc_InteractionManagerC manager(graphical, c.quietAnswers);
    Lines().clear();
    graphical->calls.clear();
    EXPECT_EQ(Query(manager)->AskMessage(c.flags, 8, &message_, nullptr, nullptr, nullptr, nullptr),
              c.shown ? 4 : 8);
    EXPECT_EQ(Query(manager)->AskTable(c.flags, 8, nullptr, &message_, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr),
              c.shown ? 4 : 8);
    // The other questions never reach the user here.
    EXPECT_EQ(Query(manager)->AskScrollableText(c.flags, 8, &message_, nullptr, nullptr, nullptr,
                                                nullptr, nullptr),
              8);
    // Two calls, AskMessage and AskTable; the scrollable text must not be among them.
    EXPECT_EQ(graphical->CallsStartingWith("Ask").size(), c.shown ? 2u : 0u);
    EXPECT_EQ(graphical->Called("Show 0"), c.shown && c.quietAnswers);
    // Left by AskScrollableText, which ran last and logs its default 8 as OK even when the two
    // questions before it were shown.
    EXPECT_EQ(Lines().back(), "RESPONSE: OK\n");
  }
}

TEST_F(CombinedManagerTest, WindowsAreGraphicalAndRequestsQuiet) {
  for (bool quietAnswers : {false, true}) {
    SCOPED_TRACE(quietAnswers);
    // Lives outside the inner block so that it can still be read once the manager and its double
    // are gone.
    bool destroyed = false;
    auto* graphical = new RecordingInteractionManagerC(&destroyed);
    {
      ngc_InteractionManagerC manager(graphical, quietAnswers);
      EXPECT_EQ(manager.GetManagerType(), 0x1002);
      EXPECT_EQ(manager.GetInteraction(5), graphical->Progress());
      EXPECT_NE(manager.GetInteraction(9), nullptr);
      EXPECT_TRUE(graphical->Called("GetInteraction 9"));
      EXPECT_EQ(manager.GetInteraction(4)->GetKind(), 4);
      EXPECT_EQ(manager.GetInteraction(6), nullptr);  // the double has no image
      ngq_InteractionManagerC* quiet = manager.GetQuietManager();
      // Kinds 2 and 3 are the quiet manager's own objects, so the pointers themselves must match.
      EXPECT_EQ(manager.GetInteraction(2), quiet->GetInteraction(2));
      EXPECT_EQ(manager.GetInteraction(3), quiet->GetInteraction(3));
      EXPECT_EQ(manager.GetInteraction(8), nullptr);
      EXPECT_EQ(manager.GetStringManager(), graphical->Strings());
      // Messages are built with the graphical manager's strings even though inform may end up
      // logging them.
      EXPECT_EQ(Inform(manager)->GetStringManager(), graphical->Strings());

      graphical->calls.clear();
      EXPECT_NE(manager.AcquireImageDisplay(2), nullptr);
      manager.ReleaseImageDisplay(2);
      // The whole list is compared: the acquire is recorded with its selector and the release adds
      // nothing.
      EXPECT_EQ(graphical->calls, (std::vector<std::string>{"AcquireImageDisplay 2"}));

      manager.Show(false);
      EXPECT_FALSE(manager.IsVisible());
      EXPECT_EQ(manager.PumpMessages(), 0);
      EXPECT_TRUE(graphical->Called("Show 0"));
      EXPECT_TRUE(graphical->Called("PumpMessages"));
      EXPECT_TRUE(manager.CanHide());
      EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
  }
}

TEST_F(CombinedManagerTest, AuthenticationAndDirectoriesFollowTheQuietRules) {
  auto* graphical = new RecordingInteractionManagerC();
  ngc_InteractionManagerC manager(graphical, false);
  auto* auth = static_cast<ngi_AuthRequestInteractionI*>(manager.GetInteraction(2));
  const ngi_OutputStringC resource("server");
  char user[8] = "";
  char password[8] = "";
  // Nothing is saved for this resource, so the answer is false; the graphical manager is not asked
  // instead.
  EXPECT_FALSE(
      auth->AskCredentials(user, sizeof user, password, sizeof password, &resource, nullptr));
  auto* fileSystem = static_cast<ngi_FileSystemInteractionI*>(manager.GetInteraction(3));
  char directory[16] = "/srv";
  // 0x40 brings up a question at AUTO but not a directory choice: the default 8 comes back and is
  // logged as OK.
  EXPECT_EQ(fileSystem->SelectDirectory(directory, sizeof directory, nullptr, nullptr, 0x40, 8), 8);
  EXPECT_TRUE(graphical->CallsStartingWith("AskCredentials").empty());
  EXPECT_TRUE(graphical->CallsStartingWith("SelectDirectory").empty());
  EXPECT_EQ(Lines().back(), "RESPONSE: OK\n");
}

TEST_F(CombinedManagerTest, WithoutGraphicalManagerMessagesStillReachTheLog) {
  // An error at AUTO would normally be shown; with no graphical manager it falls back to the log.
  ngc_InteractionManagerC manager(nullptr, false);
  // The answer is not checked here, only where the message went.
  (void)Inform(manager)->Inform(2, 0, &message_, nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(Lines().back(), "text\n");
  // Progress comes from the graphical manager alone, so without one the result is null, not the
  // quiet manager's progress.
  EXPECT_EQ(manager.GetInteraction(5), nullptr);
  EXPECT_FALSE(manager.IsVisible());
}

}  // namespace

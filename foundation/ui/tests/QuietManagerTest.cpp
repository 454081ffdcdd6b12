// The quiet interaction manager, alone and around a recording graphical
// manager, and the headless stand-in of the graphical manager.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/context/WYContextC.h"
#include "foundation/ui/HeadlessInteractionManagerC.h"
#include "foundation/ui/ngq_InteractionManagerC.h"
#include "foundation/ui/tests/UiTestSupport.h"
#include "os/msgqueue/MessageQueueI.h"

namespace {

using ui_test::LogCaptureC;
using ui_test::RecordingInteractionManagerC;

const std::string kSeparator = "----------------";

class QuietManagerTest : public ::testing::Test {
 protected:
  ui_test::CatalogScopeC catalog_;
  LogCaptureC log_;
  std::vector<std::string>& Lines() { return LogCaptureC::Lines(); }
};

TEST_F(QuietManagerTest, HandsOutItsOwnInteractionsByKind) {
  ngq_InteractionManagerC quiet;
  EXPECT_EQ(quiet.GetManagerType(), 0x1010);
  for (int32_t kind : {0, 1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(kind);
    ngi_InteractionI* interaction = quiet.GetInteraction(kind);
    ASSERT_NE(interaction, nullptr);
    EXPECT_EQ(interaction->GetKind(), kind);
  }
  for (int32_t kind : {7, 8, 9, 10, -1}) EXPECT_EQ(quiet.GetInteraction(kind), nullptr) << kind;
  ngi_ImageInteractionI* display = quiet.AcquireImageDisplay(3);
  ASSERT_NE(display, nullptr);
  EXPECT_NE(static_cast<ngi_InteractionI*>(display), quiet.GetInteraction(6));
  EXPECT_EQ(quiet.AcquireImageDisplay(0), display);
  EXPECT_FALSE(quiet.IsVisible());
  EXPECT_TRUE(quiet.CanHide());
  // Progress updates pump through the quiet manager itself.
  auto* progress = static_cast<ngi_ProgressInteractionI*>(quiet.GetInteraction(5));
  EXPECT_EQ(progress->GetManager(), &quiet);
}

TEST_F(QuietManagerTest, QuestionsAreLoggedAndAnsweredByDefault) {
  ngq_InteractionManagerC quiet;
  auto* query = static_cast<ngi_QueryInteractionI*>(quiet.GetInteraction(1));
  const ngi_OutputStringC message("Replace the file?");
  const ngi_OutputStringC title("Copy");
  EXPECT_EQ(query->AskMessage(0x80, 2, &message, &title, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"QUERY: Copy", kSeparator, "Replace the file?",
                                               kSeparator, "RESPONSE: No\n"}));
}

TEST_F(QuietManagerTest, CallsFlaggedForTheUserReachTheInnerManagerWhichIsHidden) {
  auto* inner = new RecordingInteractionManagerC();
  inner->answer = 4;
  ngq_InteractionManagerC quiet(inner);
  auto* query = static_cast<ngi_QueryInteractionI*>(quiet.GetInteraction(1));
  const ngi_OutputStringC message("Continue?");

  EXPECT_EQ(query->AskMessage(0x80 | 0x4, 2, &message, nullptr, nullptr, nullptr, nullptr), 4);
  EXPECT_EQ(query->AskTable(0x80, 2, nullptr, &message, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr),
            4);
  EXPECT_EQ(inner->CallsStartingWith("Ask"),
            (std::vector<std::string>{"AskMessage Continue?|<null> 132",
                                      "AskTable Continue?|<null> 128"}));
  EXPECT_EQ(inner->CallsStartingWith("Show"), (std::vector<std::string>{"Show 0", "Show 0"}));
  EXPECT_EQ(inner->CallsStartingWith("ReleaseInteraction"),
            (std::vector<std::string>{"ReleaseInteraction 1", "ReleaseInteraction 1"}));
  EXPECT_TRUE(Lines().empty());

  // Without 0x80, and for the other questions even with it: only logged.
  inner->calls.clear();
  uint8_t checked = 0;
  EXPECT_EQ(
      query->AskCheckbox(0x80, 8, &checked, &message, nullptr, nullptr, nullptr, nullptr, nullptr),
      8);
  EXPECT_EQ(query->AskMessage(0x40, 1, &message, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(inner->calls.empty());
  EXPECT_EQ(Lines().back(), "RESPONSE: Cancel\n");
}

TEST_F(QuietManagerTest, InformFlaggedForTheUserGoesToTheInnerManager) {
  auto* inner = new RecordingInteractionManagerC();
  ngq_InteractionManagerC quiet(inner);
  auto* inform = static_cast<ngi_InformInteractionI*>(quiet.GetInteraction(0));
  const ngi_OutputStringC message("Done");
  // The answer is not checked here, only where the message went.
  (void)inform->Inform(1, 5, &message, nullptr, 0x80, nullptr, nullptr, nullptr);
  EXPECT_EQ(inner->CallsStartingWith("Inform"),
            (std::vector<std::string>{"Inform 1 5 Done|<null> 128"}));
  EXPECT_TRUE(inner->Called("Show 0"));
  EXPECT_TRUE(Lines().empty());

  // The answer is not checked here, only where the message went.
  (void)inform->Inform(2, 5, &message, nullptr, 0x40, nullptr, nullptr, nullptr);
  EXPECT_EQ(inner->CallsStartingWith("Inform").size(), 1u);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"ERROR: ", kSeparator, "Done\n"}));
}

TEST_F(QuietManagerTest, TrayIconAndMessagesBelongToTheInnerManager) {
  ngq_InteractionManagerC alone;
  EXPECT_EQ(alone.GetInteraction(9), nullptr);

  bool destroyed = false;
  auto* inner = new RecordingInteractionManagerC(&destroyed);
  {
    ngq_InteractionManagerC quiet(inner);
    ngi_InteractionI* tray = quiet.GetInteraction(9);
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->GetKind(), 9);
    MsgT message;
    message.message = kWmUser + 5;
    quiet.DispatchMessage(&message);
    EXPECT_TRUE(inner->Called("DispatchMessage " + std::to_string(kWmUser + 5)));
  }
  EXPECT_TRUE(destroyed);
}

intptr_t g_seen = 0;
intptr_t CountingWindowProc(HwndT, uint32_t message, uintptr_t, intptr_t) {
  if (message == kWmUser + 1) ++g_seen;
  return 0;
}

TEST_F(QuietManagerTest, PumpMessagesDispatchesEveryPendingMessage) {
  MessageQueueI& queue = ThreadMessageQueue();
  HwndT window = queue.CreateWindow(&CountingWindowProc, nullptr);
  ASSERT_NE(window, nullptr);
  g_seen = 0;
  ASSERT_TRUE(queue.PostMessage(window, kWmUser + 1, 0, 0));
  ASSERT_TRUE(queue.PostMessage(window, kWmUser + 1, 0, 0));
  ngq_InteractionManagerC quiet;
  EXPECT_EQ(quiet.PumpMessages(), 0);
  EXPECT_EQ(g_seen, 2);
  MsgT left;
  EXPECT_FALSE(queue.PeekMessage(&left, nullptr, 0, 0, kPmNoRemove));
  queue.DestroyWindow(window);
}

TEST_F(QuietManagerTest, CredentialsComeOnlyFromTheSavedList) {
  ngq_InteractionManagerC quiet;
  auto* auth = static_cast<ngi_AuthRequestInteractionI*>(quiet.GetInteraction(2));
  EXPECT_EQ(auth->GetPasswordList(), nullptr);
  const ngi_OutputStringC resource("proxy:8080");
  const ngi_OutputStringC prompt("Proxy log-on");
  char user[8];
  char password[8];
  std::memset(user, 'U', sizeof user);
  std::memset(password, 'P', sizeof password);

  // No list, then nothing saved for the resource: false, nothing logged.
  EXPECT_FALSE(
      auth->AskCredentials(user, sizeof user, password, sizeof password, &resource, &prompt));
  ui_test::MemoryPasswordListC list;
  list.Add(lsc_PasswordEntryC(StringC("someone"), StringC("x"), StringC("other")));
  auth->SetPasswordList(&list);
  EXPECT_FALSE(auth->AskCredentialsEx(user, sizeof user, password, sizeof password, nullptr,
                                      nullptr, &resource, &prompt));
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(user[0], 'U');

  list.Add(lsc_PasswordEntryC(StringC("administrator"), StringC("pa55"), StringC("proxy:8080")));
  EXPECT_TRUE(
      auth->AskCredentials(user, sizeof user, password, sizeof password, &resource, &prompt));
  EXPECT_STREQ(user, "admini");  // size - 2 bytes
  EXPECT_EQ(user[7], '\0');
  EXPECT_STREQ(password, "pa55");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"AUTHENTICATION REQUEST: Proxy log-on", kSeparator,
                                               "proxy:8080", kSeparator, "RESPONSE: OK\n"}));
  for (const std::string& line : Lines()) EXPECT_EQ(line.find("pa55"), std::string::npos);
}

// The context only hands environments to its hooks and its option reader,
// so a placeholder address stands in for the configuration layer's
// environment here.
char g_environment;
env_EnvironmentI* Placeholder() { return reinterpret_cast<env_EnvironmentI*>(&g_environment); }
env_EnvironmentI* MakeNested(env_EnvironmentI*) { return Placeholder(); }
void Destroy(env_EnvironmentI*) {}
StringC ReadOption(env_EnvironmentI* environment, const StringC& name) {
  return environment == Placeholder() && name.ToStdString() == "UIMsgCatPath"
             ? StringC("/opt/agent/ui.%L.cat")
             : StringC();
}

TEST_F(QuietManagerTest, CataloguePathComesFromThePreference) {
  static const WYEnvironmentHooksT hooks{&MakeNested, &Destroy};
  const WYEnvironmentHooksT* previousHooks = WYContextC::SetEnvironmentHooks(&hooks);
  const WYOptionReaderT previousReader = WYContextC::SetOptionReader(&ReadOption);
  WYContextC* context = WYContextC::GetCurrent();
  ASSERT_NE(context, nullptr);
  context->SetEnvironment(Placeholder());
  {
    ngq_InteractionManagerC quiet;
    auto* strings = static_cast<ngi_StringManagerWithCatalogC*>(quiet.GetStringManager());
    EXPECT_STREQ(strings->GetCatalogPath(), "/opt/agent/ui.%L.cat");
    EXPECT_EQ(strings->GetCatalog(), GetErrCatalog());
  }
  context->SetEnvironment(nullptr);
  WYContextC::SetOptionReader(previousReader);
  WYContextC::SetEnvironmentHooks(previousHooks);
}

TEST_F(QuietManagerTest, HeadlessStandInAnswersAsTheQuietManager) {
  HeadlessInteractionManagerC headless;
  EXPECT_EQ(headless.GetManagerType(), 0x101);
  ngi_InteractionI* tray = headless.GetInteraction(9);
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->GetKind(), 9);
  EXPECT_EQ(headless.GetInteraction(7), nullptr);
  EXPECT_FALSE(headless.IsVisible());

  auto* query = static_cast<ngi_QueryInteractionI*>(headless.GetInteraction(1));
  const ngi_OutputStringC message("Reboot?");
  EXPECT_EQ(query->AskMessage(0xC0, 2, &message, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(Lines().back(), "RESPONSE: No\n");

  // As the graphical manager inside a quiet manager: a call for the user is
  // still written to the log.
  Lines().clear();
  ngq_InteractionManagerC quiet(new HeadlessInteractionManagerC());
  auto* inform = static_cast<ngi_InformInteractionI*>(quiet.GetInteraction(0));
  // The answer is not checked here, only where the message went.
  (void)inform->Inform(0, 0, &message, nullptr, 0x80, nullptr, nullptr, nullptr);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"MESSAGE: ", kSeparator, "Reboot?\n"}));
}

}  // namespace

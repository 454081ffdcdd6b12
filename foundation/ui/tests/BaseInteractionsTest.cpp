// The base interactions: what the quiet answers look like in the log, the
// error buffer shown as a message, saved credentials, directory questions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/context/WYContextC.h"
#include "foundation/ui/ngi_AuthRequestInteractionI.h"
#include "foundation/ui/ngi_FileSystemInteractionI.h"
#include "foundation/ui/ngi_HelpInfoC.h"
#include "foundation/ui/ngi_InformInteractionI.h"
#include "foundation/ui/ngi_OptionPublisher.h"
#include "foundation/ui/ngi_QueryInteractionI.h"
#include "foundation/ui/ngi_QueryTableC.h"
#include "foundation/ui/tests/UiTestSupport.h"

namespace {

using ui_test::RecordingLogC;

// Checks the base interactions without a dialog, by comparing log transcripts. The fixture gives
// an interaction a string manager and a recording log; after a call, lines_ must equal the
// expected entries in order, so a missing, extra or swapped entry fails. Tests that make several
// calls clear lines_ in between. Two derived fixtures also handle state that outlives a test: one
// empties the error buffer, the other swaps the option publisher and the context's listener and
// puts them back.
const std::string kSeparator = "Write ----------------";

class BaseInteractionTest : public ::testing::Test {
 protected:
  // Declared before strings_, so the catalogue scope exists when the string manager is built and
  // is still there when it is destroyed.
  ui_test::CatalogScopeC catalog_;
  ngi_StringManagerC strings_;
  std::vector<std::string> lines_;
  // Writes through a pointer to lines_, which is declared earlier and therefore outlives the log.
  RecordingLogC log_{&lines_};
};

// ---- questions

using AskT = std::function<int32_t(ngi_QueryInteractionI&, int32_t, const ngi_OutputStringI*,
                                   const ngi_OutputStringI*)>;

// Pairs a label for failure traces with an adapter that gives the differing question methods one
// signature: interaction, default answer, message and title.
struct QuestionCase {
  const char* name;
  AskT ask;
};

// The adapters pass flags 0 and null for the arguments the test does not vary, so a single
// expected transcript fits each of them.
const QuestionCase kQuestions[] = {
    {"AskMessage",
     [](ngi_QueryInteractionI& q, int32_t a, const ngi_OutputStringI* m,
        const ngi_OutputStringI* t) {
       return q.AskMessage(0, a, m, t, nullptr, nullptr, nullptr);
     }},
    {"AskTable",
     [](ngi_QueryInteractionI& q, int32_t a, const ngi_OutputStringI* m,
        const ngi_OutputStringI* t) {
       // Two columns and no rows. The expected transcript has no line for the table, and
       // AskTableAndCheckbox, which passes a null table, must produce the same one.
       ngi_QueryTableC table(2, true, false);
       return q.AskTable(0, a, &table, m, t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
     }},
    {"AskCheckbox",
     [](ngi_QueryInteractionI& q, int32_t a, const ngi_OutputStringI* m,
        const ngi_OutputStringI* t) {
       // The check box starts at 1 here and at 0 in AskTableAndCheckbox; neither value may show up
       // in the log.
       uint8_t checked = 1;
       return q.AskCheckbox(0, a, &checked, m, t, nullptr, nullptr, nullptr, nullptr);
     }},
    {"AskTableAndCheckbox",
     [](ngi_QueryInteractionI& q, int32_t a, const ngi_OutputStringI* m,
        const ngi_OutputStringI* t) {
       uint8_t checked = 0;
       return q.AskTableAndCheckbox(0, a, nullptr, &checked, m, t, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
     }},
    {"AskScrollableText",
     [](ngi_QueryInteractionI& q, int32_t a, const ngi_OutputStringI* m,
        const ngi_OutputStringI* t) {
       return q.AskScrollableText(0, a, m, t, nullptr, nullptr, nullptr, nullptr);
     }},
    {"AskRadioSelection",
     [](ngi_QueryInteractionI& q, int32_t a, const ngi_OutputStringI* m,
        const ngi_OutputStringI* t) {
       int32_t selection = 0;
       return q.AskRadioSelection(0, a, m, t, nullptr, &selection, nullptr, nullptr, nullptr);
     }},
};

TEST_F(BaseInteractionTest, EveryQuestionIsLoggedAndAnsweredWithTheDefault) {
  const ngi_OutputStringC message("Install now?");
  const ngi_OutputStringC title("Setup");
  for (const QuestionCase& question : kQuestions) {
    SCOPED_TRACE(question.name);
    ngi_QueryInteractionI query(&strings_, &log_);
    lines_.clear();
    // The default answer 4 has to come back as the result, and the last log entry has to name it
    // as Yes.
    EXPECT_EQ(question.ask(query, 4, &message, &title), 4);
    EXPECT_EQ(lines_,
              (std::vector<std::string>{"Write QUERY: Setup", kSeparator, "Write Install now?",
                                        kSeparator, "Write RESPONSE: Yes\n"}));
  }
}

TEST_F(BaseInteractionTest, ResponseLineFollowsTheAnswer) {
  // The answers 1, 2, 4 and 8 have a response text. 16 and 0 are returned just the same, but their
  // transcript ends at the separator, with two entries instead of three.
  const struct {
    int32_t answer;
    const char* response;  // null: no response line
  } cases[] = {{1, "Write RESPONSE: Cancel\n"},
               {2, "Write RESPONSE: No\n"},
               {4, "Write RESPONSE: Yes\n"},
               {8, "Write RESPONSE: OK\n"},
               {16, nullptr},
               {0, nullptr}};
  ngi_QueryInteractionI query(&strings_, &log_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    lines_.clear();
    EXPECT_EQ(query.AskMessage(0, c.answer, nullptr, nullptr, nullptr, nullptr, nullptr), c.answer);
    // Without message and title: the heading with an empty title, one
    // separator, then the response.
    std::vector<std::string> expected{"Write QUERY: ", kSeparator};
    if (c.response != nullptr) expected.push_back(c.response);
    EXPECT_EQ(lines_, expected);
  }
}

TEST_F(BaseInteractionTest, QuestionWithoutStringManagerOrLogWritesNothing) {
  // Without a string manager or without a log the transcript is dropped, but the question is still
  // answered: 8 and 2 come back unchanged.
  ngi_QueryInteractionI noStrings(nullptr, &log_);
  EXPECT_EQ(noStrings.AskMessage(0, 8, nullptr, nullptr, nullptr, nullptr, nullptr), 8);
  ngi_QueryInteractionI noLog(&strings_, nullptr);
  EXPECT_EQ(noLog.AskMessage(0, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(BaseInteractionTest, CatalogueTextsReplaceTheDefaults) {
  // The literals are split after \x01 because a hex escape swallows each hex digit that follows:
  // written together, \x01FRAGE would begin with the character \x01F, and \x01ANTWORT with \x01A.
  // The letter i is no hex digit and can follow directly. The title fills %1$s, so a null title
  // leaves nothing after the colon.
  ui_test::CatalogScopeC german({{0xE0620011u,
                                  "\x01\x01i\x01"
                                  "FRAGE: %1$s"},
                                 {0xE062000Cu,
                                  "\x01\x01i\x01"
                                  "ANTWORT: Ja\n"}});
  ngi_QueryInteractionI query(&strings_, &log_);
  query.AskMessage(0, 4, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(lines_, (std::vector<std::string>{"Write FRAGE: ", kSeparator, "Write ANTWORT: Ja\n"}));
}

// ---- inform

TEST_F(BaseInteractionTest, InformWritesHeadingByKindSeparatorAndMessage) {
  // Kinds 0, 1 and 2 each have their own heading. Kind 7 has none, so its transcript starts with
  // the separator and the title is not logged.
  const struct {
    int32_t kind;
    const char* heading;  // null: none
  } cases[] = {{0, "Write MESSAGE: Title"},
               {1, "Write WARNING: Title"},
               {2, "Write ERROR: Title"},
               {7, nullptr}};
  // Used as a format string, this text would have its percent sign read as a conversion; it must
  // reach the log unchanged.
  const ngi_OutputStringC message("50% of it went wrong");
  const ngi_OutputStringC title("Title");
  ngi_InformInteractionI inform(&strings_, &log_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    lines_.clear();
    EXPECT_EQ(inform.Inform(c.kind, 0, &message, &title, 0, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> expected;
    if (c.heading != nullptr) expected.push_back(c.heading);
    expected.push_back(kSeparator);
    // The message closes this transcript and carries the newline. In a question's transcript the
    // message has none and the response line ends with it.
    expected.push_back("Write 50% of it went wrong\n");
    EXPECT_EQ(lines_, expected);
  }
}

// Records what ShowErrors hands to Inform, then lets the base log it.
class ShowErrorsInformC : public ngi_InformInteractionI {
 public:
  using ngi_InformInteractionI::ngi_InformInteractionI;
  // ShowErrors arrives here by virtual dispatch, so calls holds the arguments while lines_ holds
  // what the base logs. A record reads kind, code, [message], [title], flags, with the numbers in
  // decimal: code 0xE0BD0014 appears as 3770482708.
  int32_t Inform(int32_t kind, uint32_t code, const ngi_OutputStringI* message,
                 const ngi_OutputStringI* title, uint32_t flags, const char* webAddress,
                 const ngi_HelpInfoC* help, const char* text) override {
    calls.push_back(std::to_string(kind) + " " + std::to_string(code) + " [" +
                    ui_test::Text(message) + "] [" + ui_test::Text(title) + "] " +
                    std::to_string(flags));
    return ngi_InformInteractionI::Inform(kind, code, message, title, flags, webAddress, help,
                                          text);
  }
  std::vector<std::string> calls;
};

class ShowErrorsTest : public BaseInteractionTest {
 protected:
  void SetUp() override {
    // The buffer is fetched, not created, so it can hold entries from earlier code. They would be
    // shown as part of the next message, hence the reset to 0 before each test and again in
    // TearDown.
    buffer_ = getErrBuf(2);
    ASSERT_NE(buffer_, nullptr);
    buffer_->RecoverTo(0);
  }
  void TearDown() override { buffer_->RecoverTo(0); }
  void Post(uint32_t code, int32_t severity, const char* text) {
    buffer_->Add(code, severity, StringC(text));
  }
  ErrBufI* buffer_ = nullptr;
  ShowErrorsInformC inform_{&strings_, &log_};
};

TEST_F(ShowErrorsTest, EmptyBufferShowsNothing) {
  // Returns 0 without calling Inform, so neither a record nor a log line may appear.
  EXPECT_EQ(inform_.ShowErrors(nullptr, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(inform_.calls.empty());
  EXPECT_TRUE(lines_.empty());
}

TEST_F(ShowErrorsTest, ErrorIsTitledWithSetAndMessageOfTheNewestEntry) {
  Post(0xE0110001u, 2, "first");
  // The newest entry supplies code, title and kind. In 0xE0BD0014, 0xBD is 189 and 0x0014 is 20,
  // which gives s189m20, and severity 4 gives kind 2. The older entry adds its text to the
  // message, oldest first.
  Post(0xE0BD0014u, 4, "second");
  EXPECT_EQ(inform_.ShowErrors(nullptr, 0x40, nullptr, nullptr, nullptr), 2);
  ASSERT_EQ(inform_.calls.size(), 1u);
  // The 64 at the end is the flag value 0x40, handed through to Inform.
  EXPECT_EQ(inform_.calls[0], std::to_string(2) + " " + std::to_string(0xE0BD0014u) +
                                  " [first\nsecond] [Error (s189m20)] 64");
  EXPECT_EQ(buffer_->Count(), 0);
  // The log's heading says what failed beside the code; the dialog's title
  // above is the code alone. The body gives the entries before the newest,
  // which the heading carries: no entry is logged twice.
  EXPECT_EQ(lines_, (std::vector<std::string>{"Write ERROR: Error (s189m20): second", kSeparator,
                                              "Write first\n"}));
}

// A refusal alone is logged once: in the heading, with no body repeating it.
TEST_F(ShowErrorsTest, ALoneErrorIsLoggedOnce) {
  // 0x0304 is 772, hence m772. With no older entry there is no body, so the transcript stops at
  // the separator. The word ERROR in the text itself is kept beside the heading's own.
  Post(0xE0BD0304u, 4, "ERROR: Could not write the inventory file 'x': No space left on device");
  EXPECT_EQ(inform_.ShowErrors(nullptr, 0, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(lines_, (std::vector<std::string>{"Write ERROR: Error (s189m772): ERROR: Could not "
                                              "write the inventory file 'x': No space left on "
                                              "device",
                                              kSeparator}));
}

TEST_F(ShowErrorsTest, GivenTitleOrCatalogueTitleIsUsed) {
  // Severity 5 leads to kind 2, as 4 does.
  Post(0xE0BD0014u, 5, "fatal");
  const ngi_OutputStringC title("Upload");
  // The given title replaces the word Error but still gets the code after it.
  EXPECT_EQ(inform_.ShowErrors(&title, 0, nullptr, nullptr, nullptr), 2);
  // Both e and F are hex digits, so each needs its own literal after an escape. The scope starts
  // after the first ShowErrors call and lasts to the end of the test, so it affects the second
  // call alone.
  ui_test::CatalogScopeC german({{0xE062001Eu,
                                  "\x01\x01"
                                  "e"
                                  "\x01"
                                  "Fehler"}});
  Post(0xE0010002u, 4, "again");
  const ngi_OutputStringC empty;
  // An empty title counts as no title, so the catalogue text is used. 0xE0010002 gives s1m2, and
  // the result is Fehler (s1m2).
  EXPECT_EQ(inform_.ShowErrors(&empty, 0, nullptr, nullptr, nullptr), 2);
  ASSERT_EQ(inform_.calls.size(), 2u);
  EXPECT_NE(inform_.calls[0].find("[Upload (s189m20)]"), std::string::npos);
  EXPECT_NE(inform_.calls[1].find("[Fehler (s1m2)]"), std::string::npos);
}

TEST_F(ShowErrorsTest, SeverityChoosesTheKind) {
  // Severities 0 and 1 are not shown, 2 is shown as kind 0 and 3 as kind 1. A result of 0 can thus
  // mean shown or not shown, which is why the number of Inform calls is checked too.
  const struct {
    int32_t severity;
    int32_t kind;
    bool shown;
  } cases[] = {{0, 0, false}, {1, 0, false}, {2, 0, true}, {3, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.severity);
    inform_.calls.clear();
    // The previous round emptied the buffer, so this is its single entry and its severity alone
    // decides.
    Post(0xE0010001u, c.severity, "entry");
    EXPECT_EQ(inform_.ShowErrors(nullptr, 0, nullptr, nullptr, nullptr), c.kind);
    EXPECT_EQ(buffer_->Count(), 0);  // emptied whether shown or not
    ASSERT_EQ(inform_.calls.size(), c.shown ? 1u : 0u);
    // Messages and warnings carry no title.
    if (c.shown) {
      EXPECT_NE(inform_.calls[0].find("[<null>]"), std::string::npos);
    }
  }
}

// ---- authentication requests

// What the configuration layer's publisher and the context's option
// listener were told.
std::vector<std::string> g_published;

// A plain function has no access to the fixture, so it writes to a global list. The listener below
// writes there too; the prefixes "all" and "listener" tell who was told, and the order of entries
// tells when.
void RecordPublished(const StringC& name) { g_published.push_back("all " + name.ToStdString()); }

class RecordingListenerC : public WYOptionListenerI {
 public:
  virtual ~RecordingListenerC() = default;
  void OptionChanged(const StringC& name) override {
    g_published.push_back("listener " + name.ToStdString());
  }
};

class AuthRequestTest : public BaseInteractionTest {
 protected:
  void SetUp() override {
    g_published.clear();
    // The previous publisher and listener are kept so that TearDown can put them back. Otherwise
    // the context would be left pointing to listener_ after the fixture is destroyed.
    previousPublisher_ = ngi_SetOptionPublisher(&RecordPublished);
    context_ = WYContextC::GetCurrent();
    ASSERT_NE(context_, nullptr);
    previousListener_ = context_->GetOptionListener();
    context_->SetOptionListener(&listener_);
    // Goes straight into the list, past StoreCredentials, so no save is counted and nothing is
    // published before the test begins.
    list_.Add(lsc_PasswordEntryC(StringC("alice"), StringC("s3cret"), StringC("Proxy")));
  }
  void TearDown() override {
    context_->SetOptionListener(previousListener_);
    ngi_SetOptionPublisher(previousPublisher_);
  }

  ngi_OptionPublisherT previousPublisher_ = nullptr;
  WYContextC* context_ = nullptr;
  WYOptionListenerI* previousListener_ = nullptr;
  RecordingListenerC listener_;
  ui_test::MemoryPasswordListC list_;
  // Borrows the list, strings and log, which are declared before it and therefore outlive it.
  ngi_AuthRequestInteractionI auth_{&strings_, &log_, &list_};
};

TEST_F(AuthRequestTest, SavedCredentialsMatchTheResourceExactly) {
  StringC user;
  StringC password;
  const ngi_OutputStringC exact("Proxy");
  EXPECT_TRUE(auth_.FindSavedCredentials(&exact, &user, &password));
  EXPECT_EQ(user.ToStdString(), "alice");
  EXPECT_EQ(password.ToStdString(), "s3cret");

  // Differs from the stored key by the case of one letter, which is enough for no match.
  const ngi_OutputStringC otherCase("proxy");
  EXPECT_FALSE(auth_.FindSavedCredentials(&otherCase, &user, &password));
  EXPECT_FALSE(auth_.FindSavedCredentials(nullptr, &user, &password));
  // Built without a password list: the lookup reports false even for the resource found above.
  ngi_AuthRequestInteractionI noList(&strings_, &log_);
  EXPECT_FALSE(noList.FindSavedCredentials(&exact, &user, &password));
}

TEST_F(AuthRequestTest, StoreAndForgetSaveAndPublishTheList) {
  const ngi_OutputStringC resource("https://server/upload");
  // The new entry goes behind alice's. The list is saved once, then the publisher and the listener
  // are told the option name, in that order.
  auth_.StoreCredentials(&resource, StringC("bob"), StringC("pw"));
  ASSERT_EQ(list_.Entries().size(), 2u);
  EXPECT_EQ(list_.Entries()[1].GetKey().ToStdString(), "https://server/upload");
  EXPECT_EQ(list_.saves, 1);
  EXPECT_EQ(g_published, (std::vector<std::string>{"all ServerAuthentication",
                                                   "listener ServerAuthentication"}));

  auth_.ForgetCredentials(&resource);
  ASSERT_EQ(list_.Entries().size(), 1u);
  EXPECT_EQ(list_.Entries()[0].GetUserName().ToStdString(), "alice");
  EXPECT_EQ(list_.saves, 2);
  // Two from storing and two from forgetting.
  EXPECT_EQ(g_published.size(), 4u);

  // Nothing saved for it any more: nothing to forget, nothing saved.
  auth_.ForgetCredentials(&resource);
  EXPECT_EQ(list_.saves, 2);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(AuthRequestTest, RequestIsLoggedWithoutThePassword) {
  const ngi_OutputStringC resource("Proxy");
  const ngi_OutputStringC prompt("Log on");
  char user[16] = "";
  char password[16] = "";
  // The prompt becomes the heading and the resource the body, each followed by a separator; a
  // result of true is logged as OK.
  EXPECT_TRUE(
      auth_.AskCredentials(user, sizeof user, password, sizeof password, &resource, &prompt));
  EXPECT_EQ(lines_, (std::vector<std::string>{"Write AUTHENTICATION REQUEST: Log on", kSeparator,
                                              "Write Proxy", kSeparator, "Write RESPONSE: OK\n"}));
  lines_.clear();
  // With null texts the heading stays, with nothing after the colon, while the body and its
  // separator drop out. False is logged as Cancel.
  auth_.LogRequest(false, nullptr, nullptr);
  EXPECT_EQ(lines_, (std::vector<std::string>{"Write AUTHENTICATION REQUEST: ", kSeparator,
                                              "Write RESPONSE: Cancel\n"}));
}

TEST(CopyCredentialTest, CutToSizeLessTwoAndTerminated) {
  // At most size - 2 bytes are kept: size 8 cuts abcdefghij to the six bytes abcdef and leaves abc
  // whole. Size 2 has room for 0 bytes and size 1 for less than that, so both give an empty
  // string.
  const struct {
    int32_t size;
    const char* text;
    const char* expected;
  } cases[] = {{8, "abcdefghij", "abcdef"},
               {8, "abc", "abc"},
               {8, "abcdef", "abcdef"},
               {2, "abc", ""},
               {1, "abc", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Ten bytes leave a guard byte behind the largest size tested, at index 8.
    char buffer[10];
    std::memset(buffer, 'X', sizeof buffer);
    ngi_CopyCredential(buffer, c.size, StringC(c.text));
    EXPECT_STREQ(buffer, c.expected);
    // The last byte is cleared as well as the one after the text: with size 8 and abc, the text
    // ends at index 3, yet index 7 must be 0 and no longer X.
    EXPECT_EQ(buffer[c.size - 1], '\0');
    EXPECT_EQ(buffer[c.size], 'X');  // nothing written past the buffer
  }
  ngi_CopyCredential(nullptr, 8, StringC("abc"));  // ignored
}

// ---- directory questions

TEST_F(BaseInteractionTest, DirectoryQuestionLogsTheDirectoryUnlessCancelled) {
  ngi_FileSystemInteractionI fileSystem(&strings_, &log_);
  char directory[32] = "C:\\Apps";
  const ngi_OutputStringC message("Where to?");
  const ngi_OutputStringC title("Install");
  // The buffer's content is the default directory. Answer 8 leaves it in place and logs it as the
  // choice.
  EXPECT_EQ(fileSystem.SelectDirectory(directory, sizeof directory, &message, &title, 0, 8), 8);
  EXPECT_STREQ(directory, "C:\\Apps");
  EXPECT_EQ(lines_,
            (std::vector<std::string>{"Write SELECT DIRECTORY: Install", kSeparator,
                                      "Write Where to?", kSeparator, "Write DIRECTORY: C:\\Apps",
                                      kSeparator, "Write RESPONSE: OK\n"}));
  lines_.clear();
  // Answer 1 leaves out the directory line and its separator, though the buffer still holds a
  // path. The null message removes its own line and separator too.
  EXPECT_EQ(fileSystem.SelectDirectory(directory, sizeof directory, nullptr, &title, 0, 1), 1);
  EXPECT_EQ(lines_, (std::vector<std::string>{"Write SELECT DIRECTORY: Install", kSeparator,
                                              "Write RESPONSE: Cancel\n"}));
}

TEST(QueryTableTest, CellsHeadersAndSelectableRows) {
  ngi_QueryTableC table(2, true, true);
  EXPECT_EQ(table.GetSelectableRowCount(), 0);
  // The count may exceed the rows present: 0 - 3 is held at 0, and after four rows have been added
  // 4 - 3 leaves 1.
  table.SetNonSelectableRowCount(3);
  EXPECT_EQ(table.GetSelectableRowCount(), 0);  // never below 0
  // AddRow returns the index of the new row, counted from 0.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(table.AddRow(), i);
  EXPECT_EQ(table.GetSelectableRowCount(), 1);
  EXPECT_TRUE(table.SetCell(0, 0, "True"));
  // Setting a cell again replaces its text.
  EXPECT_TRUE(table.SetCell(0, 0, "False"));
  EXPECT_STREQ(table.GetCell(0, 0), "False");
  // A cell inside the table that was never set reads as an empty string. Outside it, SetCell
  // returns false and GetCell returns null, so a caller can tell the two apart.
  EXPECT_STREQ(table.GetCell(3, 1), "");
  EXPECT_FALSE(table.SetCell(4, 0, "x"));
  EXPECT_FALSE(table.SetCell(0, 2, "x"));
  EXPECT_EQ(table.GetCell(-1, 0), nullptr);
  EXPECT_TRUE(table.SetColumnHeader(1, "Name"));
  EXPECT_STREQ(table.GetColumnHeader(1), "Name");
  EXPECT_TRUE(table.SetColumnWidth(1, 120.5f));
  EXPECT_FLOAT_EQ(table.GetColumnWidth(1), 120.5f);
  // A column outside the table has width 0.
  EXPECT_FLOAT_EQ(table.GetColumnWidth(5), 0.0f);
  EXPECT_TRUE(table.HasColumnHeaders());
  EXPECT_TRUE(table.HasCheckColumn());
}

TEST(HelpInfoTest, PathIsCutTo259Bytes) {
  // 300 bytes go in and the first 259 come back. A null path, checked last, reads as an empty
  // string.
  const std::string longPath(300, 'p');
  const ngi_HelpInfoC help(longPath.c_str(), 1, 2);
  EXPECT_EQ(std::string(help.GetPath()), longPath.substr(0, 259));
  EXPECT_EQ(help.GetCommand(), 1);
  EXPECT_EQ(help.GetData(), 2);
  EXPECT_STREQ(ngi_HelpInfoC(nullptr, 0, 0).GetPath(), "");
}

}  // namespace

// The query dialogs and the authentication request: tables with their
// refusals and callbacks, radio selections, the directory dialog with its
// folder browser, saved and typed credentials, and the tracker's
// confirmation at the full level.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/context/WYContextC.h"
#include "foundation/text/System8ViewC.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_QueryTableC.h"
#include "os/platform/PlatformC.h"
#include "os/window/Controls.h"
#include "os/window/ShellDialogs.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TestLogC.h"
#include "tracker/track/TrkTrackerGUIC.h"
#include "ui/ngw_AuthReqChildDlgBoxC.h"
#include "ui/ngw_AuthRequestInteractionC.h"
#include "ui/ngw_MessagePump.h"
#include "ui/ngw_QueryInteractionC.h"
#include "ui/ngw_RadioSelectionChildDlgBoxC.h"
#include "ui/ngw_SelDirChildDlgBoxC.h"
#include "ui/ngw_TableAndCheckboxChildDlgBoxC.h"
#include "ui/ngw_TableChildDlgBoxC.h"
#include "ui/ngw_TableList.h"
#include "ui/tests/DialogTestSupport.h"

namespace {

// The tests share one pattern: build a dialog or pick an interaction, queue user steps with User
// and Press, then make the blocking call (Run, AskTable, SelectDirectory and the like), during
// which the steps play in order. Steps therefore have to be queued before that call, and the
// locals they capture by reference have to live until it returns. The helpers here work on the
// list control directly, below the dialog classes.
class QueryDialogTest : public uitest::DialogTestBase {
 protected:
  // A point of a list row, in the main window's client area.
  POINT RowPoint(HWND list, int32_t row) {
    RECT client;
    GetClientRect(list, &client);
    // Row heights and the header height are not assumed: the scan goes down pixel by pixel at x =
    // 40 and stops at the first y that the list itself attributes to the wanted row.
    for (int32_t y = 0; y < client.bottom; ++y) {
      LVHITTESTINFO hit;
      hit.pt = POINT{40, y};
      if (SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == row) {
        // Two pixels below the first hit, so the click lands inside the row and not on its edge.
        // The point then goes through screen coordinates, because the backend's clicks are given
        // relative to the main window and not to the list.
        POINT p{40, y + 2};
        ClientToScreen(list, &p);
        ScreenToClient(state_.mainWindow, &p);
        return p;
      }
    }
    // The failure is not fatal, so the step that asked goes on and uses the point 0, 0.
    ADD_FAILURE() << "row " << row << " is not shown";
    return POINT{0, 0};
  }
  // Only the bits in mask change. LVM_SETITEMSTATE reads just state and stateMask, and the row
  // travels in WPARAM, so the other fields of the item can stay unset.
  static void SetState(HWND list, int32_t row, uint32_t state, uint32_t mask) {
    LVITEMA item;
    item.state = state;
    item.stateMask = mask;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
  // Gives the state image index of a row: 0 is no check box, 1 an unchecked box and 2 a checked
  // one. The index sits in bits 12 to 15 of the item state, so a checked row has 0x2000 there and
  // yields 2.
  static uint32_t Image(HWND list, int32_t row) {
    return STATEIMAGEINDEX(static_cast<uint32_t>(
        SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK)));
  }
};

// Activations and right clicks the table dialogs report.
struct HeardT {
  std::vector<std::string> calls;
};
// RowActivated has no context parameter, unlike Activated and RightClicked, so it finds its HeardT
// here. It has to be set before a dialog using RowActivated runs.
HeardT* g_heard = nullptr;
void Activated(int32_t row, int32_t, void*, void* context) {
  static_cast<HeardT*>(context)->calls.push_back("activate " + std::to_string(row));
}
void RightClicked(int32_t row, int32_t, void*, void* context) {
  static_cast<HeardT*>(context)->calls.push_back("right " + std::to_string(row));
}
void RowActivated(int32_t row, int32_t) {
  g_heard->calls.push_back("activate " + std::to_string(row));
}

// Column 0 of a check-column table: "True", "False", empty; the last row
// is a total that cannot be selected.
std::unique_ptr<ngi_QueryTableC> CheckTable() {
  // Three columns, matching the three cells per row below. The check column is column 0, whose
  // text decides the box: "True" shows image 2, "False" image 1 and an empty cell image 0.
  auto table = std::make_unique<ngi_QueryTableC>(3, true, true);
  const char* rows[][3] = {{"True", "Office", "12"},
                           {"False", "Viewer", "3"},
                           {"", "Runtime", "7"},
                           {"False", "Total", "22"}};
  for (const auto& row : rows) {
    const int32_t r = table->AddRow();
    for (int32_t c = 0; c < 3; ++c) table->SetCell(r, c, row[c]);
  }
  table->SetColumnHeader(0, "");
  table->SetColumnHeader(1, "Product");
  table->SetColumnHeader(2, "Files");
  for (int32_t c = 0; c < 3; ++c) table->SetColumnWidth(c, 80.5f);
  // Counted from the end: with 1, row 3 ("Total") cannot be selected while rows 0 to 2 can.
  table->SetNonSelectableRowCount(1);
  return table;
}

TEST_F(QueryDialogTest, ATableRefusesChecksAndSelectionsItMustAndReportsActivations) {
  auto table = CheckTable();
  HeardT heard;
  const ngi_OutputStringC prompt("Choose the products to count:");
  // The button mask 0x9 combines 8, the OK answer, with 1, the Cancel answer; the 8 after it is
  // the default. Run returns the one that was chosen.
  auto* dialog =
      new ngw_TableChildDlgBoxC(&state_, manager_.get(), 0x9, 8, nullptr, nullptr, nullptr,
                                table.get(), &prompt, nullptr, &Activated, &RightClicked, &heard);
  std::vector<uint32_t> images;
  std::vector<int32_t> selected;
  User([&] {
    HWND list = dialog->GetList();
    EXPECT_EQ(GetFocus(), list);
    // Taken before anything is changed, so the first four images are those of the table as built:
    // 2, 1, 0, 1.
    for (int32_t row = 0; row < 4; ++row) images.push_back(Image(list, row));
    SetState(list, 1, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);  // checked
    SetState(list, 2, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);  // refused: empty
    SetState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    selected.push_back(ngw_SelectedRow(list));
    // The refusal has to leave the earlier selection alone, so both ways of asking, the list and
    // the dialog, still give row 1.
    SetState(list, 3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);  // refused
    selected.push_back(ngw_SelectedRow(list));
    selected.push_back(dialog->GetSelectedRow());
    // The fifth image: row 2 still has no box after the attempt to check it.
    images.push_back(Image(list, 2));
  });
  // Row 1 is still the selected one, so this gives "activate 1" and the dialog stays open for the
  // mouse steps that follow.
  Press(VK_RETURN);  // on the list: NM_RETURN, not the default button
  User([&] {
    const POINT p = RowPoint(dialog->GetList(), 2);
    HeadlessBackend().DoubleClick(state_.mainWindow, p.x, p.y);
  });
  User([&] {
    const POINT p = RowPoint(dialog->GetList(), 0);
    HeadlessBackend().RightClick(state_.mainWindow, p.x, p.y);
  });
  Press(VK_ESCAPE);
  // Escape answers 1, yet the check made in row 1 is in the table afterwards: this dialog writes
  // checks through as they happen and does not wait for OK.
  EXPECT_EQ(Run(dialog), 1);
  EXPECT_EQ(images, (std::vector<uint32_t>{2, 1, 0, 1, 0}));
  EXPECT_EQ(selected, (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"activate 1", "activate 2", "right 0"}));
  // The check went into the caller's table; the refused one did not.
  EXPECT_STREQ(table->GetCell(1, 0), "True");
  EXPECT_STREQ(table->GetCell(2, 0), "");
  // The answered dialog no longer reads the table: it may go.
  table.reset();
  // The answered dialog is still held by the manager at this point, so messages left for it are
  // delivered while the table is already gone. Only then is it closed.
  ngw_PumpPendingMessages(nullptr);
  manager_->GetDialogHolder().CloseCurrent();
}

TEST_F(QueryDialogTest, TableDialogsFillTheClientWithoutTextsAndTheCombinedOneWritesNothingBack) {
  auto table = CheckTable();
  // More columns than headers would have: the missing ones are empty.
  auto plain = std::make_unique<ngi_QueryTableC>(2, false, false);
  // Only cell 0, 0 is filled and no header is set, so the dialog has to cope with an empty second
  // cell and with absent headers.
  plain->AddRow();
  plain->SetCell(0, 0, "only");
  // Neither prompt nor heading is given, so the list may take the whole client area, which the
  // rectangle checks below measure.
  auto* bare = new ngw_TableChildDlgBoxC(&state_, manager_.get(), 0x8, 8, nullptr, nullptr, nullptr,
                                         plain.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
  RECT place{}, client{};
  User([&] {
    GetClientRect(bare->GetWindow(), &client);
    GetWindowRect(bare->GetList(), &place);
    RECT dialog;
    GetWindowRect(bare->GetWindow(), &dialog);
    // Turned from screen coordinates into an offset from the dialog's top left corner, so the
    // expected margins do not depend on where the dialog stands.
    place = RECT{place.left - dialog.left, place.top - dialog.top, place.right - dialog.left,
                 place.bottom - dialog.top};
    // No callbacks were passed to this dialog, and Return answers with the default 8; in the test
    // above Return on the list went to the row callback.
    HeadlessBackend().PressKey(VK_RETURN);
  });
  EXPECT_EQ(Run(bare), 8);
  EXPECT_EQ(place.left, 10);
  EXPECT_EQ(place.top, 10);
  // The list starts at 10 and is 22 narrower than the client, which leaves 12 on the right; a
  // client 400 wide gives a list from 10 to 388. The height follows the same rule.
  EXPECT_EQ(place.right - place.left, client.right - 22);
  EXPECT_EQ(place.bottom - place.top, client.bottom - 22);
  // An empty table shows an empty list.
  ngi_QueryTableC empty(0, false, false);
  // Queued first because AskTable builds the dialog and blocks until it is answered.
  Press(VK_RETURN);
  EXPECT_EQ(
      Interaction<ngw_QueryInteractionC>(1)->AskTable(0x8, 8, &empty, nullptr, nullptr, nullptr,
                                                      nullptr, nullptr, nullptr, nullptr, nullptr),
      8);

  // The combined dialog: every cell shown, nothing refused or written
  // back, the check box stored on OK, callbacks with the row.
  HeardT heard;
  g_heard = &heard;
  uint8_t check = 0;
  const ngi_OutputStringC label("&Remember my choice");
  const ngi_OutputStringC heading("Products");
  // The default here is 1, so the 8 expected from Run can only come from the click on OK and not
  // from a Return that fell through to the default button.
  auto* combined = new ngw_TableAndCheckboxChildDlgBoxC(
      &state_, manager_.get(), 0x9, 1, nullptr, nullptr, nullptr, table.get(), &check, nullptr,
      &heading, &label, &RowActivated, nullptr);
  User([&] {
    HWND list = combined->GetList();
    // The same two changes that the plain table dialog refuses, a check on the empty cell of row 2
    // and a selection of the total in row 3, are accepted here.
    SetState(list, 2, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    SetState(list, 3, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(Image(list, 2), 2u);
    EXPECT_EQ(ngw_SelectedRow(list), 3);
  });
  // Reaches the selected row 3 as an activation and leaves the dialog open.
  Press(VK_RETURN);
  Press('R', false, true);  // the box's mnemonic toggles it
  User([&] { ClickOn(BarButton(kNgwButtonOk)); });
  EXPECT_EQ(Run(combined), 8);
  EXPECT_EQ(check, 1);
  // The box on row 2 was checked in the list and the dialog was answered with OK, but the cell is
  // still empty: changes stay in the control.
  EXPECT_STREQ(table->GetCell(2, 0), "");
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"activate 3"}));
  // The HeardT is a local of this test, so the global must not keep pointing to it.
  g_heard = nullptr;
}

// A selection out of range stores 0; options from the fifth on do not
// store their index.
TEST_F(QueryDialogTest, RadioSelectionsStoreOnlyTheFirstFourOptions) {
  // One string holds all options, split at the semicolons into five buttons.
  const ngi_OutputStringC options("Daily;Weekly;Monthly;Yearly;Never");
  struct CaseT {
    const char* name;
    int32_t start;
    int32_t clicked;  // -1: none
    int32_t stored;
  } cases[] = {
      {"out of range", 7, -1, 0},
      {"negative", -1, -1, 0},
      {"in range, the second clicked", 3, 1, 1},
      {"the fifth clicked", 2, 4, 2},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t selection = c.start;
    auto* dialog = new ngw_RadioSelectionChildDlgBoxC(&state_, manager_.get(), kNgwKindQuestion,
                                                      0x9, 8, nullptr, nullptr, nullptr, nullptr,
                                                      nullptr, &options, &selection);
    // A value that no case starts with or stores, so a step that never ran cannot pass for a
    // stored 0.
    int32_t storedAtStart = -2;
    uint32_t checked = 0;
    User([&] {
      // Read before any click, to show that an unusable start value is replaced as soon as the
      // dialog opens and not only when it is answered.
      storedAtStart = selection;
      // The button expected to be checked at the start: 7 and -1 fall back to button 0, while 3
      // and 2 check their own button.
      const int32_t expectedChecked = c.start >= 0 && c.start < 5 ? c.start : 0;
      checked = static_cast<uint32_t>(SendMessageA(
          dialog->GetButtons()[static_cast<size_t>(expectedChecked)], BM_GETCHECK, 0, 0));
      // Clicking button 1 changes the stored 3 to 1. Clicking button 4, the fifth, leaves the
      // stored 2 as it was.
      if (c.clicked >= 0) ClickOn(dialog->GetButtons()[static_cast<size_t>(c.clicked)]);
    });
    Press(VK_RETURN);
    EXPECT_EQ(Run(dialog), 8);
    ASSERT_EQ(dialog->GetButtons().size(), 5u);
    EXPECT_EQ(checked, static_cast<uint32_t>(BST_CHECKED));
    if (c.clicked < 0) {
      EXPECT_EQ(storedAtStart, 0);
    }
    EXPECT_EQ(selection, c.stored);
  }
}

// The directory dialog over a machine whose D: is a folder of the test.
class DirectoryDialogTest : public QueryDialogTest {
 protected:
  // The folder tree is written before the platform is created over it. The .keep files are there
  // to make their folders exist: one behind C:, and Apps on D:.
  void SetUp() override {
    QueryDialogTest::SetUp();
    machine_.Write("machine.ini", "[drives]\nC = root\nD = ddrive\n");
    machine_.Write("root/.keep", "");
    machine_.Write("ddrive/Apps/.keep", "");
    platform_ = std::make_unique<ScopedPlatformC>(machine_.Path());
  }
  // Undoes SetUp in reverse, so the platform over the test folder is gone before the base fixture
  // cleans up.
  void TearDown() override {
    platform_.reset();
    QueryDialogTest::TearDown();
  }
  TempMachineFolderC machine_;
  std::unique_ptr<ScopedPlatformC> platform_;
};

TEST_F(DirectoryDialogTest, TheBrowserFillsTheEditAndOnlyOkWritesAFittingPath) {
  auto* files = Interaction<ngw_FileSystemInteractionC>(3);
  const ngi_OutputStringC heading("Installation folder");
  struct CaseT {
    const char* name;
    // One entry per user step. A window opened by one step, such as the browser or the error box,
    // gets its keys from a later one.
    std::vector<std::function<void()>> user;
    int32_t answer;
    const char* directory;
    std::string errorBox;
  } cases[] = {
      {"a drive chosen in the browser gets its backslash",
       {[] {
          // Tab goes from the edit to the browse button and Space presses it, which opens the
          // folder browser.
          HeadlessBackend().PressKey(VK_TAB);
          HeadlessBackend().PressKey(VK_SPACE);
        },
        [] {
          // These keys go to the browser: Home and Down pick the second entry, here drive D:, then
          // Tab leaves the list and Return accepts.
          for (uint16_t key : {VK_HOME, VK_DOWN, VK_TAB, VK_RETURN}) {
            HeadlessBackend().PressKey(key);
          }
        },
        [this] { ClickOn(BarButton(kNgwButtonOk)); }},
       8,
       "D:\\",
       ""},
      {"Cancel in the browser keeps the text",
       {[] {
          HeadlessBackend().PressKey(VK_TAB);
          HeadlessBackend().PressKey(VK_SPACE);
        },
        [] { HeadlessBackend().PressKey(VK_ESCAPE); },
        [this] { ClickOn(BarButton(kNgwButtonOk)); }},
       8,
       "C:\\start",
       ""},
      {"Cancel keeps the buffer",
       {[] {
         // The edit has the focus when the dialog opens, so the text can be set through GetFocus.
         // Escape then drops it, and the caller's buffer keeps its start value.
         SetWindowTextA(GetFocus(), "E:\\other");
         HeadlessBackend().PressKey(VK_ESCAPE);
       }},
       1,
       "C:\\start",
       ""},
      {"a path over the buffer is refused",
       {[] { SetWindowTextA(GetFocus(), ("D:\\" + std::string(4997, 'y')).c_str()); },
        [this] { ClickOn(BarButton(kNgwButtonOk)); }, [] { HeadlessBackend().PressKey(VK_RETURN); },
        [] { HeadlessBackend().PressKey(VK_ESCAPE); }},
       1,
       "C:\\start",
       "The directory name is too long: at most 259 characters fit"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[MAX_PATH] = "C:\\start";
    std::string boxText;
    for (size_t i = 0; i < c.user.size(); ++i) {
      User(c.user[i]);
      // For the case with an error, step 1 clicks OK on a path of 3 + 4997 = 5000 characters. The
      // extra step queued here reads the box before step 2 closes it with Return; step 3 then
      // cancels the dialog, which the refusal left open.
      if (!c.errorBox.empty() && i == 1) {
        User([&] {
          HWND children[4];
          if (GetChildWindows(GetForegroundWindow(), children, 4) > 0) boxText = Text(children[0]);
        });
      }
    }
    // The size passed is MAX_PATH, 260 bytes, which with the terminator leaves the 259 characters
    // named in the error text.
    EXPECT_EQ(files->SelectDirectory(buffer, sizeof buffer, nullptr, &heading, 0x9, 8), c.answer);
    // No step may be left over; one that remained would mean the dialog was answered earlier than
    // the case intends.
    EXPECT_EQ(clock_.PendingSteps(), 0u);
    EXPECT_STREQ(buffer, c.directory);
    EXPECT_EQ(boxText, c.errorBox);
  }
}

// Credentials: saved ones answer at once, typed ones go only to the
// caller's buffers (and, with the box ticked, encrypted into the list),
// and no log line carries a password.
class AuthRequestTest : public QueryDialogTest {
 protected:
  ngw_AuthRequestInteractionC* Auth() { return Interaction<ngw_AuthRequestInteractionC>(2); }
  // Counts the entries of the manager's list. Next walks a position kept in the list and returns 0
  // as long as it delivers an entry, so Rewind has to come first for a full count.
  int Saved() {
    lsc_PasswordListC& list = manager_->GetPasswordList();
    list.Rewind();
    lsc_PasswordEntryC entry;
    int count = 0;
    while (list.Next(&entry) == 0) ++count;
    return count;
  }
  const ngi_OutputStringC resource_{"proxy.example:8080"};
  const ngi_OutputStringC prompt_{"The proxy asks who you are"};
  const ngi_OutputStringC label_{"&Save these details"};
};

TEST_F(AuthRequestTest, SavedCredentialsAnswerWithoutADialogCutToTheBuffers) {
  CapturedLogC log;
  // The third value equals resource_, which is what ties this entry to the request below.
  manager_->GetPasswordList().Add(lsc_PasswordEntryC(StringC("administrator", "ascii"),
                                                     StringC("p4ssw0rd-long", "ascii"),
                                                     StringC("proxy.example:8080", "ascii")));
  // Filled with x so that the terminator written after the cut name shows; leftovers would make
  // the comparison fail.
  char user[6] = "xxxxx";
  char password[64] = {};
  uint8_t save = 0;
  const uint64_t start = clock_.NowMs();
  EXPECT_TRUE(Auth()->AskCredentialsEx(user, sizeof user, password, sizeof password, &save, &label_,
                                       &resource_, &prompt_));
  // No time passes on the test clock and no dialog is held by the manager, so the answer came
  // straight from the list.
  EXPECT_EQ(clock_.NowMs() - start, 0u);
  EXPECT_EQ(manager_->GetDialogHolder().GetCurrent(), nullptr);
  // A 6-byte buffer takes 4 characters, not 5: "administrator" becomes "admi" and the last two
  // bytes are both zero. The password fits its 64 bytes and arrives whole.
  EXPECT_STREQ(user, "admi");
  EXPECT_EQ(user[5], '\0');
  EXPECT_STREQ(password, "p4ssw0rd-long");
  EXPECT_NE(log.All().find("RESPONSE: OK"), std::string::npos) << log.All();
  EXPECT_EQ(log.All().find("p4ssw0rd"), std::string::npos) << log.All();
}

TEST_F(AuthRequestTest, TypedCredentialsReachOnlyTheBuffersAndTheListWhenSaved) {
  struct CaseT {
    const char* name;
    bool withSave;
    bool tick;
    uint16_t answerKey;
    bool ok;
    int saved;
  } cases[] = {
      {"Cancel keeps the buffers", true, true, VK_ESCAPE, false, 0},
      {"OK without the box", false, false, VK_RETURN, true, 0},
      {"OK with the box unticked", true, false, VK_RETURN, true, 0},
      {"OK with the box ticked", true, true, VK_RETURN, true, 1},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLogC log;
    // Start values that differ from the typed ones, so that Cancel can be seen to leave both
    // buffers untouched.
    char user[32] = "before";
    char password[32] = "unchanged";
    uint8_t save = 0;
    HWND passwordEdit = nullptr;
    uint32_t style = 0;
    User([&] {
      EXPECT_EQ(GetWindowLongA(GetFocus(), GWL_ID), kNgwUserEditId);
      Type("alice");
      HeadlessBackend().PressKey(VK_TAB);
      Type("s3cretpw");
    });
    // A separate step, so that the typing and the Tab of the first one have taken effect before
    // the focus is read. The edit's style is also read now, while the dialog is waiting for its
    // answer.
    User([&] {
      passwordEdit = GetFocus();
      EXPECT_EQ(GetWindowLongA(passwordEdit, GWL_ID), kNgwPasswordEditId);
      style = static_cast<uint32_t>(GetWindowLongA(passwordEdit, GWL_STYLE));
      // The mnemonic of "&Save these details". The Cancel case ticks the box too, which shows that
      // a ticked box alone saves nothing.
      if (c.tick) HeadlessBackend().PressKey('S', false, false, true);
      HeadlessBackend().PressKey(c.answerKey);
    });
    const bool ok = c.withSave
                        ? Auth()->AskCredentialsEx(user, sizeof user, password, sizeof password,
                                                   &save, &label_, &resource_, &prompt_)
                        : Auth()->AskCredentials(user, sizeof user, password, sizeof password,
                                                 &resource_, &prompt_);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(clock_.PendingSteps(), 0u);
    EXPECT_STREQ(user, c.ok ? "alice" : "before");
    EXPECT_STREQ(password, c.ok ? "s3cretpw" : "unchanged");
    EXPECT_EQ(Saved(), c.saved);
    // The password edit shows asterisks; once answered both edits are
    // empty.
    EXPECT_NE(style & ES_PASSWORD, 0u);
    // The answered dialog stays with the manager, which is why its controls can still be examined
    // after the call has returned.
    auto* held = dynamic_cast<ngw_AuthReqChildDlgBoxC*>(manager_->GetDialogHolder().GetCurrent());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetSaveBox() != nullptr, c.withSave);
    EXPECT_EQ(Text(held->GetPasswordEdit()), "");
    EXPECT_EQ(Text(held->GetUserEdit()), "");
    // Both edits sit 3 pixels above the top of the label beside them.
    RECT edit, dialog;
    GetWindowRect(held->GetUserEdit(), &edit);
    GetWindowRect(held->GetWindow(), &dialog);
    HWND children[16];
    const int count = GetChildWindows(held->GetWindow(), children, 16);
    for (int i = 0; i < count; ++i) {
      // The label is found by its window text, which still contains the ampersand of the mnemonic.
      if (Text(children[i]) != "&Username:") continue;
      RECT label;
      GetWindowRect(children[i], &label);
      EXPECT_EQ(edit.top, label.top - 3);
      EXPECT_EQ(label.left - dialog.left, 10);
    }
    EXPECT_NE(log.All().find(c.ok ? "RESPONSE: OK" : "RESPONSE: Cancel"), std::string::npos)
        << log.All();
    EXPECT_NE(log.All().find("proxy.example:8080"), std::string::npos);
    EXPECT_EQ(log.All().find("s3cret"), std::string::npos) << log.All();
  }
  // The saved entry is the typed one, and the stored list is not in the
  // clear.
  StringC user, password;
  EXPECT_TRUE(Auth()->FindSavedCredentials(&resource_, &user, &password));
  EXPECT_EQ(std::string(System8ViewC(user).Bytes()), "alice");
  EXPECT_EQ(std::string(System8ViewC(password).Bytes()), "s3cretpw");
  // The text is copied into a string within this one statement, because the view it comes from is
  // a temporary.
  const std::string stored =
      System8ViewC(WYContextC::GetCurrentOptionValue(StringC("ServerAuthentication", "ascii")))
          .Bytes();
  // Needed for the next check to mean something: a search in an empty string would also find no
  // password.
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(stored.find("s3cretpw"), std::string::npos);
}

// The tracker's confirmation at the full level is a dialog of this
// manager: with nobody there it answers its default after one second,
// and the log shows the question and the answer.
TEST(TrackerConfirmation, AtTheFullLevelItIsADialogThatAnswersByDefault) {
  uitest::UiContextC context(uitest::OptionsT{{"UserInteractionLevel", "FULL"}});
  TestClockC clock;
  CapturedLogC log;
  TrkTrackerGUIC* gui = TrkTrackerGUIC::CreateInstance(nullptr, StringC("Inventory", "ascii"));
  ASSERT_NE(gui, nullptr);
  auto* manager = dynamic_cast<ngw_InteractionManagerC*>(gui->GetManager());
  ASSERT_NE(manager, nullptr);
  const uint64_t start = clock.NowMs();
  // No user step is queued, so only the dialog's own timeout can answer. The second passes on the
  // test clock, which is why exactly 1000 ms can be expected.
  EXPECT_TRUE(gui->Confirm());
  EXPECT_EQ(clock.NowMs() - start, 1000u);
  ngw_ChildDialogI* held = manager->GetDialogHolder().GetCurrent();
  ASSERT_NE(held, nullptr);
  EXPECT_STREQ(held->GetClassName(), "wendMoorLauncherMessageBox");
  EXPECT_NE(log.All().find("QUERY: "), std::string::npos) << log.All();
  EXPECT_NE(log.All().find("RESPONSE: OK"), std::string::npos) << log.All();
  // The tracker GUI is a single shared instance, so it is taken down here, while the context,
  // clock and log of this test still exist.
  TrkTrackerGUIC::DestroyInstance();
}

}  // namespace

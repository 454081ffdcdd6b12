// The plug-in context object, its preferences face and the dialog object,
// over a real environment and a recording interaction manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "foundation/context/KVXWYContextI.h"
#include "foundation/context/WYContextC.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/system/ModuleLockCount.h"
#include "foundation/ui/ngi_AuthRequestInteractionI.h"
#include "foundation/ui/ngi_FileSystemInteractionI.h"
#include "foundation/ui/ngi_InformInteractionI.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngi_QueryInteractionI.h"
#include "os/status/StatusCodes.h"
#include "platform/com/ComRegistryI.h"
#include "tracker/plugin/WylContextC.h"
#include "tracker/plugin/WylUserDialogC.h"

namespace {

using envtest::Get;
using envtest::Put;

// Runs the plug-in context, its preferences face and the dialog object over a real environment and
// a fake interaction manager that records requests and gives canned answers. PluginObjectsTest
// installs the manager in a scoped process context and creates the plug-in context; DialogTest
// adds a dialog obtained through GetService, as a plug-in would get it. A dialog call travels
// through the manager to one of the fake interactions, whose records the test then reads.
// Ownership is checked through the counts that Release returns and through the module lock count.
constexpr GuidT kUnknownService = {
    0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// An automation string for the test's lifetime.
class BstrC {
 public:
  // Each byte becomes one UTF-16 unit, so the text must be ASCII. SysAllocStringLen copies the
  // characters, so wide may go out of scope.
  explicit BstrC(const std::string& text) {
    std::u16string wide(text.begin(), text.end());
    text_ = SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
  }
  ~BstrC() { SysFreeString(text_); }
  // A copy would free the same string twice.
  BstrC(const BstrC&) = delete;
  BstrC& operator=(const BstrC&) = delete;
  // Lets a temporary be passed straight into a call; the string then lives until the end of that
  // full expression, which is long enough for the callee.
  operator BSTR() const { return text_; }  // NOLINT(google-explicit-constructor)

 private:
  BSTR text_;
};

// Takes over an automation string handed out and gives its text.
std::string Take(BSTR text) {
  // Narrows each unit to one byte, which suits ASCII alone. A null string has length 0 and gives
  // the empty text, and after the call the caller's pointer must not be used again.
  std::string out;
  for (uint32_t i = 0; i < SysStringLen(text); ++i) out += static_cast<char>(text[i]);
  SysFreeString(text);
  return out;
}

// The marker keeps a text that was not passed apart from an empty one.
std::string Text(const ngi_OutputStringI* text) {
  return text != nullptr && text->GetText() != nullptr ? text->GetText() : "<null>";
}

// One record serves all the fakes, so some fields carry other values than their names say: InformC
// puts the severity in defaultAnswer, and AuthC puts the user buffer's size in flags and the
// password buffer's size in defaultAnswer.
struct AskedT {
  uint32_t flags = 0;
  int32_t defaultAnswer = 0;
  std::string message;
  std::string title;
};

class QueryC : public ngi_QueryInteractionI {
 public:
  QueryC() : ngi_QueryInteractionI(nullptr, nullptr) {}
  int32_t AskMessage(uint32_t flags, int32_t defaultAnswer, const ngi_OutputStringI* message,
                     const ngi_OutputStringI* title, const char*, const ngi_HelpInfoC*,
                     const char*) override {
    asked.push_back({flags, defaultAnswer, Text(message), Text(title)});
    // Echoing the default lets a test see from the result alone both what was passed in and that
    // the answer came back.
    return defaultAnswer;
  }
  std::vector<AskedT> asked;
};

class InformC : public ngi_InformInteractionI {
 public:
  InformC() : ngi_InformInteractionI(nullptr, nullptr) {}
  int32_t Inform(int32_t kind, uint32_t, const ngi_OutputStringI* message,
                 const ngi_OutputStringI* title, uint32_t flags, const char*, const ngi_HelpInfoC*,
                 const char*) override {
    shown.push_back({flags, kind, Text(message), Text(title)});
    return 0;
  }
  std::vector<AskedT> shown;
};

class FilesC : public ngi_FileSystemInteractionI {
 public:
  FilesC() : ngi_FileSystemInteractionI(nullptr, nullptr) {}
  int32_t SelectDirectory(char* directory, int32_t size, const ngi_OutputStringI* message,
                          const ngi_OutputStringI* title, uint32_t flags,
                          int32_t defaultAnswer) override {
    // The proposal has to be copied before the buffer is overwritten with the choice below.
    proposed = directory;
    asked = {flags, defaultAnswer, Text(message), Text(title)};
    bufferSize = size;
    std::snprintf(directory, static_cast<size_t>(size), "%s", "/chosen");
    // Differs from the dialog's own presets 1 and 8, so a result of 4 can only have come from
    // here.
    return 4;
  }
  std::string proposed;
  AskedT asked;
  int32_t bufferSize = 0;
};

class AuthC : public ngi_AuthRequestInteractionI {
 public:
  AuthC() : ngi_AuthRequestInteractionI(nullptr, nullptr) {}
  bool AskCredentials(char* user, int32_t userSize, char* password, int32_t passwordSize,
                      const ngi_OutputStringI* resource, const ngi_OutputStringI* prompt) override {
    asked = {static_cast<uint32_t>(userSize), passwordSize, Text(resource), Text(prompt)};
    // Both buffers are filled even when answer is false, so a refusal test also proves that the
    // dialog ignores their content.
    std::snprintf(user, static_cast<size_t>(userSize), "%s", "alice");
    std::snprintf(password, static_cast<size_t>(passwordSize), "%s", "s3cret");
    return answer;
  }
  bool answer = true;
  AskedT asked;
};

class RecordingManagerC : public ngi_InteractionManagerI {
 public:
  ngi_InteractionI* GetInteraction(int32_t kind) override {
    ngi_InteractionI* interaction = Find(kind);
    // Counts just the interactions really handed out; a null result has nothing to give back and
    // would upset the comparison with handedBack.
    if (interaction != nullptr) ++taken;
    return interaction;
  }
  ngi_InteractionI* Find(int32_t kind) {
    switch (kind) {
      case kNgiInform:
        return &inform;
      case kNgiQuery:
        return &query;
      case kNgiAuthRequest:
        return &auth;
      case kNgiFileSystem:
        // Switching withFiles off imitates a manager that cannot offer a folder choice.
        return withFiles ? &files : nullptr;
      default:
        return nullptr;
    }
  }
  // The interactions are members of this manager, so handing one back is counted and nothing is
  // freed.
  void ReleaseInteraction(ngi_InteractionI*) override { ++handedBack; }
  ngi_ImageInteractionI* AcquireImageDisplay(int32_t) override { return nullptr; }
  void ReleaseImageDisplay(int32_t) override {}
  ngi_StringManagerI* GetStringManager() override { return nullptr; }
  int32_t PumpMessages() override {
    ++pumps;
    return 0;
  }
  int32_t GetManagerType() override { return 0; }
  void DispatchMessage(const MsgT*) override {}

  QueryC query;
  InformC inform;
  FilesC files;
  AuthC auth;
  bool withFiles = true;
  int taken = 0;
  int handedBack = 0;
  int pumps = 0;
};

class PluginObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put(scoped_.Environment(), "TempDirectory", "/tmp/wy");
    // The value refers to another option so that a raw read can be told from an expanded one.
    Put(scoped_.Environment(), "Upload", "$(TempDirectory)/up");
    scoped_.Context()->SetInteractionManager(&manager_);
    context_ = new WylContextC();
    // The object starts with count 0, so this takes the reference that TearDown gives back.
    context_->AddRef();
  }
  void TearDown() override {
    if (context_ != nullptr) {
      // A count other than 0 means the test kept or lost a reference to the context.
      EXPECT_EQ(context_->Release(), 0u);
    }
  }
  // The caller owns the returned face and must release it.
  KVXAttributeCollectionI* Preferences() {
    KVXAttributeCollectionI* preferences = nullptr;
    EXPECT_EQ(context_->GetPreferences(&preferences), 0);
    return preferences;
  }
  std::string GetAttribute(KVXAttributeCollectionI* preferences, const std::string& name) {
    BSTR value = nullptr;
    EXPECT_EQ(preferences->GetAttribute(BstrC(name), &value), 0);
    return Take(value);
  }
  int32_t Exists(KVXAttributeCollectionI* preferences, const std::string& name) {
    // Neither 0 nor 1, so an out value left unwritten is noticed.
    int32_t exists = -1;
    EXPECT_EQ(preferences->ExistsAttribute(BstrC(name), &exists), 0);
    return exists;
  }

  // scoped_ is built with the address of program_, so program_ must be declared first; it is then
  // also destroyed after scoped_.
  env_EnvironmentC program_;
  envtest::ScopedContextC scoped_{&program_};
  RecordingManagerC manager_;
  WylContextC* context_ = nullptr;
};

TEST_F(PluginObjectsTest, PreferencesReachOptionsRawAndGlobalAttributes) {
  // Two separate faces over the same context show which state is shared: values written through
  // one are read through the other.
  KVXAttributeCollectionI* first = Preferences();
  KVXAttributeCollectionI* second = Preferences();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, second);
  // The environment may hold options of its own, so the test compares the difference rather than a
  // fixed total.
  int32_t before = 0;
  ASSERT_EQ(first->GetAttributeCount(&before), 0);

  // Options: raw text, a missing one created empty, writes stored directly.
  EXPECT_EQ(GetAttribute(first, "Upload"), "$(TempDirectory)/up");
  EXPECT_EQ(Exists(first, "NoSuchOption"), 0);
  // The read itself creates the option, which is why the same question gives 0 before it and 1
  // after it.
  EXPECT_EQ(GetAttribute(first, "NoSuchOption"), "");
  EXPECT_EQ(Exists(first, "NoSuchOption"), 1);
  ASSERT_EQ(first->SetAttribute(BstrC("UploadRule"), BstrC("Inventory")), 0);
  // Read from the environment directly, to show that the write reached the option and not some
  // store of the face.
  EXPECT_EQ(Get(scoped_.Environment(), "UploadRule"), "Inventory");

  // "Global." in any case: attributes of the context, shared by its faces.
  ASSERT_EQ(first->SetAttribute(BstrC("Global.Server"), BstrC("srv1")), 0);
  EXPECT_EQ(GetAttribute(second, "GLOBAL.Server"), "srv1");
  EXPECT_EQ(Exists(second, "global.Server"), 1);
  // Case is ignored in the prefix alone; "server" is another attribute than "Server".
  EXPECT_EQ(Exists(second, "Global.server"), 0);
  // Unlike a missing option, a missing attribute is not created by reading it, as the next check
  // confirms.
  EXPECT_EQ(GetAttribute(second, "Global.Missing"), "");
  EXPECT_EQ(Exists(second, "Global.Missing"), 0);
  EXPECT_EQ(Exists(second, "Server"), 0) << "attributes are not options";

  int32_t after = 0;
  ASSERT_EQ(second->GetAttributeCount(&after), 0);
  // The three are NoSuchOption, created by the read, UploadRule, created by the write, and the
  // attribute Server. "Global.Missing" adds nothing.
  EXPECT_EQ(after, before + 3) << "two new options and one attribute";

  // Any non-null value will do here, as it is never followed; it makes the clearing by
  // EnumAttributes visible.
  IUnknown* enumerator = reinterpret_cast<IUnknown*>(&after);
  EXPECT_EQ(first->EnumAttributes(&enumerator), kStatusNotImplemented);
  EXPECT_EQ(enumerator, nullptr);
  EXPECT_EQ(first->EnumAttributes(nullptr), kComInvalidArg);
  EXPECT_EQ(first->GetAttribute(BstrC("Upload"), nullptr), kComInvalidArg);
  EXPECT_EQ(first->ExistsAttribute(BstrC("Upload"), nullptr), kComInvalidArg);
  EXPECT_EQ(first->GetAttributeCount(nullptr), kComInvalidArg);
  // Both faces go before a third is asked for, so the value read below can only have been kept by
  // the context.
  first->Release();
  second->Release();

  // The attributes live with the context.
  KVXAttributeCollectionI* later = Preferences();
  EXPECT_EQ(GetAttribute(later, "Global.Server"), "srv1");
  later->Release();
}

TEST_F(PluginObjectsTest, FacesAndReferences) {
  // A baseline, since the fixture's own objects may already be counted.
  const int32_t live = ModuleLockCount();
  void* face = nullptr;
  ASSERT_EQ(context_->QueryInterface(kIID_IDispatch, &face), 0);
  auto* dispatch = static_cast<IDispatch*>(face);
  // The two faces have different addresses, so a pointer to one must be turned into the other
  // through QueryInterface and not by a plain cast of the void pointer.
  EXPECT_NE(face, static_cast<void*>(static_cast<KVXWYContextI*>(context_)));
  void* back = nullptr;
  ASSERT_EQ(dispatch->QueryInterface(kIID_KVXWYContextI, &back), 0);
  EXPECT_EQ(back, static_cast<void*>(static_cast<KVXWYContextI*>(context_)));
  // Both faces share one count: 1 from SetUp and 2 from the queries make 3, and the two releases
  // give 2 and 1. The remaining reference keeps dispatch usable below.
  EXPECT_EQ(dispatch->Release(), 2u);
  EXPECT_EQ(context_->Release(), 1u);
  // Taking and returning faces of an existing object does not change the module's count.
  EXPECT_EQ(ModuleLockCount(), live);

  // Starts as non-null so that the refused query is seen to clear it.
  face = &face;
  EXPECT_EQ(context_->QueryInterface(kIID_KVXWYUserDialogI, &face), kComNoInterface);
  EXPECT_EQ(face, nullptr);
  EXPECT_EQ(context_->QueryInterface(kIID_IUnknown, nullptr), kComInvalidArg);
  EXPECT_EQ(context_->GetPreferences(nullptr), kComInvalidArg);

  // No type library: the count stays 1, the rest says why.
  uint32_t count = 0;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), 0);
  EXPECT_EQ(count, 1u);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&count);
  // With a reported count of 1, index 1 is out of range while index 0 is valid, so the two calls
  // fail with different statuses.
  EXPECT_EQ(dispatch->GetTypeInfo(1, 0, &info), kDispBadIndex);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &info), kTypeLibNotRegistered);
  int32_t id = 0;
  EXPECT_EQ(dispatch->GetIDsOfNames(kIID_IUnknown, nullptr, 0, 0, &id), kTypeLibNotRegistered);
  EXPECT_EQ(dispatch->Invoke(0, kIID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr),
            kTypeLibNotRegistered);
}

TEST_F(PluginObjectsTest, LastReleaseDeletesTheContextAndItsAttributes) {
  // This test makes its own context, because it releases it to the end and the fixture's must
  // survive until TearDown.
  const int32_t live = ModuleLockCount();
  auto* context = new WylContextC();
  context->AddRef();
  KVXAttributeCollectionI* preferences = nullptr;
  ASSERT_EQ(context->GetPreferences(&preferences), 0);
  ASSERT_EQ(preferences->SetAttribute(BstrC("Global.Kept"), BstrC("1")), 0);
  // The count reaches 0 although the face is still alive, so the face holds no reference on the
  // context, just on the attributes.
  EXPECT_EQ(context->Release(), 0u);
  // The face holds the attributes on its own.
  EXPECT_EQ(GetAttribute(preferences, "Global.Kept"), "1");
  EXPECT_EQ(preferences->Release(), 0u);
  // Back at the baseline once both the context and the face are gone.
  EXPECT_EQ(ModuleLockCount(), live);
}

TEST_F(PluginObjectsTest, ServicesOwnedAndBorrowed) {
  // A non-null start value, so that an answer left unwritten would not pass for a cleared one.
  void* out = &out;
  EXPECT_EQ(context_->GetService(kIID_WYContext, &out), 0);
  // This pointer and the next two are borrowed: the test does not release them, and a plug-in must
  // not either.
  EXPECT_EQ(out, scoped_.Context());
  EXPECT_EQ(context_->GetService(kIID_InteractionManagerService, &out), 0);
  EXPECT_EQ(out, static_cast<void*>(&manager_));
  // The service object is passed through as a bare address, so any local variable can stand for
  // it.
  int service = 0;
  scoped_.Context()->SetServiceObject(&service);
  EXPECT_EQ(context_->GetService(kIID_ContextServiceObject, &out), 0);
  EXPECT_EQ(out, &service);
  EXPECT_EQ(context_->GetService(kUnknownService, &out), kComNoInterface);
  // out still held the service pointer from the call before, so null shows that an unknown
  // identifier clears it.
  EXPECT_EQ(out, nullptr);
  // A null out pointer is refused rather than written through.
  EXPECT_EQ(context_->GetService(kIID_WYContext, nullptr), kComInvalidArg);

  // The log manager comes with one reference, which one Release returns.
  log_LogManagerI* manager = log_GetLogManager();
  ASSERT_NE(manager, nullptr);
  // Adding and releasing a reference is a way to read the current count without changing it.
  manager->AddRef();
  const uint32_t held = manager->Release();
  for (const GuidT& iid : {kIID_log_LogManagerI, kIID_KVXWYLoggerI}) {
    ASSERT_EQ(context_->GetService(iid, &out), 0);
    ASSERT_NE(out, nullptr);
    auto* logger = static_cast<IUnknown*>(out);
    logger->AddRef();
    // GetService raises the count to held + 1 and the AddRef above to held + 2. The first Release
    // therefore returns held + 1, and the second gives back the service's own reference.
    EXPECT_EQ(logger->Release(), held + 1);
    EXPECT_EQ(logger->Release(), held);
  }

  ASSERT_EQ(context_->GetService(kIID_ComRegistryI, &out), 0);
  ASSERT_NE(out, nullptr);
  // The registry face also arrives with a reference, which is returned here.
  static_cast<IUnknown*>(out)->Release();

  // Each dialog request gives a new object owned by the caller.
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(context_->GetService(kIID_KVXWYUserDialogI, &first), 0);
  ASSERT_EQ(context_->GetService(kIID_KVXWYUserDialogI, &second), 0);
  EXPECT_NE(first, second);
  // Reaching 0 at the first Release proves that the caller got exactly one reference and that
  // nothing else holds the dialog.
  EXPECT_EQ(static_cast<KVXWYUserDialogI*>(first)->Release(), 0u);
  EXPECT_EQ(static_cast<KVXWYUserDialogI*>(second)->Release(), 0u);
}

class DialogTest : public PluginObjectsTest {
 protected:
  void SetUp() override {
    // The base goes first, as it creates the context that the dialog is requested from.
    PluginObjectsTest::SetUp();
    void* out = nullptr;
    ASSERT_EQ(context_->GetService(kIID_KVXWYUserDialogI, &out), 0);
    dialog_ = static_cast<KVXWYUserDialogI*>(out);
  }
  void TearDown() override {
    // The dialog is released before the base gives up the context, and a result of 0 shows that no
    // call left a reference behind.
    EXPECT_EQ(dialog_->Release(), 0u);
    // Checked after each dialog test, so a path that forgets ReleaseInteraction fails whichever
    // test runs through it.
    EXPECT_EQ(manager_.taken, manager_.handedBack) << "every interaction is handed back";
    PluginObjectsTest::TearDown();
  }
  KVXWYUserDialogI* dialog_ = nullptr;
};

TEST_F(DialogTest, ShowMessageAsksOrInformsByKind) {
  int32_t result = 0;
  ASSERT_EQ(dialog_->ShowMessage(0, BstrC("Title"), BstrC("Question?"), 0, 0, 0, &result), 0);
  ASSERT_EQ(manager_.query.asked.size(), 1u);
  // Style 0 was passed and arrives as 9; likewise the default answer 0 arrives as 1.
  EXPECT_EQ(manager_.query.asked[0].flags, 9u);
  EXPECT_EQ(manager_.query.asked[0].defaultAnswer, 1);
  EXPECT_EQ(manager_.query.asked[0].message, "Question?");
  EXPECT_EQ(manager_.query.asked[0].title, "Title");
  EXPECT_EQ(result, 1);
  ASSERT_EQ(dialog_->ShowMessage(0, BstrC("T"), BstrC("Q"), 0, 4, 2, &result), 0);
  // A default other than 0 goes through unchanged, and 2 cannot be mistaken for the preset 1.
  EXPECT_EQ(result, 2);

  struct CaseT {
    int32_t kind;
    int32_t severity;
  };
  // Kinds 3 and -1 stand for everything outside 0 to 2, on both sides of the range.
  const CaseT cases[] = {{1, 0}, {2, 1}, {3, 2}, {-1, 2}};
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.kind);
    // Emptied for each case so that the size check and index 0 refer to the current call.
    manager_.inform.shown.clear();
    result = 0;
    ASSERT_EQ(dialog_->ShowMessage(c.kind, BstrC("H"), BstrC("Text"), 0, 0, 0, &result), 0);
    // The fake returns 0, so the 8 is the dialog's own fixed answer and not the interaction's.
    EXPECT_EQ(result, 8);
    ASSERT_EQ(manager_.inform.shown.size(), 1u);
    EXPECT_EQ(manager_.inform.shown[0].defaultAnswer, c.severity);
    EXPECT_EQ(manager_.inform.shown[0].flags, 9u);
    EXPECT_EQ(manager_.inform.shown[0].message, "Text");
  }
  EXPECT_EQ(dialog_->ShowMessage(1, BstrC("H"), BstrC("T"), 0, 0, 0, nullptr), kComInvalidArg);
  EXPECT_GT(manager_.pumps, 0);
}

TEST_F(DialogTest, SelectFolderPassesAtMost258Characters) {
  // 301 bytes in all; the proposal should keep the slash and the first 257 letters.
  const std::string longFolder = "/" + std::string(300, 'd');
  BSTR folder = nullptr;
  int32_t result = 0;
  ASSERT_EQ(dialog_->SelectFolder(1, 0, BstrC("Pick"), BstrC("Where?"), BstrC(longFolder), &folder,
                                  &result),
            0);
  EXPECT_EQ(manager_.files.proposed, longFolder.substr(0, 258));
  // The interaction is told the full buffer size, not the shorter limit for the proposal, so a
  // chosen path may be longer than 258 bytes.
  EXPECT_EQ(manager_.files.bufferSize, 260);
  EXPECT_EQ(manager_.files.asked.flags, 9u);
  EXPECT_EQ(manager_.files.asked.defaultAnswer, 8);
  EXPECT_EQ(manager_.files.asked.message, "Where?");
  EXPECT_EQ(Take(folder), "/chosen");
  EXPECT_EQ(result, 4);

  // Without a file-system interaction the proposal comes back with OK.
  manager_.withFiles = false;
  ASSERT_EQ(dialog_->SelectFolder(1, 0, BstrC("P"), BstrC("W"), BstrC("/start"), &folder, &result),
            0);
  EXPECT_EQ(Take(folder), "/start");
  EXPECT_EQ(result, 8);

  // A non-null start value again, to show that mode 0 still presets both out values before it
  // declines.
  folder = reinterpret_cast<BSTR>(&result);
  EXPECT_EQ(dialog_->SelectFolder(0, 0, BstrC("P"), BstrC("W"), BstrC("/x"), &folder, &result),
            kStatusNotImplemented);
  EXPECT_EQ(folder, nullptr);
  EXPECT_EQ(result, 1);
  // With the folder pointer missing the call is refused even though a result pointer is given.
  EXPECT_EQ(dialog_->SelectFolder(1, 0, BstrC("P"), BstrC("W"), BstrC("/x"), nullptr, &result),
            kComInvalidArg);
}

TEST_F(DialogTest, AskCredentialsHandsOutBothTextsOrNone) {
  BSTR user = nullptr;
  BSTR password = nullptr;
  ASSERT_EQ(dialog_->AskCredentials(BstrC("Proxy login"), BstrC("proxy:8080"), &user, &password),
            0);
  EXPECT_EQ(Take(user), "alice");
  EXPECT_EQ(Take(password), "s3cret");
  // The two texts cross over on the way: the dialog's text becomes the resource, recorded as
  // message, and its heading becomes the prompt, recorded as title.
  EXPECT_EQ(manager_.auth.asked.message, "proxy:8080");
  EXPECT_EQ(manager_.auth.asked.title, "Proxy login");
  EXPECT_EQ(manager_.auth.asked.defaultAnswer, 64);

  manager_.auth.answer = false;
  EXPECT_EQ(dialog_->AskCredentials(BstrC("P"), BstrC("R"), &user, &password), kComFail);
  // Take has already freed both strings, so the dialog must replace these old pointers with null
  // even when the request is refused.
  EXPECT_EQ(user, nullptr);
  EXPECT_EQ(password, nullptr);
  EXPECT_EQ(dialog_->AskCredentials(BstrC("P"), BstrC("R"), &user, nullptr), kComInvalidArg);
  EXPECT_EQ(user, nullptr);
}

}  // namespace

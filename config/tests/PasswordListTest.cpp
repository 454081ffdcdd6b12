// The saved-credential list: the field escaper and the entries' form, the
// list stored in "ServerAuthentication" in the format an independent tool
// computes, its pass phrase from the preference file or a private key file,
// values it cannot read, and the authentication request over the real list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/tests/PostedForTest.h"
#include "config/env/env_EnvironmentC.h"
#include "config/secrets/lsc_PassPhrase.h"
#include "config/secrets/lsc_PasswordListC.h"
#include "foundation/context/WYContextC.h"
#include "foundation/system/SystemInfo.h"
#include "foundation/text/lsc_FieldEscaperC.h"
#include "foundation/ui/ngi_AuthRequestInteractionI.h"
#include "foundation/ui/tests/UiTestSupport.h"
#include "os/crypto/CryptoProviders.h"
#include "os/machine/Machine.h"
#include "os/paths/PathMapperC.h"
#include "os/status/StatusCodes.h"
#include "tests/support/CryptReference.h"
#include "tests/support/CryptoMachine.h"
#include "tests/support/TempMachineFolderC.h"

using crypt_reference::Hex;
using crypt_reference::RequestT;

namespace {

const std::string kDefaultPhrase = "Hobrin Quelta gateway token sets";

std::string Std(const KVXStringC& text) { return std::string(text.GetText(), text.Length()); }
KVXStringC Kvx(const std::string& text) { return KVXStringC(text.c_str()); }

TEST(FieldEscaperTest, EscapeAndTakeField) {
  const lsc_FieldEscaperC escaper(';', '\\');
  EXPECT_EQ(Std(escaper.Escape(Kvx(R"(a;b\c^)"))), R"(a\;b\\c^)");
  const struct {
    const char* text;
    bool keepRest;
    const char* field;
    const char* rest;
  } cases[] = {
      {R"(one;two;three)", true, "one", "two;three"},
      {R"(a\;b;c)", true, "a;b", "c"},
      {R"(ends\\;next)", true, R"(ends\)", "next"},
      {R"(no separator)", true, "no separator", ""},
      {R"(dangling\)", true, "dangling", ""},
      {R"(first;rest)", false, "first", ""},
      {";", true, "", ""},
      {"", true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    KVXStringC text = Kvx(c.text);
    EXPECT_EQ(Std(escaper.TakeField(&text, c.keepRest)), c.field);
    EXPECT_EQ(Std(text), c.rest);
  }
}

TEST(PasswordEntryTest, SerializeAndParse) {
  const lsc_PasswordEntryC entry(Kvx("ann;x"), Kvx(R"(p^w\d)"), Kvx(R"(srv\)"));
  EXPECT_EQ(Std(entry.Serialize()), R"(ann\;x;p^w\\d;srv\\)");
  const lsc_PasswordEntryC parsed(entry.Serialize());
  EXPECT_TRUE(parsed == entry);
  EXPECT_EQ(parsed.GetUserName().ToStdString(), "ann;x");

  const lsc_PasswordEntryC extra(Kvx("u;p;k;ignored;too"));
  EXPECT_EQ(Std(extra.Key()), "k");
  const lsc_PasswordEntryC missing(Kvx("only"));
  EXPECT_EQ(Std(missing.UserName()), "only");
  EXPECT_TRUE(missing.Password().IsEmpty());
  EXPECT_TRUE(missing.Key().IsEmpty());
  // Case counts.
  EXPECT_FALSE(lsc_PasswordEntryC(Kvx("u"), Kvx("p"), Kvx("K")) ==
               lsc_PasswordEntryC(Kvx("u"), Kvx("p"), Kvx("k")));
}

// A process whose current context holds an environment and whose record
// reads the preference file Windows/wytrack.ini of a machine folder.
class PasswordListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WYContextC::DeleteAllContextsForTest();
    machine_ = CreateFixtureMachine(folder_.Path());
    mapper_ = std::make_unique<PathMapperC>(*machine_);
    SetSystemInfoPathMapper(mapper_.get());
    ResetProcessRecordsForTest();
    ResetEnvironmentLookupsForTest();
    UsePreferences("");
    // The context's environment is a nested copy that keeps this one as
    // its outer environment.
    WYContextC::GetCurrent()->SetEnvironment(&program_);
  }
  void TearDown() override {
    ResetProcessRecordsForTest();
    ResetEnvironmentLookupsForTest();
    SetSystemInfoPathMapper(nullptr);
    WYContextC::DeleteAllContextsForTest();
  }

  // Makes the record read text as its preference file.
  void UsePreferences(const std::string& text) {
    ResetProcessRecordsForTest();
    folder_.Write("Windows/wytrack.ini", text);
    char program[] = "/opt/tessvale/bin/wytrack";
    char* argv[] = {program, nullptr};
    int argc = 1;
    ASSERT_NE(InitialiseProcessRecord(&argc, argv, "Tracker", 450, nullptr, 0), nullptr);
  }

  // A pass-phrase file of the mode given.
  std::string PhraseFile(const std::string& text, mode_t mode) {
    const std::string path = folder_.Path() + "/phrase.key";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    chmod(path.c_str(), mode);
    return path;
  }

  env_EnvironmentI* Environment() { return WYContextC::GetCurrent()->GetEnvironment(); }
  std::string Stored() {
    env_EnvOptsC descriptor(StringC("ServerAuthentication", "ascii"), 0);
    return Environment()->GetParam(descriptor)->Get().ToStdString();
  }
  void SetStored(const std::string& value) {
    env_EnvOptsC descriptor(StringC("ServerAuthentication", "ascii"), 0);
    Environment()->GetParam(descriptor)->Set(StringC(value.c_str(), "system-8"));
  }

  static std::vector<lsc_PasswordEntryC> Entries(lsc_PasswordListC& list) {
    std::vector<lsc_PasswordEntryC> entries;
    list.Rewind();
    lsc_PasswordEntryC entry;
    while (list.Next(&entry) == 0) entries.push_back(entry);
    return entries;
  }

  TempMachineFolderC folder_;
  std::unique_ptr<MachineI> machine_;
  std::unique_ptr<PathMapperC> mapper_;
  env_EnvironmentC program_;
};

// Two entries whose fields hold every character the escapers treat, and
// the list's plain text worked out by hand from the two escapers.
const lsc_PasswordEntryC kSpecial(Kvx("ann;x"), Kvx(R"(p^w\d)"), Kvx(R"(srv\)"));
const lsc_PasswordEntryC kPlain(Kvx("bob"), Kvx("pw"), Kvx("https://host/up"));
const std::string kListText =
    std::string(R"(ann\\;x;p\^w\\\\d;srv\\\\^)") + "bob;pw;https://host/up^";

TEST_F(PasswordListTest, RoundTripsThroughTheOptionInTheSharedFormat) {
  WY_CRYPT_REFERENCES(
      expected,
      (std::vector<RequestT>{{"stored", "4", Hex(kDefaultPhrase), Hex(kListText) + "00"}}));
  PostedWatchC posted;
  {
    lsc_PasswordListC list;
    EXPECT_TRUE(Entries(list).empty());
    list.Add(kSpecial);
    list.Add(kPlain);
    EXPECT_EQ(Std(list.Serialize()), kListText);
    ASSERT_EQ(list.Save(Environment()), 0);
  }
  EXPECT_EQ(Stored(), expected[0]);
  lsc_PasswordListC reread;
  const std::vector<lsc_PasswordEntryC> entries = Entries(reread);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0] == kSpecial);
  EXPECT_TRUE(entries[1] == kPlain);
  EXPECT_TRUE(posted.Codes().empty());
}

TEST_F(PasswordListTest, PassPhraseFromTheSettingOrAPrivateFile) {
  const std::string own = "our site's own phrase";
  const std::string fromFile = "phrase kept in a file";
  const std::string list = "u;p;k^";
  WY_CRYPT_REFERENCES(expected,
                      (std::vector<RequestT>{{"stored", "4", Hex(own), Hex(list) + "00"},
                                             {"stored", "4", Hex(fromFile), Hex(list) + "00"}}));
  const lsc_PasswordEntryC entry(Kvx("u"), Kvx("p"), Kvx("k"));

  UsePreferences("[Security]\nPasswordListPassPhrase = " + own + "\n");
  {
    lsc_PasswordListC saved;
    saved.Add(entry);
    ASSERT_EQ(saved.Save(Environment()), 0);
  }
  EXPECT_EQ(Stored(), expected[0]);
  EXPECT_EQ(Entries(*std::make_unique<lsc_PasswordListC>()).size(), 1u);
  {
    // Under the built-in phrase the value is unreadable: an empty list,
    // and no entries left behind.
    UsePreferences("");
    PostedWatchC posted;
    lsc_PasswordListC other;
    EXPECT_TRUE(Entries(other).empty());
    EXPECT_TRUE(posted.Codes().empty());
  }

  // "Environment" is not where the phrase is read, so an option or
  // environment value of that name cannot set it.
  UsePreferences("[Environment]\nPasswordListPassPhrase = " + own + "\n");
  std::string phrase;
  ASSERT_EQ(lsc_ReadPassPhrase(&phrase, false), 0u);
  EXPECT_EQ(phrase, kDefaultPhrase);

  const std::string path = PhraseFile(fromFile + "\n", 0600);
  UsePreferences("[Security]\nPasswordListPassPhrase = " + own +
                 "\nPasswordListPassPhraseFile = " + path + "\n");
  {
    lsc_PasswordListC saved;
    saved.Add(entry);
    ASSERT_EQ(saved.Save(Environment()), 0);
  }
  EXPECT_EQ(Stored(), expected[1]);
  EXPECT_EQ(Entries(*std::make_unique<lsc_PasswordListC>()).size(), 1u);

  // Readable by others: refused with an error that names the file, and the
  // built-in phrase is not used in its place.
  chmod(path.c_str(), 0644);
  PostedWatchC posted;
  lsc_PasswordListC refused;
  EXPECT_TRUE(Entries(refused).empty());
  EXPECT_EQ(posted.Codes(),
            std::vector<uint32_t>{static_cast<uint32_t>(kErrPassPhraseFileRefused)});
  EXPECT_NE(posted.LastText().find(path), std::string::npos);
  EXPECT_EQ(posted.LastText().find(fromFile), std::string::npos);
  refused.Add(entry);
  EXPECT_EQ(refused.Save(Environment()), 1);
  EXPECT_EQ(Stored(), expected[1]);
  EXPECT_EQ(lsc_GetPasswordListKey(std::make_unique<int32_t>().get()), nullptr);
}

TEST_F(PasswordListTest, PassPhraseFileChecks) {
  const struct {
    const char* name;
    std::string content;
    mode_t mode;
    uint32_t status;
  } cases[] = {
      {"private", "phrase\r\n", 0600, 0},
      {"group may read", "phrase", 0640, static_cast<uint32_t>(kErrPassPhraseFileRefused)},
      {"others may write", "phrase", 0602, static_cast<uint32_t>(kErrPassPhraseFileRefused)},
      {"empty", "\n", 0600, static_cast<uint32_t>(kErrPassPhraseFileUnreadable)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PhraseFile(c.content, c.mode);
    UsePreferences("[Security]\nPasswordListPassPhraseFile = " + path + "\n");
    std::string phrase;
    EXPECT_EQ(lsc_ReadPassPhrase(&phrase, false), c.status);
    if (c.status == 0) {
      EXPECT_EQ(phrase, "phrase");
    }
  }
  const std::string link = folder_.Path() + "/link.key";
  ASSERT_EQ(symlink(PhraseFile("phrase", 0600).c_str(), link.c_str()), 0);
  UsePreferences("[Security]\nPasswordListPassPhraseFile = " + link + "\n");
  std::string phrase;
  EXPECT_EQ(lsc_ReadPassPhrase(&phrase, false), kErrPassPhraseFileRefused);
  UsePreferences("[Security]\nPasswordListPassPhraseFile = " + folder_.Path() + "/none\n");
  EXPECT_EQ(lsc_ReadPassPhrase(&phrase, false), kErrPassPhraseFileUnreadable);
}

TEST_F(PasswordListTest, ValuesSavedAtLowerLevelsAreReadBack) {
  const struct {
    std::initializer_list<uint32_t> off;
    const char* tag;
  } cases[] = {{{kProvRsaAes}, "!D3"}, {{kProvRsaFull}, "!D1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    // The same machine folder, its machine.ini without the providers.
    folder_.Append("machine.ini", CryptoSectionWithout(c.off));
    ScopedPlatformC machine(folder_.Path());
    {
      lsc_PasswordListC list;
      list.Add(kPlain);
      ASSERT_EQ(list.Save(Environment()), 0);
    }
    EXPECT_EQ(Stored().substr(0, 3), c.tag);
    lsc_PasswordListC reread;
    const auto entries = Entries(reread);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0] == kPlain);
    SetStored("");
  }
  // A level-1 value (no tag) written by an old installation.
  WY_CRYPT_REFERENCES(
      expected,
      (std::vector<RequestT>{{"stored", "1", Hex(kDefaultPhrase), Hex(kListText) + "00"}}));
  SetStored(expected[0]);
  lsc_PasswordListC old;
  EXPECT_EQ(Entries(old).size(), 2u);
}

TEST_F(PasswordListTest, UnreadableValuesGiveAnEmptyListWithoutErrors) {
  WY_CRYPT_REFERENCES(
      expected,
      (std::vector<RequestT>{{"stored", "4", Hex(kDefaultPhrase), Hex("no separator") + "00"}}));
  for (const std::string& value :
       {std::string("!Z9QUJD"), std::string("!A1AAAAAAAAAAAAAAAAAAAAAA=="),
        std::string("not Base64 at all"), expected[0]}) {
    SCOPED_TRACE(value);
    SetStored(value);
    PostedWatchC posted;
    lsc_PasswordListC list;
    EXPECT_TRUE(Entries(list).empty());
    EXPECT_TRUE(posted.Codes().empty());
  }
}

TEST_F(PasswordListTest, AddRemoveAndTheCursor) {
  lsc_PasswordListC list;
  lsc_PasswordEntryC out(Kvx("unchanged"), Kvx(""), Kvx(""));
  EXPECT_EQ(list.Next(&out), 1);
  EXPECT_EQ(Std(out.UserName()), "unchanged");
  list.Add(kPlain);
  list.Add(kSpecial);
  list.Add(kPlain);
  list.Remove(kPlain);
  auto entries = Entries(list);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0] == kSpecial);
  EXPECT_TRUE(entries[1] == kPlain);
  list.Remove(lsc_PasswordEntryC(Kvx("nobody"), Kvx(""), Kvx("")));
  EXPECT_EQ(Entries(list).size(), 2u);
}

TEST_F(PasswordListTest, AuthenticationRequestsUseTheRealList) {
  ui_test::CatalogScopeC catalog;
  ngi_StringManagerC strings;
  std::vector<std::string> lines;
  ui_test::RecordingLogC log(&lines);
  const ngi_OutputStringC resource("https://server/upload");
  {
    lsc_PasswordListC list;
    ngi_AuthRequestInteractionI auth(&strings, &log, &list);
    StringC user;
    EXPECT_FALSE(auth.FindSavedCredentials(&resource, &user, nullptr));
    auth.StoreCredentials(&resource, StringC("carol"), StringC(R"(pw;^\)"));
  }
  EXPECT_EQ(Stored().substr(0, 3), "!A1");
  // Published to the outer (program's) environment too.
  env_EnvOptsC descriptor(StringC("ServerAuthentication", "ascii"), 0);
  EXPECT_EQ(program_.GetParam(descriptor)->Get().ToStdString(), Stored());
  {
    lsc_PasswordListC list;
    ngi_AuthRequestInteractionI auth(&strings, &log, &list);
    StringC user;
    StringC password;
    ASSERT_TRUE(auth.FindSavedCredentials(&resource, &user, &password));
    EXPECT_EQ(user.ToStdString(), "carol");
    EXPECT_EQ(password.ToStdString(), R"(pw;^\)");
    auth.ForgetCredentials(&resource);
  }
  lsc_PasswordListC list;
  EXPECT_TRUE(Entries(list).empty());
  for (const std::string& line : lines) EXPECT_EQ(line.find("pw;"), std::string::npos) << line;
}

}  // namespace

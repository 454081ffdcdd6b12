// The upload credentials file, against files an independent tool (the
// openssl command) encrypted, its key and IV settings, and the decryption
// of stored location passwords against known answers of the reference
// tool of the password encryption.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/errors/ErrBufI.h"
#include "common/tests/PostedForTest.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/status/StatusCodes.h"
#include "tests/support/CryptReference.h"
#include "tests/support/TempTreeC.h"
#include "tests/support/TestLogC.h"
#include "uploader/UplCredentialFile.h"
#include "uploader/UplFailureCause.h"
#include "uploader/WYEncryptionC.h"

namespace {

using crypt_reference::Hex;
using crypt_reference::RequestT;

// The built-in values: files and stored passwords made with them must stay
// readable, so a change here is a fault.
const std::string kDefaultKeyText = "Kq4vTz8mWp2nRx6L";
const std::string kDefaultIvHex = "5a17c3e08b42d9f61e7a0c3b94d25f86";
const std::string kDefaultPhrase = "copper kettle hums beneath / quiet harbor";

// The settings the reader sees.
std::map<std::string, std::string> g_settings;
const char* Lookup(const char* key, const char* section) {
  if (std::string(section) != "Security") return nullptr;
  auto it = g_settings.find(key);
  return it != g_settings.end() ? it->second.c_str() : nullptr;
}

// The 32 key bytes of a key text, as hex.
std::string KeyHex(const std::string& text) {
  std::string key = text.substr(0, 32);
  key.resize(32, '\0');
  return Hex(key);
}

class CredentialFileTest : public ::testing::Test {
 protected:
  void SetUp() override { g_settings.clear(); }

  // One 64-byte block holding text (zero-padded, or cut at 64 bytes),
  // encrypted by the openssl command on its own.
  std::string Block(const std::string& text, const std::string& keyHex, const std::string& ivHex) {
    std::string plain = text.substr(0, 64);
    plain.resize(64, '\0');
    const std::string in = tree_.Path("plain.bin");
    const std::string out = tree_.Path("cipher.bin");
    std::ofstream(in, std::ios::binary | std::ios::trunc) << plain;
    const std::string command = "openssl enc -aes-256-cbc -nopad -K " + keyHex + " -iv " + ivHex +
                                " -in '" + in + "' -out '" + out + "' 2>&1";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    std::ifstream cipher(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(cipher), std::istreambuf_iterator<char>());
  }

  std::string File(const std::string& name, const std::string& bytes, mode_t mode = 0600) {
    const std::string path = tree_.Path(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    chmod(path.c_str(), mode);
    return path;
  }

  // The pairs read from path under keyText, as "user:password" words, and
  // the server each names (servers_).
  int32_t Read(const std::string& path, const std::string& keyText,
               std::vector<std::string>* pairs) {
    StringArrayC users;
    StringArrayC passwords;
    StringArrayC servers;
    const int32_t status =
        UplReadCredentialFile(StringC(path.c_str()), keyText, &users, &passwords, &servers, Lookup);
    pairs->clear();
    servers_.clear();
    EXPECT_EQ(users.Count(), passwords.Count());
    EXPECT_EQ(users.Count(), servers.Count());
    for (uint32_t i = 0; i < users.Count(); ++i) {
      pairs->push_back(users.At(i)->ToStdString() + ":" + passwords.At(i)->ToStdString());
      servers_.push_back(servers.At(i)->ToStdString());
    }
    return status;
  }

  std::vector<std::string> servers_;

  TempTreeC tree_;
};

TEST_F(CredentialFileTest, ReadsEveryWholeRecordInFileOrder) {
  const std::string key = KeyHex("site key");
  const std::string iv = kDefaultIvHex;
  const std::string sixtyFour(64, 'x');
  const std::string records = Block("alice", key, iv) + Block("s3cret", key, iv) +
                              Block("bob", key, iv) + Block(sixtyFour, key, iv);
  std::vector<std::string> pairs;
  EXPECT_EQ(Read(File("two.cred", records), "site key", &pairs), 0);
  EXPECT_EQ(pairs, (std::vector<std::string>{"alice:s3cret", "bob:" + sixtyFour}));

  // 200 bytes: one record, the trailing 72 bytes ignored.
  EXPECT_EQ(Read(File("partial.cred", records.substr(0, 200)), "site key", &pairs), 0);
  EXPECT_EQ(pairs, std::vector<std::string>{"alice:s3cret"});

  // Under a wrong key the blocks decrypt to bytes that are no text.
  EXPECT_EQ(Read(File("two.cred", records), "other key", &pairs), kUplCredFileNotText);
  EXPECT_TRUE(pairs.empty());
}

TEST_F(CredentialFileTest, FailuresOfTheFile) {
  std::vector<std::string> pairs;
  EXPECT_EQ(Read(File("empty.cred", ""), "k", &pairs), kUplCredFileEmpty);
  EXPECT_EQ(Read(File("short.cred", std::string(127, 'a')), "k", &pairs), kUplCredFileEmpty);
  EXPECT_EQ(Read(tree_.Path("missing.cred"), "k", &pairs), kUplCredFileOpenFailed);
  EXPECT_TRUE(pairs.empty());
}

// A pair names its server after the zero byte that ends its user name;
// a block padded with zeros, as every older file is, names none, and
// bytes there that are no server name count as naming none, with a
// warning.
TEST_F(CredentialFileTest, APairNamesItsServerAfterItsUserName) {
  const std::string key = KeyHex(kDefaultKeyText);
  const std::string iv = kDefaultIvHex;
  using std::string_literals::operator""s;
  const struct {
    const char* name;
    std::string userBlock;
    std::string server;
    bool warned;
  } rows[] = {
      {"zero padding", "alice", "", false},
      {"a scheme and host", "alice\0https://inventory.example"s, "https://inventory.example",
       false},
      {"a port, zeros after it", "alice\0ftp://inventory.example:2121\0\0"s,
       "ftp://inventory.example:2121", false},
      {"a bare host", "alice\0inventory.example"s, "inventory.example", false},
      {"the block filled to its end", "alice\0"s + std::string(58, 'h'), std::string(58, 'h'),
       false},
      {"bytes that are no name", "alice\0\x01\x7f\x10"s, "", true},
      {"a blank in it", "alice\0in ventory"s, "", true},
      {"user information in it", "alice\0ftp://bob@host"s, "", true},
      {"text, a zero, text", "alice\0host\0more"s, "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingLogC log;
    (void)log_SetLogManager(&log);
    std::vector<std::string> pairs;
    EXPECT_EQ(Read(File("named.cred", Block(row.userBlock, key, iv) + Block("s3cret", key, iv)), "",
                   &pairs),
              0);
    log_ReleaseLogManager(true);
    EXPECT_EQ(pairs, std::vector<std::string>{"alice:s3cret"});
    EXPECT_EQ(servers_, std::vector<std::string>{row.server});
    EXPECT_EQ(log.Count(kUplMsgCredServerNotAName), row.warned ? 1 : 0) << log.All();
  }
}

// A file the run cannot use ends the upload before any location with a
// line naming the file and what is wrong with it: missing, no plain file,
// empty, shorter than a pair, or written with another key (random bytes
// decrypt to control characters). A pair of its own that does not decrypt
// is left out with a warning; the others are used.
TEST_F(CredentialFileTest, AFileItCannotUseIsNamedWithWhatIsWrong) {
  const std::string key = KeyHex(kDefaultKeyText);
  const std::string iv = kDefaultIvHex;
  std::string random;
  uint32_t state = 12345;
  for (int i = 0; i < 256; ++i) {
    state = state * 1103515245u + 12345u;
    random += static_cast<char>(state >> 24);
  }
  const std::string other = KeyHex("another key");
  const struct {
    const char* name;
    std::string path;
    int32_t status;
    const char* said;
  } rows[] = {
      {"missing", tree_.Path("missing.cred"), kUplCredFileOpenFailed,
       "cannot be opened: No such file or directory"},
      {"a folder", tree_.Root(), kUplCredFileOpenFailed, "cannot be opened: it is no plain file"},
      {"empty", File("empty.cred", ""), kUplCredFileEmpty, "holds no pair to use: it is empty"},
      {"short", File("short.cred", std::string(100, 'a')), kUplCredFileEmpty,
       "holds no pair to use: it holds 100 bytes, less than one pair's 128"},
      {"random bytes", File("random.cred", random), kUplCredFileNotText,
       "none of its pairs decrypts to a user name and password"},
      {"another key", File("other.cred", Block("alice", other, iv) + Block("s3cret", other, iv)),
       kUplCredFileNotText, "written with another key"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PostedWatchC posted;
    UplCauseBegin();
    std::vector<std::string> pairs;
    const int32_t status = Read(row.path, "", &pairs);
    EXPECT_EQ(status, row.status);
    EXPECT_TRUE(pairs.empty());
    (void)UplCausePost(status);
    const std::string line = posted.LastText();
    EXPECT_EQ(
        line.rfind("Nothing was delivered: The upload credentials file '" + row.path + "'", 0), 0u)
        << line;
    EXPECT_NE(line.find(row.said), std::string::npos) << line;
  }

  RecordingLogC log;
  (void)log_SetLogManager(&log);
  std::vector<std::string> pairs;
  EXPECT_EQ(Read(File("mixed.cred", Block("alice", other, iv) + Block("s3cret", other, iv) +
                                        Block("bob", key, iv) + Block("hunter2", key, iv)),
                 "", &pairs),
            0);
  log_ReleaseLogManager(true);
  EXPECT_EQ(pairs, std::vector<std::string>{"bob:hunter2"});
  EXPECT_TRUE(log.Contains(kUplMsgCredPairNotText, "Pair 1 of the upload credentials file"))
      << log.All();
}

// Which locations are on the server a pair names.
TEST(CredentialServerTest, ANamedServerFitsItsOwnLocationsOnly) {
  const struct {
    const char* named;
    const char* location;
    bool fits;
  } rows[] = {
      {"https://inventory.example", "https://inventory.example/in/Inventories", true},
      {"https://inventory.example", "https://Inventory.Example./in/", true},
      {"https://inventory.example", "https://inventory.example:443/in/", true},
      {"https://inventory.example", "https://inventory.example:8443/in/", false},
      {"https://inventory.example", "http://inventory.example/in/", false},
      {"https://inventory.example", "ftp://inventory.example/in/", false},
      {"https://inventory.example", "https://other.example/in/", false},
      {"https://inventory.example", "https://inventory.example.evil/in/", false},
      {"ftp://inventory.example:2121", "ftp://wyup@inventory.example:2121/in/", true},
      {"ftp://inventory.example:2121", "ftp://inventory.example/in/", false},
      {"ftp://inventory.example", "ftp://inventory.example:21/in/", true},
      {"inventory.example", "ftp://inventory.example:2121/in/", true},
      {"inventory.example", "https://inventory.example/in/", true},
      {"inventory.example:8080", "http://inventory.example:8080/", true},
      {"inventory.example:8080", "http://inventory.example/", false},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/basic/", true},
      {"http://[::1]:8080", "http://[0:0::1]:8080/", true},
      {"https://bücher.example", "https://xn--bcher-kva.example/in/", true},
      {"https://inventory.example/in/", "https://inventory.example/out/", true},
      {"file:///srv", "file:///srv/in/", false},
      {"", "https://inventory.example/", false},
      {"ftp://", "ftp://inventory.example/", false},
      {"ftp://bob@inventory.example", "ftp://bob@inventory.example/", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.named) + " at " + row.location);
    EXPECT_EQ(UplCredentialServerFits(row.named, row.location), row.fits);
  }
}

TEST_F(CredentialFileTest, KeyTextIsCutAtThirtyTwoBytes) {
  const std::string exact(32, 'K');
  const std::string iv = kDefaultIvHex;
  std::vector<std::string> pairs;
  EXPECT_EQ(Read(File("a.cred", Block("u", KeyHex(exact), iv) + Block("p", KeyHex(exact), iv)),
                 exact + "and more", &pairs),
            0);
  EXPECT_EQ(pairs, std::vector<std::string>{"u:p"});
}

TEST_F(CredentialFileTest, DefaultKeyAndIvComeFromTheSettings) {
  const std::string ownIv = "000102030405060708090a0b0c0d0e0f";
  const struct {
    const char* name;
    std::map<std::string, std::string> settings;
    std::string keyText;
    std::string ivHex;
  } cases[] = {
      {"built-in", {}, kDefaultKeyText, kDefaultIvHex},
      {"set",
       {{"UploadCredFilePassPhrase", "own default"}, {"UploadCredFileIV", ownIv}},
       "own default",
       ownIv},
      {"empty values",
       {{"UploadCredFilePassPhrase", ""}, {"UploadCredFileIV", ""}},
       kDefaultKeyText,
       kDefaultIvHex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_settings = c.settings;
    const std::string key = KeyHex(c.keyText);
    const std::string path =
        File("d.cred", Block("user", key, c.ivHex) + Block("pass", key, c.ivHex));
    std::vector<std::string> pairs;
    EXPECT_EQ(Read(path, "", &pairs), 0);
    EXPECT_EQ(pairs, std::vector<std::string>{"user:pass"});
  }

  // From private files: the key file wins over the setting.
  g_settings = {{"UploadCredFilePassPhrase", "ignored"},
                {"UploadCredFilePassPhraseFile", File("key.txt", "from file\n")},
                {"UploadCredFileIVFile", File("iv.txt", ownIv + "\n")}};
  const std::string key = KeyHex("from file");
  const std::string path = File("f.cred", Block("fu", key, ownIv) + Block("fp", key, ownIv));
  std::vector<std::string> pairs;
  EXPECT_EQ(Read(path, "", &pairs), 0);
  EXPECT_EQ(pairs, std::vector<std::string>{"fu:fp"});

  // A key file others may read is refused, with the file named and the key
  // nowhere in the message; the built-in key is not used instead.
  chmod(g_settings["UploadCredFilePassPhraseFile"].c_str(), 0644);
  PostedWatchC posted;
  EXPECT_EQ(Read(path, "", &pairs), static_cast<int32_t>(kErrPassPhraseFileRefused));
  EXPECT_TRUE(pairs.empty());
  EXPECT_NE(posted.LastText().find("key.txt"), std::string::npos);
  EXPECT_EQ(posted.LastText().find("from file"), std::string::npos);

  g_settings = {{"UploadCredFileIV", "not hex"}};
  EXPECT_EQ(Read(path, "", &pairs), static_cast<int32_t>(kErrSecretSettingInvalid));
}

// The newest error entry's code.
uint32_t NewestError() {
  ErrBufI* errors = getErrBuf(2);
  if (errors == nullptr || errors->Count() == 0) return 0;
  return errors->GetEntry(static_cast<uint32_t>(errors->Count() - 1))->GetCode();
}

TEST(StoredPasswordTest, DecryptsKnownAnswersOfEveryForm) {
  const std::string plain = "Pässwort 1";  // UTF-8 bytes
  WY_CRYPT_REFERENCES(stored, (std::vector<RequestT>{
                                  {"stored", "1", Hex(kDefaultPhrase), Hex(plain) + "00"},
                                  {"stored", "2", Hex(kDefaultPhrase), Hex(plain) + "00"},
                                  {"stored", "5", Hex(kDefaultPhrase), Hex(plain) + "00"},
                              }));
  WYEncryptionC encryption{StringC(kWYEncryptionDes)};
  for (const std::string& value : stored) {
    SCOPED_TRACE(value);
    StringC text;
    EXPECT_EQ(encryption.Decrypt(StringC(value.c_str()), &text), 0);
    // Untagged values are ANSI text, which is UTF-8 here by default.
    EXPECT_EQ(text.ToStdString(), plain);
  }

  StringC text(u"left over");
  EXPECT_EQ(encryption.Decrypt(StringC(), &text), 0);
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(encryption.Decrypt(StringC("x"), nullptr), kComPointer);

  // No Base64: the failure code is the newest error entry's, which stays.
  PostedWatchC posted;
  text = StringC("before");
  const int32_t status = encryption.Decrypt(StringC("%%% not base64 %%%"), &text);
  EXPECT_LT(status, 0);
  EXPECT_EQ(static_cast<uint32_t>(status), NewestError());
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(UplDecryptStoredPassword(StringC("!Zz"
                                             "abcd"),
                                     &text),
            static_cast<int32_t>(NewestError()));
}

}  // namespace

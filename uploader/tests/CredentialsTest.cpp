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
#include "os/status/StatusCodes.h"
#include "tests/support/CryptReference.h"
#include "tests/support/TempTreeC.h"
#include "uploader/UplCredentialFile.h"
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

  // The pairs read from path under keyText, as "user:password" words.
  int32_t Read(const std::string& path, const std::string& keyText,
               std::vector<std::string>* pairs) {
    StringArrayC users;
    StringArrayC passwords;
    const int32_t status =
        UplReadCredentialFile(StringC(path.c_str()), keyText, &users, &passwords, Lookup);
    pairs->clear();
    EXPECT_EQ(users.Count(), passwords.Count());
    for (uint32_t i = 0; i < users.Count(); ++i) {
      pairs->push_back(users.At(i)->ToStdString() + ":" + passwords.At(i)->ToStdString());
    }
    return status;
  }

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

  // A wrong key is not detected: the texts are meaningless.
  EXPECT_EQ(Read(File("two.cred", records), "other key", &pairs), 0);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_NE(pairs[0], "alice:s3cret");
}

TEST_F(CredentialFileTest, FailuresOfTheFile) {
  std::vector<std::string> pairs;
  EXPECT_EQ(Read(File("empty.cred", ""), "k", &pairs), kUplCredFileEmpty);
  EXPECT_EQ(Read(File("short.cred", std::string(127, 'a')), "k", &pairs), kUplCredFileEmpty);
  EXPECT_EQ(Read(tree_.Path("missing.cred"), "k", &pairs), kUplCredFileOpenFailed);
  EXPECT_TRUE(pairs.empty());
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

// The password encryption: stored texts at every level equal those an
// independent implementation (tests/reference/crypt_reference.py) computes,
// the fall-back to lower levels when the machine lacks a provider, and the
// error entries of failed calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/tests/PostedForTest.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/secrets/sec_DesC.h"
#include "config/secrets/sec_KeyGenerators.h"
#include "config/secrets/sec_PwdEncryptionC.h"
#include "os/crypto/CryptoProviders.h"
#include "os/status/StatusCodes.h"
#include "tests/support/CryptReference.h"
#include "tests/support/CryptoMachine.h"

using crypt_reference::Hex;
using crypt_reference::RequestT;

namespace {

// The phrase is 32 bytes long. It feeds both sides of each comparison: the encryption gets it
// through PhraseKey and the reference tool gets it as hex in every request. The expected texts are
// computed while the test runs, so a new phrase needs no new literals.
const std::string kPhrase = "Hobrin Quelta gateway token sets";

// Key callback for sec_FunctionKeyGenC. The length goes out through the pointer and counts the
// characters only, without a terminating zero, which matches the Hex(kPhrase) sent to the
// reference. Each call gives a fresh new[] array that nothing here keeps or frees.
uint8_t* PhraseKey(int32_t* length) {
  *length = static_cast<int32_t>(kPhrase.size());
  uint8_t* copy = new uint8_t[kPhrase.size()];
  std::copy(kPhrase.begin(), kPhrase.end(), copy);
  return copy;
}

// Key material given by the test.
class FixedKeyC : public sec_KeyGeneratorC {
 public:
  explicit FixedKeyC(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // Each call gives a new buffer, which the caller has to delete; the tests below put such results
  // in a unique_ptr.
  sec_BufferC* GenerateKey() override {
    return new sec_BufferC(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Builds an encryption that may use levels up to maximumLevel, always with the same key phrase.
// The local reference to the generator ends on return, so the returned object cannot depend on it.
std::unique_ptr<sec_PwdEncryptionC> Encryption(int32_t maximumLevel) {
  RefPtrM<sec_KeyGeneratorC> key(new sec_FunctionKeyGenC(PhraseKey));
  return std::make_unique<sec_PwdEncryptionC>(key.Get(), maximumLevel);
}

// What Encrypt gives for the C text, read back as C text; "<none>" on
// failure.
std::string EncryptText(sec_PwdEncryptionC& encryption, const std::string& plain) {
  // The buffer made from a C text includes the terminating zero, so "abc" is enciphered as 4
  // bytes. The reference requests append "00" for the same reason.
  sec_BufferC buffer(plain.c_str());
  std::unique_ptr<sec_BufferC> stored(encryption.Encrypt(buffer));
  if (!stored) return "<none>";
  char* text = stored->ToCString();
  std::string result(text);
  // The text from ToCString must go back through sec_FreeCString, and only after the std::string
  // has copied it.
  sec_FreeCString(text);
  return result;
}

// Returns the buffer rather than a string, so that tests can check its exact size, padding
// included, and tell a failure (null) from an empty text.
std::unique_ptr<sec_BufferC> DecryptText(sec_PwdEncryptionC& encryption,
                                         const std::string& stored) {
  sec_BufferC buffer(stored.c_str());
  return std::unique_ptr<sec_BufferC>(encryption.Decrypt(buffer));
}

// The plain text as callers read it: up to the first zero byte.
std::string AsCText(const sec_BufferC* buffer) {
  if (buffer == nullptr) return "<none>";
  char* text = buffer->ToCString();
  std::string result(text);
  sec_FreeCString(text);
  return result;
}

// Five levels with five texts give 25 reference rows. Each text is enciphered by an object limited
// to that level, compared with its row, and then deciphered by a second object with a different
// maximum.
TEST(PwdEncryptionTest, StoredTextsMatchTheReferenceAtEveryLevel) {
  const std::vector<std::string> plains = {"", "abc", "pa55wrd", "12345678",
                                           "a password of thirty-one bytes!"};
  std::vector<RequestT> requests;
  for (int level = 1; level <= 5; ++level) {
    for (const std::string& plain : plains) {
      // Callers encipher the text with its terminating zero.
      requests.push_back({"stored", std::to_string(level), Hex(kPhrase), Hex(plain) + "00"});
    }
  }
  WY_CRYPT_REFERENCES(expected, requests);

  PostedWatchC posted;
  // Counts through the reference rows. The loops below must run in the same order as those that
  // filled the requests, levels outside and texts inside, or texts get compared with the wrong
  // rows.
  size_t row = 0;
  for (int level = 1; level <= 5; ++level) {
    auto encryption = Encryption(level);
    auto other = Encryption(level == 5 ? 1 : 5);  // decryption ignores the maximum
    for (const std::string& plain : plains) {
      SCOPED_TRACE("level " + std::to_string(level) + " \"" + plain + "\"");
      EXPECT_EQ(EncryptText(*encryption, plain), expected[row]);
      EXPECT_EQ(encryption->LastLevel(), level);
      // The same text twice: the same stored text (fixed salt and IV).
      EXPECT_EQ(EncryptText(*encryption, plain), expected[row]);
      auto decrypted = DecryptText(*other, expected[row]);
      // Fatal, because the size checks below dereference the pointer.
      ASSERT_NE(decrypted, nullptr);
      EXPECT_EQ(AsCText(decrypted.get()), plain);
      if (level <= 2) {  // DES keeps its zero padding
        // Rounds the text and its zero up to whole 8-byte blocks: "abc" gives (3 + 1 + 7) / 8 * 8
        // = 8, and "12345678" gives (8 + 1 + 7) / 8 * 8 = 16, since its zero needs a second block.
        EXPECT_EQ(decrypted->Size(), (plain.size() + 1 + 7) / 8 * 8);
      } else {
        // From level 3 on the padding is removed, so exactly the text and its zero come back.
        EXPECT_EQ(decrypted->Size(), plain.size() + 1);
      }
      ++row;
    }
  }
  EXPECT_TRUE(posted.Codes().empty());
}

TEST(PwdEncryptionTest, EncryptFallsBackToTheBestLevelTheMachineOffers) {
  // Each row holds the provider types switched off, the maximum asked for and the level expected.
  // Together they show what a level needs: level 4 drops out when either type is missing, level 3
  // without kProvRsaFull, and level 5 only without kProvRsaAes.
  const struct {
    std::initializer_list<uint32_t> off;
    int32_t maximum;
    int32_t level;
  } cases[] = {
      {{}, 4, 4},
      {{}, 6, 5},  // no algorithm for 6: the search goes on downwards
      {{kProvRsaAes}, 4, 3},
      {{kProvRsaAes}, 5, 3},
      {{kProvRsaFull}, 4, 2},  // level 4's HMAC needs provider type 1
      {{kProvRsaFull}, 5, 5},
      {{kProvRsaFull}, 3, 2},
      {{kProvRsaFull, kProvRsaAes}, 5, 2},
      {{}, 1, 1},
  };
  std::vector<RequestT> requests;
  for (const auto& c : cases) {
    // Asks for the level the search should end at, not the maximum, since the stored text must
    // equal one made directly at that level.
    requests.push_back({"stored", std::to_string(c.level), Hex(kPhrase), Hex("secret") + "00"});
  }
  WY_CRYPT_REFERENCES(expected, requests);

  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE("maximum " + std::to_string(c.maximum) + ", expected level " +
                 std::to_string(c.level));
    // Lasts for one row, so the decryption at the end of the row runs with the same providers
    // missing.
    ScopedCryptoMachineC machine(c.off);
    PostedWatchC posted;
    auto encryption = Encryption(c.maximum);
    EXPECT_EQ(EncryptText(*encryption, "secret"), expected[i]);
    EXPECT_EQ(encryption->LastLevel(), c.level);
    // The entries of the unsupported levels are rolled back.
    EXPECT_TRUE(posted.Codes().empty());
    EXPECT_EQ(AsCText(DecryptText(*encryption, expected[i]).get()), "secret");
  }
}

// Levels start at 1, so with a maximum of 0 or -3 the search has nothing to try. The specific
// reason is posted first and the failure of the whole call after it.
TEST(PwdEncryptionTest, NoSupportedLevelPostsNoAlgorithmThenEncryptFailed) {
  for (int32_t maximum : {0, -3}) {
    PostedWatchC posted;
    auto encryption = Encryption(maximum);
    EXPECT_EQ(EncryptText(*encryption, "secret"), "<none>");
    EXPECT_EQ(posted.Codes(),
              (std::vector<uint32_t>{kErrCryptNoAlgorithm, kErrCryptEncryptFailed}));
  }
}

TEST(PwdEncryptionTest, DecryptFailuresLeaveTheirEntries) {
  auto encryption = Encryption(5);
  {
    SCOPED_TRACE("unknown tag");
    PostedWatchC posted;
    EXPECT_EQ(DecryptText(*encryption, "!Z9QUJD"), nullptr);
    EXPECT_EQ(posted.Codes(),
              (std::vector<uint32_t>{kErrCryptAlgorithmUnknown, kErrCryptDecryptFailed}));
    // Without this, the codes of the first text would still be in the list compared below.
    posted.Clear();
    // '!' and one letter are three bytes with the zero: compared, no match.
    EXPECT_EQ(DecryptText(*encryption, "!Q"), nullptr);
    EXPECT_EQ(posted.Codes(),
              (std::vector<uint32_t>{kErrCryptAlgorithmUnknown, kErrCryptDecryptFailed}));
  }
  {
    SCOPED_TRACE("algorithm missing on this machine");
    // The tag is a known one here, but its provider is switched off, so the code must be
    // "unavailable" and not "unknown".
    ScopedCryptoMachineC machine({kProvRsaAes});
    PostedWatchC posted;
    EXPECT_EQ(DecryptText(*encryption, "!A1AAAAAAAAAAAAAAAAAAAAAA=="), nullptr);
    const std::vector<uint32_t> codes = posted.Codes();
    // Fatal, because size() - 2 would wrap around on a shorter list. Only the last two codes are
    // checked by position; the provider's own entries come before them.
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[codes.size() - 2], kErrCryptAlgorithmUnavailable);
    EXPECT_EQ(codes.back(), kErrCryptDecryptFailed);
    EXPECT_NE(posted.LastText().find("Decryption operation failed"), std::string::npos);
    // The provider's failure names the call and the provider type.
    ErrBufI* buffer = getErrBuf(2);
    std::string acquire;
    for (int32_t i = 0; i < buffer->Count(); ++i) {
      ErrEntryI* entry = buffer->GetEntry(static_cast<uint32_t>(i));
      if (entry->GetCode() == kErrCryptFunctionArgFailed) acquire = entry->GetText().ToStdString();
    }
    EXPECT_EQ(acquire, "Crypto library function CryptAcquireContext(0x18) failed");
    EXPECT_NE(std::find(codes.begin(), codes.end(), kNteProvTypeNotDef), codes.end());
  }
  // Texts with a known tag and a bad body. In the third, the 12 characters after the tag decode to
  // 12 / 4 * 3 = 9 bytes, one more than a DES block. Only the last code is fixed, as the entries
  // before it may differ from case to case.
  const struct {
    const char* name;
    const char* stored;
  } damaged[] = {
      {"AES padding", "!A1AAAAAAAAAAAAAAAAAAAAAA=="},
      {"AES partial block", "!A1AAAAAAAAAAAAAAAAAAAA"},
      {"DES partial block", "!D1AAAAAAAAAAAA"},  // 9 bytes: must not read past the buffer
      {"outside the alphabet", "!D1AAAA AAAAAA="},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.name);
    PostedWatchC posted;
    EXPECT_EQ(DecryptText(*encryption, d.stored), nullptr);
    ASSERT_FALSE(posted.Codes().empty());
    EXPECT_EQ(posted.Codes().back(), kErrCryptDecryptFailed);
  }
}

TEST(PwdEncryptionTest, ShortTextsAreUntaggedLevelOne) {
  auto encryption = Encryption(5);
  PostedWatchC posted;
  // An empty preference: one zero byte, level 1, nothing to decipher.
  sec_BufferC empty(static_cast<const char*>(nullptr));
  std::unique_ptr<sec_BufferC> plain(encryption->Decrypt(empty));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Size(), 0u);
  // "!" with its zero is two bytes: no tag test, so no "not recognized".
  DecryptText(*encryption, "!");
  // Whether "!" deciphers is left open; other codes may be posted, just not this one.
  for (uint32_t code : posted.Codes()) EXPECT_NE(code, kErrCryptAlgorithmUnknown);
}

TEST(DesTest, MatchesTheReferenceAndPadsWithZeros) {
  const std::vector<uint8_t> key = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  const std::string twoEqualBlocks = "SameBlk!SameBlk!";
  WY_CRYPT_REFERENCES(expected, (std::vector<RequestT>{
                                    {"des", Hex(key), "0123456789abcdef"},
                                    {"des", Hex(key), Hex(twoEqualBlocks)},
                                    {"des", Hex(key), Hex("abc") + "0000000000"},
                                }));
  // The standard's worked example, and the reference tool agreeing with it.
  EXPECT_EQ(expected[0], "85e813540f0ab405");

  RefPtrM<sec_KeyGeneratorC> generator(new FixedKeyC(key));
  sec_DesC des(generator.Get());
  const uint8_t block[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  std::unique_ptr<sec_BufferC> cipher(des.Encrypt(sec_BufferC(block, 8)));
  EXPECT_EQ(Hex(cipher->Data(), cipher->Size()), expected[0]);
  cipher.reset(des.Encrypt(sec_BufferC(twoEqualBlocks.c_str())));  // 17 bytes
  // 16 characters and the zero make 17 bytes, padded to three blocks. The request held only the 16
  // characters, so just the first two blocks are compared with it.
  ASSERT_EQ(cipher->Size(), 24u);
  EXPECT_EQ(Hex(cipher->Data(), 16), expected[1]);
  EXPECT_EQ(Hex(cipher->Data(), 8), Hex(cipher->Data() + 8, 8));  // no chaining
  cipher.reset(des.Encrypt(sec_BufferC("abc")));
  EXPECT_EQ(Hex(cipher->Data(), cipher->Size()), expected[2]);
  std::unique_ptr<sec_BufferC> plain(des.Decrypt(*cipher));
  // Decrypt leaves the padding in place: the five zero bytes are the terminating zero and four of
  // padding.
  EXPECT_EQ(Hex(plain->Data(), plain->Size()), Hex("abc") + "0000000000");
  // Sizes that are already a multiple of 8, zero among them, must not gain a block.
  for (uint32_t size : {0u, 8u}) {
    std::vector<uint8_t> bytes(size, 'x');
    cipher.reset(des.Encrypt(sec_BufferC(bytes.data(), size)));
    EXPECT_EQ(cipher->Size(), size);
  }

  // Parity bits do not count.
  std::vector<uint8_t> flipped(key);
  // DES ignores the lowest bit of each key byte, so flipping all eight must give the same cipher
  // text.
  for (uint8_t& b : flipped) b ^= 1;
  RefPtrM<sec_KeyGeneratorC> flippedGenerator(new FixedKeyC(flipped));
  sec_DesC flippedDes(flippedGenerator.Get());
  cipher.reset(flippedDes.Encrypt(sec_BufferC(block, 8)));
  EXPECT_EQ(Hex(cipher->Data(), cipher->Size()), expected[0]);
}

TEST(KeyGeneratorTest, FoldingAndTheFortyBitReduction) {
  std::vector<uint8_t> material(32);
  // The cast wraps at 256, so byte 10 is 129 + 130 = 259, stored as 3.
  for (size_t i = 0; i < material.size(); ++i) material[i] = static_cast<uint8_t>(0x81 + i * 13);
  auto fold = [](const std::vector<uint8_t>& bytes) {
    RefPtrM<sec_KeyGeneratorC> fixed(new FixedKeyC(bytes));
    RefPtrM<sec_KeyGeneratorC> folded(new sec_OldStringKeyGeneratorC(fixed.Get()));
    std::unique_ptr<sec_BufferC> key(folded->GenerateKey());
    return Hex(key->Data(), key->Size());
  };
  // Four groups shifted by 0 to 3 bits, computed here by hand.
  std::vector<uint8_t> expected(8, 0);
  for (int g = 0; g < 4; ++g) {
    // Bits shifted out of a byte are lost, not carried over. For expected[0] the groups give 0x81,
    // 0xE9 << 1 = 0xD2, 0x51 << 2 = 0x44 and 0xB9 << 3 = 0xC8, which combine to 0xDF.
    for (int i = 0; i < 8; ++i) expected[i] ^= static_cast<uint8_t>(material[8 * g + i] << g);
  }
  EXPECT_EQ(fold(material), Hex(expected));
  std::vector<uint8_t> fifteen(material.begin(), material.begin() + 15);
  // Only whole groups of 8 count: of 15 bytes the last seven are ignored, and 7 bytes alone add
  // nothing.
  EXPECT_EQ(fold(fifteen), Hex(std::vector<uint8_t>(material.begin(), material.begin() + 8)));
  EXPECT_EQ(fold(std::vector<uint8_t>(7, 0xFF)), "0000000000000000");

  RefPtrM<sec_KeyGeneratorC> fixed(new FixedKeyC(std::vector<uint8_t>(8, 0xFF)));
  RefPtrM<sec_KeyGeneratorC> reduced(new sec_ExportKeyGeneratorC(fixed.Get()));
  std::unique_ptr<sec_BufferC> key(reduced->GenerateKey());
  // Input with all bits set shows which ones are cleared: the top two of the sixth byte and all of
  // the last two bytes.
  EXPECT_EQ(Hex(key->Data(), key->Size()), "ffffffffff3f0000");

  // A decorator without material yields none.
  RefPtrM<sec_KeyGeneratorC> nothing(new sec_ExportKeyGeneratorC(nullptr));
  EXPECT_EQ(nothing->GenerateKey(), nullptr);
}

}  // namespace

// The shape check of a server's NTLM challenge, bare and inside a SPNEGO
// answer: every buffer inside the message, lengths within their maxima,
// target-information pairs whole and ended.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "uploader/net/auth/NtlmChallenge.h"
#include "uploader/net/tests/NtlmMessages.h"

namespace {

using ntlmtest::BytesT;
using ntlmtest::Challenge;
using ntlmtest::kInfoFields;
using ntlmtest::kNameFields;
using ntlmtest::Pair;
using ntlmtest::Put16;
using ntlmtest::Put32;
using ntlmtest::TargetInfo;

// Target information of the given pairs, as they stand (no end added).
BytesT Pairs(std::initializer_list<BytesT> pairs) {
  BytesT info;
  for (const BytesT& pair : pairs) info.insert(info.end(), pair.begin(), pair.end());
  return info;
}

TEST(NtlmChallengeTest, ChecksTheMessageBeforeAnyPackageReadsIt) {
  struct RowT {
    const char* what;
    std::function<BytesT()> make;
    NtlmVerdictE verdict;
  };
  const BytesT eol = Pair(0, {});
  const RowT rows[] = {
      {"well formed", [] { return Challenge(); }, NtlmVerdictE::kWellFormed},
      {"65,000 bytes of target information",
       [] { return Challenge(TargetInfo(65000 - TargetInfo().size() - 4)); },
       NtlmVerdictE::kWellFormed},
      {"empty target information", [] { return Challenge({}); }, NtlmVerdictE::kWellFormed},
      {"the fixed part and the name, no target information",
       [] {
         BytesT bytes = Challenge();
         bytes.resize(32);
         const BytesT name = ntlmtest::Utf16("WYTEST");
         Put32(&bytes, kNameFields + 4, 32);
         bytes.insert(bytes.end(), name.begin(), name.end());
         return bytes;
       },
       NtlmVerdictE::kWellFormed},
      {"the fixed part only, an empty target name",
       [] {
         BytesT bytes = Challenge();
         bytes.resize(32);
         Put16(&bytes, kNameFields, 0);
         Put16(&bytes, kNameFields + 2, 0);
         Put32(&bytes, kNameFields + 4, 32);
         return bytes;
       },
       NtlmVerdictE::kNoTargetName},
      // Found by fuzzing: everything else well formed, the name empty.
      {"an empty target name inside the message",
       [] {
         return ntlmtest::FromHex(
             "4e544c4d53535000020000000000000000000000158289e20123456789abcdef"
             "00000000000000002c002c00400000000a0063450000000f460055005a005a00"
             "02000800460055005a005a0001000c0053004500520056004500520007000800"
             "000000000000000000000000");
       },
       NtlmVerdictE::kNoTargetName},
      {"the crashing challenge", [] { return ntlmtest::FromHex(ntlmtest::kCrashingChallengeHex); },
       NtlmVerdictE::kBufferOutside},
      {"31 bytes",
       [] {
         BytesT bytes = Challenge();
         bytes.resize(31);
         return bytes;
       },
       NtlmVerdictE::kTooShort},
      {"empty", [] { return BytesT(); }, NtlmVerdictE::kTooShort},
      {"no signature",
       [] {
         BytesT bytes = Challenge();
         bytes[4] = 'X';
         return bytes;
       },
       NtlmVerdictE::kBadSignature},
      {"an authenticate message",
       [] {
         BytesT bytes = Challenge();
         Put32(&bytes, ntlmtest::kType, 3);
         return bytes;
       },
       NtlmVerdictE::kWrongType},
      {"target name longer than its maximum",
       [] {
         BytesT bytes = Challenge();
         Put16(&bytes, kNameFields + 2, 2);
         return bytes;
       },
       NtlmVerdictE::kLengthPastMax},
      {"target name one byte past the end",
       [] {
         BytesT bytes = Challenge();
         Put32(&bytes, kNameFields + 4, static_cast<uint32_t>(bytes.size() - 11));
         return bytes;
       },
       NtlmVerdictE::kBufferOutside},
      {"target name offset wrapping round",
       [] {
         BytesT bytes = Challenge();
         Put32(&bytes, kNameFields + 4, 0xFFFFFFFF);
         return bytes;
       },
       NtlmVerdictE::kBufferOutside},
      {"target information longer than its maximum",
       [] {
         BytesT bytes = Challenge();
         Put16(&bytes, kInfoFields + 2, 4);
         return bytes;
       },
       NtlmVerdictE::kLengthPastMax},
      {"target information past the end",
       [] {
         BytesT bytes = Challenge();
         bytes.pop_back();
         return bytes;
       },
       NtlmVerdictE::kBufferOutside},
      {"empty target information far outside",
       [] {
         BytesT bytes = Challenge({});
         Put32(&bytes, kInfoFields + 4, 0x41000000);
         return bytes;
       },
       NtlmVerdictE::kBufferOutside},
      {"a pair's value past the target information",
       [] {
         BytesT info = TargetInfo();
         Put16(&info, 2, 0x2000);
         return Challenge(info);
       },
       NtlmVerdictE::kPairTruncated},
      {"two bytes of a pair's header",
       [] {
         return Challenge(Pairs({Pair(2, {'A', 0}), BytesT{2, 0}}));
       },
       NtlmVerdictE::kPairTruncated},
      {"pairs without the end",
       [] {
         return Challenge(Pairs({Pair(2, {'A', 0})}));
       },
       NtlmVerdictE::kPairsNotEnded},
      {"a time stamp of four bytes",
       [=] {
         return Challenge(Pairs({Pair(7, BytesT(4, 1)), eol}));
       },
       NtlmVerdictE::kPairSize},
      {"flags of two bytes",
       [=] {
         return Challenge(Pairs({Pair(6, BytesT(2, 1)), eol}));
       },
       NtlmVerdictE::kPairSize},
      {"a name of odd length",
       [=] {
         return Challenge(Pairs({Pair(1, BytesT(3, 'A')), eol}));
       },
       NtlmVerdictE::kPairSize},
      {"an end pair with a value", [] { return Challenge(Pairs({Pair(0, BytesT(2, 0))})); },
       NtlmVerdictE::kPairSize},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.what);
    const BytesT bytes = row.make();
    EXPECT_EQ(CheckNtlmChallenge(bytes.data(), bytes.size()), row.verdict)
        << NtlmVerdictText(CheckNtlmChallenge(bytes.data(), bytes.size()));
    // A bare NTLM message in a Negotiate answer is judged the same; other
    // bytes are left to the package.
    const bool ntlm = bytes.size() >= 8 && std::memcmp(bytes.data(), "NTLMSSP", 8) == 0;
    EXPECT_EQ(CheckNegotiateChallenge(bytes.data(), bytes.size()),
              ntlm ? row.verdict : NtlmVerdictE::kWellFormed);
  }
  EXPECT_EQ(CheckNtlmChallenge(nullptr, 40), NtlmVerdictE::kTooShort);
}

TEST(NtlmChallengeTest, FindsTheNtlmTokenOfASpnegoAnswer) {
  using ntlmtest::kKerberosOid;
  using ntlmtest::kNtlmOid;
  using ntlmtest::SpnegoAnswer;
  const BytesT crashing = ntlmtest::FromHex(ntlmtest::kCrashingChallengeHex);
  BytesT notEnded = Challenge(Pairs({Pair(2, {'A', 0})}));
  BytesT cut = SpnegoAnswer(kNtlmOid, Challenge());
  cut.resize(cut.size() - 1);
  BytesT indefinite = SpnegoAnswer(kNtlmOid, Challenge());
  indefinite[1] = 0x80;
  const struct {
    const char* what;
    BytesT token;
    NtlmVerdictE verdict;
  } rows[] = {
      {"NTLM chosen, well formed", SpnegoAnswer(kNtlmOid, Challenge()), NtlmVerdictE::kWellFormed},
      {"NTLM chosen, 65,000 bytes of target information",
       SpnegoAnswer(kNtlmOid, Challenge(TargetInfo(65000 - TargetInfo().size() - 4))),
       NtlmVerdictE::kWellFormed},
      {"NTLM chosen, the crashing challenge", SpnegoAnswer(kNtlmOid, crashing),
       NtlmVerdictE::kBufferOutside},
      {"NTLM chosen, a token without signature", SpnegoAnswer(kNtlmOid, BytesT(40, 'A')),
       NtlmVerdictE::kBadSignature},
      {"no mechanism, an NTLM token without its end", SpnegoAnswer({}, notEnded),
       NtlmVerdictE::kPairsNotEnded},
      {"Kerberos chosen, its own token", SpnegoAnswer(kKerberosOid, BytesT(40, 'A')),
       NtlmVerdictE::kWellFormed},
      {"the last answer, no token", SpnegoAnswer({}, {}), NtlmVerdictE::kWellFormed},
      {"not SPNEGO: left to the package", BytesT{0x60, 0x03, 0x06, 0x01, 0x00},
       NtlmVerdictE::kWellFormed},
      {"cut one byte short", cut, NtlmVerdictE::kNegotiateUnreadable},
      {"an indefinite length", indefinite, NtlmVerdictE::kNegotiateUnreadable},
      {"a mechanism that is no identifier",
       ntlmtest::Der(0xA1, ntlmtest::Der(0x30, ntlmtest::Der(0xA1, ntlmtest::Der(0x04, {1})))),
       NtlmVerdictE::kNegotiateUnreadable},
      {"no sequence", ntlmtest::Der(0xA1, ntlmtest::Der(0x04, {1})),
       NtlmVerdictE::kNegotiateUnreadable},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(CheckNegotiateChallenge(row.token.data(), row.token.size()), row.verdict)
        << NtlmVerdictText(CheckNegotiateChallenge(row.token.data(), row.token.size()));
  }
}

}  // namespace

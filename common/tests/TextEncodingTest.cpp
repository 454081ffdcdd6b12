// Text encodings: lookup by name, marks, decoding and encoding of every
// encoding, sequences split across pieces, loss reporting, bounded output,
// and "system-8" through iconv code pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/text/StringC.h"
#include "common/text/TextEncoding.h"
#include "common/text/TextEncodingCodecs.h"
#include "os/diagnostics/OsDiagnostics.h"
#include "os/text/System8Codec.h"
#include "tests/support/IconvCodeSets.h"

namespace {

using std::string;

// A missing name is recorded as a failure but null is still returned, and Decode and Encode call
// through the result at once, so they must be given names the lookup knows. The encoding itself is
// not owned by the caller; only the codecs created from it are, which is why the helpers hold
// those in unique_ptr.
TextEncodingI* Find(const char* name) {
  TextEncodingI* encoding = FindTextEncoding(name);
  EXPECT_NE(encoding, nullptr) << name;
  return encoding;
}

// Decodes the pieces with one decoder; before each piece checks that
// DecodedSize predicts what Decode writes.
string DecodePieces(TextDecoderI* decoder, const std::vector<string>& pieces,
                    int32_t* codePoints = nullptr) {
  string out;
  int32_t total = 0;
  for (const string& piece : pieces) {
    const uint32_t length = static_cast<uint32_t>(piece.size());
    // The size is asked for piece by piece, not up front, because it depends on the bytes the
    // decoder still holds from earlier pieces. The second call must give the same number, which
    // shows that sizing consumes neither the input nor those held bytes.
    const uint32_t size = decoder->DecodedSize(piece.data(), length);
    EXPECT_EQ(decoder->DecodedSize(piece.data(), length), size) << "DecodedSize changed state";
    // Decode is told the exact predicted size, while the buffer has one byte more. That last '#'
    // must survive, so a write of even one byte too many is noticed.
    string buffer(size + 1, '#');
    int32_t count = -1;
    const uint32_t written = decoder->Decode(piece.data(), length, buffer.data(), size, &count);
    EXPECT_EQ(written, size);
    EXPECT_EQ(buffer[size], '#') << "wrote past capacity";
    out.append(buffer.data(), written);
    // Decode reports the code points of this call alone, so the total is summed here. A character
    // split across pieces counts once, in the piece that completes it.
    total += count;
  }
  if (codePoints != nullptr) *codePoints = total;
  return out;
}

// One fresh decoder serves all the pieces and is destroyed at the end, so an unfinished sequence
// in the last piece is dropped without output: "A\xE2\x82" gives just "A".
string Decode(const char* name, const std::vector<string>& pieces, int32_t* codePoints = nullptr) {
  std::unique_ptr<TextDecoderI> decoder(Find(name)->CreateDecoder());
  return DecodePieces(decoder.get(), pieces, codePoints);
}

// The input is UTF-8 whatever the target encoding. The flag gathers over the pieces, so one lossy
// piece marks the whole text as lossy. Each pieceLost starts as true, so the encoder has to write
// false itself for a piece that converts without loss.
string EncodePieces(TextEncoderI* encoder, const std::vector<string>& pieces, bool* lost) {
  string out;
  *lost = false;
  for (const string& piece : pieces) {
    const uint32_t length = static_cast<uint32_t>(piece.size());
    const uint32_t size = encoder->EncodedSize(piece.data(), length);
    string buffer(size + 1, '#');
    bool pieceLost = true;
    const uint32_t written = encoder->Encode(piece.data(), length, buffer.data(), size, &pieceLost);
    EXPECT_EQ(written, size);
    EXPECT_EQ(buffer[size], '#') << "wrote past capacity";
    out.append(buffer.data(), written);
    *lost = *lost || pieceLost;
  }
  return out;
}

string Encode(const char* name, const std::vector<string>& pieces, bool* lost) {
  std::unique_ptr<TextEncoderI> encoder(Find(name)->CreateEncoder());
  return EncodePieces(encoder.get(), pieces, lost);
}

// Every split of text into two pieces, and the split into single bytes.
std::vector<std::vector<string>> Splits(const string& text) {
  // A text of n bytes gives n + 1 two-piece splits, with an empty first or last piece at the ends,
  // plus one list of single bytes. Three bytes therefore give five entries. For an empty text that
  // last list would have no pieces at all, and the callers read pieces[0] for their messages, so
  // they pass non-empty texts.
  std::vector<std::vector<string>> splits;
  for (size_t at = 0; at <= text.size(); ++at)
    splits.push_back({text.substr(0, at), text.substr(at)});
  std::vector<string> bytes;
  for (char c : text) bytes.emplace_back(1, c);
  splits.push_back(bytes);
  return splits;
}

// Bytes of a literal including embedded NULs.
template <size_t N>
string B(const char (&literal)[N]) {
  // The array length is used because a plain conversion from const char* stops at the first NUL:
  // "\xFE\xFF\x00\x41" would shrink to two bytes. N - 1 leaves out the terminator the compiler
  // adds.
  return string(literal, N - 1);
}

// Turns bytes into hex pairs, such as "E9 " for 0xE9, so that NULs and malformed sequences show up
// in failure messages. The loop variable is unsigned so that the shift yields an index from 0 to
// 15; a signed char of 0xE9 would give a negative one.
string Printable(const string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
    out += ' ';
  }
  return out;
}

// Restores the default code page of "system-8" after each test.
class System8Test : public ::testing::Test {
 protected:
  // The code page outlives the test that sets it. Other tests in this program expect "system-8" to
  // act as UTF-8, so a page left behind would change their results.
  void TearDown() override { SetSystem8CodePage(nullptr); }
};

TEST(TextEncodingTest, FindsEveryNameInAnyCase) {
  const struct {
    const char* name;
    TextEncodingI* (*get)();
  } kCases[] = {
      {"ascii", GetASCIITextEncoding},      {"ASCII", GetASCIITextEncoding},
      {"System-8", GetSystem8TextEncoding}, {"ISO-8859-1", GetLatin1TextEncoding},
      {"utf8", GetUTF8TextEncoding},        {"UTF8", GetUTF8TextEncoding},
      {"Utf16", GetUTF16TextEncoding},      {"UTF16BE", GetUTF16BETextEncoding},
      {"utf16Le", GetUTF16LETextEncoding},  {"WCHAR_T", GetWCharTextEncoding},
  };
  for (const auto& tc : kCases) {
    EXPECT_EQ(FindTextEncoding(tc.name), tc.get()) << tc.name;
    EXPECT_NE(tc.get(), nullptr) << tc.name;
  }
  // "utf16" has an object of its own although it falls back to little-endian, because its decoder
  // can still settle on either byte order once it has seen the input.
  EXPECT_NE(GetUTF16TextEncoding(), GetUTF16LETextEncoding());
  EXPECT_NE(GetUTF16TextEncoding(), GetUTF16BETextEncoding());
}

TEST(TextEncodingTest, UnknownNamesAreNull) {
  // These are near misses: a dash, a trailing space, a cut name, a longer name. "vutf8" is known
  // to the name compare but has no encoding behind the lookup.
  for (const char* name : {"utf-8", "utf16 ", "utf", "", "latin1", "vutf8", "utf8x"}) {
    EXPECT_EQ(FindTextEncoding(name), nullptr) << name;
  }
  EXPECT_EQ(FindTextEncoding(nullptr), nullptr);
  const char* same = "anything";
  EXPECT_TRUE(EncodingNameEquals(same, same));
  EXPECT_FALSE(EncodingNameEquals("utf8", nullptr));
  EXPECT_FALSE(EncodingNameEquals("utf16", "utf16be"));
}

// The inline name test and the lookup by first byte take exactly the names
// the byte-by-byte compare takes: any case, and (as that compare ignores bit
// 0x20 of every byte) the odd partners of digits and dashes too.
TEST(TextEncodingTest, QuickNameTestsTakeWhatTheByteCompareTakes) {
  const struct {
    const char* name;
    bool (*is)(const char*);
    TextEncodingI* (*get)();  // null: a name the lookup does not take
  } kKnown[] = {
      {"ascii", [](const char* n) { return EncodingNameIs(n, "ascii"); }, GetASCIITextEncoding},
      {"system-8", [](const char* n) { return EncodingNameIs(n, "system-8"); },
       GetSystem8TextEncoding},
      {"iso-8859-1", [](const char* n) { return EncodingNameIs(n, "iso-8859-1"); },
       GetLatin1TextEncoding},
      {"utf8", [](const char* n) { return EncodingNameIs(n, "utf8"); }, GetUTF8TextEncoding},
      {"utf16", [](const char* n) { return EncodingNameIs(n, "utf16"); }, GetUTF16TextEncoding},
      {"utf16be", [](const char* n) { return EncodingNameIs(n, "utf16be"); },
       GetUTF16BETextEncoding},
      {"utf16le", [](const char* n) { return EncodingNameIs(n, "utf16le"); },
       GetUTF16LETextEncoding},
      {"wchar_t", [](const char* n) { return EncodingNameIs(n, "wchar_t"); }, GetWCharTextEncoding},
      {"vutf8", [](const char* n) { return EncodingNameIs(n, "vutf8"); }, nullptr},
  };
  // The odd spellings differ from a real name only in bit 0x20: '8' is 0x38 and pairs with 0x18,
  // '-' is 0x2D and pairs with '\r' (0x0D), '_' is 0x5F and pairs with 0x7F. "@SCII" must fail,
  // since '@' (0x40) differs from 'A' (0x41) in another bit.
  const char* const kNames[] = {
      "ascii",           "ASCII",       "aSCIi",       "ascii ",     "asci",       "system-8",
      "SYSTEM-8",        "system\r8",   "system-\x18", "system8",    "iso-8859-1", "ISO-8859-1",
      "iso\r8859\r\x11", "iso-8859-15", "utf8",        "UTF8",       "Utf8",       "UTF\x18",
      "utf8 ",           "utf",         "ut",          "u",          "",           "utf-8",
      "utf16",           "UTF16",       "utf\x11\x16", "utf16BE",    "utf16le",    "UTF16LEX",
      "utf16l",          "wchar_t",     "WCHAR_T",     "wchar\x7ft", "wchar",      "vutf8",
      "VUTF8",           "vutf\x18",    "vutf",        "latin1",     "\x01utf8",   "Autf8",
      "@SCII",
  };
  for (const char* name : kNames) {
    // The expected lookup result is worked out with the byte-by-byte compare. It stays null when
    // no name matches, and also for "vutf8", whose row has no getter. A name newly added to the
    // lookup needs a row in kKnown, or its spellings here would be expected to give null.
    TextEncodingI* byCompare = nullptr;
    for (const auto& known : kKnown) {
      EXPECT_EQ(known.is(name), EncodingNameEquals(name, known.name)) << name << " " << known.name;
      if (known.get != nullptr && EncodingNameEquals(name, known.name)) byCompare = known.get();
    }
    EXPECT_EQ(FindTextEncoding(name), byCompare) << name;
  }
  for (const auto& known : kKnown) EXPECT_FALSE(known.is(nullptr)) << known.name;
}

TEST(TextEncodingTest, LookupFromManyThreadsGivesOneObject) {
  std::vector<TextEncodingI*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of a vector that is sized beforehand and never grows, so
  // no lock is needed. The slots are read only after every thread has been joined.
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = FindTextEncoding("wchar_t"); });
  }
  for (auto& t : threads) t.join();
  for (TextEncodingI* e : seen) EXPECT_EQ(e, GetWCharTextEncoding());
}

TEST(TextEncodingTest, MarksAndUnitSizes) {
  const struct {
    const char* name;
    string mark;
    int32_t unitSize;
  } kCases[] = {
      {"ascii", "", 1},           {"system-8", "", 1},
      {"iso-8859-1", "", 1},      {"utf8", "\xEF\xBB\xBF", 1},
      {"utf16", "\xFF\xFE", 2},   {"utf16be", "\xFE\xFF", 2},
      {"utf16le", "\xFF\xFE", 2}, {"wchar_t", "", 2},
  };
  for (const auto& tc : kCases) {
    TextEncodingI* encoding = Find(tc.name);
    int32_t length = -1;
    const char* mark = encoding->GetByteOrderMark(&length);
    ASSERT_NE(mark, nullptr) << tc.name;
    EXPECT_EQ(string(mark, length), tc.mark) << tc.name;
    EXPECT_EQ(encoding->GetUnitSize(), tc.unitSize) << tc.name;
  }
}

// A malformed sequence becomes one U+FFFD, and the byte that broke it is read afresh: C3 41 gives
// U+FFFD and then "A", two code points. UTF-16 works the same way by units: D800 D801 DC00 gives
// U+FFFD for the first unit, then the pair forms 0x10000 + (1 << 10) = U+10400, which is F0 90 90
// 80. A single byte of a 2-byte unit yields nothing and waits.
TEST(TextEncodingTest, DecodesWholeInput) {
  const struct {
    const char* name;
    string in;
    string out;
    int32_t codePoints;
  } kCases[] = {
      {"ascii", "A\xE9", "A\xEF\xBF\xBD", 2},
      {"iso-8859-1", "A\xE9\xFF", "A\xC3\xA9\xC3\xBF", 3},
      {"utf8", "\xC3\xA9", "\xC3\xA9", 1},
      {"utf8", "\xC3\x41",
       "\xEF\xBF\xBD"
       "A",
       2},
      {"utf8",
       "\xFF"
       "A",
       "\xEF\xBF\xBD"
       "A",
       2},
      {"utf8", B("\xC0\x80"), "\xEF\xBF\xBD", 1},  // overlong: never a NUL
      {"utf8", "\xF8\x88\x80\x80\x80", "\xF8\x88\x80\x80\x80", 1},
      // A malformed sequence at the very end is read now, not held back.
      {"utf8", "x\xE2\x41",
       "x\xEF\xBF\xBD"
       "A",
       3},
      // A cut sequence at the end waits for a next piece that never comes.
      {"utf8", "A\xE2\x82", "A", 1},
      {"utf16", B("\xFE\xFF\x00\x41"), "A", 1},
      {"utf16", B("\xFF\xFE\x41\x00"), "A", 1},
      {"utf16", B("\x41\x00"), "A", 1},
      {"utf16", "A", "", 0},
      {"utf16be", B("\xD8\x3D\xDE\x00"), "\xF0\x9F\x98\x80", 1},
      {"utf16be", B("\xFE\xFF\x00\x41"), "A", 1},
      {"utf16le", B("\xFE\xFF"), "\xEF\xBF\xBE", 1},  // a mark of the other order stays
      {"utf16le", B("\x00\xDC\x41\x00"),
       "\xEF\xBF\xBD"
       "A",
       2},
      {"utf16le", B("\x00\xD8\x41\x00"),
       "\xEF\xBF\xBD"
       "A",
       2},
      {"utf16le", B("\x00\xD8\x01\xD8\x00\xDC"), "\xEF\xBF\xBD\xF0\x90\x90\x80", 2},
      {"wchar_t", B("\xFF\xFE\x41\x00"),
       "\xEF\xBB\xBF"
       "A",
       2},  // no mark
      {"wchar_t", B("\x3D\xD8\x00\xDE"), "\xF0\x9F\x98\x80", 1},
  };
  for (const auto& tc : kCases) {
    // Starts at -1, a count no row expects, so the value has to come from the decoding.
    int32_t codePoints = -1;
    EXPECT_EQ(Printable(Decode(tc.name, {tc.in}, &codePoints)), Printable(tc.out))
        << tc.name << ": " << Printable(tc.in);
    EXPECT_EQ(codePoints, tc.codePoints) << tc.name << ": " << Printable(tc.in);
  }
}

TEST(TextEncodingTest, Utf16DecoderSettlesItsByteOrder) {
  const struct {
    string in;
    TextEncodingI* (*expected)();
  } kCases[] = {
      {B("\xFE\xFF\x00\x41"), GetUTF16BETextEncoding},
      {B("\xFF\xFE\x41\x00"), GetUTF16LETextEncoding},
      {B("\x41\x00"), GetUTF16LETextEncoding},
  };
  for (const auto& tc : kCases) {
    std::unique_ptr<TextDecoderI> decoder(GetUTF16TextEncoding()->CreateDecoder());
    EXPECT_EQ(decoder->GetEncoding(), GetUTF16TextEncoding());
    // The result is thrown away on purpose: only the effect on the decoder matters. Sizing has to
    // allow for a mark at the start, yet may not record the byte order it implies; the first
    // Decode does that. Input without a mark, such as 41 00, settles on little-endian.
    decoder->DecodedSize(tc.in.data(), static_cast<uint32_t>(tc.in.size()));
    EXPECT_EQ(decoder->GetEncoding(), GetUTF16TextEncoding()) << "sizing settled the order";
    EXPECT_EQ(DecodePieces(decoder.get(), {tc.in}), "A");
    EXPECT_EQ(decoder->GetEncoding(), tc.expected());
    // Later pieces keep the order; a mark of that order is skipped again.
    EXPECT_EQ(DecodePieces(decoder.get(), {tc.in}), "A");
  }
}

// Each input must give one and the same output however it is cut, including cuts through a byte
// order mark, a 2-byte unit or a surrogate pair. The six-byte FC form makes the decoder hold up to
// five bytes. In E2 82 41 C3 the held E2 82 becomes one U+FFFD when 41 arrives, and the final C3
// is never finished, so it leaves no output.
TEST(TextEncodingTest, DecodesSequencesSplitAcrossPieces) {
  const struct {
    const char* name;
    string in;
    string out;
  } kCases[] = {
      {"utf8", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFC\x84\x80\x80\x80\x80z",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFC\x84\x80\x80\x80\x80z"},
      {"utf8", "\xE2\x82\x41\xC3",
       "\xEF\xBF\xBD"
       "A"},
      {"utf16le", B("\x41\x00\xE9\x00\x3D\xD8\x00\xDE\x00\xDC"),
       "A\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {"utf16be", B("\x00\x41\xD8\x3D\xDE\x00\xD8\x00\x00\x42"),
       "A\xF0\x9F\x98\x80\xEF\xBF\xBD"
       "B"},
      {"utf16", B("\xFE\xFF\x00\x41\xD8\x3D\xDE\x00"), "A\xF0\x9F\x98\x80"},
      {"utf16", B("\xFF\xFE\x41\x00\x3D\xD8\x00\xDE"), "A\xF0\x9F\x98\x80"},
      {"wchar_t", B("\x41\x00\x3D\xD8\x00\xDE\xAC\x20"), "A\xF0\x9F\x98\x80\xE2\x82\xAC"},
      {"system-8", "a\xC3\xA9\xF0\x9F\x98\x80", "a\xC3\xA9\xF0\x9F\x98\x80"},
  };
  for (const auto& tc : kCases) {
    for (const auto& pieces : Splits(tc.in)) {
      int32_t codePoints = 0;
      EXPECT_EQ(Printable(Decode(tc.name, pieces, &codePoints)), Printable(tc.out))
          << tc.name << ", " << pieces.size() << " pieces, first " << Printable(pieces[0]);
    }
  }
}

// The single-byte encodings write "~" for what they lack. The UTF-16 family writes U+FFFD for
// values above U+10FFFF: F4 90 80 80 is 0x110000, one past the limit, while F4 8F BF BF still fits
// as DBFF DFFF. An encoded surrogate such as ED A0 80 passes into UTF-16 as the unit D800 without
// loss, although the UTF-8 decoder replaces it.
TEST(TextEncodingTest, EncodesWithLossFlags) {
  const struct {
    const char* name;
    string in;
    string out;
    bool lost;
  } kCases[] = {
      {"ascii", "abc", "abc", false},
      {"ascii", "\xC3\xA9", "~", true},
      {"ascii", "\xC3\x41", "~A", true},  // malformed input is U+FFFD first
      {"iso-8859-1", "\xC3\xA9", "\xE9", false},
      {"iso-8859-1", "\xE2\x82\xAC", "~", true},
      {"utf16be", "\xF0\x9F\x98\x80", B("\xD8\x3D\xDE\x00"), false},
      {"utf16le", "A", B("A\x00"), false},
      {"utf16", "A", B("A\x00"), false},
      {"utf16be", "\xED\xA0\x80", B("\xD8\x00"), false},  // surrogates pass
      {"utf16be", "\xF8\x88\x80\x80\x80", "\xFF\xFD", true},
      {"wchar_t", "\xF4\x90\x80\x80", "\xFD\xFF", true},
      {"wchar_t", "\xF4\x8F\xBF\xBF", "\xFF\xDB\xFF\xDF", false},
      {"utf8", "\xC3\x41",
       "\xEF\xBF\xBD"
       "A",
       false},  // never a loss
      {"utf8", "\xF8\x88\x80\x80\x80", "\xF8\x88\x80\x80\x80", false},
      {"system-8", "\xC3\xA9", "\xC3\xA9", false},
      {"system-8", "\xF4\x90\x80\x80", "\xEF\xBF\xBD", true},
  };
  for (const auto& tc : kCases) {
    // Starts as the opposite of the expected flag, so a flag that is never written cannot pass by
    // luck.
    bool lost = !tc.lost;
    EXPECT_EQ(Printable(Encode(tc.name, {tc.in}, &lost)), Printable(tc.out))
        << tc.name << ": " << Printable(tc.in);
    EXPECT_EQ(lost, tc.lost) << tc.name << ": " << Printable(tc.in);
  }
}

TEST(TextEncodingTest, EncodesSequencesSplitAcrossPieces) {
  // Holds one character each of one, two, three and four UTF-8 bytes, then a "z". A character the
  // target lacks costs one "~" however many bytes it has and wherever it is cut, so ASCII gives
  // "a~~~z" and not one mark per byte.
  const string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  const struct {
    const char* name;
    string out;
    bool lost;
  } kCases[] = {
      {"utf16be", B("\x00\x61\x00\xE9\x20\xAC\xD8\x3D\xDE\x00\x00\x7A"), false},
      {"wchar_t", B("\x61\x00\xE9\x00\xAC\x20\x3D\xD8\x00\xDE\x7A\x00"), false},
      {"iso-8859-1", "a\xE9~~z", true},
      {"ascii", "a~~~z", true},
      {"utf8", text, false},
      {"system-8", text, false},
  };
  for (const auto& tc : kCases) {
    for (const auto& pieces : Splits(text)) {
      bool lost = !tc.lost;
      EXPECT_EQ(Printable(Encode(tc.name, pieces, &lost)), Printable(tc.out))
          << tc.name << ", " << pieces.size() << " pieces, first " << Printable(pieces[0]);
      EXPECT_EQ(lost, tc.lost) << tc.name;
    }
  }
}

// A character that does not fit whole is left out, and the output ends there. With 3 bytes of
// room, "A" takes one and the euro sign needs three, so only "A" is written. With 5 bytes, the
// "wchar_t" encoder writes "A" in two and stops, since the surrogate pair needs four more and is
// not cut in half.
TEST(TextEncodingTest, OutputNeverPassesCapacity) {
  const struct {
    const char* name;
    bool decoding;
    string in;
    uint32_t capacity;
    string out;
  } kCases[] = {
      {"utf8", true, "A\xE2\x82\xAC", 3, "A"},
      {"ascii", true, "A\x80", 3, "A"},
      {"iso-8859-1", true, "A\xE9", 2, "A"},
      {"utf16le", true, B("A\x00\xAC\x20"), 3, "A"},
      {"wchar_t", true, B("\x3D\xD8\x00\xDE"), 3, ""},
      {"system-8", true, "\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},
      {"utf16be", false, "AB", 3, B("\x00\x41")},  // whole units only
      {"wchar_t", false, "A\xF0\x9F\x98\x80", 5, B("A\x00")},
      {"ascii", false, "abc", 2, "ab"},
      {"utf8", false, "A\xE2\x82\xAC", 3, "A"},
      {"system-8", false, "A\xE2\x82\xAC", 3, "A"},
  };
  for (const auto& tc : kCases) {
    TextEncodingI* encoding = Find(tc.name);
    // The four bytes past the stated capacity are a guard that must still read "####" afterwards.
    // The codecs are called directly here, without sizing first, because the capacity is meant to
    // be too small.
    string buffer(tc.capacity + 4, '#');
    const uint32_t length = static_cast<uint32_t>(tc.in.size());
    uint32_t written;
    if (tc.decoding) {
      std::unique_ptr<TextDecoderI> decoder(encoding->CreateDecoder());
      written = decoder->Decode(tc.in.data(), length, buffer.data(), tc.capacity, nullptr);
    } else {
      std::unique_ptr<TextEncoderI> encoder(encoding->CreateEncoder());
      written = encoder->Encode(tc.in.data(), length, buffer.data(), tc.capacity, nullptr);
    }
    EXPECT_EQ(Printable(buffer.substr(0, written)), Printable(tc.out)) << tc.name;
    EXPECT_EQ(buffer.substr(tc.capacity), "####") << tc.name << ": wrote past capacity";
  }
}

// "system-8" as UTF-8 passes runs of plain ASCII whole: the characters
// around and inside such runs, a NUL among them and a buffer that ends
// inside one come out as they do one character at a time.
TEST(TextEncodingTest, System8KeepsAsciiRunsAndWhatSurroundsThem) {
  // The literal is broken after \x00 because a hex escape takes in every hex digit that follows,
  // so "\x0001234567" would be read as one escape. B keeps the embedded NUL and all that comes
  // after it.
  const string text =
      B("0123456789abcdef\xC3\xA9xyz\x00"
        "01234567\xF4\x90\x80\x80z");
  const string decoded =
      B("0123456789abcdef\xC3\xA9xyz\x00"
        "01234567\xEF\xBF\xBDz");
  for (const auto& pieces : Splits(text)) {
    int32_t codePoints = 0;
    EXPECT_EQ(Printable(Decode("system-8", pieces, &codePoints)), Printable(decoded));
    // 16 characters, one é, "xyz", the NUL, 8 digits, one U+FFFD and "z" make 16 + 1 + 3 + 1 + 8 +
    // 1 + 1 = 31. The replaced value F4 90 80 80 is also the only reason the encoder reports a
    // loss.
    EXPECT_EQ(codePoints, 31);
    bool lost = false;
    EXPECT_EQ(Printable(Encode("system-8", pieces, &lost)), Printable(decoded));
    EXPECT_TRUE(lost);
  }
  // Capacity 5 ends inside the first run, which must then be copied in part. Capacity 17 leaves
  // one byte after the 16 characters, too little for the two bytes of é, so the output stays at
  // 16; 18 is the first capacity that takes it.
  const struct {
    bool decoding;
    uint32_t capacity;
    string out;
  } kCases[] = {
      {true, 5, "01234"},  {true, 17, "0123456789abcdef"},  {true, 18, "0123456789abcdef\xC3\xA9"},
      {false, 5, "01234"}, {false, 17, "0123456789abcdef"}, {false, 18, "0123456789abcdef\xC3\xA9"},
  };
  TextEncodingI* encoding = Find("system-8");
  for (const auto& tc : kCases) {
    string buffer(tc.capacity + 4, '#');
    const auto length = static_cast<uint32_t>(text.size());
    uint32_t written;
    if (tc.decoding) {
      std::unique_ptr<TextDecoderI> decoder(encoding->CreateDecoder());
      written = decoder->Decode(text.data(), length, buffer.data(), tc.capacity, nullptr);
    } else {
      std::unique_ptr<TextEncoderI> encoder(encoding->CreateEncoder());
      written = encoder->Encode(text.data(), length, buffer.data(), tc.capacity, nullptr);
    }
    EXPECT_EQ(Printable(buffer.substr(0, written)), Printable(tc.out)) << tc.capacity;
    EXPECT_EQ(buffer.substr(tc.capacity), "####") << tc.capacity << ": wrote past capacity";
  }
}

TEST(TextEncodingTest, SizingKeepsPendingBytes) {
  std::unique_ptr<TextDecoderI> decoder(GetUTF8TextEncoding()->CreateDecoder());
  char out[8];
  // A lead byte alone produces no output but stays in the decoder. The next call therefore sizes
  // A9 as the end of C3 A9, two bytes, and asking twice must not use up the held byte.
  EXPECT_EQ(decoder->Decode("\xC3", 1, out, sizeof out, nullptr), 0u);
  EXPECT_EQ(decoder->DecodedSize("\xA9", 1), 2u);
  EXPECT_EQ(decoder->DecodedSize("\xA9", 1), 2u);
  int32_t codePoints = 0;
  ASSERT_EQ(decoder->Decode("\xA9", 1, out, sizeof out, &codePoints), 2u);
  EXPECT_EQ(string(out, 2), "\xC3\xA9");
  EXPECT_EQ(codePoints, 1);

  std::unique_ptr<TextEncoderI> encoder(GetUTF16BETextEncoding()->CreateEncoder());
  // The encoder holds bytes in the same way: F0 9F waits, and 98 80 completes U+1F600, which takes
  // two UTF-16 units or four bytes.
  EXPECT_EQ(encoder->Encode("\xF0\x9F", 2, out, sizeof out, nullptr), 0u);
  EXPECT_EQ(encoder->EncodedSize("\x98\x80", 2), 4u);
  ASSERT_EQ(encoder->Encode("\x98\x80", 2, out, sizeof out, nullptr), 4u);
  EXPECT_EQ(string(out, 4), B("\xD8\x3D\xDE\x00"));
}

// The bound is computed from the length alone, so it has to cover the input that grows most. An
// ASCII decoder turns each byte above 0x7F into the three bytes of U+FFFD, so FF FF needs 6. A
// lone surrogate turns two bytes into three.
TEST(TextEncodingTest, MaxDecodedSizeBoundsOnePiece) {
  const struct {
    const char* name;
    string in;
  } kCases[] = {
      {"ascii", "\xFF\xFF"},
      {"iso-8859-1", "\xFF\xFF"},
      {"utf8", "\xFF\xFE\x80"},
      {"utf16le", B("\x00\xDC\x00\xDC")},
      {"wchar_t", B("\x3D\xD8\x00\xDE")},
      {"system-8", "\xFF\xFE"},
  };
  for (const auto& tc : kCases) {
    std::unique_ptr<TextDecoderI> decoder(Find(tc.name)->CreateDecoder());
    const uint32_t length = static_cast<uint32_t>(tc.in.size());
    EXPECT_LE(decoder->DecodedSize(tc.in.data(), length), decoder->MaxDecodedSize(length))
        << tc.name;
  }
  std::unique_ptr<TextDecoderI> decoder(GetSystem8TextEncoding()->CreateDecoder());
  // Any growth factor applied to the largest length would overflow 32 bits. The result stays at
  // the maximum, because a wrapped value would look like a small buffer that is enough.
  EXPECT_EQ(decoder->MaxDecodedSize(0xFFFFFFFFu), 0xFFFFFFFFu);  // saturates
}

TEST(TextEncodingTest, Utf16Helpers) {
  const struct {
    std::u16string units;
    bool swap;
    uint32_t c;
    int advance;
  } kReads[] = {
      {u"A", false, 0x41, 1},
      {std::u16string{0x4100}, true, 0x41, 1},
      {std::u16string{0xD83D, 0xDE00}, false, 0x1F600, 2},
      {std::u16string{0x3DD8, 0x00DE}, true, 0x1F600, 2},
      {std::u16string{0xD83D, 0x0041}, false, 0xFFFD, 1},
      {std::u16string{0xDE00, 0xD83D}, false, 0xFFFD, 1},
      {std::u16string{0xDBFF, 0xDFFF}, false, 0x10FFFF, 2},
  };
  for (const auto& tc : kReads) {
    const char16_t* cursor = tc.units.data();
    // A lone surrogate reads as U+FFFD and moves the cursor by one unit only, so the unit after it
    // is read in its own right: D83D 0041 gives U+FFFD first and leaves "A" for the next call.
    EXPECT_EQ(ReadUTF16CodePoint(&cursor, tc.swap), tc.c);
    EXPECT_EQ(cursor - tc.units.data(), tc.advance);
    // The length is judged by the first unit alone. D800 to DBFF share their top six bits, 0x36
    // after the shift by 10, and give 2; a low surrogate such as DE00 gives 0x37 and so 1. For
    // D83D 0041 the length is thus 2 although the read advances by 1.
    EXPECT_EQ(UTF16SequenceLength(tc.units.data(), tc.swap),
              (tc.swap ? ByteSwap16(tc.units[0]) : tc.units[0]) >> 10 == 0xD800 >> 10 ? 2 : 1);
  }

  const struct {
    uint32_t c;
    bool swap;
    std::u16string units;
  } kWrites[] = {
      {0x41, false, u"A"},
      {0x41, true, std::u16string{0x4100}},
      {0x10000, false, std::u16string{0xD800, 0xDC00}},
      {0x1F600, true, std::u16string{0x3DD8, 0x00DE}},
      {0x10FFFF, false, std::u16string{0xDBFF, 0xDFFF}},
      {0x110000, false, std::u16string{0xFFFD}},
  };
  for (const auto& tc : kWrites) {
    // Two units are the most a single value can need. The swap applies to each unit separately and
    // keeps their order: U+1F600 is D83D DE00 and is stored as 3DD8 00DE.
    char16_t buffer[2];
    char16_t* cursor = buffer;
    WriteUTF16CodePoint(&cursor, tc.c, tc.swap);
    EXPECT_EQ(std::u16string(buffer, cursor - buffer), tc.units) << std::hex << tc.c;
  }
  EXPECT_EQ(UTF16UnitCount(0xFFFF), 1);
  EXPECT_EQ(UTF16UnitCount(0x10000), 2);
  EXPECT_EQ(UTF16UnitCount(0x10FFFF), 2);
  // A value past U+10FFFF counts as one unit because the writer puts the single unit U+FFFD in its
  // place. The count and the writer have to agree, or a size worked out from the count would not
  // match the output.
  EXPECT_EQ(UTF16UnitCount(0x110000), 1);
  EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
}

TEST_F(System8Test, SingleByteCodePage) {
  // The page is set before any codec is created, since a codec uses the page in force when it is
  // made. In CP1252 the euro sign is byte 80 and é is E9. What the page lacks becomes "~" with a
  // loss, and so do surrogates and values above U+10FFFF, where "system-8" as UTF-8 would write
  // U+FFFD for the latter.
  SetSystem8CodePage("CP1252");
  const struct {
    string utf8;
    string bytes;
    bool lost;
  } kEncodes[] = {
      {"a\xE2\x82\xAC\xC3\xA9", "a\x80\xE9", false},
      {"\xE3\x81\x82", "~", true},
      {"\xF4\x90\x80\x80", "~", true},
      {"\xED\xA0\x80", "~", true},
  };
  for (const auto& tc : kEncodes) {
    bool lost = !tc.lost;
    EXPECT_EQ(Printable(Encode("system-8", {tc.utf8}, &lost)), Printable(tc.bytes));
    EXPECT_EQ(lost, tc.lost) << Printable(tc.utf8);
  }
  EXPECT_EQ(Decode("system-8", {"a\x80\xE9"}), "a\xE2\x82\xAC\xC3\xA9");
  EXPECT_EQ(Decode("system-8", {"\x81"}),
            "\xEF\xBF\xBD");  // not in the code page
}

TEST_F(System8Test, DoubleByteCodePage) {
  SetSystem8CodePage("CP932");
  std::unique_ptr<TextDecoderI> probe(GetSystem8TextEncoding()->CreateDecoder());
  // 82 A0 is one hiragana letter in CP932 and takes three bytes in UTF-8 (E3 81 82). Another size
  // means the page is not in effect, so the expectations below would not apply.
  if (probe->DecodedSize("\x82\xA0", 2) != 3) GTEST_SKIP() << "iconv lacks CP932";

  // Hiragana A, "A", the kanji U+4E9C, a half-width katakana.
  const string bytes =
      "\x82\xA0"
      "A"
      "\x88\x9F"
      "\xB1";
  const string text =
      "\xE3\x81\x82"
      "A"
      "\xE4\xBA\x9C"
      "\xEF\xBD\xB1";
  // The six bytes hold four characters of 2, 1, 2 and 1 bytes. Some of the cuts fall between a
  // lead byte and its trail byte, so the decoder has to keep the lead byte until the next piece.
  // The encoder loop below cuts inside the three-byte UTF-8 sequences instead.
  for (const auto& pieces : Splits(bytes)) {
    int32_t codePoints = 0;
    EXPECT_EQ(Printable(Decode("system-8", pieces, &codePoints)), Printable(text))
        << pieces.size() << " pieces, first " << Printable(pieces[0]);
    EXPECT_EQ(codePoints, 4);
  }
  for (const auto& pieces : Splits(text)) {
    bool lost = true;
    EXPECT_EQ(Printable(Encode("system-8", pieces, &lost)), Printable(bytes));
    EXPECT_FALSE(lost);
  }
  // A lead byte with a trail byte the code page does not allow; a lead
  // byte at the very end waits and is dropped with the decoder.
  EXPECT_EQ(Decode("system-8", {"\x82\x20"}), "\xEF\xBF\xBD ");
  EXPECT_EQ(Decode("system-8", {"A\x82"}), "A");
  bool lost = false;
  EXPECT_EQ(Encode("system-8",
                   {"\xC3\xA9"
                    "A"},
                   &lost),
            "~A");
  EXPECT_TRUE(lost);
}

TEST_F(System8Test, UnknownCodePageFallsBackToUtf8) {
  SetSystem8CodePage("NO-SUCH-CODE-PAGE");
  // é stays C3 A9 in both directions only if the codec works as UTF-8; a single-byte page would
  // turn the two bytes into two characters.
  EXPECT_EQ(Decode("system-8", {"\xC3\xA9"}), "\xC3\xA9");
  bool lost = true;
  EXPECT_EQ(Encode("system-8", {"\xC3\xA9"}, &lost), "\xC3\xA9");
  EXPECT_FALSE(lost);
  // The fallback holds for later codecs too.
  EXPECT_EQ(Decode("system-8", {"\xC3\xA9"}), "\xC3\xA9");
}

// A code set that cannot be an ANSI code page (more than one byte a unit,
// or ASCII changed on the way) is UTF-8 instead: text keeps its bytes.
TEST_F(System8Test, ACodeSetThatCannotBeAnAnsiCodePageIsUtf8Instead) {
  const struct {
    const char* name;
    bool usable;
  } rows[] = {
      {"UTF-7", false},     {"UTF-16", false},       {"UTF-16LE", false}, {"UTF-32", false},
      {"UCS-2", false},     {"IBM037", false},       {"nonsense", false}, {"", true},
      {"UTF-8", true},      {"WINDOWS-1252", true},  {"CP1252", true},    {"ISO-8859-1", true},
      {"SHIFT_JIS", false}, {"SJIS", false},         {"JOHAB", false},    {"ISO646-JP", false},
      {"ISO646-KR", false}, {"WINDOWS-1258", false}, {"CP1258", false},   {"ISO-2022-JP", false},
      {"CP932", true},      {"EUC-JP", true},        {"CP949", true},     {"GB18030", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsAnsiCodePage(row.name), row.usable);
    // Only the refused names go on to the fallback check. A usable page other than UTF-8 would
    // encode é as different bytes, so the expectations below would be wrong for it.
    if (row.usable) continue;
    SetSystem8CodePage(row.name);
    bool lost = true;
    EXPECT_EQ(Printable(Encode("system-8", {"Ab\xC3\xA9"}, &lost)), Printable("Ab\xC3\xA9"));
    EXPECT_FALSE(lost);
    int32_t codePoints = 0;
    EXPECT_EQ(Printable(Decode("system-8", {"Ab\xC3\xA9"}, &codePoints)), Printable("Ab\xC3\xA9"));
    EXPECT_EQ(codePoints, 3);
  }
  // The setting is passed over with one warning for its value.
  ASSERT_EQ(setenv("WY_ANSI_CODEPAGE", "UTF-16", 1), 0);
  OsDiagnosticCaptureC told;
  // Asked twice with the same value, yet exactly one message is expected, so the warning must not
  // be repeated on every call. The refused value reads as an empty setting.
  EXPECT_EQ(AnsiCodePageSetting(), "");
  EXPECT_EQ(AnsiCodePageSetting(), "");
  const auto messages = told.Take();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].second.find("WY_ANSI_CODEPAGE='UTF-16'"), std::string::npos);
  ASSERT_EQ(setenv("WY_ANSI_CODEPAGE", "WINDOWS-1252", 1), 0);
  EXPECT_EQ(AnsiCodePageSetting(), "WINDOWS-1252");
  // The environment belongs to the whole process, so the variable is removed before other tests
  // run.
  unsetenv("WY_ANSI_CODEPAGE");
}

// Whatever code set iconv knows is named, the page "system-8" then uses
// gives back every byte of ASCII (paths and names: "\" and "~" too) as it
// is, alone and in one text, both ways, as codecs that work in pieces
// convert it: Shift-JIS and the ISO 646 sets read "\" and "~" as other
// letters, Vietnamese holds each letter back for a mark that may follow,
// and ISO-2022-JP reads ESC as the start of a shift. Such a code set is
// passed over for UTF-8.
TEST_F(System8Test, EveryCodeSetTakenAsTheAnsiCodePageKeepsEveryAsciiByte) {
  const std::vector<string> codeSets = IconvCodeSets();
  if (codeSets.empty()) GTEST_SKIP() << "iconv -l lists no code set here";
  std::vector<string> texts;
  string all;
  // Adds each byte from 01 to 7F as a text of its own, then all 127 in one text. Alone, a byte
  // shows whether it is changed or held back by the converter; together they show whether one byte
  // alters the reading of those after it.
  for (int c = 1; c < 0x80; ++c) {
    texts.emplace_back(1, static_cast<char>(c));
    all += static_cast<char>(c);
  }
  texts.push_back(all);
  texts.push_back("SOFTWARE\\Tessvale Corp\\Tessvale\\Common\\ScriptDir");
  texts.push_back("C:\\PROGRA~1\\Tessvale");
  string changed;
  for (const string& name : codeSets) {
    SetSystem8CodePage(name.c_str());
    for (const string& text : texts) {
      // The same text serves as input and expected output in both directions, because ASCII has
      // the same bytes in UTF-8 and in any page that qualifies.
      bool lost = false;
      const string decoded = Decode("system-8", {text});
      const string encoded = Encode("system-8", {text}, &lost);
      if (decoded != text || encoded != text || lost) {
        // Notes the code set with the first eight bytes of the text that failed, then leaves it
        // after that one failure. Collecting the names lets a single run list every code set that
        // breaks the rule.
        changed += name + " (" + Printable(text.substr(0, 8)) + "), ";
        break;
      }
    }
  }
  EXPECT_EQ(changed, "");
}

TEST_F(System8Test, Utf8CodePageReplacesValuesUtf16CannotCarry) {
  // "utf-8" is accepted here as a code page name, although FindTextEncoding does not know it as an
  // encoding name. The two routes differ for F4 90 80 80, which is 0x110000: "system-8" replaces
  // it with U+FFFD, while "utf8" passes the bytes through.
  SetSystem8CodePage("utf-8");
  EXPECT_EQ(Decode("system-8", {"\xF4\x90\x80\x80"
                                "A"}),
            "\xEF\xBF\xBD"
            "A");
  EXPECT_EQ(Decode("utf8", {"\xF4\x90\x80\x80"}), "\xF4\x90\x80\x80");
}

TEST_F(System8Test, SettingNamesTheCodePageOfANewProcess) {
  // A fresh copy of this test program takes the setting as a program that
  // starts with it does: each codec as the setting stands when it is made,
  // so one made before a program's start-up took the setting out (as
  // another account's) leaves no page behind for the codecs after it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EQ(setenv("WY_ANSI_CODEPAGE", "CP1252", 1), 0);
  // The "threadsafe" style runs the test program again for this block, so no code page set by
  // earlier tests carries over. The exit code tells the steps apart: 1 means the euro sign did not
  // become the CP1252 byte 80, 2 means a codec made after the variable was removed did not use
  // UTF-8, and 0 means both held.
  EXPECT_EXIT(
      {
        InitTextEncodings();
        bool lost = true;
        const bool euro = Encode("system-8", {"\xE2\x82\xAC"}, &lost) == "\x80" && !lost;
        unsetenv("WY_ANSI_CODEPAGE");
        const bool utf8 = Encode("system-8", {"\xE2\x82\xAC"}, &lost) == "\xE2\x82\xAC" && !lost;
        std::exit(euro ? (utf8 ? 0 : 2) : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The child's own unsetenv does not reach this process, so the variable is removed here as well.
  unsetenv("WY_ANSI_CODEPAGE");
}

TEST(TextEncodingTest, OverlongFormsAndEncodedSurrogatesNeverReadAsCharacters) {
  // A check made on the bytes ("no ../ in this name") must not be passed by
  // a second spelling of "/", "." or NUL.
  struct CaseT {
    const char* what;
    std::string in;
    std::string out;
  };
  const std::string bad = "\xEF\xBF\xBD";
  // C0 AF carries the bits of 2F, the slash, in a longer form than needed; each such sequence
  // gives one U+FFFD as a whole. The CESU-8 row spells D83D and DE00 as two three-byte sequences,
  // which must give two replacements and not be joined into U+1F600. The last row shows that
  // characters in their shortest form are left alone.
  const CaseT cases[] = {
      {"2-byte slash", "..\xC0\xAF..\xC0\xAF", ".." + bad + ".." + bad},
      {"3-byte slash", "\xE0\x80\xAF", bad},
      {"4-byte slash", "\xF0\x80\x80\xAF", bad},
      {"2-byte dot", "\xC0\xAE\xC0\xAE/", bad + bad + "/"},
      {"2-byte NUL", std::string("a\xC0\x80z"), "a" + bad + "z"},
      {"CESU-8 pair", "\xED\xA0\xBD\xED\xB8\x80", bad + bad},
      {"lone surrogate", "\xED\xB0\x80", bad},
      {"shortest forms stay", "/\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "/\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
  };
  for (const char* encoding : {"utf8", "system-8"}) {
    for (const CaseT& c : cases) {
      SCOPED_TRACE(std::string(encoding) + ": " + c.what);
      StringC text(c.in.data(), static_cast<int32_t>(c.in.size()), encoding);
      EXPECT_EQ(Printable(text.ToStdString()), Printable(c.out));
      // Had C0 AF been read as a slash, the first row would contain "../" after decoding and the
      // search would find it.
      EXPECT_EQ(text.Find(StringC("../")), -1);
    }
  }
}

}  // namespace

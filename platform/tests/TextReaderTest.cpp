// Text readers and writers: byte order marks, encodings, line ends, long
// lines, read failures, and writing with the writer's own line end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/text/StringC.h"
#include "common/text/TextEncoding.h"
#include "platform/FileNameC.h"
#include "platform/streams/FileStatusCodes.h"
#include "platform/streams/MemoryStreamC.h"
#include "platform/text/StreamReaderC.h"
#include "platform/text/StreamWriterC.h"

namespace {

// Hands out its bytes at most chunk at a time; after failAt bytes (when not
// negative) every read posts an I/O error and fails.
class ScriptedInputC : public InputStreamC {
 public:
  // The default of -1 for failAt means the input never fails and simply ends.
  ScriptedInputC(std::string bytes, size_t chunk, long failAt = -1)
      : bytes_(std::move(bytes)), chunk_(chunk), failAt_(failAt) {}
  int32_t read(void* buffer, int32_t length) override {
    // Checked before anything is delivered, so a failAt of 0 fails the very first read. It also
    // holds for later reads, since the position no longer moves.
    if (failAt_ >= 0 && position_ >= static_cast<size_t>(failAt_)) {
      // The status is kept so that a test can compare the reader's reported failure with the one
      // really posted.
      postedStatus = PostErrnoError(EIO);
      return -1;
    }
    size_t count = std::min({static_cast<size_t>(length), chunk_, bytes_.size() - position_});
    // Stops delivery exactly at failAt. With failAt 7 and chunk 2 the reads give 2, 2, 2 and 1
    // bytes, and the next one fails; without this the last read could deliver a byte past the
    // point of failure.
    if (failAt_ >= 0) count = std::min(count, static_cast<size_t>(failAt_) - position_);
    std::copy_n(bytes_.data() + position_, count, static_cast<char*>(buffer));
    position_ += count;
    return static_cast<int32_t>(count);
  }
  int64_t GetSize() override { return static_cast<int64_t>(bytes_.size()); }

  int32_t postedStatus = 0;

 private:
  std::string bytes_;
  size_t chunk_;
  long failAt_;
  size_t position_ = 0;
};

// Records what is written; writes fail once failWrites is set.
class RecordingOutputC : public OutputStreamC {
 public:
  int32_t write(const void* buffer, int32_t length) override {
    // A failing write records nothing, so bytes holds only what was accepted.
    if (failWrites) return PostErrnoError(ENOSPC);
    bytes.append(static_cast<const char*>(buffer), static_cast<size_t>(length));
    return 0;
  }
  int32_t Flush() override {
    ++flushes;
    return flushStatus;
  }
  int32_t SetSize(int64_t) override { return 0; }
  int32_t Close() override { return closeStatus; }

  std::string bytes;
  bool failWrites = false;
  int flushes = 0;
  // The flush and close statuses are chosen by the test, to see whether the writer passes them on
  // unchanged.
  int32_t flushStatus = 0;
  int32_t closeStatus = 0;
};

// Splits each UTF-16 unit by shifting, so the result does not depend on the machine's byte order:
// U+00E9 becomes E9 00 in little-endian and 00 E9 in big-endian form. Surrogate pairs need no
// special care, as each half is an ordinary unit here.
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out;
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

// Every line up to the end; the status that ended the reading in *end.
std::vector<std::string> ReadLines(TextReaderC& reader, int32_t* end) {
  std::vector<std::string> lines;
  for (;;) {
    StringC line;
    const int32_t status = reader.ReadLine(line);
    if (status != 0) {
      *end = status;
      // A call that yields no line must leave the string empty, whether the text ended or the read
      // failed.
      EXPECT_TRUE(line.IsEmpty());
      return lines;
    }
    lines.push_back(line.ToStdString());
    // Keeps a reader that never reports its end from looping forever. The end status is then left
    // at the caller's 0, which the callers' checks reject.
    if (lines.size() > 100000) return lines;
  }
}

struct DecodeCase {
  const char* what;
  std::string bytes;
  // When true, the reader looks for a known mark and lets it override the encoding; when false,
  // only the given encoding's own mark is skipped.
  bool detect;
  // Null selects the system-8 encoding, for which a UTF-8 mark is ordinary text unless detection
  // is on.
  TextEncodingI* encoding;
  std::vector<std::string> lines;
};

TEST(StreamReaderTest, RecognisesByteOrderMarksAndDecodes) {
  // The last character lies outside the 16-bit range and takes two units, D83D DE00, so one-byte
  // reads cut both single units and the pair.
  const std::string hu16 = Utf16(u"h\u00E9\r\nx\U0001F600", false);
  const std::string hu16be = Utf16(u"h\u00E9\r\nx\U0001F600", true);
  const std::vector<DecodeCase> cases = {
      {"utf-8 mark found",
       "\xEF\xBB\xBF"
       "abc",
       true,
       nullptr,
       {"abc"}},
      {"utf-8 mark is text to system-8",
       "\xEF\xBB\xBF"
       "abc",
       false,
       nullptr,
       {"\xEF\xBB\xBF"
        "abc"}},
      {"utf-8 preamble skipped",
       "\xEF\xBB\xBF"
       "abc",
       false,
       GetUTF8TextEncoding(),
       {"abc"}},
      {"utf-8 without its mark", "abc", false, GetUTF8TextEncoding(), {"abc"}},
      {"utf-16le mark beats the given encoding",
       "\xFF\xFE" + hu16,
       true,
       GetUTF8TextEncoding(),
       {"h\xC3\xA9", "x\xF0\x9F\x98\x80"}},
      {"utf-16be mark", "\xFE\xFF" + hu16be, true, nullptr, {"h\xC3\xA9", "x\xF0\x9F\x98\x80"}},
      {"utf-16le preamble",
       "\xFF\xFE" + hu16,
       false,
       GetUTF16LETextEncoding(),
       {"h\xC3\xA9", "x\xF0\x9F\x98\x80"}},
      {"no mark keeps the encoding",
       hu16be,
       true,
       GetUTF16BETextEncoding(),
       {"h\xC3\xA9", "x\xF0\x9F\x98\x80"}},
      {"only a mark", "\xEF\xBB\xBF", true, nullptr, {}},
      {"empty", "", true, nullptr, {}},
  };
  for (const DecodeCase& c : cases) {
    // One byte a read cuts every sequence and makes the mark arrive in
    // pieces.
    for (size_t chunk : {size_t{1}, size_t{1024}}) {
      SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
      // The last argument hands the input over to the reader, which is why it is allocated here
      // and not deleted.
      StreamReaderC reader(new ScriptedInputC(c.bytes, chunk), c.detect, c.encoding, true);
      int32_t end = 0;
      EXPECT_EQ(ReadLines(reader, &end), c.lines);
      EXPECT_EQ(end, kStatusEndOfText);
      // Reaching the end is not an error: ReadLine returns its own end status while the reader's
      // status stays 0.
      EXPECT_EQ(reader.GetStatus(), 0);
    }
  }
}

TEST(StreamReaderTest, System8WithoutMarkUsesTheCodePage) {
  SetSystem8CodePage("CP1252");
  {
    // In this code page E9 is U+00E9 and 80 is the euro sign, so the expected lines are their
    // UTF-8 forms. Detection is on but finds no mark, which leaves the code page to decide.
    StreamReaderC reader(new ScriptedInputC("caf\xE9\r\n\x80", 1024), true, nullptr, true);
    int32_t end = 0;
    EXPECT_EQ(ReadLines(reader, &end), (std::vector<std::string>{"caf\xC3\xA9", "\xE2\x82\xAC"}));
    EXPECT_EQ(end, kStatusEndOfText);
  }
  // The code page is set outside the reader and outlives it, so it has to be put back for later
  // tests; the system-8 case of the writer test expects U+00E9 to come out as C3 A9.
  SetSystem8CodePage(nullptr);
}

struct LineCase {
  const char* what;
  std::string text;
  std::vector<std::string> lines;
};

TEST(StreamReaderTest, SplitsLinesAtEveryLineEnd) {
  const std::string x127(127, 'x');
  // 127 code points but 254 bytes: the same block boundary is hit only if the block is counted in
  // code points, so this row covers text where the two counts differ.
  std::string e127;
  for (int i = 0; i < 127; ++i) e127 += "\xC3\xA9";
  const std::vector<LineCase> cases = {
      {"mixed", "a\r\nb\rc\n\nd", {"a", "b", "c", "", "d"}},
      {"last line ended", "x\n", {"x"}},
      {"lone line end", "\r\n", {""}},
      {"two carriage returns", "a\r\rb", {"a", "", "b"}},
      {"nothing", "", {}},
      // The CR ends one block of 128 code points, the LF starts the next.
      {"pair across blocks", x127 + "\r\ny", {x127, "y"}},
      {"pair across blocks, two-byte text", e127 + "\r\ny", {e127, "y"}},
      {"lone CR ending a block", x127 + "\rz", {x127, "z"}},
      {"CR last of the text", x127 + "\r", {x127}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    StreamReaderC reader(new ScriptedInputC(c.text, 1024), false, GetUTF8TextEncoding(), true);
    int32_t end = 0;
    // A line end closes a line and does not open another, so "x\n" is one line and not two, while
    // "\r\n" alone is one empty line.
    EXPECT_EQ(ReadLines(reader, &end), c.lines);
    EXPECT_EQ(end, kStatusEndOfText);
  }
}

TEST(StreamReaderTest, VeryLongLinesKeepEveryCodePoint) {
  // Each repeat has characters of one, two, three and four bytes, 10 bytes in all, so a line is
  // 500,000 bytes long. Full reads of 4096 bytes cut sequences: the second ends at byte 8192, two
  // bytes into a repeat and between the two bytes of U+00E9.
  std::string longLine;
  for (int i = 0; i < 50000; ++i) longLine += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::string text = longLine + "\r\n" + longLine + "\nz";
  for (TextEncodingI* encoding : {GetUTF8TextEncoding(), GetUTF16LETextEncoding()}) {
    std::string bytes = text;
    if (encoding == GetUTF16LETextEncoding()) {
      StringC wide = StringC::FromUtf8(text);
      char16_t* units = wide.ToWide();
      // The units are copied into a string of their own before the wide buffer is given back to
      // the StringC that made it.
      bytes = Utf16(std::u16string(units), false);
      wide.FreeWide(units);
    }
    StreamReaderC reader(new ScriptedInputC(bytes, 4096), false, encoding, true);
    int32_t end = 0;
    const std::vector<std::string> lines = ReadLines(reader, &end);
    ASSERT_EQ(lines.size(), 3u);
    // Compared as a plain condition, so a failure does not print two strings of half a megabyte.
    EXPECT_TRUE(lines[0] == longLine);
    EXPECT_TRUE(lines[1] == longLine);
    EXPECT_EQ(lines[2], "z");
    EXPECT_EQ(end, kStatusEndOfText);
  }
}

TEST(StreamReaderTest, ReadCharPutBackAndReadAll) {
  // With three bytes a read, the first read ends after the first byte of the four-byte character,
  // which must be kept until the rest arrives.
  StreamReaderC reader(new ScriptedInputC("\xC3\xA9\xF0\x9F\x98\x80"
                                          "a\nrest\r\nend",
                                          3),
                       false, GetUTF8TextEncoding(), true);
  EXPECT_EQ(reader.ReadChar(), 0xE9);
  EXPECT_EQ(reader.ReadChar(), 0x1F600);
  // The count is in code points, and a line end is returned as it stands instead of being removed.
  // The caller owns the returned string.
  std::unique_ptr<StringC> two(reader.Read(2));
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->ToStdString(), "a\n");
  // The text goes in front of what is still unread, so the next line read starts again at "a" and
  // takes the line end with it.
  reader.PutBack(*two);
  std::unique_ptr<StringC> line(reader.ReadLineText());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->ToStdString(), "a");
  StringC all;
  // ReadAll keeps the CR LF pair unchanged, unlike the line functions, which drop line ends.
  EXPECT_EQ(reader.ReadAll(all).ToStdString(), "rest\r\nend");
  // At the end ReadChar gives -1 and Read gives null; after Close, ReadChar still answers -1.
  EXPECT_EQ(reader.ReadChar(), -1);
  EXPECT_EQ(reader.Read(1), nullptr);
  EXPECT_EQ(reader.Close(), 0);
  EXPECT_EQ(reader.ReadChar(), -1);
}

// A failed read must never look like the end of a complete text.
TEST(StreamReaderTest, ReadFailureIsReportedNotTakenForTheEnd) {
  struct FailCase {
    const char* what;
    std::string bytes;
    long failAt;
    std::vector<std::string> lines;
  };
  // In the second case "two" has been delivered when the read fails, but it is not returned as a
  // line, since its remainder is unknown. In the third the failure comes after one byte of the
  // mark and must not turn that byte into text.
  const std::vector<FailCase> cases = {
      {"at once", "abc\n", 0, {}},
      {"inside the last line", "one\ntwo", 7, {"one"}},
      {"inside the mark",
       "\xEF\xBB\xBF"
       "x",
       1,
       {}},
      {"after a complete line", "one\n", 4, {"one"}},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The reader owns the input, but this pointer stays valid for the checks because the reader
    // lives until the end of the loop body.
    auto* input = new ScriptedInputC(c.bytes, 2, c.failAt);
    StreamReaderC reader(input, true, nullptr, true);
    int32_t end = 0;
    EXPECT_EQ(ReadLines(reader, &end), c.lines);
    // Failures are negative and equal to the status the input posted, so a caller can tell them
    // from the end of the text.
    EXPECT_LT(end, 0);
    EXPECT_EQ(end, input->postedStatus);
    EXPECT_EQ(reader.GetStatus(), end);
    StringC line;
    EXPECT_EQ(reader.ReadLine(line), end) << "the failure stays";
  }
  // The text has 12 bytes and the input fails after 11, one byte short of complete.
  auto* input = new ScriptedInputC("complete?\nno", 2, 11);
  StreamReaderC reader(input, false, nullptr, true);
  StringC all("stale");
  // Neither the 11 bytes already read nor the string's former content may remain, or a partial
  // text could pass for a whole one.
  EXPECT_TRUE(reader.ReadAll(all).IsEmpty());
  EXPECT_EQ(reader.GetStatus(), input->postedStatus);
}

TEST(StreamReaderTest, OpenTextReaderReadsAFile) {
  // A writable array, because mkstemp replaces the X characters in place.
  char path[] = "/tmp/wytextXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string bytes = "\xFE\xFF" + Utf16(u"first\r\nsecond", true);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);

  std::unique_ptr<StreamReaderC> reader(
      OpenTextReader(FileNameC(StringC::FromUtf8(path)), true, nullptr, 0, false));
  ASSERT_NE(reader, nullptr);
  int32_t end = 0;
  EXPECT_EQ(ReadLines(*reader, &end), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(end, kStatusEndOfText);
  EXPECT_EQ(reader->Close(), 0);
  // Besides cleaning up, this sets up the last check: opening the now missing file has to return
  // null, not a reader that is empty.
  unlink(path);

  EXPECT_EQ(OpenTextReader(FileNameC(StringC::FromUtf8(path)), true, nullptr, 0, false), nullptr);
}

struct LineEndCase {
  const char* lineEnd;
  const char* text;
  const char* written;
};

// CR, LF and CR LF each count as one line end. Thus "\r\r\n\n" holds three, a CR, a pair and an
// LF, and becomes three CR LF pairs; treating the pair as two would give four.
TEST(StreamWriterTest, MakesEveryLineEndTheWritersOwn) {
  const std::vector<LineEndCase> cases = {
      {"\r\n", "x\ny", "x\r\ny"},
      {"\r\n", "x\ry", "x\r\ny"},
      {"\r\n", "a\r\nb\rc\nd", "a\r\nb\r\nc\r\nd"},
      {"\r\n", "\r\r\n\n", "\r\n\r\n\r\n"},
      {"\r\n", "no line end", "no line end"},
      {"\n", "a\r\nb\rc\n", "a\nb\nc\n"},
  };
  for (const LineEndCase& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingOutputC output;
    StreamWriterC writer(&output, GetUTF8TextEncoding(), false, false);
    // CR LF is what the writer uses when nothing is set, so those cases run on the default and
    // only the others call SetLineEnd.
    if (std::string(c.lineEnd) != "\r\n") writer.SetLineEnd(StringC::FromUtf8(c.lineEnd));
    EXPECT_EQ(writer.Write(StringC::FromUtf8(c.text)), 0);
    EXPECT_EQ(output.bytes, c.written);
  }
}

TEST(StreamWriterTest, MarkPrecedesTheFirstTextWrittenOnly) {
  struct MarkCase {
    TextEncodingI* encoding;
    // The UTF-16 rows are built with an explicit length of 6, because their text contains zero
    // bytes that would end a plain literal early.
    std::string written;
  };
  const std::vector<MarkCase> cases = {
      {GetUTF16LETextEncoding(), std::string("\xFF\xFE"
                                             "a\0\xE9\0",
                                             6)},
      {GetUTF16BETextEncoding(), std::string("\xFE\xFF\0a\0\xE9", 6)},
      {GetUTF8TextEncoding(),
       "\xEF\xBB\xBF"
       "a\xC3\xA9"},
      {GetSystem8TextEncoding(), "a\xC3\xA9"},  // no mark of its own
  };
  for (const MarkCase& c : cases) {
    RecordingOutputC output;
    StreamWriterC writer(&output, c.encoding, true, false);
    EXPECT_EQ(writer.GetEncoding(), c.encoding);
    // The empty write must not use up the mark either: it still has to come before "a" in the next
    // call.
    EXPECT_EQ(writer.Write(StringC()), 0);
    EXPECT_TRUE(output.bytes.empty()) << "an empty text writes no mark";
    EXPECT_EQ(writer.Write(StringC::FromUtf8("a")), 0);
    // A second text shows that the mark is not repeated, since the expected bytes have it only at
    // the front.
    EXPECT_EQ(writer.Write(StringC::FromUtf8("\xC3\xA9")), 0);
    EXPECT_EQ(output.bytes, c.written);
  }
}

TEST(StreamWriterTest, ReportsStreamStatuses) {
  RecordingOutputC output;
  // Two different nonzero values, so a status passed on from the wrong call would be noticed.
  output.flushStatus = 5;
  output.closeStatus = 7;
  {
    StreamWriterC writer(&output, nullptr, false, false);
    output.failWrites = true;
    const int32_t status = writer.Write(StringC::FromUtf8("x"));
    EXPECT_LT(status, 0);
    // The stream accepts writes again from here, so the refusal after Close can only come from the
    // writer itself.
    output.failWrites = false;
    EXPECT_EQ(writer.Flush(), 5);
    EXPECT_EQ(writer.Close(), 0) << "a stream it does not own is not closed";
    // 0x80070006 is Win32 error 6, invalid handle: a closed writer refuses text although the
    // stream it was given is still open.
    EXPECT_EQ(writer.Write(StringC::FromUtf8("x")), static_cast<int32_t>(0x80070006));
  }
  auto* owned = new RecordingOutputC();
  owned->closeStatus = 7;
  StreamWriterC writer(owned, nullptr, false, true);
  // Here the writer owns the stream, so Close reaches it and returns its status 7, where the
  // writer above returned 0.
  EXPECT_EQ(writer.Close(), 7);
}

TEST(StreamWriterTest, WrittenTextReadsBackTheSame) {
  for (TextEncodingI* encoding :
       {GetUTF8TextEncoding(), GetUTF16LETextEncoding(), GetUTF16BETextEncoding()}) {
    auto* memory = new MemoryStreamC(0);
    // The writer leaves the stream alone and the reader below takes ownership, so it is deleted
    // once.
    StreamWriterC writer(memory, encoding, true, false);
    ASSERT_EQ(writer.Write(StringC::FromUtf8("caf\xC3\xA9\n\xF0\x9F\x98\x80")), 0);
    // The second text begins with a CR, so the line end that closes the second line arrives in a
    // separate write.
    ASSERT_EQ(writer.Write(StringC::FromUtf8("\rlast")), 0);
    // Writing leaves the position at the end; without going back, the reader would find neither
    // the mark nor the text.
    ASSERT_EQ(memory->Seek(0, kSeekFromStart), 0);
    // No encoding is given, so the reader has to recognise it from the mark the writer put in
    // front.
    StreamReaderC reader(memory, true, nullptr, true);
    int32_t end = 0;
    EXPECT_EQ(ReadLines(reader, &end),
              (std::vector<std::string>{"caf\xC3\xA9", "\xF0\x9F\x98\x80", "last"}));
    EXPECT_EQ(end, kStatusEndOfText);
  }
}

}  // namespace

// Byte streams: the memory stream's growth and gaps, file streams in each
// open mode (with the posted failures), replacement on close, and copying
// between streams.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "platform/streams/FileStatusCodes.h"
#include "platform/streams/FileStreamC.h"
#include "platform/streams/MemoryStreamC.h"
#include "platform/tests/FileTree.h"

namespace {

// The codes posted to the thread's error buffer since the fixture began.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The error buffer is shared by all code running in the thread, so entries older than this
    // test may already be in it.
    errors_ = getErrBuf(2);
    ASSERT_NE(errors_, nullptr);
    // PostedCodes and TearDown both work from this mark: entries with an occurrence at or above it
    // belong to the current test.
    mark_ = errors_->GetMark();
  }
  // Rolls back whatever the test left posted, so the next fixture does not start on top of it.
  void TearDown() override { errors_->RecoverTo(mark_); }

  // Returns the codes in posting order and then drops them, so a call reports only what was posted
  // since the call before. A bare call whose result is ignored therefore serves to discard
  // expected codes before the next check.
  std::vector<uint32_t> PostedCodes() {
    std::vector<uint32_t> codes;
    for (int32_t i = 0; i < errors_->Count(); ++i) {
      ErrEntryI* entry = errors_->GetEntry(static_cast<uint32_t>(i));
      // Entries below the mark were posted before the test and are skipped rather than reported.
      if (entry != nullptr && entry->GetOccurrence() >= mark_) codes.push_back(entry->GetCode());
    }
    errors_->RecoverTo(mark_);
    return codes;
  }

  ErrBufI* errors_ = nullptr;
  uint32_t mark_ = 0;
  FileTreeC tree_;
};

using Codes = std::vector<uint32_t>;

TEST_F(StreamTest, MemoryStreamGrowsAndFillsGapsWithZeros) {
  MemoryStreamC stream(4);
  const char ten[] = "0123456789";
  ASSERT_EQ(stream.write(ten, 10), 0);
  EXPECT_EQ(stream.GetSize(), 10);
  EXPECT_EQ(stream.GetCapacity(), 16u);  // 10 * 3 / 2 + 1

  // Seeking past the end succeeds and changes only the position. The write that follows creates
  // the gap, bytes 10 to 19, and puts its byte at 20, which gives size 21.
  EXPECT_EQ(stream.Seek(20, kSeekFromStart), 20);
  ASSERT_EQ(stream.write("x", 1), 0);
  EXPECT_EQ(stream.GetSize(), 21);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(stream.GetBuffer()[i], 0) << i;

  char back[32] = {};
  EXPECT_EQ(stream.Seek(8, kSeekFromStart), 8);
  // The four bytes from position 8 are "89" and two zeros of the gap, so the position ends at 12
  // and only the first two are compared as text.
  EXPECT_EQ(stream.read(back, 4), 4);
  EXPECT_EQ(std::string(back, 2), "89");
  EXPECT_EQ(stream.GetPosition(), 12);
  EXPECT_EQ(stream.Seek(0, kSeekFromEnd), 21);
  EXPECT_EQ(stream.read(back, 4), 0) << "at the end";
  EXPECT_TRUE(PostedCodes().empty());

  // A target before the start fails and posts a code, while an unknown origin fails with the same
  // -1 but silently.
  EXPECT_EQ(stream.Seek(-1, kSeekFromStart), -1);
  EXPECT_EQ(PostedCodes(), Codes{0xE0CB000Au});
  EXPECT_EQ(stream.Seek(0, 7), -1);
  EXPECT_TRUE(PostedCodes().empty()) << "an unknown origin posts nothing";

  // A shrink leaves no stale bytes behind a later growth.
  ASSERT_EQ(stream.SetSize(5), 0);
  // Bytes 5 to 7 held "567" before the shrink; growing back to 8 has to show zeros there.
  ASSERT_EQ(stream.SetSize(8), 0);
  EXPECT_EQ(std::memcmp(stream.GetBuffer(), "01234\0\0\0", 8), 0);
}

// Each case starts with 4096 bytes of capacity. Size 100 is under half of it, so the buffer is cut
// to exactly 100; size 3000 is over half, so the capacity stays at 4096.
TEST_F(StreamTest, MemoryStreamShrinksOnlyLargeBuffersHalved) {
  struct CaseT {
    int64_t size;
    uint32_t capacity;
  } const kCases[] = {{100, 100}, {3000, 4096}, {0, 0}};
  for (const CaseT& c : kCases) {
    MemoryStreamC stream(4096);
    ASSERT_EQ(stream.SetSize(c.size), 0);
    EXPECT_EQ(stream.GetCapacity(), c.capacity) << c.size;
    EXPECT_EQ(stream.GetSize(), c.size);
    // Size 0 releases the whole capacity, yet the stream must not be mistaken for a closed one.
    EXPECT_TRUE(stream.IsOpen()) << "an empty buffer is still a buffer";
  }
  MemoryStreamC small(100);
  ASSERT_EQ(small.SetSize(10), 0);
  EXPECT_EQ(small.GetCapacity(), 100u) << "1024 bytes or less never shrink";
}

// Closing twice succeeds and posts nothing. Afterwards read, Seek and GetSize return -1, while
// write and SetSize return the very code they post.
TEST_F(StreamTest, ClosedMemoryStreamRefusesEverything) {
  MemoryStreamC stream(8);
  EXPECT_EQ(stream.Close(), 0);
  EXPECT_EQ(stream.Close(), 0);
  char byte = 0;
  EXPECT_EQ(stream.read(&byte, 1), -1);
  EXPECT_EQ(stream.write(&byte, 1), static_cast<int32_t>(0xE0CB0008));
  EXPECT_EQ(stream.Seek(0, kSeekFromStart), -1);
  EXPECT_EQ(stream.GetSize(), -1);
  EXPECT_EQ(stream.SetSize(1), static_cast<int32_t>(0xE0CB000B));
  // One code for each refused call, in the order of the calls: read, write, Seek, GetSize,
  // SetSize.
  EXPECT_EQ(PostedCodes(),
            (Codes{0xE0CB0006u, 0xE0CB0008u, 0xE0CB0007u, 0xE0CB0005u, 0xE0CB000Bu}));
}

// An input that hands out a fixed number of bytes, then fails or ends.
class ScriptedInputC : public InputStreamC {
 public:
  ScriptedInputC(int64_t bytes, bool failAtEnd) : left_(bytes), failAtEnd_(failAtEnd) {}
  int32_t read(void* buffer, int32_t length) override {
    // The requested length is recorded, not the delivered one, so a test can see how the caller
    // splits its copy.
    reads.push_back(length);
    if (left_ == 0) {
      if (!failAtEnd_) return 0;
      // Win32 error 5 is access denied; it comes back to the caller of WriteFrom as 0x80070005.
      PostWin32Error(5);
      return -1;
    }
    // The last read may be shorter than asked: with 100 bytes left and 1024 requested it delivers
    // 100, and the next call ends or fails.
    int32_t count = left_ < length ? static_cast<int32_t>(left_) : length;
    std::memset(buffer, 'z', static_cast<size_t>(count));
    left_ -= count;
    return count;
  }
  // The size is reported as unavailable, so a copy that succeeds cannot have depended on it.
  int64_t GetSize() override { return -1; }
  std::vector<int32_t> reads;

 private:
  int64_t left_;
  bool failAtEnd_;
};

TEST_F(StreamTest, WriteFromCopiesInBlocksAndReportsFailures) {
  ScriptedInputC limited(5000, false);
  MemoryStreamC target(0);
  // The second argument limits the bytes copied; 0, used further down, copies until the input
  // ends.
  EXPECT_EQ(target.WriteFrom(&limited, 1500), 0);
  EXPECT_EQ(target.GetSize(), 1500);
  // The second request is cut to what is still wanted, 1500 - 1024 = 476, so no byte beyond the
  // limit is taken from the input.
  EXPECT_EQ(limited.reads, (std::vector<int32_t>{1024, 476}));

  ScriptedInputC whole(3000, false);
  MemoryStreamC all(0);
  // Append returns the target stream itself, not a status.
  EXPECT_EQ(all.Append(&whole), &all);
  EXPECT_EQ(all.GetSize(), 3000);

  // A read failure is not success: the input's own code comes back.
  ScriptedInputC failing(100, true);
  MemoryStreamC partial(0);
  EXPECT_EQ(partial.WriteFrom(&failing, 0), static_cast<int32_t>(0x80070005));
  // What arrived before the failure stays in the target; the copy is not undone.
  EXPECT_EQ(partial.GetSize(), 100);
  PostedCodes();

  ScriptedInputC source(10, false);
  MemoryStreamC closed(0);
  closed.Close();
  // The write's own code 0xE0CB0008 is posted first, but the caller gets the code of the copy,
  // which is posted after it.
  EXPECT_EQ(closed.WriteFrom(&source, 0), static_cast<int32_t>(0xE0CB0015));
  EXPECT_EQ(PostedCodes(), (Codes{0xE0CB0008u, 0xE0CB0015u}));
}

TEST_F(StreamTest, OpenModesCreateTruncateAndRefuse) {
  ASSERT_TRUE(tree_.Valid());
  tree_.WriteFile("existing", "old contents");
  FileNameC existing = tree_.Name("existing");

  std::unique_ptr<FileStreamC> none(
      OpenFileStream(existing, kOpenCreateNew, kAccessWrite, 0, false));
  EXPECT_EQ(none, nullptr);
  // A failed open posts two entries: the system's reason first, here Win32 error 80 (the file
  // exists), then the stream's own code.
  EXPECT_EQ(PostedCodes(), (Codes{0x80070050u, 0xE0CB0010u}));

  // Append mode without write access is refused as a bad combination, although the file exists and
  // could be read.
  none.reset(OpenFileStream(existing, kOpenAppend, kAccessRead, 0, false));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(PostedCodes(), Codes{0xE0CB0009u}) << "no Win32 entry before it";

  none.reset(OpenFileStream(tree_.Name("missing"), kOpenExisting, kAccessRead, 0, false));
  EXPECT_EQ(none, nullptr);
  // The entry has to be examined before PostedCodes runs, because that call drops it from the
  // buffer.
  ErrEntryI* last = errors_->GetEntry(static_cast<uint32_t>(errors_->Count() - 1));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetSeverity(), 4);
  EXPECT_EQ(
      last->GetText().ToStdString(),
      "Failed to open file '" + tree_.Name("missing").GetNormalizedName().ToStdString() + "'");
  EXPECT_EQ(PostedCodes(), (Codes{0x80070002u, 0xE0CB0010u}));

  tree_.MakeDirectory("folder");
  none.reset(OpenFileStream(tree_.Name("folder"), kOpenExisting, kAccessRead, 0, false));
  EXPECT_EQ(none, nullptr);
  // Opening a folder as a file is reported as access denied, not as missing.
  EXPECT_EQ(PostedCodes(), (Codes{0x80070005u, 0xE0CB0010u}));

  // A FIFO without a writer opens at once and reads as empty.
  ASSERT_EQ(mkfifo(tree_.Path("fifo").c_str(), 0600), 0);
  none.reset(OpenFileStream(tree_.Name("fifo"), kOpenExisting, kAccessRead, 0, false));
  ASSERT_NE(none, nullptr);
  char nothing = 0;
  EXPECT_EQ(none->read(&nothing, 1), 0);
  none.reset();

  std::unique_ptr<FileStreamC> fresh(
      OpenFileStream(tree_.Name("fresh"), kOpenCreateNew, kAccessWrite, 0, false));
  ASSERT_NE(fresh, nullptr);
  // A newly created file is readable and writable by its owner alone.
  EXPECT_EQ(tree_.Mode("fresh"), 0600u);
  char byte = 0;
  // The stream was opened for writing only, so reading fails although the file is there.
  EXPECT_EQ(fresh->read(&byte, 1), -1);
  EXPECT_EQ(PostedCodes(), Codes{0xE0CB0006u});
  EXPECT_EQ(fresh->Close(), 0);
  EXPECT_EQ(fresh->Close(), 0) << "closing twice is harmless";
  EXPECT_EQ(fresh->write("x", 1), static_cast<int32_t>(0xE0CB0008));
  PostedCodes();

  std::unique_ptr<FileStreamC> truncated(
      OpenFileStream(existing, kOpenTruncateExisting, kAccessWrite, 0, false));
  ASSERT_NE(truncated, nullptr);
  // The old contents are gone as soon as the stream is open, before anything is written or closed.
  EXPECT_EQ(truncated->GetSize(), 0);
}

// The file does not exist at first, so append mode also creates it. Each write must land at the
// current end of the file: if the second stream wrote at its own starting offset 0, it would
// overwrite "one,".
TEST_F(StreamTest, AppendStreamsBothWriteAtTheEnd) {
  FileNameC log = tree_.Name("log");
  std::unique_ptr<FileStreamC> first(OpenFileStream(log, kOpenAppend, kAccessWrite, 3, false));
  std::unique_ptr<FileStreamC> second(OpenFileStream(log, kOpenAppend, kAccessWrite, 3, false));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(first->write("one,", 4), 0);
  ASSERT_EQ(second->write("two,", 4), 0);
  // The first stream last stopped at offset 4, but the file is 8 bytes long by now; the text must
  // go to 8.
  ASSERT_EQ(first->write("three", 5), 0);
  first.reset();
  second.reset();
  EXPECT_EQ(tree_.ReadFile("log"), "one,two,three");
}

TEST_F(StreamTest, SetSizeKeepsThePosition) {
  std::unique_ptr<FileStreamC> stream(
      OpenFileStream(tree_.Name("sized"), kOpenAlways, kAccessRead | kAccessWrite, 0, false));
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->write("abc", 3), 0);
  ASSERT_EQ(stream->SetSize(100), 0);
  EXPECT_EQ(stream->GetSize(), 100);
  EXPECT_EQ(stream->GetPosition(), 3);
  ASSERT_EQ(stream->SetSize(2), 0);
  // The position may lie beyond the end: after the cut to 2 bytes it is still 3.
  EXPECT_EQ(stream->GetPosition(), 3);
  EXPECT_EQ(stream->Flush(), 0);

  std::unique_ptr<FileStreamC> reader(
      OpenFileStream(tree_.Name("sized"), kOpenExisting, kAccessRead, 0, false));
  ASSERT_NE(reader, nullptr);
  // Changing the size needs write access, whereas Flush on a read-only stream succeeds and posts
  // nothing.
  EXPECT_EQ(reader->SetSize(0), static_cast<int32_t>(0xE0CB000B));
  EXPECT_EQ(reader->Flush(), 0);
  EXPECT_EQ(PostedCodes(), Codes{0xE0CB000Bu});
}

TEST_F(StreamTest, CreateAlwaysReplacesTheFileWholeOnClose) {
  tree_.WriteFile("doc", "old document");
  chmod(tree_.Path("doc").c_str(), 0640);
  std::unique_ptr<FileStreamC> stream(
      OpenFileStream(tree_.Name("doc"), kOpenCreateAlways, kAccessWrite, 0, false));
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->write("new", 3), 0);
  EXPECT_EQ(tree_.ReadFile("doc"), "old document") << "readers see the old file until Close";
  EXPECT_EQ(stream->Close(), 0);
  EXPECT_EQ(tree_.ReadFile("doc"), "new");
  EXPECT_EQ(tree_.Mode("doc"), 0640u) << "the replaced file's permissions stay";

  // Nothing but the document is left in the folder.
  std::unique_ptr<FileStreamC> again(
      OpenFileStream(tree_.Name("doc"), kOpenCreateAlways, kAccessWrite, 0, false));
  ASSERT_NE(again, nullptr);
  // Destroying the stream without an explicit Close still completes the replacement, even though
  // nothing was written.
  again.reset();
  EXPECT_EQ(tree_.ReadFile("doc"), "") << "an empty rewrite empties the file";
  EXPECT_TRUE(PostedCodes().empty());

  // A read-only file is not replaced, whoever runs the agent.
  tree_.WriteFile("locked", "keep");
  chmod(tree_.Path("locked").c_str(), 0444);
  std::unique_ptr<FileStreamC> refused(
      OpenFileStream(tree_.Name("locked"), kOpenCreateAlways, kAccessWrite, 0, false));
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(PostedCodes(), (Codes{0x80070005u, 0xE0CB0010u}));
  EXPECT_EQ(tree_.ReadFile("locked"), "keep");
}

TEST_F(StreamTest, FileStreamsCopyThroughWriteFrom) {
  std::string payload(5000, '\0');
  // Since 7 and 256 share no factor, the values run through all 256 bytes before repeating, zeros
  // and line ends included; a copy that treated the data as text would show.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  tree_.WriteFile("source", payload);
  std::unique_ptr<FileStreamC> input(
      OpenFileStream(tree_.Name("source"), kOpenExisting, kAccessRead, 1, false));
  std::unique_ptr<FileStreamC> output(
      OpenFileStream(tree_.Name("copy"), kOpenCreateAlways, kAccessWrite, 0, false));
  ASSERT_NE(input, nullptr);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(input->GetSize(), 5000);
  EXPECT_EQ(output->WriteFrom(input.get(), 0), 0);
  // The copy takes its final name only when the output closes, so this has to come before the file
  // is read back.
  output.reset();
  EXPECT_EQ(tree_.ReadFile("copy"), payload);
}

}  // namespace

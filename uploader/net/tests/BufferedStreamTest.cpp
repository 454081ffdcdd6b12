// The buffered stream over a stream in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "uploader/net/streams/BufferedStreamC.h"
#include "uploader/net/tests/NetTestSupport.h"

namespace {

using nettest::MemStreamC;

// Runs the buffered stream over an in-memory stream and checks what each read, write and readiness
// test gives. The cases follow the data both ways: bytes come out of the inner stream line by line
// until raw mode is set, and written bytes stay in the buffer until a flush. Read() cuts its
// string to the count returned, so the end gives "" while a negative count gives "<error>" and
// can't pass for it.
std::string Read(BufferedStreamC* stream, int64_t length) {
  std::string out(static_cast<size_t>(length), '\0');
  int64_t count = stream->read(out.data(), length);
  out.resize(count > 0 ? static_cast<size_t>(count) : 0);
  return count < 0 ? "<error>" : out;
}

class BufferedStreamTest : public nettest::NetTest {};

// A read ends at a line feed or at the length asked for, whichever comes first: 600 bytes without
// a line feed come as 512 and 88, and "ab\n" read two bytes at a time gives "ab", then "\n" alone.
TEST_F(BufferedStreamTest, LineModeHandsOutOneLinePerRead) {
  struct CaseT {
    const char* name;
    std::string data;
    int64_t length;
    std::vector<std::string> reads;
  } cases[] = {
      {"status, header, empty line",
       "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n",
       512,
       {"HTTP/1.0 200 OK\r\n", "Server: x\r\n", "\r\n", ""}},
      {"last line without line feed", "one\ntwo", 512, {"one\n", "two", ""}},
      {"long line in pieces",
       std::string(600, 'a'),
       512,
       {std::string(512, 'a'), std::string(88, 'a'), ""}},
      {"short reads", "ab\ncd\n", 2, {"ab", "\n", "cd", "\n", ""}},
  };
  for (const CaseT& c : cases) {
    auto* stream = new BufferedStreamC(new MemStreamC(c.data), 512, nullptr);
    for (const std::string& expected : c.reads)
      EXPECT_EQ(Read(stream, c.length), expected) << c.name;
    stream->Destroy();
  }
}

TEST_F(BufferedStreamTest, ReadableWhenALineOrHalfTheBufferIsThere) {
  struct CaseT {
    size_t bytes;
    bool readable;
  } cases[] = {{600, true}, {100, false}};
  for (const CaseT& c : cases) {
    auto* inner = new MemStreamC(std::string(c.bytes, 'x'));
    auto* stream = new BufferedStreamC(inner, 512, nullptr);
    // 600 bytes fill more than half of 1024 and are handed out; 100 wait
    // for more data or the end.
    EXPECT_EQ(stream->Readable(), c.readable) << c.bytes;
    // Readable() is no precondition for reading: the 100 bytes come out although it has just
    // answered false.
    EXPECT_EQ(Read(stream, 1024), std::string(c.bytes, 'x'));
    stream->Destroy();
  }
}

TEST_F(BufferedStreamTest, RawModeReadsPastLineFeedsAndThenDirectly) {
  // The 12 makes the first fill end inside the data: "status\r\n" is 8 bytes and "body" 4, so
  // "\nmore\n" is still in the inner stream when raw mode begins.
  auto* inner = new MemStreamC("status\r\nbody\nmore\n", 12);
  auto* stream = new BufferedStreamC(inner, 512, nullptr);
  EXPECT_EQ(Read(stream, 512), "status\r\n");
  (void)stream->SetParam(kParamRawMode, "true");
  EXPECT_TRUE(stream->RawMode());
  EXPECT_EQ(Read(stream, 512), "body");  // the rest of the buffer
  // Counted once the buffer is drained, so the next read has to cost exactly one read of the inner
  // stream.
  int before = inner->reads;
  EXPECT_EQ(Read(stream, 512), "\nmore\n");
  EXPECT_EQ(inner->reads, before + 1);
  EXPECT_EQ(Read(stream, 512), "");
  EXPECT_EQ(Read(stream, 512), "");
  stream->Destroy();
}

TEST_F(BufferedStreamTest, WritesWaitForAFlushAndGrowTheBuffer) {
  auto* inner = new MemStreamC("");
  auto* stream = new BufferedStreamC(inner, 512, nullptr);
  EXPECT_EQ(stream->write("abc", 3), 3);
  EXPECT_EQ(inner->written, "");
  std::string big(2000, 'z');
  EXPECT_EQ(stream->write(big.data(), 2000), 2000);
  // Twice the 2000 bytes of the second write, not twice the 2003 bytes now waiting.
  EXPECT_EQ(stream->WriteCapacity(), 4000);
  EXPECT_EQ(inner->written, "");
  stream->flush();
  EXPECT_EQ(inner->written, "abc" + big);
  EXPECT_EQ(stream->WriteCapacity(), 4000);
  EXPECT_EQ(Read(stream, 1000), "");
  EXPECT_EQ(stream->ReadCapacity(), 2000) << "a read grows the buffer to twice its length";
  stream->Destroy();
}

}  // namespace

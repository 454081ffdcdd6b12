// The stream layer's shared functions, file streams and HTTP dates.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "os/status/StatusCodes.h"
#include "platform/net/StreamRegistryC.h"
#include "tests/support/TempTreeC.h"
#include "uploader/net/streams/FileC.h"
#include "uploader/net/streams/StreamC.h"
#include "uploader/net/url/HTTPDate.h"

namespace {

// Drives the stream layer with tables of inputs and expected results: hex dumps, masked headers
// and errno codes first, then streams over real files, then dates in both directions. The function
// tests need no setup, while the file tests share a fixture that starts the stream registry before
// each test and ends it afterwards. Streams are made with new and given back through Destroy, also
// after a failed open, because the error stays on the object. An input file reports its answer to
// a watcher, so that test compares the recorded events as well as the bytes read.
TEST(HexDumpTest, LinesAndFillers) {
  const char bytes[] = "GET / HTTP/1.0\r\nab\x01 ";
  std::string dump = HexDump(bytes, 20);
  std::string first = "0000: 47 45 54 20 2f 20 48 54 54 50 2f 31 2e 30 0d 0a | GET / HTTP/1.0  ";
  // The twelve missing bytes take three blanks each, which keeps the bar in the same column as on
  // a full line. The control byte 0x01 shows as a blank, just like the real space after it.
  std::string second =
      "0010: 61 62 01 20 " + std::string(12 * 3, ' ') + "| ab  " + std::string(12, ' ');
  EXPECT_EQ(dump, first + "\n" + second);
  // Zero bytes give an empty text, not null, and exactly 16 bytes end without a line break.
  EXPECT_STREQ(HexDump(bytes, 0), "");
  EXPECT_EQ(std::string(HexDump(bytes, 16)), first);
}

TEST(HexDumpTest, SecretsAreMaskedBeforeTracing) {
  // A mask is as long as the value it hides: "Basic " and twelve characters give 18 stars, so the
  // scheme word goes too. Names match in either case but only whole, which leaves
  // Authorization-Info readable.
  struct CaseT {
    const char* in;
    const char* out;
  } cases[] = {
      {"Authorization: Basic dXNlcjpwdw==\r\nHost: a\r\n",
       "Authorization: ******************\r\nHost: a\r\n"},
      {"proxy-authorization: Basic eHk=\r\n", "proxy-authorization: **********\r\n"},
      {"USER bob\r\nPASS secret\r\n", "USER bob\r\nPASS ******\r\n"},
      {"Authorization-Info: x\r\n", "Authorization-Info: x\r\n"},
  };
  for (const CaseT& c : cases) {
    const std::string masked = MaskNetSecrets(c.in, static_cast<int64_t>(strlen(c.in)));
    EXPECT_STREQ(masked.c_str(), c.out) << c.in;
  }
}

TEST(ErrnoToHresultTest, Table) {
  // An errno of 0 still gives a failure code, and a negative value passes through unchanged, so -7
  // comes back as 0xFFFFFFF9.
  struct CaseT {
    int error;
    uint32_t code;
  } cases[] = {{EACCES, 0x80070005u}, {0, 0xE05003E9u}, {-7, static_cast<uint32_t>(-7)}};
  for (const CaseT& c : cases) {
    // The function takes no argument and reads errno, so nothing that could change it may stand
    // between these two lines.
    errno = c.error;
    EXPECT_EQ(static_cast<uint32_t>(ErrnoToHRESULT()), c.code) << c.error;
  }
}

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The delay is set before the registry starts. If the start fails, the fatal assertion keeps
    // the test body from running, but TearDown still does.
    StreamRegistryC::SetRestartDelay(0);
    ASSERT_TRUE(StreamRegistryC::Initialise(50, nullptr));
  }
  void TearDown() override { StreamRegistryC::Terminate(); }
  TempTreeC tree_;
};

TEST_F(FileStreamTest, CreatedFileModeIgnoresUmask) {
  // With the mask at 0 the kernel strips no bits, so group and other bits missing from the result
  // were dropped by the stream itself: 0x1B6 is octal 0666 and ends as 0600.
  mode_t old = umask(0);
  struct CaseT {
    int32_t mode;
    mode_t expected;
  } cases[] = {{0x1B6, 0600}, {0x180, 0600}, {0x100, 0400}};
  int n = 0;
  for (const CaseT& c : cases) {
    // Each row needs a new name, since a mode only takes effect when the file is created. In the
    // 0400 row the write still works, because the descriptor was opened together with the
    // creation.
    std::string name = tree_.Root() + "/f" + std::to_string(n++);
    auto* file = new FileC(name.c_str(), c.mode, true, nullptr);
    EXPECT_EQ(file->GetError(), 0);
    EXPECT_EQ(file->write("abc", 3), 3);
    file->Destroy();
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.expected) << std::hex << c.mode;
    EXPECT_EQ(st.st_size, 3);
  }
  // The mask belongs to the whole process, so it is put back for the tests that follow.
  umask(old);
}

TEST_F(FileStreamTest, DashAndMissingFilesCarryTheOpenError) {
  auto* dash = new FileC("-", 0, false, nullptr);
  EXPECT_EQ(dash->Descriptor(), -1);
  EXPECT_EQ(static_cast<uint32_t>(dash->GetError()), 0x80070057u);
  dash->Destroy();
  // The escapes leave two backslashes before the name; the open must still end as file not found.
  std::string missing = tree_.Root() + "\\\\nothing";
  auto* file = new FileC(missing.c_str(), 0, false, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(file->GetError()), 0x80070002u);
  file->Destroy();
}

// Records what an input file announces.
class RecorderC : public StreamWatcherC {
 public:
  void Notify(EventStreamC* /*stream*/, int event, long value) override {
    events += std::to_string(event) + ":" + std::to_string(value) + " ";
  }
  // 0x61 is 64 + 32 + 1, the three event numbers that appear in the expected texts below.
  int GetWatchMask(EventStreamC* /*stream*/) override { return 0x61; }
  std::string events;
};

TEST_F(FileStreamTest, InputFileAnswersLikeAGet) {
  std::string name = tree_.Root() + "/in.txt";
  tree_.WriteFile("in.txt", "0123456789");
  struct timeval times[2] = {{784111777, 0}, {784111777, 0}};  // Sun, 06 Nov 1994 08:49:37 GMT
  ASSERT_EQ(utimes(name.c_str(), times), 0);
  // A date equal to or later than the file's gives 304 and no body; one second earlier gives 200
  // and the content. An offset of 4 skips "0123" and adds the event 64:13, while the status stays
  // 200.
  struct CaseT {
    const char* since;
    uint32_t offset;
    const char* events;
    const char* body;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 0, "1:304 64:20 32:0 ", ""},
      {"Mon, 07 Nov 1994 08:49:37 GMT", 0, "1:304 64:20 32:0 ", ""},
      {"Sun, 06 Nov 1994 08:49:36 GMT", 0, "1:200 64:20 64:4 ", "0123456789"},
      {nullptr, 0, "1:200 64:20 64:4 ", "0123456789"},
      {nullptr, 4, "1:200 64:20 64:4 64:13 ", "456789"},
  };
  for (const CaseT& c : cases) {
    RecorderC recorder;
    auto* file = new InputFileC(name.c_str(), nullptr);
    // Watcher, date and offset are in place before the read, since the recorded status depends on
    // them.
    file->SetWatcher(&recorder);
    EXPECT_EQ(file->GetLength(), 10);
    if (c.since != nullptr) (void)file->SetParam(kParamLastModified, c.since);
    // The range is passed as the address of a 32-bit number, not as text.
    if (c.offset != 0) (void)file->SetParam(kParamRange, reinterpret_cast<const char*>(&c.offset));
    char buffer[32] = {};
    int64_t got = file->read(buffer, sizeof buffer);
    // A failed read returns a negative count, which must not turn into a huge unsigned length.
    std::string body(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    EXPECT_EQ(recorder.events, c.events) << (c.since ? c.since : "-") << c.offset;
    EXPECT_EQ(body, c.body);
    // Reading this parameter gives the file's own date, whatever condition was set under the same
    // number.
    EXPECT_STREQ(file->GetParam(kParamLastModified, 0), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(file->write("x", 1), -1);
    EXPECT_EQ(static_cast<uint32_t>(file->GetError()), 0xE0500007u);
    // The recorder is a local of this round, so it is detached before the stream goes.
    file->SetWatcher(nullptr);
    file->Destroy();
  }
}

TEST(HttpDateTest, Reading) {
  // Month and day names are read in either case, but the dashed and the asctime forms are refused.
  // The weekday is not checked against the date: 1 January 1601 was a Monday, yet "Sat" is
  // accepted.
  struct CaseT {
    const char* text;
    const char* iso;  // null: not a date
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37"},
      {"sun, 06 NOV 1994 08:49:37 GMT", "1994-11-06T08:49:37"},
      {"Sunday, 06-Nov-94 08:49:37 GMT", nullptr},
      {"Sun Nov  6 08:49:37 1994", nullptr},
      {"Sun, 06 Foo 1994 08:49:37 GMT", nullptr},
      {"Sun, 06 Nov 1994", nullptr},
      // Years a file time cannot hold are no date; those it can but the
      // time stamp cannot stop at its last count.
      {"Sun, 06 Nov 1600 08:49:37 GMT", nullptr},
      {"Sun, 06 Nov 30828 08:49:37 GMT", nullptr},
      {"Sun, 06 Nov -2147483648 08:49:37 GMT", nullptr},
      {"Sun, 06 Nov 2147483647 08:49:37 GMT", nullptr},
      {"Sat, 01 Jan 1601 00:00:00 GMT", "1601-01-01T00:00:00"},
      {"Tue, 01 Jan 2923 00:00:00 GMT", "2923-01-01T00:00:00"},
      {"Mon, 31 Dec 30827 23:59:59 GMT", "2923-10-08"},
      {"Sun, 2147483647 Nov 2000 2147483647:2147483647:2147483647 GMT", "2923-10-08"},
      // A day past what an int holds (read as a large negative one): the
      // count stops at its first, whose time of day is still within a day.
      {"Sun, 88888888806 NOv 1994 28:49:3\x1d GMT", "-2922-"},
      {nullptr, nullptr},
  };
  for (const CaseT& c : cases) {
    // The parser hands over a new object or null, and the smart pointer frees it.
    std::unique_ptr<TimeStampC> stamp(ParseHTTPDate(c.text));
    if (c.iso == nullptr) {
      EXPECT_EQ(stamp, nullptr) << (c.text ? c.text : "null");
      continue;
    }
    ASSERT_NE(stamp, nullptr) << c.text;
    EXPECT_FALSE(stamp->IsLocal());
    char iso[32];
    snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d", stamp->GetYear(), stamp->GetMonth(),
             stamp->GetDay(), stamp->GetHour(), stamp->GetMinute(), stamp->GetSecond());
    // A prefix names the year alone.
    EXPECT_EQ(std::string(iso).substr(0, strlen(c.iso)), c.iso);
  }
}

TEST(HttpDateTest, Writing) {
  // Year 99 is taken literally and padded to 0099. 30 February 2019 runs two days past the 28th
  // and becomes 2 March, with the weekday of the resulting date.
  struct CaseT {
    int year, month, day, hour, minute, second;
    const char* text;
  } cases[] = {
      {1994, 11, 6, 8, 49, 37, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {99, 1, 2, 3, 4, 5, "Fri, 02 Jan 0099 03:04:05 GMT"},
      {2019, 2, 30, 0, 0, 0, "Sat, 02 Mar 2019 00:00:00 GMT"},
  };
  for (const CaseT& c : cases) {
    TimeStampC stamp = MakeTimeStamp(c.year, c.month, c.day, c.hour, c.minute, c.second, false);
    const std::optional<std::string> text = FormatHTTPDate(&stamp);
    EXPECT_STREQ(text.value_or("").c_str(), c.text);
  }
  // A null stamp gives no value at all, which differs from an empty text.
  EXPECT_EQ(FormatHTTPDate(nullptr), std::nullopt);
}

}  // namespace

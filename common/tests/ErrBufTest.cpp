// The per-thread error buffer: entries and their message parts, marks and
// roll-back, reports, reference counting, release at thread end, and the
// trace events offered for each addition, roll-back and report.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/text/ArgListC.h"
#include "common/trace/TracerI.h"
#include "common/vrdcmn/ErrBufImplC.h"
#include "common/vrdcmn/Vrdcmn.h"

namespace {

StringC S(const char* text) { return StringC(text, "utf8"); }
std::string U(const StringC& text) { return text.ToStdString(); }

// Answers the level query for the variables switched on and records what
// it prints, formatted as the real tracer would.
class RecordingTracerC : public TracerI {
 public:
  // Names are listed here without the level prefix, as in "Error/Report/Fatal/1/2".
  std::set<std::string> on;
  // Names are kept as they were asked for, prefix included, in the order of the queries.
  std::vector<std::string> queried;
  std::vector<std::string> lines;

  virtual ~RecordingTracerC() = default;
  int32_t Initialize(const char*, const char*, const char*) override { return 0; }
  void* Reserved1() override { return nullptr; }
  TraceDefaultConsumerI* GetDefaultConsumer() override { return nullptr; }
  void Reserved2() override {}
  // Besides returning the level, it leaves the caller a pointer to one of the two cells below. A
  // filled cache is not looked up again by Print, so a later change to the set of switched-on
  // names does not reach it, and the tracer must outlive the cache.
  uint32_t GetLevel(const char* name, int** cache) override {
    queried.emplace_back(name);
    int* cell = on.count(WithoutLevel(name)) != 0 ? &onCell_ : &offCell_;
    if (cache != nullptr) *cache = cell;
    return static_cast<uint32_t>(*cell);
  }
  bool Print(const char* name, int** cache, const char* format, ArgListC args) override {
    if (cache == nullptr) return false;
    // An empty cache is filled through GetLevel, so a first Print without an earlier query also
    // adds a name to the queried list.
    if (*cache == nullptr) GetLevel(name, cache);
    if (**cache == 0) return false;
    lines.push_back(U(StringC::Format(StringC(format, "system-8"), args)));
    return true;
  }
  bool Enter(const char*, int**) override { return false; }
  void Leave() override {}
  bool AddToCounter(const char*, TraceValuesT**, long) override { return false; }
  bool SubtractFromCounter(const char*, TraceValuesT**, long) override { return false; }
  bool StartTimer(const char*, TraceValuesT**) override { return false; }
  void StopTimer(const char*, TraceValuesT**) override {}
  bool QueryCounter(const char*, TraceValuesT**, long*, int64_t*, int64_t*) override {
    return false;
  }

 private:
  // The level prefix ("0," or "0") is not part of a variable's name.
  static std::string WithoutLevel(const char* name) {
    std::string text(name);
    // One digit goes first and then one comma, so "0,Error/Report" and "0Error/Report" both become
    // "Error/Report". A second digit would stay in the name.
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') text.erase(0, 1);
    if (!text.empty() && text[0] == ',') text.erase(0, 1);
    return text;
  }

  // These are members, not locals, because GetLevel gives out their addresses.
  int onCell_ = 1;
  int offCell_ = 0;
};

// A buffer owned by the test; its last Release deletes it.
struct OwnedBufferT {
  // The second argument is the occurrence number that the first entry gets, which lets a test
  // start close to the wrap-around.
  explicit OwnedBufferT(TracerI* tracer = nullptr, uint32_t first = 1)
      : buffer(new ErrBufImplC(tracer, first)) {}
  ~OwnedBufferT() { buffer->Release(); }
  ErrBufImplC* operator->() const { return buffer; }
  ErrBufImplC* buffer;
};

// Lists the occurrence numbers in index order, so a test can see both which entries are left and
// how they are ordered.
std::vector<uint32_t> Occurrences(ErrBufI* buffer) {
  std::vector<uint32_t> numbers;
  for (int32_t i = 0; i < buffer->Count(); ++i) {
    numbers.push_back(buffer->GetEntry(static_cast<uint32_t>(i))->GetOccurrence());
  }
  return numbers;
}

TEST(ErrEntry, SplitsTheMessageAtU0001) {
  // Some messages are written as two literals because a hex escape takes every hex digit that
  // follows: "\x01c" would be the single character 0x1C, not U+0001 and a "c".
  struct CaseT {
    const char* message;
    const char* problem;
    const char* reason;
    const char* solution;
    // GetText joins the parts with line breaks. An empty reason adds no blank line, so "a",
    // nothing, "c" gives "a\nc", but an empty problem keeps its break, so a lone reason gives
    // "\nr". Whatever follows a third U+0001 is dropped.
    const char* text;
  } cases[] = {
      {"all problem", "all problem", "", "", "all problem"},
      {"p\x01r", "p", "r", "", "p\nr"},
      {"a\x01\x01"
       "c",
       "a", "", "c", "a\nc"},
      {"p\x01r\x01s", "p", "r", "s", "p\nr\ns"},
      {"p\x01r\x01s\x01"
       "dropped",
       "p", "r", "s", "p\nr\ns"},
      {"p\x01r\x01s\x01"
       "x\x01y",
       "p", "r", "s", "p\nr\ns"},
      {"\x01r\x01", "", "r", "", "\nr"},
      {"", "", "", "", ""},
      {"\xC3\xA9t\xC3\xA9\x01\xE2\x82\xAC", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "",
       "\xC3\xA9t\xC3\xA9\n\xE2\x82\xAC"},
  };
  for (const CaseT& c : cases) {
    ErrEntryC entry(0xE0CB0002u, S(c.message), 3, 7);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(U(entry.GetProblem()), c.problem);
    EXPECT_EQ(U(entry.GetReason()), c.reason);
    EXPECT_EQ(U(entry.GetSolution()), c.solution);
    EXPECT_EQ(U(entry.GetText()), c.text);
  }
  ErrEntryC entry(0x80070005u, S("x"), 3, 7);
  EXPECT_EQ(entry.GetCode(), 0x80070005u);
  EXPECT_EQ(entry.GetOccurrence(), 7u);
  entry.SetSeverity(5);
  EXPECT_EQ(entry.GetSeverity(), 5);
}

TEST(ErrBuf, ANewThreadStartsAtMarkOneAndNumbersItsEntries) {
  std::vector<uint32_t> marks;
  std::vector<uint32_t> numbers;
  // The main thread's buffer may already have been used by other tests; a new thread is sure to
  // start with a fresh one. The join comes before the vectors are read, so they need no lock.
  std::thread([&] {
    ErrBufI* buffer = getErrBuf(2);
    marks.push_back(buffer->GetMark());
    buffer->Add(0xE0010001u, 4, S("one"));
    buffer->Add(0xE0010002u, 3, S("two"));
    marks.push_back(buffer->GetMark());
    numbers = Occurrences(buffer);
  }).join();
  // The mark is the number the next entry will get: 1 at first, then 3 once the two additions have
  // taken 1 and 2.
  EXPECT_EQ(marks, (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2}));
}

TEST(ErrBuf, EachThreadHasItsOwnBufferFreedWhenItEnds) {
  ErrBufI* mine = getErrBuf(2);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(getErrBuf(2), mine);
  int32_t before = mine->Count();

  ErrBufI* theirs = nullptr;
  std::thread([&] {
    theirs = getErrBuf(2);
    // Both entries are left in place, so the end of the thread has to free them along with the
    // buffer.
    theirs->Add(0xE0010001u, 4, S("left behind\x01when\x01the thread ends"));
    theirs->Add(0xE0010002u, 3, S("and another"));
  }).join();  // the leak checker fails the run if the buffer outlives its thread
  // After the join this pointer is only compared, never followed, as its buffer is gone.
  EXPECT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(mine->Count(), before) << "another thread's entries stay out of this buffer";

  std::thread([] {}).join();  // a thread that never asked has nothing to release
}

TEST(ErrBuf, RecoverToRemovesOnlyEntriesAtOrAfterTheMark) {
  struct CaseT {
    const char* name;
    int markAfter;  // additions made before the mark is taken; -1: mark 1
    std::vector<uint32_t> left;
  } cases[] = {
      {"mark between additions", 2, {1, 2}},
      {"mark one", -1, {}},
      {"mark after all additions", 3, {1, 2, 3}},
      {"mark before all additions", 0, {}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedBufferT buffer;
    // Numbering starts at 1 here, so a mark that stays at 1 rolls back everything.
    uint32_t mark = 1;
    for (int i = 0; i < 3; ++i) {
      // The mark is taken just before addition i. For markAfter 2, entries 1 and 2 exist, the mark
      // is 3, and entry 3 follows; rolling back to 3 removes that one and leaves {1, 2}.
      if (i == c.markAfter) mark = buffer->GetMark();
      buffer->Add(0xE0CB0001u + static_cast<uint32_t>(i), 4, S("entry"));
    }
    // The loop ends before i reaches 3, so the mark after all additions, 4, has to be taken here.
    if (c.markAfter == 3) mark = buffer->GetMark();
    buffer->RecoverTo(mark);
    EXPECT_EQ(Occurrences(buffer.buffer), c.left);
    EXPECT_GE(buffer->GetMark(), 4u) << "the counter never goes back";
  }
}

TEST(ErrBuf, RecoverToKeepsOlderEntriesLyingBetweenRemovedOnes) {
  // Occurrence numbers wrap past 0xFFFFFFFF, so an entry numbered 0 sits
  // after entries with high numbers; marks compare unsigned.
  OwnedBufferT buffer(nullptr, 0xFFFFFFFEu);
  for (int i = 0; i < 4; ++i) buffer->Add(0xE0CB0001u, 4, S("entry"));
  ASSERT_EQ(Occurrences(buffer.buffer), (std::vector<uint32_t>{0xFFFFFFFEu, 0xFFFFFFFFu, 0u, 1u}));
  // Compared unsigned, 0xFFFFFFFE, 0xFFFFFFFF and 1 are all at or above the mark 1 and go, while 0
  // is below it and stays. A signed comparison would take the two high numbers for -2 and -1 and
  // keep them, and a removal that stopped at the first older entry would miss the last one.
  buffer->RecoverTo(1);
  EXPECT_EQ(Occurrences(buffer.buffer), (std::vector<uint32_t>{0u}));
}

TEST(ErrBuf, TakeReportJoinsTextsGivesTheHighestSeverityAndEmpties) {
  OwnedBufferT buffer;
  // Starting at -1 shows that an empty buffer still writes a severity, namely 0.
  int32_t severity = -1;
  EXPECT_EQ(U(buffer->TakeReport(&severity)), "");
  EXPECT_EQ(severity, 0);

  buffer->Add(0xE0CB0002u, 3,
              S("first\x01"
                "because\x01"
                "fix it"));
  buffer->Add(0xE0CB0003u, 4, S("second"));
  buffer->Add(0xE0CB0004u, 2, S("third"));
  // The entries come oldest first, each as its GetText, with a line break between them. The
  // severity is the highest of 3, 4 and 2, not that of the last entry.
  EXPECT_EQ(U(buffer->TakeReport(&severity)), "first\nbecause\nfix it\nsecond\nthird");
  EXPECT_EQ(severity, 4);
  EXPECT_EQ(buffer->Count(), 0);
  EXPECT_EQ(buffer->GetEntry(0), nullptr);

  buffer->Add(0xE0CB0002u, 5, S("no severity wanted"));
  EXPECT_EQ(U(buffer->TakeReport(nullptr)), "no severity wanted");
  EXPECT_EQ(buffer->Count(), 0);
  // Four entries were added in all, so the next number is 5: taking a report empties the buffer
  // but does not restart the numbering.
  EXPECT_EQ(buffer->GetMark(), 5u);
}

TEST(ErrBuf, GetEntryAndDeleteEntryIgnoreOutOfRangeIndexes) {
  OwnedBufferT buffer;
  for (const char* text : {"a", "b", "c"}) buffer->Add(0xE0CB0001u, 4, S(text));
  // With three entries the valid indexes are 0 to 2, so 3 is the first one out of range.
  EXPECT_EQ(buffer->GetEntry(3), nullptr);
  buffer->DeleteEntry(3);
  EXPECT_EQ(buffer->Count(), 3);
  buffer->DeleteEntry(1);
  ASSERT_EQ(buffer->Count(), 2);
  EXPECT_EQ(U(buffer->GetEntry(0)->GetProblem()), "a");
  EXPECT_EQ(U(buffer->GetEntry(1)->GetProblem()), "c") << "later entries move down";
  buffer->DeleteEntry(0);
  buffer->DeleteEntry(0);
  EXPECT_EQ(buffer->Count(), 0);
  // Deleting from an empty buffer must change nothing, and the addition after it shows that the
  // buffer still works.
  buffer->DeleteEntry(0);
  buffer->Add(0xE0CB0001u, 4, S("again"));
  EXPECT_EQ(buffer->Count(), 1);
}

TEST(ErrBuf, ReportEmptiesTheBuffer) {
  OwnedBufferT buffer;
  buffer->Add(0xE0CB0001u, 4, S("a"));
  buffer->Add(0xE0CB0002u, 4, S("b"));
  buffer->Report();
  EXPECT_EQ(buffer->Count(), 0);
  // A second report finds no entries and has to cope with that.
  buffer->Report();
  EXPECT_EQ(buffer->Count(), 0);
}

TEST(ErrBuf, ReferencesKeepTheBufferUntilTheLastRelease) {
  // The new buffer starts with one reference, held by its creator. AddRef makes two, the first
  // Release leaves one, and the second deletes the buffer, after which the pointer must not be
  // used.
  auto* buffer = new ErrBufImplC();
  buffer->Add(0xE0CB0001u, 4, S("kept"));
  EXPECT_EQ(buffer->AddRef(), 0) << "AddRef returns 0, not the count";
  EXPECT_EQ(buffer->Release(), 0);
  EXPECT_EQ(buffer->Count(), 1) << "still alive after the first release";
  EXPECT_EQ(buffer->Release(), 0);  // deletes it and its entry; the leak check sees any loss
}

// Records the order in which entries are destroyed.
class OrderedEntryC : public ErrEntryC {
 public:
  OrderedEntryC(uint32_t number, std::vector<uint32_t>* log)
      : ErrEntryC(0, StringC(), 0, number), log_(log) {}
  // The base part still exists while this body runs, so the occurrence number can be read here.
  ~OrderedEntryC() override { log_->push_back(GetOccurrence()); }

 private:
  std::vector<uint32_t>* log_;
};

TEST(ErrEntryArray, DeletesEntriesNewestFirstAndIgnoresNull) {
  // Declared outside the block because the entries write to it from their destructors when the
  // array goes.
  std::vector<uint32_t> log;
  {
    ErrEntryArrayC entries;
    entries.InsertObjectAt(0, new OrderedEntryC(1, &log));
    entries.InsertObjectAt(1, nullptr);
    entries.InsertObjectAt(2, new OrderedEntryC(2, &log));
    entries.InsertObjectAt(3, new OrderedEntryC(3, &log));
    // The array holds 1, null, 2, 3. Removing the null item logs nothing and moves 2 down to index
    // 1, so the second DeleteAt(1) destroys entry 2.
    entries.DeleteAt(1);  // the null item
    entries.DeleteAt(1);
    EXPECT_EQ(log, (std::vector<uint32_t>{2}));
    EXPECT_EQ(entries.Count(), 2u);
  }
  // Entries 1 and 3 were left, and the array's destructor took them from the end: 3, then 1.
  EXPECT_EQ(log, (std::vector<uint32_t>{2, 3, 1}));
}

TEST(ErrTrace, PrintedTextOfAMessage) {
  // A message without U+0001 is printed bare, otherwise each part gets its label. A reason counts
  // only when a second U+0001 ends it: "p", U+0001, "r" gives just the problem, and a lone
  // unfinished reason gives nothing.
  struct CaseT {
    const char* message;
    const char* printed;
  } cases[] = {
      {"plain text", "plain text"},
      {"p\x01r\x01s", "Problem: p, Reason: r, Solution: s"},
      {"a\x01\x01"
       "c",
       "Problem: a, Solution: c"},
      {"\x01r\x01s", "Reason: r, Solution: s"},
      {"\x01\x01s", "Solution: s"},
      {"p\x01r", "Problem: p"},
      {"\x01r", ""},
      {"p\x01r\x01s\x01"
       "dropped",
       "Problem: p, Reason: r, Solution: s"},
  };
  for (const CaseT& c : cases) {
    EXPECT_EQ(U(ErrTraceText(S(c.message))), c.printed) << c.message;
  }
}

TEST(ErrTrace, SeverityNames) {
  const char* names[] = {"None", "Monitor", "Information", "Warning", "Error", "Fatal"};
  // The position in the list is the severity number, from 0 for None to 5 for Fatal.
  for (int32_t s = 0; s < 6; ++s) EXPECT_STREQ(ErrSeverityName(s), names[s]);
  EXPECT_STREQ(ErrSeverityName(6), "Unknown");
  EXPECT_STREQ(ErrSeverityName(-1), "Unknown");
}

TEST(ErrTrace, EventsAskForTheirVariableAndPrintWhenItIsOn) {
  RecordingTracerC tracer;
  // A variable's name is made of the event, the severity name, the set and the message number.
  // Code 0xE0C90005 has set 0xC9, which is 201, and message 5; with severity 4 its addition asks
  // for "Error/Occurrence/Error/201/5".
  tracer.on = {"Error/Occurrence/Error/201/5", "Error/Recovery/Warning/203/2",
               "Error/Report/Error/7/5"};
  // The buffer keeps a pointer to the tracer, so it is declared after it and destroyed before it.
  OwnedBufferT buffer(&tracer);

  buffer->Add(0xE0C90005u, 4,
              S("a\x01\x01"
                "c"));
  buffer->Add(0xE0C90006u, 4, S("not switched on"));
  // Every addition asks about its own variable, whether or not it turns out to be on.
  EXPECT_EQ(tracer.queried, (std::vector<std::string>{"0,Error/Occurrence/Error/201/5",
                                                      "0,Error/Occurrence/Error/201/6"}));
  EXPECT_EQ(tracer.lines,
            (std::vector<std::string>{"Error Occurrence (s201m5): Problem: a, Solution: c"}));

  tracer.queried.clear();
  tracer.lines.clear();
  uint32_t mark = buffer->GetMark();
  buffer->Add(0xE0CB0002u, 3,
              S("rolled back\x01"
                "because"));
  buffer->RecoverTo(mark);
  // The addition asked for its Occurrence variable first, so the roll-back's question is the last
  // one. Its printed line carries the reason although the message had a single U+0001, unlike a
  // direct ErrTraceText call on such a message.
  EXPECT_EQ(tracer.queried.back(), "0,Error/Recovery/Warning/203/2");
  EXPECT_EQ(tracer.lines, (std::vector<std::string>{
                              "Warning Recovery (s203m2): Problem: rolled back, Reason: because"}));

  // A code outside the system's layout is traced with whatever its bits say.
  tracer.queried.clear();
  tracer.lines.clear();
  buffer->Add(0x80070005u, 4, S("access denied"));
  // The roll-back removed only the 203 entry, so three are left to report. All three are offered
  // in order of addition, and only the one for set 7, message 5 is switched on.
  buffer->Report();
  EXPECT_EQ(tracer.queried,
            (std::vector<std::string>{"0,Error/Occurrence/Error/7/5", "0,Error/Report/Error/201/5",
                                      "0,Error/Report/Error/201/6", "0,Error/Report/Error/7/5"}));
  EXPECT_EQ(tracer.lines, (std::vector<std::string>{"Error Report (s7m5): access denied"}));
  EXPECT_EQ(buffer->Count(), 0);
}

TEST(ErrTrace, TakeReportOffersEveryEntryOldestFirst) {
  RecordingTracerC tracer;
  tracer.on = {"Error/Report/Information/1/1", "Error/Report/Fatal/1/2"};
  OwnedBufferT buffer(&tracer);
  buffer->Add(0xE0010001u, 2, S("first"));
  buffer->Add(0xE0010002u, 5, S("second\x01why\x01how"));
  tracer.lines.clear();
  int32_t severity = 0;
  buffer->TakeReport(&severity);
  EXPECT_EQ(tracer.lines,
            (std::vector<std::string>{"Information Report (s1m1): first",
                                      "Fatal Report (s1m2): Problem: second, Reason: why, "
                                      "Solution: how"}));
}

TEST(ErrTrace, TheProcessTracerPrintsNothingWhileEveryVariableIsOff) {
  // The buffers handed out by getErrBuf use the process's tracer.
  ErrBufI* buffer = getErrBuf(2);
  // The main thread's buffer is shared with other tests, so this test rolls back to where it
  // began.
  uint32_t mark = buffer->GetMark();
  buffer->Add(0xE0C90005u, 4, S("traced to nobody"));
  TraceErrorEvent("Occurrence", 0xE0C90005u, 4, S("direct"));
  buffer->RecoverTo(mark);
  // Only Add used up a number. The direct TraceErrorEvent call makes no entry, and the roll-back
  // does not return the number.
  EXPECT_EQ(buffer->GetMark(), mark + 1);
}

}  // namespace

// The tracer with its trace-file consumer: start-up from the configuration
// file beside the program, the file's grammar and options, the line
// format, counters and timers, and how the trace file is named and opened.
// Each test builds its own tracer and names its own program path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/system/Atomic.h"
#include "common/tests/TraceTestSupport.h"
#include "common/trace/TraceVarRefC.h"
#include "common/vrdcmn/TracerC.h"
#include "common/vrdcmn/Vrdcmn.h"

namespace {

using tracetest::ReadLines;
using tracetest::RecordingConsumerC;

// A tracer whose clock the test sets.
class ClockedTracerC : public TracerC {
 public:
  // The values count microseconds, matching the frequency of 1000000 that the tracer reports. Time
  // stands still unless a test advances the clock, which makes the printed times exact.
  int32_t GetTime(int64_t* now) override {
    *now = clock;
    return 0;
  }
  // Not zero on purpose of the checks: the first line still has to show 0.0000, so elapsed times
  // must be relative to a starting point and not the raw clock.
  int64_t clock = 1000;
};

// A program "wytrack" in a temporary folder with "wytrack.trace" beside it;
// unless the configuration names a file, lines go to out.trc there.
class TracedProgramC {
 public:
  // The configuration has to be on disk before StartTracing, which derives its path from the
  // program path and reads it once. Tests that name their own trace file pass false, so that no
  // other filename line precedes theirs.
  explicit TracedProgramC(const std::string& config, bool defaultFile = true) {
    std::string text = defaultFile ? "filename = " + Out() + "\n" + config : config;
    WriteWholeFile(folder / "wytrack.trace", text);
    tracer.StartTracing((folder / "wytrack").c_str());
  }

  std::string Out() const { return folder / "out.trc"; }
  // The cache starts empty on each call, so the variable is looked up by name and registered if it
  // is new. Rules from the configuration can therefore still apply to the probed name.
  bool IsOn(const char* name) {
    int* cache = nullptr;
    return tracer.GetLevel(name, &cache) != 0;
  }
  // The result tells whether the variable is on, not whether the line reached the file: it is also
  // true when the consumer fails to open its file.
  bool Print(const char* name, const char* format, ArgListC args = ArgListC()) {
    int* cache = nullptr;
    return tracer.Print(name, &cache, format, args);
  }

  // Must stay declared before the tracer. Members are destroyed in reverse order, so the tracer is
  // gone before its folder, and the constructor can already use Out().
  TempTreeC folder;
  ClockedTracerC tracer;
};

// Keeps the permission bits with set-id and sticky, and drops the file type: 0100600 becomes 0600.
// A failed stat gives all ones, which no masked mode can equal, so a missing file never passes a
// comparison.
uint32_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0xFFFFFFFFu;
}

TEST(TracerStartUp, TheConfigurationFileIsNamedAfterTheProgram) {
  // Both kinds of slash separate the folder. A lower-case ".exe" is cut off, while "TOOL.EXE"
  // keeps its ending and gets ".trace" appended. A bare name gives a relative configuration path.
  struct CaseT {
    const char* path;
    const char* program;
    const char* config;
  } const kCases[] = {
      {"/opt/tessvale/wytrack", "wytrack", "/opt/tessvale/wytrack.trace"},
      {"C:\\Tools\\tool.exe", "tool", "C:\\Tools\\tool.trace"},
      {"/x/TOOL.EXE", "TOOL.EXE", "/x/TOOL.EXE.trace"},
      {"prog", "prog", "prog.trace"},
  };
  for (const CaseT& c : kCases) {
    std::string program;
    std::string config;
    TracerC::TraceFileNames(c.path, &program, &config);
    EXPECT_EQ(program, c.program) << c.path;
    EXPECT_EQ(config, c.config) << c.path;
  }
}

TEST(TracerStartUp, WithoutConfigurationEverythingStaysOffAndNothingIsPosted) {
  TempTreeC folder;
  TracerC tracer;
  ErrBufI* errors = getErrBuf(2);
  uint32_t mark = errors->GetMark();
  // No wytrack.trace exists in this folder. A missing configuration is a normal start, unlike a
  // direct ReadConfiguration of a missing file, which does post an error.
  tracer.StartTracing((folder / "wytrack").c_str());
  EXPECT_EQ(errors->GetMark(), mark) << "nothing was posted, not even for a moment";
  const char* program = nullptr;
  ASSERT_EQ(tracer.GetProgramName(&program), 0);
  EXPECT_STREQ(program, "wytrack");
  int32_t pid = 0;
  ASSERT_EQ(tracer.GetProcessId(&pid), 0);
  EXPECT_EQ(pid, getpid());

  int* cache = nullptr;
  EXPECT_EQ(tracer.GetLevel("Communication", &cache), 0u);
  EXPECT_NE(cache, nullptr) << "the variable is registered and cached even when off";
  EXPECT_FALSE(tracer.Print("Communication", &cache, "never", ArgListC()));
  // A refused Enter must leave the indentation alone, so a caller may tie its Leave to the result
  // of Enter.
  EXPECT_FALSE(tracer.Enter("Communication", &cache));
  EXPECT_EQ(tracer.Indentation(), 0);
}

TEST(TraceConfiguration, LinesSwitchVariables) {
  // With the plus sign the line has 301 bytes. The first 255-byte piece is "+" and 254 letters;
  // the remaining 46 letters are read as a line of their own, and a plain name switches on too.
  // The full 300-letter name is never seen.
  const std::string longName(300, 'a');
  // In the rule case, "+X/Y" registers X as a parent before "*X" is read, so X stays off, while
  // Q/X first appears in a probe and is matched. Q/X/Deep inherits from it, and Q/XX is a
  // different component. With max_detail 0 even "0Conf/Var" is off, because Conf itself already
  // costs 1.
  struct CaseT {
    const char* title;
    std::string config;
    std::vector<std::pair<std::string, bool>> probes;
  } const kCases[] = {
      {"switch lines and comments",
       "# comment\n+Communication\n-Communication/Thread\nPlain\n  +Spaced  # note\n#+Hidden\n"
       "+Win\r\n",
       {{"Communication", true},
        {"Communication/Thread", false},
        {"Communication/Other", true},
        {"Plain", true},
        {"Spaced", true},
        {"Hidden", false},
        {"Win", true}}},
      {"a level prefix", "3,Conf/Var\n", {{"Conf/Var", true}, {"Conf", false}}},
      {"a plus line is never an option", "+A = 1\n", {{"A = 1", true}, {"A", false}}},
      {"an unknown option is ignored", "A = 1\n", {{"A = 1", false}, {"A", false}}},
      {"rules apply only to later registrations",
       "+X/Y\n*X\n",
       {{"X", false}, {"X/Y", true}, {"Q/X", true}, {"Q/X/Deep", true}, {"Q/XX", false}}},
      {"a rule matches whole components",
       "*/Catalog\n",
       {{"Error/Catalog", true}, {"Error/Catalog/Fetch", true}, {"Error/Catalogs", false}}},
      {"max_detail applies after the last line",
       "max_detail = 1\n+Conf\n",
       {{"Conf", true}, {"Conf/Var", false}}},
      {"the default max_detail is 9", "+Conf\n", {{"Conf/Var", true}}},
      {"max_detail 0 keeps even level-0 sub-variables off",
       "+Conf\nmax_detail=0\n",
       {{"Conf", true}, {"0Conf/Var", false}}},
      {"long lines are read in 255-byte pieces",
       "+" + longName + "\n",
       {{std::string(254, 'a'), true}, {std::string(46, 'a'), true}, {longName, false}}},
  };
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(c.title);
    // A fresh tracer for each case keeps variables and rules of one configuration from reaching
    // the next.
    TracedProgramC program(c.config);
    for (const auto& [name, on] : c.probes) EXPECT_EQ(program.IsOn(name.c_str()), on) << name;
  }
}

TEST(TraceConfiguration, OptionsShapeTheLine) {
  const std::string pid = std::to_string(getpid());
  // Option names and values ignore case, and a value that is not understood, such as "maybe",
  // leaves the line unchanged. In the case with timeofday and then "timestamp = n", the later line
  // takes the time of day away as well. Elapsed and delta times together put the delta in
  // parentheses.
  struct CaseT {
    const char* options;
    std::string line;  // a regular expression
  } const kCases[] = {
      {"", "hello 1"},
      {"timestamp = yes\n", "0\\.0000: hello 1"},
      {"TIMESTAMP = Y\n", "0\\.0000: hello 1"},
      {"timestamp = maybe\n", "hello 1"},
      {"timedeltas = 1\n", "\\+0\\.0000: hello 1"},
      {"timestamp = t\ntimedeltas = t\n", "0\\.0000 \\(\\+0\\.0000\\): hello 1"},
      {"timestamp = y\nshow_threads = y\n", "0\\.0000, thread [0-9]+: hello 1"},
      {"show_process = 1\n", "pid " + pid + ": hello 1"},
      {"show_class = 1\nshow_process = 0\n", "\\(3,Conf\\): hello 1"},
      {"timeofday = 1\n", "[0-9]{8}T[0-9]{6}\\.[0-9]{4}Z: hello 1"},
      {"timeofday = 1\ntimestamp = n\n", "hello 1"},
      {"unknown = 3\nflush_freq = x\n", "hello 1"},
  };
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(c.options);
    TracedProgramC program(std::string("+Conf\n") + c.options);
    // The prefix is used here although the configuration says "+Conf": both name the same
    // variable, and show_class prints the name as the caller passed it, "3,Conf".
    ASSERT_TRUE(program.Print("3,Conf", "hello %d", Args(1)));
    std::vector<std::string> lines = ReadLines(program.Out());
    ASSERT_EQ(lines.size(), 1u);
    // regex_match has to cover the whole line, so an unexpected prefix or trailing text fails.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(c.line))) << lines[0];
  }
}

TEST(TraceConfiguration, UnknownKeysArePostedOnlyWhenSetDirectly) {
  ErrBufI* errors = getErrBuf(2);
  uint32_t mark = errors->GetMark();
  // The process may already have entries in this buffer, so the checks are relative: the new entry
  // is the one at index count.
  int32_t count = errors->Count();
  TracedProgramC program("no_such_option = 1\n+Conf\n");
  EXPECT_EQ(errors->GetMark(), mark) << "the file's unknown keys are silently ignored";
  TraceDefaultConsumerI* consumer = program.tracer.GetDefaultConsumer();
  // The same key that the file reader passes over in silence is reported when a caller sets it
  // directly.
  EXPECT_EQ(consumer->SetOption("no_such_option", "1"), kStatusTraceUnknownOption);
  ASSERT_EQ(errors->Count(), count + 1);
  EXPECT_EQ(errors->GetEntry(count)->GetCode(), static_cast<uint32_t>(kStatusTraceUnknownOption));
  EXPECT_EQ(errors->GetEntry(count)->GetText().ToStdString(),
            "The trace option no_such_option is unknown.");
  // Keys are matched without regard to case here as well.
  EXPECT_EQ(consumer->SetOption("Max_Indent", "4"), 0);
  // Called directly, the reader returns the errno status of the missing file and posts a second
  // entry; StartTracing keeps the same situation quiet.
  EXPECT_EQ(program.tracer.DefaultConsumer()->ReadConfiguration((program.folder / "none").c_str()),
            TraceErrnoStatus(ENOENT));
  EXPECT_EQ(errors->Count(), count + 2);
  // The buffer outlives this test, so the two entries made here are taken back.
  errors->RecoverTo(mark);
}

TEST(TraceOutput, IndentationWrapsAtMaxIndent) {
  struct CaseT {
    // The depth is reduced modulo max_indent: 20 levels at 16 give 4 spaces. A value of 0 turns
    // the wrapping off, so 20 levels give 20 spaces. A Leave without an Enter must not push the
    // indentation below zero.
    int32_t maxIndent;
    int32_t depth;  // negative: that many Leave calls without Enter
    size_t spaces;
  } const kCases[] = {{16, 20, 4}, {0, 20, 20}, {16, 3, 3}, {16, -1, 0}};
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(c.maxIndent);
    TracedProgramC program("+Conf\nmax_indent = " + std::to_string(c.maxIndent) + "\n");
    int* cache = nullptr;
    // Only one of these two loops runs for a given case: a negative depth skips this one, a
    // positive depth skips the next.
    for (int32_t i = 0; i < c.depth; ++i) ASSERT_TRUE(program.tracer.Enter("Conf", &cache));
    for (int32_t i = 0; i > c.depth; --i) program.tracer.Leave();
    ASSERT_TRUE(program.Print("Conf", "x"));
    EXPECT_EQ(ReadWholeFile(program.Out()), std::string(c.spaces, ' ') + "x\n");
  }
}

TEST(TraceOutput, FlushFrequencyCountsLines) {
  TracedProgramC program("+Conf\nflush_freq = 10\n");
  // One line short of flush_freq, so the file must still read as empty.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(program.Print("Conf", "line %d", Args(i)));
  EXPECT_EQ(ReadWholeFile(program.Out()), "") << "nine lines are still buffered";
  // The tenth line triggers the flush, which writes the nine waiting lines along with it.
  ASSERT_TRUE(program.Print("Conf", "line 9"));
  EXPECT_EQ(ReadLines(program.Out()).size(), 10u);
}

TEST(TraceOutput, ElapsedAndDeltaTimes) {
  TracedProgramC program("+Conf\ntimestamp = y\ntimedeltas = y\n");
  int* cache = nullptr;
  ASSERT_TRUE(program.Print("Conf", "a"));
  // 12034500 microseconds are 12.0345 seconds, the elapsed time and the delta expected for "b".
  program.tracer.clock += 12034500;
  // Enter writes no line of its own; it only indents. Two calls put two spaces before "b", and the
  // single Leave below leaves one before "c".
  ASSERT_TRUE(program.tracer.Enter("Conf", &cache));
  ASSERT_TRUE(program.tracer.Enter("Conf", &cache));
  ASSERT_TRUE(program.Print("Conf", "b"));
  program.tracer.Leave();
  // 500 microseconds more bring the elapsed time to 12.0350. The delta 0.0005 counts from line
  // "b", not from the start.
  program.tracer.clock += 500;
  ASSERT_TRUE(program.Print("Conf", "c"));
  EXPECT_EQ(ReadLines(program.Out()),
            (std::vector<std::string>{"0.0000 (+0.0000): a", "12.0345 (+12.0345):   b",
                                      "12.0350 (+0.0005):  c"}));
}

TEST(TraceOutput, LinesOfSeveralThreadsDoNotInterleave) {
  TracedProgramC program("+Conf\nshow_threads = y\n");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes t while the threads run. The
    // program is shared by reference, which holds since all threads are joined before it goes
    // away.
    threads.emplace_back([&program, t] {
      // Each thread has its own cache pointer, so the threads share the tracer and its file but
      // not this variable.
      int* cache = nullptr;
      for (int i = 0; i < 50; ++i) {
        program.tracer.Print("Conf/Worker", &cache, "worker %d line %d", Args(t).Add(i));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> lines = ReadLines(program.Out());
  // 4 threads with 50 lines each. A lost line changes the count; a mixed one fails the pattern
  // below.
  ASSERT_EQ(lines.size(), 200u);
  std::regex shape("thread [0-9]+: worker [0-3] line [0-9]+");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

TEST(TraceOutput, CounterAndTimerLines) {
  TracedProgramC program("trace_counters = y\ntrace_timers = y\n");
  ClockedTracerC& tracer = program.tracer;
  TraceValuesT* counter = nullptr;
  // Neither Count nor Timer is switched on in this configuration: counting works regardless, and
  // the two trace options alone decide whether lines are written.
  ASSERT_TRUE(tracer.AddToCounter("Count", &counter, 5));
  ASSERT_TRUE(tracer.SubtractFromCounter("Count", &counter, 2));
  TraceValuesT* timer = nullptr;
  tracer.StopTimer("Timer", &timer);  // an empty cache: nothing
  ASSERT_TRUE(tracer.StartTimer("Timer", &timer));
  // 1500000 microseconds become the total 1.500000 below. The interval shown is the variable's
  // counter, which the timer leaves at 0.
  tracer.clock += 1500000;
  tracer.StopTimer("Timer", &timer);
  // The cache is filled now, but the timer has already been stopped. A second stop must neither
  // add time nor write a line, or there would be more than four lines.
  tracer.StopTimer("Timer", &timer);  // no timer runs: nothing

  // Counter 2 and a total of 250 microseconds are set directly. NotifyCounter then writes a timer
  // line, 0.000250 seconds, although no timer was started for this variable.
  TraceValuesT slow{0, 0, 0, 1, 2, 250, 0};
  ASSERT_EQ(tracer.SetVariableAttributes("Slow", &slow), 0);
  tracer.DefaultConsumer()->NotifyCounter("Slow", 0);

  std::vector<std::string> lines = ReadLines(program.Out());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "counter Count now 5");
  EXPECT_EQ(lines[1], "counter Count now 3");
  EXPECT_EQ(lines[2], "timer Timer interval 0, total 1.500000");
  EXPECT_EQ(lines[3], "timer Slow interval 2, total 0.000250");

  long count = 0;
  int64_t total = -1;
  int64_t frequency = 0;
  // The cache argument may be null; the variable is then found by name. The total starts at -1 to
  // show that the call really stores 0.
  ASSERT_TRUE(tracer.QueryCounter("Count", nullptr, &count, &total, &frequency));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(frequency, 1000000);
}

TEST(TraceOutput, CountersWriteNothingUnlessAsked) {
  TracedProgramC program("+Conf\n");
  TraceValuesT* counter = nullptr;
  // The counter is changed and the call succeeds even though Conf is on and trace_counters was not
  // asked for; no line comes of it.
  ASSERT_TRUE(program.tracer.AddToCounter("Conf", &counter, 1));
  EXPECT_FALSE(program.Print("Other", "off"));
  // The trace file is opened by the first line written, so a run without output leaves nothing
  // behind.
  EXPECT_EQ(access(program.Out().c_str(), F_OK), -1) << "no line, no file";
}

// Calls PrintV through the older face, as C callers do.
bool PrintThroughV1(TracerV1I* tracer, int** cache, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool printed = tracer->PrintV("Conf", cache, format, args);
  va_end(args);
  return printed;
}

TEST(TraceOutput, TheFacesShareTheVariableCache) {
  TracedProgramC program("+Conf\n");
  TracerC& tracer = program.tracer;
  int* cache = nullptr;
  // Conf is on, yet without a place for the cache Print refuses and writes nothing, which is why
  // this text is absent from the file below.
  EXPECT_FALSE(tracer.Print("Conf", nullptr, "no cache", ArgListC()));
  ASSERT_TRUE(PrintThroughV1(&tracer, &cache, "%d and %s", 7, "text"));
  TraceValuesT* values = nullptr;
  ASSERT_EQ(tracer.FindVariable("Conf", &values), 0);
  // The cache points at the enable field inside the variable itself, not at a copy. That is how a
  // cached caller notices a later switch without a new lookup.
  EXPECT_EQ(static_cast<void*>(cache), static_cast<void*>(&values->enable));

  // The TracerI face reaches the same cell.
  TracerI* face = &tracer;
  int* faceCache = nullptr;
  EXPECT_NE(face->GetLevel("Conf", &faceCache), 0u);
  EXPECT_EQ(static_cast<void*>(faceCache), static_cast<void*>(&values->enable));
  // This cache was filled through the TracerI face. "%S" takes a StringC, where the older call
  // above passed a plain C string for "%s".
  EXPECT_TRUE(face->Print("Conf", &faceCache, "%S", Args(StringC("wide"))));
  EXPECT_EQ(ReadLines(program.Out()), (std::vector<std::string>{"7 and text", "wide"}));
}

TEST(TraceOutput, TraceStatementsReachTheProcessTracer) {
  // This controller belongs to the whole process and outlives the test. The consumer lives on the
  // stack, so it has to be removed before the function returns.
  TraceControllerI* controller = getTraceController(2);
  ASSERT_NE(controller, nullptr);
  RecordingConsumerC consumer;
  ASSERT_EQ(controller->AddConsumer(&consumer, 0, 9), 0);
  ASSERT_EQ(controller->EnableVariable(&consumer, "TracerTest/Statement"), 0);
  // Static, as in a real trace statement: the variable is looked up once and the reference then
  // reads its cell.
  static TraceVarRefC ref("TracerTest/Statement");
  EXPECT_TRUE(ref.IsEnabled());
  EXPECT_TRUE(ref.Print("v=%d", Args(4)));
  // Switched off after the reference has cached the cell, so the checks below would fail if it had
  // kept the value instead.
  ASSERT_EQ(controller->DisableVariable(&consumer, "TracerTest/Statement"), 0);
  EXPECT_FALSE(ref.IsEnabled()) << "the cached cell follows the switch";
  EXPECT_FALSE(ref.Print("hidden", ArgListC()));
  ASSERT_EQ(controller->RemoveConsumer(&consumer), 0);
  EXPECT_EQ(consumer.messages, std::vector<std::string>{"TracerTest/Statement|0|v=4"});
}

TEST(TraceFile, NamePatternsExpand) {
  std::tm when{};
  // std::tm counts years from 1900 and months from 0, so these fields mean 31 January 2024 and
  // "%d" gives 20240131. Hour, minute and second are padded to two digits, so "%t" gives 090507.
  when.tm_year = 2024 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 31;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 7;
  // "%u" is empty on attempt 0 and the attempt number after that. An underscore behind the percent
  // sign adds "_" from attempt 1 on, so "trace%_u.log" runs trace.log, trace_1.log, trace_2.log.
  // Only "%u" marks a pattern as unique. For the length limit, 251 letters and the four digits of
  // 1234 make 255 and fit, while 252 letters make 256 and leave no room for the terminator.
  struct CaseT {
    std::string pattern;
    int32_t attempt;
    std::optional<std::string> name;  // nothing: refused as too long
    bool unique;
  } const kCases[] = {
      {"/tmp/%p%t.trc", 0, "/tmp/1234090507.trc", false},
      {"trace%_u.log", 0, "trace.log", true},
      {"trace%_u.log", 1, "trace_1.log", true},
      {"trace%_u.log", 2, "trace_2.log", true},
      {"t%u", 3, "t3", true},
      {"%d-%p", 5, "20240131-1234", false},
      {"%_p", 0, "1234", false},
      {"%_p", 1, "_1234", false},
      {"a%%b", 0, "ab", false},
      {"x%", 0, "x", false},
      {"%q", 0, "q", false},
      // The 256-byte buffer holds names of up to 255 bytes.
      {std::string(255, 'n'), 0, std::string(255, 'n'), false},
      {std::string(256, 'n'), 0, std::nullopt, false},
      {std::string(251, 'n') + "%p", 0, std::string(251, 'n') + "1234", false},
      {std::string(252, 'n') + "%p", 0, std::nullopt, false},
      {std::string(254, 'n') + "%u", 9, std::string(254, 'n') + "9", true},
      {std::string(254, 'n') + "%u", 10, std::nullopt, true},
  };
  for (const CaseT& c : kCases) {
    char buffer[kTraceFileNameBufferSize];
    bool unique = false;
    bool fits = ExpandTraceFileName(c.pattern.c_str(), c.attempt, 1234, when, buffer, sizeof buffer,
                                    &unique);
    // Cut to 20 characters because some patterns are over 250 long.
    std::string title = c.pattern.substr(0, 20) + "... #" + std::to_string(c.attempt);
    EXPECT_EQ(fits, c.name.has_value()) << title;
    // A refused name has to leave an empty string in the buffer, not a shortened name that a
    // caller could open by mistake.
    EXPECT_EQ(std::string(buffer), c.name.value_or("")) << title;
    if (fits) {
      EXPECT_EQ(unique, c.unique) << title;
    }
  }
}

TEST(TraceFile, IsCreatedPrivateAndAppendedTo) {
  TempTreeC folder;
  std::string existing = folder / "kept.trc";
  WriteWholeFile(existing, "earlier\n");
  TracedProgramC program("+Conf\nfilename = " + existing + "\n", false);
  ASSERT_TRUE(program.Print("Conf", "later"));
  // An ordinary pattern reuses an existing file and adds to its end.
  EXPECT_EQ(ReadWholeFile(existing), "earlier\nlater\n");

  TracedProgramC fresh("+Conf\nfilename = " + (folder / "%p.trc") + "\n", false);
  ASSERT_TRUE(fresh.Print("Conf", "first"));
  std::string made = folder / (std::to_string(getpid()) + ".trc");
  EXPECT_EQ(ReadWholeFile(made), "first\n");
  // The file is new here, so the mode comes from the tracer: readable and writable by the owner
  // alone.
  EXPECT_EQ(ModeOf(made), 0600u);
}

TEST(TraceFile, AUniquePatternTakesTheFirstFreeName) {
  TempTreeC folder;
  WriteWholeFile(folder / "trace.log", "someone else's\n");
  // Empty, yet still taken: what counts is that the name exists. Attempts 0 and 1 are therefore
  // passed over and the line goes to trace_2.log.
  WriteWholeFile(folder / "trace_1.log", "");
  TracedProgramC program("+Conf\nfilename = " + (folder / "trace%_u.log") + "\n", false);
  ASSERT_TRUE(program.Print("Conf", "mine"));
  EXPECT_EQ(ReadWholeFile(folder / "trace.log"), "someone else's\n");
  EXPECT_EQ(ReadWholeFile(folder / "trace_1.log"), "");
  EXPECT_EQ(ReadWholeFile(folder / "trace_2.log"), "mine\n");
  EXPECT_EQ(ModeOf(folder / "trace_2.log"), 0600u);
}

TEST(TraceFile, WhatIsNotOursIsRefused) {
  enum SetupE { kNew, kOwnFile, kSymlink, kHardLink, kFifo, kOtherOwner };
  struct CaseT {
    const char* title;
    SetupE setup;
    bool shared;  // the folder is world-writable (sticky, like /tmp)
    bool written;
  } const kCases[] = {
      {"new file in a shared folder", kNew, true, true},
      {"own file in a shared folder", kOwnFile, true, true},
      {"symbolic link in a shared folder", kSymlink, true, false},
      {"hard link in a shared folder", kHardLink, true, false},
      {"FIFO in a shared folder", kFifo, true, false},
      {"another account's file in a shared folder", kOtherOwner, true, false},
      {"symbolic link in a private folder", kSymlink, false, false},
  };
  for (const CaseT& c : kCases) {
    SCOPED_TRACE(c.title);
    // Giving a file to another account needs root, so this case is skipped for ordinary users.
    if (c.setup == kOtherOwner && geteuid() != 0) continue;  // needs chown
    TempTreeC folder;
    std::string victim = folder / "victim";
    // Both kinds of link lead to this file, so its content shows at the end whether a line was
    // written through one of them.
    WriteWholeFile(victim, "precious\n");
    std::string dir = folder / "shared";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    if (c.shared) {
      // mkdir's mode is subject to the umask, so the world-writable and sticky bits are set in a
      // separate step.
      ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    }
    std::string target = dir + "/trace.trc";
    switch (c.setup) {
      case kNew:
        break;
      case kOwnFile:
        WriteWholeFile(target, "old\n");
        break;
      case kSymlink:
        ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
        break;
      case kHardLink:
        ASSERT_EQ(link(victim.c_str(), target.c_str()), 0);
        break;
      case kFifo:
        // Nothing reads from this FIFO, and a plain blocking open for writing would wait for a
        // reader. The consumer has to refuse it without hanging the test.
        ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
        break;
      case kOtherOwner:
        WriteWholeFile(target, "theirs\n");
        ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
        break;
    }
    TracerC tracer;
    // The consumer is called directly, without starting the tracer, because Print would not pass
    // on the status of the write.
    TraceConsumerFileC* consumer = tracer.DefaultConsumer();
    // Succeeds for each case: the name is only stored here. The file is examined when the first
    // line is written, so the refusal shows up in the status of WriteMessage.
    ASSERT_EQ(consumer->SetFileName(target.c_str()), 0);
    int32_t status = consumer->WriteMessage("V", 0, "line", ArgListC());
    EXPECT_EQ(status == 0, c.written) << std::hex << status;
    EXPECT_EQ(ReadWholeFile(victim), "precious\n");
    if (c.written) {
      // An own file is appended to, even in a shared folder, so its old line must still come
      // first.
      EXPECT_EQ(ReadWholeFile(target), c.setup == kOwnFile ? "old\nline\n" : "line\n");
      if (c.setup == kNew) {
        EXPECT_EQ(ModeOf(target), 0600u);
      }
    }
  }
}

TEST(TraceFile, ANameLongerThanTheBufferIsRefused) {
  TempTreeC folder;
  TracerC tracer;
  // The pattern is over 300 characters long with its folder and does not fit the 256-byte buffer.
  // SetFileName still accepts it, because the name is expanded only when the first line is
  // written.
  std::string pattern = folder / (std::string(300, 'n') + ".trc");
  ASSERT_EQ(tracer.DefaultConsumer()->SetFileName(pattern.c_str()), 0);
  EXPECT_EQ(tracer.DefaultConsumer()->WriteMessage("V", 0, "line", ArgListC()),
            TraceErrnoStatus(ENAMETOOLONG));
}

TEST(TraceFile, AConsumerThatCannotOpenItsFileIsDropped) {
  TempTreeC folder;
  // The folder "missing" does not exist, so opening the file fails on the first line.
  TracedProgramC program("+Conf\nfilename = " + (folder / "missing/t.trc") + "\n", false);
  // True because the variable is on; the failed write is not reported to the caller but costs the
  // consumer its entry.
  EXPECT_TRUE(program.Print("Conf", "lost"));
  ErrBufI* errors = getErrBuf(2);
  uint32_t mark = errors->GetMark();
  // The consumer object still exists, but the controller no longer knows it, so its level cannot
  // be set.
  EXPECT_EQ(program.tracer.SetConsumerLevel(program.tracer.DefaultConsumer(), 9),
            kStatusTraceUnknownConsumer);
  errors->RecoverTo(mark);
}

TEST(TraceFile, AWholeConfigurationEndToEnd) {
  // Declared before the program, so the folder is removed only after the tracer that writes into
  // it is destroyed.
  TempTreeC out;
  TracedProgramC program(
      "# trace configuration of the tracker\n"
      "+Communication\n"
      "-Communication/Thread\n"
      "*Catalog\n"
      "timestamp = yes\n"
      "show_threads = y\n"
      "max_detail = 3\n"
      "trace_counters = y\n"
      "trace_timers = y\n"
      "filename = " +
          (out / "%p-trace%_u.log") + "\n",
      false);
  EXPECT_TRUE(program.Print("Communication/Condition", "condition %d", Args(1)));
  EXPECT_FALSE(program.Print("Communication/Thread", "thread"));
  // Switched on by the rule "*Catalog": Error/Catalog matches when it is first registered here,
  // and Fetch inherits from it.
  EXPECT_TRUE(program.Print("Error/Catalog/Fetch", "fetched %s", Args("allcat")));
  // With max_detail 3, Communication, A and B cost 1 each and use up the budget exactly. C below
  // would make 4 and stays off.
  EXPECT_TRUE(program.Print("Communication/A/B", "two below"));
  EXPECT_FALSE(program.Print("Communication/A/B/C", "three below"));
  TraceValuesT* values = nullptr;
  ASSERT_TRUE(program.tracer.AddToCounter("Communication/Bytes", &values, 512));
  // The counter and the timer share one variable, so the timer line later shows the counter value
  // 512 as its interval next to the total time.
  ASSERT_TRUE(program.tracer.StartTimer("Communication/Bytes", &values));
  program.tracer.clock += 12034500;
  program.tracer.StopTimer("Communication/Bytes", &values);

  // "%_u" is empty on the first attempt, and the folder is new, so the name has neither underscore
  // nor number.
  std::string file = out / (std::to_string(getpid()) + "-trace.log");
  EXPECT_EQ(ModeOf(file), 0600u);
  std::vector<std::string> lines = ReadLines(file);
  std::vector<std::string> expected{"condition 1", "fetched allcat", "two below",
                                    "counter Communication/Bytes now 512",
                                    "timer Communication/Bytes interval 512, total 12.034500"};
  ASSERT_EQ(lines.size(), expected.size());
  std::string thread = std::to_string(CurrentThreadId());
  // The clock moved only before the last line, so the earlier ones all show 0.0000. The timer
  // line, written on StopTimer, shows 12.0345 and is checked separately.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i], "0.0000, thread " + thread + ": " + expected[i]);
  }
  EXPECT_EQ(lines.back(), "12.0345, thread " + thread + ": " + expected.back());
}

}  // namespace

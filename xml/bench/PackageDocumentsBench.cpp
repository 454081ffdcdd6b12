// The package documents: the validating parse of a generated package
// description of about 5 MB with an internal subset, and of documents with
// 2,000 to 200,000 IDs or attribute definitions, each beside
// `xmllint --valid --noout` on the same file (goal: at most twice its
// time, growing linearly), and the small library's load, sort and save of a generated
// catalogue of 10,000 "Package" records (goal: under 200 ms). The files
// live in a temporary folder removed at the end.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/RegularFileC.h"
#include "platform/streams/InputStreamC.h"
#include "platform/tests/FileTree.h"
#include "xml/dtd/Document.h"
#include "xml/dtd/Parser.h"
#include "xml/dtd/TrackedAlloc.h"
#include "xml/mini/MiniXmlDocumentC.h"

// Generates XML documents in a temporary folder and times how fast two in-process readers handle
// them. The path functions build a text in memory, write it through Folder() and return the file's
// path; the benchmark bodies call them ahead of their loops, so generation stays out of the
// measured time. The validating runs set up the parser's shared tables and allocation tracking
// before the loop, free each document inside it and undo the setup afterwards. The xmllint runs
// start a child process on the same file, so their times include process start and exit.
extern char** environ;

namespace {

// The folder is created on first use and held by pointer, so its removal is tied to the exit
// handler. The comma expression registers that handler once, when the second static is
// initialized. A process ended by a signal or _exit runs no such handler and leaves the folder
// behind.
FileTreeC& Folder() {
  static FileTreeC* folder = new FileTreeC(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
  static const bool removeAtExit = (std::atexit([] { delete folder; }), true);
  (void)removeAtExit;
  return *folder;
}

// A file that cannot be examined counts as 0 bytes, so the throughput figure drops to zero instead
// of the run failing.
int64_t Size(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

// A package description of about 5 MB: one package with many
// implementations, each with its platforms, code base and dependencies.
const std::string& DescriptionPath() {
  // The static runs the generator once; later calls return the same path, so the parser and
  // xmllint read identical bytes.
  static const std::string path = [] {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE SOFTPKG [\n"
        "  <!ENTITY vendor \"Tessvale Corp\">\n"
        "  <!ENTITY % text \"(#PCDATA)\">\n"
        "  <!ELEMENT SOFTPKG (TITLE, ABSTRACT?, IMPLEMENTATION+)>\n"
        "  <!ATTLIST SOFTPKG NAME CDATA #REQUIRED VERSION NMTOKEN #REQUIRED\n"
        "      TYPE (Application|Policy|Profile) \"Application\">\n"
        "  <!ELEMENT TITLE (#PCDATA)>\n"
        "  <!ELEMENT ABSTRACT (#PCDATA)>\n"
        "  <!ELEMENT IMPLEMENTATION (OS*, PROCESSOR?, LANGUAGE?, CODEBASE, DEPENDENCY*)>\n"
        "  <!ATTLIST IMPLEMENTATION NAME CDATA #REQUIRED>\n"
        "  <!ELEMENT OS EMPTY>\n"
        "  <!ATTLIST OS VALUE CDATA #REQUIRED VERSION CDATA #IMPLIED>\n"
        "  <!ELEMENT PROCESSOR EMPTY>\n"
        "  <!ATTLIST PROCESSOR VALUE (x86|x64|arm64) #REQUIRED>\n"
        "  <!ELEMENT LANGUAGE EMPTY>\n"
        "  <!ATTLIST LANGUAGE VALUE NMTOKENS #REQUIRED>\n"
        "  <!ELEMENT CODEBASE (#PCDATA)>\n"
        "  <!ATTLIST CODEBASE HREF CDATA #REQUIRED SIZE NMTOKEN #IMPLIED>\n"
        "  <!ELEMENT DEPENDENCY EMPTY>\n"
        "  <!ATTLIST DEPENDENCY NAME CDATA #REQUIRED ACTION (Assert|Install) \"Assert\">\n"
        "]>\n"
        "<SOFTPKG NAME=\"Inventory &amp; Reports\" VERSION=\"4.2.1\">\n"
        "  <TITLE>&vendor; Inventory</TITLE>\n"
        "  <ABSTRACT>Collects &lt;hardware&gt; and software data</ABSTRACT>\n";
    // These must stay within the values the ATTLIST for PROCESSOR enumerates, or the document is
    // no longer valid.
    static const char* const kProcessors[] = {"x86", "x64", "arm64"};
    char buffer[1024];
    // The size is tested before each record, so the text ends less than one record past 5,000,000
    // bytes, plus the closing tag.
    for (int i = 0; text.size() < 5 * 1000 * 1000; ++i) {
      // The children follow the order of IMPLEMENTATION's content model, which validation depends
      // on. ACTION is left out, so its declared default applies. For i = 20 the record has Windows
      // version 10.0.19020, processor arm64 (20 % 3 = 2), SIZE 100020 and dependency "runtime 3"
      // (20 % 17).
      std::snprintf(buffer, sizeof buffer,
                    "  <IMPLEMENTATION NAME=\"build %d\">\n"
                    "    <OS VALUE=\"Windows\" VERSION=\"10.0.%d\"/>\n"
                    "    <OS VALUE=\"Linux\"/>\n"
                    "    <PROCESSOR VALUE=\"%s\"/>\n"
                    "    <LANGUAGE VALUE=\"en de fr\"/>\n"
                    "    <CODEBASE HREF=\"packages/build-%d.tar.gz\" SIZE=\"%d\">"
                    "&vendor; build %d of the &quot;inventory&quot; agent</CODEBASE>\n"
                    "    <DEPENDENCY NAME=\"runtime %d\"/>\n"
                    "  </IMPLEMENTATION>\n",
                    i, 19000 + i, kProcessors[i % 3], i, 100000 + i, i, i % 17);
      text += buffer;
    }
    text += "</SOFTPKG>\n";
    return Folder().WriteFile("package.osd", text);
  }();
  return path;
}

// A regular file read through the stream interface.
class RegularInputC : public InputStreamC {
 public:
  // The file is borrowed, not owned: it must stay alive for as long as this stream is read.
  explicit RegularInputC(RegularFileC* file) : file_(file) {}
  int32_t read(void* buffer, int32_t length) override {
    return static_cast<int32_t>(
        file_->Read(static_cast<char*>(buffer), static_cast<size_t>(length)));
  }
  int64_t GetSize() override { return file_->Size(); }

 private:
  RegularFileC* file_;
};

void BM_ValidatingParse(benchmark::State& state) {
  const std::string& path = DescriptionPath();
  InitPredefinedEntities();
  InitParserKeywords();
  // Tracking goes on before the first document is made, because the loop never deletes a document
  // itself and relies on FreeTrackedAllocations to release it.
  SetAllocationTracking(true);
  for (auto _ : state) {
    RegularFileC file;
    if (!file.Open(StringC::FromUtf8(path))) state.SkipWithError("open");
    RegularInputC input(&file);
    auto* document = TrackedNew<Document>(kTrackDocument);
    // Success takes both a result of 1 and no pending error. The result can be wrong without an
    // error object, hence the null test before its message is used.
    if (document->ParseStream(&input, nullptr) != 1 || HasPendingParseError()) {
      state.SkipWithError(GetPendingParseError() != nullptr ? GetPendingParseError()->message
                                                            : "parse");
    }
    // The root is read before the tracked allocations are freed. That release is inside the loop,
    // so its cost is part of the measured time.
    benchmark::DoNotOptimize(document->GetRoot());
    (void)FreeTrackedAllocations();
  }
  SetAllocationTracking(false);
  ReleaseParserTables();
  state.SetBytesProcessed(Size(path) * state.iterations());
  state.counters["MB"] = static_cast<double>(Size(path)) / 1e6;
}
BENCHMARK(BM_ValidatingParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_XmllintValid(benchmark::State& state) {
  const std::string& path = DescriptionPath();
  // The argument vector takes pointers to non-const char, which string literals do not convert to;
  // hence the local arrays and the copy of the path.
  char program[] = "xmllint";
  char valid[] = "--valid";
  char noout[] = "--noout";
  std::string file = path;
  char* argv[] = {program, valid, noout, file.data(), nullptr};
  for (auto _ : state) {
    pid_t child = 0;
    int status = 0;
    // The tests run in order: start the child, wait for it, then require a normal exit with code
    // 0. xmllint exits with another code when validation fails, so an invalid document also ends
    // the run here.
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("xmllint failed (is it installed?)");
      break;
    }
  }
  state.SetBytesProcessed(Size(path) * state.iterations());
}
// Wall time is needed because the child's work does not show in this process's own processor time;
// the parser's row uses the same clock to stay comparable.
BENCHMARK(BM_XmllintValid)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Documents that grow with n, each parsed by the validating parser and by
// `xmllint --valid --noout` (the same file): n elements with an ID each and
// an IDREF to the next one (checked at the end); and n attribute
// definitions on one element, used ten to an element by n / 10 elements.
// The time per n should grow linearly (Complexity below).
std::string ManyIdsPath(int64_t n) {
  std::string text =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE LIST [\n"
      "  <!ELEMENT LIST (ITEM*)>\n"
      "  <!ELEMENT ITEM EMPTY>\n"
      "  <!ATTLIST ITEM KEY ID #REQUIRED NEXT IDREF #IMPLIED>\n"
      "]>\n"
      "<LIST>\n";
  char buffer[128];
  for (int64_t i = 0; i < n; ++i) {
    // The modulo closes the ring: with n = 2000 the last item, k1999, refers to k0, so no IDREF
    // dangles. The other references point forward, to IDs not yet read. The letter k is needed
    // because an ID may not start with a digit.
    std::snprintf(buffer, sizeof buffer, "  <ITEM KEY=\"k%lld\" NEXT=\"k%lld\"/>\n",
                  static_cast<long long>(i), static_cast<long long>((i + 1) % n));
    text += buffer;
  }
  text += "</LIST>\n";
  // The count in the name keeps the sizes apart. Unlike the package description, this file is
  // written again on each call.
  return Folder().WriteFile("ids-" + std::to_string(n) + ".xml", text);
}

std::string ManyAttributesPath(int64_t n) {
  std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE LIST [\n  <!ELEMENT LIST (E*)>\n";
  text += "  <!ELEMENT E EMPTY>\n  <!ATTLIST E";
  // Being #IMPLIED lets each element carry ten of the n attributes and omit the rest.
  for (int64_t i = 0; i < n; ++i) text += "\n    A" + std::to_string(i) + " CDATA #IMPLIED";
  text += ">\n]>\n<LIST>\n";
  // Only full groups of ten are written: n = 2000 gives 200 elements, while n = 25 would give two
  // and leave A20 to A24 declared but unused.
  for (int64_t i = 0; i + 10 <= n; i += 10) {
    text += "  <E";
    for (int64_t j = i; j < i + 10; ++j) text += " A" + std::to_string(j) + "=\"v\"";
    text += "/>\n";
  }
  text += "</LIST>\n";
  return Folder().WriteFile("attributes-" + std::to_string(n) + ".xml", text);
}

void ValidateFile(benchmark::State& state, const std::string& path) {
  InitPredefinedEntities();
  InitParserKeywords();
  SetAllocationTracking(true);
  for (auto _ : state) {
    RegularFileC file;
    if (!file.Open(StringC::FromUtf8(path))) state.SkipWithError("open");
    RegularInputC input(&file);
    auto* document = TrackedNew<Document>(kTrackDocument);
    if (document->ParseStream(&input, nullptr) != 1 || HasPendingParseError()) {
      state.SkipWithError(GetPendingParseError() != nullptr ? GetPendingParseError()->message
                                                            : "parse");
    }
    benchmark::DoNotOptimize(document->GetRoot());
    (void)FreeTrackedAllocations();
  }
  SetAllocationTracking(false);
  ReleaseParserTables();
  state.SetBytesProcessed(Size(path) * state.iterations());
  // Hands n to the complexity fit, which sets the times of the three sizes against it.
  state.SetComplexityN(state.range(0));
}

void XmllintFile(benchmark::State& state, const std::string& path) {
  char program[] = "xmllint";
  char valid[] = "--valid";
  char noout[] = "--noout";
  std::string file = path;
  char* argv[] = {program, valid, noout, file.data(), nullptr};
  for (auto _ : state) {
    pid_t child = 0;
    int status = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("xmllint failed (is it installed?)");
      break;
    }
  }
  state.SetBytesProcessed(Size(path) * state.iterations());
  state.SetComplexityN(state.range(0));
}

void BM_ValidateManyIds(benchmark::State& state) {
  ValidateFile(state, ManyIdsPath(state.range(0)));
}
void BM_XmllintManyIds(benchmark::State& state) { XmllintFile(state, ManyIdsPath(state.range(0))); }
void BM_ValidateManyAttributes(benchmark::State& state) {
  ValidateFile(state, ManyAttributesPath(state.range(0)));
}
void BM_XmllintManyAttributes(benchmark::State& state) {
  XmllintFile(state, ManyAttributesPath(state.range(0)));
}
// 2,000, 20,000 and 200,000.
#define WY_GROWTH(name)               \
  BENCHMARK(name)                     \
      ->Arg(2000)                     \
      ->Arg(20000)                    \
      ->Arg(200000)                   \
      ->Unit(benchmark::kMillisecond) \
      ->UseRealTime()                 \
      ->Iterations(3)                 \
      ->Complexity(benchmark::oN)
// The fit to oN reports a coefficient and its deviation; growth that is not linear shows in those
// figures but does not fail the run.
WY_GROWTH(BM_ValidateManyIds);
WY_GROWTH(BM_XmllintManyIds);
WY_GROWTH(BM_ValidateManyAttributes);
WY_GROWTH(BM_XmllintManyAttributes);
#undef WY_GROWTH

// A catalogue of 10,000 "Package" records in the library's layout, in
// descending order of their priority.
const std::string& CataloguePath() {
  static const std::string path = [] {
    std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<!DOCTYPE CachedPackages SYSTEM \"cache.dtd\">\r\n"
        "<CachedPackages Version=\"2\">\r\n";
    char buffer[1024];
    for (int i = 0; i < 10000; ++i) {
      // Priorities run from 10000 down to 1, so an ascending sort has to reverse the whole list.
      // For i = 255 the ObjectID is {000000FF-0000-4000-8000-000000000255}, the number once in
      // hexadecimal and once in decimal.
      std::snprintf(buffer, sizeof buffer,
                    "\t<Package ObjectID=\"{%08X-0000-4000-8000-%012d}\" Name=\"Package %d\""
                    " Version=\"%d.%d\" Directory=\"pkg.%d\" PolicyPriority=\"%d\""
                    " Precedence=\"%d\" Type=\"Application\" Installed=\"1\""
                    " Title=\"Package &amp; tools %d\"/>\r\n",
                    i, i, i, i % 9, i % 100, i, 10000 - i, i % 5, i);
      text += buffer;
      // Adds ten comments, before the closing tag and between the records; the load check still
      // expects 10000 children, so comments must not count as such.
      if (i % 1000 == 0) text += "\t<!--a block of packages-->\r\n";
    }
    text += "</CachedPackages>\r\n";
    return Folder().WriteFile("catalogue.xml", text);
  }();
  return path;
}

// Comparator in the style of qsort: each argument points to an array slot that holds an element
// pointer, hence the double indirection. Every element sorted must have a PolicyPriority, since
// the lookup's result is used directly. Comparing instead of subtracting avoids integer overflow.
int ByPriority(const void* a, const void* b) {
  const auto* left = *static_cast<MiniXmlElementC* const*>(a);
  const auto* right = *static_cast<MiniXmlElementC* const*>(b);
  const int32_t l = left->GetAttribute(left->FindAttribute("PolicyPriority"))->GetValueInt();
  const int32_t r = right->GetAttribute(right->FindAttribute("PolicyPriority"))->GetValueInt();
  return l < r ? -1 : (l > r ? 1 : 0);
}

void BM_CatalogueLoadSortSave(benchmark::State& state) {
  const std::string& path = CataloguePath();
  // Saving to a second file keeps the source in descending order, so each iteration loads and
  // sorts the same input.
  const std::string target = Folder().Path("sorted.xml");
  for (auto _ : state) {
    MiniXmlDocumentC document(path.c_str());
    if (!document.IsWhole() || document.GetRoot()->GetChildCount() != 10000) {
      state.SkipWithError("load");
    }
    document.GetRoot()->SortElements(ByPriority);
    if (document.Save(target.c_str(), true, kMiniXmlByteName) != 1) state.SkipWithError("save");
  }
  // Counts the input's bytes once per iteration, although the time also covers the sort and the
  // save.
  state.SetBytesProcessed(Size(path) * state.iterations());
}
BENCHMARK(BM_CatalogueLoadSortSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

// The XML writer and loader on a generated inventory-like document of
// about 50 MB, and bare expat (counting handlers only) over the same bytes
// in the loader's 1024-byte blocks, as the baseline for the loader; the
// two alternated in pairs, with huge pages and without, for their ratio. The
// document file lives in a temporary folder removed at the end. (The load
// of an inventory into the agent's own entities is in inventory_bench.)
#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/streams/OutputStreamC.h"
#include "platform/tests/FileTree.h"
#include "xml/XmlBinderC.h"
#include "xml/XmlNodeStoreC.h"
#include "xml/XmlOutputStreamC.h"
#include "xml/tests/XmlTestTree.h"

namespace {

using xmltest::DocumentC;
using xmltest::ElementC;
using xmltest::S;
using xmltest::TextC;

constexpr int kEntities = 170000;

std::unique_ptr<DocumentC> MakeDocument() {
  auto document = std::make_unique<DocumentC>("Inventory", "", "inventory.dtd");
  (void)document->SetAttribute(S("Version"), S("1.0"));
  char buffer[160];
  for (int i = 0; i < kEntities; ++i) {
    auto* entity = new ElementC("Entity");
    std::snprintf(buffer, sizeof buffer, "%d", i);
    (void)entity->SetAttribute(S("Id"), S(buffer));
    (void)entity->SetAttribute(S("Class"), S(i % 3 == 0 ? "File" : "Product"));
    std::snprintf(buffer, sizeof buffer, "%08x%08x%08x%08x", i * 2654435761u, i * 40503u, i, ~i);
    (void)entity->SetAttribute(S("Md5"), S(buffer));
    std::snprintf(buffer, sizeof buffer, "C:\\Program Files\\Vendor & Co\\App %d\\module%d.dll",
                  i % 97, i);
    auto* path = new TextC("Path");
    (void)path->AddText(S(buffer));
    (void)entity->AddChild(path);
    auto* version = new TextC("Version");
    std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", i % 10, i % 7, i % 100, i);
    (void)version->AddText(S(buffer));
    (void)entity->AddChild(version);
    auto* description = new TextC("Description");
    (void)description->AddText(S(" Module <core> of the \"caf\xC3\xA9\" suite, built for x86_64 "));
    (void)entity->AddChild(description);
    (void)document->AddChild(entity);
  }
  return document;
}

const DocumentC& Document() {
  static const DocumentC* document = MakeDocument().release();
  return *document;
}

FileTreeC& Folder() {
  static FileTreeC* folder = new FileTreeC(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
  static const bool removeAtExit = (std::atexit([] { delete folder; }), true);
  (void)removeAtExit;
  return *folder;
}

int64_t FileBytes() {
  struct stat info {};
  return stat(Folder().Path("inventory.xml").c_str(), &info) == 0 ? info.st_size : 0;
}

// Counts and drops what the writer hands on.
class NullStreamC : public OutputStreamC {
 public:
  int32_t write(const void*, int32_t length) override {
    bytes_ += static_cast<size_t>(length);
    return 0;
  }
  int32_t Flush() override { return 0; }
  int32_t SetSize(int64_t) override { return 0; }
  size_t bytes_ = 0;
};

void BM_WriteDocument(benchmark::State& state) {
  auto& document = const_cast<DocumentC&>(Document());
  size_t bytes = 0;
  for (auto _ : state) {
    NullStreamC sink;
    {
      XmlStreamOutputC writer(&sink);
      if (writer.WriteDocument(&document) != 0 || writer.Finish() != 0)
        state.SkipWithError("write");
    }
    bytes = sink.bytes_;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveXmlDocument(benchmark::State& state) {
  auto& document = const_cast<DocumentC&>(Document());
  const FileNameC name = Folder().Name("inventory.xml");
  for (auto _ : state) {
    if (SaveXmlDocument(&name, &document) != 0) state.SkipWithError("save");
  }
  state.SetBytesProcessed(static_cast<int64_t>(FileBytes()) * state.iterations());
}
BENCHMARK(BM_SaveXmlDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

// Makes the nodes of the generated document; with makeNodes false none at
// all, which leaves the parse without the cost of building the tree.
class HandlerC : public XmlDocTypeHandlerI {
 public:
  explicit HandlerC(bool makeNodes) : makeNodes_(makeNodes) {}
  void GetDocTypeName(StringC& name) override { name = S("Inventory"); }
  int32_t NewDocument(const StringC& name, XmlDocumentI** document) override {
    *document = new DocumentC(name.ToStdString(), "", "inventory.dtd");
    return 0;
  }
  int32_t NewElement(XmlNodeI*, const StringC& name, XmlNodeI** node) override {
    if (!makeNodes_) {
      *node = nullptr;
    } else if (name.Length() == 6) {  // Entity
      *node = new ElementC(name);
    } else {
      *node = new TextC(name);
    }
    return 0;
  }
  StringC GetEntityText(const StringC&) override { return StringC(); }

 private:
  bool makeNodes_;
};

void EnsureFile() {
  if (FileBytes() <= 0) {
    const FileNameC name = Folder().Name("inventory.xml");
    (void)SaveXmlDocument(&name, const_cast<DocumentC*>(&Document()));
  }
}

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when unknown.
int64_t StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      return std::atoll(line.c_str() + length + 1);
    }
  }
  return 0;
}

// The heap in use and the chunks of the loads' node and text stores.
struct TreePartsT {
  size_t heap = mallinfo2().uordblks;
  size_t nodes = XmlNodeStoreC::MappedBytes();
  size_t texts = XmlNodeStoreC::MappedTextBytes();
};

// The page faults of the process so far that needed no reading.
int64_t MinorFaults() {
  struct rusage usage {};
  return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt : 0;
}

// state.range(0): 1 builds the whole tree of the test node classes, 0 only
// the root (the parse, the entity filter and the binder without the cost
// of the nodes). The first
// load also gives the bytes the tree holds (treeMB: heap, node chunks and
// text chunks; nodesMB and textsMB the chunks alone), how far it raised
// the resident set at its peak (peakMB), from a trimmed heap and a reset
// peak, and the page faults it took (faults).
void BM_LoadXmlDocument(benchmark::State& state) {
  EnsureFile();
  const FileNameC name = Folder().Name("inventory.xml");
  HandlerC handler(state.range(0) != 0);
  bool first = true;
  for (auto _ : state) {
    TreePartsT before;
    int64_t residentBefore = 0;
    int64_t faultsBefore = 0;
    if (first) {
      state.PauseTiming();
      malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5";
      before = TreePartsT();
      residentBefore = StatusKilobytes("VmRSS");
      faultsBefore = MinorFaults();
      state.ResumeTiming();
    }
    XmlDocumentI* document = nullptr;
    if (LoadXmlDocument(&name, &handler, true, &document, nullptr, nullptr) != 0) {
      state.SkipWithError("load");
    }
    state.PauseTiming();
    if (first) {
      const TreePartsT after;
      const auto megabytes = [](size_t a, size_t b) { return (static_cast<double>(a) - b) / 1e6; };
      state.counters["faults"] = static_cast<double>(MinorFaults() - faultsBefore);
      state.counters["nodesMB"] = megabytes(after.nodes, before.nodes);
      state.counters["textsMB"] = megabytes(after.texts, before.texts);
      state.counters["treeMB"] = megabytes(after.heap, before.heap) + state.counters["nodesMB"] +
                                 state.counters["textsMB"];
      state.counters["peakMB"] =
          static_cast<double>(StatusKilobytes("VmHWM") - residentBefore) * 1024 / 1e6;
      first = false;
    }
    delete document;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(FileBytes()) * state.iterations());
}
BENCHMARK(BM_LoadXmlDocument)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

struct CountsT {
  size_t elements = 0;
  size_t characters = 0;
};

// Parses the file at path with bare expat in the loader's 1024-byte
// blocks, counting elements and characters; false when it fails.
bool BareExpatParse(const std::string& path) {
  CountsT counts;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &counts);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char*, const XML_Char**) {
        ++static_cast<CountsT*>(data)->elements;
      },
      [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char*, int length) {
    static_cast<CountsT*>(data)->characters += static_cast<size_t>(length);
  });
  FILE* file = std::fopen(path.c_str(), "r");
  char block[1024];
  size_t count;
  bool ok = file != nullptr;
  while (ok && (count = std::fread(block, 1, sizeof block, file)) > 0) {
    ok = XML_Parse(parser, block, static_cast<int>(count), XML_FALSE) != XML_STATUS_ERROR;
  }
  if (file != nullptr) std::fclose(file);
  ok = ok && XML_Parse(parser, nullptr, 0, XML_TRUE) != XML_STATUS_ERROR;
  XML_ParserFree(parser);
  benchmark::DoNotOptimize(counts);
  return ok;
}

void BM_BareExpat(benchmark::State& state) {
  EnsureFile();
  const std::string path = Folder().Path("inventory.xml");
  for (auto _ : state) {
    if (!BareExpatParse(path)) state.SkipWithError("expat");
  }
  state.SetBytesProcessed(static_cast<int64_t>(FileBytes()) * state.iterations());
}
BENCHMARK(BM_BareExpat)->Unit(benchmark::kMillisecond)->Iterations(3);

// The wall and processor time (this thread's, system time included) of a
// piece of work.
struct TimesT {
  double wall = 0;
  double cpu = 0;
};

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

template <typename WorkT>
TimesT Timed(WorkT work) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = ThreadSeconds();
  work();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          ThreadSeconds() - cpu};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The loader against its anchor as a machine's figures compare them: a
// warm-up pair, then seven pairs alternating a load of the whole tree (the
// test node classes) and a bare expat parse of the same file; the median
// and best ratio of their wall times and of their processor times, and the
// page faults one load takes. state.range(0): 1 lets the load's chunks take
// huge pages as the system grants them; 0 refuses huge pages to the
// process for the row (PR_SET_THP_DISABLE), as a system whose huge pages
// are off or used up would. Goal: at most 2 either way.
void BM_LoadAgainstBareExpat(benchmark::State& state) {
  EnsureFile();
  const bool hugePages = state.range(0) != 0;
  const FileNameC name = Folder().Name("inventory.xml");
  const std::string path = Folder().Path("inventory.xml");
  HandlerC handler(true);
  if (!hugePages && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
    state.SkipWithError("huge pages cannot be refused to this process");
    return;
  }
  std::vector<double> wall;
  std::vector<double> cpu;
  int64_t faults = 0;
  bool ok = true;
  for (auto _ : state) {
    for (int pair = 0; pair <= 7 && ok; ++pair) {
      const int64_t faultsBefore = MinorFaults();
      const TimesT load = Timed([&] {
        XmlDocumentI* document = nullptr;
        ok = LoadXmlDocument(&name, &handler, true, &document, nullptr, nullptr) == 0;
        delete document;
      });
      faults = MinorFaults() - faultsBefore;
      const TimesT bare = Timed([&] { ok = ok && BareExpatParse(path); });
      if (pair == 0) continue;
      wall.push_back(load.wall / bare.wall);
      cpu.push_back(load.cpu / bare.cpu);
    }
  }
  if (!hugePages) (void)prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
  if (!ok) {
    state.SkipWithError("load or parse failed");
    return;
  }
  state.counters["wall_ratio"] = Median(wall);
  state.counters["wall_ratio_best"] = *std::min_element(wall.begin(), wall.end());
  state.counters["cpu_ratio"] = Median(cpu);
  state.counters["cpu_ratio_best"] = *std::min_element(cpu.begin(), cpu.end());
  state.counters["faults"] = static_cast<double>(faults);
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
  // Said beside the figures, which an error would hide.
  state.SetLabel(std::string(hugePages ? "huge pages as granted" : "huge pages refused") +
                 (Median(cpu) > 2 || Median(wall) > 2 ? ": goal missed: more than twice expat"
                                                      : ": goal met"));
}
BENCHMARK(BM_LoadAgainstBareExpat)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

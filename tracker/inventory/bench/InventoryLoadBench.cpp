// The load of an inventory file of about 50 MB into the agent's own tree
// (TrkLoadInventory: inventory entities through the inventory's document
// type, every top-level entity indexed by its digests), beside bare expat
// over the same file in the loader's 1024-byte blocks, in pairs taken one
// after the other in this thread. The file is written once by the agent's
// own writer from its own entities, and removed at exit.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/refcount/RefPtrM.h"
#include "config/InstallConfiguration.h"
#include "platform/tests/FileTree.h"
#include "tracker/inventory/TrkInventoryC.h"
#include "xml/XmlNodeStoreC.h"
#include "xml/XmlOutputStreamC.h"

namespace {

constexpr int kRecords = 200000;

StringC U(const char* text) { return StringC(text, "utf8"); }

// One scanned file: its facts as attributes and the product it belongs to
// as a child, with the evidence behind it.
void AddRecord(TrkInventoryEntityC* root, int i) {
  char text[160];
  RefPtrM<KVXWYTInventoryEntityI> file;
  (void)root->CreateEntity(U("File"), file.Out());
  std::snprintf(text, sizeof text, "module%d.dll", i);
  (void)file->SetAttribute(U("Name"), U(text));
  std::snprintf(text, sizeof text, "C:\\Program Files\\Vendor & Co\\Suite %d\\bin", i % 89);
  (void)file->SetAttribute(U("Directory"), U(text));
  std::snprintf(text, sizeof text, "%u", 4096u + static_cast<unsigned>(i) * 37u);
  (void)file->SetAttribute(U("Size"), U(text));
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x", i * 2246822519u, i * 3266489917u,
                i * 668265263u, ~static_cast<unsigned>(i));
  (void)file->SetAttribute(U("Md5"), U(text));
  RefPtrM<KVXWYTInventoryEntityI> product;
  (void)file->CreateEntity(U("Product"), product.Out());
  std::snprintf(text, sizeof text, "Suite %d \"caf\xC3\xA9\" edition", i % 89);
  (void)product->SetAttribute(U("Name"), U(text));
  std::snprintf(text, sizeof text, "%d.%d.%d", i % 12, i % 31, i);
  (void)product->SetAttribute(U("Version"), U(text));
  (void)product->SetAttribute(U("Evidence"), U("Version resource"));
  (void)file->AddEntity(product.Get(), nullptr);
  (void)root->AddEntity(file.Get(), nullptr);
}

const FileTreeC& Folder() {
  static const FileTreeC folder;
  return folder;
}

const std::string& InventoryPath() {
  static const std::string path = [] {
    InstallConfiguration();
    RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
    (void)inventory->SetAttribute(U("Type"), U("Full"));
    for (int i = 0; i < kRecords; ++i) AddRecord(inventory.Get(), i);
    const FileNameC name = Folder().Name("inventory.wyi");
    if (SaveXmlDocument(&name, static_cast<TrkXmlDocumentI*>(inventory.Get())) != 0) {
      std::fprintf(stderr, "cannot write the inventory\n");
    }
    return Folder().Path("inventory.wyi");
  }();
  return path;
}

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// expat alone over the file, handlers that only count; false on an error.
bool ExpatOnly(const std::string& path) {
  size_t events = 0;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &events);
  XML_SetElementHandler(
      parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<size_t*>(data); },
      [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(
      parser, [](void* data, const XML_Char*, int) { ++*static_cast<size_t*>(data); });
  FILE* file = std::fopen(path.c_str(), "r");
  bool ok = file != nullptr;
  char block[1024];
  size_t got = 0;
  while (ok && (got = std::fread(block, 1, sizeof block, file)) > 0) {
    ok = XML_Parse(parser, block, static_cast<int>(got), XML_FALSE) != XML_STATUS_ERROR;
  }
  if (file != nullptr) std::fclose(file);
  ok = ok && XML_Parse(parser, nullptr, 0, XML_TRUE) != XML_STATUS_ERROR;
  XML_ParserFree(parser);
  benchmark::DoNotOptimize(events);
  return ok;
}

// The heap in use and the chunks of the loads' node and text stores.
struct BytesT {
  size_t heap = mallinfo2().uordblks;
  size_t nodes = XmlNodeStoreC::MappedBytes();
  size_t texts = XmlNodeStoreC::MappedTextBytes();
};

double Megabytes(size_t after, size_t before) {
  return (static_cast<double>(after) - static_cast<double>(before)) / 1e6;
}

// Per turn the load's processor time, then expat's; the counters give the
// median and best of the loads and of the pairs' ratios, and what the
// first load's tree holds against the file (treeMB, tree_to_file; nodesMB
// and textsMB are the node and text chunks, the rest is heap).
void BM_LoadInventory(benchmark::State& state) {
  const std::string& path = InventoryPath();
  const FileNameC name = Folder().Name("inventory.wyi");
  std::vector<double> loads;
  std::vector<double> ratios;
  for (auto _ : state) {
    malloc_trim(0);
    const BytesT before;
    const double start = ThreadSeconds();
    TrkInventoryC* inventory = nullptr;
    if (TrkLoadInventory(name, &inventory) != 0) {
      state.SkipWithError("load");
      break;
    }
    const double load = ThreadSeconds() - start;
    if (loads.empty()) {
      const BytesT after;
      const double file = static_cast<double>(std::ifstream(path, std::ios::ate).tellg()) / 1e6;
      state.counters["fileMB"] = file;
      state.counters["nodesMB"] = Megabytes(after.nodes, before.nodes);
      state.counters["textsMB"] = Megabytes(after.texts, before.texts);
      state.counters["treeMB"] = Megabytes(after.heap, before.heap) + state.counters["nodesMB"] +
                                 state.counters["textsMB"];
      state.counters["tree_to_file"] = state.counters["treeMB"] / file;
    }
    inventory->Release();
    const double parseStart = ThreadSeconds();
    if (!ExpatOnly(path)) {
      state.SkipWithError("expat");
      break;
    }
    const double parse = ThreadSeconds() - parseStart;
    loads.push_back(load * 1e3);
    ratios.push_back(parse > 0 ? load / parse : 0);
  }
  std::sort(loads.begin(), loads.end());
  std::sort(ratios.begin(), ratios.end());
  if (!loads.empty()) {
    state.counters["load_ms"] = loads[loads.size() / 2];
    state.counters["best_load_ms"] = loads.front();
    state.counters["ratio_to_expat"] = ratios[ratios.size() / 2];
    state.counters["best_ratio"] = ratios.front();
  }
}
BENCHMARK(BM_LoadInventory)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

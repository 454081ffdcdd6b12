// The package layer's reading: 1,000 generated package descriptions loaded
// one after the other (goal: 500 ms for all), and a launcher cache of
// 1,000 application folders scanned into the application list (goal:
// 200 ms); a package cache whose catalogue holds 10,000 records opened,
// changed and closed, which writes the catalogue back (goal: 300 ms). The
// files live in a temporary folder removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "packages/cache/lod_PkgCacheC.h"
#include "packages/describe/osd_DocumentFactoryC.h"
#include "packages/describe/osd_Interfaces.h"
#include "packages/launcher/lki_Keywords.h"
#include "packages/launcher/lki_LauncherAppListC.h"
#include "platform/tests/FileTree.h"

namespace {

constexpr int kCount = 1000;

FileTreeC& Folder() {
  static FileTreeC* folder = new FileTreeC(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
  static const bool removeAtExit = (std::atexit([] { delete folder; }), true);
  (void)removeAtExit;
  return *folder;
}

// Descriptions of a package each, of the size a cache holds (about 3 KB):
// a title, symbols, properties, two implementations with their platforms,
// digests, code bases and a dependency, CR LF line ends.
const std::vector<std::string>& Descriptions() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> made;
    char buffer[4096];
    for (int i = 0; i < kCount; ++i) {
      std::snprintf(
          buffer, sizeof buffer,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
          "<SOFTPKG NAME=\"com.tessvale.Package%d\" VERSION=\"%d.%d.%d\" TYPE=\"Application\">\r\n"
          "  <TITLE>Package %d of the inventory</TITLE>\r\n"
          "  <ABSTRACT>A package generated for the benchmark, number %d.</ABSTRACT>\r\n"
          "  <LICENSE HREF=\"license.txt\"/>\r\n"
          "  <Tessvale:UserDomain DEFAULT=\"corp\" INHERIT=\"true\"/>\r\n"
          "  <Tessvale:Symbol NAME=\"InstallDir\" VALUE=\"C:\\Program Files\\P%d\"/>\r\n"
          "  <Tessvale:Property NAME=\"Channel\">stable</Tessvale:Property>\r\n"
          "  <Tessvale:Property NAME=\"Owner\">IT department</Tessvale:Property>\r\n"
          "  <IMPLEMENTATION>\r\n"
          "    <DISKSIZE VALUE=\"%d\"/><MEMSIZE VALUE=\"64\"/><IMPLTYPE VALUE=\"msi\"/>\r\n"
          "    <DIGEST ALGORITHM=\"MD5\" VALUE=\"0123456789abcdef0123456789abcdef\"/>\r\n"
          "    <OS VALUE=\"WinNT\"><OSVERSION VALUE=\"10,0,0,0\"/></OS>\r\n"
          "    <PROCESSOR VALUE=\"x86\"/><LANGUAGE VALUE=\"en\"/>\r\n"
          "    <CODEBASE FILENAME=\"p%d.msi\" HREF=\"http://updates.example.test/p%d.msi\""
          " SIZE=\"%d\"/>\r\n"
          "    <DEPENDENCY ACTION=\"Assert\" PKGNAME=\"Runtime\"/>\r\n"
          "  </IMPLEMENTATION>\r\n"
          "  <IMPLEMENTATION>\r\n"
          "    <OS VALUE=\"Win95\"/><PROCESSOR VALUE=\"x86\"/>\r\n"
          "    <CODEBASE FILENAME=\"p%d-legacy.msi\" HREF=\"p%d-legacy.msi\"/>\r\n"
          "    <Tessvale:Callout CLSID=\"{00000000-0000-0000-0000-%012d}\" TYPE=\"Post\">\r\n"
          "      <CODEBASE HREF=\"hook%d.dll\"/>\r\n"
          "    </Tessvale:Callout>\r\n"
          "  </IMPLEMENTATION>\r\n"
          "</SOFTPKG>\r\n",
          i, i % 9, i % 100, i, i, i, i, 1000 + i, i, i, 50000 + i, i, i, i, i);
      made.push_back(Folder().WriteFile("descriptions/p" + std::to_string(i) + ".osd", buffer));
    }
    return made;
  }();
  return paths;
}

void BM_LoadDescriptions(benchmark::State& state) {
  const std::vector<std::string>& paths = Descriptions();
  osd_DocumentFactoryC factory;
  for (auto _ : state) {
    for (const std::string& path : paths) {
      osd_DocumentI* document = factory.Load(path.c_str(), nullptr);
      if (document == nullptr) {
        state.SkipWithError("a description did not load");
        return;
      }
      const char* title = nullptr;
      benchmark::DoNotOptimize(document->GetTitle(&title));
      factory.Release(document);
    }
  }
  state.counters["descriptions"] = kCount;
}
BENCHMARK(BM_LoadDescriptions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A cache of application folders, each with a descriptor of a header and a
// body of file lines.
const std::string& Cache() {
  static const std::string cache = [] {
    char buffer[1024];
    for (int i = 0; i < kCount; ++i) {
      std::snprintf(buffer, sizeof buffer,
                    "; Application %d\r\n"
                    "Title: Application %d\r\n"
                    "Version: %d.%d\r\n"
                    "Copyright: (c) 2024 Tessvale Corp\r\n"
                    "Application: com.tessvale.App%d\r\n"
                    "\r\n"
                    "File: \"bin\\\\app%d.exe\"; size=%d; MD5=0123456789abcdef0123456789abcdef;"
                    " version=1.%d\r\n"
                    "Icon: App %d; group=Apps; command=bin\\app%d.exe\r\n",
                    i, i, i % 10, i % 100, i, i, 1000 + i, i, i, i);
      Folder().WriteFile("cache/App" + std::to_string(i) + "/" + kLkiDescriptorName, buffer);
    }
    return Folder().Path("cache");
  }();
  return cache;
}

void BM_ScanLauncherCache(benchmark::State& state) {
  const std::string& cache = Cache();
  for (auto _ : state) {
    lki_LauncherAppListC list;
    list.ScanCache(cache.c_str(), KVXStringC("Public"));
    if (list.Find("App999", KVXStringC("Public")) == nullptr) {
      state.SkipWithError("the cache was not scanned whole");
      return;
    }
  }
  state.counters["applications"] = kCount;
}
BENCHMARK(BM_ScanLauncherCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A package cache whose catalogue holds 10,000 records with the values a
// policy-installed package carries.
constexpr int kRecords = 10000;

const std::string& BigCache() {
  static const std::string cache = [] {
    std::string text = "<?xml version=\"1.0\"?>\r\n<CachedPackages Version=\"1.0\">\r\n";
    char line[1024];
    for (int i = 1; i <= kRecords; ++i) {
      std::snprintf(
          line, sizeof line,
          "  <Package Name=\"com.tessvale.Package%d\" Directory=\"pkg%05d\""
          " CatalogName=\"Package %d of the catalogue\" InstallDate=\"2024-03-04T05:06:07\""
          " PolicyName=\"Workstations\" PolicyGuid=\"{0000AAAA-1111-2222-3333-%012d}\""
          " PolicyVersion=\"%d\" PolicyType=\"Machine\" PackageObjectId=\"OBJ-%d\""
          " InstallType=\"Silent\" Exclusive=\"False\" Removable=\"True\""
          " PolicyInstalled=\"True\" Precedence=\"%d\" PolicyPriority=\"%d\"/>\r\n",
          i, i, i, i, i % 50, i, i % 100, i % 7);
      text += line;
    }
    text += "</CachedPackages>\r\n";
    Folder().WriteFile("packagecache/dir2pkg.xml", text);
    return Folder().Path("packagecache");
  }();
  return cache;
}

void BM_OpenDirtyCloseCatalogue(benchmark::State& state) {
  lod_PkgCacheC cache(KVXStringC(BigCache().c_str()), nullptr, nullptr, KVXStringC("Public"));
  const StringC name("com.tessvale.Bench", "ascii");
  for (auto _ : state) {
    StringC directory;
    // A record added and removed again: the catalogue is written back
    // with the same 10,000 records.
    if (!cache.Open() || !cache.AddCatalogEntry(name, name, &directory) ||
        !cache.RemoveCatalogEntry(name)) {
      state.SkipWithError("the catalogue did not open");
      return;
    }
    cache.Close();
  }
  if (!cache.Open() || cache.AtEnd()) state.SkipWithError("the catalogue was not written back");
  cache.Close();
  state.counters["records"] = kRecords;
}
BENCHMARK(BM_OpenDirtyCloseCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

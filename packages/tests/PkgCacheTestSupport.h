// Helpers of the package cache tests: a cache in a temporary folder with
// its own process context (the machine policy folder set in it) and the
// records an enumeration gives; work run in a child process (as nobody, or
// with a cap on file sizes) comes with tests/support/ChildRun.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/tests/PostedForTest.h"
#include "config/env/tests/EnvTestSupport.h"
#include "packages/cache/lod_AppInfoC.h"
#include "packages/cache/lod_PkgCacheC.h"
#include "tests/support/ChildRun.h"
#include "tests/support/TempTreeC.h"
#include "tests/support/TestLogC.h"

namespace pkgcache {

// The agent's name of a Linux path (how package records name folders).
inline std::string Agent(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// A package description with a name (none when name is empty).
inline std::string Description(const std::string& name, const std::string& version = "1.0") {
  const std::string attribute = name.empty() ? "" : " NAME=\"" + name + "\"";
  return "<?xml version=\"1.0\"?>\r\n<SOFTPKG" + attribute + " VERSION=\"" + version +
         "\">\r\n  <TITLE>" + name + "</TITLE>\r\n</SOFTPKG>\r\n";
}

// A catalogue file holding the given "Package" lines.
inline std::string Catalogue(const std::vector<std::string>& packages) {
  std::string text = "<?xml version=\"1.0\"?>\r\n<CachedPackages Version=\"1.0\">\r\n";
  for (const std::string& line : packages) text += "  " + line + "\r\n";
  return text + "</CachedPackages>\r\n";
}

class CacheTest : public ::testing::Test {
 protected:
  CacheTest() {
    envtest::Put(context_.Environment(), "MachinePolicyDirectory", tree_.Path("policy"));
  }

  std::unique_ptr<lod_PkgCacheC> Cache(const std::string& relative = "cache",
                                       const char* name = "Public") const {
    return std::make_unique<lod_PkgCacheC>(KVXStringC(tree_.Path(relative).c_str()), nullptr,
                                           nullptr, KVXStringC(name));
  }

  // "name@directory" for each record of an open cache (directory relative
  // to the cache, "none" without one), from its first record.
  std::vector<std::string> Records(lod_PkgCacheC* cache, const std::string& relative = "cache") {
    std::vector<std::string> out;
    lod_AppInfoC record;
    for (cache->First(); !cache->AtEnd(); cache->Next()) {
      cache->GetCurrent(&record);
      std::string directory =
          record.GetDirectoryPath() != nullptr ? record.GetDirectoryPath() : "none";
      const std::string root = Agent(tree_.Path(relative)) + "\\";
      if (directory.compare(0, root.size(), root) == 0) directory = directory.substr(root.size());
      out.push_back(
          std::string(record.GetPackageName() != nullptr ? record.GetPackageName() : "null") + "@" +
          directory);
    }
    return out;
  }

  // The records of the cache, opened and closed for it.
  std::vector<std::string> OpenRecords(const std::string& relative = "cache") {
    auto cache = Cache(relative);
    if (!cache->Open()) return {"not opened"};
    std::vector<std::string> records = Records(cache.get(), relative);
    cache->Close();
    return records;
  }

  TempTreeC tree_;
  env_EnvironmentC outer_;
  envtest::ScopedContextC context_{&outer_};
  CapturedLogC log_;
  PostedWatchC posted_;
};

}  // namespace pkgcache

// Helpers of the file scan and package tests: the tracker options of a
// test, set in a process context of their own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "config/EnvPreferencesC.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "tracker/filescan/TrkMSWTrackSoftwareC.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"

namespace scantest {

using namespace trktest;

// Options and their values (always set as lists; a plain option reads its
// one value).
using OptionsT = std::vector<std::pair<const env_EnvOptsC*, std::vector<std::string>>>;

// A process context holding the options, for the object's life.
class ScanEnvironmentC {
 public:
  explicit ScanEnvironmentC(const OptionsT& options) : context_(&environment_) {
    EnvPreferencesC preferences;
    for (const auto& [option, values] : options) {
      StringArrayC list;
      for (const std::string& value : values) list.Add(StringC::FromUtf8(value));
      preferences.SetList(*option, &list, true);
    }
  }

 private:
  env_EnvironmentC environment_;
  envtest::ScopedContextC context_;
};

struct RecordT {
  std::string path;       // the Instance's Path
  std::string described;  // Describe(), with " text=..." for a Value
};

// Sets up the scan before it runs (a bound lowered, say).
using ConfigureT = std::function<void(TrkMSWTrackSoftwareC*)>;

// Runs a scan with the options into a new inventory. With aheadOptions,
// the scan is handed the digests a run with those options reads ahead;
// with configure, the scan is set up by it first.
inline RefPtrM<TrkInventoryC> ScanInventory(const OptionsT& options, int32_t* status = nullptr,
                                            const OptionsT* aheadOptions = nullptr,
                                            const ConfigureT& configure = nullptr) {
  std::unique_ptr<DigestCacheAheadC> ahead;
  if (aheadOptions != nullptr) {
    ScanEnvironmentC environment(*aheadOptions);
    EnvPreferencesC preferences;
    ahead = TrkTrackSoftwareC::ReadDigestCacheAhead(preferences);
  }
  ScanEnvironmentC environment(options);
  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  int32_t result = 0;
  {
    TrkMSWTrackSoftwareC* tracker = new TrkMSWTrackSoftwareC();
    tracker->AddRef();
    tracker->SetDigestCacheAhead(std::move(ahead));
    if (configure) configure(tracker);
    result = tracker->Track(inventory.Get(), nullptr, nullptr);
    tracker->Release();
  }
  if (status != nullptr) *status = result;
  return inventory;
}

// The recorded entities of an inventory, in its order.
inline std::vector<RecordT> RecordsOf(TrkInventoryEntityC* inventory) {
  std::vector<RecordT> records;
  for (TrkInventoryEntityC* child = inventory->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    RecordT record{Attr(child->FirstChild(), "Path"), Describe(child)};
    for (TrkInventoryEntityC* part = child->FirstChild(); part != nullptr;
         part = part->NextSibling()) {
      if (NameOf(part) == "Value") record.described += " text=" + part->Text().ToStdString();
    }
    records.push_back(std::move(record));
  }
  return records;
}

// Runs a scan with the options (see ScanInventory); the recorded entities
// in the inventory's order.
inline std::vector<RecordT> ScanRecords(const OptionsT& options, int32_t* status = nullptr,
                                        const OptionsT* aheadOptions = nullptr,
                                        const ConfigureT& configure = nullptr) {
  return RecordsOf(ScanInventory(options, status, aheadOptions, configure).Get());
}

// Runs a scan with the options; the recorded entities keyed by the base
// name of their path.
inline std::map<std::string, std::string> Scan(const OptionsT& options, int32_t* status = nullptr,
                                               const OptionsT* aheadOptions = nullptr,
                                               const ConfigureT& configure = nullptr) {
  std::map<std::string, std::string> files;
  for (RecordT& record : ScanRecords(options, status, aheadOptions, configure)) {
    const std::string base = record.path.substr(record.path.rfind('\\') + 1);
    EXPECT_EQ(files.count(base), 0u) << "recorded twice: " << record.path;
    files[base] = std::move(record.described);
  }
  return files;
}

inline std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& entry : files) names.push_back(entry.first);
  return names;
}

// "C:\tmp\..." for a Linux path below "/".
inline std::string Windows(const std::string& linuxPath) {
  std::string out = "C:" + linuxPath;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

}  // namespace scantest

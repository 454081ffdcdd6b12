// The package tracker.
#include "tracker/installers/TrkTrackPkgC.h"

#include <memory>
#include <string>
#include <vector>

#include "common/errors/ErrCatalog.h"
#include "common/refcount/RefPtrM.h"
#include "common/time/DateTimeC.h"
#include "common/trace/TraceVarRefC.h"
#include "config/options/TrackerOptions.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "tracker/installers/PackageInfoC.h"
#include "tracker/track/TrkTrackerGUIC.h"

namespace {

// Turns the package records of other installers' registries into inventory entities. The option
// text is split into types, and Track hands each in turn, with the inventory's root entity, to
// TrackPackageDatabase, which draws records from a lister and adds an entity per record with its
// attributes and child properties. A failure inside one type stays there: Track's result depends
// on reaching the root entity. Cancellation is looked at here only between types.
TraceVarRefC g_trace("Tracker/Packages");

void LogInfo(uint32_t code) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code)),
                 "a log line that cannot be written has nowhere else to go");
  }
}

void Trace(const char* format, const StringC& text) {
  if (g_trace.IsEnabled()) {
    // The converted text lives in a local so that the pointer given to Print stays valid during
    // the call; the conversion is made only while tracing is on.
    const std::string line = text.ToStdString();
    g_trace.Print(format, ArgListC(line.c_str()));
  }
}

// The pieces between commas, trimmed of blanks; empty pieces kept.
std::vector<StringC> SplitTypes(const StringC& text) {
  std::vector<StringC> types;
  const std::string bytes = text.ToStdString();
  size_t start = 0;
  for (;;) {
    size_t end = bytes.find(',', start);
    // At the last piece end is npos, and substr then takes the rest. "IA, BEA" gives "IA" and
    // "BEA", "IA,,BEA" has an empty piece in the middle, and an empty text gives one empty piece.
    const std::string piece = bytes.substr(start, end == std::string::npos ? end : end - start);
    const size_t first = piece.find_first_not_of(" \t");
    const size_t last = piece.find_last_not_of(" \t");
    types.push_back(first == std::string::npos
                        ? StringC()
                        : StringC::FromUtf8(piece.substr(first, last - first + 1)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return types;
}

}  // namespace

int32_t TrkTrackPkgC::Track(KVXWYTInventoryI* inventory, void*, void*) {
  Trace("Started tracking packages\n", StringC());
  if (inventory == nullptr) return kComInvalidArg;
  const std::vector<StringC> types =
      SplitTypes(Preferences().GetValue(trk_opt::PackageDatabaseTypes, true));
  LogInfo(kMsgTrkStartedPackages);
  KVXWYTInventoryEntityI* rootRaw = nullptr;
  int32_t status = inventory->GetRootEntity(&rootRaw);
  if (status >= 0 && rootRaw != nullptr) {
    RefPtrM<KVXWYTInventoryEntityI> root;
    root.Attach(rootRaw);
    TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance();
    // Counts the empty pieces too, since the loop below steps once for each piece.
    if (gui != nullptr) gui->SetProgressRange(static_cast<int64_t>(types.size()));
    for (const StringC& type : types) {
      if (gui != nullptr) gui->StepProgress();
      TrkTrackerGUIC::ProcessMessages();
      if (TrkTrackerGUIC::IsCancelled()) break;
      // One type's failure does not keep the others from being listed.
      (void)TrackPackageDatabase(type, root.Get());
    }
  }
  TrkTrackerGUIC::ProcessMessages();
  // status is still that of GetRootEntity: neither a failed type nor a cancel in the loop changes
  // it.
  if (status >= 0) {
    LogInfo(kMsgTrkFinishedPackages);
  } else if (TrkTrackerGUIC::IsCancelled()) {
    status = static_cast<int32_t>(
        PostError(kStatusTrackingCancelled, StatusDefaultText(kStatusTrackingCancelled)));
  } else {
    status = static_cast<int32_t>(
        PostError(kStatusTrkUnknownError, StatusDefaultText(kStatusTrkUnknownError)));
  }
  Trace("Finished tracking packages\n", StringC());
  return status;
}

int32_t TrkTrackPkgC::TrackPackageDatabase(const StringC& type, KVXWYTInventoryEntityI* root) {
  std::unique_ptr<PackageListerC> lister = CreatePackageLister(type, 2);
  if (lister == nullptr) return kComInvalidArg;
  const StringC evidence = type.ToUpper();
  int32_t status = lister->Start();
  PackageInfoC* record = nullptr;
  // Start and Next share one status: anything but 0 ends the loop, be it the end of the list or a
  // failure, and the return below tells the two apart.
  while (status == 0 && (status = lister->Next(&record)) == 0) {
    Trace("Package tracked: %s\n", record->GetName());
    const RefPtrM<KVXWYTInventoryEntityI> package =
        AddPackageEntity(root, record->GetName(), evidence);
    // An entity that could not be added costs this record alone; the walk goes on.
    if (!package) continue;
    (void)package->SetAttribute(StringC::Ascii("Version"), record->GetVersion().Format(true));
    DateTimeC installed;
    StringC date;
    if (record->GetInstallDate(&installed) && installed.Format(&date, false) == 0) {
      (void)package->SetAttribute(StringC::Ascii("InstallDate"), date);
    }
    (void)AddPropertyEntity(package.Get(), StringC::Ascii("Architecture"),
                            record->GetArchitecture(), StringC(), false);
    record->ResetProperties();
    StringC name;
    StringC value;
    while (record->NextProperty(&name, &value)) {
      (void)AddPropertyEntity(package.Get(), name, value, StringC(), true);
    }
  }
  return status == kStatusPkgEndOfList ? 0 : status;
}

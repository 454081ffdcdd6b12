// The registry tracker.
#include "tracker/track/TrkTrackRegistryC.h"

#include <memory>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/refcount/RefPtrM.h"
#include "common/trace/TraceVarRefC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/options/TrackerOptions.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/status/IgnoreStatus.h"
#include "tracker/track/TrkTrackerGUIC.h"

namespace {

TraceVarRefC g_trace("Tracker/Registry");

// Looks up the default text for code and writes it at level 0. Without a log manager the message
// is dropped, and a failed write is ignored, so logging never affects the result of Track.
void LogInformation(uint32_t code) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code)),
                 "a log line that cannot be written has nowhere else to go");
  }
}

}  // namespace

// The base path is left empty, so rest carries the whole path below the hive as the key
// specification.
int32_t TrkTrackRegistryC::Walk(KVXWYTInventoryEntityI* root, HKEY rootKey, const StringC& rootName,
                                const StringC& rest) {
  if (!Is64BitWindows()) {
    return TrackRegistryKey(root, rootKey, rootName, StringC(), rest, 0);
  }
  // The suffix keeps the two views apart in the inventory: a rootName of "HKLM" gives paths under
  // "HKLM64" here and "HKLM32" below.
  int32_t status = TrackRegistryKey(root, rootKey, rootName + StringC("64", "ascii"), StringC(),
                                    rest, KEY_WOW64_64KEY);
  if (status < 0) return status;
  return TrackRegistryKey(root, rootKey, rootName + StringC("32", "ascii"), StringC(), rest,
                          KEY_WOW64_32KEY);
}

int32_t TrkTrackRegistryC::Track(KVXWYTInventoryI* inventory, void*, void*) {
  if (inventory == nullptr) return kComInvalidArg;
  if (g_trace.IsEnabled()) g_trace.Print("Started tracking registry\n", NoArgs);
  ConfigurationI* configuration = getConfiguration(1);
  // A null registry keeps the loop below from running, yet the start and finish messages still
  // depend on count alone.
  ConfRegistryI* registry = configuration != nullptr ? configuration->GetRegistry() : nullptr;
  // The caller owns the list that GetList returns; the unique_ptr frees it on every return path.
  std::unique_ptr<StringArrayC> list(Preferences().GetList(trk_opt::IncludeRegistryKey, true));
  const uint32_t count = list != nullptr ? list->Count() : 0;
  if (count > 0) LogInformation(kMsgTrkStartedRegistry);
  TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance();
  // The range counts entries, not walks, to match the single StepProgress call for each entry.
  if (gui != nullptr) gui->SetProgressRange(count);

  RefPtrM<KVXWYTInventoryEntityI> root;
  int32_t status = inventory->GetRootEntity(root.Out());
  if (status < 0) return status;
  const StringC backslash("\\", "ascii");
  for (uint32_t i = 0; i < count && registry != nullptr; ++i) {
    if (gui != nullptr) gui->StepProgress();
    const StringC entry = *list->At(i);
    // Only the first backslash splits: "HKLM\Software\Foo" gives index 4, hive "HKLM" and rest
    // "Software\Foo". Without a backslash the whole entry is the hive and rest stays empty.
    const int32_t split = entry.Find(static_cast<uint32_t>('\\'));
    const StringC hive = split >= 0 ? entry.Left(split) : entry;
    StringC rest = split >= 0 ? entry.Substring(split + 1) : StringC();
    const HKEY rootKey = registry->RootKeyFromName(hive);
    const StringC rootName = registry->RootKeyShortName(rootKey);
    if (g_trace.IsEnabled()) g_trace.Print("Registry key included: %s\n", Args(entry));
    status = Walk(root.Get(), rootKey, rootName, rest);
    // The last component as a key tracked whole.
    if (status >= 0 && !rest.IsEmpty() &&
        rest.CharAt(rest.Length() - 1) != static_cast<uint32_t>('\\')) {
      // "Software\Foo", first read as value Foo of key Software, becomes "Software\Foo\", the key
      // Foo with its values and sub-keys. The emptiness test must come first, since CharAt needs a
      // last character.
      rest = rest + backslash;
      status = Walk(root.Get(), rootKey, rootName, rest);
    }
  }
  if (count > 0) LogInformation(kMsgTrkFinishedRegistry);
  if (g_trace.IsEnabled()) g_trace.Print("Finished tracking registry\n", NoArgs);
  return status;
}

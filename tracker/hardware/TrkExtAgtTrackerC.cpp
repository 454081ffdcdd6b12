// The external agent tracker.
#include "tracker/hardware/TrkExtAgtTrackerC.h"

#include <strings.h>

#include <memory>

#include "common/refcount/RefPtrM.h"
#include "config/options/TrackerOptions.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/text/StringFunctions.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/FileNameC.h"
#include "platform/FileServiceC.h"
#include "platform/text/StreamReaderC.h"

namespace {

void LogInformation(uint32_t code) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code)),
                 "a log line that cannot be written has nowhere else to go");
  }
}

}  // namespace

int32_t TrkExtAgtTrackerC::Track(KVXWYTInventoryI* inventory, void*, void*) {
  if (inventory == nullptr) return kComInvalidArg;
  LogInformation(kMsgTrkStartedExternalAgents);
  RefPtrM<KVXWYTInventoryEntityI> root;
  if (inventory->GetRootEntity(root.Out()) >= 0 && root != nullptr) {
    const StringC agentPath = Preferences().GetValue(trk_opt::TLMAgentIniPath, true);
    if (!agentPath.IsEmpty())
      (void)TrackAgentFile(root.Get(), StringC::Ascii("TLMAgent"), agentPath);
    const StringC standalonePath = Preferences().GetValue(trk_opt::TLMStandaloneIniPath, true);
    if (!standalonePath.IsEmpty()) {
      (void)TrackAgentFile(root.Get(), StringC::Ascii("TLMStandalone"), standalonePath);
    }
  }
  LogInformation(kMsgTrkFinishedExternalAgents);
  return 0;
}

int32_t TrkExtAgtTrackerC::TrackAgentFile(KVXWYTInventoryEntityI* root, const StringC& agentName,
                                          const StringC& path) {
  if (root == nullptr) return kComInvalidArg;
  StringC id;
  StringC version;
  const FileNameC name(path);
  FileServiceI* files = GetFileService();
  if (files != nullptr && files->IsFile(name)) {
    std::unique_ptr<StreamReaderC> reader(OpenTextReader(name, true, nullptr, 0, false));
    if (reader != nullptr) {
      const StringC blanks(" \t\n\r", "ascii");
      StringC line;
      while (reader->ReadLine(line) == 0) {
        if (line.IsEmpty() || line.CharAt(0) == static_cast<uint32_t>('#')) continue;
        const int32_t equals = line.Find(static_cast<uint32_t>('='));
        if (equals <= 0) continue;
        const std::string key = TrimString(line.Left(equals), blanks).ToStdString();
        const StringC value = TrimString(line.Substring(equals + 1), blanks);
        if (strcasecmp(key.c_str(), "agentid") == 0) id = value;
        if (strcasecmp(key.c_str(), "agent_version") == 0) version = value;
      }
      IgnoreStatus(reader->Close(), "closing a handle only read from changes no result");
    }
  }
  if (id.IsEmpty()) return 0;
  const RefPtrM<KVXWYTInventoryEntityI> entity = AddHardwareEntity(
      root, StringC::Ascii("VRD_ExternalAgent"), agentName, StringC::Ascii("OS API"));
  if (entity == nullptr) return 0;
  (void)AddPropertyEntity(entity.Get(), StringC::Ascii("Name"), agentName, StringC(), false);
  (void)AddPropertyEntity(entity.Get(), StringC::Ascii("Type"), StringC::Ascii("TLM"), StringC(),
                          false);
  (void)AddPropertyEntity(entity.Get(), StringC::Ascii("ID"), id, StringC(), false);
  (void)AddPropertyEntity(entity.Get(), StringC::Ascii("Version"), version, StringC(), false);
  return 0;
}

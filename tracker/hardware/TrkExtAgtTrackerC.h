// The external agent tracker: records the licence-metering agent whose
// identity sits in two configuration files (the agent's and its stand-alone
// form's), one "VRD_ExternalAgent" hardware entity per file that names an
// agent identifier.
//
// The files are lines of "key=value"; empty lines, lines starting with "#"
// and lines without "=" after their first character (section headers
// among them) are skipped. Key and value lose blanks, tabs and line ends
// at both ends; keys match ignoring case, and a later line replaces an
// earlier one. Only "agentid" and "agent_version" are used.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "tracker/hardware/TrkTrackHardwareC.h"

class TrkExtAgtTrackerC : public TrkTrackHardwareC {
 public:
  // Reads the files the preferences TLMAgentIniPath and
  // TLMStandaloneIniPath name (an empty value skips its file). Always 0
  // (E_INVALIDARG for a null inventory).
  [[nodiscard]] int32_t Track(KVXWYTInventoryI* inventory, void* first, void* second) override;
  // Reads one file and adds its entity under root. A missing or unreadable
  // file, or one without an agent identifier, adds nothing. Always 0.
  int32_t TrackAgentFile(KVXWYTInventoryEntityI* root, const StringC& agentName,
                         const StringC& path);
};

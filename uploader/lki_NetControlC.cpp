#include "uploader/lki_NetControlC.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/text/CStrings.h"
#include "config/EnvPreferencesC.h"
#include "foundation/context/HostChannelI.h"
#include "foundation/context/WYContextC.h"
#include "foundation/system/SystemInfoOS.h"
#include "os/hardware/HardwareReaders.h"
#include "os/netstate/NetState.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "os/text/AsciiCase.h"
#include "os/version/Workstation.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/UplFailureCause.h"
#include "uploader/UplModule.h"
#include "uploader/UplTestSeams.h"
#include "uploader/UplUploaderC.h"
#include "uploader/lki_NetAvailabilityC.h"
#include "uploader/lki_NetPrefsC.h"
#include "uploader/net/streams/FileC.h"
#include "uploader/net/streams/IcmpEchoRequestC.h"
#include "uploader/net/url/NetLocationC.h"
#include "uploader/net/url/URLC.h"
#include "uploader/net/url/URLProxySettingsC.h"

namespace {

// The bandwidth by ICMP echoes; a failed measurement counts as speed 0.
uint32_t EchoMeasurement(const StringC& host, bool probe) {
  return lki_MeasureBandwidthByEcho(UplAnsi(host), probe);
}

lki_NetControlC* g_table = nullptr;
// Registered while net control is in use: the stream layer's waits hand
// the thread's window messages out (an open menu takes its keys meanwhile).
GUIStreamC* g_messages = nullptr;
std::map<std::string, std::string>* g_bandwidth = nullptr;  // keys lower-cased
int32_t g_useCount = 0;
lki_NetPrefsC* g_prefs = nullptr;

std::string Ansi(const StringC& text) {
  char* bytes = text.ToSystem8();
  std::string copy = bytes != nullptr ? bytes : "";
  text.FreeSystem8(bytes);
  return copy;
}

StringC FromAnsi(const std::string& text) { return StringC(text.c_str(), "system-8"); }

// A network file system's source as a UNC name: "//server/share" (CIFS)
// and "server:/export" (NFS) both become "\\server\share".
std::string UncOfMountSource(const std::string& source) {
  std::string unc;
  if (source.rfind("//", 0) == 0) {
    unc = source;
  } else if (size_t colon = source.find(":/"); colon != std::string::npos && colon > 0) {
    unc = "//" + source.substr(0, colon) + source.substr(colon + 1);
  } else {
    return "";
  }
  for (char& c : unc) {
    if (c == '/') c = '\\';
  }
  while (unc.size() > 2 && unc.back() == '\\') unc.pop_back();
  return unc;
}

// The remote name of a drive letter whose folder lies on a network file
// system; nothing for a local drive.
std::optional<std::string> RemoteNameOfDrive(char letter) {
  const PlatformC& platform = Platform();
  std::optional<std::string> folder = platform.PathMapper().DriveFolder(letter);
  if (!folder) return std::nullopt;
  std::optional<VolumeT> volume = VolumeOfPath(platform.Machine(), *folder);
  if (!volume || volume->driveType != kDriveRemote) return std::nullopt;
  std::string unc = UncOfMountSource(volume->mount.source);
  if (unc.empty()) return std::nullopt;
  // The drive's folder may lie below the mount point: its rest follows the
  // share.
  if (folder->size() > volume->mount.mountPoint.size()) {
    std::string rest = folder->substr(volume->mount.mountPoint.size());
    for (char& c : rest) {
      if (c == '/') c = '\\';
    }
    if (!rest.empty() && rest[0] != '\\') rest.insert(0, "\\");
    while (!rest.empty() && rest.back() == '\\') rest.pop_back();
    unc += rest;
  }
  return unc;
}

// The host channel's drive request: a 32-bit kind, then two text fields.
constexpr uint32_t kDriveRequest = 15;
constexpr uint32_t kDriveAnswer = 16;
constexpr size_t kChannelTextField = 1024;

struct DriveRecordT {
  uint32_t kind;
  char first[kChannelTextField];
  char second[kChannelTextField];
};

HostChannelI* CurrentHostChannel() {
  WYContextC* context = WYContextC::GetCurrent();
  return context != nullptr ? context->GetHostChannel() : nullptr;
}

// Asks the hosting process for the remote name of a drive ("X:") the
// agent's own view does not know; nothing when it gives no such answer.
std::optional<std::string> RemoteNameFromHost(HostChannelI* channel, char letter) {
  DriveRecordT record{};
  record.kind = kDriveRequest;
  record.first[0] = letter;
  record.first[1] = ':';
  if (!channel->Send(&record) || !channel->Receive(&record)) return std::nullopt;
  if (record.kind != kDriveAnswer) return std::nullopt;
  // The answer's text is read within its field, whatever the host wrote.
  const size_t length = strnlen(record.second, sizeof record.second);
  if (length == 0) return std::nullopt;
  return std::string(record.second, length);
}

// The server the distributed file system serves a UNC name from: that of
// the last active storage of its DFS link; empty when the name is no DFS
// path, the client is missing, or that storage names no server. A failed
// query is repeated once inside the host's account bracket when a host
// channel is there.
std::string DfsServer(const std::string& unc) {
  NETAPI32ProxyC& netapi = GetNetapi32Proxy();
  const auto query = reinterpret_cast<NetDfsGetClientInfoFn>(netapi.netDfsGetClientInfo);
  const auto release = reinterpret_cast<NetApiBufferFreeFn>(netapi.netApiBufferFree);
  const StringC name = FromAnsi(unc);
  char16_t* wide = name.ToWide();
  uint8_t* buffer = nullptr;
  auto attempt = [&]() -> int64_t {
    if (query == nullptr || wide == nullptr) return kStatusNotImplemented;
    return query(wide, nullptr, nullptr, 3, &buffer);
  };
  int64_t result = attempt();
  if (result != 0 && CurrentHostChannel() != nullptr) {
    HostAccountCallC bracket;
    result = attempt();
  }
  name.FreeWide(wide);
  if (result != 0 || buffer == nullptr) return "";
  const auto* info = reinterpret_cast<const DfsInfo3T*>(buffer);
  const DfsStorageInfoT* active = nullptr;
  for (uint32_t i = 0; info->storage != nullptr && i < info->numberOfStorages; ++i) {
    if ((info->storage[i].state & kDfsStorageStateActive) != 0) active = &info->storage[i];
  }
  std::string server;
  if (active != nullptr && active->serverName != nullptr) {
    server = Ansi(StringC(active->serverName));
  }
  if (release != nullptr) (void)release(buffer);
  return server;
}

}  // namespace

bool lki_NetControlC::Initialise() {
  if (g_useCount++ != 0) return true;
  g_prefs = new lki_NetPrefsC();
  // Net control starts and ends the stream layer around every attempt:
  // the pause before a restart would slow each one.
  StreamRegistryC::SetRestartDelay(0);
  const bool started = StreamRegistryC::Initialise(50, g_prefs);
  g_messages = new GUIStreamC();
  return started;
}

void lki_NetControlC::Terminate() {
  URLProxySettingsC::GetInstance()->Reset();
  if (g_useCount <= 0) return;
  if (--g_useCount != 0) return;
  delete g_messages;
  g_messages = nullptr;
  StreamRegistryC::Terminate();
  delete g_prefs;
  g_prefs = nullptr;
}

lki_NetControlC* lki_NetControlC::GetInstance() {
  if (g_table == nullptr) g_table = new lki_NetControlC();
  return g_table;
}

void lki_ReleaseNetControl() {
  delete g_table;
  g_table = nullptr;
  delete g_bandwidth;
  g_bandwidth = nullptr;
}

std::string lki_NetControlC::ConnectionKey(const char* url, bool hasHost) {
  const std::string text = url != nullptr ? url : "";
  const int wanted = hasHost ? 4 : 6;
  int seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/' && ++seen == wanted) return text.substr(0, i);
  }
  return text;
}

StringC lki_NetControlC::GetConnectionHost(const NetLocationC& location, bool* isLocal,
                                           bool* viaProxy) {
  // The proxy lookup takes a URL it may not change; the location's stays
  // as it was parsed.
  URLC parsed(location.Url());
  const bool hasHost = parsed.Host() != nullptr && parsed.Host()[0] != '\0';
  const std::string key = AsciiLowered(ConnectionKey(location.FolderText().c_str(), hasHost));
  if (auto found = hosts_.find(key); found != hosts_.end()) {
    *isLocal = found->second.isLocal;
    *viaProxy = found->second.viaProxy;
    return found->second.host;
  }
  ConnectionHostC entry;
  if (parsed.DefaultPort() != 0) {
    URLC* proxy = URLProxySettingsC::GetInstance()->LookupProxy(&parsed);
    if (proxy != nullptr) {
      entry.viaProxy = true;
      entry.host = FromAnsi(proxy->Host() != nullptr ? proxy->Host() : "");
    } else {
      entry.host = FromAnsi(hasHost ? parsed.Host() : "");
    }
  } else {
    entry.host = GetFileUrlHost(parsed, &entry.isLocal);
  }
  hosts_[key] = entry;
  *isLocal = entry.isLocal;
  *viaProxy = entry.viaProxy;
  return entry.host;
}

StringC lki_NetControlC::GetFileUrlHost(const URLC& url, bool* isLocal) {
  if (url.Host() != nullptr && url.Host()[0] != '\0') return FromAnsi(url.Host());
  std::string name;
  if (url.Path() != nullptr && url.Path()[0] != '\0') {
    char* local = url.ToLocalPath();
    if (local != nullptr) name = local;
    FreeCString(local);
    if (name.size() >= 2 && isalpha(static_cast<unsigned char>(name[0])) != 0 && name[1] == ':') {
      std::optional<std::string> remote = RemoteNameOfDrive(name[0]);
      if (!remote) {
        // A drive the agent's view lacks may be the hosting process's own.
        HostChannelI* channel = CurrentHostChannel();
        const uint32_t type = Platform().PathMapper().DriveType(name[0]);
        if (channel != nullptr && (type == kDriveUnknown || type == kDriveNoRootDir)) {
          remote = RemoteNameFromHost(channel, name[0]);
        }
      }
      if (remote) name = *remote + name.substr(2);
    }
  }
  // A UNC name: two separators, then the server.
  std::string server;
  if (name.size() > 2 && (name[0] == '\\' || name[0] == '/') &&
      (name[1] == '\\' || name[1] == '/')) {
    const size_t end = name.find_first_of("\\/", 2);
    server = name.substr(2, end == std::string::npos ? std::string::npos : end - 2);
  }
  if (server.empty()) {
    *isLocal = true;
    return StringC();
  }
  // A DFS path goes to the server of its active storage; any other UNC
  // name, or a storage without a server, to the server it names.
  const std::string dfsServer = DfsServer(name);
  return FromAnsi(dfsServer.empty() ? server : dfsServer);
}

int32_t lki_NetControlC::MeasureSpeed(const NetLocationC& location, uint32_t* speed,
                                      bool* viaProxy) {
  *viaProxy = false;
  *speed = 0;
  bool isLocal = false;
  const StringC host = GetConnectionHost(location, &isLocal, viaProxy);
  if (isLocal) *speed = 1000000000u;
  if (!host.IsEmpty()) {
    if (LookupBandwidth(host, speed)) {
      UplLog(kNetCtlCachedBandwidth);
    } else {
      *speed = UplSeamOr(UplTestSeams().measureBandwidth, EchoMeasurement, host, true);
      if (!StreamRegistryC::StopFlag()) StoreBandwidth(host, *speed);
    }
  }
  return 0;
}

int32_t lki_NetControlC::GetConnectionSpeed(const char* url, bool* fastEnough, uint32_t* speed) {
  if (url == nullptr) return kComInvalidArg;
  return GetConnectionSpeed(NetLocationC(StringC(url, "system-8")), fastEnough, speed);
}

int32_t lki_NetControlC::GetConnectionSpeed(const NetLocationC& location, bool* fastEnough,
                                            uint32_t* speed) {
  EnvPreferencesC store;
  if (!store.GetBoolByName(StringC("NetworkSense"), false)) {
    *fastEnough = true;
    *speed = 0;
    return 0;
  }
  bool isLocal = false;
  bool viaProxy = false;
  const StringC host = GetConnectionHost(location, &isLocal, &viaProxy);
  const std::string hostText = isLocal ? std::string("localhost") : Ansi(host);
  const int32_t result = MeasureSpeed(location, speed, &viaProxy);
  // Cut short by a stop of the run: what was measured says nothing.
  if (StreamRegistryC::StopFlag()) {
    *fastEnough = false;
    *speed = 0;
    return kNetErrStopped;
  }
  const uint32_t minimum = static_cast<uint32_t>(
      store.GetValueByName(StringC("NetworkMinSpeed"), true).ToLong(nullptr, 0));
  if (result < 0) {
    *fastEnough = false;
    *speed = 0;
  } else {
    *fastEnough = *speed >= minimum;
    if (!*fastEnough && *speed == 0 && !isLocal && !viaProxy && !host.IsEmpty() &&
        IcmpEchoRequestC(hostText, true).Resolve() == IcmpEchoRequestC::kUnresolved) {
      // Nothing was measured because the name leads nowhere: that is what
      // the user can mend, not the bandwidth.
      UplLog(kUplMsgNameUnresolved, hostText.c_str());
      UplCauseLocation(UplAddressForLog(Ansi(location.Text())));
      UplCauseWhy(UplCauseText(kUplMsgNameUnresolved, hostText));
    } else if (!*fastEnough) {
      UplLog(kNetCtlBandwidthTooLow, hostText.c_str(), static_cast<unsigned long>(*speed),
             static_cast<unsigned long>(minimum));
      if (*speed == 0) {
        // No echo came back: nothing is sent there, for a reason the
        // administrator may mend with a setting.
        UplCauseLocation(UplAddressForLog(Ansi(location.Text())));
        UplCauseNoEcho();
      }
    } else {
      UplLog(kNetCtlBandwidthSufficient, hostText.c_str(), static_cast<unsigned long>(*speed));
    }
  }
  return 0;
}

int32_t lki_NetControlC::ComputeMaxRate(const StringC& speedText, const StringC& highSpeedText,
                                        const StringC& lowUsage, const StringC& highUsage,
                                        StringC* rate) {
  const uint32_t speed = static_cast<uint32_t>(speedText.ToLong(nullptr, 0));
  const uint32_t high = static_cast<uint32_t>(highSpeedText.ToLong(nullptr, 0));
  if (speed == 0 || high == 0) return 0;
  const int32_t usage = (speed < high ? lowUsage : highUsage).ToLong(nullptr, 0);
  const uint32_t base = speed / 8;
  if (usage < 0 || usage > 100) return kComInvalidArg;
  uint32_t value = 0;
  if (usage == 0) {
    value = (base + 999) / 1000;
  } else if (usage < 100) {
    value = (base / 100) * static_cast<uint32_t>(usage);
  }
  *rate = FromAnsi(std::to_string(value));
  return 0;
}

bool lki_NetControlC::LookupBandwidth(const StringC& host, uint32_t* speed) {
  if (g_bandwidth == nullptr) return false;
  auto found = g_bandwidth->find(AsciiLowered(Ansi(host)));
  if (found == g_bandwidth->end()) return false;
  int32_t status = 0;
  const int32_t value = FromAnsi(found->second).ToLong(&status, 10);
  if (status != 0) {
    *speed = 0;
    return false;
  }
  *speed = static_cast<uint32_t>(value);
  return true;
}

void lki_NetControlC::StoreBandwidth(const StringC& host, uint32_t speed) {
  if (g_bandwidth == nullptr) g_bandwidth = new std::map<std::string, std::string>();
  (*g_bandwidth)[AsciiLowered(Ansi(host))] = std::to_string(speed);
}

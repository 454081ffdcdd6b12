// Sessions from logind or machine.ini, and the terminal-services stand-ins.
#include "os/process/Sessions.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "os/errors/Win32Error.h"
#include "os/machine/MachineDomain.h"
#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegNames.h"
#include "os/text/AsciiCase.h"

namespace {

// Builds a table of login sessions and answers the terminal-services calls from it. ReadSessions
// takes the table from machine.ini for a machine folder and from logind's files otherwise; both
// ways fix the console session first and name the stations afterwards, since a station's name
// depends on it. The calls read a new table each time, so two calls in a row may see different
// sessions. Results handed to the caller are malloc blocks that WTSFreeMemory releases, and
// failures return 0 with a last error set.
constexpr uint32_t kCurrentSession = 0xFFFFFFFFu;

// The position is the state's number, since StateOf returns the index: "active" is 0,
// "disconnected" 4, "init" 9. Reordering or inserting a name changes what callers are told.
const char* const kStateNames[] = {"active", "connected", "connectquery", "shadow", "disconnected",
                                   "idle",   "listen",    "reset",        "down",   "init"};

std::optional<uint32_t> StateOf(std::string_view name) {
  for (uint32_t i = 0; i < sizeof kStateNames / sizeof kStateNames[0]; ++i) {
    if (EqualsIgnoringAsciiCase(name, kStateNames[i])) return i;
  }
  return std::nullopt;
}

// A logind session name: a number, or a letter and a number ("c1") for
// sessions made outside a login; the latter are kept apart above 0x10000.
std::optional<uint32_t> SessionNumber(std::string_view name) {
  size_t digits = name.find_first_of("0123456789");
  if (digits == std::string_view::npos) return std::nullopt;
  auto number = ParseUnsigned32(name.substr(digits));
  // Numbers from 0x10000 up are refused so that the two ranges cannot meet: "12" gives 12, "c1"
  // gives 65537, and no id exceeds 0x1FFFF.
  if (!number || *number >= 0x10000) return std::nullopt;
  return digits == 0 ? *number : 0x10000 + *number;
}

// Needs the final table.console; called earlier it would name the console session as a remote one.
std::string Station(const SessionTableT& table, const SessionT& session) {
  return session.id == table.console ? "Console" : "RDP-Tcp#" + std::to_string(session.id);
}

// The pointer leads into the table's vector, so it is good only while that table lives and its
// sessions are not changed.
const SessionT* Find(const SessionTableT& table, uint32_t id) {
  for (const SessionT& session : table.sessions) {
    if (session.id == id) return &session;
  }
  return nullptr;
}

void* CopyText(const std::string& utf8, uint32_t* bytes) {
  std::u16string text = RegUtf16(utf8);
  // The byte count includes the terminator: "Console" is 8 units, 16 bytes. It is reported only
  // when the block was allocated.
  size_t size = (text.size() + 1) * sizeof(char16_t);
  auto* out = static_cast<char16_t*>(std::malloc(size));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text.c_str(), size);
  *bytes = static_cast<uint32_t>(size);
  return out;
}

}  // namespace

SessionTableT ParseSessionSection(const MachineIniC& ini) {
  SessionTableT table;
  const MachineIniC::SectionT* section = ini.Section("sessions");
  if (section == nullptr) return table;
  for (const auto& [key, value] : section->entries) {
    if (EqualsIgnoringAsciiCase(key, "console")) {
      table.console = ParseUnsigned32(value).value_or(kNoSession);
      continue;
    }
    if (EqualsIgnoringAsciiCase(key, "current")) {
      table.current = ParseUnsigned32(value).value_or(kNoSession);
      continue;
    }
    // Keys that are neither a setting nor a number are passed over, so a stray entry does not
    // spoil the rest.
    auto id = ParseUnsigned32(key);
    if (!id) continue;
    SessionT session;
    session.id = *id;
    std::string_view text = TrimBlanks(value);
    // The first blank parts user from state: "alice disconnected" gives user alice and state 4.
    // With no blank, substr takes the whole text as the user and the state keeps its default.
    size_t blank = text.find_first_of(" \t");
    session.user = std::string(text.substr(0, blank));
    if (blank != std::string_view::npos) {
      // A state word that is not in kStateNames counts as active.
      session.state = StateOf(TrimBlanks(text.substr(blank))).value_or(kWtsActive);
    }
    table.sessions.push_back(session);
  }
  // Without a usable "current" entry the run is taken to be in the console session.
  if (table.current == kNoSession) table.current = table.console;
  // A second pass, because the "console" entry may stand after the sessions it affects.
  for (SessionT& session : table.sessions) session.station = Station(table, session);
  return table;
}

bool ParseLogindSession(std::string_view name, std::string_view text, SessionT* session,
                        bool* onSeat) {
  // Checked before anything is written, so on false both outputs are untouched.
  auto id = SessionNumber(name);
  if (!id) return false;
  session->id = *id;
  session->state = kWtsConnected;
  *onSeat = false;
  bool active = false;
  std::string state;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a line end still counts; pos then passes the size and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Only the first '=' splits the line, so a value may hold more of them.
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    if (key == "USER") session->user = std::string(value);
    if (key == "ACTIVE") active = value == "1";
    if (key == "STATE") state = std::string(value);
    if (key == "SEAT") *onSeat = value == "seat0";
  }
  // Decided after the loop because the keys may come in any order. ACTIVE=1 wins over STATE;
  // "closing" gives disconnected, "online" idle, and other states leave the connected set above.
  if (active) {
    session->state = kWtsActive;
  } else if (state == "closing") {
    session->state = kWtsDisconnected;
  } else if (state == "online") {
    session->state = kWtsIdle;
  }
  return true;
}

SessionTableT ReadSessions(const MachineI& machine) {
  if (machine.IsFixture()) return ParseSessionSection(machine.Ini());
  SessionTableT table;
  std::string folder = machine.SystemPath("run/systemd/sessions");
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      // Besides "." and "..", this passes over logind's FIFOs such as "3.ref", on which a plain
      // read could block.
      if (name.empty() || name[0] == '.' || name.find('.') != std::string::npos) continue;
      std::string text;
      // A session may end between the listing and this read; it is then left out and the others
      // are kept.
      if (machine.ReadSystemFile("run/systemd/sessions/" + name, &text, 1 << 16) != 0) continue;
      SessionT session;
      bool onSeat = false;
      if (!ParseLogindSession(name, text, &session, &onSeat)) continue;
      // Being on seat0 is not enough: with several users switched on one seat, just the active
      // session is the console.
      if (onSeat && session.state == kWtsActive) table.console = session.id;
      table.sessions.push_back(session);
    }
    closedir(dir);
  }
  std::sort(table.sessions.begin(), table.sessions.end(),
            [](const SessionT& a, const SessionT& b) { return a.id < b.id; });
  std::string own;
  if (machine.ReadSystemFile("proc/self/sessionid", &own, 64) == 0) {
    auto id = ParseUnsigned32(TrimBlanks(own));
    // The kernel shows 4294967295 for a process without an audit session, and a number may outlive
    // its session; requiring it in the table keeps both from becoming current. Unlike the
    // machine.ini path, there is no fallback to the console.
    if (id && Find(table, *id) != nullptr) table.current = *id;
  }
  for (SessionT& session : table.sessions) session.station = Station(table, session);
  return table;
}

uint32_t WTSGetActiveConsoleSessionId() { return ReadSessions(Platform().Machine()).console; }

// The process id is not looked at: the answer is the session of the running process. On failure
// the output is not written, so the caller must test the result.
int ProcessIdToSessionId(uint32_t /*pid*/, uint32_t* session) {
  if (session == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  SessionTableT table = ReadSessions(Platform().Machine());
  if (table.current == kNoSession) {
    SetLastError(kErrorFileNotFound);
    return 0;
  }
  *session = table.current;
  return 1;
}

int WTSQuerySessionInformationW(void* server, uint32_t session, uint32_t infoClass, void** buffer,
                                uint32_t* bytes) {
  if (buffer == nullptr || bytes == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  *buffer = nullptr;
  *bytes = 0;
  if (server != nullptr) {
    SetLastError(kErrorBadNetPath);
    return 0;
  }
  const MachineI& machine = Platform().Machine();
  SessionTableT table = ReadSessions(machine);
  // The caller may pass 0xFFFFFFFF for its own session, which is replaced before the lookup.
  uint32_t id = session == kCurrentSession ? table.current : session;
  const SessionT* found = Find(table, id);
  if (found == nullptr) {
    SetLastError(kErrorFileNotFound);
    return 0;
  }
  switch (infoClass) {
    case kWtsConnectState:
    case kWtsSessionId: {
      auto* value = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t)));
      // Leaves the buffer null, so the check after the switch reports the lack of memory for this
      // case and the text cases alike.
      if (value == nullptr) break;
      *value = infoClass == kWtsConnectState ? found->state : found->id;
      *buffer = value;
      *bytes = sizeof(uint32_t);
      return 1;
    }
    case kWtsUserName:
      *buffer = CopyText(found->user, bytes);
      break;
    // The computer's name is given for whichever session was asked about, as sessions carry no
    // domain of their own.
    case kWtsDomainName:
      *buffer = CopyText(ComputerName(machine), bytes);
      break;
    case kWtsWinStationName:
      *buffer = CopyText(found->station, bytes);
      break;
    default:
      SetLastError(kErrorInvalidParameter);
      return 0;
  }
  if (*buffer == nullptr) {
    SetLastError(kErrorNotEnoughMemory);
    return 0;
  }
  return 1;
}

int WTSEnumerateSessionsW(void* server, uint32_t /*reserved*/, uint32_t version,
                          WtsSessionInfoT** sessions, uint32_t* count) {
  if (sessions == nullptr || count == nullptr || version != 1) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  if (server != nullptr) {
    SetLastError(kErrorBadNetPath);
    return 0;
  }
  SessionTableT table = ReadSessions(Platform().Machine());
  // One block: the records, then the station names.
  size_t textUnits = 0;
  for (const SessionT& s : table.sessions) textUnits += RegUtf16(s.station).size() + 1;
  size_t recordBytes = table.sessions.size() * sizeof(WtsSessionInfoT);
  // The extra byte keeps the size above 0, so a table without sessions still gives a block on
  // success, with a count of 0, and a null from malloc can only mean lack of memory.
  auto* block = static_cast<char*>(std::malloc(recordBytes + textUnits * sizeof(char16_t) + 1));
  if (block == nullptr) {
    SetLastError(kErrorNotEnoughMemory);
    return 0;
  }
  auto* records = reinterpret_cast<WtsSessionInfoT*>(block);
  auto* texts = reinterpret_cast<char16_t*>(block + recordBytes);
  for (size_t i = 0; i < table.sessions.size(); ++i) {
    std::u16string station = RegUtf16(table.sessions[i].station);
    // The copy must take as many units as the sum above counted: "Console" and "RDP-Tcp#2" need 8
    // + 10 units, 36 bytes.
    std::memcpy(texts, station.c_str(), (station.size() + 1) * sizeof(char16_t));
    records[i] = {table.sessions[i].id, texts, table.sessions[i].state};
    texts += station.size() + 1;
  }
  *sessions = records;
  *count = static_cast<uint32_t>(table.sessions.size());
  return 1;
}

// One call releases a whole result. The station names of WTSEnumerateSessionsW lie inside its
// block and must not be freed by themselves, nor used afterwards.
void WTSFreeMemory(void* memory) { std::free(memory); }

int WTSQueryUserToken(uint32_t /*session*/, void** token) {
  // The token is cleared although the call fails, so a caller that ignores the result does not go
  // on with an old value.
  if (token != nullptr) *token = nullptr;
  SetLastError(kErrorNotSupported);
  return 0;
}

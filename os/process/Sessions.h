// Logon sessions of a machine, and the terminal-services functions of the
// "wtsapi32.dll" stand-in (with "WTSGetActiveConsoleSessionId" and
// "ProcessIdToSessionId" of "kernel32.dll").
//
// The live machine's sessions are logind's (/run/systemd/sessions/<id>,
// key=value files); the process's own session is its audit session
// (/proc/self/sessionid), which is logind's session number. A machine
// folder states them in machine.ini:
//
//   [sessions]
//   console = 2            ; the active console session
//   current = 2            ; the process's session (default: console)
//   2 = alice active       ; <id> = <user> <state>
//   5 = bob disconnected
//
// States are Windows' connection states by name: active, connected,
// connectquery, shadow, disconnected, idle, listen, reset, down, init.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/machine/MachineI.h"

class MachineIniC;

constexpr uint32_t kNoSession = 0xFFFFFFFFu;
// Windows' connection states.
constexpr uint32_t kWtsActive = 0;
constexpr uint32_t kWtsConnected = 1;
constexpr uint32_t kWtsDisconnected = 4;
constexpr uint32_t kWtsIdle = 5;
// Information classes of WTSQuerySessionInformationW.
constexpr uint32_t kWtsUserName = 5;
constexpr uint32_t kWtsWinStationName = 6;
constexpr uint32_t kWtsDomainName = 7;
constexpr uint32_t kWtsConnectState = 8;
constexpr uint32_t kWtsSessionId = 4;

struct SessionT {
  uint32_t id = 0;
  std::string user;
  uint32_t state = kWtsActive;
  std::string station;  // "Console" for the seat, else "RDP-Tcp#<id>"
};

struct SessionTableT {
  std::vector<SessionT> sessions;
  uint32_t console = kNoSession;
  uint32_t current = kNoSession;
};

SessionTableT ParseSessionSection(const MachineIniC& ini);
// One logind session file; false when it describes no usable session.
bool ParseLogindSession(std::string_view name, std::string_view text, SessionT* session,
                        bool* onSeat);
SessionTableT ReadSessions(const MachineI& machine);

// The stand-in functions.
uint32_t WTSGetActiveConsoleSessionId();
int ProcessIdToSessionId(uint32_t pid, uint32_t* session);
// session kCurrentSession (0xFFFFFFFF) is the process's own. The buffer is
// freed with WTSFreeMemory: UTF-16 text for the names, a 32-bit number for
// the state and the id.
int WTSQuerySessionInformationW(void* server, uint32_t session, uint32_t infoClass, void** buffer,
                                uint32_t* bytes);
struct WtsSessionInfoT {
  uint32_t sessionId;
  char16_t* winStationName;
  uint32_t state;
};
int WTSEnumerateSessionsW(void* server, uint32_t reserved, uint32_t version,
                          WtsSessionInfoT** sessions, uint32_t* count);
void WTSFreeMemory(void* memory);
// Linux has no tokens: FALSE with ERROR_NOT_SUPPORTED.
int WTSQueryUserToken(uint32_t session, void** token);

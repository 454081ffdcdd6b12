// The socket layer as the network library expects Windows Sockets 1.1 to
// behave: start and stop counts, the calling thread's last socket error,
// and host-name lookups whose completion arrives as a window message.
//
// Sockets themselves are plain POSIX descriptors, used non-blocking; the
// socket error of a call is the thread's last-error word (as on Windows,
// where the two are the same word), set from errno through the one errno
// table.
//
// Asynchronous lookups run over c-ares, which lives in a library of its
// own (libwynet.so, beside libwyos.so) loaded on the first lookup, so a
// machine without c-ares runs everything else. Each lookup has its own
// resolver channel whose sockets and timer are input sources of the
// calling thread's message queue: any message wait of the thread drives
// the lookup, and its completion is posted to the given window with
// wParam = the request handle and lParam = MAKELONG(buffer size needed,
// socket error). The buffer then holds a HostEntT whose pointers point
// into the buffer. A request is driven and cancelled on the thread that
// started it.
//
// The setting WY_DNS_SERVERS (process environment) names the DNS servers
// to ask instead of those of /etc/resolv.conf, as "host[:port],...": tests
// point it at a resolver they started on loopback. Names in /etc/hosts
// ("localhost") are answered from that file first (unless the system asks
// DNS before the file), with the addresses of every line that names them
// in the file's order: by the socket layer itself, which posts the
// completion before the call returns and leaves the resolver library
// unloaded, so a run that looks up no other name does no DNS work.
#pragma once

#include <cstdint>

#include "os/msgqueue/MessageQueueI.h"
#include "os/status/StatusCodes.h"

// The Windows Sockets host entry, with its pointers into the same buffer.
// A lookup by name gives the host's addresses of both families, in the
// order the system's resolver gives them: an entry of IPv4 addresses (type
// AF_INET, 4 bytes each) for a host that has no others, else of IPv6
// addresses (AF_INET6, 16 bytes) where each IPv4 address is in its mapped
// form (::ffff:a.b.c.d), as getaddrinfo hands them out with AI_V4MAPPED.
struct HostEntT {
  char* name;
  char** aliases;         // null-terminated
  int16_t addressType;    // AF_INET, or AF_INET6
  int16_t addressLength;  // 4, or 16
  char** addresses;       // null-terminated list of addressLength bytes each
};

// The handle of a pending asynchronous request; 0 is none.
using AsyncRequestT = uintptr_t;

// A lookup by name hands over at most this many addresses, the first in
// the resolver's order: a name server's answer of thousands costs neither
// a local probe nor a dial for each, and the entry fits the first buffer
// of 1024 bytes (IPv6 addresses included).
constexpr int32_t kMaxLookupAddresses = 32;

// Socket errors a lookup can end with, beside those of Win32Error.h, the
// lookup's own (kWsaHostNotFound .. kWsaNoData, in the status table) and
// what a name server's answer said (kDnsErrorRcodeRefused: it refused;
// kDnsErrorBadPacket: its answer was malformed) or that the name is none
// a question may ask (kErrorInvalidName).
constexpr uint32_t kWsaEInvalid = 10022;
constexpr uint32_t kWsaSysNotReady = 10091;
constexpr uint32_t kWsaNotInitialised = 10093;

// Starts the socket layer (any version up to 2.2 is accepted); returns 0.
// Every start is matched by one WsaCleanup.
int32_t WsaStartup(uint16_t version);
// 0, or kWsaNotInitialised when there was no start left to match.
int32_t WsaCleanup();
// The calling thread's last socket error (its last-error word).
uint32_t WsaGetLastError();

// Makes fd non-blocking and close-on-exec; false (with the last error set)
// when fcntl fails.
bool SetSocketNonBlocking(int fd);

// Starts a lookup by name (a dotted address is answered as it is; an
// international name is asked for in its ASCII form, os/net/HostNameAscii.h).
// Returns the request handle, or 0 with the last error set: kWsaEInvalid
// for a bad argument, kWsaSysNotReady when the resolver library cannot be
// loaded or started, kErrorInvalidName for an international name that has
// no ASCII form, kErrorModNotFound when the library that converts it
// cannot be loaded.
AsyncRequestT WsaAsyncGetHostByName(HwndT window, uint32_t message, const char* name, char* buffer,
                                    int32_t bufferLength);
// The same for a reverse lookup of length address bytes of family type (4
// and 2 for IPv4).
AsyncRequestT WsaAsyncGetHostByAddr(HwndT window, uint32_t message, const char* address,
                                    int32_t length, int32_t type, char* buffer,
                                    int32_t bufferLength);
// Cancels a pending request: 0, or -1 with kWsaEInvalid when the handle
// names no pending request (also once its completion has been posted).
int32_t WsaCancelAsyncRequest(AsyncRequestT request);
// Ends a pending lookup by name one of whose two questions (A, AAAA) has
// ended: the other is given up and the completion posted at once with
// what came (the addresses of the one, else its failure). 0 when it was
// posted; -1 with kWsaEInvalid when the handle names no such lookup (none
// of its questions has ended yet, or not a lookup by name).
int32_t WsaFinishAsyncRequest(AsyncRequestT request);

// lParam of a completion.
inline intptr_t MakeAsyncSelectReply(uint32_t bufferSize, uint32_t error) {
  return static_cast<intptr_t>(((error & 0xFFFFu) << 16) | (bufferSize & 0xFFFFu));
}
inline uint32_t AsyncErrorOf(intptr_t lParam) {
  return (static_cast<uint32_t>(lParam) >> 16) & 0xFFFFu;
}
inline uint32_t AsyncBufferSizeOf(intptr_t lParam) {
  return static_cast<uint32_t>(lParam) & 0xFFFFu;
}

// The entry points libwynet.so exports (C names), looked up on first use.
extern "C" {
using WyNetGetHostByNameFn = AsyncRequestT (*)(HwndT, uint32_t, const char*, char*, int32_t);
using WyNetGetHostByAddrFn = AsyncRequestT (*)(HwndT, uint32_t, const char*, int32_t, int32_t,
                                               char*, int32_t);
using WyNetCancelFn = int32_t (*)(AsyncRequestT);
using WyNetFinishFn = int32_t (*)(AsyncRequestT);
}

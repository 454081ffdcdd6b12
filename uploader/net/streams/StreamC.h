// The byte streams of the upload library and the small functions its
// protocol layers share.
//
// StreamC adds read and write to the event stream of the registry; every
// connection, protocol layer, file and request of the upload library is
// one. A stream owns and watches the stream below it; events travel up
// through the watchers, and the registry's poll loop drives the whole
// stack on the one thread that uses it.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/ArgListC.h"
#include "platform/net/EventStreamC.h"

class TraceVarRefC;

// Event bits beyond those of the event core.
constexpr int32_t kStreamEventConnected = 0x1;  // also: a status arrived
constexpr int32_t kStreamEventEnd = 0x20;       // end of data
constexpr int32_t kStreamEventParam = 0x40;     // value: the parameter code
// A watcher mask bit: the watcher does not want readable events now.
constexpr int32_t kStreamMaskNoRead = 0x100;

// Parameter codes the layers understand.
constexpr int32_t kParamConnection = 2;
constexpr int32_t kParamProxyConnection = 3;
constexpr int32_t kParamLength = 4;
constexpr int32_t kParamContentType = 5;
constexpr int32_t kParamContentEncoding = 6;
constexpr int32_t kParamWwwAuthenticate = 7;
constexpr int32_t kParamProxyAuthenticate = 8;
constexpr int32_t kParamAuthorization = 9;
constexpr int32_t kParamLocation = 10;
constexpr int32_t kParamRawMode = 11;
constexpr int32_t kParamRequestLine = 12;
constexpr int32_t kParamRange = 13;
constexpr int32_t kParamAllow = 16;
constexpr int32_t kParamServerName = 17;
constexpr int32_t kParamProxySupport = 18;
constexpr int32_t kParamDate = 19;
constexpr int32_t kParamLastModified = 20;
// Set on a connection's stack, reaches the socket: "True" starts the
// deadline of a response (kResponseDeadlineFactor times the network
// time-out), anything else ends it. The idle time-out (code 15) restarts
// with every byte; this one does not, so a server that trickles its answer
// still meets an end.
constexpr int32_t kParamResponseDeadline = 21;
// Read through a connection's stack from its socket: the address, as text,
// of the server the connection reached (behind any proxy).
constexpr int32_t kParamPeerAddress = 22;
constexpr int32_t kResponseDeadlineFactor = 4;

class StreamC : public EventStreamC {
 public:
  explicit StreamC(StreamWatcherC* watcher);
  ~StreamC() override;

  void MarkReadable() override { readableSeen_ = true; }
  void MarkWritable() override { writableSeen_ = true; }

  // The count of bytes moved, -1 on error (the stream keeps the error).
  virtual int64_t read(void* buffer, int64_t length) = 0;
  virtual int64_t write(const void* buffer, int64_t length) = 0;
  virtual bool IsSeekable() { return false; }
  virtual void flush() {}
  virtual bool Readable() = 0;
  virtual bool Writable() = 0;
  // -1 when unknown.
  virtual int64_t GetLength() { return -1; }
  virtual bool SetLength(int64_t /*length*/) { return false; }

 protected:
  bool readableSeen_ = false;
  bool writableSeen_ = false;
};

class SeekableStreamC : public StreamC {
 public:
  using StreamC::StreamC;
  bool IsSeekable() override { return true; }
  // The end position, found by seeking; the position is kept.
  int64_t GetLength() override;
  // origin: 0 begin, 1 current, 2 end. The new position, -1 on error.
  virtual int64_t Seek(int64_t offset, int origin) = 0;
};

// A setting of the registered network interface; null when none is
// registered or the setting is absent.
const char* GetNetParam(const char* name);

// Waits for socket readiness: flags 2 read, 4 write, 8 exception; out
// events gets the bits that are ready. timeoutMs -1 is the registry's poll
// interval. poll's result (-1 on error, 0 on time-out).
int WaitSocket(int socket, int flags, int* outEvents, int timeoutMs);

// Writes a line through the library's trace variable; callers first ask
// their own, more detailed variable.
void NetTracePrintf(const char* format, ArgListC args);
// True when var and the library's variable are both on.
bool NetTraceWanted(const TraceVarRefC& var);
// Traces through var (and the library's variable) when both are on. The
// argument list is built only then: every layer traces each block the copy
// loop moves, and a list allocates, so with the trace off a line costs two
// flag reads.
#define NetTrace(var, format, ...) \
  (NetTraceWanted(var) ? NetTracePrintf((format), __VA_ARGS__) : (void)0)

// A dump of length bytes: per 16 bytes "oooo: " with the offset, the byte
// values and "| " with the printable characters. The text lives in one
// process-wide buffer until the next call.
const char* HexDump(const void* bytes, int64_t length);
// A copy of length bytes of network data for a trace, the values of
// Authorization and Proxy-Authorization headers and of FTP PASS commands
// replaced by '*'.
std::string MaskNetSecrets(const void* bytes, int64_t length);

// The thread's last operating-system error (errno, through the errno
// table) as a status: 0x8007xxxx for a positive error, a negative value as
// it is, 0xE05003E9 for none.
[[nodiscard]] int32_t ErrnoToHRESULT();

// Formats and writes the whole text to stream; true when every byte went.
bool StreamPrintf(StreamC* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

#include "uploader/net/streams/StreamC.h"

#include <poll.h>
#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/trace/TraceVarRefC.h"
#include "os/errors/Win32Error.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/net/NetIfC.h"
#include "platform/net/StreamRegistryC.h"

namespace {
TraceVarRefC g_libTrace("Communication/Network/Library");
TraceVarRefC g_streamTrace("Communication/Network/Library/Detail/Stream");
TraceVarRefC g_selectTrace("Communication/Network/Library/Basic/Select");

char* g_dump = nullptr;
int64_t g_dumpSize = 0;
}  // namespace

void NetTracePrintf(const char* format, ArgListC args) {
  IgnoreStatus(g_libTrace.Print(format, args),
               "a trace line that cannot be written has nowhere else to go");
}

bool NetTraceWanted(const TraceVarRefC& var) { return var.IsEnabled() && g_libTrace.IsEnabled(); }

StreamC::StreamC(StreamWatcherC* watcher) : EventStreamC(watcher) {
  NetTrace(g_streamTrace, "StreamC::StreamC(%p) @ %p\n",
           ArgListC().AddPointer(watcher).AddPointer(this));
}

StreamC::~StreamC() {
  NetTrace(g_streamTrace, "StreamC::~StreamC() @ %p\n", ArgListC().AddPointer(this));
}

int64_t SeekableStreamC::GetLength() {
  int64_t here = Seek(0, 1);
  int64_t end = Seek(0, 2);
  if (here >= 0) (void)Seek(here, 0);
  return end;
}

const char* GetNetParam(const char* name) {
  NetIfC* netIf = StreamRegistryC::NetIf();
  return netIf != nullptr ? netIf->GetSetting(name) : nullptr;
}

int WaitSocket(int socket, int flags, int* outEvents, int timeoutMs) {
  if (timeoutMs == -1) {
    timeoutMs = StreamRegistryC::PollInterval() > 0 ? StreamRegistryC::PollInterval() : -1;
  }
  struct pollfd fd = {socket, 0, 0};
  if ((flags & 2) != 0) fd.events |= POLLIN;
  if ((flags & 4) != 0) fd.events |= POLLOUT;
  if ((flags & 8) != 0) fd.events |= POLLPRI;
  int result = poll(&fd, 1, timeoutMs);
  int events = 0;
  if (result > 0) {
    if ((flags & 2) != 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0) events |= 2;
    if ((flags & 4) != 0 && (fd.revents & (POLLOUT | POLLERR)) != 0) events |= 4;
    if ((flags & 8) != 0 && (fd.revents & POLLPRI) != 0) events |= 8;
  }
  if (outEvents != nullptr) *outEvents = events;
  if (result < 0) {
    NetTrace(g_selectTrace, "%.12T: select(%d, %ld ms) returns %d\n",
             ArgListC().Add(socket + 1).Add(static_cast<long>(timeoutMs)).Add(result));
  }
  return result;
}

const char* HexDump(const void* bytes, int64_t length) {
  if (length < 0) length = 0;
  int64_t needed = length * 5 + 80;
  if (g_dumpSize < needed) {
    char* grown = static_cast<char*>(realloc(g_dump, static_cast<size_t>(needed)));
    if (grown == nullptr) return "";
    g_dump = grown;
    g_dumpSize = needed;
  }
  const auto* data = static_cast<const unsigned char*>(bytes);
  char* out = g_dump;
  for (int64_t line = 0; line < length; line += 16) {
    if (line > 0) *out++ = '\n';
    out += snprintf(out, 8, "%04x: ", static_cast<unsigned>(line));
    for (int i = 0; i < 16; ++i) {
      if (line + i < length) {
        out += snprintf(out, 4, "%02x ", data[line + i]);
      } else {
        memcpy(out, "   ", 3);
        out += 3;
      }
    }
    *out++ = '|';
    *out++ = ' ';
    for (int i = 0; i < 16; ++i) {
      unsigned char c = line + i < length ? data[line + i] : ' ';
      *out++ = (c > 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ';
    }
  }
  *out = '\0';
  return g_dump;
}

std::string MaskNetSecrets(const void* bytes, int64_t length) {
  if (length < 0) length = 0;
  std::string copy(static_cast<const char*>(bytes), static_cast<size_t>(length));
  static const char* const kSecretPrefixes[] = {"Authorization:", "Proxy-Authorization:", "PASS "};
  int64_t lineStart = 0;
  while (lineStart < length) {
    int64_t lineEnd = lineStart;
    while (lineEnd < length && copy[lineEnd] != '\n') ++lineEnd;
    for (const char* prefix : kSecretPrefixes) {
      auto prefixLength = static_cast<int64_t>(strlen(prefix));
      if (lineEnd - lineStart < prefixLength ||
          strncasecmp(copy.c_str() + lineStart, prefix, static_cast<size_t>(prefixLength)) != 0) {
        continue;
      }
      int64_t i = lineStart + prefixLength;
      while (i < lineEnd && copy[i] == ' ') ++i;
      for (; i < lineEnd; ++i) {
        if (copy[i] != '\r') copy[i] = '*';
      }
      break;
    }
    lineStart = lineEnd + 1;
  }
  return copy;
}

int32_t ErrnoToHRESULT() {
  int error = errno;
  // The agent branches on Windows error numbers: errno goes through the
  // one errno table first.
  if (error > 0) return HresultFromErrno(error);
  if (error < 0) return error;
  return kNetErrUnknown;
}

bool StreamPrintf(StreamC* stream, const char* format, ...) {
  int32_t code = stream->GetError();
  errno = (code != 0 && (static_cast<uint32_t>(code) & 0x0FFF0000u) == 0) ? (code & 0xFFFF) : 0;
  va_list args;
  va_start(args, format);
  char small[512];
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  bool ok = false;
  if (length < 0) {
    ok = false;
  } else if (length < static_cast<int>(sizeof small)) {
    ok = stream->write(small, length) == length;
  } else {
    std::vector<char> big(static_cast<size_t>(length) + 1);
    vsnprintf(big.data(), big.size(), format, args);
    ok = stream->write(big.data(), length) == length;
  }
  va_end(args);
  return ok;
}

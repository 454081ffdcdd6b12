// The socket layer's start count, socket errors, and the loader of the
// resolver library that answers the asynchronous lookups.
#include "os/net/WinSock.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

#include "os/errors/Win32Error.h"
#include "os/libraries/Libraries.h"

namespace {

std::atomic<int32_t> g_startCount{0};

struct ResolverEntriesT {
  WyNetGetHostByNameFn byName = nullptr;
  WyNetGetHostByAddrFn byAddr = nullptr;
  WyNetCancelFn cancel = nullptr;
  OsLibraryT* library = nullptr;
};

// Loaded once and kept for the life of the process, like a system library.
const ResolverEntriesT* ResolverEntries() {
  static std::once_flag once;
  static ResolverEntriesT* entries = nullptr;
  std::call_once(once, [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&WsaStartup), &info) == 0 || info.dli_fname == nullptr) {
      return;
    }
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    path.resize(slash + 1);
    path += "libwynet.so";
    OsLibraryT* library = OsLoadLibrary(path.c_str());
    if (library == nullptr) return;
    auto* loaded = new ResolverEntriesT;
    loaded->library = library;
    loaded->byName =
        reinterpret_cast<WyNetGetHostByNameFn>(OsGetProcAddress(library, "WyNetAsyncGetHostByName"));
    loaded->byAddr =
        reinterpret_cast<WyNetGetHostByAddrFn>(OsGetProcAddress(library, "WyNetAsyncGetHostByAddr"));
    loaded->cancel =
        reinterpret_cast<WyNetCancelFn>(OsGetProcAddress(library, "WyNetCancelAsyncRequest"));
    if (loaded->byName == nullptr || loaded->byAddr == nullptr || loaded->cancel == nullptr) {
      delete loaded;
      OsFreeLibrary(library);
      return;
    }
    entries = loaded;
  });
  return entries;
}

}  // namespace

int32_t WsaStartup(uint16_t version) {
  (void)version;
  g_startCount.fetch_add(1);
  return 0;
}

int32_t WsaCleanup() {
  int32_t count = g_startCount.load();
  while (count > 0 && !g_startCount.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) {
    SetLastError(kWsaNotInitialised);
    return static_cast<int32_t>(kWsaNotInitialised);
  }
  return 0;
}

uint32_t WsaGetLastError() { return GetLastError(); }

bool SetSocketNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ||
      fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

AsyncRequestT WsaAsyncGetHostByName(HwndT window, uint32_t message, const char* name, char* buffer,
                                    int32_t bufferLength) {
  const ResolverEntriesT* entries = ResolverEntries();
  if (entries == nullptr) {
    SetLastError(kWsaSysNotReady);
    return 0;
  }
  return entries->byName(window, message, name, buffer, bufferLength);
}

AsyncRequestT WsaAsyncGetHostByAddr(HwndT window, uint32_t message, const char* address,
                                    int32_t length, int32_t type, char* buffer,
                                    int32_t bufferLength) {
  const ResolverEntriesT* entries = ResolverEntries();
  if (entries == nullptr) {
    SetLastError(kWsaSysNotReady);
    return 0;
  }
  return entries->byAddr(window, message, address, length, type, buffer, bufferLength);
}

int32_t WsaCancelAsyncRequest(AsyncRequestT request) {
  const ResolverEntriesT* entries = ResolverEntries();
  if (entries == nullptr) {
    SetLastError(kWsaEInvalid);
    return -1;
  }
  return entries->cancel(request);
}

// The socket layer's start count, socket errors, the answers of the hosts
// file and the loader of the resolver library that answers the other
// asynchronous lookups.
#include "os/net/WinSock.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/libraries/Libraries.h"
#include "os/net/HostEntPacking.h"
#include "os/net/HostNameAscii.h"

namespace {

std::atomic<int32_t> g_startCount{0};

struct ResolverEntriesT {
  WyNetGetHostByNameFn byName = nullptr;
  WyNetGetHostByAddrFn byAddr = nullptr;
  WyNetCancelFn cancel = nullptr;
  WyNetFinishFn finish = nullptr;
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
    loaded->byName = reinterpret_cast<WyNetGetHostByNameFn>(
        OsGetProcAddress(library, "WyNetAsyncGetHostByName"));
    loaded->byAddr = reinterpret_cast<WyNetGetHostByAddrFn>(
        OsGetProcAddress(library, "WyNetAsyncGetHostByAddr"));
    loaded->cancel =
        reinterpret_cast<WyNetCancelFn>(OsGetProcAddress(library, "WyNetCancelAsyncRequest"));
    loaded->finish =
        reinterpret_cast<WyNetFinishFn>(OsGetProcAddress(library, "WyNetFinishAsyncRequest"));
    if (loaded->byName == nullptr || loaded->byAddr == nullptr || loaded->cancel == nullptr ||
        loaded->finish == nullptr) {
      delete loaded;
      OsFreeLibrary(library);
      return;
    }
    entries = loaded;
  });
  return entries;
}

// Whether the system reads the hosts file before it asks DNS: the order of
// the "hosts:" line of /etc/nsswitch.conf, files first without one (the
// resolver library reads the same line).
bool HostsFileFirst() {
  std::ifstream in("/etc/nsswitch.conf");
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word != "hosts:") continue;
    while (words >> word) {
      if (word == "files") return true;
      if (word == "dns" || word == "resolve") return false;
    }
    return true;
  }
  return true;
}

// The addresses of the lines of /etc/hosts that name name (any case) as
// their canonical name or an alias, of both families in the file's order,
// each as 16 bytes (an IPv4 address in its mapped form, ::ffff:a.b.c.d),
// and the canonical name and aliases of the first such line, as the
// resolver library reads the file. False when no line names it.
bool FindInHostsFile(const char* name, std::string* canonical, std::vector<std::string>* aliases,
                     std::vector<in6_addr>* addresses) {
  std::ifstream in("/etc/hosts");
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string text;
    if (!(words >> text)) continue;
    in6_addr address{};
    in_addr inet4{};
    if (inet_pton(AF_INET, text.c_str(), &inet4) == 1) {
      address = MappedInet4(&inet4);
    } else if (inet_pton(AF_INET6, text.c_str(), &address) != 1) {
      continue;
    }
    std::vector<std::string> names;
    for (std::string word; words >> word;) names.push_back(word);
    for (const std::string& candidate : names) {
      if (strcasecmp(candidate.c_str(), name) != 0) continue;
      if (addresses->empty()) {
        *canonical = names[0];
        aliases->assign(names.begin() + 1, names.end());
      }
      addresses->push_back(address);
      break;
    }
  }
  return !addresses->empty();
}

// Handles of requests answered from the hosts file: a range of their own,
// far above the resolver library's.
constexpr AsyncRequestT kHostsRequestBase = AsyncRequestT{1} << (sizeof(AsyncRequestT) * 8 - 2);
std::atomic<AsyncRequestT> g_nextHostsRequest{kHostsRequestBase};

// A name the hosts file lists ("localhost") is answered at once, without
// loading the resolver library: its completion is posted before this
// returns, as the library would post it. 0 when the file does not answer.
AsyncRequestT AnswerFromHostsFile(HwndT window, uint32_t message, const char* name, char* buffer,
                                  int32_t bufferLength) {
  if (name == nullptr || *name == '\0' || buffer == nullptr || bufferLength <= 0) return 0;
  in_addr probe{};
  if (inet_pton(AF_INET, name, &probe) == 1 || !HostsFileFirst()) return 0;
  std::string canonical;
  std::vector<std::string> aliasTexts;
  std::vector<in6_addr> found;
  if (!FindInHostsFile(name, &canonical, &aliasTexts, &found)) return 0;
  const AnswerHostEntC answer(&canonical, &aliasTexts, &found);
  const hostent& entry = *answer.Get();
  uint32_t error = 0;
  uint32_t size = 0;
  const size_t needed = PackedHostEntSize(&entry);
  if (needed > static_cast<size_t>(bufferLength)) {
    error = kWsaENoBufs;
    size = needed > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(needed);
  } else {
    PackHostEnt(&entry, buffer);
    size = static_cast<uint32_t>(needed);
  }
  const AsyncRequestT id = g_nextHostsRequest.fetch_add(1);
  if (!ThreadMessageQueue().PostMessage(window, message, id, MakeAsyncSelectReply(size, error))) {
    return 0;
  }
  return id;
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
  // An international name is asked for in its ASCII form, as it is
  // registered (and as the hosts file would list it).
  std::string ascii;
  if (name != nullptr && HostNameNeedsConversion(name)) {
    const uint32_t error = HostNameToAscii(name, &ascii);
    if (error != 0) {
      SetLastError(error);
      return 0;
    }
    name = ascii.c_str();
  }
  if (AsyncRequestT answered = AnswerFromHostsFile(window, message, name, buffer, bufferLength)) {
    return answered;
  }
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
  if (request >= kHostsRequestBase) {
    // Answered when it was made.
    SetLastError(kWsaEInvalid);
    return -1;
  }
  const ResolverEntriesT* entries = ResolverEntries();
  if (entries == nullptr) {
    SetLastError(kWsaEInvalid);
    return -1;
  }
  return entries->cancel(request);
}

int32_t WsaFinishAsyncRequest(AsyncRequestT request) {
  const ResolverEntriesT* entries = request >= kHostsRequestBase ? nullptr : ResolverEntries();
  if (entries == nullptr) {
    SetLastError(kWsaEInvalid);
    return -1;
  }
  return entries->finish(request);
}

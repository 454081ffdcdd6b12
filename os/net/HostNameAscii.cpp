// The ANSI side of the host-name conversion and the loader of the library
// that converts.
#include "os/net/HostNameAscii.h"

#include <dlfcn.h>

#include <mutex>

#include "os/errors/Win32Error.h"
#include "os/libraries/Libraries.h"
#include "os/registry/RegNames.h"
#include "os/text/System8Codec.h"

namespace {

// Loaded once and kept for the life of the process, like a system
// library; null when it cannot be.
WyIdnToAsciiFn Converter() {
  static std::once_flag once;
  static OsLibraryT* library = nullptr;
  static WyIdnToAsciiFn converter = nullptr;
  std::call_once(once, [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&HostNameToAscii), &info) == 0 ||
        info.dli_fname == nullptr) {
      return;
    }
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    path.resize(slash + 1);
    path += "libwyidn.so";
    library = OsLoadLibrary(path.c_str());
    if (library == nullptr) return;
    converter = reinterpret_cast<WyIdnToAsciiFn>(OsGetProcAddress(library, "WyIdnToAscii"));
    if (converter == nullptr) {
      OsFreeLibrary(library);
      library = nullptr;
    }
  });
  return converter;
}

// Room for the ASCII form: DNS carries no name over 255 bytes, and the
// library refuses a longer one.
constexpr uint32_t kAsciiRoom = 1024;

}  // namespace

bool HostNameNeedsConversion(std::string_view host) {
  for (const char c : host) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

uint32_t HostNameToAscii(std::string_view host, std::string* ascii) {
  ascii->clear();
  if (!HostNameNeedsConversion(host)) {
    ascii->assign(host);
    return 0;
  }
  // A zero byte would end the name early: no host name holds one.
  if (host.find('\0') != std::string_view::npos) return kErrorInvalidName;
  const WyIdnToAsciiFn convert = Converter();
  if (convert == nullptr) return kErrorModNotFound;
  // Bytes that do not decode become U+FFFD, which IDNA disallows.
  const std::string utf8 = RegUtf8(Utf16FromSystem8(host));
  char out[kAsciiRoom];
  const uint32_t error = convert(utf8.c_str(), out, sizeof out);
  if (error == 0) ascii->assign(out);
  return error;
}

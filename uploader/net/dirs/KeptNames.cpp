#include "uploader/net/dirs/KeptNames.h"

#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "foundation/files/FileHelpers.h"

namespace {

std::mutex g_lock;

std::set<std::string>& ReplacingServers() {
  static std::set<std::string> servers;
  return servers;
}

std::vector<KeptNameNoticeT>& Notices() {
  static std::vector<KeptNameNoticeT> notices;
  return notices;
}

}  // namespace

bool SameFileBytes(const std::string& first, const std::string& second) {
  std::unique_ptr<FILE, int (*)(FILE*)> a(OpenFilePath(first.c_str(), "rb"), fclose);
  std::unique_ptr<FILE, int (*)(FILE*)> b(OpenFilePath(second.c_str(), "rb"), fclose);
  if (!a || !b) return false;
  char left[65536];
  char right[65536];
  for (;;) {
    const size_t got = fread(left, 1, sizeof left, a.get());
    const size_t other = fread(right, 1, got == 0 ? 1 : got, b.get());
    if (got == 0) return other == 0 && ferror(a.get()) == 0 && ferror(b.get()) == 0;
    if (other != got || memcmp(left, right, got) != 0) return false;
  }
}

void NoteReplacingServer(const std::string& server) {
  const std::lock_guard<std::mutex> hold(g_lock);
  ReplacingServers().insert(server);
}

bool IsReplacingServer(const std::string& server) {
  const std::lock_guard<std::mutex> hold(g_lock);
  return ReplacingServers().count(server) != 0;
}

void ForgetReplacingServers() {
  const std::lock_guard<std::mutex> hold(g_lock);
  ReplacingServers().clear();
}

void PostKeptNameNotice(const KeptNameNoticeT& notice) {
  const std::lock_guard<std::mutex> hold(g_lock);
  Notices().push_back(notice);
}

std::vector<KeptNameNoticeT> TakeKeptNameNotices() {
  const std::lock_guard<std::mutex> hold(g_lock);
  std::vector<KeptNameNoticeT> taken;
  taken.swap(Notices());
  return taken;
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PartPathOf(const std::string& path) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without randomness the suffix still keeps the name apart from any
    // collector's pattern; two runs of one second then share it at worst.
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(getpid() + (&byte - bytes));
  }
  std::string suffix;
  for (const unsigned char byte : bytes) suffix += kLetters[byte % (sizeof kLetters - 1)];
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + "." + suffix + ".part";
}

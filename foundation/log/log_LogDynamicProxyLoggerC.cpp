// Logger libraries: the folder check, loading and binding, forwarding.
#include "foundation/log/log_LogDynamicProxyLoggerC.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <new>

#include "foundation/context/WYContextC.h"
#include "foundation/log/log_LogEntryC.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"

namespace {

// The canonical form of path: links resolved when it exists, else "." and
// ".." folded by the text alone. Empty for a relative path.
std::string Canonical(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::string();
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  std::string result;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      const size_t slash = result.rfind('/');
      result.erase(slash == std::string::npos ? 0 : slash);
    } else if (!part.empty() && part != ".") {
      result += "/" + part;
    }
    start = end + 1;
  }
  return result.empty() ? "/" : result;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// True when folder is allowed itself or lies below it. The root never
// counts as an allowed folder: it would allow everything.
bool Inside(const std::string& folder, const std::string& allowed) {
  if (allowed.empty() || allowed == "/") return false;
  return folder == allowed ||
         (folder.size() > allowed.size() && folder.compare(0, allowed.size(), allowed) == 0 &&
          folder[allowed.size()] == '/');
}

std::string MapAndCanonical(const std::string& name) {
  std::string path;
  if (name.empty() || Platform().PathMapper().MapName(name, &path) != kErrorSuccess) {
    return std::string();
  }
  return Canonical(path);
}

}  // namespace

std::string log_LogDynamicProxyLoggerC::AllowedLibraryPath(const std::string& name) {
  std::string path;
  if (name.empty() || Platform().PathMapper().MapName(name, &path) != kErrorSuccess) {
    return std::string();
  }
  if (path.empty() || path[0] != '/') return std::string();
  // The file itself when it exists (a link inside the folder may point out
  // of it); otherwise its folder, since the library layer may still find
  // "X.so" or "libX.so" there for a name "X.dll".
  std::string candidate;
  struct stat info = {};
  if (stat(path.c_str(), &info) == 0) {
    candidate = Canonical(path);
  } else {
    const std::string folder = Canonical(FolderOf(path));
    if (folder.empty()) return std::string();
    const size_t slash = path.rfind('/');
    candidate = (folder == "/" ? std::string() : folder) + path.substr(slash);
  }
  if (candidate.empty()) return std::string();
  const std::string folder = FolderOf(candidate);
  const std::string program = Canonical(ProgramFolder());
  const std::string plugins = MapAndCanonical(
      WYContextC::GetCurrentOptionValue(StringC("PluginDirectory", "ascii")).ToStdString());
  if (Inside(folder, program) || Inside(folder, plugins)) return candidate;
  return std::string();
}

log_LogDynamicProxyLoggerC::log_LogDynamicProxyLoggerC(const KVXStringC& name) : log_LoggerC(name) {
  const std::string path = AllowedLibraryPath(name.ToStringC().ToStdString());
  if (path.empty()) {
    // An empty item names no library at all; only a name is worth a report.
    refused_ = !name.IsEmpty();
    return;
  }
  library_ = new (std::nothrow) DynLoadC(StringC::FromUtf8(path), false);
  if (library_ == nullptr || !library_->IsLoaded()) return;
  initialize_ = reinterpret_cast<WylLogInitializeT>(library_->GetSymbol("WylLogInitialize"));
  finalize_ = reinterpret_cast<WylLogFinalizeT>(library_->GetSymbol("WylLogFinalize"));
  log_ = reinterpret_cast<WylLogT>(library_->GetSymbol("WylLog"));
  preferedLogLevel_ =
      reinterpret_cast<WylLogPreferedLogLevelT>(library_->GetSymbol("WylLogPreferedLogLevel"));
  if (initialize_ != nullptr) initialize_();
}

log_LogDynamicProxyLoggerC::~log_LogDynamicProxyLoggerC() {
  if (finalize_ != nullptr) finalize_();
  delete library_;
}

bool log_LogDynamicProxyLoggerC::IsReady() { return library_ != nullptr && library_->IsLoaded(); }

StringC log_LogDynamicProxyLoggerC::TranslateLevel(const StringC& specification) {
  if (!IsReady() || preferedLogLevel_ == nullptr) return specification;
  char* bytes = specification.ToSystem8();
  const char* wanted = preferedLogLevel_(bytes != nullptr ? bytes : "");
  // The library keeps its text (which may be the one it was given): a copy
  // is taken before anything is freed.
  StringC translated = wanted != nullptr ? StringC(wanted, "system-8") : specification;
  specification.FreeSystem8(bytes);
  return translated;
}

void log_LogDynamicProxyLoggerC::Write(const log_LogEntryC& entry) {
  if (!IsReady() || log_ == nullptr) return;
  const StringC& text = entry.GetText();
  char* bytes = text.ToSystem8();
  va_list arguments;
  entry.CopyArguments(&arguments);
  WylLogMessageRecordT record = {entry.GetArgumentFormat(), &arguments};
  log_(entry.GetSet(), entry.GetMessage(), entry.GetSeverity(), bytes != nullptr ? bytes : "",
       &entry.GetRecord(), &record);
  va_end(arguments);
  text.FreeSystem8(bytes);
}

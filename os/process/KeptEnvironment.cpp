// What a run as root keeps of an environment that may be another
// account's (see the header).
#include "os/process/KeptEnvironment.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "os/status/StatusCodes.h"
#include "os/text/QuotedValue.h"

namespace {

std::string Quoted(std::string_view value) { return QuotedValue(value); }

bool IsAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool OnlyOf(std::string_view value, std::string_view extra) {
  return std::all_of(value.begin(), value.end(), [&](char c) {
    return IsAsciiAlnum(c) || extra.find(c) != std::string_view::npos;
  });
}

// LANG and the C library's categories (LC_ALL, LC_CTYPE, ...).
bool IsLocaleName(std::string_view name) {
  constexpr std::string_view kCategory = "LC_";
  if (name == "LANG") return true;
  return name.size() > kCategory.size() && name.starts_with(kCategory) &&
         std::all_of(name.begin() + 3, name.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
}

// A name the C library takes as a locale's, never as a path: it opens a
// value that holds "/" as a file.
std::string WhyNotLocale(std::string_view value) {
  if (value.size() <= 128 && !value.starts_with('.') && OnlyOf(value, "_.-@+")) return {};
  return Quoted(value) +
         " is not a locale name (letters, digits and \"_.-@+\", no path, as in "
         "'en_US.UTF-8')";
}

// A zone below the system's zone folder ("Europe/Berlin") or a rule
// ("CET-1CEST,M3.5.0,M10.5.0/3"), never a path: no leading "/" and no
// "." or ".." part, so that the C library opens nothing outside that
// folder.
std::string WhyNotZone(std::string_view value) {
  std::string_view rest = value;
  if (rest.starts_with(':')) rest.remove_prefix(1);
  bool parts = !rest.starts_with('/');
  for (size_t start = 0; parts && start <= rest.size();) {
    const size_t end = std::min(rest.find('/', start), rest.size());
    const std::string_view part = rest.substr(start, end - start);
    parts = !part.empty() && part != "." && part != "..";
    start = end + 1;
  }
  if (value.size() <= 128 && parts && OnlyOf(rest, "/_-+.,:<>")) return {};
  return Quoted(value) +
         " is not a zone name or rule (such as 'Europe/Berlin' or 'UTC0'; no path, no '..')";
}

std::string WhyNotTerminal(std::string_view value) {
  if (!value.empty() && value.size() <= 64 && !value.starts_with('.') && OnlyOf(value, "._+-")) {
    return {};
  }
  return Quoted(value) + " is not a terminal name (such as 'xterm-256color')";
}

std::string WhyNotNumber(std::string_view value) {
  if (!value.empty() && value.size() <= 10 &&
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  return Quoted(value) + " is not a number";
}

// The options of a test build's sanitizers: their runtime read them
// before any code of the program ran, and the program started again
// takes them as the first did.
bool IsSanitizerOptions(std::string_view name) {
#if defined(__SANITIZE_ADDRESS__)
  return name == "ASAN_OPTIONS" || name == "LSAN_OPTIONS" || name == "UBSAN_OPTIONS";
#else
  (void)name;
  return false;
#endif
}

// What reads a setting whose line names it; null for one that goes with
// the other names.
const char* KnownReaders(std::string_view name) {
  if (IsLocaleName(name)) return "the C library's locales";
  if (name == "TZ") return "the C library";
  if (name == "TERM") return "the programs the run starts";
  if (name == "SUDO_UID") return "the run's start-up gate";
  if (name == "PATH") return "the programs the run starts";
  for (const LibrarySettingT& setting : LibrarySettings()) {
    if (name == setting.name) return setting.readers;
  }
  for (const char* trace : TraceFileSettings()) {
    if (name == trace) return kTraceFileReaders;
  }
  if (const char* readers = SessionSettingReaders(name)) return readers;
  if (name.starts_with("BRX")) return "the agent's preferences";
  return nullptr;
}

// Set once by the start-up gate, before any thread starts; read after.
std::map<std::string, std::string, std::less<>> g_leftOut;

}  // namespace

std::string WhyNotKeptForm(std::string_view name, std::string_view value) {
  if (IsLocaleName(name)) return WhyNotLocale(value);
  if (name == "TZ") return WhyNotZone(value);
  if (name == "TERM") return WhyNotTerminal(value);
  if (name == "SUDO_UID") return WhyNotNumber(value);
  if (IsSanitizerOptions(name)) return {};
  return "is not kept";
}

KeptEnvironmentT KeptRootEnvironment(const std::vector<std::string_view>& environment,
                                     const std::string& rootsHome, const std::string& why) {
  KeptEnvironmentT kept;
  const std::string because = "the environment may be another account's (" + why + ")";
  kept.entries.push_back(std::string("PATH=") + kRootRunPath);
  if (!rootsHome.empty()) kept.entries.push_back("HOME=" + rootsHome);
  std::set<std::string, std::less<>> seen;
  std::set<std::string> others;
  bool pathGiven = false;
  bool homeGiven = false;
  for (const std::string_view entry : environment) {
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos || equals == 0) {
      // No setting at all: nothing reads it, and it is not passed on.
      kept.changed = true;
      continue;
    }
    const std::string_view name = entry.substr(0, equals);
    const std::string_view value = entry.substr(equals + 1);
    if (!seen.emplace(name).second) {
      // The C library reads the first; a second is not passed on.
      kept.changed = true;
      continue;
    }
    const char* readers = KnownReaders(name);
    if (name == "PATH" || name == "HOME") {
      (name == "PATH" ? pathGiven : homeGiven) = true;
      const std::string replacement = name == "PATH" ? std::string(kRootRunPath) : rootsHome;
      if (value == replacement) continue;
      kept.changed = true;
      kept.refused.push_back({std::string(name), MaskedUrlPassword(std::string(value)), because,
                              replacement, readers});
      continue;
    }
    std::string notKept = WhyNotKeptForm(name, value);
    if (notKept.empty()) {
      kept.entries.emplace_back(entry);
      continue;
    }
    kept.changed = true;
    if (readers == nullptr) {
      others.emplace(name);
      continue;
    }
    const bool byForm = notKept != "is not kept";
    kept.refused.push_back({std::string(name),
                            MaskedUrlPassword(std::string(value)),
                            byForm ? notKept : because,
                            {},
                            readers});
  }
  if (!pathGiven || (!homeGiven && !rootsHome.empty())) kept.changed = true;
  kept.others.assign(others.begin(), others.end());
  return kept;
}

std::string LeftOutOthersText(const std::vector<std::string>& names, const std::string& why) {
  if (names.empty()) return {};
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return "This run as root also leaves out its environment's " + list +
         ": the environment may be another account's (" + why +
         "), and such a run keeps only LANG, LC_*, TZ and TERM of it, a fixed PATH and root's "
         "own HOME; what a run as root needs (a CA file, a proxy, Kerberos' configuration, a "
         "trace) comes from the machine's configuration or root's own environment";
}

void NoteLeftOutOfEnvironment(const std::string& name, const std::string& why) {
  g_leftOut.emplace(name, why);
}

std::string WhyLeftOutOfEnvironment(std::string_view name) {
  const auto found = g_leftOut.find(name);
  return found != g_leftOut.end() ? found->second : std::string();
}

bool CaLeftOut(std::string* name, std::string* why) {
  for (const char* setting : {"SSL_CERT_FILE", "SSL_CERT_DIR"}) {
    *why = WhyLeftOutOfEnvironment(setting);
    if (why->empty()) continue;
    *name = setting;
    return true;
  }
  return false;
}

std::string WithCaLeftOutNote(const std::string& cause) {
  std::string name;
  std::string why;
  if (!CaLeftOut(&name, &why)) return cause;
  const std::string_view format = StatusDefaultText(kUplMsgCaLeftOut);
  const std::string parts[] = {cause, name, why};
  std::string text;
  for (size_t i = 0; i < format.size(); ++i) {
    // "%N$s", N one digit: one pass, so that no part's own text is read
    // as an insert.
    if (format[i] == '%' && i + 3 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '3' &&
        format.substr(i + 2, 2) == "$s") {
      text += parts[format[i + 1] - '1'];
      i += 3;
    } else {
      text += format[i];
    }
  }
  return text;
}

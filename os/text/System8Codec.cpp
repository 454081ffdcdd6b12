// ANSI bytes and UTF-16 text through UTF-8, with iconv for other pages.
#include "os/text/System8Codec.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/registry/RegNames.h"

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

bool NamesUtf8(std::string_view name) {
  return name.empty() || (name.size() == 5 && strncasecmp(name.data(), "UTF-8", 5) == 0) ||
         (name.size() == 4 && strncasecmp(name.data(), "UTF8", 4) == 0);
}

// Whether text comes back as it is from iconv, from UTF-8 to the code set
// and back, in one call each way without a flush of what iconv may hold
// back: the "system-8" codecs convert in pieces and never flush, so a
// character held back for a mark that may follow (Vietnamese) or a byte
// taken as the start of a shift (ESC in ISO-2022-JP) is lost to them.
bool ComesBackWhole(iconv_t toPage, iconv_t fromPage, const std::string& text) {
  const auto convert = [](iconv_t cd, const std::string& in, std::string* out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buffer[1024];
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const bool whole =
        iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    out->assign(buffer, static_cast<size_t>(outPtr - buffer));
    return whole;
  };
  std::string encoded;
  std::string decoded;
  return convert(toPage, text, &encoded) && encoded == text && convert(fromPage, text, &decoded) &&
         decoded == text;
}

// The iconv name of the code page; empty for UTF-8.
std::string CodePage() { return AnsiCodePageSetting(); }

// Converts with iconv, putting `bad` in place of what does not convert.
bool Convert(const std::string& to, const std::string& from, std::string_view in,
             std::string_view bad, std::string* out) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out->clear();
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out->append(buffer, static_cast<size_t>(outPtr - buffer));
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      // Skip one character of the input (one UTF-8 sequence, one byte of
      // another page) and mark it.
      size_t skip = 1;
      if (from == "UTF-8") {
        while (skip < inLeft && (static_cast<unsigned char>(inPtr[skip]) & 0xC0) == 0x80) ++skip;
      }
      inPtr += skip;
      inLeft -= skip;
      out->append(bad);
    }
  }
  iconv_close(cd);
  return true;
}

}  // namespace

bool IsAnsiCodePage(std::string_view iconvName) {
  if (NamesUtf8(iconvName)) return true;
  // A name iconv would read differently (a NUL in it) or that is no name.
  if (iconvName.find('\0') != std::string_view::npos || iconvName.size() > 64) return false;
  const std::string page(iconvName);
  iconv_t toPage = iconv_open(page.c_str(), "UTF-8");
  iconv_t fromPage = iconv_open("UTF-8", page.c_str());
  bool keeps = toPage != kNoConverter && fromPage != kNoConverter;
  // Every byte of ASCII the agent's paths and names may hold, each alone
  // (as the encoder converts one character at a time) and all in one text.
  std::string all;
  for (int c = 1; c < 0x80 && keeps; ++c) {
    const std::string one(1, static_cast<char>(c));
    keeps = ComesBackWhole(toPage, fromPage, one);
    all += one;
  }
  keeps = keeps && ComesBackWhole(toPage, fromPage, all);
  if (toPage != kNoConverter) iconv_close(toPage);
  if (fromPage != kNoConverter) iconv_close(fromPage);
  return keeps;
}

const char* AnsiCodePageRule() {
  return "(one iconv knows that gives back every byte of ASCII as it is, \"\\\" and \"~\" "
         "too, one byte a character)";
}

std::string AnsiCodePageSetting() {
  const char* setting = std::getenv("WY_ANSI_CODEPAGE");
  if (setting == nullptr || NamesUtf8(setting)) return {};
  const std::string name = setting;
  // The answer for the last value asked about, kept: the ANSI forms of
  // the functions ask at every call.
  static std::mutex* lock = new std::mutex;
  static auto* told = new std::set<std::string>;
  static auto* last = new std::string;
  static bool lastUsable = false;
  std::lock_guard<std::mutex> guard(*lock);
  if (*last == name && !last->empty()) return lastUsable ? name : std::string();
  const bool usable = IsAnsiCodePage(name);
  *last = name;
  lastUsable = usable;
  if (!usable && told->insert(name).second) {
    OsDiagnostic(OsDiagnosticE::kWarning, "The setting WY_ANSI_CODEPAGE='" + name +
                                              "' names no code set that can be an ANSI code page " +
                                              AnsiCodePageRule() +
                                              ": it is passed over, and UTF-8 is taken");
  }
  return usable ? name : std::string();
}

std::string System8FromUtf16(std::u16string_view text) {
  std::string utf8 = RegUtf8(text);
  std::string page = CodePage();
  if (page.empty()) return utf8;
  std::string out;
  return Convert(page, "UTF-8", utf8, "?", &out) ? out : utf8;
}

std::u16string Utf16FromSystem8(std::string_view bytes) {
  std::string page = CodePage();
  if (page.empty()) return RegUtf16(bytes);
  std::string utf8;
  if (!Convert("UTF-8", page, bytes, "\xEF\xBF\xBD", &utf8)) return RegUtf16(bytes);
  return RegUtf16(utf8);
}

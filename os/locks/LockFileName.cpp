// File names for the named mutexes and semaphores.
#include "os/locks/LockFileName.h"

#include "base/MD5C.h"

namespace {

// Lock names become file names byte by byte, with an MD5 standing in for the tail of long ones.
// LockFileName does not strip the namespace prefix, so callers do that first or its backslash is
// escaped into the name.
constexpr std::string_view kPrefixes[] = {"Global\\", "Local\\"};

bool KeptAsIs(unsigned char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  if (c == '_' || c == '-') return true;
  return c == '.' && !first;
}

void AppendEscape(std::string* out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out->push_back('%');
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 0x0F]);
}

}  // namespace

std::string_view StripNamespacePrefix(std::string_view name) {
  for (std::string_view prefix : kPrefixes) {
    // Case-sensitive, and one prefix at most: "Global\Local\x" gives "Local\x".
    if (name.substr(0, prefix.size()) == prefix) return name.substr(prefix.size());
  }
  return name;
}

std::string EscapeLockName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    // Unsigned, since a negative char would index kHex out of bounds.
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (KeptAsIs(c, i == 0)) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendEscape(&out, c);
    }
  }
  // An empty name still needs a file of its own.
  if (out.empty()) out = "%";
  if (out.size() <= kMaxEscapedName) return out;

  // Keep a start a reader recognises, cut before an escape it would split.
  size_t keep = kMaxEscapedName - 1 - 32;
  // keep is 127 here. A '%' at 125 or 126 would lose digits, so the cut moves back to it; one at
  // 124 ends at 126 and stays.
  size_t percent = out.rfind('%', keep);
  if (percent != std::string::npos && percent + 3 > keep) keep = percent;
  out.resize(keep);
  MD5C digest;
  digest.Update(name.data(), static_cast<uint32_t>(name.size()));
  digest.Finish();
  char hex[33];
  digest.GetHexDigest(hex);
  out += '~';
  out += hex;
  return out;
}

// The suffix comes on top of the 160 bytes; slot is ignored for a mutex.
std::string LockFileName(LockKindE kind, std::string_view name, int32_t slot) {
  std::string file = EscapeLockName(name);
  if (kind == LockKindE::kMutex) return file + ".mutex";
  return file + ".sem" + std::to_string(slot);
}

// Reading an INI-style preference file and answering lookups.
//
// The file is read whole by a small reader of its own (the file is opened
// without following the agent's text-reader layer): the byte-order mark
// decides the encoding, then lines are split at "\r\n", "\n" or "\r".
#include "config/prefs/PrefsC.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "common/errors/ErrBufI.h"
#include "common/text/StringC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/files/PathHelpers.h"

namespace {

constexpr char kLineBlanks[] = " \t\r\n";

std::string_view Trim(std::string_view text, const char* set) {
  size_t start = text.find_first_not_of(set);
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(set);
  return text.substr(start, end - start + 1);
}

char* CopyText(std::string_view text) {
  auto* copy = new (std::nothrow) char[text.size() + 1];
  if (copy == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// The stored form of a value: leading blanks and tabs and trailing blanks,
// tabs, carriage returns and line feeds removed.
std::string_view StoredValue(const char* value) {
  std::string_view text = value != nullptr ? std::string_view(value) : std::string_view();
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  size_t end = text.find_last_not_of(kLineBlanks);
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// Rolls the calling thread's error buffer back to where it was when made.
class ErrorMarkC {
 public:
  ErrorMarkC() : buffer_(getErrBuf(2)), mark_(buffer_ != nullptr ? buffer_->GetMark() : 0) {}
  ~ErrorMarkC() {
    if (buffer_ != nullptr) buffer_->RecoverTo(mark_);
  }
  ErrorMarkC(const ErrorMarkC&) = delete;
  ErrorMarkC& operator=(const ErrorMarkC&) = delete;

 private:
  ErrBufI* buffer_;
  uint32_t mark_;
};

// Reads the regular file at path whole. False when it cannot be opened,
// is not a regular file, or cannot be read.
bool ReadWholeFile(const char* path, std::string* bytes) {
  std::string linuxPath;
  if (!MapHelperPath(path, &linuxPath)) return false;
  // Not blocking: a FIFO planted where a preference file is looked for
  // must not hang the start-up; it is refused below as not a regular file.
  int fd = open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < INT32_MAX;
  if (ok) {
    bytes->clear();
    bytes->reserve(static_cast<size_t>(info.st_size));
    char chunk[16384];
    for (;;) {
      ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      bytes->append(chunk, static_cast<size_t>(n));
      if (bytes->size() >= INT32_MAX) {
        ok = false;
        break;
      }
    }
  }
  close(fd);
  return ok;
}

// The file's text as "system-8" bytes, by its byte-order mark.
std::string DecodeFileText(const std::string& bytes) {
  const char* encoding = nullptr;
  size_t skip = 0;
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    encoding = "utf8";
    skip = 3;
  } else if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
    encoding = "utf16le";
    skip = 2;
  } else if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) {
    encoding = "utf16be";
    skip = 2;
  }
  if (encoding == nullptr) return bytes;
  StringC text(bytes.data() + skip, static_cast<int32_t>(bytes.size() - skip), encoding);
  char* system8 = text.ToSystem8();
  std::string result =
      system8 != nullptr ? std::string(system8, std::strlen(system8)) : std::string();
  text.FreeSystem8(system8);
  return result;
}

// Frees a section and its entries.
void DeleteSection(PrefsSectionT* section) {
  PrefsEntryT* entry = section->entries;
  while (entry != nullptr) {
    PrefsEntryT* next = entry->next;
    delete[] entry->key;
    delete[] entry->value;
    delete entry;
    entry = next;
  }
  delete[] section->name;
  delete section;
}

}  // namespace

PrefsC::PrefsC(const char* path) : path_(path != nullptr ? CopyText(path) : nullptr) {}

PrefsC::~PrefsC() { Clear(); }

void PrefsC::Clear() {
  delete[] path_;
  path_ = nullptr;
  ClearSections();
}

void PrefsC::ClearSections() {
  PrefsSectionT* section = sections_;
  while (section != nullptr) {
    PrefsSectionT* next = section->next;
    DeleteSection(section);
    section = next;
  }
  sections_ = nullptr;
  lastSection_ = nullptr;
}

PrefsSectionT* PrefsC::FindSection(const char* name) const {
  for (PrefsSectionT* section = sections_; section != nullptr; section = section->next) {
    if (strcasecmp(section->name, name) == 0) return section;
  }
  return nullptr;
}

PrefsSectionT* PrefsC::AddSection(const char* name, uint8_t state) {
  auto* section = new (std::nothrow) PrefsSectionT{nullptr, nullptr, nullptr, state, nullptr};
  if (section == nullptr) return nullptr;
  section->name = CopyText(name);
  if (section->name == nullptr) {
    delete section;
    return nullptr;
  }
  if (lastSection_ != nullptr) {
    lastSection_->next = section;
  } else {
    sections_ = section;
  }
  lastSection_ = section;
  return section;
}

bool PrefsC::SetValue(const char* section, const char* key, const char* value, bool added) {
  if (key == nullptr || key[0] == '\0') return false;
  return Store(section, key, value, added);
}

bool PrefsC::SetSectionValue(const char* section, const char* value, bool added) {
  return Store(section, "", value, added);
}

bool PrefsC::Store(const char* section, const char* key, const char* value, bool added) {
  if (section == nullptr || section[0] == '\0' || key == nullptr) return false;
  PrefsSectionT* target = FindSection(section);
  if (target == nullptr) target = AddSection(section, 1);
  if (target == nullptr) return false;
  char* stored = CopyText(StoredValue(value));
  if (stored == nullptr) return false;
  PrefsEntryT* entry = target->entries;
  while (entry != nullptr && strcasecmp(entry->key, key) != 0) entry = entry->next;
  if (entry == nullptr) {
    entry = new (std::nothrow) PrefsEntryT{CopyText(key), nullptr, 0, nullptr};
    if (entry == nullptr || entry->key == nullptr) {
      delete entry;
      delete[] stored;
      return false;
    }
    if (target->lastEntry != nullptr) {
      target->lastEntry->next = entry;
    } else {
      target->entries = entry;
    }
    target->lastEntry = entry;
  }
  delete[] entry->value;
  entry->value = stored;
  entry->state = added ? 1 : 0;
  return true;
}

const char* PrefsC::GetValue(const char* section, const char* key, const char* defaultValue) const {
  if (section == nullptr || section[0] == '\0' || key == nullptr || key[0] == '\0') {
    return defaultValue;
  }
  const PrefsSectionT* found = FindSection(section);
  if (found == nullptr) return defaultValue;
  for (const PrefsEntryT* entry = found->entries; entry != nullptr; entry = entry->next) {
    if (strcasecmp(entry->key, key) == 0) return entry->value;
  }
  return defaultValue;
}

bool PrefsC::ApplyLine(std::string_view line, PrefsSectionT** current) {
  line = Trim(line, kLineBlanks);
  if (line.empty() || line.front() == ';') return true;
  if (line.front() == '[') {
    size_t close = line.find(']');
    if (close == std::string_view::npos) return false;  // the current section stays
    std::string name(Trim(line.substr(1, close - 1), kLineBlanks));
    if (name.empty()) {
      *current = nullptr;
      return false;
    }
    PrefsSectionT* section = FindSection(name.c_str());
    if (section != nullptr) {
      section->state = 0;
    } else {
      section = AddSection(name.c_str(), 0);
    }
    *current = section;
    return section != nullptr;
  }
  size_t equals = line.find('=');
  if (equals == std::string_view::npos || equals == 0 || *current == nullptr) return false;
  std::string key(Trim(line.substr(0, equals), kLineBlanks));
  std::string value(Trim(line.substr(equals + 1), kLineBlanks));
  if (key.empty()) return false;
  return SetValue((*current)->name, key.c_str(), value.c_str(), false);
}

bool PrefsC::ApplyText(std::string_view text, bool stopOnError, bool joinContinuations) {
  PrefsSectionT* current = nullptr;
  std::string logical;
  bool continuing = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size()) pos += text.compare(pos, 2, "\r\n") == 0 ? 2 : 1;

    if (joinContinuations) {
      std::string_view trimmed = Trim(line, kLineBlanks);
      size_t backslashes = 0;
      while (backslashes < trimmed.size() && trimmed[trimmed.size() - 1 - backslashes] == '\\') {
        ++backslashes;
      }
      if (!continuing) logical.clear();
      if (backslashes % 2 == 1) {
        logical.append(trimmed.substr(0, trimmed.size() - 1));
        continuing = true;
        continue;
      }
      logical.append(trimmed);
      continuing = false;
      line = logical;
    }
    if (!ApplyLine(line, &current) && stopOnError) return false;
  }
  if (continuing && !ApplyLine(logical, &current) && stopOnError) return false;
  return true;
}

bool PrefsC::LoadText(std::string_view text, bool stopOnError, bool joinContinuations) {
  ErrorMarkC mark;
  ClearSections();
  bool ok;
  try {
    ok = ApplyText(text, stopOnError, joinContinuations);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) ClearSections();
  return ok;
}

bool PrefsC::Load(const char* path, bool stopOnError, bool joinContinuations) {
  if (path == nullptr || path[0] == '\0') return false;
  ErrorMarkC mark;
  char* pathCopy = CopyText(path);
  if (pathCopy == nullptr) return false;
  std::string text;
  try {
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) {
      delete[] pathCopy;
      return false;
    }
    text = DecodeFileText(bytes);
  } catch (const std::bad_alloc&) {
    delete[] pathCopy;
    return false;
  }
  Clear();
  bool ok;
  try {
    ok = ApplyText(text, stopOnError, joinContinuations);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    Clear();
    delete[] pathCopy;
    return false;
  }
  path_ = pathCopy;
  return true;
}

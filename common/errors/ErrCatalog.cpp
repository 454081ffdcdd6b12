// The catalogue file and the entry syntax.
#include "common/errors/ErrCatalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text/LocaleI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"

namespace {

// Looks up message texts by code in a binary catalogue file and extracts the severity and the
// wanted text from the entry found. The constructors expand a name pattern into candidate names;
// Open keeps the first that opens as a regular file, then checks its header. GetMessage goes
// through LookupRaw, a binary search over records fetched with ReadAt, and passes the raw entry,
// or else the caller's default text, to SelectCatalogText. Without an open catalogue fd_ is
// negative, so lookups miss and the default text is used.
constexpr char kMagic[8] = {'b', 'r', 'i', 'n', 'd', 'l', 'e', 'x'};
// The magic bytes, then a 32-bit record count.
constexpr int64_t kHeaderSize = 12;
// Big-endian fields: set (16 bits at 0), text length (16 bits at 2), message (32 bits at 4) and
// text offset from the file start (32 bits at 8).
constexpr int64_t kRecordSize = 12;
// A catalogue up to this size is read whole at the open.
constexpr int64_t kWholeFileLimit = 1 << 20;

uint32_t BigEndian16(const unsigned char* bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 8) | bytes[1];
}

uint32_t BigEndian32(const unsigned char* bytes) {
  // Widened before shifting: a byte promotes to signed int, and 0x80 or more shifted by 24 would
  // not fit there.
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Severity of one letter; -1 for a character that is not one.
int32_t LetterSeverity(char c) {
  switch (c) {
    case '#':
      return 0;
    case 'm':
      return 1;
    case 'i':
      return 2;
    case 'w':
      return 3;
    case 'e':
      return 4;
    case 'f':
      return 5;
    default:
      return -1;
  }
}

}  // namespace

// The last counted letter wins, and no letters at all mean 4. With "eQw" the result is 4 when
// selectorText lacks Q, because w is skipped, and 3 when it holds Q.
int32_t ParseSeverityLetters(std::string_view letters, std::string_view selectorText) {
  int32_t severity = 4;
  for (size_t i = 0; i < letters.size(); ++i) {
    char c = letters[i];
    if (c >= 'A' && c <= 'Z') {
      // The next character counts only when the selector holds the capital.
      if (selectorText.find(c) == std::string_view::npos) ++i;
      continue;
    }
    int32_t value = LetterSeverity(c);
    if (value >= 0) severity = value;
  }
  return severity;
}

StringC SelectCatalogText(std::string_view entry, int32_t* severity, const StringC* selector) {
  int32_t dummy = 0;
  if (severity == nullptr) severity = &dummy;
  *severity = 4;
  std::string_view message = entry;

  if (!entry.empty() && entry.front() == '\x01') {
    // Fields, each introduced by 0x01; five make a group.
    std::vector<std::string_view> fields;
    size_t pos = 1;
    for (;;) {
      size_t next = entry.find('\x01', pos);
      // A view into entry, not a copy; the message span built below depends on that. A trailing
      // 0x01 yields an empty last field.
      fields.push_back(entry.substr(pos, next == std::string_view::npos ? next : next - pos));
      if (next == std::string_view::npos) break;
      pos = next + 1;
    }
    std::string selectorText = selector != nullptr ? selector->ToStdString() : std::string();
    bool accepted = false;
    // The fields of a group are selector, severity letters, problem, reason and solution; the last
    // group may be cut short.
    for (size_t group = 0; group < fields.size(); group += 5) {
      std::string_view groupSelector = fields[group];
      bool matchesCaller =
          selector != nullptr && !selectorText.empty() && groupSelector == selectorText;
      // A group with an empty selector serves any caller but does not end the search, so a later
      // exact match overrides it. Without an exact match, the last such group wins.
      if (!groupSelector.empty() && !matchesCaller) continue;
      accepted = true;
      *severity = group + 1 < fields.size() ? ParseSeverityLetters(fields[group + 1], "") : 4;
      if (group + 2 < fields.size()) {
        // Problem to solution, with the separators between them.
        const char* begin = fields[group + 2].data();
        // Clamped for a short last group: with 9 fields the group at 5 ends at field 8, not 9.
        size_t last = group + 4 < fields.size() ? group + 4 : fields.size() - 1;
        const char* end = fields[last].data() + fields[last].size();
        message = std::string_view(begin, static_cast<size_t>(end - begin));
      } else {
        message = std::string_view();
      }
      if (matchesCaller) break;
    }
    // The empty result lets ErrCatSwitchC move on to its next source.
    if (!accepted) {
      *severity = 4;
      return StringC();
    }
  } else if (!entry.empty() && entry.front() == '{') {
    // "{w} Disk full" gives severity 3 and "Disk full"; only one blank or tab after the brace is
    // dropped.
    size_t close = entry.find('}');
    // Without its closing brace the text is taken as a plain message.
    if (close != std::string_view::npos) {
      *severity = ParseSeverityLetters(entry.substr(1, close - 1), "");
      message = entry.substr(close + 1);
      if (!message.empty() && (message.front() == ' ' || message.front() == '\t')) {
        message.remove_prefix(1);
      }
    }
  }
  return StringC(message.data(), static_cast<int32_t>(message.size()), "utf8");
}

// Names run from most to least specific. "allcat.%L.cat" with ENU, EN and US gives
// allcat.enu-us.cat, allcat.en-us.cat, allcat.enu.cat, allcat.en.cat and allcat.cat. Only the
// first "%L" is replaced.
std::vector<std::string> ErrCatalogC::CandidateNames(const std::string& pattern,
                                                     const std::string& language3,
                                                     const std::string& language2,
                                                     const std::string& country) {
  std::vector<std::string> names;
  if (pattern.empty()) return names;
  size_t code = pattern.find("%L");
  if (code == std::string::npos) {
    names.push_back(pattern);
    return names;
  }
  std::string prefix = pattern.substr(0, code);
  std::string suffix = pattern.substr(code + 2);
  std::string l3 = Lower(language3);
  std::string l2 = Lower(language2);
  std::string c = "-" + Lower(country);
  names.push_back(prefix + l3 + c + suffix);
  names.push_back(prefix + l2 + c + suffix);
  names.push_back(prefix + l3 + suffix);
  names.push_back(prefix + l2 + suffix);
  // Without a language code: "allcat." + ".cat" becomes "allcat.cat", and a
  // separator doubled by the cut goes.
  if (prefix.size() > 1 && prefix.back() == '.') prefix.pop_back();
  // "dir/%L/x.cat" becomes "dir/x.cat". The size test keeps a prefix that is only the root
  // separator.
  if (prefix.size() > 1 && IsSeparator(prefix.back()) && !suffix.empty() &&
      prefix.back() == suffix.front()) {
    prefix.pop_back();
  }
  // "%L/x.cat" must stay relative: without the dot it would become "/x.cat", at the root.
  if (prefix.empty() && !suffix.empty() && IsSeparator(suffix.front())) prefix = ".";
  names.push_back(prefix + suffix);
  return names;
}

ErrCatalogC::ErrCatalogC(const StringC& pattern) : pattern_(pattern) {
  StringC language3;
  StringC language2;
  StringC country;
  // The locale is asked only when the pattern needs it. Without a region the codes stay empty, and
  // the name without a code is still among the candidates.
  if (pattern_.Find(StringC("%L", "ascii")) >= 0) {
    LocaleI* display = getLocale(-3);
    LocaleRegionI* region = display != nullptr ? display->GetRegion(1) : nullptr;
    if (region != nullptr) {
      language3 = region->GetLanguageCode3();
      language2 = region->GetLanguageCode2();
      country = region->GetCountryCode();
    }
  }
  Open(language3, language2, country);
}

ErrCatalogC::ErrCatalogC(const StringC& pattern, const StringC& language3, const StringC& language2,
                         const StringC& country)
    : pattern_(pattern) {
  Open(language3, language2, country);
}

ErrCatalogC::~ErrCatalogC() {
  if (fd_ >= 0) close(fd_);
}

void ErrCatalogC::Open(const StringC& language3, const StringC& language2, const StringC& country) {
  for (const std::string& name : CandidateNames(pattern_.ToStdString(), language3.ToStdString(),
                                                language2.ToStdString(), country.ToStdString())) {
    // The first file that opens ends the search, so a bad header below does not lead to the next
    // name.
    if (OpenFile(name)) break;
  }
  if (fd_ < 0) return;
  unsigned char header[kHeaderSize];
  // ReadAt also fails for a file shorter than the header.
  if (!ReadAt(0, header, sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    close(fd_);
    fd_ = -1;
    // Must be cleared along with bytes_, since ReadAt copies from bytes_ whenever it is set.
    whole_ = false;
    std::string().swap(bytes_);
    openedName_.clear();
    return;
  }
  // A count with its top bit set turns negative, and the search in LookupRaw then ends at once.
  count_ = static_cast<int32_t>(BigEndian32(header + 8));
}

bool ErrCatalogC::OpenFile(const std::string& name) {
  std::string path;
  if (Platform().PathMapper().MapName(name, &path) != 0) return false;
  // Non-blocking, so that a name that turns out to be a pipe cannot hang the
  // open; only a regular file is a catalogue.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // Checks the descriptor rather than the path, so the file examined is the one read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  // ReadAt below needs fd_ and fileSize_, so both are set first.
  fd_ = fd;
  fileSize_ = st.st_size;
  openedName_ = name;
  if (fileSize_ <= kWholeFileLimit) {
    // Read as it stands now; a file shorter than it said is read piece by
    // piece like a large one, each read checked.
    bytes_.resize(static_cast<size_t>(fileSize_));
    // whole_ is still false during this call, which makes ReadAt take the bytes from the file
    // rather than from the buffer being filled.
    whole_ = ReadAt(0, bytes_.data(), bytes_.size());
    if (!whole_) std::string().swap(bytes_);
  }
  return true;
}

// Reads exactly size bytes at offset, never past the end the file had when
// it was opened.
bool ErrCatalogC::ReadAt(int64_t offset, void* buffer, size_t size) const {
  // The offset is checked first, so the subtraction cannot go negative and no sum can overflow.
  if (fd_ < 0 || offset < 0 || offset > fileSize_ ||
      static_cast<int64_t>(size) > fileSize_ - offset) {
    return false;
  }
  auto* bytes = static_cast<char*>(buffer);
  if (whole_) {
    std::memcpy(bytes, bytes_.data() + offset, size);
    return true;
  }
  size_t done = 0;
  while (done < size) {
    // pread may return fewer bytes than asked, hence the loop; it leaves the shared file position
    // alone.
    ssize_t got = pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // the file shrank, or a read error
    done += static_cast<size_t>(got);
  }
  return true;
}

// Needs records sorted ascending by set, then message. Returns false, with entry untouched, for a
// code without the catalogue bit, a missing record or a failed read.
bool ErrCatalogC::LookupRaw(uint32_t code, std::string* entry) const {
  if (fd_ < 0 || (code & kErrCodeCatalogBit) == 0) return false;
  const uint32_t set = ErrCodeSet(code);
  const uint32_t message = ErrCodeMessage(code);
  int64_t lo = 0;
  int64_t hi = static_cast<int64_t>(count_) - 1;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    unsigned char record[kRecordSize];
    if (!ReadAt(kHeaderSize + kRecordSize * mid, record, sizeof record)) return false;
    uint32_t recordSet = BigEndian16(record);
    uint32_t recordMessage = BigEndian32(record + 4);
    // Looking for set 2 message 5, a record at 2/9 moves the search down and one at 1/90 moves it
    // up.
    if (set < recordSet || (set == recordSet && message < recordMessage)) {
      hi = mid - 1;
    } else if (set > recordSet || message > recordMessage) {
      lo = mid + 1;
    } else {
      uint32_t length = BigEndian16(record + 2);
      uint32_t offset = BigEndian32(record + 8);
      std::string text(length, '\0');
      if (!ReadAt(offset, text.data(), length)) return false;
      *entry = std::move(text);
      return true;
    }
  }
  return false;
}

// The default text follows the same entry syntax. It is used only when the lookup fails: an entry
// found with no acceptable group gives the empty string instead.
StringC* ErrCatalogC::GetMessage(StringC* result, int32_t* severity, uint32_t code,
                                 const char* defaultText, const StringC* selector) {
  int32_t dummy = 0;
  if (severity == nullptr) severity = &dummy;
  *severity = 4;
  std::string entry;
  if (LookupRaw(code, &entry)) {
    *result = SelectCatalogText(entry, severity, selector);
  } else if (defaultText != nullptr && *defaultText != '\0') {
    *result = SelectCatalogText(defaultText, severity, selector);
  } else {
    *result = StringC();
  }
  return result;
}

// ErrCatSwitchC::SetContext ignores the status because this returns 0 unconditionally.
int32_t ErrCatalogC::SetContext(const StringC& text) {
  context_ = text;
  return 0;
}

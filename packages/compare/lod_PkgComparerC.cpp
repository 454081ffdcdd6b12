// Version and digest comparison of packages, with the log lines of the
// document and file comparisons.
#include "packages/compare/lod_PkgComparerC.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstring>

#include "foundation/log/log_LogManagerI.h"
#include "foundation/text/KVXStringC.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "packages/describe/osd_Interfaces.h"
#include "platform/FileDigest.h"

namespace {

// isspace and isdigit are undefined for negative values other than EOF, so the char must be made
// unsigned first.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The digits from start to end as a number, held at the largest 32-bit one.
int32_t NumberOf(const char* start, const char* end) {
  // The loop stops at the first value above INT32_MAX, so 64 bits cannot overflow however many
  // digits follow. "99999999999" stops at 9999999999 and gives 2147483647; two numbers beyond the
  // limit therefore compare as equal.
  int64_t value = 0;
  for (const char* p = start; p < end && value <= INT32_MAX; ++p) value = value * 10 + (*p - '0');
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

void Log(uint32_t code, const char* first = nullptr, const char* second = nullptr,
         const char* third = nullptr, const char* fourth = nullptr) {
  log_LogManagerI* log = log_GetLogManager();
  if (log == nullptr) return;
  // Callers pass names and versions that may be null; these are logged as empty text.
  auto text = [](const char* value) { return value != nullptr ? value : ""; };
  IgnoreStatus(log->Log('G', 2, code, StatusDefaultText(code), text(first), text(second),
                        text(third), text(fourth)),
               "a log line that cannot be written has nowhere else to go");
}

const char* NameOf(const osd_DocumentI* document) {
  const char* name = nullptr;
  if (document != nullptr) document->GetName(&name);
  return name;
}

const char* VersionOf(const osd_DocumentI* document) {
  const char* version = nullptr;
  if (document != nullptr) document->GetVersion(&version);
  return version;
}

}  // namespace

bool lod_PkgComparerC::ParseVersion(const char* text, int32_t numbers[4]) {
  // Cleared before any check, so parts not given read as 0 and the array is set even when the
  // answer is false.
  for (int i = 0; i < 4; ++i) numbers[i] = 0;
  if (text == nullptr) return false;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  if (*p == '\0') return false;
  int stored = 0;
  while (stored < 4) {
    const char* start = p;
    while (IsDigit(*p)) ++p;
    const char stop = *p;
    if (stop == ',' || stop == '.' || IsBlank(stop) || stop == '\0') {
      // A separator promises another number: "1.2." consumes its second full stop, finds no digits
      // here and fails. After the fourth number the loop has ended, so "1.2.3.4." passes, while
      // "1.2.3.4.5" leaves a 5 that the last check refuses.
      if (p == start) return false;
      numbers[stored++] = NumberOf(start, p);
      if (stop == ',' || stop == '.') {
        ++p;
        continue;
      }
    } else {
      // Digits before another character are not a number.
      p = start;
    }
    break;
  }
  if (stored == 0) return false;
  while (IsBlank(*p)) ++p;
  // Catches whatever the loop left unread: "1.2b" stores 1, goes back to the 2 and fails here, as
  // does "1 .2" at its full stop.
  return *p == '\0';
}

int32_t lod_PkgComparerC::CompareVersions(const char* first, const char* second) {
  if (second == nullptr) return kLodVersionsUnknown;
  if (first == nullptr) return kLodVersionOlder;
  int32_t a[4];
  int32_t b[4];
  if (!ParseVersion(first, a) || !ParseVersion(second, b)) return kLodVersionsUnknown;
  for (int i = 0; i < 4; ++i) {
    if (a[i] < b[i]) return kLodVersionOlder;
    if (a[i] > b[i]) return kLodVersionNewer;
  }
  return kLodVersionsSame;
}

int32_t lod_PkgComparerC::CompareDocumentVersions(const osd_DocumentI* first,
                                                  const osd_DocumentI* second) {
  const char* firstVersion = VersionOf(first);
  const char* secondVersion = VersionOf(second);
  Log(kMsgLodCompareVersions, NameOf(first), firstVersion, NameOf(second), secondVersion);
  int32_t result = kLodVersionsUnknown;
  if (second == nullptr) {
    result = kLodVersionsUnknown;
  } else if (first == nullptr) {
    result = kLodVersionOlder;
  } else if (firstVersion != nullptr && secondVersion != nullptr) {
    // Both texts are tested first because CompareVersions would call a null first text older,
    // while a document without a version has to stay unknown.
    result = CompareVersions(firstVersion, secondVersion);
  }
  switch (result) {
    case kLodVersionsSame:
      Log(kMsgLodVersionsSame);
      break;
    case kLodVersionOlder:
      Log(kMsgLodVersionOlder, firstVersion, secondVersion);
      break;
    case kLodVersionNewer:
      Log(kMsgLodVersionNewer, firstVersion, secondVersion);
      break;
    default:
      Log(kMsgLodVersionsUnknown);
      break;
  }
  return result;
}

// An MD5 digest in hex has 32 characters. Only that length is checked, not that the characters are
// hex digits.
int32_t lod_PkgComparerC::CompareDigests(const char* first, const char* second) {
  if (first == nullptr || second == nullptr || std::strlen(first) != 32 ||
      std::strlen(second) != 32) {
    return kLodDigestsUnknown;
  }
  return strcasecmp(first, second) == 0 ? kLodDigestsSame : kLodDigestsDifferent;
}

int32_t lod_PkgComparerC::CompareFileDigest(const osd_DocumentI* first, const osd_DocumentI* second,
                                            const KVXStringC& path,
                                            const osd_ImplementationI* implementation) {
  bool possible = true;
  char computed[33] = {};
  // A failure does not return early: the expected digest is still fetched, so the log line shows
  // whichever side is known. Emptying computed keeps a partial digest out of it.
  if (GetFileMD5Hex(path.CStr(), computed) != 0) {
    computed[0] = '\0';
    possible = false;
  }
  const char* expected = nullptr;
  if (implementation == nullptr || !implementation->GetDigest(&expected) || expected == nullptr) {
    expected = "";
    possible = false;
  }
  Log(kMsgLodCompareDigests, NameOf(first), computed, NameOf(second), expected);
  // An expected digest of the wrong length also ends as unknown, through CompareDigests.
  const int32_t result = possible ? CompareDigests(computed, expected) : kLodDigestsUnknown;
  Log(result == kLodDigestsSame        ? kMsgLodDigestsSame
      : result == kLodDigestsDifferent ? kMsgLodDigestsDifferent
                                       : kMsgLodDigestsUnknown);
  return result;
}

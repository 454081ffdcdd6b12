// The network-state stand-ins, answered from the machine seam and the
// registry store.
#include "os/netstate/NetState.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "os/hardware/HardwareReaders.h"
#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/platform/PlatformC.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegistryI.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "os/text/AsciiCase.h"

namespace {

// The kArp values are matched against the number in an interface's type file, the way Linux
// numbers link hardware. IfType turns them into the numbers callers expect.
constexpr uint32_t kArpEther = 1;
constexpr uint32_t kArpIeee80211 = 801;
constexpr uint32_t kArpLoopback = 772;
// kIffUp and kRouteUp have the same value but test different words: the first an interface's flags
// file, the second the flags column of a route line.
constexpr uint32_t kIffUp = 0x1;
constexpr uint32_t kRouteUp = 0x1;
constexpr uint32_t kLanConnection = 2;
constexpr const char16_t* kSharesKey = u"SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares";

std::string ReadText(const MachineI& machine, const std::string& path) {
  return ReadSysfsText(machine, path);
}

// Accepts a text only when the whole of it is a number in the base. A sign, a blank, a trailing
// character, an empty text or a value beyond 64 bits gives nullopt, so callers can tell a bad
// field from a real 0.
std::optional<uint64_t> ParseNumber(std::string_view text, int base) {
  // from_chars takes no "0x" prefix itself, so "0x1003" has to lose it first; a bare "0x" then
  // counts as empty.
  if (base == 16 && text.substr(0, 2) == "0x") text.remove_prefix(2);
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

uint32_t IfType(uint64_t arpType) {
  switch (arpType) {
    case kArpEther:
      return kIfTypeEthernet;
    case kArpLoopback:
      return kIfTypeSoftwareLoopback;
    case kArpIeee80211:
      return kIfTypeWireless;
    default:
      return kIfTypeOther;
  }
}

// "aa:bb:cc:dd:ee:ff" (up to 8 bytes); length 0 when malformed.
void ParseAddress(const std::string& text, MibIfRowT* row) {
  // The length is set only after the whole text has parsed. An early return leaves it 0, even if
  // some address bytes are already written, so readers must go by the length.
  row->physicalAddressLength = 0;
  uint32_t length = 0;
  size_t at = 0;
  while (at < text.size()) {
    // Stops at a ninth byte before it could be written past the array, and at a single digit left
    // at the end.
    if (length == sizeof row->physicalAddress || at + 2 > text.size()) return;
    const auto byte = ParseNumber(std::string_view(text).substr(at, 2), 16);
    if (!byte) return;
    row->physicalAddress[length++] = static_cast<uint8_t>(*byte);
    at += 2;
    if (at < text.size()) {
      if (text[at] != ':') return;
      ++at;
      // A colon with nothing after it makes the address malformed.
      if (at == text.size()) return;
    }
  }
  row->physicalAddressLength = length;
}

std::u16string Utf16OfAscii(const std::string& text) {
  std::u16string out;
  // Works byte by byte, so a two-byte UTF-8 character becomes two question marks. The unsigned
  // loop variable keeps bytes from 0x80 up from turning negative and passing the test.
  for (unsigned char c : text) out += static_cast<char16_t>(c < 0x80 ? c : u'?');
  return out;
}

// The index of the machine's loopback interface; 0 when it has none.
uint32_t LoopbackIndex(const std::vector<MibIfRowT>& rows) {
  // Rows come in index order, so the loopback with the lowest index wins. 0 is free to mean none
  // because ReadInterfaceRows drops rows with that index.
  for (const MibIfRowT& row : rows) {
    if (row.type == kIfTypeSoftwareLoopback) return row.index;
  }
  return 0;
}

// Folds just A to Z; other letters must match exactly. That is enough for the fixed key names it
// is used with.
bool SameText16(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? static_cast<char16_t>(a[i] + 32) : a[i];
    char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? static_cast<char16_t>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The value's entries, split at NULs and line breaks.
std::vector<std::u16string> Entries(const std::u16string& data) {
  std::vector<std::u16string> entries;
  std::u16string current;
  for (char16_t c : data) {
    if (c == 0 || c == u'\r' || c == u'\n') {
      // Empty pieces are dropped, so the closing NULs of a multi-string and the pair in a CR LF
      // line break add no entries.
      if (!current.empty()) entries.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // The last entry may end with the data instead of a separator.
  if (!current.empty()) entries.push_back(current);
  return entries;
}

}  // namespace

std::vector<MibIfRowT> ReadInterfaceRows(const MachineI& machine) {
  std::vector<MibIfRowT> rows;
  for (const std::string& name : ListSystemFolder(machine, "sys/class/net")) {
    const std::string base = "sys/class/net/" + name + "/";
    MibIfRowT row{};
    // At most 255 units are copied into the zeroed 256-unit array, so the name stays
    // NUL-terminated.
    const std::u16string wide = Utf16OfAscii(name.substr(0, 255));
    std::copy(wide.begin(), wide.end(), row.name);
    row.index = static_cast<uint32_t>(ReadSysfsNumber(machine, base + "ifindex", 10).value_or(0));
    if (row.index == 0) continue;  // not an interface the system numbers
    // An unreadable type file reads as 0 here, which IfType maps to kIfTypeOther.
    row.type = IfType(ReadSysfsNumber(machine, base + "type", 10).value_or(0));
    row.mtu = static_cast<uint32_t>(ReadSysfsNumber(machine, base + "mtu", 10).value_or(0));
    // Megabits per second; unknown ("-1", unreadable) is 0.
    const auto megabits = ReadSysfsNumber(machine, base + "speed", 10);
    // The product is taken in 64 bits and then capped to the field: 1000 gives 1000000000, while
    // 10000 would be 10000000000 and is stored as 0xFFFFFFFF.
    if (megabits)
      row.speed = static_cast<uint32_t>(std::min<uint64_t>(*megabits * 1000000u, 0xFFFFFFFFu));
    ParseAddress(ReadText(machine, base + "address"), &row);
    const auto flags = ReadSysfsNumber(machine, base + "flags", 16);
    // Flags that cannot be read count as down.
    row.adminStatus = flags && (*flags & kIffUp) != 0 ? kIfStatusUp : kIfStatusDown;
    // Any state but "up" counts as down, including the "unknown" that Linux usually reports for
    // the loopback interface.
    row.operStatus = ReadText(machine, base + "operstate") == "up" ? kIfStatusUp : kIfStatusDown;
    rows.push_back(row);
  }
  // The folder listing need not be in index order, while LoopbackIndex and the callers of
  // GetIfTable get theirs from this sort.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const MibIfRowT& a, const MibIfRowT& b) { return a.index < b.index; });
  return rows;
}

bool FindRouteInterface(const MachineI& machine, uint32_t address, uint32_t* index) {
  // 127.0.0.0/8 is routed by the local table, which the file does not show.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
  // The address is in network byte order, so its first byte in memory is the first number of the
  // dotted form on any host.
  if (bytes[0] == 127) {
    const uint32_t loopback = LoopbackIndex(ReadInterfaceRows(machine));
    if (loopback == 0) return false;
    *index = loopback;
    return true;
  }
  std::string text;
  if (machine.ReadSystemFile("proc/net/route", &text, 1 << 20) != 0) return false;
  std::istringstream lines(text);
  std::string line;
  bool found = false;
  uint32_t bestMask = 0;
  uint64_t bestMetric = 0;
  std::string bestName;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refCount, use, metric, mask;
    // Reads the first eight columns and ignores the rest of the line. A line with fewer columns is
    // skipped.
    if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) {
      continue;
    }
    const auto dest = ParseNumber(destination, 16);
    const auto routeFlags = ParseNumber(flags, 16);
    const auto routeMetric = ParseNumber(metric, 10);
    const auto routeMask = ParseNumber(mask, 16);
    // The heading line and malformed lines do not parse.
    if (!dest || !routeFlags || !routeMetric || !routeMask || *dest > 0xFFFFFFFFu ||
        *routeMask > 0xFFFFFFFFu || (*routeFlags & kRouteUp) == 0) {
      continue;
    }
    const auto destValue = static_cast<uint32_t>(*dest);
    const auto maskValue = static_cast<uint32_t>(*routeMask);
    if ((address & maskValue) != (destValue & maskValue)) continue;
    // The masks are in network byte order: count bits to compare lengths.
    const int length = __builtin_popcount(maskValue);
    const int bestLength = __builtin_popcount(bestMask);
    // The found flag lets a default route, whose length 0 beats nothing, be taken as the first
    // match. Mask 0x00FFFFFF counts 24 bits and so wins over 0x0000FFFF with 16. With equal length
    // and metric the earlier line stays.
    if (!found || length > bestLength || (length == bestLength && *routeMetric < bestMetric)) {
      found = true;
      bestMask = maskValue;
      bestMetric = *routeMetric;
      bestName = name;
    }
  }
  // The name becomes one folder of the path below, so a slash in it would lead to a different
  // file.
  if (!found || bestName.find('/') != std::string::npos) return false;
  const auto routeIndex = ReadSysfsNumber(machine, "sys/class/net/" + bestName + "/ifindex", 10);
  if (!routeIndex || *routeIndex == 0 || *routeIndex > 0xFFFFFFFFu) return false;
  *index = static_cast<uint32_t>(*routeIndex);
  return true;
}

uint32_t GetIfTable(MibIfTableT* table, uint32_t* size, int32_t order) {
  (void)order;  // the rows are always in index order
  if (size == nullptr) return kErrorInvalidParameter;
  const std::vector<MibIfRowT> rows = ReadInterfaceRows(Platform().Machine());
  // Room for one row is asked for even when there are none, so the buffer holds at least the
  // one-element array that MibIfTableT declares.
  const size_t needed =
      offsetof(MibIfTableT, table) + std::max<size_t>(rows.size(), 1) * sizeof(MibIfRowT);
  // Callers can ask with a null table first, allocate *size bytes and call again. The rows are
  // read anew on each call, so an interface added in between can make the second call answer with
  // a larger size.
  if (table == nullptr || *size < needed) {
    *size = static_cast<uint32_t>(needed);
    return kErrorInsufficientBuffer;
  }
  table->numEntries = static_cast<uint32_t>(rows.size());
  if (!rows.empty()) std::memcpy(table->table, rows.data(), rows.size() * sizeof(MibIfRowT));
  return 0;
}

uint32_t GetBestInterface(uint32_t address, uint32_t* index) {
  if (index == nullptr) return kErrorInvalidParameter;
  // On failure *index keeps the caller's value, since FindRouteInterface writes it only when it
  // succeeds.
  return FindRouteInterface(Platform().Machine(), address, index) ? 0 : kErrorCanNotComplete;
}

int32_t InternetGetConnectedState(uint32_t* flags, uint32_t reserved) {
  (void)reserved;
  bool connected = false;
  for (const MibIfRowT& row : ReadInterfaceRows(Platform().Machine())) {
    // The loopback is left out because it says nothing about a connection to other machines.
    if (row.type != kIfTypeSoftwareLoopback && row.operStatus == kIfStatusUp) connected = true;
  }
  if (flags != nullptr) *flags = connected ? kLanConnection : 0;
  return connected ? 1 : 0;
}

uint32_t NetShareGetInfo(const char16_t* serverName, const char16_t* netName, uint32_t level,
                         uint8_t** buffer) {
  if (buffer == nullptr || netName == nullptr || netName[0] == 0) return kErrorInvalidParameter;
  *buffer = nullptr;
  // Only an absent or empty server name means this machine; even its own name is treated as
  // remote. From here on each failure leaves *buffer null.
  if (serverName != nullptr && serverName[0] != 0) return kErrorBadNetPath;
  if (level != 2) return kErrorInvalidLevel;
  RegistryI& registry = Platform().Registry();
  HKEY key = nullptr;
  if (registry.OpenKey(HKEY_LOCAL_MACHINE, kSharesKey, 0, KEY_READ, &key) != 0) {
    return kNerrNetNameNotFound;
  }
  uint32_t type = 0;
  uint32_t bytes = 0;
  std::u16string data;
  // The first query passes no buffer and yields just the type and the size in bytes; the second
  // reads the data into a string of that size.
  int32_t status = registry.QueryValue(key, netName, &type, nullptr, &bytes);
  if (status == 0 && (type == REG_MULTI_SZ || type == REG_SZ) && bytes > 0) {
    data.resize(bytes / sizeof(char16_t));
    status = registry.QueryValue(key, netName, &type, data.data(), &bytes);
    data.resize(bytes / sizeof(char16_t));
  } else {
    // A value of another type or without data is turned into a failure, so it ends as a share that
    // is not there.
    status = -1;
  }
  // The key is closed before the status is looked at, so both outcomes release it.
  IgnoreStatus(registry.CloseKey(key), "closing a key read from changes no result");
  if (status != 0) return kNerrNetNameNotFound;
  std::u16string path;
  std::u16string remark;
  uint32_t shareType = 0;
  bool hasPath = false;
  for (const std::u16string& entry : Entries(data)) {
    // Splits at the first equals sign, so a path or remark may contain more of them. An entry
    // without one is skipped, and a key given twice keeps its last value.
    const size_t equals = entry.find(u'=');
    if (equals == std::u16string::npos) continue;
    const std::u16string_view name = std::u16string_view(entry).substr(0, equals);
    const std::u16string value = entry.substr(equals + 1);
    if (SameText16(name, u"Path")) {
      path = value;
      hasPath = true;
    } else if (SameText16(name, u"Remark")) {
      remark = value;
    } else if (SameText16(name, u"Type")) {
      std::string digits(value.begin(), value.end());
      shareType = static_cast<uint32_t>(ParseNumber(digits, 10).value_or(0));
    }
  }
  if (!hasPath || path.empty()) return kNerrNetNameNotFound;
  // The record carries the name as the caller spelled it, not as the registry stores it.
  const std::u16string name(netName);
  // One block holds the record and its texts, so one free releases it.
  const size_t textBytes = (name.size() + remark.size() + path.size() + 3) * sizeof(char16_t);
  // The zeroed block supplies the terminators of the texts and leaves permissions, currentUses and
  // password at 0 or null. The 3 in textBytes counts one terminator for each text.
  auto* block = static_cast<uint8_t*>(std::calloc(1, sizeof(ShareInfo2T) + textBytes));
  if (block == nullptr) return kErrorNotEnoughMemory;
  auto* info = reinterpret_cast<ShareInfo2T*>(block);
  auto* texts = reinterpret_cast<char16_t*>(block + sizeof(ShareInfo2T));
  // Copies a text to the cursor, steps past it and its terminator, and returns where it starts.
  // What is put here has to match what textBytes counted, or the copies would run past the block.
  auto put = [&texts](const std::u16string& text) {
    char16_t* start = texts;
    std::memcpy(texts, text.data(), text.size() * sizeof(char16_t));
    texts += text.size() + 1;
    return start;
  };
  info->netName = put(name);
  info->remark = put(remark);
  info->path = put(path);
  info->type = shareType;
  info->maxUses = 0xFFFFFFFFu;
  *buffer = block;
  return 0;
}

namespace {

struct DfsStorageT {
  // The default holds for a storage whose line gives no state.
  uint32_t state = kDfsStorageStateOnline;
  std::string server;
  std::string share;
};

// A UNC-shaped text with "\\" separators, without a trailing one.
std::string DfsName(std::string_view text) {
  // Both the configured paths and the path asked for go through here, so they compare in one
  // spelling: " //corp/dfs/ " becomes \\corp\dfs. The two leading separators are never removed.
  std::string name(TrimBlanks(text));
  std::replace(name.begin(), name.end(), '/', '\\');
  while (name.size() > 2 && name.back() == '\\') name.pop_back();
  return name;
}

// One storage of a [dfs] line: "\\server\share state"; false when it names
// no share or an unknown state.
bool ParseDfsStorage(std::string_view text, DfsStorageT* storage) {
  text = TrimBlanks(text);
  // The first blank ends the share and starts the state, so a share name with a blank in it cannot
  // be written here.
  const size_t blank = text.find_first_of(" \t");
  std::string unc = DfsName(text.substr(0, blank));
  if (unc.size() < 2 || unc[0] != '\\' || unc[1] != '\\') return false;
  unc.erase(0, 2);
  const size_t slash = unc.find('\\');
  storage->server = unc.substr(0, slash);
  storage->share = slash == std::string::npos ? std::string() : unc.substr(slash + 1);
  if (blank == std::string_view::npos) return true;
  const std::string_view stateText = TrimBlanks(text.substr(blank));
  if (stateText.empty()) return true;
  // A number is tried first and taken as the state bits as they are; only a text that is no number
  // is read as words.
  if (const auto bits = ParseNumber(stateText, 10)) {
    if (*bits > 0xFFFFFFFFu) return false;
    storage->state = static_cast<uint32_t>(*bits);
    return true;
  }
  // Clears the online default before the words add their bits, so "offline" gives 1 and not 3, and
  // "online+active" gives 6.
  storage->state = 0;
  size_t at = 0;
  // Running while at equals the size makes a trailing plus yield an empty word, which is refused.
  // After the last word at is one past the size and the loop ends.
  while (at <= stateText.size()) {
    const size_t plus = std::min(stateText.find('+', at), stateText.size());
    const std::string_view word = TrimBlanks(stateText.substr(at, plus - at));
    if (EqualsIgnoringAsciiCase(word, "offline")) {
      storage->state |= kDfsStorageStateOffline;
    } else if (EqualsIgnoringAsciiCase(word, "online")) {
      storage->state |= kDfsStorageStateOnline;
    } else if (EqualsIgnoringAsciiCase(word, "active")) {
      storage->state |= kDfsStorageStateActive;
    } else {
      return false;
    }
    at = plus + 1;
  }
  return true;
}

}  // namespace

uint32_t NetDfsGetClientInfo(const char16_t* dfsEntryPath, const char16_t* serverName,
                             const char16_t* shareName, uint32_t level, uint8_t** buffer) {
  (void)serverName;  // the path alone names the link here
  (void)shareName;
  if (buffer == nullptr || dfsEntryPath == nullptr || dfsEntryPath[0] == 0) {
    return kErrorInvalidParameter;
  }
  *buffer = nullptr;
  const MachineIniC::SectionT* section = Platform().Machine().Ini().Section("dfs");
  // Comes before the level check, so a machine without DFS paths gives the same answer at every
  // level.
  if (section == nullptr || section->entries.empty()) return kErrorNotSupported;
  if (level != 3) return kErrorInvalidLevel;
  const std::string path = DfsName(RegUtf8(dfsEntryPath));
  // The longest DFS path the name equals or lies below.
  const std::pair<std::string, std::string>* best = nullptr;
  std::string bestPath;
  for (const auto& entry : section->entries) {
    const std::string candidate = DfsName(entry.first);
    // A name of fewer than three characters is no more than the leading separators and would match
    // too much. One longer than the path cannot contain it.
    if (candidate.size() < 3 || candidate.size() > path.size()) continue;
    if (!EqualsIgnoringAsciiCase(std::string_view(path).substr(0, candidate.size()), candidate))
      continue;
    // The match has to end at a separator: \\corp\dfs\inventory covers \\corp\dfs\inventory\2024
    // but not \\corp\dfs\inventory2. The index is in range because the candidate is shorter than
    // the path here.
    if (path.size() != candidate.size() && path[candidate.size()] != '\\') continue;
    // Among equally long matches the first line of the section stays.
    if (best == nullptr || candidate.size() > bestPath.size()) {
      best = &entry;
      bestPath = candidate;
    }
  }
  if (best == nullptr) return kErrorBadNetPath;
  std::vector<DfsStorageT> storages;
  std::string_view list = best->second;
  while (!list.empty()) {
    const size_t comma = std::min(list.find(','), list.size());
    DfsStorageT storage;
    // A storage that does not parse is left out, as a typo in machine.ini
    // never stops a machine.
    if (ParseDfsStorage(list.substr(0, comma), &storage)) storages.push_back(storage);
    // After the last storage there is no comma, and the clamp keeps the removal within the list.
    list.remove_prefix(std::min(comma + 1, list.size()));
  }
  // One block holds the record, the storages and their texts, so one free
  // releases it.
  std::vector<std::u16string> texts = {RegUtf16(bestPath)};
  // The order matters to the fill loop below: the path is at 0, and storage i has its server at 1
  // + 2 * i and its share at 2 + 2 * i.
  for (const DfsStorageT& storage : storages) {
    texts.push_back(RegUtf16(storage.server));
    texts.push_back(RegUtf16(storage.share));
  }
  size_t textUnits = 1;  // the empty comment
  for (const std::u16string& text : texts) textUnits += text.size() + 1;
  const size_t storageOffset = sizeof(DfsInfo3T);
  // The block is laid out as record, storage array, texts. The structures come first so that their
  // pointers stay aligned; the texts need only two-byte alignment.
  const size_t textOffset = storageOffset + storages.size() * sizeof(DfsStorageInfoT);
  auto* block = static_cast<uint8_t*>(std::calloc(1, textOffset + textUnits * sizeof(char16_t)));
  if (block == nullptr) return kErrorNotEnoughMemory;
  auto* info = reinterpret_cast<DfsInfo3T*>(block);
  auto* next = reinterpret_cast<char16_t*>(block + textOffset);
  auto put = [&next](const std::u16string& text) {
    char16_t* start = next;
    std::memcpy(next, text.data(), text.size() * sizeof(char16_t));
    next += text.size() + 1;
    return start;
  };
  // The entry path is the configured DFS path that matched, not the longer path the caller may
  // have asked for.
  info->entryPath = put(texts[0]);
  info->comment = put(std::u16string());
  info->state = 1;  // DFS_VOLUME_STATE_OK
  // Can be 0 when no storage parsed. The storage pointer is set even then, so readers must go by
  // this count.
  info->numberOfStorages = static_cast<uint32_t>(storages.size());
  info->storage = reinterpret_cast<DfsStorageInfoT*>(block + storageOffset);
  for (size_t i = 0; i < storages.size(); ++i) {
    info->storage[i].state = storages[i].state;
    info->storage[i].serverName = put(texts[1 + 2 * i]);
    info->storage[i].shareName = put(texts[2 + 2 * i]);
  }
  *buffer = block;
  return 0;
}

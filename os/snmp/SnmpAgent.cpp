// The in-process SNMP extension agent over the interface and address tables.
#include "os/snmp/SnmpAgent.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "os/hardware/HardwareReaders.h"
#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/text/TextLines.h"

namespace {

const std::vector<uint32_t> kIfEntry = {1, 3, 6, 1, 2, 1, 2, 2, 1};
const std::vector<uint32_t> kIpAddrEntry = {1, 3, 6, 1, 2, 1, 4, 20, 1};
// The view the agent supports: mib-2.
uint32_t g_viewIds[] = {1, 3, 6, 1, 2, 1};

std::vector<std::string_view> Words(std::string_view line, size_t maxWords) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size()) break;
    if (words.size() + 1 == maxWords) {
      std::string_view rest = line.substr(pos);
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) {
        rest.remove_suffix(1);
      }
      words.push_back(rest);
      break;
    }
    size_t end = line.find_first_of(" \t\r", pos);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

template <typename CallbackT>
void ForEachLine(std::string_view text, CallbackT callback) {
  size_t pos = 0;
  while (pos < text.size()) {
    std::string_view line = NextTextLine(text, &pos);
    if (line.empty() || line[0] == '#') continue;
    callback(line);
  }
}

bool Number(std::string_view text, uint32_t* value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "00:1a:2b:3c:4d:5e" or "00-1A-2B-..." as bytes; "-" or "" as none.
bool HardwareAddress(std::string_view text, std::string* bytes) {
  bytes->clear();
  if (text == "-" || text.empty()) return true;
  size_t pos = 0;
  while (pos < text.size()) {
    uint32_t value = 0;
    auto [end, error] =
        std::from_chars(text.data() + pos, text.data() + std::min(pos + 2, text.size()), value, 16);
    if (error != std::errc() || end != text.data() + std::min(pos + 2, text.size())) return false;
    bytes->push_back(static_cast<char>(value));
    pos += 2;
    if (pos < text.size()) {
      if (text[pos] != ':' && text[pos] != '-') return false;
      ++pos;
    }
  }
  return true;
}

bool Ipv4(std::string_view text, uint8_t out[4]) {
  in_addr address{};
  if (inet_pton(AF_INET, std::string(text).c_str(), &address) != 1) return false;
  std::memcpy(out, &address.s_addr, 4);  // network order: most significant first
  return true;
}

uint32_t IfTypeOfArp(uint32_t arpType) {
  switch (arpType) {
    case 1:
      return 6;  // ethernetCsmacd
    case 772:
      return 24;  // softwareLoopback
    default:
      return 1;  // other
  }
}

std::vector<uint32_t> Oid(const std::vector<uint32_t>& entry, uint32_t column,
                          std::initializer_list<uint32_t> index) {
  std::vector<uint32_t> oid = entry;
  oid.push_back(column);
  oid.insert(oid.end(), index.begin(), index.end());
  return oid;
}

void FreeName(AsnObjectIdentifier* name) {
  SnmpHeapFree(name->ids);
  name->ids = nullptr;
  name->idLength = 0;
}

void FreeValue(AsnAny* value) {
  switch (value->asnType) {
    case kAsnObjectIdentifier:
      FreeName(&value->asnValue.object);
      break;
    case kAsnOctetString:
    case kAsnIpAddress:
      if (value->asnValue.string.dynamic != 0) SnmpHeapFree(value->asnValue.string.stream);
      break;
    default:
      break;
  }
  std::memset(value, 0, sizeof *value);
  value->asnType = kAsnNull;
}

// Replaces a binding's name and value with the object's. False when the
// memory cannot be had (the binding is then left with a null value).
bool Assign(SnmpVarBind* binding, const MibObjectT& object) {
  auto* ids = static_cast<uint32_t*>(SnmpHeapAlloc(object.oid.size() * sizeof(uint32_t)));
  if (ids == nullptr) return false;
  std::memcpy(ids, object.oid.data(), object.oid.size() * sizeof(uint32_t));
  uint8_t* stream = nullptr;
  if (object.type == kAsnOctetString || object.type == kAsnIpAddress) {
    stream = static_cast<uint8_t*>(SnmpHeapAlloc(object.bytes.size() + 1));
    if (stream == nullptr) {
      SnmpHeapFree(ids);
      return false;
    }
    std::memcpy(stream, object.bytes.data(), object.bytes.size());
  }
  FreeName(&binding->name);
  FreeValue(&binding->value);
  binding->name.ids = ids;
  binding->name.idLength = static_cast<uint32_t>(object.oid.size());
  binding->value.asnType = object.type;
  if (stream != nullptr) {
    binding->value.asnValue.string = {stream, static_cast<uint32_t>(object.bytes.size()), 1};
  } else {
    binding->value.asnValue.number = object.number;
  }
  return true;
}

}  // namespace

void* SnmpHeapAlloc(size_t bytes) { return std::calloc(bytes == 0 ? 1 : bytes, 1); }
void SnmpHeapFree(void* memory) { std::free(memory); }

std::vector<MibInterfaceT> ParseMibInterfaces(std::string_view text) {
  std::vector<MibInterfaceT> rows;
  ForEachLine(text, [&rows](std::string_view line) {
    std::vector<std::string_view> words = Words(line, 4);
    MibInterfaceT row;
    if (words.size() < 3 || !Number(words[0], &row.index) || !Number(words[1], &row.type) ||
        !HardwareAddress(words[2], &row.physAddress)) {
      return;
    }
    if (words.size() == 4) row.description = std::string(words[3]);
    rows.push_back(std::move(row));
  });
  return rows;
}

std::vector<MibAddressT> ParseMibAddresses(std::string_view text) {
  std::vector<MibAddressT> rows;
  ForEachLine(text, [&rows](std::string_view line) {
    std::vector<std::string_view> words = Words(line, 3);
    MibAddressT row;
    if (words.size() == 3 && Number(words[0], &row.index) && Ipv4(words[1], row.address) &&
        Ipv4(words[2], row.mask)) {
      rows.push_back(row);
    }
  });
  return rows;
}

void ReadMibTables(const MachineI& machine, std::vector<MibInterfaceT>* interfaces,
                   std::vector<MibAddressT>* addresses) {
  interfaces->clear();
  addresses->clear();
  std::string text;
  if (machine.IsFixture() && machine.ReadSystemFile("mib/ifTable.txt", &text) == 0) {
    *interfaces = ParseMibInterfaces(text);
  } else {
    for (const NetInterfaceT& item : ReadNetInterfaces(machine)) {
      MibInterfaceT row;
      row.index = item.index;
      row.type = IfTypeOfArp(item.type);
      if (!HardwareAddress(item.address, &row.physAddress)) row.physAddress.clear();
      row.description = item.name;
      interfaces->push_back(std::move(row));
    }
  }
  if (machine.IsFixture()) {
    if (machine.ReadSystemFile("mib/ipAddrTable.txt", &text) == 0)
      *addresses = ParseMibAddresses(text);
    return;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    MibAddressT row;
    for (const MibInterfaceT& item : *interfaces) {
      if (item.description == entry->ifa_name) row.index = item.index;
    }
    std::memcpy(row.address, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, 4);
    if (entry->ifa_netmask != nullptr) {
      std::memcpy(row.mask, &reinterpret_cast<sockaddr_in*>(entry->ifa_netmask)->sin_addr, 4);
    }
    addresses->push_back(row);
  }
  freeifaddrs(list);
}

std::vector<MibObjectT> BuildMib(const std::vector<MibInterfaceT>& interfaces,
                                 const std::vector<MibAddressT>& addresses) {
  std::vector<MibObjectT> mib;
  auto number = [](std::vector<uint32_t> oid, int32_t value) {
    MibObjectT object;
    object.oid = std::move(oid);
    object.type = kAsnInteger;
    object.number = value;
    return object;
  };
  auto bytes = [](std::vector<uint32_t> oid, uint8_t type, std::string value) {
    MibObjectT object;
    object.oid = std::move(oid);
    object.type = type;
    object.bytes = std::move(value);
    return object;
  };
  for (const MibInterfaceT& row : interfaces) {
    mib.push_back(number(Oid(kIfEntry, 1, {row.index}), static_cast<int32_t>(row.index)));
    mib.push_back(bytes(Oid(kIfEntry, 2, {row.index}), kAsnOctetString, row.description));
    mib.push_back(number(Oid(kIfEntry, 3, {row.index}), static_cast<int32_t>(row.type)));
    mib.push_back(bytes(Oid(kIfEntry, 6, {row.index}), kAsnOctetString, row.physAddress));
  }
  for (const MibAddressT& row : addresses) {
    std::initializer_list<uint32_t> index = {row.address[0], row.address[1], row.address[2],
                                             row.address[3]};
    std::string address(reinterpret_cast<const char*>(row.address), 4);
    std::string mask(reinterpret_cast<const char*>(row.mask), 4);
    mib.push_back(bytes(Oid(kIpAddrEntry, 1, index), kAsnIpAddress, address));
    mib.push_back(number(Oid(kIpAddrEntry, 2, index), static_cast<int32_t>(row.index)));
    mib.push_back(bytes(Oid(kIpAddrEntry, 3, index), kAsnIpAddress, mask));
  }
  std::stable_sort(mib.begin(), mib.end(),
                   [](const MibObjectT& a, const MibObjectT& b) { return a.oid < b.oid; });
  // One object per identifier (a repeated index names the same object).
  mib.erase(std::unique(mib.begin(), mib.end(),
                        [](const MibObjectT& a, const MibObjectT& b) { return a.oid == b.oid; }),
            mib.end());
  return mib;
}

int SnmpExtensionInit(uint32_t /*uptimeReference*/, void** trapEvent,
                      AsnObjectIdentifier* supportedView) {
  if (trapEvent != nullptr) *trapEvent = nullptr;
  if (supportedView != nullptr) *supportedView = {6, g_viewIds};
  return 1;
}

int SnmpExtensionQuery(uint8_t requestType, SnmpVarBindList* bindings, AsnInteger32* errorStatus,
                       AsnInteger32* errorIndex) {
  AsnInteger32 status = 0, index = 0;
  int result = 1;
  if (requestType != kSnmpPduGet && requestType != kSnmpPduGetNext) {
    status = kSnmpErrorGenErr;
    result = 0;
  } else if (bindings != nullptr && bindings->len > 0) {
    std::vector<MibInterfaceT> interfaces;
    std::vector<MibAddressT> addresses;
    ReadMibTables(Platform().Machine(), &interfaces, &addresses);
    const std::vector<MibObjectT> mib = BuildMib(interfaces, addresses);
    for (uint32_t i = 0; i < bindings->len && result != 0; ++i) {
      SnmpVarBind& binding = bindings->list[i];
      std::vector<uint32_t> name(binding.name.ids, binding.name.ids + binding.name.idLength);
      const MibObjectT* found = nullptr;
      for (const MibObjectT& object : mib) {
        if (requestType == kSnmpPduGet ? object.oid == name : name < object.oid) {
          found = &object;
          break;
        }
      }
      if (found == nullptr || !Assign(&binding, *found)) {
        status = found == nullptr ? kSnmpErrorNoSuchName : kSnmpErrorGenErr;
        index = static_cast<AsnInteger32>(i + 1);
        result = 0;
      }
    }
  }
  if (errorStatus != nullptr) *errorStatus = status;
  if (errorIndex != nullptr) *errorIndex = index;
  return result;
}

int SnmpExtensionTrap(AsnObjectIdentifier* /*enterprise*/, AsnInteger32* /*genericTrap*/,
                      AsnInteger32* /*specificTrap*/, uint32_t* /*timeStamp*/,
                      SnmpVarBindList* /*bindings*/) {
  return 0;  // no traps
}

void AddSnmpStandIns(std::map<std::string, std::vector<std::pair<std::string, void*>>>* tables) {
  (*tables)["inetmib1"] = {
      {"SnmpExtensionInit", reinterpret_cast<void*>(&SnmpExtensionInit)},
      {"SnmpExtensionQuery", reinterpret_cast<void*>(&SnmpExtensionQuery)},
      {"SnmpExtensionTrap", reinterpret_cast<void*>(&SnmpExtensionTrap)},
  };
}

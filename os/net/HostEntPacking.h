// Packing a resolved host entry into the caller's buffer as a HostEntT
// whose pointers point into the same buffer: the resolver library and the
// hosts-file answers of the socket layer share it. Only the entry's first
// kMaxLookupAddresses addresses are packed.
#pragma once

#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "os/net/WinSock.h"

inline size_t AlignHostEntUp(size_t n) { return (n + alignof(char*) - 1) & ~(alignof(char*) - 1); }

// How many of the entry's addresses are packed.
inline size_t PackedAddressCount(const hostent* entry) {
  size_t addresses = 0;
  for (char** a = entry->h_addr_list;
       a != nullptr && *a != nullptr && addresses < static_cast<size_t>(kMaxLookupAddresses); ++a) {
    ++addresses;
  }
  return addresses;
}

// Bytes a host entry takes in the caller's buffer.
inline size_t PackedHostEntSize(const hostent* entry) {
  size_t size = AlignHostEntUp(sizeof(HostEntT));
  size_t aliases = 0, text = strlen(entry->h_name != nullptr ? entry->h_name : "") + 1;
  for (char** a = entry->h_aliases; a != nullptr && *a != nullptr; ++a) {
    ++aliases;
    text += strlen(*a) + 1;
  }
  const size_t addresses = PackedAddressCount(entry);
  size += (aliases + 1 + addresses + 1) * sizeof(char*);
  size += addresses * static_cast<size_t>(entry->h_length);
  return size + text;
}

// Writes the entry into buffer, which holds PackedHostEntSize bytes.
inline void PackHostEnt(const hostent* entry, char* buffer) {
  auto* out = reinterpret_cast<HostEntT*>(buffer);
  char* cursor = buffer + AlignHostEntUp(sizeof(HostEntT));
  size_t aliases = 0;
  for (char** a = entry->h_aliases; a != nullptr && *a != nullptr; ++a) ++aliases;
  const size_t addresses = PackedAddressCount(entry);
  out->aliases = reinterpret_cast<char**>(cursor);
  cursor += (aliases + 1) * sizeof(char*);
  out->addresses = reinterpret_cast<char**>(cursor);
  cursor += (addresses + 1) * sizeof(char*);
  out->addressType = static_cast<int16_t>(entry->h_addrtype);
  out->addressLength = static_cast<int16_t>(entry->h_length);
  for (size_t i = 0; i < addresses; ++i) {
    memcpy(cursor, entry->h_addr_list[i], static_cast<size_t>(entry->h_length));
    out->addresses[i] = cursor;
    cursor += entry->h_length;
  }
  out->addresses[addresses] = nullptr;
  const char* name = entry->h_name != nullptr ? entry->h_name : "";
  out->name = cursor;
  cursor = stpcpy(cursor, name) + 1;
  for (size_t i = 0; i < aliases; ++i) {
    out->aliases[i] = cursor;
    cursor = stpcpy(cursor, entry->h_aliases[i]) + 1;
  }
  out->aliases[aliases] = nullptr;
}

// An IPv4 address in its IPv6-mapped form (::ffff:a.b.c.d).
inline in6_addr MappedInet4(const void* inet4) {
  in6_addr address{};
  address.s6_addr[10] = 0xFF;
  address.s6_addr[11] = 0xFF;
  memcpy(&address.s6_addr[12], inet4, 4);
  return address;
}

// A host entry over a lookup by name's answer (its canonical name, its
// aliases and its addresses of both families, an IPv4 one mapped), for
// PackHostEnt: of IPv4 addresses in their own 4 bytes when it has no
// others, else of IPv6 addresses with the IPv4 ones mapped. It points into
// what it was made from, which must outlive it.
class AnswerHostEntC {
 public:
  AnswerHostEntC(std::string* canonical, std::vector<std::string>* aliases,
                 std::vector<in6_addr>* addresses) {
    const bool inet6 = std::any_of(addresses->begin(), addresses->end(),
                                   [](const in6_addr& a) { return !IN6_IS_ADDR_V4MAPPED(&a); });
    for (std::string& alias : *aliases) aliases_.push_back(alias.data());
    aliases_.push_back(nullptr);
    for (in6_addr& address : *addresses) {
      addresses_.push_back(inet6 ? reinterpret_cast<char*>(&address)
                                 : reinterpret_cast<char*>(&address.s6_addr[12]));
    }
    addresses_.push_back(nullptr);
    entry_.h_name = canonical->data();
    entry_.h_aliases = aliases_.data();
    entry_.h_addrtype = inet6 ? AF_INET6 : AF_INET;
    entry_.h_length = inet6 ? 16 : 4;
    entry_.h_addr_list = addresses_.data();
  }
  const hostent* Get() const { return &entry_; }

 private:
  std::vector<char*> aliases_;
  std::vector<char*> addresses_;
  hostent entry_{};
};

// The order in which the system's resolver hands out a name's addresses
// (RFC 6724's destination address selection, as getaddrinfo applies it):
// an address with a source address to be reached from before one without,
// then matching scope, matching label, higher precedence, smaller scope
// and, between two IPv6 addresses, the longer prefix shared with the
// source; the answer's order where nothing else decides. Header-only: the
// lookup library and the tests use it.
#pragma once

#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

// One destination: the address in its IPv6 form (an IPv4 address mapped,
// ::ffff:a.b.c.d) and the source address it would be reached from, where
// there is one (in the same form).
struct AddressChoiceT {
  in6_addr destination{};
  std::optional<in6_addr> source;
};

namespace address_order {

inline bool IsMappedInet4(const in6_addr& a) {
  static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(a.s6_addr, kPrefix, sizeof kPrefix) == 0;
}

// How many leading bits a and b share.
inline int CommonPrefix(const in6_addr& a, const in6_addr& b) {
  int bits = 0;
  for (int i = 0; i < 16; ++i) {
    const uint8_t x = a.s6_addr[i] ^ b.s6_addr[i];
    if (x == 0) {
      bits += 8;
      continue;
    }
    for (int bit = 7; bit >= 0 && (x & (1 << bit)) == 0; --bit) ++bits;
    break;
  }
  return bits;
}

constexpr int kScopeLinkLocal = 2;
constexpr int kScopeSiteLocal = 5;
constexpr int kScopeGlobal = 14;

inline int Scope(const in6_addr& a) {
  const uint8_t* b = a.s6_addr;
  if (IsMappedInet4(a)) {
    // Loopback (127/8) and link-local (169.254/16) addresses are
    // link-local in scope.
    return b[12] == 127 || (b[12] == 169 && b[13] == 254) ? kScopeLinkLocal : kScopeGlobal;
  }
  if (b[0] == 0xFF) return b[1] & 0x0F;  // multicast: its own scope field
  static const in6_addr kLoopback = IN6ADDR_LOOPBACK_INIT;
  if (std::memcmp(&a, &kLoopback, sizeof a) == 0) return kScopeLinkLocal;
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return kScopeLinkLocal;
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return kScopeSiteLocal;
  return kScopeGlobal;
}

// The default policy table: the precedence and label of the longest prefix
// that matches.
struct PolicyT {
  uint8_t prefix[16];
  int bits;
  int precedence;
  int label;
};

inline const PolicyT& Policy(const in6_addr& a) {
  static const PolicyT kTable[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128, 50, 0},  // ::1
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96, 35, 4},         // IPv4 mapped
      {{0x20, 0x01}, 32, 5, 5},                                        // Teredo
      {{0x20, 0x02}, 16, 30, 2},                                       // 6to4
      {{0x3F, 0xFE}, 16, 1, 12},                                       // 6bone
      {{0xFE, 0xC0}, 10, 1, 11},                                       // site-local
      {{}, 96, 1, 3},                                                  // IPv4 compatible
      {{0xFC}, 7, 3, 13},                                              // unique local
      {{}, 0, 40, 1},                                                  // the rest
  };
  const PolicyT* best = &kTable[std::size(kTable) - 1];
  for (const PolicyT& row : kTable) {
    in6_addr prefix{};
    std::memcpy(prefix.s6_addr, row.prefix, sizeof row.prefix);
    if (row.bits > best->bits && CommonPrefix(a, prefix) >= row.bits) best = &row;
  }
  return *best;
}

// Whether a goes before b.
inline bool Before(const AddressChoiceT& a, const AddressChoiceT& b) {
  // Rule 1: avoid destinations that cannot be reached.
  if (a.source.has_value() != b.source.has_value()) return a.source.has_value();
  if (!a.source.has_value()) return false;
  const in6_addr& da = a.destination;
  const in6_addr& db = b.destination;
  const in6_addr& sa = *a.source;
  const in6_addr& sb = *b.source;
  // Rule 2: prefer a matching scope.
  const bool scopeA = Scope(da) == Scope(sa);
  const bool scopeB = Scope(db) == Scope(sb);
  if (scopeA != scopeB) return scopeA;
  // Rule 5: prefer a matching label.
  const bool labelA = Policy(da).label == Policy(sa).label;
  const bool labelB = Policy(db).label == Policy(sb).label;
  if (labelA != labelB) return labelA;
  // Rule 6: prefer higher precedence.
  if (Policy(da).precedence != Policy(db).precedence) {
    return Policy(da).precedence > Policy(db).precedence;
  }
  // Rule 8: prefer the smaller scope.
  if (Scope(da) != Scope(db)) return Scope(da) < Scope(db);
  // Rule 9: between IPv6 addresses, the longer prefix shared with the
  // source.
  if (!IsMappedInet4(da) && !IsMappedInet4(db)) {
    const int prefixA = CommonPrefix(da, sa);
    const int prefixB = CommonPrefix(db, sb);
    if (prefixA != prefixB) return prefixA > prefixB;
  }
  // Rule 10: the answer's order.
  return false;
}

}  // namespace address_order

// Puts choices in the resolver's order; ties keep the order they came in.
inline void OrderAddressChoices(std::vector<AddressChoiceT>* choices) {
  std::stable_sort(choices->begin(), choices->end(), address_order::Before);
}

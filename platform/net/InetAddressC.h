// InetAddressC: an address named by a host name or a dotted text,
// resolved without blocking. A name resolves to its addresses of both
// families, in the order the lookup gave (the system resolver's): all of
// them are there to dial in turn, the first first; GetAddress and
// GetAddressText name its first IPv4 address (its first IPv6 one when it
// has none), which code that speaks IPv4 only takes. The process's DNS cache answers
// first (an entry lives one hour from the start of its lookup); on a miss a lookup starts
// (WinAsyncGetHostC) and, while it is pending, the address is an event stream registered with the
// stream registry: GetAddress and Wait poll the registry until it ends, and a watcher of the
// address hears 2 (resolved) or 0x10 (failed, with the code).
//
// A dotted text is looked up in reverse (for its canonical name) unless the
// caller says no reverse lookup is needed; its address comes from the text
// either way. An IPv6 literal ("::1", with a zone as "fe80::1%eth0" or, as
// a URL writes it, "fe80::1%25eth0") is known at once: it is neither
// looked up nor cached, and only GetSocketAddress and GetAddressText give
// it (GetAddress, the IPv4 address, is kUnknownAddress). The address lives
// on the thread that polls the registry.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/containers/HashTblC.h"
#include "platform/net/EventStreamC.h"

class WinAsyncGetHostC;

class InetAddressC : public HashElementC, public EventStreamC, public StreamWatcherC {
 public:
  enum StateE : int32_t { kPending = 0, kDone = 1, kFailed = 2 };
  static constexpr uint32_t kUnknownAddress = 0xFFFFFFFFu;
  // Seconds a cache entry serves.
  static constexpr uint32_t kCacheLifetime = 3600;

  InetAddressC(const char* hostText, bool noReverseLookup);
  // A finished copy: no lookup, not registered, no watcher.
  InetAddressC(const InetAddressC& other);
  InetAddressC& operator=(const InetAddressC&) = delete;
  ~InetAddressC() override;

  // The first IPv4 address in network byte order, waiting while the lookup
  // is pending; kUnknownAddress when it failed or gave none.
  uint32_t GetAddress();
  // "unknown", "unspecified" for 0.0.0.0, else the dotted text of the
  // first IPv4 address (of the first IPv6 address, in its usual text form,
  // for a host that has no IPv4 one).
  const char* GetAddressText();
  // The socket address of the host's first address with port (IPv4 or
  // IPv6), waiting while the lookup is pending; false when the host is not
  // resolved.
  bool GetSocketAddress(uint16_t port, sockaddr_storage* out, socklen_t* length);
  // How many addresses the lookup gave (1 for a literal; 0 while pending or
  // when unresolved), and the socket address of the index-th with port.
  int32_t AddressCount();
  bool GetSocketAddressAt(int32_t index, uint16_t port, sockaddr_storage* out, socklen_t* length);
  // "reverse lookup" for a dotted text looked up in reverse, else "lookup".
  const char* LookupTypeText() const;
  // Polls the stream registry while the lookup is pending; a stop request
  // (the registry's stop flag) ends the lookup, failed with 0xE0500015.
  void Wait();

  // Serves the address from the cache (true), deleting an expired entry.
  bool HashLookup(const char* hostText);
  void StartLookup();
  void LookupDone(const char* canonicalName);
  void OnLookupEvent(EventStreamC* stream, int event, long value);
  void NotifyWatcher();

  // EventStreamC
  int GetEventMask() override;
  int PollOrFd(int mask) override;
  void SetActive(bool active) override;
  void Notify(int event, long value) override;

  // StreamWatcherC
  void Notify(EventStreamC* stream, int event, long value) override;
  int GetWatchMask(EventStreamC* stream) override;

  const char* HostText() const { return hostText_; }
  const char* CanonicalName() const { return canonicalName_; }
  int32_t State() const { return state_; }
  int32_t Family() const { return family_; }
  bool IsDotted() const { return dotted_; }
  const WinAsyncGetHostC* Lookup() const { return lookup_; }

 private:
  friend class InetAddrHashTblC;
  // Takes what the copy construction takes from other.
  void CopyFrom(const InetAddressC& other);
  // Takes the addresses of a finished lookup's entry.
  void TakeAddresses(int32_t type, int32_t length, char* const* addresses);
  // Takes text as an IPv6 literal: true, the address known, when it is one.
  bool TakeInet6Literal(const char* text);
  void FreeNames();

  // An address of the lookup after the first: its family, and its 4 or 16
  // bytes.
  struct MoreT {
    int32_t family;
    std::array<uint8_t, 16> bytes;
  };

  char* hostText_ = nullptr;            // the cache key
  int32_t family_ = 0;                  // the first address's
  uint32_t address_ = kUnknownAddress;  // the first IPv4 address
  char* canonicalName_ = nullptr;       // own copy, or hostText_ itself
  uint32_t* timeValue_ = nullptr;       // {seconds, microseconds}
  bool dotted_ = false;
  bool noReverse_ = false;
  int32_t state_ = kFailed;
  WinAsyncGetHostC* lookup_ = nullptr;
  // The first address when it is IPv6 (family_ AF_INET6): an IPv6
  // literal's, with its zone, or the lookup's.
  uint8_t address6_[16] = {};
  uint32_t scope6_ = 0;
  char text6_[64] = "";
  // The lookup's addresses after the first, of either family.
  std::vector<MoreT> more_;
};

// The process's DNS cache: owns copies of resolved addresses, keyed by
// host text. The hash takes the bytes as they are while keys compare
// ignoring case, so texts differing only in case are usually cached apart.
class InetAddrHashTblC : public HashTblC {
 public:
  explicit InetAddrHashTblC(int32_t keyPosition);
  ~InetAddrHashTblC() override;
  uint32_t Hash(uint32_t bucketCount, const void* key) override;
  bool KeyEquals(const void* wanted, const void* stored) override;

  // The one cache, made on first use from element's layout; it lives until
  // Release.
  static InetAddrHashTblC* Get(InetAddressC* element, bool create);
  // Deletes the cache with the addresses it holds, for a module that
  // unloads; the next lookup makes it again.
  static void Release();

  // The hash of a host text, before the bucket count.
  static uint32_t HashText(const char* text);
};

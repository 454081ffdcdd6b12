/*
 * Resolves host texts to addresses and keeps the results in a cache shared by the process. A
 * constructor call settles an IPv6 literal at once, then tries HashLookup, and on a miss calls
 * StartLookup, which registers the address with the stream registry while a request is pending.
 * Polling the registry drives the lookup; its status event arrives in OnLookupEvent, which takes
 * the addresses, stores a copy in the cache through LookupDone and tells the watcher last. The
 * getters that need a result call Wait, which runs that same polling until state_ leaves kPending.
 */
#include "platform/net/InetAddressC.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "common/system/CurrentProcess.h"
#include "common/system/OSVersionC.h"
#include "common/text/CStrings.h"
#include "common/time/Clock.h"
#include "common/trace/TraceVarRefC.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/net/StreamRegistryC.h"
#include "platform/net/WinAsyncGetHostC.h"

namespace {

TraceVarRefC g_trace("Communication/Network/Library/Detail/InetAddress");
TraceVarRefC g_hostsTrace("Communication/Network/Library/Basic/Hosts");

// Made by Get and deleted by Release; null means that no cache exists yet.
InetAddrHashTblC* g_cache = nullptr;

// Looks only at the characters, not at how many parts there are: "10" passes as well as a full
// four-part text, while one letter anywhere makes it a name.
bool IsDottedNumber(const char* text) {
  return text != nullptr && *text != '\0' && text[strspn(text, ".0123456789")] == '\0';
}

const char* OrNull(const char* text) { return text != nullptr ? text : "<null>"; }

}  // namespace

// ---- InetAddrHashTblC

InetAddrHashTblC::InetAddrHashTblC(int32_t keyPosition) : HashTblC(keyPosition, true) {
  if (g_trace.IsEnabled()) {
    NetLibTrace(g_trace, "InetAddrHashTblC::InetAddrHashTblC() @ %p\n",
                ArgListC().AddPointer(this));
  }
}

InetAddrHashTblC::~InetAddrHashTblC() {
  if (g_trace.IsEnabled()) {
    NetLibTrace(g_trace, "InetAddrHashTblC::~InetAddrHashTblC() @ %p\n",
                ArgListC().AddPointer(this));
  }
}

uint32_t InetAddrHashTblC::HashText(const char* text) {
  uint32_t h = 0;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    // Rotates left by 5 and adds the byte as a signed value. "ab" gives 97, then 97 * 32 + 98 =
    // 3202; a byte of 0xE9 subtracts 23. Changing the signedness would change the hash of
    // non-ASCII texts.
    h = ((h << 5) | (h >> 27)) +
        static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  }
  return h;
}

uint32_t InetAddrHashTblC::Hash(uint32_t bucketCount, const void* key) {
  // The key is the address of a char pointer, not the text itself, because the table finds it as
  // the hostText_ field inside an element.
  const char* text = *static_cast<const char* const*>(key);
  return bucketCount == 0 ? 0 : HashText(text) % bucketCount;
}

bool InetAddrHashTblC::KeyEquals(const void* wanted, const void* stored) {
  const char* a = *static_cast<const char* const*>(wanted);
  const char* b = *static_cast<const char* const*>(stored);
  // A null text equals nothing, not even another null.
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

InetAddrHashTblC* InetAddrHashTblC::Get(InetAddressC* element, bool create) {
  if (g_cache == nullptr && create && element != nullptr) {
    // The distance in bytes from the HashElementC part to hostText_. It is measured on a live
    // object because the class has several bases, and it is the same for each InetAddressC, so
    // element serves only as a sample and is not inserted.
    const auto keyPosition =
        static_cast<int32_t>(reinterpret_cast<const char*>(&element->hostText_) -
                             reinterpret_cast<const char*>(static_cast<HashElementC*>(element)));
    g_cache = new InetAddrHashTblC(keyPosition);
  }
  return g_cache;
}

void InetAddrHashTblC::Release() {
  delete g_cache;
  // Reset so that the next Get with create builds a new cache instead of returning a deleted one.
  g_cache = nullptr;
}

// ---- InetAddressC

InetAddressC::InetAddressC(const char* hostText, bool noReverseLookup)
    : EventStreamC(nullptr), timeValue_(new uint32_t[2]{0, 0}) {
  const bool given = hostText != nullptr && *hostText != '\0';
  dotted_ = given && IsDottedNumber(hostText);
  state_ = given ? kPending : kFailed;
  // The base constructor has just counted the stream as active; an address counts only while its
  // lookup is pending.
  SetActive(false);
  // The colon test comes first so that ordinary names skip the literal parser. A text with a colon
  // that is no IPv6 literal goes on to the cache and the lookup.
  if (given && strchr(hostText, ':') != nullptr && TakeInet6Literal(hostText)) {
    hostText_ = DuplicateCString(hostText);
    canonicalName_ = hostText_;
    state_ = kDone;
    if (g_trace.IsEnabled()) {
      NetLibTrace(g_trace, "InetAddressC::InetAddressC(\"%s\") @ %p\n",
                  ArgListC().Add(hostText).AddPointer(this));
    }
    return;
  }
  // Made before HashLookup, which deletes it again on a hit.
  lookup_ = new WinAsyncGetHostC;
  if (g_trace.IsEnabled()) {
    NetLibTrace(g_trace, "InetAddressC::InetAddressC(\"%s\") @ %p\n",
                ArgListC().Add(OrNull(hostText)).AddPointer(this));
  }
  // An empty text is treated like none: there is nothing to look up.
  if (given && !HashLookup(hostText)) {
    noReverse_ = noReverseLookup;
    hostText_ = DuplicateCString(hostText);
    // A name starts out as IPv4 until TakeAddresses learns the real family; a reverse lookup
    // passes this value on to the request.
    family_ = 2;
    StartLookup();
  }
}

InetAddressC::InetAddressC(const InetAddressC& other)
    : HashElementC(other),
      EventStreamC(nullptr),
      StreamWatcherC(),
      timeValue_(new uint32_t[2]{0, 0}) {
  // As in the other constructor, undoes the base's activation. The copy has its own time array and
  // no lookup_, so deleting it does not disturb the original's request.
  SetActive(false);
  if (other.state_ == kPending && g_trace.IsEnabled()) {
    NetLibTrace(g_trace, "InetAddressC::InetAddressC(*%p) copying incomplete object\n",
                ArgListC().AddPointer(&other));
  }
  CopyFrom(other);
}

bool InetAddressC::TakeInet6Literal(const char* text) {
  std::string literal = text;
  // Takes the brackets off, so that "[::1]" becomes "::1".
  if (literal.size() > 2 && literal.front() == '[' && literal.back() == ']') {
    literal = literal.substr(1, literal.size() - 2);
  }
  // A URL writes the zone's "%" as "%25".
  if (const size_t zone = literal.find("%25"); zone != std::string::npos) {
    // Drops the two characters after the percent sign: "fe80::1%25eth0" becomes "fe80::1%eth0".
    literal.erase(zone + 1, 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  // Makes getaddrinfo parse only, so this call does not block on a name server.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(literal.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(found->ai_addr);
  memcpy(address6_, &in6->sin6_addr, sizeof address6_);
  scope6_ = in6->sin6_scope_id;
  freeaddrinfo(found);
  family_ = AF_INET6;
  return true;
}

int32_t InetAddressC::AddressCount() {
  if (state_ == kPending) Wait();
  // An IPv6 first address counts without an IPv4 one. An address read from a dotted text counts
  // even when its reverse lookup failed.
  if (family_ != AF_INET6 && GetAddress() == kUnknownAddress) return 0;
  return 1 + static_cast<int32_t>(more_.size());
}

bool InetAddressC::GetSocketAddressAt(int32_t index, uint16_t port, sockaddr_storage* out,
                                      socklen_t* length) {
  if (index == 0) return GetSocketAddress(port, out, length);
  // more_ starts at the second address, so index 1 reads more_[0]. Unlike index 0, a higher index
  // does not wait: while the lookup is pending more_ is still empty and the answer is false.
  // Calling AddressCount first avoids that.
  if (index < 0 || index > static_cast<int32_t>(more_.size())) return false;
  const MoreT& address = more_[static_cast<size_t>(index - 1)];
  *out = sockaddr_storage{};
  if (address.family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    memcpy(&in6->sin6_addr, address.bytes.data(), sizeof in6->sin6_addr);
    *length = sizeof(sockaddr_in6);
    return true;
  }
  auto* in = reinterpret_cast<sockaddr_in*>(out);
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  memcpy(&in->sin_addr, address.bytes.data(), sizeof in->sin_addr);
  *length = sizeof(sockaddr_in);
  return true;
}

bool InetAddressC::GetSocketAddress(uint16_t port, sockaddr_storage* out, socklen_t* length) {
  *out = sockaddr_storage{};
  // The lookup decides the family.
  if (state_ == kPending) Wait();
  if (family_ == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    memcpy(&in6->sin6_addr, address6_, sizeof address6_);
    in6->sin6_scope_id = scope6_;
    *length = sizeof(sockaddr_in6);
    return true;
  }
  // The first address is IPv4: the first IPv4 one.
  const uint32_t address = GetAddress();
  if (address == kUnknownAddress) return false;
  auto* in = reinterpret_cast<sockaddr_in*>(out);
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  // address_ is already in network byte order, so only the port is converted.
  in->sin_addr.s_addr = address;
  *length = sizeof(sockaddr_in);
  return true;
}

void InetAddressC::CopyFrom(const InetAddressC& other) {
  FreeNames();
  family_ = other.family_;
  address_ = other.address_;
  memcpy(address6_, other.address6_, sizeof address6_);
  scope6_ = other.scope6_;
  more_ = other.more_;
  hostText_ = DuplicateCString(other.hostText_);
  // Keeps the sharing of the original: when both names are one string there, they must be one here
  // too, or FreeNames would treat them differently.
  if (other.canonicalName_ == other.hostText_) {
    canonicalName_ = hostText_;
  } else {
    canonicalName_ = DuplicateCString(other.canonicalName_);
  }
  dotted_ = other.dotted_;
  noReverse_ = other.noReverse_;
  state_ = other.state_;
  error_ = other.error_;
  // The start time comes along, so an address served from the cache keeps the age of the original
  // lookup.
  timeValue_[0] = other.timeValue_[0];
  timeValue_[1] = other.timeValue_[1];
}

void InetAddressC::FreeNames() {
  // canonicalName_ may be hostText_ itself; the test keeps the same string from being freed twice.
  if (canonicalName_ != hostText_) FreeCString(canonicalName_);
  canonicalName_ = nullptr;
  FreeCString(hostText_);
  hostText_ = nullptr;
}

InetAddressC::~InetAddressC() {
  if (g_trace.IsEnabled()) {
    NetLibTrace(g_trace, "InetAddressC::~InetAddressC() @ %p\n", ArgListC().AddPointer(this));
  }
  if (lookup_ != nullptr) {
    // Cancels a pending request; deleted once no Poll runs.
    lookup_->Destroy();
    lookup_ = nullptr;
  }
  // Has to happen here, while the override still applies: the base destructor lowers the active
  // count but does not remove the stream from the registry.
  SetActive(false);
  FreeNames();
  delete[] timeValue_;
}

uint32_t InetAddressC::GetAddress() {
  // A dotted text has its address before the reverse lookup ends, so it returns without waiting.
  if (address_ == kUnknownAddress && state_ == kPending) Wait();
  return address_;
}

// Does not wait, so a name still being looked up reads "unknown". The IPv6 text lies in this
// object and the IPv4 text in inet_ntoa's static buffer, which the next call overwrites; copy the
// result to keep it.
const char* InetAddressC::GetAddressText() {
  if (address_ == kUnknownAddress && family_ == AF_INET6) {
    if (inet_ntop(AF_INET6, address6_, text6_, sizeof text6_) == nullptr) return "unknown";
    return text6_;
  }
  if (address_ == kUnknownAddress) return "unknown";
  if (address_ == 0) return "unspecified";
  in_addr in{};
  in.s_addr = address_;
  return inet_ntoa(in);
}

const char* InetAddressC::LookupTypeText() const {
  return dotted_ && !noReverse_ ? "reverse lookup" : "lookup";
}

void InetAddressC::Wait() {
  while (state_ == kPending) {
    if (StreamRegistryC::StopFlag()) {
      // Told to stop (the program ends): the lookup is given up at once,
      // whatever the name server still holds.
      if (lookup_ != nullptr) lookup_->AsyncCancel();
      state_ = kFailed;
      error_ = kNetErrStopped;
      break;
    }
    // Nothing registered means nothing can end the lookup: do not spin.
    if (!StreamRegistryC::Poll() && StreamRegistryC::StreamCount() == 0) break;
  }
}

bool InetAddressC::HashLookup(const char* hostText) {
  // Read before the search because it serves twice: to judge the age of an entry and, on a miss,
  // as the start time of this address's own lookup.
  IgnoreStatus(GetTimeOfDay(&timeValue_[0], &timeValue_[1]), "it always succeeds");
  InetAddrHashTblC* cache = InetAddrHashTblC::Get(this, false);
  if (cache == nullptr) {
    // The first lookup of the process only creates the empty table, which cannot hold an answer
    // yet.
    InetAddrHashTblC::Get(this, true);
    return false;
  }
  const char* key = hostText;
  auto* entry = static_cast<InetAddressC*>(cache->Find(&key));
  if (entry == nullptr) return false;
  // An entry started at second 1000 is served up to 4599; at 4600 it has expired.
  if (timeValue_[0] < entry->timeValue_[0] + kCacheLifetime) {
    // Served from the cache: the lookup object made for a miss is not needed.
    delete lookup_;
    lookup_ = nullptr;
    // Also replaces the time read above with the entry's, so being served does not lengthen an
    // entry's life.
    CopyFrom(*entry);
    if (g_hostsTrace.IsEnabled()) {
      NetLibTrace(g_hostsTrace, "%.12T: DNS cache %s of \"%s\" is \"%s\"\n",
                  ArgListC()
                      .Add(LookupTypeText())
                      .Add(hostText)
                      .Add(dotted_ ? OrNull(canonicalName_) : GetAddressText()));
    }
    state_ = kDone;
    return true;
  }
  // The old entry goes before the new lookup starts, so that LookupDone can insert a fresh copy
  // under the same text.
  cache->Remove(entry);
  if (g_trace.IsEnabled()) {
    NetLibTrace(g_trace, "InetAddrC %p->HashLookup deleting expired entry for %s\n",
                ArgListC().AddPointer(this).Add(hostText));
  }
  return false;
}

void InetAddressC::StartLookup() {
  if (g_hostsTrace.IsEnabled()) {
    NetLibTrace(g_hostsTrace, "%.12T: DNS %s \"%s\"\n",
                ArgListC().Add(LookupTypeText()).Add(OrNull(hostText_)));
  }
  if (dotted_) {
    // The address is known from here on; a reverse lookup only adds the canonical name.
    address_ = inet_addr(hostText_);
    if (noReverse_) {
      state_ = kDone;
      return;
    }
  }
  // Starts the time-out that PollOrFd checks through TimedOut.
  SetParam(kStreamParamTimeout, "True");
  if (lookup_ == nullptr) {
    SetError(kNetErrNoLookup);
    state_ = kFailed;
    return;
  }
  // Set before the start, so that an event raised while starting already reaches OnLookupEvent.
  lookup_->SetWatcher(static_cast<StreamWatcherC*>(this));
  if (dotted_) {
    lookup_->StartLookupByAddr(&address_, 4, family_);
  } else {
    lookup_->StartLookup(hostText_);
  }
  // Joins the registry only when a request is outstanding; otherwise there is nothing to poll for.
  if (lookup_->Request() != 0) SetActive(true);
}

int InetAddressC::PollOrFd(int /*mask*/) {
  if (lookup_ == nullptr) {
    error_ = kNetErrNoLookup;
    return kPollNothing;
  }
  if (state_ != kPending) return kPollNothing;
  if (TimedOut()) {
    // A lookup one of whose two questions has ended ends with what came,
    // the other question given up.
    if (lookup_->AsyncFinish()) {
      // Peek may deliver the partial result through OnLookupEvent; only if state_ is still pending
      // afterwards does the lookup count as timed out.
      lookup_->Peek();
      if (state_ != kPending) return kPollAgain;
    }
    lookup_->AsyncCancel();
    // Set after AsyncCancel, so that the time-out is the outcome that stays.
    state_ = kFailed;
    error_ = kNetErrTimedOut;
    return kPollAgain;
  }
  return lookup_->Peek() ? kPollAgain : kPollNothing;
}

void InetAddressC::OnLookupEvent(EventStreamC* /*stream*/, int event, long value) {
  if (lookup_ == nullptr) {
    SetError(kNetErrNoLookup);
    return;
  }
  if (event != kStreamEventStatus) return;
  // Leaves the registry before the result is handled, as there is nothing more to poll.
  SetActive(false);
  error_ = static_cast<int32_t>(value);
  if (value != 0) {
    state_ = kFailed;
  } else {
    state_ = kDone;
    const HostEntT* entry = lookup_->Result();
    // A success without a usable entry stays kDone but adds no address and caches nothing;
    // GetAddress then still gives kUnknownAddress for a name.
    if (lookup_->Request() == 0 && entry != nullptr && entry->name != nullptr &&
        entry->addresses != nullptr && entry->addresses[0] != nullptr) {
      // The addresses have to be in place before LookupDone, which copies this object into the
      // cache.
      TakeAddresses(entry->addressType, entry->addressLength, entry->addresses);
      LookupDone(entry->name);
    }
  }
  // Last, so that the watcher can read the final state and addresses from its handler.
  NotifyWatcher();
}

void InetAddressC::NotifyWatcher() {
  if (watcher_ == nullptr) return;
  // Calls the watcher directly, without asking for its mask, because this class's own Notify(int,
  // long) does nothing.
  watcher_->Notify(this, state_ == kDone ? kStreamEventReadable : kStreamEventStatus, error_);
}

void InetAddressC::TakeAddresses(int32_t type, int32_t length, char* const* addresses) {
  // A reverse lookup names the address it was asked about; a lookup by
  // name gives the host's addresses of both families, its IPv4 ones in
  // their mapped form where IPv6 ones are beside them.
  const bool inet6 = type == AF_INET6 && length == 16;
  // Accepts 16-byte IPv6 entries or 4-byte ones; any other length leaves the object as it was.
  if (!inet6 && length != 4) return;
  more_.clear();
  address_ = kUnknownAddress;
  for (size_t i = 0; addresses[i] != nullptr; ++i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(addresses[i]);
    MoreT address{AF_INET, {}};
    if (!inet6) {
      memcpy(address.bytes.data(), bytes, 4);
    } else if (IN6_IS_ADDR_V4MAPPED(reinterpret_cast<const in6_addr*>(bytes))) {
      // A mapped address carries its IPv4 bytes in the last 4 of 16.
      memcpy(address.bytes.data(), bytes + 12, 4);
    } else {
      address.family = AF_INET6;
      memcpy(address.bytes.data(), bytes, 16);
    }
    // Keeps the first IPv4 address wherever it stands in the list. For IPv6 A, mapped IPv4 B,
    // mapped IPv4 C: family_ is AF_INET6, address6_ is A, address_ is B, more_ holds B and C, and
    // AddressCount gives 3.
    if (address.family == AF_INET && address_ == kUnknownAddress) {
      memcpy(&address_, address.bytes.data(), 4);
    }
    if (i == 0) {
      family_ = address.family;
      if (family_ == AF_INET6) {
        memcpy(address6_, address.bytes.data(), sizeof address6_);
        scope6_ = 0;
      }
    } else {
      more_.push_back(address);
    }
  }
}

void InetAddressC::LookupDone(const char* canonicalName) {
  if (canonicalName_ != hostText_) FreeCString(canonicalName_);
  // A canonical name that differs at most in case shares hostText_ instead of taking its own copy.
  if (hostText_ != nullptr && strcasecmp(canonicalName, hostText_) == 0) {
    canonicalName_ = hostText_;
  } else {
    canonicalName_ = DuplicateCString(canonicalName);
  }
  if (g_trace.IsEnabled()) {
    NetLibTrace(g_trace, "InetAddrC %p->gethostbyname returns %s\n",
                ArgListC().AddPointer(this).Add(GetAddressText()));
  }
  // Set before the copy is made, so that the cached entry is a finished one.
  state_ = kDone;
  InetAddrHashTblC* cache = InetAddrHashTblC::Get(this, true);
  if (cache != nullptr) {
    auto* copy = new InetAddressC(*this);
    // A refused copy still belongs to this method; an accepted one belongs to the cache.
    if (!cache->Insert(copy)) delete copy;
  }
  if (g_trace.IsEnabled()) {
    NetLibTrace(g_trace, "InetAddrC added \"%s\" to cache\n", ArgListC().Add(OrNull(hostText_)));
  }
  if (g_hostsTrace.IsEnabled()) {
    NetLibTrace(g_hostsTrace, "%.12T: DNS %s returns %s\n",
                ArgListC().Add(LookupTypeText()).Add(GetAddressText()));
  }
}

// Neither value contains 0x10, so SetError on an address only stores the code; the watcher hears
// of the outcome through NotifyWatcher.
int InetAddressC::GetEventMask() { return state_ == kPending ? kStreamEventReadable : 0; }

void InetAddressC::SetActive(bool active) {
  // Compares with the earlier state so that the address enters or leaves the registry once per
  // change. The constructors' SetActive(false) also counts as a change, because the base starts
  // out active.
  const bool was = IsActive();
  EventStreamC::SetActive(active);
  if (active && !was) StreamRegistryC::Add(this);
  if (!active && was) StreamRegistryC::Remove(this);
}

void InetAddressC::Notify(int /*event*/, long /*value*/) {}

void InetAddressC::Notify(EventStreamC* stream, int event, long value) {
  OnLookupEvent(stream, event, value);
}

// Asks the lookup for its status event only, the one that OnLookupEvent acts on.
int InetAddressC::GetWatchMask(EventStreamC* /*stream*/) { return kStreamEventStatus; }

// The MIB-II interface and address tables through the extension agent.
#include "tracker/hardware/SnmpAdapterReaderC.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/system/DynLoadC.h"
#include "os/errors/Win32Error.h"
#include "os/net/WinSock.h"
#include "os/status/IgnoreStatus.h"

namespace {

constexpr uint32_t kColumnLength = 10;
constexpr uint8_t kAsnSequence = 0x30;
constexpr uint8_t kAsnOpaque = 0x44;
// Columns of the interface table (1.3.6.1.2.1.2.2.1.c) and of the IP
// address table (1.3.6.1.2.1.4.20.1.c).
uint32_t kIfIndex[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1};
uint32_t kIfDescr[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 2};
uint32_t kIfType[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 3};
uint32_t kIfPhysAddress[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 6};
uint32_t kIpAdEntAddr[] = {1, 3, 6, 1, 2, 1, 4, 20, 1, 1};
uint32_t kIpAdEntIfIndex[] = {1, 3, 6, 1, 2, 1, 4, 20, 1, 2};
uint32_t kIpAdEntNetMask[] = {1, 3, 6, 1, 2, 1, 4, 20, 1, 3};

AsnObjectIdentifier Column(uint32_t* ids) { return {kColumnLength, ids}; }

bool InColumn(const SnmpVarBind& binding, uint32_t* column) {
  const AsnObjectIdentifier oid = Column(column);
  return OidCompare(&binding.name, &oid, kColumnLength) == 0;
}

// The bindings of one walk, named after the columns and freed at the end.
class BindingsC {
 public:
  BindingsC(std::initializer_list<uint32_t*> columns) {
    for (uint32_t* column : columns) {
      SnmpVarBind binding{};
      binding.value.asnType = kAsnNull;
      const AsnObjectIdentifier oid = Column(column);
      if (!OidCopy(&binding.name, &oid)) valid_ = false;
      bindings_[count_++] = binding;
    }
    list_ = {bindings_, count_};
  }
  ~BindingsC() {
    for (uint32_t i = 0; i < count_; ++i) VarBindFree(&bindings_[i]);
  }
  BindingsC(const BindingsC&) = delete;
  BindingsC& operator=(const BindingsC&) = delete;

  bool Valid() const { return valid_; }
  SnmpVarBindList* List() { return &list_; }
  const SnmpVarBind& operator[](uint32_t i) const { return bindings_[i]; }

 private:
  SnmpVarBind bindings_[4] = {};
  uint32_t count_ = 0;
  SnmpVarBindList list_{};
  bool valid_ = true;
};

// The octets of an octet-string or IP-address value; none for another type.
AsnOctetString Octets(const AsnAny& value) {
  if (value.asnType == kAsnOctetString || value.asnType == kAsnIpAddress) {
    return value.asnValue.string;
  }
  return {nullptr, 0, 0};
}

uint32_t TickCount() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

bool OidCopy(AsnObjectIdentifier* destination, const AsnObjectIdentifier* source) {
  if (destination == nullptr || source == nullptr) return false;
  destination->idLength = 0;
  destination->ids = nullptr;
  if (source->idLength == 0) return true;
  auto* ids = static_cast<uint32_t*>(SnmpHeapAlloc(source->idLength * sizeof(uint32_t)));
  if (ids == nullptr) {
    SetLastError(1);
    return false;
  }
  std::memcpy(ids, source->ids, source->idLength * sizeof(uint32_t));
  destination->ids = ids;
  destination->idLength = source->idLength;
  return true;
}

void OidFree(AsnObjectIdentifier* oid) {
  if (oid == nullptr) return;
  SnmpHeapFree(oid->ids);
  oid->ids = nullptr;
  oid->idLength = 0;
}

int32_t OidCompare(const AsnObjectIdentifier* a, const AsnObjectIdentifier* b, uint32_t n) {
  const uint32_t limit = std::min({n, a->idLength, b->idLength});
  for (uint32_t i = 0; i < limit; ++i) {
    if (a->ids[i] != b->ids[i]) {
      return static_cast<int32_t>(a->ids[i]) - static_cast<int32_t>(b->ids[i]);
    }
  }
  return 0;
}

void VarBindFree(SnmpVarBind* binding) {
  if (binding == nullptr) return;
  OidFree(&binding->name);
  AsnAny& value = binding->value;
  if (value.asnType == kAsnObjectIdentifier) {
    OidFree(&value.asnValue.object);
  } else if (value.asnType == kAsnOctetString || value.asnType == kAsnIpAddress ||
             value.asnType == kAsnOpaque || value.asnType == kAsnSequence) {
    if (value.asnValue.string.dynamic != 0) SnmpHeapFree(value.asnValue.string.stream);
    value.asnValue.string = {nullptr, 0, 0};
  }
  value.asnType = kAsnNull;
}

SnmpExtensionAgentC::SnmpExtensionAgentC(const char* libraryName)
    : module_(std::make_unique<DynLoadC>(StringC::FromUtf8(libraryName), false)) {
  if (!module_->IsLoaded()) return;
  init_ = reinterpret_cast<InitT>(module_->GetSymbol("SnmpExtensionInit"));
  initEx_ = reinterpret_cast<InitExT>(module_->GetSymbol("SnmpExtensionInitEx"));
  query_ = reinterpret_cast<QueryT>(module_->GetSymbol("SnmpExtensionQuery"));
  trap_ = reinterpret_cast<TrapT>(module_->GetSymbol("SnmpExtensionTrap"));
}

SnmpExtensionAgentC::~SnmpExtensionAgentC() = default;

bool SnmpExtensionAgentC::IsLoaded() const { return module_->IsLoaded(); }

bool SnmpExtensionAgentC::Init(uint32_t uptime, void** trapEvent, AsnObjectIdentifier* view) {
  return IsLoaded() && init_ != nullptr && init_(uptime, trapEvent, view) != 0;
}

bool SnmpExtensionAgentC::Query(uint8_t requestType, SnmpVarBindList* bindings,
                                AsnInteger32* errorStatus, AsnInteger32* errorIndex) {
  return IsLoaded() && query_ != nullptr &&
         query_(requestType, bindings, errorStatus, errorIndex) != 0;
}

SnmpAdapterReaderC::SnmpAdapterReaderC()
    : agent_("inetmib1.dll"), socketStartup_(WsaStartup(0x0101)) {}

SnmpAdapterReaderC::~SnmpAdapterReaderC() {
  IgnoreStatus(WsaCleanup(), "the sockets layer is shut at the end; nothing after it uses it");
  addresses_.RemoveAll();
  adapters_.RemoveAll();
}

int32_t SnmpAdapterReaderC::Initialize() {
  if (!agent_.IsLoaded()) return -1;
  if (socketStartup_ != 0) return -2;
  void* trapEvent = nullptr;
  AsnObjectIdentifier view{};
  if (!agent_.Init(TickCount(), &trapEvent, &view)) return -3;
  return 0;
}

void SnmpAdapterReaderC::ReadInterfaces(bool includeDestAddresses, bool includeEmptyAddresses) {
  adapters_.RemoveAll();
  BindingsC bindings({kIfType, kIfPhysAddress, kIfIndex, kIfDescr});
  if (!bindings.Valid()) return;
  for (;;) {
    AsnInteger32 errorStatus = 0, errorIndex = 0;
    if (!agent_.Query(kSnmpPduGetNext, bindings.List(), &errorStatus, &errorIndex)) break;
    if (!InColumn(bindings[0], kIfType) || !InColumn(bindings[1], kIfPhysAddress)) break;
    const AsnOctetString address = Octets(bindings[1].value);
    if (address.length == 0 || address.stream == nullptr) {
      if (!includeEmptyAddresses) continue;
    } else if (address.length >= 4 && std::memcmp(address.stream, "DEST", 4) == 0 &&
               !includeDestAddresses) {
      continue;
    }
    // The first six bytes, or all of a shorter address, zero: no adapter.
    const uint32_t tested = std::min<uint32_t>(address.length, 6);
    if (tested > 0 && address.stream != nullptr &&
        std::all_of(address.stream, address.stream + tested, [](uint8_t b) { return b == 0; })) {
      continue;
    }
    SnmpAdapterRecordT* record = adapters_.InsertAt(adapters_.Count());
    if (record == nullptr) break;
    record->ifIndex = static_cast<uint32_t>(bindings[2].value.asnValue.number);
    record->ifType = bindings[0].value.asnValue.number;
    // A longer address keeps its first 14 bytes.
    const uint32_t kept = std::min<uint32_t>(address.length, sizeof record->physAddress);
    record->physAddressLength = static_cast<uint16_t>(kept);
    if (kept > 0) std::memcpy(record->physAddress, address.stream, kept);
    const AsnOctetString description = Octets(bindings[3].value);
    const uint32_t length = std::min<uint32_t>(description.length, sizeof record->description - 1);
    if (length > 0 && description.stream != nullptr) {
      std::memcpy(record->description, description.stream, length);
    }
  }
  std::stable_sort(adapters_.Records(), adapters_.Records() + adapters_.Count(),
                   [](const SnmpAdapterRecordT& a, const SnmpAdapterRecordT& b) {
                     if (a.ifIndex != b.ifIndex) return a.ifIndex < b.ifIndex;
                     return std::memcmp(a.physAddress, b.physAddress, sizeof a.physAddress) < 0;
                   });
}

void SnmpAdapterReaderC::ReadAddresses() {
  addresses_.RemoveAll();
  BindingsC bindings({kIpAdEntIfIndex, kIpAdEntAddr, kIpAdEntNetMask});
  if (!bindings.Valid()) return;
  for (;;) {
    SnmpAddressRecordT record{};
    AsnInteger32 errorStatus = 0, errorIndex = 0;
    if (!agent_.Query(kSnmpPduGetNext, bindings.List(), &errorStatus, &errorIndex)) break;
    if (InColumn(bindings[0], kIpAdEntIfIndex)) {
      record.ifIndex = static_cast<uint32_t>(bindings[0].value.asnValue.number);
    }
    if (InColumn(bindings[1], kIpAdEntAddr)) {
      const AsnOctetString address = Octets(bindings[1].value);
      if (address.stream != nullptr) {
        std::memcpy(record.address, address.stream, std::min<uint32_t>(address.length, 4));
      }
    }
    if (!InColumn(bindings[2], kIpAdEntNetMask)) break;
    const AsnOctetString mask = Octets(bindings[2].value);
    if (mask.stream != nullptr)
      std::memcpy(record.mask, mask.stream, std::min<uint32_t>(mask.length, 4));
    SnmpAddressRecordT* slot = addresses_.InsertAt(addresses_.Count());
    if (slot == nullptr) break;
    *slot = record;
  }
  std::stable_sort(addresses_.Records(), addresses_.Records() + addresses_.Count(),
                   [](const SnmpAddressRecordT& a, const SnmpAddressRecordT& b) {
                     if (a.ifIndex != b.ifIndex) return a.ifIndex < b.ifIndex;
                     return std::memcmp(a.address, b.address, sizeof a.address) < 0;
                   });
}

uint32_t SnmpAdapterReaderC::Read(bool includeDestAddresses, bool includeEmptyAddresses) {
  ReadInterfaces(includeDestAddresses, includeEmptyAddresses);
  ReadAddresses();
  return adapters_.Count();
}

const SnmpAdapterRecordT* SnmpAdapterReaderC::GetAdapters() const {
  return adapters_.Count() > 0 ? adapters_.Records() : nullptr;
}

const SnmpAddressRecordT* SnmpAdapterReaderC::GetAddresses() const {
  return addresses_.Count() > 0 ? addresses_.Records() : nullptr;
}

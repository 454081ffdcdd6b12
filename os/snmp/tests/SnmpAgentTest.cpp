// The SNMP extension agent: GetNext walks of the interface and address
// tables of a machine folder and of the live machine, as a reader makes
// them through "inetmib1.dll".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/libraries/Libraries.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/platform/PlatformC.h"
#include "os/snmp/SnmpAgent.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

using QueryT = int (*)(uint8_t, SnmpVarBindList*, AsnInteger32*, AsnInteger32*);

// A list of bindings named by the given identifiers, on the agent's heap.
class BindingsC {
 public:
  explicit BindingsC(const std::vector<std::vector<uint32_t>>& names) {
    list_.len = static_cast<uint32_t>(names.size());
    list_.list = static_cast<SnmpVarBind*>(SnmpHeapAlloc(names.size() * sizeof(SnmpVarBind)));
    for (size_t i = 0; i < names.size(); ++i) {
      auto* ids = static_cast<uint32_t*>(SnmpHeapAlloc(names[i].size() * sizeof(uint32_t)));
      std::memcpy(ids, names[i].data(), names[i].size() * sizeof(uint32_t));
      list_.list[i].name = {static_cast<uint32_t>(names[i].size()), ids};
      list_.list[i].value.asnType = kAsnNull;
    }
  }
  ~BindingsC() {
    for (uint32_t i = 0; i < list_.len; ++i) {
      SnmpVarBind& binding = list_.list[i];
      SnmpHeapFree(binding.name.ids);
      if ((binding.value.asnType == kAsnOctetString || binding.value.asnType == kAsnIpAddress) &&
          binding.value.asnValue.string.dynamic != 0) {
        SnmpHeapFree(binding.value.asnValue.string.stream);
      }
    }
    SnmpHeapFree(list_.list);
  }
  SnmpVarBindList* List() { return &list_; }
  SnmpVarBind& operator[](size_t i) { return list_.list[i]; }
  // Whether binding i still lies in the column (its first ten identifiers).
  bool InColumn(size_t i, const std::vector<uint32_t>& column) {
    const AsnObjectIdentifier& name = list_.list[i].name;
    return name.idLength >= column.size() &&
           std::memcmp(name.ids, column.data(), column.size() * sizeof(uint32_t)) == 0;
  }
  std::string Bytes(size_t i) {
    const AsnOctetString& string = list_.list[i].value.asnValue.string;
    return std::string(reinterpret_cast<const char*>(string.stream), string.length);
  }

 private:
  SnmpVarBindList list_{};
};

std::vector<uint32_t> Column(std::vector<uint32_t> entry, uint32_t column) {
  entry.push_back(column);
  return entry;
}

const std::vector<uint32_t> kIfEntry = {1, 3, 6, 1, 2, 1, 2, 2, 1};
const std::vector<uint32_t> kIpEntry = {1, 3, 6, 1, 2, 1, 4, 20, 1};

struct RowT {
  int32_t index, type;
  std::string address, description;
};

std::vector<RowT> WalkInterfaces(QueryT query) {
  BindingsC bindings(
      {Column(kIfEntry, 3), Column(kIfEntry, 6), Column(kIfEntry, 1), Column(kIfEntry, 2)});
  std::vector<RowT> rows;
  AsnInteger32 status = 0, index = 0;
  while (query(kSnmpPduGetNext, bindings.List(), &status, &index) != 0 &&
         bindings.InColumn(0, Column(kIfEntry, 3)) && bindings.InColumn(1, Column(kIfEntry, 6))) {
    rows.push_back({bindings[2].value.asnValue.number, bindings[0].value.asnValue.number,
                    bindings.Bytes(1), bindings.Bytes(3)});
  }
  return rows;
}

TEST(SnmpAgentTest, WalksTheTablesOfAMachineFolder) {
  TempMachineFolderC machine;
  machine.Write("mib/ifTable.txt",
                "# index type address description\n"
                "2 6 00-1a-2b-3c-4d-5e eth0 adapter\n"
                "1 24 00:00:00:00:00:00 lo\n"
                "3 6 44-45-53-54-00-01 remote access\n"
                "4 1 - tun0\n"
                "bad line\n");
  machine.Write("mib/ipAddrTable.txt",
                "2 192.168.1.7 255.255.255.0\n2 10.0.0.5 255.0.0.0\n1 127.0.0.1 255.0.0.0\n");
  ScopedPlatformC platform(machine.Path());
  OsLibraryT* library = OsLoadLibrary("inetmib1.dll");
  ASSERT_NE(library, nullptr);
  auto init = reinterpret_cast<int (*)(uint32_t, void**, AsnObjectIdentifier*)>(
      OsGetProcAddress(library, "SnmpExtensionInit"));
  auto query = reinterpret_cast<QueryT>(OsGetProcAddress(library, "SnmpExtensionQuery"));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(query, nullptr);
  void* trap = reinterpret_cast<void*>(1);
  AsnObjectIdentifier view{};
  EXPECT_EQ(init(0, &trap, &view), 1);
  EXPECT_EQ(trap, nullptr);

  std::vector<RowT> rows = WalkInterfaces(query);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].index, 1);
  EXPECT_EQ(rows[0].type, 24);
  EXPECT_EQ(rows[0].address, std::string(6, '\0'));
  EXPECT_EQ(rows[1].index, 2);
  EXPECT_EQ(std::string("\x00\x1a\x2b\x3c\x4d\x5e", 6), rows[1].address);
  EXPECT_EQ(rows[1].description, "eth0 adapter");
  EXPECT_EQ(rows[2].address.substr(0, 4), "DEST");
  EXPECT_EQ(rows[3].address, "");
  EXPECT_EQ(rows[3].type, 1);

  BindingsC addresses({Column(kIpEntry, 2), Column(kIpEntry, 1), Column(kIpEntry, 3)});
  std::vector<std::string> seen;
  AsnInteger32 status = 0, index = 0;
  while (query(kSnmpPduGetNext, addresses.List(), &status, &index) != 0 &&
         addresses.InColumn(2, Column(kIpEntry, 3))) {
    ASSERT_EQ(addresses[1].value.asnType, kAsnIpAddress);
    std::string address = addresses.Bytes(1), mask = addresses.Bytes(2);
    seen.push_back(std::to_string(addresses[0].value.asnValue.number) + " " +
                   std::to_string(static_cast<uint8_t>(address[0])) + "." +
                   std::to_string(static_cast<uint8_t>(address[3])) + "/" +
                   std::to_string(static_cast<uint8_t>(mask[1])));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"2 10.5/0", "1 127.1/0", "2 192.7/255"}));
  // Past the last object: the query fails with noSuchName.
  EXPECT_EQ(query(kSnmpPduGetNext, addresses.List(), &status, &index), 0);
  EXPECT_EQ(status, kSnmpErrorNoSuchName);
  EXPECT_EQ(index, 3);
  // Get of an object that does not exist, and another request type.
  BindingsC missing({{1, 3, 6, 1, 2, 1, 2, 2, 1, 3, 99}});
  EXPECT_EQ(query(kSnmpPduGet, missing.List(), &status, &index), 0);
  EXPECT_EQ(status, kSnmpErrorNoSuchName);
  BindingsC exact({{1, 3, 6, 1, 2, 1, 2, 2, 1, 3, 2}});
  EXPECT_EQ(query(kSnmpPduGet, exact.List(), &status, &index), 1);
  EXPECT_EQ(exact[0].value.asnValue.number, 6);
  EXPECT_EQ(query(0xA3, exact.List(), &status, &index), 0);
  EXPECT_EQ(status, kSnmpErrorGenErr);
  OsFreeLibrary(library);
}

TEST(SnmpAgentTest, LiveMachineListsTheLoopback) {
  auto live = CreateLiveMachine();
  std::vector<MibInterfaceT> interfaces;
  std::vector<MibAddressT> addresses;
  ReadMibTables(*live, &interfaces, &addresses);
  bool loopback = false;
  for (const MibInterfaceT& row : interfaces) {
    EXPECT_NE(row.index, 0u) << row.description;
    loopback = loopback || (row.description == "lo" && row.type == 24);
  }
  EXPECT_TRUE(loopback);
  bool local = false;
  for (const MibAddressT& row : addresses)
    local = local || (row.address[0] == 127 && row.index != 0);
  EXPECT_TRUE(local);
}

}  // namespace

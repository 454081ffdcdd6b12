// Net availability without echoes: the connection state, the interface
// rows and the route to a host, read from a machine folder's sys/ and
// proc/, and the fallbacks when the interface table or the connection
// state is missing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "os/libraries/Libraries.h"
#include "os/netstate/NetState.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"
#include "uploader/lki_NetAvailabilityC.h"

namespace {

struct InterfaceT {
  const char* name;
  const char* index;
  const char* type;
  const char* address;
  const char* flags;
  const char* operstate;
  const char* speed;  // null: no file
};

// lo, two usable interfaces (1000 and 100 Mbit/s), one that is down, one
// with a malformed address and one whose index does not parse.
const InterfaceT kInterfaces[] = {
    {"lo", "1", "772", "00:00:00:00:00:00", "0x9", "unknown", nullptr},
    {"eth0", "2", "1", "52:54:00:12:34:56", "0x1003", "up", "1000"},
    {"wlan0", "3", "1", "02:00:00:aa:bb:cc", "0x1003", "up", "100"},
    {"eth1", "4", "1", "52:54:00:00:00:01", "0x1002", "down", "10"},
    {"bad0", "5", "1", "zz:00:00:00:00:01", "0x1003", "up", "5"},
    {"odd0", "x", "1", "52:54:00:00:00:02", "0x1003", "up", "1"},
};

// Default route through eth0, 192.168.2.0/24 through wlan0, both in the
// kernel's byte order; a heading, a malformed line and a route that is
// not up.
const char* kRoutes =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    "wlan0\t0002A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
    "eth1\t000010AC\t00000000\t0000\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
    "broken line\n";

class InterfaceMachineC {
 public:
  explicit InterfaceMachineC(const char* routes, bool onlyLoopback = false) {
    for (const InterfaceT& item : kInterfaces) {
      if (onlyLoopback && std::string(item.name) != "lo") continue;
      const std::string base = std::string("sys/class/net/") + item.name + "/";
      folder_.Write(base + "ifindex", std::string(item.index) + "\n");
      folder_.Write(base + "type", std::string(item.type) + "\n");
      folder_.Write(base + "address", std::string(item.address) + "\n");
      folder_.Write(base + "flags", std::string(item.flags) + "\n");
      folder_.Write(base + "operstate", std::string(item.operstate) + "\n");
      if (item.speed != nullptr) folder_.Write(base + "speed", std::string(item.speed) + "\n");
    }
    if (routes != nullptr) folder_.Write("proc/net/route", routes);
    platform_ = std::make_unique<ScopedPlatformC>(folder_.Path());
  }
  ~InterfaceMachineC() {
    platform_.reset();
    RestoreLibraryStandIns();
  }

 private:
  TempMachineFolderC folder_;
  std::unique_ptr<ScopedPlatformC> platform_;
};

TEST(InterfaceSpeed, RowsAndUsableInterfacesComeFromTheMachine) {
  InterfaceMachineC machine(kRoutes);
  const std::vector<MibIfRowT> rows = ReadInterfaceRows(Platform().Machine());
  ASSERT_EQ(rows.size(), 5u) << "the interface without an index is left out";
  struct CaseT {
    uint32_t index;
    uint32_t type;
    uint32_t speed;
    uint32_t addressLength;
    bool usable;
  };
  const CaseT cases[] = {
      {1, kIfTypeSoftwareLoopback, 0, 6, false}, {2, kIfTypeEthernet, 1000000000, 6, true},
      {3, kIfTypeEthernet, 100000000, 6, true},  {4, kIfTypeEthernet, 10000000, 6, false},
      {5, kIfTypeEthernet, 5000000, 0, false},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].index, cases[i].index);
    EXPECT_EQ(rows[i].type, cases[i].type);
    EXPECT_EQ(rows[i].speed, cases[i].speed);
    EXPECT_EQ(rows[i].physicalAddressLength, cases[i].addressLength);
    EXPECT_EQ(lki_NetAvailabilityC::IsUsableInterface(&rows[i]), cases[i].usable);
  }
  EXPECT_EQ(rows[1].physicalAddress[5], 0x56);
  EXPECT_FALSE(lki_NetAvailabilityC::IsUsableInterface(nullptr));
  MibIfRowT zeros = rows[1];
  std::fill(std::begin(zeros.physicalAddress), std::end(zeros.physicalAddress), 0);
  EXPECT_FALSE(lki_NetAvailabilityC::IsUsableInterface(&zeros));
  MibIfRowT adminDown = rows[1];
  adminDown.adminStatus = kIfStatusDown;
  EXPECT_FALSE(lki_NetAvailabilityC::IsUsableInterface(&adminDown));
}

TEST(InterfaceSpeed, TheRouteToTheHostChoosesTheInterface) {
  struct CaseT {
    const char* name;
    const char* routes;
    const char* host;
    uint32_t speed;
  };
  const CaseT cases[] = {
      {"the longer prefix wins", kRoutes, "192.168.2.7", 100000000},
      {"the default route", kRoutes, "10.1.2.3", 1000000000},
      {"the loopback has no speed", kRoutes, "127.0.0.1", 0},
      {"a route that is not up is not taken", kRoutes, "172.16.0.9", 1000000000},
      {"no route file: the slowest usable interface", nullptr, "10.1.2.3", 100000000},
      {"a malformed route file: the slowest usable interface", "garbage\n\x01\x02 zz 99\n",
       "10.1.2.3", 100000000},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    InterfaceMachineC machine(c.routes);
    lki_NetAvailabilityC availability;
    EXPECT_TRUE(availability.IsConnected());
    EXPECT_EQ(availability.MeasureBandwidth(c.host, false), c.speed);
  }
}

TEST(InterfaceSpeed, FallsBackToTheConnectionStateThenToNothing) {
  {
    InterfaceMachineC machine(kRoutes);
    ASSERT_TRUE(RemoveLibraryStandIn("iphlpapi.dll"));
    lki_NetAvailabilityC availability;
    EXPECT_EQ(availability.MeasureBandwidth("10.1.2.3", false), 10000000u) << "a LAN connection";
  }
  {
    InterfaceMachineC machine(kRoutes);
    ASSERT_TRUE(RemoveLibraryStandIn("iphlpapi.dll"));
    ASSERT_TRUE(RemoveLibraryStandIn("wininet.dll"));
    lki_NetAvailabilityC availability;
    EXPECT_TRUE(availability.IsConnected()) << "no one to ask";
    EXPECT_EQ(availability.MeasureBandwidth("10.1.2.3", false), 0u);
  }
  {
    // Only the loopback is up: not connected, so nothing is measured.
    InterfaceMachineC machine(kRoutes, true);
    lki_NetAvailabilityC availability;
    EXPECT_FALSE(availability.IsConnected());
    EXPECT_EQ(availability.MeasureBandwidth("10.1.2.3", false), 0u);
  }
}

}  // namespace

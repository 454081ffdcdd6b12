// The network adapters: the SNMP reader's skip rules and sorting over
// machine-folder tables and an agent of the test's own, the record
// array's growth, the adapter entities, and the live agent in a network
// namespace the test makes (as root; skipped where the kernel refuses).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/libraries/Libraries.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tracker/hardware/SnmpAdapterReaderC.h"
#include "tracker/hardware/TrkTrackHardwareC.h"
#include "tracker/hardware/tests/HardwareTestSupport.h"

extern char** environ;

using namespace trktest;

namespace {

// Writes only the physAddressLength bytes that count, in lower case with colons: two bytes 00 11
// give "00:11", and length 0 gives an empty string.
std::string Mac(const SnmpAdapterRecordT& record) {
  std::string out;
  for (uint32_t i = 0; i < record.physAddressLength; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", record.physAddress[i]);
    out += (i == 0 ? "" : ":") + std::string(hex);
  }
  return out;
}

// An adapter without an address leaves two blanks in a row, as in "1 24  lo", because the empty
// text still stands between its separators.
std::string Adapters(const SnmpAdapterReaderC& reader) {
  std::string out;
  const SnmpAdapterRecordT* records = reader.GetAdapters();
  for (uint32_t i = 0; i < reader.GetAdapterCount(); ++i) {
    out += std::to_string(records[i].ifIndex) + " " + std::to_string(records[i].ifType) + " " +
           Mac(records[i]) + " " + records[i].description + "\n";
  }
  return out;
}

// The longest line needs 43 characters (a ten-digit index, two dotted addresses of 15, two
// separators and the newline), so 64 bytes hold it with its terminator.
std::string Addresses(const SnmpAdapterReaderC& reader) {
  std::string out;
  const SnmpAddressRecordT* records = reader.GetAddresses();
  for (uint32_t i = 0; i < reader.GetAddressCount(); ++i) {
    char line[64];
    const uint8_t* a = records[i].address;
    const uint8_t* m = records[i].mask;
    std::snprintf(line, sizeof line, "%u %d.%d.%d.%d/%d.%d.%d.%d\n", records[i].ifIndex, a[0], a[1],
                  a[2], a[3], m[0], m[1], m[2], m[3]);
    out += line;
  }
  return out;
}

// Seven characters longer than the 63 that the expected descriptions keep, so the cut shows.
const std::string kLongName(70, 'n');

// Each interface row stands for one rule: 1 has no address, 3 and 5 are all zero with six and
// three bytes, 4 begins with the bytes of "DEST" and has an overlong name, 6 is short but not
// zero. In the address table the rows of interface 2 come in descending order, and index 9 has no
// interface.
void WriteMibMachine(const TempMachineFolderC& machine) {
  machine.Write("mib/ifTable.txt",
                "1 24 - lo\n"
                "2 6 00:1a:2b:3c:4d:5e eth0\n"
                "3 6 00:00:00:00:00:00 dummy0\n"
                "4 1 44-45-53-54-00-01 " +
                    kLongName +
                    "\n"
                    "5 6 00:00:00 short zero\n"
                    "6 6 00:11 short\n");
  machine.Write("mib/ipAddrTable.txt",
                "2 192.168.1.7 255.255.255.0\n"
                "2 10.0.0.5 255.0.0.0\n"
                "9 10.9.9.9 255.0.0.0\n"
                "1 127.0.0.1 255.0.0.0\n"
                "6 172.16.0.1 255.255.0.0\n");
}

TEST(SnmpAdapterReaderTest, SkipRulesOfTheInterfaceTable) {
  TempMachineFolderC machine;
  WriteMibMachine(machine);
  ScopedPlatformC platform(machine.Path());
  const std::string cut(63, 'n');
  struct {
    // The two arguments of Read: dest keeps addresses that begin with 44:45:53:54, empty keeps
    // interfaces without an address. With true and false, interface 4 stays and 1 goes; with false
    // and true it is the other way round.
    bool dest, empty;
    std::string adapters;
  } cases[] = {
      // Empty addresses out, DEST in; all-zero ones (also shorter than six
      // bytes) always out; descriptions cut to 63.
      {true, false,
       "2 6 00:1a:2b:3c:4d:5e eth0\n4 1 44:45:53:54:00:01 " + cut + "\n6 6 00:11 short\n"},
      {false, true, "1 24  lo\n2 6 00:1a:2b:3c:4d:5e eth0\n6 6 00:11 short\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dest) + std::to_string(c.empty));
    SnmpAdapterReaderC reader;
    ASSERT_EQ(reader.Initialize(), 0);
    const uint32_t count = reader.Read(c.dest, c.empty);
    EXPECT_EQ(count, reader.GetAdapterCount());
    EXPECT_EQ(Adapters(reader), c.adapters);
    EXPECT_EQ(Addresses(reader),
              "1 127.0.0.1/255.0.0.0\n2 10.0.0.5/255.0.0.0\n2 192.168.1.7/255.255.255.0\n"
              "6 172.16.0.1/255.255.0.0\n9 10.9.9.9/255.0.0.0\n");
  }
}

// The section lists interfaces 2, 4 and 6, the same ones that Read gives for true and false.
// Several addresses of one interface are joined by commas, with the masks in the same order, and
// interface 4 has neither property because no address row names it.
TEST(SnmpAdapterReaderTest, AdapterEntities) {
  TempMachineFolderC machine;
  WriteMibMachine(machine);
  ScopedPlatformC platform(machine.Path());
  RefPtrM<TrkInventoryEntityC> root = Make("Inventory");
  {
    TrkTrackMSWHardwareC tracker;
    ASSERT_EQ(tracker.TrackNetworkAdapters(root.Get()), 0);
  }
  const auto p = PropertyText;
  const std::string cut(63, 'n');
  // Address 9 matches no interface and is passed over.
  EXPECT_EQ(
      DescribeChildren(root.Get()),
      "Hardware(Class=Win32_NetworkAdapterConfiguration Name=eth0 Evidence=Windows API){" +
          p("Caption", "eth0") + p("Index", "2") + p("IPAddress", "10.0.0.5,192.168.1.7") +
          p("IPSubnet", "255.0.0.0,255.255.255.0") + p("MACAddress", "00:1A:2B:3C:4D:5E") +
          p("Name", "eth0") + "}\n" + "Hardware(Class=Win32_NetworkAdapterConfiguration Name=" +
          cut + " Evidence=Windows API){" + p("Caption", cut) + p("Index", "4") +
          p("MACAddress", "44:45:53:54:00:01") + p("Name", cut) + "}\n" +
          "Hardware(Class=Win32_NetworkAdapterConfiguration Name=short Evidence=Windows "
          "API){" +
          p("Caption", "short") + p("Index", "6") + p("IPAddress", "172.16.0.1") +
          p("IPSubnet", "255.255.0.0") + p("MACAddress", "00:11") + p("Name", "short") + "}\n");
}

// An agent of the test's own whose rows come in the order given: two
// interfaces share an index, addresses arrive unsorted.
struct FakeRowT {
  uint32_t ifIndex;
  std::string mac;
  std::string description;
};
// The length 6 is given explicitly because each address begins with a zero byte, at which a plain
// C string would end and leave nothing.
const FakeRowT kFakeInterfaces[] = {
    {7, std::string("\x00\x1a\x2b\x00\x00\x02", 6), "second"},
    {3, std::string("\x00\x1a\x2b\x00\x00\x09", 6), "first"},
    {7, std::string("\x00\x1a\x2b\x00\x00\x01", 6), "third"},
};
struct FakeAddressT {
  uint32_t ifIndex;
  uint8_t address[4];
};
const FakeAddressT kFakeAddresses[] = {
    {7, {192, 168, 0, 2}}, {3, {10, 1, 1, 1}}, {7, {10, 0, 0, 9}}};

// Reports success but writes neither of its output arguments, so a caller gets no values from
// them.
int FakeInit(uint32_t, void**, AsnObjectIdentifier*) { return 1; }

// The old identifiers are freed before the new ones are copied, so ids must not point into the
// binding itself. The new array comes from the SNMP heap because the binding owns it and whoever
// frees the binding releases it there.
void SetName(SnmpVarBind* binding, const std::vector<uint32_t>& ids) {
  OidFree(&binding->name);
  binding->name.ids = static_cast<uint32_t*>(SnmpHeapAlloc(ids.size() * sizeof(uint32_t)));
  std::memcpy(binding->name.ids, ids.data(), ids.size() * sizeof(uint32_t));
  binding->name.idLength = static_cast<uint32_t>(ids.size());
}

// Frees the binding before it stores the new value, so callers set the name afterwards with
// SetName. The extra byte keeps the allocation above zero for an empty string, and the final 1
// marks the stream as dynamically allocated, to be freed with the binding.
void SetBytes(SnmpVarBind* binding, uint8_t type, const std::string& bytes) {
  VarBindFree(binding);
  binding->value.asnType = type;
  auto* stream = static_cast<uint8_t*>(SnmpHeapAlloc(bytes.size() + 1));
  std::memcpy(stream, bytes.data(), bytes.size());
  binding->value.asnValue.string = {stream, static_cast<uint32_t>(bytes.size()), 1};
}

// GetNext by row position: the name's eleventh sub-identifier is the row.
int FakeQuery(uint8_t, SnmpVarBindList* list, AsnInteger32*, AsnInteger32*) {
  for (uint32_t i = 0; i < list->len; ++i) {
    SnmpVarBind* binding = &list->list[i];
    // Copied first, because the branches below free the binding and its identifiers with it.
    std::vector<uint32_t> name(binding->name.ids, binding->name.ids + binding->name.idLength);
    // The column names are 1.3.6.1.2.1.2.2.1.c for the interface table and 1.3.6.1.2.1.4.20.1.c
    // for the address table, so the eighth number tells them apart and the tenth is the column.
    const bool interfaces = name[7] == 2;
    const uint32_t rows = 3;
    // A bare column name of ten numbers asks for row 1; a name that ends in row 1 asks for row 2.
    // After row 3 the result is 4, which is past the table.
    const uint32_t row = name.size() > 10 ? name[10] + 1 : 1;
    const uint32_t column = name[9];
    std::vector<uint32_t> next(name.begin(), name.begin() + 10);
    if (row > rows) {
      next[9] = column + 1;  // out of the column: the walk ends
      next.push_back(1);
      VarBindFree(binding);
      SetName(binding, next);
      continue;
    }
    next.push_back(row);
    const std::vector<uint32_t> keep = next;
    if (interfaces) {
      const FakeRowT& r = kFakeInterfaces[row - 1];
      if (column == 6) {
        SetBytes(binding, kAsnOctetString, r.mac);
      } else if (column == 2) {
        SetBytes(binding, kAsnOctetString, r.description);
      } else {
        VarBindFree(binding);
        binding->value.asnType = kAsnInteger;
        // Column 1 answers the index; the other number columns answer 6, which is the type in the
        // expected rows.
        binding->value.asnValue.number = column == 1 ? static_cast<int32_t>(r.ifIndex) : 6;
      }
    } else {
      const FakeAddressT& a = kFakeAddresses[row - 1];
      if (column == 2) {
        VarBindFree(binding);
        binding->value.asnType = kAsnInteger;
        binding->value.asnValue.number = static_cast<int32_t>(a.ifIndex);
      } else {
        // Both strings are built with length 4 because they contain zero bytes, as in 10.0.0.9.
        SetBytes(binding, kAsnIpAddress,
                 column == 1 ? std::string(reinterpret_cast<const char*>(a.address), 4)
                             : std::string("\xff\x00\x00\x00", 4));
      }
    }
    // Comes last, since setting the value has freed the whole binding.
    SetName(binding, keep);
  }
  return 1;
}

TEST(SnmpAdapterReaderTest, RecordsSortByIndexThenBytes) {
  const LibrarySymbolT table[] = {
      {"SnmpExtensionInit", reinterpret_cast<void*>(&FakeInit)},
      {"SnmpExtensionQuery", reinterpret_cast<void*>(&FakeQuery)},
  };
  ASSERT_TRUE(RegisterLibraryStandIn("inetmib1", table, 2));
  {
    SnmpAdapterReaderC reader;
    ASSERT_EQ(reader.Initialize(), 0);
    EXPECT_EQ(reader.Read(true, false), 3u);
    // Index 3 moves to the front although it was delivered second. The two rows with index 7 are
    // ordered by their address bytes, so the one ending in 01 ("third") precedes the one ending in
    // 02 ("second").
    EXPECT_EQ(Adapters(reader),
              "3 6 00:1a:2b:00:00:09 first\n7 6 00:1a:2b:00:00:01 third\n"
              "7 6 00:1a:2b:00:00:02 second\n");
    EXPECT_EQ(Addresses(reader),
              "3 10.1.1.1/255.0.0.0\n7 10.0.0.9/255.0.0.0\n7 192.168.0.2/255.0.0.0\n");
  }
  // Without the agent: -1, and the section fails without entities.
  ASSERT_TRUE(RemoveLibraryStandIn("inetmib1"));
  {
    SnmpAdapterReaderC reader;
    EXPECT_EQ(reader.Initialize(), -1);
    RefPtrM<TrkInventoryEntityC> root = Make("Inventory");
    TrkTrackMSWHardwareC tracker;
    EXPECT_EQ(static_cast<uint32_t>(tracker.TrackNetworkAdapters(root.Get())), 0x80004005u);
    EXPECT_EQ(root->FirstChild(), nullptr);
  }
  RestoreLibraryStandIns();
}

TEST(SnmpAdapterReaderTest, RecordArrayGrowth) {
  RecordArrayC array;
  std::vector<uint32_t> capacities;
  // 353 is one more than the fifth capacity of 352, so the last insertion forces the sixth.
  for (uint32_t i = 0; i < 353; ++i) {
    SnmpAddressRecordT* record = array.InsertAt(array.Count());
    ASSERT_NE(record, nullptr);
    record->ifIndex = i;
    if (capacities.empty() || capacities.back() != array.Capacity()) {
      capacities.push_back(array.Capacity());
    }
  }
  // The values agree with one and a half times the needed count, rounded up to a multiple of 32:
  // 33 records give 49.5 and so 64, 353 give 529.5 and so 544.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{32, 64, 128, 224, 352, 544}));
  // Inserting in the middle moves the rest up; removing moves it down.
  array.InsertAt(1)->ifIndex = 1000;
  EXPECT_EQ(array.Records()[1].ifIndex, 1000u);
  EXPECT_EQ(array.Records()[2].ifIndex, 1u);
  array.RemoveAt(1);
  array.RemoveAt(array.Count());  // past the end: nothing
  EXPECT_EQ(array.Records()[1].ifIndex, 1u);
  // One insertion and one removal cancel out, and the removal past the end has not lowered the
  // count.
  EXPECT_EQ(array.Count(), 353u);
  // Emptying also gives up the storage: the capacity falls to 0 and the pointer is null.
  array.RemoveAll();
  EXPECT_EQ(array.Count(), 0u);
  EXPECT_EQ(array.Capacity(), 0u);
  EXPECT_EQ(array.Records(), nullptr);
}

// Returns the raw wait status, which is 0 only when the program ran and exited with 0. The initial
// -1 stays when it cannot be started, so callers need only compare with 0.
int RunCommand(const std::vector<const char*>& argv) {
  std::vector<char*> args;
  for (const char* arg : argv) args.push_back(const_cast<char*>(arg));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    (void)waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

// The live agent in a network namespace of its own: a veth end with one
// address and two IPv4 addresses. The child process makes the namespace
// (and a mount namespace with its own /sys, so sys/class/net shows it),
// reads the adapters and writes what it found to a pipe.
TEST(SnmpAdapterReaderTest, LiveAdapterInANetworkNamespace) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    // Ends the child at once, so nothing after a call to it runs. _exit skips the exit handlers
    // and buffered output copied from the test process. Code 77 means that the environment does
    // not allow the test, 1 a failure, and 0 that the text is the entity found.
    auto report = [&](const std::string& text, int code) {
      (void)!write(pipeFds[1], text.data(), text.size());
      _exit(code);
    };
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) report("unshare refused", 77);
    // The mounts are made private first, so that detaching /sys does not spread to the parent's
    // namespace. The sysfs mounted afterwards shows the interfaces of the new network namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        umount2("/sys", MNT_DETACH) != 0 || mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) {
      report("no sysfs of its own", 77);
    }
    if (RunCommand({"ip", "link", "add", "veth0", "address", "00:1a:2b:3c:4d:5e", "type", "veth",
                    "peer", "name", "veth1"}) != 0) {
      report("no veth", 77);
    }
    if (RunCommand({"ip", "addr", "add", "10.0.0.5/8", "dev", "veth0"}) != 0 ||
        RunCommand({"ip", "addr", "add", "192.168.1.7/24", "dev", "veth0"}) != 0 ||
        RunCommand({"ip", "link", "set", "veth0", "up"}) != 0) {
      report("cannot set up veth0", 1);
    }
    RefPtrM<TrkInventoryEntityC> root = Make("Inventory");
    TrkTrackMSWHardwareC tracker;
    if (tracker.TrackNetworkAdapters(root.Get()) != 0) report("section failed", 1);
    std::string found;
    for (TrkInventoryEntityC* entity = root->FirstChild(); entity != nullptr;
         entity = entity->NextSibling()) {
      // The other end, veth1, may be listed too, so the entity is picked by its name.
      if (Attr(entity, "Name") == "veth0") found = Describe(entity);
      // The loopback interface has no address of its own.
      if (Attr(entity, "Name") == "lo") report("loopback listed", 1);
    }
    report(found, 0);
  }
  // As long as the parent holds a write end, read never reports the end of the data and the loop
  // below would not finish.
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  // The pipe is drained before waitpid, because a child blocked on a full pipe could not exit.
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << text;
  ASSERT_EQ(WEXITSTATUS(status), 0) << text;
  // The kernel assigns the interface index, so the expected text takes it from the output itself.
  // 17 is the length of "Name=Index Value=", which leaves the number at the front, up to the
  // closing bracket.
  const std::string index = text.substr(text.find("Name=Index Value=") + 17);
  EXPECT_EQ(
      text,
      "Hardware(Class=Win32_NetworkAdapterConfiguration Name=veth0 Evidence=Windows API){"
      "Property(Name=Caption Value=veth0)Property(Name=Index Value=" +
          index.substr(0, index.find(')')) +
          ")Property(Name=IPAddress Value=10.0.0.5,192.168.1.7)"
          "Property(Name=IPSubnet Value=255.0.0.0,255.255.255.0)"
          "Property(Name=MACAddress Value=00:1A:2B:3C:4D:5E)Property(Name=Name Value=veth0)}");
}

}  // namespace

// The machine seam: machine.ini parsing, SIDs, and both backends.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "os/machine/Machine.h"
#include "os/machine/MachineIdentity.h"
#include "os/machine/MachineIni.h"
#include "os/machine/fixture/FixtureMachineC.h"
#include "os/machine/linux/LiveMachineC.h"
#include "tests/support/ChildRun.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// Checks the parsers for machine.ini, numbers, SIDs and resolv.conf on literal texts, then the
// fixture backend on temporary folders and the live backend on the system it runs on. One table of
// group cases is put to both backends: the fixture reads the databases from its folder, and the
// live machine reads the same ones bound over /etc in a child process. Tests that change an
// override or the environment put it back or use a machine object of their own, so they do not
// depend on their order.
TEST(MachineIni, ParsesSectionsKeysCommentsAndQuotes) {
  MachineIniC ini = MachineIniC::Parse(
      "; comment\n"
      "orphan = before any section\n"
      "[Machine]\r\n"
      "  Host_Name =  wks-1  \r\n"
      "# another comment\n"
      "csd = \"  padded  \"\n"
      "not a pair\n"
      "=no key\n"
      "[drives]\n"
      "C = root\n"
      "[MACHINE]\n"
      "host_name = wks-2\n");
  EXPECT_EQ(ini.Get("machine", "HOST_NAME"), "wks-2");  // later line wins, case ignored
  // Quotes keep the spaces inside them, while the spaces around a plain value are cut.
  EXPECT_EQ(ini.Get("machine", "csd"), "  padded  ");
  EXPECT_EQ(ini.Get("drives", "c"), "root");
  // A pair before the first section header belongs to no section, so it must not turn up in the
  // one that follows.
  EXPECT_FALSE(ini.Get("machine", "orphan"));
  EXPECT_FALSE(ini.Get("nosuch", "c"));
  // [Machine] and [MACHINE] are one section, and [drives] is the second.
  EXPECT_EQ(ini.Sections().size(), 2u);
}

TEST(ParseUnsigned32, AcceptsOnlyPlainDecimal) {
  EXPECT_EQ(ParseUnsigned32("0"), 0u);
  // The greatest 32-bit value is taken; one more must be refused, not wrapped round to 0.
  EXPECT_EQ(ParseUnsigned32("4294967295"), 4294967295u);
  EXPECT_FALSE(ParseUnsigned32("4294967296"));
  // strtoul would take a sign, leading blanks and trailing letters. These cases hold the parser to
  // digits alone.
  EXPECT_FALSE(ParseUnsigned32("-1"));
  EXPECT_FALSE(ParseUnsigned32(" 1"));
  EXPECT_FALSE(ParseUnsigned32("1x"));
  EXPECT_FALSE(ParseUnsigned32(""));
}

TEST(MachineIdentity, DerivesTheDomainNumbersFromTheMachineId) {
  // The identifier is given with the newline its file ends in. Its first 24 hex digits make the
  // three numbers, eight digits each; the last eight, c6d7e8f9, are not used.
  SidNumbersT n = SidNumbersFromMachineId("0a1b2c3d4e5f60718293a4b5c6d7e8f9\n");
  EXPECT_EQ(n.a, 0x0a1b2c3du);
  EXPECT_EQ(n.b, 0x4e5f6071u);
  EXPECT_EQ(n.c, 0x8293a4b5u);
  EXPECT_EQ(SidOfUid(1000, n), "S-1-5-21-169552957-1314873457-2190714037-1000");
  // Uid 0 maps to the SID of the local system, which holds none of the machine's numbers.
  EXPECT_EQ(SidOfUid(0, n), "S-1-5-18");

  // Text that is not an identifier still gives stable numbers, different
  // for different texts.
  SidNumbersT x1 = SidNumbersFromMachineId("not-hex");
  SidNumbersT x2 = SidNumbersFromMachineId("not-hex");
  SidNumbersT y = SidNumbersFromMachineId("");
  EXPECT_EQ(SidOfUid(5, x1), SidOfUid(5, x2));
  EXPECT_NE(SidOfUid(5, x1), SidOfUid(5, y));
}

TEST(MachineIdentity, UidOfSidAcceptsOnlyThisMachinesSids) {
  // Small numbers keep the SIDs short: this machine's accounts are S-1-5-21-1-2-3-<uid>. The
  // letter S may be of either case. Uid 0 is refused in this form, since root has S-1-5-18 as its
  // one SID.
  SidNumbersT n{1, 2, 3};
  struct CaseT {
    const char* sid;
    std::optional<uint32_t> uid;
  } const kCases[] = {
      {"S-1-5-18", 0u},
      {"s-1-5-21-1-2-3-1000", 1000u},
      {"S-1-5-21-1-2-3-0", {}},
      {"S-1-5-21-1-2-4-1000", {}},
      {"S-1-5-21-1-2-3-", {}},
      {"S-1-5-21-1-2-3- 5", {}},
      {"S-1-5-21-1-2-3-5x", {}},
      {"S-1-5-32-544", {}},
      {"", {}},
  };
  // An empty optional in the table means that the SID must be refused: another machine's number, a
  // missing, blank-led or letter-tailed uid, or a built-in group.
  for (const CaseT& c : kCases) EXPECT_EQ(UidOfSid(c.sid, n), c.uid) << c.sid;
}

TEST(ResolvConf, GivesTheDomainLineElseTheFirstSearchName) {
  // The domain line wins though it comes after the search line.
  EXPECT_EQ(DomainFromResolvConf("search a.test b.test\ndomain corp.test\n"), "corp.test");
  EXPECT_EQ(DomainFromResolvConf("nameserver 1.1.1.1\nsearch  a.test b.test\n"), "a.test");
  // A search for the root "." names no domain, and "domainname" must not pass for the keyword
  // "domain".
  EXPECT_EQ(DomainFromResolvConf("search .\ndomainname x\n"), "");
}

TEST(FixtureMachine, ReadsItsFactsFromMachineIni) {
  TempMachineFolderC folder("windows10-domain-workstation");
  FixtureMachineC machine(folder.Path());
  EXPECT_EQ(machine.LoadStatus(), 0);
  EXPECT_TRUE(machine.IsFixture());
  EXPECT_EQ(machine.Folder(), folder.Path());
  EXPECT_EQ(machine.HostName(), "wks-0042");
  EXPECT_EQ(machine.DomainName(), "corp.example.test");
  EXPECT_EQ(machine.UidOfUser("bob"), 1001u);
  EXPECT_EQ(machine.UserName(1002), "carol");
  // An unknown uid gives no name, rather than an empty one or the number as text.
  EXPECT_FALSE(machine.UserName(4242));
  // The path is given with a leading slash here and without one below; both lead into the
  // machine's folder.
  EXPECT_EQ(machine.SystemPath("/etc/os-release"), folder.Path() + "/etc/os-release");

  std::string text;
  EXPECT_EQ(machine.ReadSystemFile("etc/os-release", &text), 0);
  EXPECT_NE(text.find("Tessvale Test Linux"), std::string::npos);
  // The last argument is a size limit. A longer file is refused with EFBIG, not cut to ten bytes.
  EXPECT_EQ(machine.ReadSystemFile("etc/os-release", &text, 10), EFBIG);
  EXPECT_EQ(machine.ReadSystemFile("etc/missing", &text), ENOENT);
}

TEST(FixtureMachine, IdentityComesFromTheFolderAndTestsCanOverrideIt) {
  TempMachineFolderC folder("windows10-domain-workstation");
  FixtureMachineC machine(folder.Path());
  // The uid is the one the folder names, whoever runs the test.
  EXPECT_EQ(machine.EffectiveUid(), 1000u);
  EXPECT_FALSE(machine.IsLocalSystem());
  EXPECT_TRUE(machine.IsAdministrator());  // alice is in sudo
  EXPECT_EQ(machine.SidOfUid(1000), "S-1-5-21-169552957-1314873457-2190714037-1000");
  EXPECT_EQ(machine.UidOfSid("S-1-5-21-169552957-1314873457-2190714037-1001"), 1001u);

  struct CaseT {
    uint32_t uid;
    bool admin;
  } const kCases[] = {{0, true}, {1000, true}, {1001, false}, {1002, true}, {31337, false}};
  // Both answers must follow the overridden uid at each step. 31337 has no account in the folder
  // and is no administrator; uid 0 is one and is the only local system.
  for (const CaseT& c : kCases) {
    machine.SetEffectiveUid(c.uid);
    EXPECT_EQ(machine.IsAdministrator(), c.admin) << c.uid;
    EXPECT_EQ(machine.IsLocalSystem(), c.uid == 0) << c.uid;
  }
  // Clearing the override brings back the folder's uid, not the last one set.
  machine.ClearEffectiveUid();
  EXPECT_EQ(machine.EffectiveUid(), 1000u);
}

TEST(FixtureMachine, MachineIdMayComeFromACapturedFile) {
  TempMachineFolderC folder("windows2003-server");
  FixtureMachineC machine(folder.Path());
  EXPECT_EQ(machine.MachineId(), "ffeeddccbbaa99887766554433221100");
  EXPECT_TRUE(machine.IsLocalSystem());
  EXPECT_EQ(machine.SidOfUid(machine.EffectiveUid()), "S-1-5-18");
  // The first number is 0xffeeddcc, the first eight digits of the identifier, which is 4293844428
  // in decimal.
  EXPECT_EQ(machine.SidOfUid(7), "S-1-5-21-4293844428-3148519816-2003195204-7");
}

TEST(FixtureMachine, AMissingFolderIsAnEmptyMachineNotTheLiveOne) {
  TempMachineFolderC folder;
  auto machine = CreateFixtureMachine(folder.Path() + "/nosuch");
  EXPECT_TRUE(machine->IsFixture());
  EXPECT_EQ(static_cast<FixtureMachineC&>(*machine).LoadStatus(), ENOENT);
  EXPECT_EQ(machine->HostName(), "");
  std::string text;
  // The system running the test may well have an /etc/hostname; the answer must not come from
  // there.
  EXPECT_EQ(machine->ReadSystemFile("etc/hostname", &text), ENOENT);
  // With no folder to name a uid, the process's own is used.
  EXPECT_EQ(machine->EffectiveUid(), static_cast<uint32_t>(geteuid()));
}

// Whether a group may let another account into a folder it may write in:
// the group database's members and the accounts whose primary group it
// is, other than the account asked for and root. A gid may have several
// entries (groupadd -o): the members of every one of them count, as the
// system's own group lists (getgrouplist) count them.
constexpr const char* kGroupDatabase =
    "root:x:0:\n"
    "ann:x:1000:\n"
    "staff:x:50:ann,bob\n"
    "solo:x:60:ann\n"
    "admins:x:70:root,ann\n"
    "ghosts:x:80:nobody-known\n"
    "# comment\n"
    "cut:x\n"
    "annpriv:x:1005:\n"
    "annpriv-dup:x:1005:bob\n"
    "annmore:x:1006:ann\n"
    "annmore-dup:x:1006:root,ann\n";
// Carl's primary group 90 has no entry in the group database, and dave shares ann's group 1000
// without being listed there. Both memberships can be found from this file alone.
constexpr const char* kPasswordDatabase =
    "root:x:0:0:root:/root:/bin/sh\n"
    "ann:x:1000:1000::/home/ann:/bin/sh\n"
    "bob:x:1001:1001::/home/bob:/bin/sh\n"
    "carl:x:1002:90::/home/carl:/bin/sh\n"
    "dave:x:1003:1000::/home/dave:/bin/sh\n";

// One question to GroupHasOtherMember: does group gid have a member besides account uid and root?
// The name is printed when the answer differs from other.
struct GroupCaseT {
  const char* name;
  uint32_t gid;
  uint32_t uid;
  bool other;
};
// Both backends must give these answers. For gid 1000 and ann the group entry lists nobody, but
// dave has it as primary group, so the answer is true. For gid 1005 only the second entry lists
// bob, so a lookup that stops at the first would say false.
constexpr GroupCaseT kGroupCases[] = {
    {"a user-private group another account has as its primary group", 1000, 1000, true},
    {"a user-private group, asked for its own account", 1001, 1001, false},
    {"a group listing another member", 50, 1000, true},
    {"a group listing only the account", 60, 1000, false},
    {"a group listing only the account and root", 70, 1000, false},
    {"a group listing a name no account has", 80, 1000, true},
    {"another account's primary group with no entry of its own", 90, 1000, true},
    {"root's group, asked for root", 0, 0, false},
    {"a group nobody is in", 4000, 1000, false},
    {"a gid whose second entry lists another account", 1005, 1000, true},
    {"a gid whose entries list only the account and root", 1006, 1000, false},
};

TEST(FixtureMachine, AGroupsOtherMembersComeFromItsCapturedDatabases) {
  TempMachineFolderC folder;
  // Ann is a user of the machine by machine.ini; the other accounts are known from the captured
  // databases alone.
  folder.Write("machine.ini", "[users]\nann = 1000\n");
  folder.Write("etc/group", kGroupDatabase);
  folder.Write("etc/passwd", kPasswordDatabase);
  FixtureMachineC machine(folder.Path());
  for (const GroupCaseT& c : kGroupCases) {
    EXPECT_EQ(machine.GroupHasOtherMember(c.gid, c.uid), c.other) << c.name;
  }
  // Without captured databases nobody else is in any group.
  TempMachineFolderC bare;
  EXPECT_FALSE(FixtureMachineC(bare.Path()).GroupHasOtherMember(50, 1000));
}

// The same databases as the live machine's own, bound over /etc/group and
// /etc/passwd in a mount namespace of a child's own: the C library's
// lookups read them as they read the real ones.
TEST(LiveMachine, AGroupsOtherMembersComeFromEveryEntryOfItsGid) {
  // Mounting over /etc takes privileges that an ordinary account does not have, so the test is
  // skipped there, not failed.
  if (geteuid() != 0) GTEST_SKIP() << "binding databases over /etc needs root";
  TempMachineFolderC folder;
  folder.Write("etc/group", kGroupDatabase);
  folder.Write("etc/passwd", kPasswordDatabase);
  const std::string group = folder.Path() + "/etc/group";
  const std::string passwd = folder.Path() + "/etc/passwd";
  const std::optional<std::string> report = RunInChildForReport(
      0, [] {},
      [&]() -> std::string {
        // The order matters: the child first gets a mount namespace of its own, then makes all its
        // mounts private, and only then binds. Without the private step the binds could spread to
        // the namespace it came from.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(group.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0 ||
            mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
          // A system that forbids these mounts is reported as text with this prefix, so the parent
          // can tell it from a string of answers.
          return std::string("skip: ") + std::strerror(errno);
        }
        LiveMachineC machine;
        std::string answers;
        for (const GroupCaseT& c : kGroupCases) {
          // The child answers with one character a case, in the order of the table, and the parent
          // makes the checks.
          answers.push_back(machine.GroupHasOtherMember(c.gid, c.uid) ? '1' : '0');
        }
        return answers;
      });
  ASSERT_TRUE(report.has_value());
  // This must come before the size check, which a skip text would fail.
  if (report->rfind("skip: ", 0) == 0) GTEST_SKIP() << "no private /etc: " << *report;
  // The loop below indexes the report by case, so a short one must end the test here.
  ASSERT_EQ(report->size(), std::size(kGroupCases)) << *report;
  for (size_t i = 0; i < std::size(kGroupCases); ++i) {
    EXPECT_EQ((*report)[i] == '1', kGroupCases[i].other) << kGroupCases[i].name;
  }
}

TEST(MachineFactory, WyMachineChoosesTheBackendAndRelativeFoldersBecomeAbsolute) {
  const char* saved = std::getenv("WY_MACHINE");
  // The value is copied because setenv and unsetenv may overwrite or free what getenv pointed to.
  std::string savedValue = saved != nullptr ? saved : "";

  unsetenv("WY_MACHINE");
  EXPECT_FALSE(CreateMachineFromEnvironment()->IsFixture());
  // A variable that is set but empty counts as not set: the live machine is chosen.
  setenv("WY_MACHINE", "", 1);
  EXPECT_FALSE(CreateMachineFromEnvironment()->IsFixture());
  // The folder need not exist; the path is made absolute from the working folder all the same.
  setenv("WY_MACHINE", "some/relative/folder", 1);
  auto machine = CreateMachineFromEnvironment();
  EXPECT_TRUE(machine->IsFixture());
  // Calling front() on an empty string is undefined, so the test stops here if there is no folder.
  ASSERT_FALSE(machine->Folder().empty());
  EXPECT_EQ(machine->Folder().front(), '/');
  EXPECT_NE(machine->Folder().find("/some/relative/folder"), std::string::npos);

  // A variable that was not set is removed again rather than left empty, so later tests in this
  // process see what they would have seen.
  if (saved != nullptr) {
    setenv("WY_MACHINE", savedValue.c_str(), 1);
  } else {
    unsetenv("WY_MACHINE");
  }
}

TEST(LiveMachine, GivesFactsOfTheRightShape) {
  LiveMachineC machine;
  EXPECT_FALSE(machine.IsFixture());
  EXPECT_TRUE(machine.Folder().empty());
  EXPECT_FALSE(machine.HostName().empty());
  // The host name is the short one, without its domain.
  EXPECT_EQ(machine.HostName().find('.'), std::string::npos);
  EXPECT_EQ(machine.SystemPath("etc/os-release"), "/etc/os-release");
  EXPECT_EQ(machine.EffectiveUid(), static_cast<uint32_t>(geteuid()));
  EXPECT_EQ(machine.IsLocalSystem(), geteuid() == 0);
  // Whether another account is an administrator depends on the groups of the system, so only
  // root's answer is checked.
  if (geteuid() == 0) {
    EXPECT_TRUE(machine.IsAdministrator());
  }

  // No account 1234 is needed: the SID is worked out from the number and must lead back to it.
  std::string sid = machine.SidOfUid(1234);
  EXPECT_EQ(sid.rfind("S-1-5-21-", 0), 0u) << sid;
  EXPECT_EQ(machine.UidOfSid(sid), 1234u);
  EXPECT_EQ(machine.SidOfUid(1234), sid);  // stable

  EXPECT_EQ(machine.UidOfUser("root"), 0u);
  EXPECT_EQ(machine.UserName(0), "root");
  EXPECT_FALSE(machine.IsGroupMember(0, "no-such-group-wy"));
  // A group no database knows has nobody else in it; any account other
  // than root is another member of its own primary group.
  EXPECT_FALSE(machine.GroupHasOtherMember(4000000000u, 4000000000u));
  setpwent();
  for (passwd* entry = getpwent(); entry != nullptr; entry = getpwent()) {
    // Root does not count as another member, so the first account that is not root is tried. One
    // is enough; a system with root alone checks nothing here.
    if (entry->pw_uid == 0) continue;
    EXPECT_TRUE(machine.GroupHasOtherMember(entry->pw_gid, 4000000000u)) << entry->pw_name;
    break;
  }
  endpwent();

  // The override works on the live machine too, and changes the answers of this object, not the
  // uid of the process.
  machine.SetEffectiveUid(4321);
  EXPECT_EQ(machine.EffectiveUid(), 4321u);
  EXPECT_FALSE(machine.IsLocalSystem());
}

}  // namespace

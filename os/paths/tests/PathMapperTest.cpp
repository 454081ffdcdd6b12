// Windows-shaped names: splitting, mapping on both backends, known folders
// and the private temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "os/errors/Win32Error.h"
#include "os/machine/fixture/FixtureMachineC.h"
#include "os/machine/linux/LiveMachineC.h"
#include "os/paths/PathMapperC.h"
#include "os/paths/PrivateDirectory.h"
#include "os/paths/WindowsName.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"

namespace {

using K = WindowsNameKindE;

// Each row gives the whole result of one split. Both slashes separate, runs of them count as one
// and a trailing one adds nothing: "c:\dir//sub\\f.txt\" gives drive 'C' and the components dir,
// sub and f.txt. The drive letter comes out in upper case, and ".." stays a component, since
// splitting resolves nothing.
TEST(ParseWindowsName, SplitsDrivesRootsUncAndComponents) {
  struct CaseT {
    const char* name;
    K kind;
    char drive;
    // Server and share stay empty for the kinds that have none. "\\srv" is still kUnc with an
    // empty share, so the kind alone does not promise that both are there.
    const char* server;
    const char* share;
    std::vector<std::string> components;
  } const kCases[] = {
      {"", K::kEmpty, 0, "", "", {}},
      {"a\\b", K::kRelative, 0, "", "", {"a", "b"}},
      {"..\\x", K::kRelative, 0, "", "", {"..", "x"}},
      {"c:a/b", K::kDriveRelative, 'C', "", "", {"a", "b"}},
      {"C:", K::kDriveRelative, 'C', "", "", {}},
      {"C:\\", K::kDriveAbsolute, 'C', "", "", {}},
      {"c:\\dir//sub\\\\f.txt\\", K::kDriveAbsolute, 'C', "", "", {"dir", "sub", "f.txt"}},
      {"\\x\\y", K::kRooted, 0, "", "", {"x", "y"}},
      {"/usr/lib", K::kRooted, 0, "", "", {"usr", "lib"}},
      {"\\\\?\\C:\\x", K::kDriveAbsolute, 'C', "", "", {"x"}},
      {"\\\\?\\UNC\\srv\\sh\\d", K::kUnc, 0, "srv", "sh", {"d"}},
      {"\\\\srv\\sh\\a\\b", K::kUnc, 0, "srv", "sh", {"a", "b"}},
      {"//srv/sh", K::kUnc, 0, "srv", "sh", {}},
      {"\\\\srv", K::kUnc, 0, "srv", "", {}},
      {"\\\\.\\PhysicalDrive0", K::kDevice, 0, "", "", {"PhysicalDrive0"}},
      // ":" separates only after a drive letter.
      {"a:b:c", K::kDriveRelative, 'A', "", "", {"b:c"}},
      {"dir\\file:stream", K::kRelative, 0, "", "", {"dir", "file:stream"}},
      {"1:x", K::kRelative, 0, "", "", {"1:x"}},
  };
  // All five fields are compared for each row, so a drive or server left over in a kind that has
  // none fails too. The name is added to each message because the table shares one set of
  // expectations.
  for (const CaseT& c : kCases) {
    WindowsNameT parsed = ParseWindowsName(c.name);
    EXPECT_EQ(parsed.kind, c.kind) << c.name;
    EXPECT_EQ(parsed.drive, c.drive) << c.name;
    EXPECT_EQ(parsed.server, c.server) << c.name;
    EXPECT_EQ(parsed.share, c.share) << c.name;
    EXPECT_EQ(parsed.components, c.components) << c.name;
  }
}

TEST(PathMapper, LiveMachineMapsDriveCToTheRoot) {
  LiveMachineC machine;
  PathMapperC mapper(machine);
  // Fixes the current folder, so that the drive-relative rows do not depend on where the test is
  // started. C: is "/" here, so this folder lies on it and "C:rel\x" maps to the relative "rel/x".
  mapper.SetCurrentFolderForTest("/home/someone/work");
  EXPECT_EQ(mapper.DriveType('C'), kDriveFixed);
  EXPECT_EQ(mapper.DriveType('D'), kDriveNoRootDir);
  struct CaseT {
    const char* name;
    uint32_t error;
    // The Linux path expected, empty where an error is. ".." is carried over rather than folded,
    // because with symbolic links "/a/../b" need not be "/b". Spelled bytes are turned back along
    // with the separators: U+FFFD, "fe", "\x" becomes the byte FE, then "/x". U+FFFD before "7F"
    // spells no byte, so it stays.
    const char* path;
  } const kCases[] = {
      {"C:\\Windows\\System32\\x.dll", 0, "/Windows/System32/x.dll"},
      {"c:/etc//hosts", 0, "/etc/hosts"},
      {"C:\\", 0, "/"},
      {"\\\\?\\C:\\tmp\\a b", 0, "/tmp/a b"},
      {"/var/lib/tessvale/ProgramData", 0, "/var/lib/tessvale/ProgramData"},
      {"\\var\\log", 0, "/var/log"},
      {"dir\\sub/file", 0, "dir/sub/file"},
      {"..\\up", 0, "../up"},
      {"C:rel\\x", 0, "rel/x"},  // the current folder lies on C:
      {"C:", 0, "."},
      {"C:\\a\\..\\b", 0, "/a/../b"},
      // Bytes a name's text spells are the Linux name's own.
      {"C:\\tmp\\caf\xEF\xBF\xBD"
       "E9.txt",
       0, "/tmp/caf\xE9.txt"},
      {"/tmp/\xEF\xBF\xBD"
       "fe\\x",
       0, "/tmp/\xFE/x"},
      {"/tmp/\xEF\xBF\xBD"
       "7F",
       0,
       "/tmp/\xEF\xBF\xBD"
       "7F"},
      {"D:\\data", kErrorPathNotFound, ""},
      {"\\\\server\\share\\x", kErrorBadNetPath, ""},
      {"\\\\?\\UNC\\server\\share", kErrorBadNetPath, ""},
      {"\\\\.\\PhysicalDrive0", kErrorInvalidName, ""},
      {"", kErrorPathNotFound, ""},
  };
  for (const CaseT& c : kCases) {
    // Starts with a value no row expects: the failing rows want an empty path, so they pass only
    // if MapName clears the output on an error as well.
    std::string path = "junk";
    EXPECT_EQ(mapper.MapName(c.name, &path), c.error) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
  }
  std::string path;
  // The length is given because a view made from the bare literal would end at the NUL and hold
  // just "C:\a". The six bytes are C, colon, backslash, a, NUL and b. A Linux call would take such
  // a path only up to the NUL and so reach another file, hence the error.
  EXPECT_EQ(mapper.MapName(std::string_view("C:\\a\0b", 6), &path), kErrorInvalidName);
}

// Drives and shares lead into subfolders of the machine folder here. Server and share are matched
// without regard to case and take the spelling of the folder found: "\\fileserver\PUBLIC" becomes
// unc/FileServer/Public. A ".." in either place gets kErrorBadNetPath, as it would otherwise climb
// out of unc.
TEST(PathMapper, MachineFolderMapsDrivesAndSharesOfItsOwn) {
  TempMachineFolderC folder("windows10-domain-workstation");
  FixtureMachineC machine(folder.Path());
  PathMapperC mapper(machine);
  // Lies outside the folder of C:, so "C:rel" has no current folder on that drive to start from
  // and is taken from the drive's root instead.
  mapper.SetCurrentFolderForTest("/elsewhere");
  const std::string& root = folder.Path();
  struct CaseT {
    const char* name;
    uint32_t error;
    std::string path;
  } const kCases[] = {
      {"C:\\Users\\alice\\notes.txt", 0, root + "/root/Users/alice/notes.txt"},
      {"d:/readme.txt", 0, root + "/data/readme.txt"},
      {"C:rel", 0, root + "/root/rel"},  // current folder is not on C:
      {"E:\\x", kErrorPathNotFound, ""},
      {"\\\\fileserver\\PUBLIC\\readme.txt", 0, root + "/unc/FileServer/Public/readme.txt"},
      {"\\\\?\\UNC\\FileServer\\Public", 0, root + "/unc/FileServer/Public"},
      {"\\\\FileServer\\Private\\x", kErrorBadNetPath, ""},
      {"\\\\FileServer", kErrorBadNetPath, ""},
      {"\\\\..\\..\\etc", kErrorBadNetPath, ""},
      {"\\\\FileServer\\..\\x", kErrorBadNetPath, ""},
      {"/tmp/plain", 0, "/tmp/plain"},  // Linux paths pass unchanged
      {"rel\\x", 0, "rel/x"},
  };
  for (const CaseT& c : kCases) {
    std::string path;
    EXPECT_EQ(mapper.MapName(c.name, &path), c.error) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
  }
  std::string path;
  // Now the current folder lies on C:, two levels below the machine folder. "C:alice" therefore
  // becomes plain "alice", which the system resolves to root/Users/alice, and not root/alice as
  // the rule for a foreign current folder would give.
  mapper.SetCurrentFolderForTest(root + "/root/Users");
  EXPECT_EQ(mapper.MapName("C:alice", &path), 0u);
  EXPECT_EQ(path, "alice");
}

TEST(PathMapper, DriveTableRejectsFoldersOutsideTheMachineFolder) {
  TempMachineFolderC folder;
  // D climbs out of the machine folder, and E and H name places that are not relative to it. F has
  // a "." to be folded away, and G is written with its colon, which the table accepts.
  folder.Write("machine.ini",
               "[drives]\nC=\nD=../outside\nE=/etc\nF=sub/./dir\nG:=g\n7=x\nH=C:\\x\n");
  FixtureMachineC machine(folder.Path());
  PathMapperC mapper(machine);
  EXPECT_FALSE(mapper.DriveFolder('C'));  // "C=" removes the default
  EXPECT_FALSE(mapper.DriveFolder('D'));
  EXPECT_FALSE(mapper.DriveFolder('E'));
  // Asked in lower case although the table says F. The answer is the folded "sub/dir", joined to
  // the machine folder.
  EXPECT_EQ(mapper.DriveFolder('f'), folder.Path() + "/sub/dir");
  EXPECT_EQ(mapper.DriveFolder('G'), folder.Path() + "/g");
  EXPECT_FALSE(mapper.DriveFolder('H'));
}

TEST(PathMapper, DriveKindsAreFixedUnlessTheMachineFolderSaysOtherwise) {
  TempMachineFolderC folder;
  // The table mixes cases and gaps on purpose: "e_type" in lower case still applies to E, the
  // unknown kind of H falls back to fixed, and C has no line at all and keeps its default folder
  // and kind.
  folder.Write("machine.ini",
               "[drives]\nD=stick\nD_type=removable\nE=share\ne_type=network\nF=cd\n"
               "F_type=cdrom\nG=ram\nG_type=ramdisk\nH=h\nH_type=bogus\nK_type=removable\n");
  FixtureMachineC machine(folder.Path());
  PathMapperC mapper(machine);
  struct CaseT {
    char letter;
    uint32_t type;
  } const kCases[] =
      {
          {'C', kDriveFixed},     {'d', kDriveRemovable}, {'E', kDriveRemote},
          {'F', kDriveCdrom},     {'G', kDriveRamdisk},   {'H', kDriveFixed},
          {'K', kDriveNoRootDir},  // a kind alone makes no drive
          {'Z', kDriveNoRootDir},
      };
  for (const CaseT& c : kCases) EXPECT_EQ(mapper.DriveType(c.letter), c.type) << c.letter;
}

TEST(PathMapper, KnownFoldersOfAMachineFolderLieBelowIt) {
  TempMachineFolderC folder;
  // One value that stays below the machine folder and one that leaves it. With the second ignored,
  // System32 and SysWOW64 are expected below the default Windows folder too.
  folder.Write("machine.ini", "[folders]\ncommon_app_data = Data/All\nwindows = ../escape\n");
  FixtureMachineC machine(folder.Path());
  PathMapperC mapper(machine);
  const std::string& root = folder.Path();
  struct CaseT {
    KnownFolderE which;
    std::string path;
  } const kCases[] = {
      {KnownFolderE::kWindows, root + "/Windows"},  // the escaping value is ignored
      {KnownFolderE::kSystem, root + "/Windows/System32"},
      {KnownFolderE::kSystemWow64, root + "/Windows/SysWOW64"},
      {KnownFolderE::kCommonAppData, root + "/Data/All"},
      {KnownFolderE::kRoamingAppData, root + "/AppData/Roaming"},
      {KnownFolderE::kLocalAppData, root + "/AppData/Local"},
      {KnownFolderE::kTemp, root + "/temp"},
  };
  for (const CaseT& c : kCases) {
    std::string path;
    EXPECT_EQ(mapper.KnownFolder(c.which, &path), 0u);
    EXPECT_EQ(path, c.path);
    // A known folder is also a name the mapper takes back unchanged.
    std::string mapped;
    EXPECT_EQ(mapper.MapName(path, &mapped), 0u);
    EXPECT_EQ(mapped, path);
  }
  // Asking for kTemp in the loop above is what made this folder. lstat does not follow a link, so
  // the mode read belongs to the entry itself.
  struct stat st {};
  ASSERT_EQ(lstat((root + "/temp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string programs;
  // The one folder here that does not lie below the machine folder: both backends answer with
  // ProgramFolder().
  EXPECT_EQ(mapper.KnownFolder(KnownFolderE::kProgramFiles, &programs), 0u);
  EXPECT_EQ(programs, ProgramFolder());
}

TEST(PathMapper, LiveKnownFoldersHaveTheAgreedPlaces) {
  LiveMachineC machine;
  PathMapperC mapper(machine);
  std::string path;
  EXPECT_EQ(mapper.KnownFolder(KnownFolderE::kWindows, &path), 0u);
  EXPECT_EQ(path, "/var/lib/tessvale/Windows");
  EXPECT_EQ(mapper.KnownFolder(KnownFolderE::kSystemWow64, &path), 0u);
  EXPECT_EQ(path, "/var/lib/tessvale/Windows/SysWOW64");
  EXPECT_EQ(mapper.KnownFolder(KnownFolderE::kCommonAppData, &path), 0u);
  EXPECT_EQ(path, "/var/lib/tessvale/ProgramData");
  EXPECT_EQ(mapper.KnownFolder(KnownFolderE::kRoamingAppData, &path), 0u);
  // The part before this depends on the account that runs the test, so only the fixed rest is
  // looked for.
  EXPECT_NE(path.find("/.local/share/tessvale/AppData/Roaming"), std::string::npos) << path;
  EXPECT_EQ(mapper.KnownFolder(KnownFolderE::kProgramFiles, &path), 0u);
  EXPECT_EQ(path, ProgramFolder());
  EXPECT_EQ(mapper.KnownFolder(KnownFolderE::kTemp, &path), 0u);
  // The place of the temporary folder is left open. What must hold is that it is private, which
  // the shared /tmp is not.
  EXPECT_TRUE(IsPrivateDirectory(path)) << path;
  EXPECT_NE(path, "/tmp");
}

TEST(PrivateDirectory, RefusesLinksForeignOwnersAndOpenModes) {
  TempMachineFolderC folder;
  const std::string base = folder.Path();

  EXPECT_EQ(EnsurePrivateDirectory(base + "/fresh"), 0u);
  EXPECT_TRUE(IsPrivateDirectory(base + "/fresh"));
  EXPECT_EQ(EnsurePrivateDirectory(base + "/fresh"), 0u);  // again: reused

  // The target is itself a private folder of the same owner, so being a link is the only reason
  // left for the refusal.
  ASSERT_EQ(mkdir((base + "/target").c_str(), 0700), 0);
  ASSERT_EQ(symlink((base + "/target").c_str(), (base + "/link").c_str()), 0);
  EXPECT_EQ(EnsurePrivateDirectory(base + "/link"), kErrorAccessDenied);

  ASSERT_EQ(mkdir((base + "/open").c_str(), 0700), 0);
  // The mode is set by chmod because mkdir's is cut by the umask: with 022, a request for 0777
  // would make 0755.
  ASSERT_EQ(chmod((base + "/open").c_str(), 0777), 0);
  EXPECT_EQ(EnsurePrivateDirectory(base + "/open"), kErrorAccessDenied);

  folder.Write("file", "x");
  EXPECT_EQ(EnsurePrivateDirectory(base + "/file"), kErrorPathNotFound);
  // Only the last folder of a path is made. A missing parent is an error and is not filled in.
  EXPECT_EQ(EnsurePrivateDirectory(base + "/no/parent"), kErrorFileNotFound);

  // Only root can give a folder away. Its mode is 0700, so the foreign owner alone causes the
  // refusal.
  if (geteuid() == 0) {
    ASSERT_EQ(mkdir((base + "/foreign").c_str(), 0700), 0);
    ASSERT_EQ(chown((base + "/foreign").c_str(), 54321, 54321), 0);
    EXPECT_EQ(EnsurePrivateDirectory(base + "/foreign"), kErrorAccessDenied);
  }
}

// A file holding a secret is judged by who can read it where it lies:
// others, or the other members of its group, and only where every folder
// on the way lets them through.
TEST(PrivateDirectory, TellsWhoElseCanReadAFile) {
  TempMachineFolderC machine;
  // Group 4242 has another member; 4343 is the user-private group of its
  // one account.
  machine.Write("etc/passwd", "ann:x:1000:4343::/home/ann:/bin/sh\n");
  // Membership comes from both files. bob is listed in group 4242, while 4343 lists nobody and has
  // ann only through the group field of her passwd line.
  machine.Write("etc/group", "staff:x:4242:bob\nann:x:4343:\n");
  FixtureMachineC accounts(machine.Path());
  TempTreeC tree("wy-readable");
  // The way from "/" to the tree is passable, as /var/lib/tessvale is.
  ASSERT_EQ(chmod(tree.Root().c_str(), 0755), 0);
  // Walks from the tree up to "/", which is its own parent and ends the loop. The tree's own
  // folder is checked too, so its chmod has to come first. One folder without execute permission
  // for others would make every expected "can read it" answer wrong.
  for (std::filesystem::path folder = tree.Root(); folder != folder.parent_path();
       folder = folder.parent_path()) {
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    if ((st.st_mode & S_IXOTH) == 0) {
      GTEST_SKIP() << folder << " is closed to other accounts: no file below it is theirs to read";
    }
  }
  struct CaseT {
    const char* name;
    mode_t file;
    mode_t folder;
    gid_t group;  // 0: left as made
    const char* why;
  } const cases[] = {
      {"a hive as the registry makes it", 0644, 0755, 0, "every account can read it (mode 0644)"},
      {"a file of its owner's only", 0600, 0755, 0, ""},
      {"a readable file in a closed folder", 0644, 0700, 0, ""},
      {"a file its group reads, the group shared", 0640, 0755, 4242,
       "the other members of its group 4242 can read it (mode 0640)"},
      {"a file its group reads, the group the owner's own", 0640, 0755, 4343, ""},
  };
  int row = 0;
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a file to another account and group needs root. Without it just these rows are left
    // out and the others still run.
    if (c.group != 0 && geteuid() != 0) continue;
    const std::string folder = tree.Root() + "/f" + std::to_string(++row);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string file = folder + "/HKLM.reg";
    WriteWholeFile(file, "Windows Registry Editor Version 5.00\r\n");
    if (c.group != 0) {
      // Uid 1000 is ann, the one account of group 4343, so in that row the group's read permission
      // reaches nobody but the owner. With 4242 it reaches bob.
      ASSERT_EQ(chown(file.c_str(), 1000, c.group), 0);
    }
    // Both modes are set explicitly, because those given at creation pass through the umask. In
    // the closed-folder row the file is 0644, yet its folder's 0700 lets no other account through,
    // so no reason is expected.
    ASSERT_EQ(chmod(file.c_str(), c.file), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
    EXPECT_EQ(WhyReadableByOthers(accounts, file), c.why);
  }
  // A file that is not there has no readers: the answer is empty, the same as for a closed file,
  // so it does not tell that the file exists.
  EXPECT_EQ(WhyReadableByOthers(accounts, tree.Root() + "/missing"), "");
}

// A temporary folder that is refused is neither used nor replaced by a
// default elsewhere: the mapper makes one fresh private folder beside it,
// keeps it for every later question and tells why once.
TEST(PathMapper, ARefusedTempFolderGivesWayToAFreshPrivateOneBesideIt) {
  TempMachineFolderC folder;
  // The link's target is private as well, so the link is the only thing to refuse. It also serves
  // as a trap: whatever is written through the link would show up in it.
  ASSERT_EQ(mkdir((folder.Path() + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink((folder.Path() + "/elsewhere").c_str(), (folder.Path() + "/temp").c_str()), 0);
  FixtureMachineC machine(folder.Path());
  PathMapperC mapper(machine);
  std::string own = "junk";
  std::string problem;
  // This question reports the refused folder and the reason, and offers no replacement. The path
  // is filled in despite the error, so a caller can name the folder in its message.
  EXPECT_EQ(mapper.AccountTempFolder(&own, &problem), kErrorAccessDenied);
  EXPECT_EQ(own, folder.Path() + "/temp");
  EXPECT_EQ(problem, "is a symbolic link");

  std::string path;
  ASSERT_EQ(mapper.KnownFolder(KnownFolderE::kTemp, &path), 0u);
  // rfind with position 0 tests for a prefix. "/temp-" is 6 characters, so a path 12 longer than
  // the machine folder ends in 6 more that make the name fresh.
  EXPECT_EQ(path.rfind(folder.Path() + "/temp-", 0), 0u) << path;
  EXPECT_EQ(path.size(), folder.Path().size() + 12) << path;
  EXPECT_TRUE(IsPrivateDirectory(path)) << path;
  std::optional<PathMapperC::TempFallbackT> note = mapper.TakeTempFallbackNote();
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->refused, folder.Path() + "/temp");
  EXPECT_EQ(note->problem, "is a symbolic link");
  EXPECT_EQ(note->used, path);
  // Taking the note empties it, so a second caller does not report the same fallback again.
  EXPECT_FALSE(mapper.TakeTempFallbackNote().has_value());

  std::string again;
  // The refused link is still in place, so a mapper that started over would make another fresh
  // folder. The same path shows that the first one was kept, and files put there earlier are still
  // found.
  ASSERT_EQ(mapper.KnownFolder(KnownFolderE::kTemp, &again), 0u);
  EXPECT_EQ(again, path);
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path() + "/elsewhere"));
}

}  // namespace

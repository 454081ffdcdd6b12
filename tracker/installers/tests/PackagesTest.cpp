// Package versions, the InstallAnywhere and BEA registry readers, their
// locations and the package tracker's entities.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/refcount/RefPtrM.h"
#include "config/options/TrackerOptions.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"
#include "tests/support/TestLogC.h"
#include "tracker/filescan/tests/ScanTestSupport.h"
#include "tracker/installers/PackageInfoC.h"
#include "tracker/installers/PackageRegistryReaders.h"
#include "tracker/installers/TrkTrackPkgC.h"
#include "xml/RegularXmlFile.h"

using namespace scantest;
using namespace trktest;

namespace {

// Checks version comparison and parsing, the two registry parsers, the readers that find registry
// files, and the tracker built on them. The parser tests feed text through Records and compare one
// line per record; the later tests lay out files in temporary folders, point HOMEPATH or the
// platform at them and read back names or entities. Environment variables are process-wide, so
// scoped objects put them back when a case ends. Sign reduces a comparison to -1, 0 or 1, as only
// its direction is specified.
int Sign(int32_t value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

// The records of a registry file read with the parser, each as
// "name version [install-time] property=value...".
template <typename ParserT>
std::vector<std::string> Records(const std::string& text) {
  TempTreeC tree("wy-pkg");
  const std::string file = tree.WriteFile("registry.xml", text);
  PackageRecordListT records;
  // The parser fills records through the pointer, so the list has to outlive it. The parse status
  // is dropped: a file cut short is judged by the records it left.
  ParserT parser(&records);
  (void)ParseRegularXmlFile(StringC::FromUtf8(file), &parser);
  std::vector<std::string> out;
  for (const auto& record : records) {
    std::string line =
        record->GetName().ToStdString() + " " + record->GetVersion().Format(true).ToStdString();
    // Only the presence of a time is shown, which keeps its value out of the expected text.
    // "2019-04-01 10:20:30" gives the mark, "yesterday" does not.
    if (record->GetInstallTime() != 0) line += " @";
    record->ResetProperties();
    StringC name;
    StringC value;
    while (record->NextProperty(&name, &value)) {
      line += " " + name.ToStdString() + "=" + value.ToStdString();
    }
    out.push_back(line);
  }
  return out;
}

// The environment variable for the object's life.
class ScopedEnvC {
 public:
  ScopedEnvC(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    // The old value is copied before setenv or unsetenv runs, since either may invalidate what
    // getenv returned.
    if (old != nullptr) old_ = old, had_ = true;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvC() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  // Tells a variable that was unset from one set to an empty text, as old_ is empty in both cases.
  bool had_ = false;
};

}  // namespace

TEST(PackageVersion, CompareVersionTextOrdersSegments) {
  struct CaseT {
    const char* a;
    const char* b;
    int sign;
  };
  // Digits count by value, so "0010" is 10 and beats 9. A change between digits and letters also
  // starts a segment: "2.0a" has one more than "2.0" and is newer. Letters beat digits ("1.x" over
  // "1.1"), and "abc" beats "ABC" because lower-case letters have the higher byte values.
  const CaseT cases[] = {
      {"1.10", "1.9", 1}, {"1.01", "1.1", 0},  {"2.0a", "2.0", 1}, {"abc", "ABC", 1},
      {"1.2", "1.2", 0},  {"1.2.3", "1.2", 1}, {"0010", "9", 1},   {"1a", "1b", -1},
      {"", "", 0},        {"1-2", "1.2", 0},   {"1.x", "1.1", 1},  {"007", "7", 0},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(Sign(CompareVersionText(c.a, c.b)), c.sign);
    EXPECT_EQ(Sign(CompareVersionText(c.b, c.a)), -c.sign);
  }
}

TEST(PackageVersion, ParseSplitsEpochVersionAndRelease) {
  struct CaseT {
    const char* text;
    int32_t kind;
    const char* epoch;
    const char* version;
    const char* release;
    const char* formatted;
  };
  // In "-7" the only dash is the first character, so it stays in the version. " 1.0-2-3 " is
  // trimmed and split at its last dash. ":5" has no digits before the colon, so the epoch is empty
  // and the formatted text loses the colon. With kind 0 the same "2:1.4-7" stays whole.
  const CaseT cases[] = {
      {"2:1.4-7", 1, "2", "1.4", "7", "2:1.4-7"},    {"-7", 1, "", "-7", "", "-7"},
      {" 1.0-2-3 ", 1, "", "1.0-2", "3", "1.0-2-3"}, {":5", 1, "", "5", "", "5"},
      {"2:1.4-7", 0, "", "2:1.4-7", "", "2:1.4-7"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    const PackageVersionC version(StringC::FromUtf8(c.text), c.kind);
    EXPECT_EQ(version.GetEpoch(), c.epoch);
    EXPECT_EQ(version.GetVersion(), c.version);
    EXPECT_EQ(version.GetRelease(), c.release);
    EXPECT_EQ(version.Format(true).ToStdString(), c.formatted);
  }
  // A plain version compares the version alone; with release, the epoch
  // first, then the release.
  EXPECT_EQ(PackageVersionC(StringC::FromUtf8("1.0"), 0)
                .Compare(PackageVersionC(StringC::FromUtf8("1:1.0-9"), 1)),
            0);
  // Epoch 1 against 2 settles it, although version 1.0 alone would be newer than 0.1.
  EXPECT_LT(PackageVersionC(StringC::FromUtf8("1:1.0"), 1)
                .Compare(PackageVersionC(StringC::FromUtf8("2:0.1"), 1)),
            0);
  EXPECT_GT(PackageVersionC(StringC::FromUtf8("1.0-10"), 1)
                .Compare(PackageVersionC(StringC::FromUtf8("1.0-9"), 1)),
            0);
}

// Element and attribute names match in upper case too, as Beta shows. NoVersion, the product
// nested in components and the one after the products element give no record, and the stray vendor
// changes none. The summary is the element's text, trimmed. Beta's unreadable date costs the time
// mark but not the record.
TEST(PackageRegistryReaders, InstallAnywhereRegistry) {
  EXPECT_EQ(
      Records<IARegistryParserC>(
          "<registry><products>"
          "<product name=\"Alpha\" version=\"1.2\" location=\"/opt/alpha\""
          " last_modified=\"2019-04-01 10:20:30\">\n  The alpha suite\n"
          "<vendor name=\"Acme\"/><components><product name=\"Inner\" version=\"9\"/></components>"
          "</product>"
          "<PRODUCT NAME=\"Beta\" VERSION=\"2:3.0-1\" LAST_MODIFIED=\"yesterday\"><VENDOR "
          "NAME=\"B\"/>"
          "</PRODUCT>"
          "<product name=\"NoVersion\"/>"
          "</products><product name=\"Outside\" version=\"1\"/><vendor "
          "name=\"Stray\"/></registry>"),
      (std::vector<std::string>{
          "Alpha 1.2 @ InstallLocation=/opt/alpha Publisher=Acme Summary=The alpha suite",
          "Beta 2:3.0-1 Publisher=B"}));
  // A file cut short keeps the records read before the problem.
  EXPECT_EQ(Records<IARegistryParserC>("<products><product name=\"A\" version=\"1\"/><product"),
            (std::vector<std::string>{"A 1"}));
}

TEST(PackageRegistryReaders, BeaRegistry) {
  EXPECT_EQ(
      Records<BEARegistryParserC>(
          "<registry><product name=\"Before\"><release level=\"1\"/></product>"
          "<bea-product-information>"
          "<product name=\"Server\">"
          "<release level=\"10.3\" ServicePackLevel=\"2\" PatchLevel=\"0\" InstallDir=\"/bea/s\">"
          "<component name=\"Core\" version=\"10.3.2\" InstallDir=\"/bea/s/core\"/>"
          "<component name=\"NoVersion\"/>"
          "</release><component name=\"After\" version=\"1\"/>"
          "<release level=\"9.0\" Status=\"UNINSTALLED\"><component name=\"Gone\" version=\"9\"/>"
          "</release>"
          "<release level=\"8.1\"/>"
          "</product></bea-product-information></registry>"),
      (std::vector<std::string>{
          "Server 10.3.2.0 InstallLocation=/bea/s Publisher=Oracle Corporation",
          "Core 10.3.2 InstallLocation=/bea/s/core Publisher=Oracle Corporation",
          "Server 8.1 Publisher=Oracle Corporation"}));
}

// The tracker lists the types of PackageDatabaseTypes from the registries
// in the user's home; an unknown type adds nothing.
TEST(TrkTrackPkg, PackagesOfEachTypeBecomeEntities) {
  TempTreeC home("wy-home");
  home.WriteFile(".com.zerog.registry.xml",
                 "<products><product name=\"Alpha\" version=\"1.2\""
                 " last_modified=\"2019-04-01 10:20:30\"><vendor name=\"Acme\"/></product>"
                 "<product name=\"Plain\" version=\"3\" location=\"\"/></products>");
  // Semicolons and line ends both separate homes; the blanks around h1 and the empty entries after
  // it must not count as part of a home or as homes.
  home.WriteFile("bea/beahomelist", " " + home.Path("h1") + " ;;\n" + home.Path("h2") + "\n");
  home.WriteFile("h1/registry.xml",
                 "<bea-product-information><product name=\"S\"><release level=\"12\"/>"
                 "</product></bea-product-information>");
  home.WriteFile("h2/registry.xml",
                 "<bea-product-information><product name=\"T\"><release level=\"1\"/>"
                 "</product></bea-product-information>");
  ScopedEnvC homePath("HOMEPATH", home.Root().c_str());
  struct CaseT {
    const char* types;
    std::vector<std::string> packages;
  };
  // Used as a prefix that stops before the date, so the date's written form is left open. Evidence
  // is IA even where the option says "ia".
  const std::string alpha = "Package(Name=Alpha Evidence=IA Version=1.2 InstallDate=";
  const CaseT cases[] = {
      {"ia", {"Alpha", "Plain"}},
      {"IA,,BEA", {"Alpha", "Plain", "S", "T"}},
      {"Other", {}},
  };
  // Each case gets its own options and a new inventory, so packages of the case before cannot add
  // to its names.
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.types);
    ScanEnvironmentC environment({{&trk_opt::PackageDatabaseTypes, {c.types}}});
    RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
    {
      const RefPtrM<TrkTrackPkgC> tracker(new TrkTrackPkgC());
      // Also 0 for "Other" and for the empty type in "IA,,BEA": a type that cannot be listed does
      // not fail the tracker.
      EXPECT_EQ(tracker->Track(inventory.Get(), nullptr, nullptr), 0);
    }
    std::vector<std::string> names;
    for (TrkInventoryEntityC* child = inventory->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
      names.push_back(Attr(child, "Name"));
      const std::string described = Describe(child);
      if (names.back() == "Alpha") {
        EXPECT_EQ(described.rfind(alpha, 0), 0u) << described;
        EXPECT_NE(described.find("{Property(Name=Publisher Value=Acme)}"), std::string::npos);
      } else if (names.back() == "Plain") {
        // The record has no date, vendor or architecture and its location is empty, so neither an
        // InstallDate attribute nor a Property child may appear.
        EXPECT_EQ(described, "Package(Name=Plain Evidence=IA Version=3)");
      } else {
        EXPECT_NE(described.find("Evidence=BEA"), std::string::npos) << described;
      }
    }
    EXPECT_EQ(names, c.packages);
  }
}

// The lists and registry files of other installers may lie in folders
// another account can change (its own home, named in a home list): a root
// run reading them does not follow a link that account made on the way,
// to folders only root may read; links of root are followed.
TEST(TrkTrackPkg, ALinkOfAnotherAccountOnTheWayToARegistryIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of another account";
  constexpr uid_t kNobody = 65534;
  struct CaseT {
    const char* name;
    // Makes the way from the home to root's secret BEA home; root is the
    // test's folder.
    std::function<void(const TempTreeC& root)> make;
    std::vector<std::string> records;
  };
  const auto link = [](const std::string& target, const std::string& at, uid_t owner) {
    ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
    // lchown changes the link itself; chown would follow it and change the target's owner.
    ASSERT_EQ(lchown(at.c_str(), owner, owner), 0) << at;
  };
  const CaseT cases[] = {
      {"the home list behind a link of nobody",
       [&](const TempTreeC& root) {
         link(root.Path("secret/bea"), root.Path("home/bea"), kNobody);
       },
       {}},
      {"the home list behind a link of root",
       [&](const TempTreeC& root) { link(root.Path("secret/bea"), root.Path("home/bea"), 0); },
       {"Secret"}},
      {"a home named in the list that is a link of nobody in nobody's folder",
       [&](const TempTreeC& root) {
         // Here the home list is an ordinary file and only the home it names is a link, so the
         // check has to cover named homes as well as the way to the list.
         root.WriteFile("home/bea/beahomelist", root.Path("nobody/h") + "\n");
         link(root.Path("secret/home"), root.Path("nobody/h"), kNobody);
       },
       {}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    TempTreeC root("wy-links");
    ASSERT_EQ(chmod(root.Root().c_str(), 0755), 0);
    // Root's alone: a home list and the BEA home it names.
    root.WriteFile("secret/bea/beahomelist", root.Path("secret/home") + "\n");
    root.WriteFile("secret/home/registry.xml",
                   "<bea-product-information><product name=\"Secret\"><release level=\"1\"/>"
                   "</product></bea-product-information>");
    // With mode 0700 under root, nobody cannot enter this folder itself; a root run that followed
    // the link would read it on that account's behalf.
    ASSERT_EQ(chmod(root.Path("secret").c_str(), 0700), 0);
    root.MakeDirectory("home");
    ASSERT_EQ(chmod(root.Path("home").c_str(), 0755), 0);
    root.MakeDirectory("nobody");
    ASSERT_EQ(chown(root.Path("nobody").c_str(), kNobody, kNobody), 0);
    c.make(root);
    ScopedEnvC homePath("HOMEPATH", root.Path("home").c_str());
    PackageRecordListT records;
    // A link that is not followed still reads as success, with no records, so the names below
    // carry the verdict.
    EXPECT_EQ(ReadBEARegistries(&records, kPkgLocationHome), 0);
    std::vector<std::string> names;
    for (const auto& record : records) names.push_back(record->GetName().ToStdString());
    EXPECT_EQ(names, c.records);
  }
}

// A run as root reads no registry file at or below another account's FUSE
// mount, named by its own BEA home list or in an installer's default
// place: the mount's daemon could hold the run, and what it holds is that
// account's. The log names each path passed over. An account's run reads
// them.
TEST(TrkTrackPkg, ARunAsRootReadsNothingBelowAnotherAccountsFuseMount) {
  struct CaseT {
    const char* uid;
    std::vector<std::string> records;  // BEA, then IA
    size_t passedOver;
  };
  // Uid 0 gets OnC alone, and the files below the two mounts, Cloud's and Zed's, are reported. Uid
  // 1000 reads all three; Cloud comes before OnC although the home list names OnC's folder first.
  const CaseT cases[] = {
      {"0", {"OnC"}, 2},
      {"1000", {"Cloud", "OnC", "Zed"}, 0},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string("uid ") + c.uid);
    TempMachineFolderC folder;
    folder.Write("machine.ini", std::string("[drives]\nC = c\n[identity]\nuid = ") + c.uid + "\n");
    // The mount point is cloud and the home lies one folder further down, so a check of the named
    // folder alone would not find the mount.
    folder.Write("c/bea/beahomelist", "C:\\bea\\home;C:\\bea\\cloud\\deep\n");
    folder.Write("c/bea/home/registry.xml",
                 "<bea-product-information><product name=\"OnC\"><release level=\"1\"/>"
                 "</product></bea-product-information>");
    folder.Write("c/bea/cloud/deep/registry.xml",
                 "<bea-product-information><product name=\"Cloud\"><release level=\"1\"/>"
                 "</product></bea-product-information>");
    folder.Write("c/Program Files/Zero G Registry/.com.zerog.registry.xml",
                 "<products><product name=\"Zed\" version=\"1\"/></products>");
    // As the mount table names folders: resolved.
    char* real = realpath((folder.Path() + "/c").c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string drive = real;
    free(real);
    // Two mounts of uid 1000 lie inside the drive folder: one holds the named BEA home, the other
    // the default IA place. The mount table writes a blank as octal 040, so "Program Files" must
    // be unescaped before its path can match.
    folder.Write("proc/self/mountinfo",
                 "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                 "40 22 0:40 / " +
                     drive + "/bea/cloud rw - fuse.cloud cloud rw,user_id=1000,group_id=1000\n" +
                     "41 22 0:41 / " + drive +
                     "/Program\\040Files rw - fuse.cloud cloud rw,user_id=1000,group_id=1000\n");
    ScopedPlatformC platform(folder.Path());
    ScopedEnvC systemDrive("SystemDrive", nullptr);
    // A home that does not exist keeps the real user's registries out of the result.
    ScopedEnvC homePath("HOMEPATH", "/nonexistent-home");
    CapturedLogC log;
    PackageRecordListT bea;
    PackageRecordListT ia;
    EXPECT_EQ(ReadBEARegistries(&bea, kPkgLocationDefault), 0);
    EXPECT_EQ(ReadIARegistries(&ia, kPkgLocationDefault), 0);
    std::vector<std::string> names;
    for (const auto* list : {&bea, &ia}) {
      for (const auto& record : *list) names.push_back(record->GetName().ToStdString());
    }
    EXPECT_EQ(names, c.records);
    std::vector<std::string> passed;
    for (const auto& line : log.lines) {
      if (line.code == kTrkMsgNamedPathPassedOver) passed.push_back(line.text);
    }
    ASSERT_EQ(passed.size(), c.passedOver);
    if (!passed.empty()) {
      // The BEA read runs first, so entry 0 is Cloud's. The message names the file in drive form
      // and the mount by its resolved path.
      EXPECT_EQ(passed[0],
                "WARNING: 'C:\\bea\\cloud\\deep\\registry.xml' was passed over and not "
                "read: '" +
                    drive +
                    "/bea/cloud' is the FUSE mount (fuse.cloud) of uid 1000, which a "
                    "run as root does not enter: its daemon could hold the run in the "
                    "kernel past every stop");
    }
  }
}

// Without SystemDrive the BEA home list is looked for below C:\.
TEST(TrkTrackPkg, BeaHomeListBelowTheSystemDrive) {
  // The mapping C = c places the drive in the temporary folder, so the home C:\bea\home named in
  // the list is read from c/bea/home.
  TempMachineFolderC folder;
  folder.Write("machine.ini", "[drives]\nC = c\n");
  folder.Write("c/bea/beahomelist", "C:\\bea\\home\n");
  folder.Write("c/bea/home/registry.xml",
               "<bea-product-information><product name=\"OnC\"><release level=\"1\"/>"
               "</product></bea-product-information>");
  ScopedPlatformC platform(folder.Path());
  ScopedEnvC systemDrive("SystemDrive", nullptr);
  ScopedEnvC homePath("HOMEPATH", "/nonexistent-home");
  PackageRecordListT records;
  EXPECT_EQ(ReadBEARegistries(&records, kPkgListerMask), 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->GetName().ToStdString(), "OnC");
  // The record's own queries find it installed.
  EXPECT_EQ(records[0]->CheckInstalledVersion(false), 1);
  std::unique_ptr<PackageInfoC> newer = CreatePackageInfo(StringC::FromUtf8("bea"));
  newer->SetName(StringC::FromUtf8("OnC"));
  newer->SetVersion(StringC::FromUtf8("2"));
  // Version 2 is asked for while 1 is installed, which answers 4; the installed record itself gave
  // 1 above.
  EXPECT_EQ(newer->CheckInstalledVersion(false), 4);
  newer->SetName(StringC::FromUtf8("Missing"));
  // Only the name has changed: a product the registry does not hold answers 3.
  EXPECT_EQ(newer->CheckInstalledVersion(false), 3);
}

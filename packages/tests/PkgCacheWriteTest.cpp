// The package cache's writing operations: directory numbering and reuse,
// storing a description, preparing and committing an update (only the
// base name's prefix changes), the policy data and its lookup in the
// machine policy file, the catalogue's reorder, removal (a link inside a
// package directory goes, its target stays), refused "Directory" texts
// and the refusal of every writing operation while the cache is open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/context/WYContextC.h"
#include "os/status/StatusCodes.h"
#include "packages/cache/lod_PkgXmlDocC.h"
#include "packages/describe/osd_DocumentFactoryC.h"
#include "packages/describe/osd_Interfaces.h"
#include "packages/tests/PkgCacheTestSupport.h"
#include "platform/FileNameC.h"
#include "xml/XmlBinderC.h"

namespace {

using pkgcache::Catalogue;
using pkgcache::Description;

// Fixture for the tests below: it adds to the base's temporary cache a factory for descriptions
// and keeps what it loads. A test may therefore pass Load's result straight into a cache call
// without releasing it.
class PkgCacheWriteTest : public pkgcache::CacheTest {
 protected:
  // The destructor body runs before factory_ is destroyed and before the base's folder, context
  // and log go, so each document is released while what it came from still exists.
  ~PkgCacheWriteTest() override {
    for (osd_DocumentI* document : loaded_) factory_.Release(document);
  }

  // A description read from a file, as the agent has one.
  osd_DocumentI* Load(const std::string& name) {
    // The version is fixed at 2.0 while Description defaults to 1.0, so a test that finds
    // VERSION="2.0" in a package directory knows it sees the loaded description and not the one
    // stored before. The file lies in "in", outside the cache.
    const std::string path = tree_.WriteFile("in/" + name + ".osd", Description(name, "2.0"));
    osd_DocumentI* document = factory_.Load(path.c_str(), nullptr);
    // An ASSERT macro returns without a value and would not compile in a method that returns a
    // pointer, so a failed load is reported here and the test goes on.
    EXPECT_NE(document, nullptr);
    loaded_.push_back(document);
    return document;
  }

  // A record of the cache's package directory (which it does not make).
  lod_AppInfoC Record(const std::string& name, const std::string& directory) {
    lod_AppInfoValuesT values;
    values.packageName = name;
    values.directoryPath = tree_.Path("cache/" + directory);
    values.cacheName = KVXStringC("Public");
    return lod_AppInfoC(values);
  }

  // The catalogue's "Package" lines, attributes as written.
  std::vector<std::string> Lines() {
    // Reads the file on disk, so changes an open cache still holds in memory do not show. A line
    // runs from "<Package " through the next "/>", which means records must be closed that way and
    // their values must not contain "/>".
    std::vector<std::string> lines;
    const std::string text = tree_.ReadFile("cache/dir2pkg.xml");
    for (size_t at = text.find("<Package "); at != std::string::npos;
         at = text.find("<Package ", at + 1)) {
      lines.push_back(text.substr(at, text.find("/>", at) - at + 2));
    }
    return lines;
  }

  osd_DocumentFactoryC factory_;
  // Documents to hand back to factory_. One that a test loads without Load has to be added by
  // hand.
  std::vector<osd_DocumentI*> loaded_;
};

// Builds a catalogue line with the number padded to five digits, so 3 gives "pkg00003". The text
// in "more" follows the closing quote directly and must start with a space. The buffer of 16 holds
// "pkg", the longest int of 11 characters and the terminator.
std::string Package(const std::string& name, int number, const std::string& more = "") {
  char directory[16];
  std::snprintf(directory, sizeof directory, "pkg%05d", number);
  return "<Package Name=\"" + name + "\" Directory=\"" + directory + "\"" + more + "/>";
}

// The number is chosen by following the run 1, 2, 3 and so on through the numbers in the catalogue
// and taking the first one missing; the new record is placed at the matching spot and not simply
// at the end.
TEST_F(PkgCacheWriteTest, NewPackageTakesTheLowestNumberAboveTheRunFromOne) {
  struct CaseT {
    std::vector<int> numbers;
    const char* directory;
    // Place expected for the new record, counted from 0, both among the open cache's records and
    // among the lines of the saved file.
    size_t index;
  };
  // With 1, 2, 4 the run breaks at 3, and the record lands between 2 and 4 at index 2. With 2, 3
  // there is no 1, so it goes in front. A 0 and a repeated 1 do not break the run: 0, 1, 1, 2
  // still gives 3, after four records.
  const CaseT cases[] = {
      {{1, 2, 4}, "pkg00003", 2},
      {{2, 3}, "pkg00001", 0},
      {{0, 1, 1, 2}, "pkg00003", 4},
      {{}, "pkg00001", 0},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.numbers));
    std::vector<std::string> lines;
    for (const int number : c.numbers)
      lines.push_back(Package("P" + std::to_string(number), number));
    tree_.WriteFile("cache/dir2pkg.xml", Catalogue(lines));
    auto cache = Cache();
    ASSERT_TRUE(cache->Open());
    StringC directory;
    ASSERT_TRUE(cache->AddCatalogEntry(StringC("New"), StringC("new"), &directory));
    EXPECT_EQ(directory.ToStdString(), c.directory);
    const std::vector<std::string> records = Records(cache.get());
    // Stops the test before the index is used on a list that is too short.
    ASSERT_GT(records.size(), c.index);
    EXPECT_EQ(records[c.index], std::string("New@") + c.directory);
    EXPECT_TRUE(cache->IsDirty());
    // The entry is so far only in memory, as IsDirty shows. Lines reads the file, so the check of
    // the written line has to come after Close.
    cache->Close();
    // The catalog name is kept only when it is more than the name in
    // other letter case.
    EXPECT_EQ(Lines()[c.index].find("CatalogName"), std::string::npos);
  }
  // Adding an entry needs an open cache, the reverse of the package operations, which open the
  // catalogue themselves and refuse one that is open already.
  EXPECT_FALSE(Cache()->AddCatalogEntry(StringC("Closed"), StringC(), nullptr));
}

TEST_F(PkgCacheWriteTest, StoringReusesTheDirectoryOfTheSameName) {
  tree_.WriteFile("cache/dir2pkg.xml", Catalogue({Package("Other", 1)}));
  // The catalogue knows only number 1, so the new package gets 2 although that directory already
  // exists on disk. Leftover "tmp." files in it must go before the new description is stored,
  // while the "pkg." files stay.
  tree_.WriteFile("cache/pkg00002/tmp.stale", "old");
  tree_.WriteFile("cache/pkg00002/pkg.keep", "current");
  auto cache = Cache();
  osd_DocumentI* editor = Load("Editor");
  // The note becomes the record's catalogue name. It is kept because "Editor Suite" differs from
  // "Editor" by more than letter case.
  editor->SetNote("Editor Suite");
  lod_AppInfoC record;
  ASSERT_TRUE(cache->AddPackage(editor, &record));
  EXPECT_STREQ(record.GetPackageName(), "Editor");
  EXPECT_STREQ(record.GetCatalogName(), "Editor Suite");
  EXPECT_STREQ(record.GetName().CStr(), "Public");
  EXPECT_EQ(std::string(record.GetDirectoryPath()), pkgcache::Agent(tree_.Path("cache/pkg00002")));
  EXPECT_FALSE(tree_.Exists("cache/pkg00002/tmp.stale"));
  EXPECT_TRUE(tree_.Exists("cache/pkg00002/pkg.keep"));
  const std::string written = tree_.ReadFile("cache/pkg00002/tmp.osd");
  EXPECT_NE(written.find("<SOFTPKG NAME=\"Editor\" VERSION=\"2.0\">\r\n"), std::string::npos);
  // AddPackage opens the catalogue for its own work and must leave it closed, or the next writing
  // call would be refused.
  EXPECT_FALSE(cache->IsOpen());

  // The same name in other letters: same directory, no new record.
  ASSERT_TRUE(cache->AddPackage(Load("EDITOR"), &record));
  EXPECT_EQ(std::string(record.GetDirectoryPath()), pkgcache::Agent(tree_.Path("cache/pkg00002")));
  // The second store keeps the first spelling "Editor" and its catalogue name, although the
  // document named "EDITOR" had no note. Saving also writes out the -1 defaults of "Other", whose
  // line did not have these attributes.
  EXPECT_EQ(
      Lines(),
      (std::vector<std::string>{
          R"(<Package Name="Other" Directory="pkg00001" Precedence="-1" PolicyPriority="-1"/>)",
          R"(<Package Name="Editor" Directory="pkg00002" CatalogName="Editor Suite" Precedence="-1" PolicyPriority="-1"/>)"}));

  // A description without name stores nothing.
  const std::string nameless = tree_.WriteFile("in/nameless.osd", Description(""));
  osd_DocumentI* anonymous = factory_.Load(nameless.c_str(), nullptr);
  ASSERT_NE(anonymous, nullptr);
  loaded_.push_back(anonymous);
  EXPECT_FALSE(cache->AddPackage(anonymous, &record));
  EXPECT_FALSE(cache->RemovePackageOfDocument(anonymous));
  // One message for each of the two refused calls, the store and the removal.
  EXPECT_EQ(posted_.Codes(), (std::vector<uint32_t>{kMsgPkgCacheNoName, kMsgPkgCacheNoName}));
  EXPECT_EQ(Lines().size(), 2u);
}

// Follows one update through its two steps: PrepareUpdate copies the current "pkg." files to
// "tmp." names and stores the new description among them, then Commit renames them back over the
// current ones. The prefix may be replaced only in the last part of the path, which the folder
// names here put to the test.
TEST_F(PkgCacheWriteTest, UpdateIsPreparedAndCommittedInsideItsPackageDirectory) {
  // Folder names holding the prefixes are not rewritten.
  const std::string root = "tmp.store/pkg.cache";
  tree_.WriteFile(root + "/dir2pkg.xml", Catalogue({Package("Editor", 1)}));
  tree_.WriteFile(root + "/pkg00001/pkg.data", "version 1");
  tree_.WriteFile(root + "/pkg00001/pkg.osd", Description("Editor"));
  tree_.WriteFile(root + "/pkg00001/stg.left", "staged");
  tree_.WriteFile(root + "/pkg00001/pkg.folder/inner", "stays");
  auto cache = Cache(root);
  lod_AppInfoValuesT values;
  values.packageName = "Editor";
  values.directoryPath = tree_.Path(root + "/pkg00001");
  lod_AppInfoC record(values);

  // The data file is copied as it is, but tmp.osd comes from the given document and not from the
  // old pkg.osd, hence version 2.0. Only files are copied, so pkg.folder gets no "tmp." twin.
  ASSERT_TRUE(cache->PrepareUpdate(Load("Editor"), record));
  EXPECT_EQ(tree_.ReadFile(root + "/pkg00001/tmp.data"), "version 1");
  EXPECT_NE(tree_.ReadFile(root + "/pkg00001/tmp.osd").find("VERSION=\"2.0\""), std::string::npos);
  EXPECT_FALSE(tree_.Exists(root + "/pkg00001/tmp.folder"));
  // Plays the part of the update itself, changing the prepared copy between the two steps. Without
  // it the copy and the current file would be equal and the commit would prove nothing.
  tree_.WriteFile(root + "/pkg00001/tmp.data", "version 2");

  // Besides the renames, the commit clears the staged "stg." file left from before. Folders keep
  // their names and contents.
  ASSERT_TRUE(cache->Commit(&record));
  EXPECT_EQ(tree_.ReadFile(root + "/pkg00001/pkg.data"), "version 2");
  EXPECT_NE(tree_.ReadFile(root + "/pkg00001/pkg.osd").find("VERSION=\"2.0\""), std::string::npos);
  for (const char* gone : {"tmp.data", "tmp.osd", "stg.left"}) {
    EXPECT_FALSE(tree_.Exists(root + "/pkg00001/" + gone)) << gone;
  }
  EXPECT_EQ(tree_.ReadFile(root + "/pkg00001/pkg.folder/inner"), "stays");
  EXPECT_TRUE(posted_.Codes().empty());
}

// Runs the same prepare and commit under three sets of context flags, since the flags decide which
// prefixes are read, prepared and written.
TEST_F(PkgCacheWriteTest, PrefixesFollowTheContextFlags) {
  struct CaseT {
    const char* what;
    uint32_t flags;
    const char* current;    // the files an update starts from
    const char* prepared;   // what preparing makes of them
    const char* committed;  // what committing makes of those
    bool staging;           // the current files stay beside the staged ones
  };
  // By default pkg.data is copied to tmp.data and renamed back to pkg.data. When staging, tmp.data
  // becomes stg.data instead and pkg.data stays as it was. In base mode the names are base.data,
  // basetmp.data and base.data again.
  const CaseT cases[] = {
      {"default", kWYContextDefaultFlags, "pkg.", "tmp.", "pkg.", false},
      {"staging", kWYContextFlag1 | kWYContextFlag40, "pkg.", "tmp.", "stg.", true},
      {"base mode", kWYContextDefaultFlags | kWYContextFlag10, "base.", "basetmp.", "base.", false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    // Files left by the case before could satisfy this one's checks, for instance a pkg.data from
    // the default case, so each case starts with an empty cache folder.
    TempTreeC::RemoveTree(tree_.Path("cache"));
    tree_.WriteFile("cache/dir2pkg.xml", Catalogue({Package("Editor", 1)}));
    tree_.WriteFile(std::string("cache/pkg00001/") + c.current + "data", "current");
    tree_.WriteFile("cache/pkg00001/stg.old", "staged before");
    context_.Context()->SetFlags(c.flags);
    auto cache = Cache();
    lod_AppInfoC record = Record("Editor", "pkg00001");
    ASSERT_TRUE(cache->PrepareUpdate(Load("Editor"), record));
    EXPECT_EQ(tree_.ReadFile(std::string("cache/pkg00001/") + c.prepared + "data"), "current");
    EXPECT_TRUE(tree_.Exists(std::string("cache/pkg00001/") + c.prepared + "osd"));
    tree_.WriteFile(std::string("cache/pkg00001/") + c.prepared + "data", "next");
    ASSERT_TRUE(cache->Commit(&record));
    EXPECT_EQ(tree_.ReadFile(std::string("cache/pkg00001/") + c.committed + "data"), "next");
    EXPECT_TRUE(tree_.Exists(std::string("cache/pkg00001/") + c.committed + "osd"));
    EXPECT_FALSE(tree_.Exists(std::string("cache/pkg00001/") + c.prepared + "data"));
    // Staged files from before go in every mode: replaced when staging.
    EXPECT_FALSE(tree_.Exists("cache/pkg00001/stg.old"));
    if (c.staging) {
      EXPECT_EQ(tree_.ReadFile("cache/pkg00001/pkg.data"), "current");
    }
  }
  context_.Context()->SetFlags(kWYContextDefaultFlags);
}

// A failed rename makes Commit return false but does not stop it: the remaining files are still
// renamed, the policy data is recorded and the catalogue is sorted.
TEST_F(PkgCacheWriteTest, CommitWhoseRenameFailsStillRecordsAndReorders) {
  tree_.WriteFile("cache/dir2pkg.xml",
                  Catalogue({Package("Low", 2, R"( PolicyPriority="1")"), Package("Editor", 1)}));
  tree_.WriteFile("cache/pkg00001/tmp.data", "new");
  tree_.WriteFile("cache/pkg00001/tmp.more", "more");
  tree_.MakeDirectory("cache/pkg00001/pkg.data");  // a folder is no file to replace
  tree_.WriteFile("policy/placeholder", "");
  // Commit takes the policy data of the record from these variables of the context's environment.
  // "Install" ends up as InstallType, "yes" is written as "True", and Exclusive, which is not set,
  // comes out as "False".
  envtest::Put(context_.Environment(), "PolicyGuid", "{POLICY}");
  envtest::Put(context_.Environment(), "PolicyName", "Office");
  envtest::Put(context_.Environment(), "PackageObjectId", "OBJ-1");
  envtest::Put(context_.Environment(), "Install", "Silent");
  envtest::Put(context_.Environment(), "Removable", "yes");
  auto cache = Cache();
  // The policy file places OBJ-1 in its second group.
  const std::string policy = cache->GetPolicyFilePath().ToStdString();
  const std::string host = policy.substr(policy.rfind('\\') + 1);
  // The object is found without regard to letter case, obj-1 for OBJ-1. Its group is the second,
  // which gives PolicyPriority 2, and its own attribute gives Precedence 40.
  tree_.WriteFile("policy/" + host,
                  "<?xml version=\"1.0\"?>\r\n<Policies><G><E ObjectID=\"other\" Precedence=\"9\"/>"
                  "</G><G><E ObjectID=\"obj-1\" Precedence=\"40\"/></G></Policies>\r\n");
  lod_AppInfoC record = Record("editor", "pkg00001");
  EXPECT_FALSE(cache->Commit(&record));
  // Exactly one message, for tmp.data, which cannot replace the folder pkg.data. The rename of
  // tmp.more succeeds.
  EXPECT_EQ(posted_.Codes(), std::vector<uint32_t>{kMsgPkgCacheCannotRename});
  EXPECT_EQ(tree_.ReadFile("cache/pkg00001/pkg.more"), "more");
  EXPECT_FALSE(cache->IsOpen());
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // Priority 2 from the policy file's second group comes before 1.
  EXPECT_EQ(lines[0].rfind(R"(<Package Name="Editor" Directory="pkg00001")", 0), 0u) << lines[0];
  for (const char* part :
       {R"(PolicyName="Office")", R"(PolicyGuid="{POLICY}")", R"(PackageObjectId="OBJ-1")",
        R"(InstallType="Silent")", R"(Removable="True")", R"(Exclusive="False")",
        R"(Precedence="40")", R"(PolicyPriority="2")"}) {
    EXPECT_NE(lines[0].find(part), std::string::npos) << part << " in " << lines[0];
  }
}

// The lookup goes through the groups in order and lets a later match replace an earlier one, until
// a match has no precedence.
TEST_F(PkgCacheWriteTest, PolicyLookupTakesTheLastMatchUntilOneWithoutPrecedence) {
  struct CaseT {
    const char* what;
    const char* groups;
    const char* precedence;
    // Number of the group the match was found in, counted from 1, or 0 when there is none.
    int32_t position;
  };
  // Empty groups count too: in the second case the last match lies behind an empty group and has
  // position 3. In the third, the match without precedence in group 2 ends the search, so group
  // 1's values stand and group 3 is not reached. A file that breaks off gives no result at all,
  // even though its first group holds a complete match.
  const CaseT cases[] = {
      {"second group",
       R"(<G><E ObjectID="x" Precedence="1"/></G><G><E ObjectID="Obj" Precedence="40"/></G>)", "40",
       2},
      {"last match wins",
       R"(<G><E ObjectID="obj" Precedence="10"/></G><G/><G><E ObjectID="OBJ" Precedence="30"/></G>)",
       "30", 3},
      {"a match without precedence ends it",
       R"(<G><E ObjectID="obj" Precedence="10"/></G><G><E ObjectID="obj"/></G><G><E ObjectID="obj" Precedence="30"/></G>)",
       "10", 1},
      {"entity in the value", R"(<G><E ObjectID="&#79;bj" Precedence="a&amp;b"/></G>)", "a&b", 1},
      {"no match", R"(<G><E ObjectID="other" Precedence="10"/></G>)", "-1", 0},
      {"cut short", R"(<G><E ObjectID="obj" Precedence="5"/></G><G><E ObjectID="ob)", "-1", 0},
  };
  auto cache = Cache();
  const std::string policy = cache->GetPolicyFilePath().ToStdString();
  const std::string name = policy.substr(policy.rfind('\\') + 1);
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    tree_.WriteFile("policy/" + name,
                    std::string("<?xml version=\"1.0\"?>\r\n<P>") + c.groups + "</P>\r\n");
    StringC precedence;
    // Starts at a value no case expects, so a 0 shows that the lookup itself set it.
    int32_t position = -1;
    cache->LookupPolicyEntry(StringC("OBJ"), &precedence, &position);
    EXPECT_EQ(precedence.ToStdString(), c.precedence);
    EXPECT_EQ(position, c.position);
  }
  // The file is named after the computer, in lower case, in the machine
  // policy folder.
  EXPECT_EQ(policy.substr(0, policy.rfind('\\')), tree_.Path("policy"));
  EXPECT_EQ(name.substr(name.size() - 4), ".npl");
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  EXPECT_EQ(name, lower);
}

// The package is found by name alone, in any letter case, and each record of that name is changed,
// here the first and the third.
TEST_F(PkgCacheWriteTest, RecordsOfThePackageAreUpdatedWithoutPolicyFile) {
  tree_.WriteFile("cache/dir2pkg.xml", Catalogue({Package("Editor", 1, R"( Precedence="3")"),
                                                  Package("Other", 2), Package("EDITOR", 3)}));
  lod_AppInfoValuesT values;
  values.packageName = "editor";
  values.installDate = StringC("2024-01-01T00:00:00");
  values.policyGuid = StringC("{G}");
  values.objectId = StringC("OBJ");
  values.exclusive = true;
  lod_AppInfoC record(values);
  auto cache = Cache();
  ASSERT_TRUE(cache->UpdatePackageRecords(&record));
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  for (size_t i : {0u, 2u}) {
    EXPECT_NE(lines[i].find(R"(InstallDate="2024-01-01T00:00:00" PolicyGuid="{G}")"
                            R"( PackageObjectId="OBJ" Exclusive="True" Removable="False")"
                            R"( PolicyInstalled="False")"),
              std::string::npos)
        << lines[i];
    // With no policy file the lookup finds no group, so the priority becomes 0. The precedence of
    // 3 that the first record already had is kept and not overwritten with -1.
    EXPECT_NE(lines[i].find(R"(PolicyPriority="0")"), std::string::npos) << lines[i];
  }
  EXPECT_NE(lines[0].find(R"(Precedence="3")"), std::string::npos);
  // The other record gains only the written defaults. Its place also shows that this call does not
  // sort: by priority, -1 would come after the 0 of the third record.
  EXPECT_EQ(lines[1],
            R"(<Package Name="Other" Directory="pkg00002" Precedence="-1" PolicyPriority="-1"/>)");

  lod_AppInfoC unknown = Record("Unknown", "pkg00009");
  EXPECT_FALSE(cache->UpdatePackageRecords(&unknown));
  EXPECT_EQ(log_.Count(kMsgPkgCacheFinalizeNotFound), 1);
}

// Records are sorted by falling priority, then by falling precedence, and those without these
// attributes come last. A file that is not a complete catalogue must be left byte for byte as it
// was.
TEST_F(PkgCacheWriteTest, ReorderWritesOnlyACatalogueReadWhole) {
  const std::string sorted = Catalogue(
      {R"(<Package Name="P5" PolicyPriority="5" Precedence="-1"/>)",
       R"(<Package Name="P2a" PolicyPriority="2" Precedence="7"/>)",
       R"(<Package Name="P2b" PolicyPriority="2" Precedence="3"/>)",
       R"(<Package Name="Pm" PolicyPriority="-1" Precedence="-1"/>)", R"(<Package Name="Bare"/>)"});
  const std::string shuffled = Catalogue(
      {R"(<Package Name="Bare"/>)", R"(<Package Name="P2b" PolicyPriority="2" Precedence="3"/>)",
       R"(<Package Name="Pm" PolicyPriority="-1" Precedence="-1"/>)",
       R"(<Package Name="P5" PolicyPriority="5" Precedence="-1"/>)",
       R"(<Package Name="P2a" PolicyPriority="2" Precedence="7"/>)"});
  const FileNameC path(StringC(tree_.Path("dir2pkg.xml").c_str()));
  tree_.WriteFile("dir2pkg.xml", shuffled);
  ASSERT_TRUE(lod_ReorderCatalogueFile(path));
  std::vector<std::string> names;
  const std::string text = tree_.ReadFile("dir2pkg.xml");
  for (size_t at = text.find("Name=\""); at != std::string::npos;
       at = text.find("Name=\"", at + 1)) {
    // Skips the six characters of Name=" and takes the text up to the closing quote.
    names.push_back(text.substr(at + 6, text.find('"', at + 6) - at - 6));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"P5", "P2a", "P2b", "Pm", "Bare"}));
  for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
    ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a line without CR LF in " << text;
  }

  // Thirty characters are the closing tag with its line end, 19, and 11 more, so the text breaks
  // off inside the last record's Precedence attribute.
  const std::string cut = shuffled.substr(0, shuffled.size() - 30);
  // This one is well-formed but has another root element. Its second record has the higher
  // priority, so a sort done by mistake would change the file.
  const std::string other =
      "<?xml version=\"1.0\"?>\r\n<Other><Package Name=\"B\"/><Package Name=\"A\" "
      "PolicyPriority=\"1\"/></Other>\r\n";
  for (const std::string* content : {&cut, &other}) {
    tree_.WriteFile("dir2pkg.xml", *content);
    EXPECT_FALSE(lod_ReorderCatalogueFile(path));
    EXPECT_EQ(tree_.ReadFile("dir2pkg.xml"), *content);
  }
  TempTreeC::RemoveTree(tree_.Path("dir2pkg.xml"));
  EXPECT_FALSE(lod_ReorderCatalogueFile(path));
  EXPECT_FALSE(tree_.Exists("dir2pkg.xml"));
  // A catalogue its reader may not read.
  ASSERT_EQ(chmod(tree_.Root().c_str(), 0777), 0);
  tree_.WriteFile("dir2pkg.xml", shuffled);
  ASSERT_EQ(chmod(tree_.Path("dir2pkg.xml").c_str(), 0600), 0);
  // Root may read a file whatever its mode says, so as root the call has to run in a child under
  // another user. The child returns the result as a number, and 0 stands for false.
  if (geteuid() == 0) {
    EXPECT_EQ(
        RunInChild([] {}, [&] { return static_cast<int32_t>(lod_ReorderCatalogueFile(path)); },
                   true, RLIM_INFINITY),
        0);
  } else {
    // Without root the owner's own read permission is taken away while writing stays allowed. It
    // is given back afterwards because the comparison below has to read the file.
    ASSERT_EQ(chmod(tree_.Path("dir2pkg.xml").c_str(), 0200), 0);
    EXPECT_FALSE(lod_ReorderCatalogueFile(path));
    ASSERT_EQ(chmod(tree_.Path("dir2pkg.xml").c_str(), 0600), 0);
  }
  EXPECT_EQ(tree_.ReadFile("dir2pkg.xml"), shuffled);
}

// Every value of each record of the catalogue file as the cache reads it,
// one text a record in file order; {"unreadable"} when it does not read.
std::vector<std::string> CatalogueRecords(const std::string& path) {
  lod_PackageTypeHandlerC handler;
  XmlDocumentI* document = nullptr;
  const FileNameC name(StringC(path.c_str()));
  if (LoadXmlDocument(&name, &handler, true, &document, nullptr, nullptr) != 0) {
    return {"unreadable"};
  }
  // Takes ownership before the cast is checked, so the document is freed on the early return as
  // well.
  const std::unique_ptr<XmlDocumentI> owned(document);
  auto* catalogue = dynamic_cast<lod_PkgXmlDocC*>(document);
  if (catalogue == nullptr) return {"unreadable"};
  std::vector<std::string> records;
  for (uint32_t i = 0; i < catalogue->GetChildCount(); ++i) {
    std::string record;
    for (int attr = 0; attr < lod_XmlPkgC::kAttrCount; ++attr) {
      const char* value = catalogue->RecordAt(i)->Get(static_cast<lod_PkgAttrE>(attr)).ToUtf8();
      // Values are joined with "|" in attribute order. A missing value is written as empty text,
      // so missing and empty cannot be told apart here.
      record += std::string(attr > 0 ? "|" : "") + (value != nullptr ? value : "");
    }
    records.push_back(record);
  }
  return records;
}

// Catalogues written by hand in the forms XML allows: after the reorder
// the cache reads the same records, value for value, in priority order. A
// catalogue whose sorted text would not read back the same (an internal
// subset the small library does not keep) is left as it is, and the log
// says why.
TEST_F(PkgCacheWriteTest, ReorderKeepsEveryRecordOfHandWrittenCatalogues) {
  // In the case with end tags, B and C share priority 4, so C comes first by its precedence of 2
  // against 1 and A follows, giving 2, 1, 0. In the last case the priorities would ask for 1, 0,
  // but the file is refused and the order stays 0, 1.
  const struct {
    const char* name;
    std::string text;
    std::vector<int> order;  // the records' places in the file, after the reorder
    bool written;
  } kCases[] = {
      {"line breaks and tabs inside tags",
       "<?xml version=\"1.0\"?>\n<CachedPackages\n\tVersion=\"1.0\">\n"
       "<Package\nName=\"Editor\"\n\tDirectory=\"pkg00001\"\tInstallDate=\"20240101T120000\"\n"
       "  Precedence=\"0\" PolicyPriority=\"1\"/>\n"
       "<Package\tName=\"Viewer\"\tDirectory=\"pkg00002\" CatalogName=\"Tools\"\n"
       "\tPrecedence=\"0\"\tPolicyPriority\n=\n\"2\"\n/>\n</CachedPackages>\n",
       {1, 0},
       true},
      {"'>' and '/>' in values",
       "<?xml version=\"1.0\"?>\n<CachedPackages Version=\"1.0\">\n"
       "<Package Name=\"a/>b\" Directory=\"pkg00001\" CatalogName=\"x > y\" Precedence=\"0\" "
       "PolicyPriority=\"1\"/>\n"
       "<Package Name=\"c\" Directory=\"pkg00002\" PolicyGuid=\"{1}/>\" Precedence=\"0\" "
       "PolicyPriority=\"3\"/>\n"
       "</CachedPackages>\n",
       {1, 0},
       true},
      {"single quotes",
       "<?xml version='1.0'?>\n<CachedPackages Version='1.0'>\n"
       "<Package Name='Quoted \"one\"' Directory='pkg00001' Precedence='0' PolicyPriority='1'/>\n"
       "<Package Name = 'Two' Directory = \"pkg00002\" InstallDate='x&amp;y' Precedence='0' "
       "PolicyPriority = '5' />\n"
       "</CachedPackages>\n",
       {1, 0},
       true},
      {"CR LF, and records with an end tag",
       "<?xml version=\"1.0\"?>\r\n<CachedPackages Version=\"1.0\">\r\n"
       "\t<Package Name=\"A\" Directory=\"pkg00001\" Precedence=\"0\" PolicyPriority=\"1\">"
       "</Package>\r\n"
       "\t<Package\r\n\t\tName=\"B\"\r\n\t\tDirectory=\"pkg00002\"\r\n\t\tPrecedence=\"1\"\r\n"
       "\t\tPolicyPriority=\"4\">\r\n\t</Package>\r\n\t<!-- a comment -->\r\n"
       "\t<Package Name=\"C\" Directory=\"pkg00003\" Precedence=\"2\" PolicyPriority=\"4\"/>\r\n"
       "</CachedPackages>\r\n",
       {2, 1, 0},
       true},
      {"an internal subset",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE CachedPackages [\n"
       "<!ATTLIST Package CatalogName CDATA \"Default\">\n]>\n"
       "<CachedPackages Version=\"1.0\">\n"
       "<Package Name=\"A\" Directory=\"pkg00001\" Precedence=\"0\" PolicyPriority=\"1\"/>\n"
       "<Package Name=\"B\" Directory=\"pkg00002\" Precedence=\"0\" PolicyPriority=\"2\"/>\n"
       "</CachedPackages>\n",
       {0, 1},
       false},
  };
  const FileNameC path(StringC(tree_.Path("dir2pkg.xml").c_str()));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = tree_.WriteFile("dir2pkg.xml", c.text);
    // The expected result is built from what the cache reads before the sort, so the test compares
    // two readings and does not depend on how the text is quoted or spaced.
    const std::vector<std::string> before = CatalogueRecords(file);
    // Each case has at least two records, so the single entry "unreadable" fails here too, and the
    // message then shows it.
    ASSERT_EQ(before.size(), c.order.size()) << (before.empty() ? "" : before[0]);
    // The log collects over the whole test, so the message is checked as a difference of one and
    // not as a total.
    const int logged = log_.Count(kMsgPkgCacheReorderMismatch);
    EXPECT_EQ(lod_ReorderCatalogueFile(path), c.written);
    std::vector<std::string> expected;
    for (const int place : c.order) expected.push_back(before[static_cast<size_t>(place)]);
    EXPECT_EQ(CatalogueRecords(file), expected);
    if (!c.written) {
      EXPECT_EQ(tree_.ReadFile("dir2pkg.xml"), c.text);
      EXPECT_EQ(log_.Count(kMsgPkgCacheReorderMismatch), logged + 1);
    }
  }
}

TEST_F(PkgCacheWriteTest, RemovalDeletesTheDirectoryButNoLinkTarget) {
  tree_.WriteFile("outside/file", "keep");
  tree_.WriteFile("outside/folder/inner", "keep");
  tree_.WriteFile("cache/dir2pkg.xml", Catalogue({Package("Editor", 1), Package("Other", 2)}));
  tree_.WriteFile("cache/pkg00001/pkg.data", "x");
  tree_.WriteFile("cache/pkg00001/sub/pkg.more", "y");
  // One link points to a file from the package directory itself, the other to a folder from a
  // subfolder, so a removal that walks down the tree meets both kinds. Following the second would
  // delete outside/folder/inner.
  ASSERT_EQ(
      symlink(tree_.Path("outside/file").c_str(), tree_.Path("cache/pkg00001/to-file").c_str()), 0);
  ASSERT_EQ(symlink(tree_.Path("outside/folder").c_str(),
                    tree_.Path("cache/pkg00001/sub/to-folder").c_str()),
            0);
  auto cache = Cache();
  EXPECT_TRUE(cache->RemovePackage("EDITOR"));
  EXPECT_FALSE(tree_.Exists("cache/pkg00001"));
  EXPECT_EQ(tree_.ReadFile("outside/file"), "keep");
  EXPECT_EQ(tree_.ReadFile("outside/folder/inner"), "keep");
  EXPECT_EQ(OpenRecords(), std::vector<std::string>{"Other@pkg00002"});
  // The record is gone after the first removal, so a second one has nothing to find and returns
  // false.
  EXPECT_FALSE(cache->RemovePackage("Editor"));
  // Only the description's name has to match. The directory pkg00002 was not created on disk, and
  // the removal still succeeds.
  EXPECT_TRUE(cache->RemovePackageOfDocument(Load("Other")));
  EXPECT_EQ(OpenRecords(), std::vector<std::string>{});
}

TEST_F(PkgCacheWriteTest, DirectoryTextsOutsideTheCacheAreRefusedEverywhere) {
  tree_.WriteFile("x/victim", "keep");
  // On Linux this is a single folder whose name contains a backslash, while in the agent's paths
  // the backslash separates folders. The text is refused although such a folder really exists in
  // the cache.
  tree_.WriteFile("cache/a\\b/victim", "keep");
  const std::string absolute = tree_.Path("x");
  // The texts name the cache's parent, a folder beside the cache, a name with a separator in it
  // and an absolute path.
  const std::vector<std::string> directories = {"..", "../x", "a\\b", absolute};
  std::vector<std::string> lines;
  for (size_t i = 0; i < directories.size(); ++i) {
    lines.push_back("<Package Name=\"P" + std::to_string(i) + "\" Directory=\"" + directories[i] +
                    "\"/>");
  }
  tree_.WriteFile("cache/dir2pkg.xml", Catalogue(lines));
  auto cache = Cache();
  for (size_t i = 0; i < directories.size(); ++i) {
    SCOPED_TRACE(directories[i]);
    const std::string name = "P" + std::to_string(i);
    lod_AppInfoC stored;
    EXPECT_FALSE(cache->AddPackage(Load(name), &stored));
    // A record that names a folder outside the cache.
    lod_AppInfoValuesT values;
    values.packageName = name;
    // The absolute text is used as it is; the others are put below the cache folder, so that
    // "../x" leads out of it again.
    values.directoryPath =
        directories[i][0] == '/' ? directories[i] : tree_.Path("cache/" + directories[i]);
    lod_AppInfoC outside(values);
    EXPECT_FALSE(cache->PrepareUpdate(Load(name), outside));
    EXPECT_FALSE(cache->Commit(&outside));
    // The record goes, nothing on disk does.
    EXPECT_TRUE(cache->RemovePackage(name.c_str()));
  }
  EXPECT_EQ(tree_.ReadFile("x/victim"), "keep");
  EXPECT_EQ(tree_.ReadFile("cache/a\\b/victim"), "keep");
  EXPECT_TRUE(tree_.Exists("cache"));
  // A description stored under "../x" would appear here, and one stored under ".." would appear in
  // the root of the temporary folder, which the next check covers.
  EXPECT_FALSE(tree_.Exists("x/tmp.osd"));
  EXPECT_FALSE(tree_.Exists("tmp.osd"));
  // Four texts times three refused calls, storing, preparing and committing, make 12 messages. The
  // check allows more.
  EXPECT_GE(log_.Count(kMsgPkgCacheBadDirectory), 12) << log_.All();
}

TEST_F(PkgCacheWriteTest, EveryWritingOperationRefusesAnOpenCache) {
  tree_.WriteFile("cache/dir2pkg.xml", Catalogue({Package("Editor", 1)}));
  // A commit that went through would rename this file, so finding it at the end shows that none
  // did.
  tree_.WriteFile("cache/pkg00001/tmp.data", "new");
  const std::string before = tree_.ReadFile("cache/dir2pkg.xml");
  auto cache = Cache();
  ASSERT_TRUE(cache->Open());
  lod_AppInfoC record = Record("Editor", "pkg00001");
  osd_DocumentI* editor = Load("Editor");
  // Each call below needs the catalogue closed and must fail before it changes the file, the
  // package directory or the records of the open cache. The cache must also still be open
  // afterwards.
  EXPECT_FALSE(cache->AddPackage(editor, &record));
  EXPECT_FALSE(cache->PrepareUpdate(editor, record));
  EXPECT_FALSE(cache->Commit(&record));
  EXPECT_FALSE(cache->RemovePackage("Editor"));
  EXPECT_FALSE(cache->RemovePackageOfDocument(editor));
  EXPECT_FALSE(cache->UpdatePackageRecords(&record));
  EXPECT_TRUE(cache->IsOpen());
  EXPECT_EQ(Records(cache.get()), std::vector<std::string>{"Editor@pkg00001"});
  cache->Close();
  // Compared after Close, since closing is when pending changes would reach the file.
  EXPECT_EQ(tree_.ReadFile("cache/dir2pkg.xml"), before);
  EXPECT_TRUE(tree_.Exists("cache/pkg00001/tmp.data"));
}

}  // namespace

// The package record: a default record, the description read on demand and
// kept only when it names the record's package, the reasons given when it
// cannot be read, copies that read their own description, and the install
// date taken once from the package directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "foundation/context/WYContextC.h"
#include "foundation/ui/ngq_InteractionManagerC.h"
#include "packages/cache/lod_AppInfoC.h"
#include "packages/describe/osd_Interfaces.h"
#include "tests/support/TempTreeC.h"

namespace {

std::string Description(const std::string& name, const std::string& extra = "") {
  return "<?xml version=\"1.0\"?>\r\n<SOFTPKG NAME=\"" + name + "\" VERSION=\"2.5\"" + extra +
         ">\r\n  <TITLE>The Editor</TITLE>\r\n"
         "  <Tessvale:Property NAME=\"Channel\">stable</Tessvale:Property>\r\n"
         "  <Tessvale:Property NAME=\"Owner\">IT</Tessvale:Property>\r\n"
         "  <Tessvale:Property NAME=\"channel\">later</Tessvale:Property>\r\n"
         "</SOFTPKG>\r\n";
}

lod_AppInfoC Record(const TempTreeC& tree, const char* name, const char* directory) {
  lod_AppInfoValuesT values;
  if (name != nullptr) values.packageName = name;
  if (directory != nullptr) values.directoryPath = tree.Path(directory);
  values.cacheName = KVXStringC("Public");
  return lod_AppInfoC(values);
}

std::string Symbols(lod_AppInfoC& record) {
  std::unique_ptr<StringMapC> symbols = record.GetSymbols();
  if (!symbols) return "null";
  std::string out;
  for (const char* key : {"channel", "OWNER", "Vendor"}) {
    const StringC* value = symbols->Lookup(StringC(key));
    out += std::string(key) + "=" + (value != nullptr ? value->ToStdString() : "-") + " ";
  }
  return out;
}

TEST(AppInfoTest, DefaultRecordIsEmptyOfTypeApplication) {
  lod_AppInfoC record;
  EXPECT_STREQ(record.GetType().CStr(), "Application");
  EXPECT_TRUE(record.GetName().IsEmpty());
  EXPECT_EQ(record.GetPackageName(), nullptr);
  EXPECT_EQ(record.GetDirectoryPath(), nullptr);
  EXPECT_EQ(record.GetCatalogOrPackageName(), nullptr);
  EXPECT_TRUE(record.GetVersion().IsEmpty());
  EXPECT_EQ(record.GetSymbols(), nullptr);
  EXPECT_TRUE(record.GetInstallDate().IsEmpty());
  EXPECT_FALSE(record.IsExclusive() || record.IsRemovable() || record.IsPolicyInstalled() ||
               record.IsSelfUpdate() || record.IsSelfPatch());
  // A record made from values has no type.
  lod_AppInfoValuesT values;
  values.packageName = "Editor";
  values.catalogName = "Editor Suite";
  lod_AppInfoC made(values);
  EXPECT_TRUE(made.GetType().IsEmpty());
  EXPECT_STREQ(made.GetCatalogOrPackageName(), "Editor Suite");
  values.catalogName.reset();
  EXPECT_STREQ(lod_AppInfoC(values).GetCatalogOrPackageName(), "Editor");
}

TEST(AppInfoTest, DescriptionIsKeptOnlyWhenItNamesThePackage) {
  struct CaseT {
    const char* what;
    const char* file;  // null: no description file
    const char* recordName;
    const char* version;
    const char* symbols;
  };
  const CaseT cases[] = {
      {"same name ignoring case", "EDITOR", "editor", "2.5", "channel=stable OWNER=IT Vendor=- "},
      {"another package's description", "Viewer", "editor", "", "null"},
      {"no description file", nullptr, "editor", "", "null"},
      {"a record without name reads nothing", "Editor", nullptr, "", "null"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    TempTreeC tree;
    tree.MakeDirectory("pkg00001");
    if (c.file != nullptr) tree.WriteFile("pkg00001/pkg.osd", Description(c.file));
    lod_AppInfoC record = Record(tree, c.recordName, "pkg00001");
    EXPECT_STREQ(record.GetVersion().CStr(), c.version);
    EXPECT_STREQ(record.GetTitle().CStr(), *c.version != 0 ? "The Editor" : "");
    EXPECT_EQ(Symbols(record), c.symbols);
    std::optional<std::string> error;
    EXPECT_EQ(record.GetDocument(&error, nullptr) != nullptr, *c.version != 0);
    EXPECT_EQ(error.has_value(), *c.version == 0);
  }
}

TEST(AppInfoTest, UnreadableDescriptionGivesTheReason) {
  TempTreeC tree;
  tree.MakeDirectory("pkg00001");
  lod_AppInfoC record = Record(tree, "Editor", "pkg00001");
  std::string path = tree.Path("pkg00001/pkg.osd");
  std::replace(path.begin(), path.end(), '/', '\\');
  const std::string reason = "The file \"" + path + "\" does not exist";
  std::optional<std::string> error;
  EXPECT_EQ(record.GetDocument(&error, nullptr), nullptr);
  EXPECT_EQ(error, reason);
  ngq_InteractionManagerC manager;
  EXPECT_EQ(record.GetDocument(&error, &manager), nullptr);
  EXPECT_EQ(error, "Cannot open the catalog\n\"" + reason + "\"");
  // Written later, it is read on the next request.
  tree.WriteFile("pkg00001/pkg.osd", Description("Editor"));
  EXPECT_NE(record.GetDocument(&error, &manager), nullptr);
  EXPECT_FALSE(error.has_value());
}

TEST(AppInfoTest, FlagsComeFromTheDescriptionAndCopiesReadTheirOwn) {
  TempTreeC tree;
  tree.MakeDirectory("pkg00001");
  tree.WriteFile("pkg00001/pkg.osd", Description("Editor", " SELFUPDATE=\"yes\" SELFPATCH=\"no\""));
  lod_AppInfoC record = Record(tree, "Editor", "pkg00001");
  EXPECT_FALSE(record.IsSelfUpdate());
  osd_DocumentI* original = record.GetDocument(nullptr, nullptr);
  ASSERT_NE(original, nullptr);
  EXPECT_TRUE(record.IsSelfUpdate());
  EXPECT_TRUE(record.IsSelfPatch());

  lod_AppInfoC copy(record);
  EXPECT_STREQ(copy.GetName().CStr(), "Public");
  EXPECT_STREQ(copy.GetPackageName(), "Editor");
  osd_DocumentI* copied = copy.GetDocument(nullptr, nullptr);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, original);
  // The source's description goes; the copy's stays readable.
  record.UnloadDocument();
  EXPECT_STREQ(copy.GetVersion().CStr(), "2.5");

  lod_AppInfoC assigned;
  (void)assigned.GetDocument(nullptr, nullptr);
  assigned = copy;
  EXPECT_TRUE(assigned.GetType().IsEmpty());
  EXPECT_STREQ(assigned.GetVersion().CStr(), "2.5");
  EXPECT_NE(assigned.GetDocument(nullptr, nullptr), copied);
}

TEST(AppInfoTest, DescriptionPrefixFollowsTheContextFlags) {
  struct CaseT {
    uint32_t flags;
    const char* prefix;
  };
  const CaseT cases[] = {
      {kWYContextDefaultFlags, "pkg"},
      {kWYContextDefaultFlags | kWYContextFlag10, "base"},
      {kWYContextFlag1 | kWYContextFlag40, "stg"},
      {kWYContextFlag1 | kWYContextFlag40 | kWYContextFlag4, "stg"},
      {kWYContextFlag1, "pkg"},
  };
  for (const CaseT& c : cases) {
    EXPECT_EQ(lod_DescriptionPrefix(c.flags).ToStdString(), c.prefix) << std::hex << c.flags;
  }
}

TEST(AppInfoTest, InstallDateComesOnceFromTheDirectory) {
  TempTreeC tree;
  tree.MakeDirectory("pkg00001");
  lod_AppInfoValuesT values;
  values.directoryPath = tree.Path("pkg00001");
  values.installDate = StringC("2024-01-01T12:00:00");
  EXPECT_EQ(lod_AppInfoC(values).GetInstallDate().ToStdString(), "2024-01-01T12:00:00");

  values.installDate = StringC();
  lod_AppInfoC record(values);
  const std::string found = record.GetInstallDate().ToStdString();
  if (found.empty()) GTEST_SKIP() << "the file system records no creation time";
  // Local date and time of today, without zone: yyyymmddThhmmss.
  char today[64];
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  std::snprintf(today, sizeof today, "%04d%02d%02dT", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  EXPECT_EQ(found.substr(0, 9), today);
  EXPECT_EQ(found.size(), 15u) << found;
  // Kept once found, even when the directory goes.
  TempTreeC::RemoveTree(tree.Path("pkg00001"));
  EXPECT_EQ(record.GetInstallDate().ToStdString(), found);
  // Without a directory path there is none.
  EXPECT_TRUE(lod_AppInfoC(lod_AppInfoValuesT()).GetInstallDate().IsEmpty());
}

}  // namespace

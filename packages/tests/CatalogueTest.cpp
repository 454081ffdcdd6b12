// The package cache's catalogue: records keep exactly their 19 attributes
// in order with "-1" defaults, a loaded file keeps only "Package" records
// below the root and version "1.0", the write-back drops what the cache
// does not know, and the document's insert and remove keep order and
// refuse what they cannot do.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "os/status/StatusCodes.h"
#include "packages/cache/lod_PkgXmlDocC.h"
#include "packages/cache/lod_TextCatalogue.h"
#include "platform/FileNameC.h"
#include "tests/support/TempTreeC.h"
#include "xml/XmlBinderC.h"
#include "xml/XmlOutputStreamC.h"

namespace {

std::unique_ptr<lod_PkgXmlDocC> LoadCatalogue(const std::string& path, int32_t* status) {
  lod_PackageTypeHandlerC handler;
  XmlDocumentI* document = nullptr;
  FileNameC name(StringC(path.c_str()));
  *status = LoadXmlDocument(&name, &handler, false, &document, nullptr, nullptr);
  auto* catalogue = dynamic_cast<lod_PkgXmlDocC*>(document);
  if (document != nullptr && catalogue == nullptr) delete document;
  return std::unique_ptr<lod_PkgXmlDocC>(catalogue);
}

std::string SaveCatalogue(const TempTreeC& tree, lod_PkgXmlDocC* catalogue) {
  FileNameC name(StringC(tree.Path("dir2pkg.xml").c_str()));
  EXPECT_EQ(SaveXmlDocument(&name, catalogue), 0);
  return tree.ReadFile("dir2pkg.xml");
}

// The "Package" lines of a written catalogue, without leading blanks.
std::vector<std::string> PackageLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line.compare(first, 8, "<Package") == 0) {
      lines.push_back(line.substr(first));
    }
    start = end + 1;
  }
  return lines;
}

std::string Utf8(const StringC& text) { return text.ToStdString(); }

TEST(CatalogueRecordTest, WritesOnlyItsNonEmptyAttributesInTableOrder) {
  struct CaseT {
    const char* what;
    std::vector<std::pair<const char*, const char*>> attributes;
    const char* written;
  };
  const CaseT cases[] = {
      {"name and directory only get the -1 defaults",
       {{"Directory", "pkg00001"}, {"Name", "Editor"}},
       R"(<Package Name="Editor" Directory="pkg00001" Precedence="-1" PolicyPriority="-1"/>)"},
      {"set values replace the defaults, order is the table's",
       {{"PolicyPriority", "2"}, {"Exclusive", "True"}, {"Name", "A&B"}, {"Precedence", "7"}},
       R"(<Package Name="A&amp;B" Exclusive="True" Precedence="7" PolicyPriority="2"/>)"},
      {"names match with case; unknown names are dropped",
       {{"name", "lower"}, {"Colour", "red"}, {"InstallDate", "2026-01-02"}},
       R"(<Package InstallDate="2026-01-02" Precedence="-1" PolicyPriority="-1"/>)"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<StringC> names;
    std::vector<StringC> values;
    for (const auto& [name, value] : c.attributes) {
      names.emplace_back(name);
      values.emplace_back(value);
    }
    auto* record = new lod_XmlPkgC(names.data(), values.data(), static_cast<int32_t>(names.size()));
    lod_PkgXmlDocC catalogue;
    ASSERT_EQ(catalogue.AddChild(record), 0);
    TempTreeC tree("wy-catalogue");
    const std::vector<std::string> lines = PackageLines(SaveCatalogue(tree, &catalogue));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.written);
  }
}

TEST(CatalogueRecordTest, AccessorsReachEveryAttribute) {
  lod_XmlPkgC record;
  EXPECT_EQ(Utf8(record.GetPrecedence()), "-1");
  EXPECT_EQ(Utf8(record.GetPolicyPriority()), "-1");
  for (int i = 0; i < lod_XmlPkgC::kAttrCount; ++i) {
    const auto attr = static_cast<lod_PkgAttrE>(i);
    ASSERT_EQ(
        record.SetAttribute(StringC(lod_PkgAttrName(attr)), StringC(std::to_string(i).c_str())), 0);
    EXPECT_EQ(Utf8(record.Get(attr)), std::to_string(i)) << lod_PkgAttrName(attr);
  }
  record.SetPostponePeriodStart(StringC("start"));
  EXPECT_EQ(Utf8(record.Get(lod_PkgAttrE::kPostponePeriodStart)), "start");
  EXPECT_EQ(Utf8(record.GetSecurityPatchName()), "16");
}

TEST(CatalogueFileTest, LoadsPackagesBelowTheRootOnlyAndWritesVersionOne) {
  TempTreeC tree("wy-catalogue");
  const std::string path =
      tree.WriteFile("in.xml",
                     "<?xml version=\"1.0\"?>\r\n"
                     "<CachedPackages Version=\"7.5\">\r\n"
                     "  <Package Name=\"First\" Directory=\"pkg00001\" Extra=\"x\"/>\r\n"
                     "  <package Name=\"Lower\" Directory=\"pkg00009\"/>\r\n"
                     "  <Other><Package Name=\"Hidden\" Directory=\"pkg00008\"/></Other>\r\n"
                     "  <Package Name=\"Second\" Directory=\"pkg00002\" PolicyPriority=\"5\">\r\n"
                     "    <Package Name=\"Nested\"/> text\r\n"
                     "  </Package>\r\n"
                     "</CachedPackages>\r\n");
  int32_t status = -1;
  std::unique_ptr<lod_PkgXmlDocC> catalogue = LoadCatalogue(path, &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(catalogue, nullptr);
  ASSERT_EQ(catalogue->GetChildCount(), 2u);
  EXPECT_EQ(Utf8(catalogue->RecordAt(0)->GetName()), "First");
  EXPECT_EQ(Utf8(catalogue->RecordAt(1)->GetName()), "Second");
  EXPECT_EQ(Utf8(catalogue->RecordAt(1)->GetPolicyPriority()), "5");
  EXPECT_EQ(catalogue->RecordAt(2), nullptr);

  const std::string written = SaveCatalogue(tree, catalogue.get());
  EXPECT_NE(written.find("<!DOCTYPE CachedPackages"), std::string::npos) << written;
  EXPECT_NE(written.find("<CachedPackages Version=\"1.0\">"), std::string::npos) << written;
  EXPECT_EQ(written.find("Extra"), std::string::npos) << written;
  EXPECT_EQ(written.find("Nested"), std::string::npos) << written;
  // The writer ends every line with CR LF.
  for (size_t at = written.find('\n'); at != std::string::npos; at = written.find('\n', at + 1)) {
    ASSERT_GT(at, 0u);
    EXPECT_EQ(written[at - 1], '\r') << "line end at " << at;
  }
  const std::vector<std::string> lines = PackageLines(written);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            R"(<Package Name="Second" Directory="pkg00002" Precedence="-1" PolicyPriority="5"/>)");

  // What was written loads back the same.
  std::unique_ptr<lod_PkgXmlDocC> again = LoadCatalogue(tree.Path("dir2pkg.xml"), &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetChildCount(), 2u);
  EXPECT_EQ(SaveCatalogue(tree, again.get()), written);
}

TEST(CatalogueFileTest, CutOrMissingFileGivesNoCatalogueAndAStatus) {
  TempTreeC tree("wy-catalogue");
  int32_t status = 0;
  EXPECT_EQ(
      LoadCatalogue(tree.WriteFile("cut.xml", "<CachedPackages><Package Name=\"A\""), &status),
      nullptr);
  EXPECT_NE(status, 0);
  EXPECT_EQ(LoadCatalogue(tree.Path("missing.xml"), &status), nullptr);
  EXPECT_NE(status, 0);
}

TEST(CatalogueDocumentTest, InsertAndRemoveKeepOrderAndRefuseWhatTheyCannotDo) {
  lod_PkgXmlDocC catalogue;
  auto make = [](const char* name) {
    auto* record = new lod_XmlPkgC;
    record->SetName(StringC(name));
    return record;
  };
  auto names = [&catalogue] {
    std::string all;
    for (uint32_t i = 0; i < catalogue.GetChildCount(); ++i) {
      all += (i == 0 ? "" : ",") + Utf8(catalogue.RecordAt(i)->GetName());
    }
    return all;
  };
  ASSERT_EQ(catalogue.AddChild(make("b")), 0);
  ASSERT_EQ(catalogue.InsertChildAt(0, make("a")), 0);
  ASSERT_EQ(catalogue.InsertChildAt(2, make("d")), 0);
  ASSERT_EQ(catalogue.InsertChildAt(2, make("c")), 0);
  EXPECT_EQ(names(), "a,b,c,d");

  EXPECT_EQ(catalogue.AddChild(nullptr), kStatusPkgCatalogueNoRecord);
  EXPECT_EQ(catalogue.InsertChildAt(1, nullptr), kStatusPkgCatalogueNoRecord);
  EXPECT_EQ(catalogue.RemoveChildAt(4), kStatusPkgCatalogueNoRecord);
  EXPECT_EQ(names(), "a,b,c,d");

  ASSERT_EQ(catalogue.RemoveChildAt(1), 0);
  EXPECT_EQ(names(), "a,c,d");
  std::unique_ptr<lod_XmlPkgC> taken(catalogue.DetachChildAt(2));
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(Utf8(taken->GetName()), "d");
  EXPECT_EQ(catalogue.DetachChildAt(2), nullptr);
  EXPECT_EQ(names(), "a,c");

  StringC text;
  catalogue.GetName(text);
  EXPECT_EQ(Utf8(text), "CachedPackages");
  catalogue.GetPublicId(text);
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(catalogue.GetRoot(), &catalogue);
}

}  // namespace

namespace {

TEST(TextCatalogueTest, LinesGiveRecordsOrAreRejected) {
  struct CaseT {
    const char* line;
    const char* record;  // name|directory|catalog name|install date; null: rejected
  };
  const CaseT cases[] = {
      {"pkg00007 Editor\tEditor Suite\t2024-05-06\n", "Editor|pkg00007|Editor Suite|2024-05-06"},
      {"pkg00012\tViewer\r\n", "Viewer|pkg00012||"},
      {"pkg00003 Tool\t\t2020-01-01", "Tool|pkg00003||2020-01-01"},
      {"pkg00004 \tOnly catalog\n", "|pkg00004|Only catalog|"},
      {"pkg00005 Name with spaces\textra\tdate\tignored\n", "Name with spaces|pkg00005|extra|date"},
      {"pkg7abcd x\n", "x|pkg00007||"},
      {"pkg00000 Zero\n", nullptr},
      {"pkg-0001 Negative\n", nullptr},
      {"pkgabcde Letters\n", nullptr},
      {"dir00001 Other\n", nullptr},
      {"pkg0001 Short\n", nullptr},
      {"pkg000001 Long\n", nullptr},
      {"pkg00001\n", nullptr},
      {"pkg00001 ", nullptr},
      {"pkg00002 \n", "|pkg00002||"},
      {"", nullptr},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.line);
    std::unique_ptr<lod_XmlPkgC> record = lod_ParseTextCatalogueLine(c.line);
    if (c.record == nullptr) {
      EXPECT_EQ(record, nullptr);
      continue;
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Utf8(record->GetName()) + "|" + Utf8(record->GetDirectory()) + "|" +
                  Utf8(record->GetCatalogName()) + "|" + Utf8(record->GetInstallDate()),
              c.record);
    EXPECT_EQ(Utf8(record->GetPrecedence()), "-1");
  }
}

}  // namespace

namespace {

TEST(TextCatalogueTest, FileReadsItsParsingLinesInOrderAndOnlyAsARegularFile) {
  TempTreeC tree("wy-catalogue");
  const std::string longLine = "pkg00009 " + std::string(600, 'x') + "\n";
  const std::string path = tree.WriteFile("dir2pkg.txt",
                                          "pkg00002 Second\tSecond Suite\r\n"
                                          "garbage line\r\n" +
                                              longLine +
                                              "pkg00001 First\t\t2023-03-04\r\n"
                                              "pkg00003 Third");
  lod_PkgXmlDocC catalogue;
  ASSERT_TRUE(lod_ReadTextCatalogue(path.c_str(), &catalogue));
  std::string all;
  for (uint32_t i = 0; i < catalogue.GetChildCount(); ++i) {
    const lod_XmlPkgC* record = catalogue.RecordAt(i);
    all += Utf8(record->GetDirectory()) + ":" + Utf8(record->GetName()).substr(0, 12) + ";";
  }
  // The long line gives a record cut at 502 bytes of name; its rest is
  // read as a line of its own and rejected.
  EXPECT_EQ(all, "pkg00002:Second;pkg00009:xxxxxxxxxxxx;pkg00001:First;pkg00003:Third;");
  EXPECT_EQ(Utf8(catalogue.RecordAt(1)->GetName()).size(), 502u);
  EXPECT_EQ(Utf8(catalogue.RecordAt(2)->GetInstallDate()), "2023-03-04");
  EXPECT_TRUE(tree.Exists("dir2pkg.txt"));

  lod_PkgXmlDocC untouched;
  EXPECT_FALSE(lod_ReadTextCatalogue(tree.Path("missing.txt").c_str(), &untouched));
  ASSERT_EQ(::mkfifo(tree.Path("fifo.txt").c_str(), 0600), 0);
  EXPECT_FALSE(lod_ReadTextCatalogue(tree.Path("fifo.txt").c_str(), &untouched));
  ASSERT_EQ(::symlink(path.c_str(), tree.Path("link.txt").c_str()), 0);
  EXPECT_FALSE(lod_ReadTextCatalogue(tree.Path("link.txt").c_str(), &untouched));
  EXPECT_EQ(untouched.GetChildCount(), 0u);
}

}  // namespace

namespace {

TEST(CatalogueRecordTest, OnlyOneComponentNamesAPackageDirectory) {
  const struct {
    const char* directory;
    bool accepted;
  } cases[] = {
      {"pkg00001", true}, {"pkg.00001..x", true}, {"..x", true},   {"", false},
      {".", false},       {"..", false},          {"../x", false}, {"a\\b", false},
      {"/etc", false},    {"c:", false},          {"x/", false},   {"..\\..\\etc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lod_IsPackageDirectoryName(StringC(c.directory)), c.accepted) << c.directory;
  }
}

}  // namespace

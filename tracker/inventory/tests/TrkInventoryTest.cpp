// The inventory document: its faces, the file it writes (a golden file
// typed by hand from the file format, checked by xmllint), and reading a
// file back into digest indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/tests/FileTree.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"
#include "xml/XmlOutputStreamC.h"

using namespace trktest;

namespace {

// WY_SOURCE_DIR is joined at compile time, so the golden file is read from the source tree
// whatever directory the test runs in.
const std::string kGolden =
    std::string(WY_SOURCE_DIR) + "/tracker/inventory/tests/data/GoldenInventory.wyi";

// Returns the bytes as they are: binary mode keeps the CR LF line ends on platforms that would
// translate them. A file that cannot be opened gives an empty string, not an error, so a caller
// has to rule out emptiness itself.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, count);
    std::fclose(file);
  }
  return bytes;
}

// True when xmllint ends with 0. A missing xmllint also gives a non-zero status and so counts as a
// refusal. --nonet keeps it from fetching the DTD named in the file over the network, and --noout
// from printing the document.
bool XmlLintAccepts(const std::string& path) {
  std::string command = "xmllint --noout --nonet '" + path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// The inventory of the golden file, built as the trackers would.
RefPtrM<TrkInventoryC> BuildGoldenInventory() {
  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  // Attributes and children are written in the order they are added, so the order in this function
  // has to follow the golden file.
  for (auto [name, value] : {std::pair{"Tracker", "9.2.1"},
                             {"Audience", "Machine"},
                             {"Scope", "host.example.org"},
                             {"MachineName", "HOST"},
                             {"UserName", "root"},
                             {"DateTime", "20240101T120000"},
                             {"Type", "Full"}}) {
    (void)inventory->SetAttribute(S(name), S(value));
  }
  TrkInventoryEntityC* hardware =
      AddTo(inventory.Get(), "Hardware",
            {{"Class", "Win32_BIOS"}, {"Name", "BIOS"}, {"Evidence", "WMI"}});
  // The value holds all five characters with a predefined entity in XML: &, <, >, and both quotes.
  AddTo(hardware, "Property",
        {{"Name", "Vendor"}, {"Value", "A & B <x> \"q\" 's'"}, {"Evidence", "WMI"}});
  AddTo(hardware, "Property", {{"Name", "Empty"}, {"Value", ""}});
  AddTo(hardware, "Property", {{"Name", "Cleaned"}, {"Value", "tab\tline\nend"}});
  // The two bytes are the UTF-8 form of U+00E9, so the file also has a character outside ASCII.
  AddTo(inventory.Get(), "Package", {{"Name", "caf\xC3\xA9"}, {"Evidence", "MSI"}});
  TrkInventoryEntityC* key =
      AddTo(inventory.Get(), "Key", {{"Path", "HKLM32\\Software\\Tessvale"}});
  // Keys nested to three levels, to cover the deeper indentation.
  TrkInventoryEntityC* sub = AddTo(key, "Key", {{"Path", "Sub"}});
  AddTo(sub, "Key", {{"Name", "Count"}, {"Value", "0x0000000a (10)"}});
  TrkInventoryEntityC* file = AddTo(inventory.Get(), "File", {{"Name", "a.txt"}});
  (void)file->AddText(S(" Zm9v "));
  TrkInventoryEntityC* note = AddTo(inventory.Get(), "Note");
  (void)note->AddText(S("a < b & c\x02"));
  TrkInventoryEntityC* embedded = AddTo(inventory.Get(), "Embedded");
  (void)embedded->AddText(S("abc"));
  // Unlike File and Note, this entity has a child besides its text.
  AddTo(embedded, "Part");
  return inventory;
}

// The index has an order of its own, so the keys are sorted to be comparable with ChildDigests.
// The cast to TrkInventoryHashElemC relies on the table holding elements of that class.
std::vector<std::string> IndexKeys(TrkInventoryHashTableC& index) {
  std::vector<std::string> keys;
  int32_t status = 0;
  HashIteratorC it(&index, true);
  for (HashElemI* e = it.Next(&status); e != nullptr; e = it.Next(&status)) {
    keys.push_back(static_cast<TrkInventoryHashElemC*>(e)->GetKey().ToStdString());
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The counterpart of IndexKeys for an inventory built in memory, whose entities are linked as
// children. Sorted in the same way, the two lists are equal if the same entities went in, repeats
// included.
std::vector<std::string> ChildDigests(TrkInventoryEntityC* parent, bool deep) {
  std::vector<std::string> digests;
  for (TrkInventoryEntityC* child = parent->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    StringC digest;
    EXPECT_EQ(child->GetDigest(&digest, deep), 0);
    digests.push_back(digest.ToStdString());
  }
  std::sort(digests.begin(), digests.end());
  return digests;
}

TEST(TrkInventoryTest, WritesTheGoldenFileAndReadsItBackToTheSameDigests) {
  // Checked first, so that the comparison below does not rest on a golden file that is itself
  // malformed.
  ASSERT_TRUE(XmlLintAccepts(kGolden));
  RefPtrM<TrkInventoryC> inventory = BuildGoldenInventory();
  FileTreeC tree;
  const FileNameC name = tree.Name("inventory.wyi");
  ASSERT_EQ(SaveXmlDocument(&name, static_cast<TrkXmlDocumentI*>(inventory.Get())), 0);
  const std::string written = tree.ReadFile("inventory.wyi");
  // ReadAll gives an empty string for a file it cannot open; without this check two empty strings
  // would pass as equal.
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written, ReadAll(kGolden));
  EXPECT_TRUE(XmlLintAccepts(tree.Path("inventory.wyi")));

  RefPtrM<TrkInventoryC> loaded;
  // Reads the golden file and not the one just written, so reading is tested on its own input.
  ASSERT_EQ(TrkLoadInventory(FileNameC(StringC::FromUtf8(kGolden)), loaded.Out()), 0);
  // The loader hands over a single reference, the one that loaded holds.
  EXPECT_EQ(RefCount(static_cast<KVXWYTInventoryI*>(loaded.Get())), 1u);
  EXPECT_EQ(AttributeList(loaded.Get()), AttributeList(inventory.Get()));
  // Top-level entities are indexed, not linked.
  EXPECT_EQ(ChildNames(loaded.Get()), "");
  // Equal lists mean that each top-level entity of the file has an element in the shallow and in
  // the deep index, under the digest it had before writing.
  EXPECT_EQ(IndexKeys(loaded->ShallowIndex()), ChildDigests(inventory.Get(), false));
  EXPECT_EQ(IndexKeys(loaded->DeepIndex()), ChildDigests(inventory.Get(), true));
}

// A value holding a tab, line feed or carriage return (a file's recorded
// path, stored as it is) is written with character references; read back,
// it keeps them, so the entity read has the digests of the one written, a
// copy of it keeps them and it is written again as it was. A value set
// through the entity's face is cleaned as ever.
TEST(TrkInventoryTest, ValuesReadBackKeepTheirTabsAndLineEnds) {
  const std::string path = "C:\\a\tb\r\nc d";
  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  TrkInventoryEntityC* content = AddTo(inventory.Get(), "Content", {{"Size", "1"}});
  TrkInventoryEntityC* instance = AddTo(content, "Instance");
  // SetCleanAttribute stores the value as it is, so the tab and the line end reach the writer.
  ASSERT_EQ(instance->SetCleanAttribute(S("Path"), S(path.c_str())), 0);
  FileTreeC tree;
  const FileNameC name = tree.Name("inventory.wyi");
  ASSERT_EQ(SaveXmlDocument(&name, static_cast<TrkXmlDocumentI*>(inventory.Get())), 0);
  const std::string written = tree.ReadFile("inventory.wyi");
  // An XML reader turns a raw tab or line end in an attribute into a space; written as character
  // references, they survive.
  EXPECT_NE(written.find("<Instance Path=\"C:\\a&#9;b&#13;&#10;c d\"/>"), std::string::npos)
      << written;

  RefPtrM<TrkInventoryC> loaded;
  ASSERT_EQ(TrkLoadInventory(name, loaded.Out()), 0);
  // The Path sits one level below the top-level entity, so the deep digest is the one that would
  // change if a character were lost.
  EXPECT_EQ(IndexKeys(loaded->DeepIndex()), ChildDigests(inventory.Get(), true));
  // Makes sure the iterator below has an element to return before its result is used.
  ASSERT_EQ(loaded->ShallowIndex().Count(), 1u);
  int32_t status = 0;
  HashIteratorC all(&loaded->ShallowIndex(), true);
  auto* read = TrkInventoryEntityC::FromInterface(
      static_cast<TrkInventoryHashElemC*>(all.Next(&status))->PeekEntity());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Attr(read->FirstChild(), "Path"), path);
  // Clone returns a pointer with a reference already counted, which AdoptRef takes over.
  RefPtrM<TrkInventoryEntityC> copy = AdoptRef(read->Clone());
  ASSERT_NE(copy.Get(), nullptr);
  EXPECT_EQ(Attr(copy->FirstChild(), "Path"), path);
  // The loaded inventory has its entities in the indexes and not as children, so the copy goes
  // into a new inventory to be written again.
  RefPtrM<TrkInventoryC> again(new TrkInventoryC(nullptr, nullptr, 0));
  ASSERT_EQ(again->AddEntity(copy.Get(), nullptr), 0);
  const FileNameC againName = tree.Name("again.wyi");
  ASSERT_EQ(SaveXmlDocument(&againName, static_cast<TrkXmlDocumentI*>(again.Get())), 0);
  EXPECT_EQ(tree.ReadFile("again.wyi"), written);

  // The same value through the cleaning setter: the tab becomes one space, CR and LF become two.
  ASSERT_EQ(instance->SetAttribute(S("Path"), S(path.c_str())), 0);
  EXPECT_EQ(Attr(instance, "Path"), "C:\\a b  c d");
}

TEST(TrkInventoryTest, AnswersItsFacesWithOneCount) {
  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  KVXWYTInventoryI* document = inventory.Get();
  RefPtrM<KVXWYTInventoryEntityI> root;
  ASSERT_EQ(document->GetRootEntity(root.Out()), 0);
  // The reference taken through the entity face shows on the document as well: both faces share
  // one count, here inventory and root.
  EXPECT_EQ(RefCount(document), 2u);
  EXPECT_EQ(RefCount(root.Get()), 2u);
  RefPtrM<KVXWYTInventoryI> back;
  ASSERT_EQ(root->QueryInterface(kIID_KVXWYTInventoryI, back.OutVoid()), 0);
  // Going from the root entity back to the document gives the pointer the test started with, and
  // the way there gives the same root pointer.
  EXPECT_EQ(back.Get(), document);
  RefPtrM<KVXWYTInventoryEntityI> asEntity;
  ASSERT_EQ(document->QueryInterface(kIID_KVXWYTInventoryEntityI, asEntity.OutVoid()), 0);
  EXPECT_EQ(asEntity.Get(), root.Get());
  EXPECT_EQ(document->GetRootEntity(nullptr), kComInvalidArg);

  StringC text;
  (void)static_cast<KVXWYTInventoryEntityI*>(inventory.Get())->GetAttribute(S("x"), &text);
  // The text already passed to another call is used again; both getters replace what it holds. The
  // two strings make up the DOCTYPE line of a written inventory.
  inventory->GetPublicId(text);
  EXPECT_EQ(text.ToStdString(), "Inventory");
  inventory->GetSystemId(text);
  EXPECT_EQ(text.ToStdString(), "http://www.tessvale.com/inventory.dtd");
  RefPtrM<KVXWYTInventoryI> fromDocument;
  ASSERT_EQ(inventory->GetInventory(fromDocument.Out()), 0);
  // The document face leads to the same object, not to a copy of it.
  EXPECT_EQ(fromDocument.Get(), document);
  EXPECT_EQ(inventory->GetInventory(nullptr), kComInvalidArg);
}

TEST(TrkInventoryTest, ReadsAnyRootAndRefusesWhatIsNoDocument) {
  FileTreeC tree;
  tree.WriteFile("other.xml",
                 "<?xml version=\"1.0\"?>\r\n<Other A=\"1\">\r\n\t<Package Name=\"p\"/>\r\n"
                 "\t<Package Name=\"&unknown;q\"/>\r\n</Other>\r\n");
  RefPtrM<TrkInventoryC> loaded;
  ASSERT_EQ(TrkLoadInventory(tree.Name("other.xml"), loaded.Out()), 0);
  // The name of the root in the file is not kept: Other is read as Inventory, with its attributes.
  EXPECT_EQ(NameOf(loaded.Get()), "Inventory");
  EXPECT_EQ(AttributeList(loaded.Get()), "A=1");
  EXPECT_EQ(loaded->ShallowIndex().Count(), 2u);
  // The reference to an undefined entity reads as nothing, so "&unknown;q" must give the digest of
  // a Package named "q".
  auto unknownExpanded = Make("Package", {{"Name", "q"}});
  StringC digest;
  ASSERT_EQ(unknownExpanded->GetDigest(&digest, false), 0);
  EXPECT_NE(loaded->ShallowIndex().FindKey(digest), nullptr);

  struct CaseT {
    const char* what;
    const char* file;
    const char* bytes;  // null: no file
    int32_t status;
  };
  // The second file leaves Package open when Inventory is closed, so it is refused for its syntax
  // and not for a missing file.
  const CaseT cases[] = {
      {"missing file", "missing.xml", nullptr, static_cast<int32_t>(0x80070002)},
      {"not well-formed", "broken.xml", "<Inventory>\r\n\t<Package Name=\"p\">\r\n</Inventory>",
       static_cast<int32_t>(kXmlStatusSyntax)},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.bytes != nullptr) tree.WriteFile(c.file, c.bytes);
    RefPtrM<TrkInventoryC> none;
    const int32_t status = TrkLoadInventory(tree.Name(c.file), none.Out());
    EXPECT_LT(status, 0);
    // Compares the upper 16 bits, which hold severity and facility, and leaves the code itself
    // open: 0x80070002 is reduced to 0x80070000.
    EXPECT_EQ(status & static_cast<int32_t>(0xFFFF0000),
              c.status & static_cast<int32_t>(0xFFFF0000));
    // On failure nothing is handed out, not even an inventory that was partly read.
    EXPECT_EQ(none.Get(), nullptr);
  }
}

}  // namespace

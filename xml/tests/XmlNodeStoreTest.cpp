// The node store of a load: a document large enough for several chunks
// gives every chunk back once its nodes and strings are gone (a node or a
// string that outlives its document keeps only its own), texts copied out
// of a document outlive it, failed loads keep nothing, and nodes made
// outside a load use the heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/FileTree.h"
#include "xml/XmlBinderC.h"
#include "xml/XmlNodeStoreC.h"
#include "xml/XmlOutputStreamC.h"
#include "xml/tests/XmlTestTree.h"

namespace {

using xmltest::Destroyed;
using xmltest::DocumentC;
using xmltest::ElementC;
using xmltest::S;
using xmltest::TextC;

// Records named E with a text child T: the shape of an inventory.
class HandlerC : public XmlDocTypeHandlerI {
 public:
  void GetDocTypeName(StringC& name) override { name = S("R"); }
  int32_t NewDocument(const StringC& name, XmlDocumentI** document) override {
    *document = new DocumentC(name.ToStdString());
    return 0;
  }
  int32_t NewElement(XmlNodeI*, const StringC& name, XmlNodeI** node) override {
    if (name.CharAt(0) == 'T') {
      *node = new TextC(name);
    } else {
      *node = new ElementC(name);
    }
    return 0;
  }
  StringC GetEntityText(const StringC&) override { return StringC(); }
};

class XmlNodeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    Destroyed() = 0;
    ASSERT_EQ(XmlNodeStoreC::MappedBytes(), 0u);
  }

  // A document of records records long, written by the writer.
  void WriteRecords(int records) {
    DocumentC document("R");
    for (int i = 0; i < records; ++i) {
      auto* record = new ElementC("E");
      ASSERT_EQ(record->SetAttribute(S("Id"), S(std::to_string(i).c_str())), 0);
      ASSERT_EQ(record->SetAttribute(S("Kind"), S(i % 2 != 0 ? "odd" : "even")), 0);
      auto* text = new TextC("T");
      ASSERT_EQ(text->AddText(S(("text of record " + std::to_string(i)).c_str())), 0);
      ASSERT_EQ(record->AddChild(text), 0);
      ASSERT_EQ(document.AddChild(record), 0);
    }
    const FileNameC name = tree_.Name("in.xml");
    ASSERT_EQ(SaveXmlDocument(&name, &document), 0);
  }

  XmlDocumentI* Load() {
    const FileNameC name = tree_.Name("in.xml");
    XmlDocumentI* document = nullptr;
    EXPECT_EQ(LoadXmlDocument(&name, &handler_, true, &document, nullptr, nullptr), 0);
    return document;
  }

  FileTreeC tree_;
  HandlerC handler_;
};

TEST_F(XmlNodeStoreTest, ALoadGivesEveryChunkBackAndTextsOutliveTheDocument) {
  constexpr int kRecords = 30000;  // several chunks of nodes
  WriteRecords(kRecords);
  Destroyed() = 0;
  XmlDocumentI* document = Load();
  ASSERT_NE(document, nullptr);
  EXPECT_GE(XmlNodeStoreC::MappedBytes(), 3u << 21);

  // What was loaded writes back byte for byte.
  const FileNameC again = tree_.Name("again.xml");
  ASSERT_EQ(SaveXmlDocument(&again, document), 0);
  EXPECT_EQ(tree_.ReadFile("again.xml"), tree_.ReadFile("in.xml"));

  XmlParentI* root = document->GetRoot();
  ASSERT_EQ(root->GetChildCount(), static_cast<uint32_t>(kRecords));
  XmlNodeI* last = root->GetChild(kRecords - 1);
  const StringC id = *dynamic_cast<XmlAttributeMapC*>(last)->FindAttribute(S("Id"));
  StringC name;
  last->GetName(name);
  const StringC text =
      dynamic_cast<XmlTextC*>(dynamic_cast<XmlParentI*>(last)->GetChild(0))->GetText();

  // A record taken out of the tree outlives the document and keeps its
  // chunk; the rest is given back with the document.
  auto* kept = static_cast<ElementC*>(dynamic_cast<DocumentC*>(document)->RemoveAt(kRecords / 2));
  delete document;
  EXPECT_GT(XmlNodeStoreC::MappedBytes(), 0u);
  EXPECT_LE(XmlNodeStoreC::MappedBytes(), 2u << 21);
  const StringC* keptId = kept->FindAttribute(S("Id"));
  ASSERT_NE(keptId, nullptr);
  EXPECT_EQ(keptId->ToStdString(), std::to_string(kRecords / 2));
  delete kept;
  EXPECT_EQ(XmlNodeStoreC::MappedBytes(), 0u);
  EXPECT_EQ(Destroyed(), 2 * kRecords + 1);

  EXPECT_EQ(id.ToStdString(), std::to_string(kRecords - 1));
  EXPECT_EQ(name.ToStdString(), "E");
  EXPECT_EQ(text.ToStdString(), "text of record " + std::to_string(kRecords - 1));
}

TEST_F(XmlNodeStoreTest, TheStringsOfALoadLiveInItsChunksAndOutliveTheDocument) {
  constexpr int kRecords = 30000;
  WriteRecords(kRecords);
  ASSERT_EQ(XmlNodeStoreC::MappedTextBytes(), 0u);
  XmlDocumentI* document = Load();
  ASSERT_NE(document, nullptr);
  EXPECT_GE(XmlNodeStoreC::MappedTextBytes(), 2u << 21);

  // A text copied out of the document keeps its chunk, and only that one.
  XmlNodeI* last = document->GetRoot()->GetChild(kRecords - 1);
  StringC text = dynamic_cast<XmlTextC*>(dynamic_cast<XmlParentI*>(last)->GetChild(0))->GetText();
  delete document;
  EXPECT_EQ(XmlNodeStoreC::MappedBytes(), 0u);
  EXPECT_EQ(XmlNodeStoreC::MappedTextBytes(), 1u << 21);
  EXPECT_EQ(text.ToStdString(), "text of record " + std::to_string(kRecords - 1));
  text.Append(S(", changed"));
  EXPECT_EQ(text.ToStdString(), "text of record " + std::to_string(kRecords - 1) + ", changed");
  text = StringC();
  EXPECT_EQ(XmlNodeStoreC::MappedTextBytes(), 0u);
}

// A written document with the attributes of each start tag sorted: a
// document loaded sets its attributes in their written order, and the
// written order of names of one hash bucket follows the order they were
// set in. (Values hold no spaces.)
std::string SortedAttributes(const std::string& document) {
  std::string sorted;
  size_t at = 0;
  while (at < document.size()) {
    size_t end = document.find('\n', at);
    end = end == std::string::npos ? document.size() : end + 1;
    std::string line = document.substr(at, end - at);
    at = end;
    const size_t open = line.find('<');
    const size_t close = line.find('>');
    const size_t space = line.find(' ', open);
    if (open == std::string::npos || close == std::string::npos || space > close) {
      sorted += line;
      continue;
    }
    const size_t last = line[close - 1] == '/' ? close - 1 : close;
    std::vector<std::string> attributes;
    for (size_t from = space + 1; from < last;) {
      size_t to = line.find(' ', from);
      if (to == std::string::npos || to > last) to = last;
      attributes.push_back(line.substr(from, to - from));
      from = to + 1;
    }
    std::sort(attributes.begin(), attributes.end());
    sorted += line.substr(0, space);
    for (const std::string& attribute : attributes) sorted += " " + attribute;
    sorted += line.substr(last);
  }
  return sorted;
}

// The attributes and children of a loaded element are blocks that grow as
// the element is built: elements of every size (lists that grow where they
// lie, that are interrupted by a child's own list, that outgrow a chunk's
// largest list) load as they were written, and take changes after the load
// as elements built in code do.
TEST_F(XmlNodeStoreTest, ElementsOfEverySizeLoadAsWrittenAndTakeChanges) {
  struct Shape {
    int attributes;
    int leaves;
    int parents;  // children with children of their own, amid the leaves
  };
  const Shape shapes[] = {{0, 0, 0},  {1, 1, 0}, {3, 3, 0},  {5, 17, 0},
                          {40, 0, 0}, {2, 3, 2}, {0, 70, 3}, {1, 0, 130}};
  const auto leaf = [](const std::string& text) {
    auto* made = new TextC("T");
    EXPECT_EQ(made->AddText(S(text.c_str())), 0);
    return made;
  };
  DocumentC built("R");
  for (size_t i = 0; i < std::size(shapes); ++i) {
    const Shape& shape = shapes[i];
    auto* element = new ElementC("E");
    for (int k = 0; k < shape.attributes; ++k) {
      const std::string value = "v" + std::to_string(k) + "-" + std::to_string(i);
      ASSERT_EQ(element->SetAttribute(S(("a" + std::to_string(k)).c_str()), S(value.c_str())), 0);
    }
    for (int j = 0; j < shape.leaves + shape.parents; ++j) {
      if (j % 2 == 1 && j / 2 < shape.parents) {
        auto* parent = new ElementC("E");
        ASSERT_EQ(parent->SetAttribute(S("p"), S(std::to_string(j).c_str())), 0);
        ASSERT_EQ(parent->AddChild(leaf("inner " + std::to_string(j))), 0);
        ASSERT_EQ(element->AddChild(parent), 0);
      } else {
        ASSERT_EQ(element->AddChild(leaf("leaf " + std::to_string(j))), 0);
      }
    }
    ASSERT_EQ(built.AddChild(element), 0);
  }
  const FileNameC in = tree_.Name("in.xml");
  ASSERT_EQ(SaveXmlDocument(&in, &built), 0);
  std::unique_ptr<XmlDocumentI> loaded(Load());
  ASSERT_NE(loaded, nullptr);
  const FileNameC out = tree_.Name("out.xml");
  ASSERT_EQ(SaveXmlDocument(&out, loaded.get()), 0);
  EXPECT_EQ(SortedAttributes(tree_.ReadFile("out.xml")),
            SortedAttributes(tree_.ReadFile("in.xml")));

  // An attribute set again (it moves behind the others), new attributes,
  // a child taken out and new ones.
  const auto change = [&](XmlParentI* root) {
    for (uint32_t i = 0; i < root->GetChildCount(); ++i) {
      auto* element = dynamic_cast<ElementC*>(root->GetChild(i));
      ASSERT_NE(element, nullptr);
      ASSERT_EQ(element->SetAttribute(S("a0"), S("again")), 0);
      for (int k = 0; k < 6; ++k) {
        ASSERT_EQ(element->SetAttribute(S(("new" + std::to_string(k)).c_str()), S("n")), 0);
      }
      delete static_cast<XmlNodeI*>(element->RemoveAt(0));
      for (int k = 0; k < 5; ++k) ASSERT_EQ(element->AddChild(leaf("added")), 0);
    }
  };
  change(&built);
  change(loaded->GetRoot());
  ASSERT_EQ(SaveXmlDocument(&in, &built), 0);
  ASSERT_EQ(SaveXmlDocument(&out, loaded.get()), 0);
  EXPECT_EQ(SortedAttributes(tree_.ReadFile("out.xml")),
            SortedAttributes(tree_.ReadFile("in.xml")));
}

// The records of a load share the list of their attribute names: a change
// to the attributes of one record reaches no other.
TEST_F(XmlNodeStoreTest, RecordsSharingTheirAttributeNamesChangeApart) {
  constexpr int kRecords = 20;
  constexpr int kChanged = 7;
  WriteRecords(kRecords);
  const std::string written = tree_.ReadFile("in.xml");
  const std::string before = "<E Id=\"7\" Kind=\"odd\">";
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> sets;
    std::string after;  // the start tag, its attributes sorted
  };
  const Case cases[] = {
      {"a name set again", {{"Id", "seven"}}, "<E Id=\"seven\" Kind=\"odd\">"},
      {"the name set last set again", {{"Kind", "k"}}, "<E Id=\"7\" Kind=\"k\">"},
      {"a new name", {{"New", "n"}}, "<E Id=\"7\" Kind=\"odd\" New=\"n\">"},
      {"all",
       {{"New", "n"}, {"Id", "seven"}, {"Kind", "k"}, {"New", "m"}},
       "<E Id=\"seven\" Kind=\"k\" New=\"m\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<XmlDocumentI> document(Load());
    ASSERT_NE(document, nullptr);
    auto* record = dynamic_cast<ElementC*>(document->GetRoot()->GetChild(kChanged));
    ASSERT_NE(record, nullptr);
    for (const auto& [name, value] : c.sets) ASSERT_EQ(record->SetAttribute(S(name), S(value)), 0);
    const FileNameC out = tree_.Name("out.xml");
    ASSERT_EQ(SaveXmlDocument(&out, document.get()), 0);
    const std::string changed = SortedAttributes(tree_.ReadFile("out.xml"));
    std::string expected = SortedAttributes(written);
    const size_t at = expected.find(before);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, before.size(), c.after);
    EXPECT_EQ(changed, expected);
  }
}

TEST_F(XmlNodeStoreTest, FailedLoadsAndNodesMadeOutsideALoadKeepNoChunk) {
  WriteRecords(100);
  std::string bytes = tree_.ReadFile("in.xml");
  tree_.WriteFile("in.xml", bytes.substr(0, bytes.size() - 20));
  const FileNameC name = tree_.Name("in.xml");
  XmlDocumentI* document = nullptr;
  EXPECT_NE(LoadXmlDocument(&name, &handler_, true, &document, nullptr, nullptr), 0);
  EXPECT_EQ(document, nullptr);
  EXPECT_EQ(XmlNodeStoreC::MappedBytes(), 0u);

  auto made = std::make_unique<ElementC>("E");
  ASSERT_EQ(made->AddChild(new TextC("T")), 0);
  EXPECT_EQ(XmlNodeStoreC::MappedBytes(), 0u);
}

// What the kernel shows on the line starting with field ("VmFlags:",
// "Rss:") for the mapping holding address; empty when it shows none.
std::string MappingField(const void* address, const std::string& field) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t start = 0;
    uintptr_t end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= at && at < end;
    } else if (inside && line.rfind(field, 0) == 0) {
      return line.substr(field.size());
    }
  }
  return std::string();
}

// The flags of the mapping holding address ("hg": huge pages asked for,
// "nh": refused).
std::string MappingFlags(const void* address) { return MappingField(address, "VmFlags:"); }

// The first chunk of a store keeps ordinary pages, so that a small load
// holds only what it touched; a store opened for large work (a file scan's
// records) asks for huge pages from its first chunk, for its nodes and its
// strings alike.
TEST_F(XmlNodeStoreTest, OnlyAStoreForLargeWorkAsksForHugePagesFromItsFirstChunk) {
  if (std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").fail()) {
    GTEST_SKIP() << "no transparent huge pages here";
  }
  const struct {
    bool large;
    const char* flag;
    const char* other;
  } cases[] = {{false, " nh", " hg"}, {true, " hg", " nh"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.large ? "large" : "default");
    const XmlNodeStoreC store(c.large);
    void* node = XmlNodeStoreC::Allocate(64);
    const StringC text = XmlNodeStoreC::MakeText("a text of the store", 19);
    EXPECT_GT(XmlNodeStoreC::MappedBytes(), 0u);
    for (const void* block :
         {static_cast<const void*>(node), static_cast<const void*>(text.Impl())}) {
      const std::string flags = MappingFlags(block) + " ";
      EXPECT_NE(flags.find(std::string(c.flag) + " "), std::string::npos) << flags;
      EXPECT_EQ(flags.find(std::string(c.other) + " "), std::string::npos) << flags;
    }
    XmlNodeStoreC::Free(node, 64);
  }
  EXPECT_EQ(XmlNodeStoreC::MappedBytes(), 0u);
}

// A store for large work maps each next chunk before it cuts from it;
// blocks freed in any order, on any thread, give every chunk back, the one
// mapped ahead when the store closes included, however far the store got.
TEST_F(XmlNodeStoreTest, AStoreForLargeWorkGivesBackTheChunksItMappedAhead) {
  constexpr size_t kBlock = 4096;
  constexpr size_t kChunk = size_t{2} << 20;
  for (const size_t chunks : {size_t{0}, size_t{1}, size_t{5}}) {
    SCOPED_TRACE(chunks);
    std::vector<void*> blocks;
    {
      const XmlNodeStoreC store(true);
      // Blocks until the store cuts from chunks + 1 chunks (and holds one
      // more, mapped ahead).
      while (blocks.empty() || XmlNodeStoreC::MappedBytes() < (chunks + 2) * kChunk) {
        blocks.push_back(XmlNodeStoreC::Allocate(kBlock));
        std::memset(blocks.back(), 1, kBlock);
        if (chunks == 0) break;
      }
    }
    // Only the chunks holding blocks are left.
    EXPECT_LE(XmlNodeStoreC::MappedBytes(), (blocks.size() * kBlock / kChunk + 2) * kChunk);
    std::thread other([&] {
      for (size_t i = 1; i < blocks.size(); i += 2) XmlNodeStoreC::Free(blocks[i], kBlock);
    });
    for (size_t i = 0; i < blocks.size(); i += 2) XmlNodeStoreC::Free(blocks[i], kBlock);
    other.join();
    EXPECT_EQ(XmlNodeStoreC::MappedBytes(), 0u);
  }
}

// The chunks after the first of a store for ordinary work (a document
// load) have all their pages from the start, and never ask for huge pages:
// asking lets each fault wait while the kernel compacts memory, which on a
// busy machine made a load cost several times what it costs elsewhere.
TEST_F(XmlNodeStoreTest, LaterChunksHaveTheirPagesAtOnceWithoutAskingForHugePages) {
  if (std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").fail()) {
    GTEST_SKIP() << "no transparent huge pages here";
  }
  {
    const XmlNodeStoreC store;
    std::vector<void*> nodes;
    // Blocks until the second chunk holds one.
    constexpr size_t kBlock = 4096;
    while (XmlNodeStoreC::MappedBytes() <= (size_t{2} << 20)) {
      nodes.push_back(XmlNodeStoreC::Allocate(kBlock));
    }
    const void* later = nodes.back();
    const std::string flags = MappingFlags(later) + " ";
    EXPECT_EQ(flags.find(" hg "), std::string::npos) << flags;
    EXPECT_EQ(flags.find(" nh "), std::string::npos) << flags;
    // Resident whole, though one block of it was written.
    const std::string resident = MappingField(later, "Rss:");
    EXPECT_GE(std::atoll(resident.c_str()), 2048) << resident;
    EXPECT_NE(MappingFlags(nodes.front()).find(" nh"), std::string::npos);
    for (void* node : nodes) XmlNodeStoreC::Free(node, kBlock);
  }
  EXPECT_EQ(XmlNodeStoreC::MappedBytes(), 0u);
}

}  // namespace

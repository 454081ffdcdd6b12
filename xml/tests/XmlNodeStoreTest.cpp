// The node store of a load: a document large enough for several chunks
// gives every chunk back once its nodes and strings are gone (a node or a
// string that outlives its document keeps only its own), texts copied out
// of a document outlive it, failed loads keep nothing, and nodes made
// outside a load use the heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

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

// The flags the kernel shows for the mapping holding address ("hg": huge
// pages asked for, "nh": refused); empty when it shows none.
std::string MappingFlags(const void* address) {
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
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.substr(8);
    }
  }
  return std::string();
}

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

}  // namespace

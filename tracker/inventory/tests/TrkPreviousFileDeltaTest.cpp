// The delta reads the previous file into digests and builds only the
// entities it may list as removed. Checked against the delta a full load of
// the previous file gives (every entity built, indexed by its own digests):
// both must list the same entities, in the same order, with the same bytes,
// over files with nested entities, escapes, references, a byte-order mark,
// CR LF line ends, a declared encoding and duplicate identities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tests/FileTree.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"
#include "xml/XmlOutputStreamC.h"

using namespace trktest;

namespace {

// The previous inventory, written by hand; "\n" stands for each line end.
const char kPrevious[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE Inventory PUBLIC \"Inventory\" \"http://www.tessvale.com/inventory.dtd\" [\n"
    "<!ENTITY vendor \"Declared Corp\">\n"
    "]>\n"
    "\n"
    "<Inventory Tracker=\"9.2.1\" Type=\"Full\">\n"
    "\t<Package Name=\"a &amp; b\" Version=\"1 &lt; 2\" Evidence=\"MSI\">\n"
    "\t\t<Property Name=\"Path\" Value=\"C:\\Program Files\\&quot;x&quot;&apos;s\"/>\n"
    "\t\t<Property Name=\"Tab\" Value=\"one&#9;two&#x0D;three&#x41;\"/>\n"
    "\t</Package>\n"
    "\t<Package Name=\"caf\xC3\xA9 \xE4\xB8\xAD\" Vendor=\"&vendor;&AMP;&unknown;\"/>\n"
    "\t<File Name=\"blob\">  text &lt;with&gt; blanks  <Part N=\"1\"/>tail&amp; </File>\n"
    "\t<!-- a comment between entities -->\n"
    "\t<?note ignored?>\n"
    "\t<Hardware Class=\"X\" Name=\"dup\"><Property Name=\"p\" Value=\"1\"/></Hardware>\n"
    "\t<Hardware Class=\"X\" Name=\"dup\"><Property Name=\"p\" Value=\"2\"/></Hardware>\n"
    "\t<Hardware Class=\"X\" Name=\"dup\">third<Property Name=\"p\" Value=\"3\"/></Hardware>\n"
    "\t<Package Name=\"same\"/>\n"
    "\t<Package Name=\"same\"/>\n"
    "\t<Key Path=\"HKLM\\Soft\">\n"
    "\t\t<Key Path=\"sub\"><Value Name=\"v\" Data=\"&lt;x&gt;\"/></Key>\n"
    "\t</Key>\n"
    "</Inventory>\n";

// A current inventory with some entities of the previous one kept, some
// changed (an attribute, a child), one group changed in size, one new.
const char kMixed[] =
    "<Inventory>\n"
    "\t<Package Name=\"a &amp; b\" Version=\"1 &lt; 2\" Evidence=\"MSI\">\n"
    "\t\t<Property Name=\"Path\" Value=\"C:\\Program Files\\&quot;x&quot;&apos;s\"/>\n"
    "\t\t<Property Name=\"Tab\" Value=\"one two threeA\"/>\n"
    "\t</Package>\n"
    "\t<Package Name=\"caf\xC3\xA9 \xE4\xB8\xAD\" Vendor=\"&amp;\" Version=\"2\"/>\n"
    "\t<File Name=\"blob\"><Part N=\"2\"/></File>\n"
    "\t<Hardware Class=\"X\" Name=\"dup\"><Property Name=\"p\" Value=\"2\"/></Hardware>\n"
    "\t<Package Name=\"same\"/>\n"
    "\t<Package Name=\"new\"/>\n"
    "</Inventory>\n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The forms of the previous file the loader must read alike.
struct FormT {
  const char* what;
  std::string bytes;
};

std::vector<FormT> PreviousForms() {
  const std::string plain = kPrevious;
  std::string latin1 = Replace(plain, "encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
  latin1 = Replace(latin1, "caf\xC3\xA9 \xE4\xB8\xAD", "caf\xE9 \xB5");
  return {
      {"line feeds", plain},
      {"byte-order mark and CR LF", "\xEF\xBB\xBF" + Replace(plain, "\n", "\r\n")},
      {"declared ISO-8859-1", latin1},
  };
}

// The current inventory made of a file's top-level entities (cloned, so
// without text), in the order of its digest index.
RefPtrM<TrkInventoryC> CurrentFrom(const FileNameC& file) {
  RefPtrM<TrkInventoryC> current(new TrkInventoryC(nullptr, nullptr, 0));
  RefPtrM<TrkInventoryC> loaded;
  EXPECT_EQ(TrkLoadInventory(file, loaded.Out()), 0);
  if (loaded.Get() == nullptr) return current;
  int32_t status = 0;
  HashIteratorC all(&loaded->ShallowIndex(), true);
  for (HashElemI* element = all.Next(&status); element != nullptr; element = all.Next(&status)) {
    auto* entity = TrkInventoryEntityC::FromInterface(
        static_cast<TrkInventoryHashElemC*>(element)->PeekEntity());
    RefPtrM<TrkInventoryEntityC> copy;
    copy.Attach(entity->Clone());
    EXPECT_EQ(current->AddEntity(copy.Get(), nullptr), 0);
  }
  return current;
}

// The delta's three lists as a full load of the previous file makes them:
// every previous entity built and indexed by its own digests, each group of
// the current inventory looked up there, whatever is left listed as removed.
RefPtrM<TrkInventoryC> ReferenceDelta(TrkInventoryC* current, const FileNameC& file) {
  RefPtrM<TrkInventoryC> delta(new TrkInventoryC(nullptr, nullptr, 0));
  TrkInventoryEntityC* lists[3] = {AddTo(delta.Get(), "Remove"), AddTo(delta.Get(), "Update"),
                                   AddTo(delta.Get(), "Add")};
  RefPtrM<TrkInventoryC> previous;
  EXPECT_EQ(TrkLoadInventory(file, previous.Out()), 0);
  if (previous.Get() == nullptr) return delta;
  TrkInventoryHashTableC& index = current->ShallowIndex();
  TrkInventoryHashTableC& previousIndex = previous->ShallowIndex();
  for (TrkInventoryEntityC* child = current->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    StringC digest;
    EXPECT_EQ(child->GetDigest(&digest, false), 0);
    EXPECT_EQ(index.Add(digest, child), 0);
  }
  int32_t status = 0;
  HashIteratorC groups(&index, false);
  for (HashElemI* group = groups.Next(&status); group != nullptr; group = groups.Next(&status)) {
    const StringC key = static_cast<TrkInventoryHashElemC*>(group)->GetKey();
    const bool add = previousIndex.Find(&key) == nullptr;
    bool update = false;
    int32_t matched = 0;
    for (HashElemI* e = add ? nullptr : group; e != nullptr; e = index.FindNext(e, &key)) {
      StringC deep;
      EXPECT_EQ(static_cast<TrkInventoryHashElemC*>(e)->PeekEntity()->GetDigest(&deep, true), 0);
      if (previous->DeepIndex().Find(&deep) == nullptr) {
        update = true;
        break;
      }
      ++matched;
    }
    int32_t count = 0;
    for (HashElemI* old = previousIndex.Remove(&key); old != nullptr;
         old = previousIndex.Remove(&key)) {
      old->DeleteSelf();
      ++count;
    }
    if (!add && !update && count == matched) continue;
    for (HashElemI* e = group; e != nullptr; e = index.FindNext(e, &key)) {
      KVXWYTInventoryEntityI* entity = static_cast<TrkInventoryHashElemC*>(e)->PeekEntity();
      EXPECT_EQ(current->RemoveEntity(entity), 0);
      EXPECT_EQ(lists[add ? 2 : 1]->AddEntity(entity, nullptr), 0);
    }
  }
  HashIteratorC leftovers(&previousIndex, false);
  for (HashElemI* left = leftovers.Next(&status); left != nullptr; left = leftovers.Next(&status)) {
    EXPECT_EQ(lists[0]->AddEntity(static_cast<TrkInventoryHashElemC*>(left)->PeekEntity(), nullptr),
              0);
  }
  return delta;
}

// The file bytes of a document after its root's start tag (the header
// attributes of the two deltas differ).
std::string Body(const FileTreeC& tree, TrkInventoryC* document) {
  const FileNameC name = tree.Name("written.wyi");
  EXPECT_EQ(SaveXmlDocument(&name, static_cast<TrkXmlDocumentI*>(document)), 0);
  const std::string bytes = tree.ReadFile("written.wyi");
  const size_t root = bytes.find("<Inventory");
  const size_t body = root == std::string::npos ? root : bytes.find('\n', root);
  return body == std::string::npos ? bytes : bytes.substr(body + 1);
}

// The delta of the tree's current.wyi (cloned) against its previous.wyi,
// checked against the reference delta: the same body, the same entities
// left in the current inventory, the same index. Returns the body.
std::string DeltaBodyAsReference(const FileTreeC& tree) {
  const FileNameC previous = tree.Name("previous.wyi");
  const FileNameC currentFile = tree.Name("current.wyi");
  RefPtrM<TrkInventoryC> current = CurrentFrom(currentFile);
  RefPtrM<TrkInventoryC> reference = CurrentFrom(currentFile);
  RefPtrM<KVXWYTInventoryI> made;
  EXPECT_EQ(current->GenerateDelta(&previous, made.Out()), 0);
  auto* delta = dynamic_cast<TrkInventoryC*>(made.Get());
  if (delta == nullptr) {
    ADD_FAILURE() << "no delta";
    return "";
  }
  RefPtrM<TrkInventoryC> expected = ReferenceDelta(reference.Get(), previous);
  const std::string body = Body(tree, delta);
  EXPECT_EQ(body, Body(tree, expected.Get()));
  EXPECT_EQ(Body(tree, current.Get()), Body(tree, reference.Get()));
  EXPECT_EQ(current->ShallowIndex().Count(), reference->ShallowIndex().Count());
  return body;
}

TEST(TrkPreviousFileDeltaTest, ListsWhatAFullLoadOfThePreviousFileLists) {
  struct CaseT {
    const char* what;
    const char* current;  // null: the previous file in the same form
  };
  const CaseT cases[] = {
      {"unchanged", nullptr},
      {"empty current inventory", "<Inventory/>"},
      {"kept, changed, regrouped and new entities", kMixed},
  };
  for (const FormT& form : PreviousForms()) {
    for (const CaseT& c : cases) {
      SCOPED_TRACE(std::string(form.what) + ", " + c.what);
      FileTreeC tree;
      tree.WriteFile("previous.wyi", form.bytes);
      tree.WriteFile("current.wyi", c.current != nullptr ? std::string(c.current) : form.bytes);
      const std::string body = DeltaBodyAsReference(tree);
      if (c.current == nullptr) {
        EXPECT_EQ(body, "\t<Remove/>\r\n\t<Update/>\r\n\t<Add/>\r\n</Inventory>\r\n");
      }
    }
  }
}

// Thousands of entities make the digest index grow through many splits:
// the delta must still walk its groups as the index does. Every seventh
// entity changes a child, every eleventh goes, every thirteenth comes twice
// (a group of two), and new ones follow.
TEST(TrkPreviousFileDeltaTest, ListsInTheIndexOrderOverThousandsOfEntities) {
  const auto inventory = [](bool current) {
    std::string text = "<Inventory Tracker=\"9.2.1\">\n";
    const int count = 3000;
    for (int i = 0; i < count + (current ? 40 : 0); ++i) {
      if (current && i % 11 == 0) continue;
      const int copies = i % 13 == 0 ? 2 : 1;
      for (int copy = 0; copy < copies; ++copy) {
        const int value = current && i % 7 == 0 ? -i : i;
        text += "\t<Package Name=\"p" + std::to_string(i) + "\"><Property Value=\"" +
                std::to_string(value) + "\"/></Package>\n";
      }
    }
    return text + "</Inventory>\n";
  };
  FileTreeC tree;
  tree.WriteFile("previous.wyi", inventory(false));
  tree.WriteFile("current.wyi", inventory(true));
  (void)DeltaBodyAsReference(tree);
}

}  // namespace

// The delta: which entities of the current and the previous inventory are
// listed as removed, updated and added, what stays in the current
// inventory, the delta's header and its file form.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "platform/tests/FileTree.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"
#include "xml/XmlOutputStreamC.h"

using namespace trktest;

namespace {

// Entities of the cases by short name: "a2" is "a" with an attribute
// changed, "b2" is "b" with a child changed (same shallow digest).
void AddNamed(KVXWYTInventoryEntityI* parent, const std::string& id) {
  // The table is built once, on the first call. Each maker appends a new entity to the given
  // parent, so an id used twice in a list gives two separate entities with equal digests.
  static const std::map<std::string, std::function<void(KVXWYTInventoryEntityI*)>> kMakers = {
      {"a",
       [](KVXWYTInventoryEntityI* p) {
         AddTo(p, "Package", {{"Name", "a"}});
       }},
      {"a2",
       [](KVXWYTInventoryEntityI* p) {
         // Name and attributes both feed the shallow digest, so the extra Version leaves "a" and
         // "a2" with no digest in common: to the delta they are unrelated entities.
         AddTo(p, "Package", {{"Name", "a"}, {"Version", "2"}});
       }},
      {"b",
       [](KVXWYTInventoryEntityI* p) {
         // The inner AddTo returns the new Package, which becomes the parent of the Property. "b"
         // and "b2" thus differ one level down, which the deep digest sees and the shallow one
         // does not.
         AddTo(AddTo(p, "Package", {{"Name", "b"}}), "Property", {{"Name", "x"}});
       }},
      {"b2",
       [](KVXWYTInventoryEntityI* p) {
         AddTo(AddTo(p, "Package", {{"Name", "b"}}), "Property", {{"Name", "y"}});
       }},
      {"c",
       [](KVXWYTInventoryEntityI* p) {
         AddTo(p, "Hardware", {{"Name", "c"}});
       }},
  };
  // at() throws for an id without a maker, so a mistyped id in a case fails the test instead of
  // quietly building a smaller inventory.
  kMakers.at(id)(parent);
}

// Expected texts come from the same Describe that is applied to the delta's entities, so a case
// can name an entity by its id alone. The holder lives just for this call; the text returned does
// not depend on it.
std::string DescribeNamed(const std::string& id) {
  auto holder = Make("Holder");
  AddNamed(holder.Get(), id);
  return Describe(holder->FirstChild());
}

// The descriptions of the children, sorted: the order inside the three
// lists follows the digest index, not the document.
std::vector<std::string> SortedChildren(TrkInventoryEntityC* parent) {
  std::vector<std::string> out;
  for (TrkInventoryEntityC* child = parent->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    out.push_back(Describe(child));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Repeated ids are kept: {"b", "b"} gives two equal strings, so a comparison also checks how often
// an entity is listed.
std::vector<std::string> SortedNamed(std::vector<std::string> ids) {
  std::vector<std::string> out;
  for (const std::string& id : ids) out.push_back(DescribeNamed(id));
  std::sort(out.begin(), out.end());
  return out;
}

// Links the entities as top-level children in the order of the ids. An empty list gives an
// inventory without children, which stands for "everything vanished" in the cases below.
RefPtrM<TrkInventoryC> Inventory(const std::vector<std::string>& ids) {
  RefPtrM<TrkInventoryC> inventory(new TrkInventoryC(nullptr, nullptr, 0));
  for (const std::string& id : ids) AddNamed(inventory.Get(), id);
  return inventory;
}

// GenerateDelta takes the previous inventory by file name, so the cases have to write one first.
// ASSERT_EQ needs a function returning void and, on failure, leaves this function while the
// calling test goes on, already marked as failed.
void SavePrevious(const FileTreeC& tree, const std::vector<std::string>& ids) {
  RefPtrM<TrkInventoryC> previous = Inventory(ids);
  const FileNameC name = tree.Name("previous.wyi");
  ASSERT_EQ(SaveXmlDocument(&name, static_cast<TrkXmlDocumentI*>(previous.Get())), 0);
}

// Finds one of the delta's lists by its element name. The pointer is borrowed from the delta and
// is of use as long as the delta lives; null means that no child has that name.
TrkInventoryEntityC* List(TrkInventoryC* delta, const char* name) {
  for (TrkInventoryEntityC* child = delta->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    if (NameOf(child) == name) return child;
  }
  return nullptr;
}

// Each case saves the previous ids to a file, builds the current ones in memory and compares four
// results: the three lists of the delta and what is left in the current inventory.
TEST(TrkDeltaTest, ListsRemovedUpdatedAndAddedEntities) {
  struct CaseT {
    const char* what;
    std::vector<std::string> previous;
    std::vector<std::string> current;
    // These entities come from the previous file. The id "b?" has no maker and leaves open whether
    // "b" or "b2" is listed.
    std::vector<std::string> removed;
    // The current form of an entity is listed, not the previous one: {"a", "b"} against {"b2",
    // "a"} gives "b2".
    std::vector<std::string> updated;
    std::vector<std::string> added;
    std::vector<std::string> unchanged;  // left in the current inventory
  };
  // Entities are matched by shallow digest first. A digest found just in the previous file gives
  // one removal, however many entities had it; one found just in the current inventory gives an
  // addition. A shared digest is an update if a deep digest is unknown or the group has grown: one
  // "b" against two updates both, and {"b", "b"} against {"b", "b2"} updates the pair because of
  // "b2". Previous {"b", "b2"} against {"b", "b"} has two on either side and nothing unknown, so
  // nothing is listed.
  const CaseT cases[] = {
      {"identical inventories", {"a", "b", "c"}, {"a", "b", "c"}, {}, {}, {}, {"a", "b", "c"}},
      {"a changed attribute is a removal and an addition",
       {"a", "b"},
       {"a2", "b"},
       {"a"},
       {},
       {"a2"},
       {"b"}},
      {"a changed child is an update", {"a", "b"}, {"b2", "a"}, {}, {"b2"}, {}, {"a"}},
      {"two identical where there was one: both updated",
       {"b"},
       {"b", "b"},
       {},
       {"b", "b"},
       {},
       {}},
      {"equal shallow digests, every deep digest known: nothing listed",
       {"b", "b2"},
       {"b", "b"},
       {},
       {},
       {},
       {"b", "b"}},
      {"one deep digest unknown: the whole group updated",
       {"b", "b"},
       {"b", "b2"},
       {},
       {"b", "b2"},
       {},
       {}},
      {"two identical vanished entities: one removal",
       {"a", "a", "c"},
       {"c"},
       {"a"},
       {},
       {},
       {"c"}},
      {"empty current inventory: one removal per shallow digest",
       {"a", "b", "b2", "c"},
       {},
       {"a", "b?", "c"},
       {},
       {},
       {}},
      {"a new entity is an addition", {"a"}, {"a", "c"}, {}, {}, {"c"}, {"a"}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    FileTreeC tree;
    SavePrevious(tree, c.previous);
    RefPtrM<TrkInventoryC> current = Inventory(c.current);
    // Taken before the delta is made, because listed entities leave the current inventory:
    // afterwards its children are just the unchanged ones, and the index check at the end needs
    // the original number.
    const uint32_t topLevel = static_cast<uint32_t>(current->GetCount());
    const FileNameC previous = tree.Name("previous.wyi");
    RefPtrM<KVXWYTInventoryI> made;
    ASSERT_EQ(current->GenerateDelta(&previous, made.Out()), 0);
    // The delta is handed out as an interface; the checks walk its children, which takes the class
    // itself.
    auto* delta = dynamic_cast<TrkInventoryC*>(made.Get());
    ASSERT_NE(delta, nullptr);
    // The three lists exist in this order even when they are empty, as all of them are for
    // identical inventories.
    EXPECT_EQ(ChildNames(delta), "Remove Update Add");

    std::vector<std::string> removed = SortedChildren(List(delta, "Remove"));
    std::vector<std::string> expectedRemoved;
    for (const std::string& id : c.removed) {
      // "b?": one of the entities that share b's shallow digest.
      if (id == "b?" && removed.size() == c.removed.size()) {
        // Copies whichever of the two was really listed into the expectation: removals a, b2, c
        // for the ids a, "b?", c give the expectation a, b2, c. The size test above matters here,
        // since without it a delta listing both b and b2 would be matched as well.
        for (const std::string& r : removed) {
          if (r == DescribeNamed("b") || r == DescribeNamed("b2")) expectedRemoved.push_back(r);
        }
      } else {
        // "b?" comes here when the number of removals is wrong. DescribeNamed then throws for the
        // unknown id, and the case fails.
        expectedRemoved.push_back(DescribeNamed(id));
      }
    }
    std::sort(expectedRemoved.begin(), expectedRemoved.end());
    EXPECT_EQ(removed, expectedRemoved);
    EXPECT_EQ(SortedChildren(List(delta, "Update")), SortedNamed(c.updated));
    EXPECT_EQ(SortedChildren(List(delta, "Add")), SortedNamed(c.added));
    // Listed entities were moved, not copied: what the delta took is no longer a child of the
    // current inventory.
    EXPECT_EQ(SortedChildren(current.Get()), SortedNamed(c.unchanged));
    // The index still holds every top-level entity the inventory had.
    EXPECT_EQ(current->ShallowIndex().Count(), topLevel);
  }
}

TEST(TrkDeltaTest, WritesTheHeaderAndTheThreeListsAsTheFileFormatHasThem) {
  env_EnvironmentC environment;
  // The first element spells out std::pair so that the braced ones after it can take the same
  // type. The values show the conversions expected below: $(MachineId) is expanded, giving
  // "HOST-user"; "yes" becomes "True"; "False" leaves the Software attribute out. DeviceID and job
  // have no counterpart in the header.
  for (auto [name, value] : {std::pair{"Version", "9.2.1"},
                             {"InventoryType", "Machine"},
                             {"FullQualifiedDomainName", "host.example.org"},
                             {"MachineId", "HOST"},
                             {"UserId", "$(MachineId)-user"},
                             {"UserLogonDomain", "CORP"},
                             {"ExpectHardware", "True"},
                             {"ExpectSoftware", "False"},
                             {"ExpectTrackFilesInUserInventory", "yes"},
                             {"DateTime", "20240101T120000"},
                             {"DeviceID", "device"},
                             {"job", "job-1"}}) {
    envtest::Put(&environment, name, value);
  }
  // GenerateDelta has no environment parameter, so the context has to be in place before the call.
  // Declared after the environment, it is destroyed first and never outlives what it points to.
  envtest::ScopedContextC context(&environment);
  FileTreeC tree;
  SavePrevious(tree, {"a"});
  // The same entity on both sides keeps the three lists empty, so the comparison below is about
  // the header and the layout.
  RefPtrM<TrkInventoryC> current = Inventory({"a"});
  const FileNameC previous = tree.Name("previous.wyi");
  RefPtrM<KVXWYTInventoryI> delta;
  ASSERT_EQ(current->GenerateDelta(&previous, delta.Out()), 0);
  const FileNameC written = tree.Name("delta.wyi");
  ASSERT_EQ(SaveXmlDocument(&written, dynamic_cast<TrkXmlDocumentI*>(delta.Get())), 0);
  // The comparison is byte for byte: line ends are CR LF, children are indented by a tab, and the
  // order of the attributes counts. Generation is written although it is empty.
  EXPECT_EQ(tree.ReadFile("delta.wyi"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<!DOCTYPE Inventory PUBLIC \"Inventory\" \"http://www.tessvale.com/inventory.dtd\">"
            "\r\n\r\n"
            "<Inventory Tracker=\"9.2.1\" Audience=\"Machine\" Scope=\"host.example.org\" "
            "MachineName=\"HOST\" UserName=\"HOST-user\" UserDomain=\"CORP\" Hardware=\"True\" "
            "TrackFilesInUserInventory=\"True\" DateTime=\"20240101T120000\" Type=\"Difference\" "
            "Generation=\"\">\r\n"
            "\t<Remove/>\r\n\t<Update/>\r\n\t<Add/>\r\n"
            "</Inventory>\r\n");
}

// Entities read from the previous file keep their attributes in their own
// block; changing one afterwards (replacing in place, adding past what the
// file gave it) works as on any other entity.
TEST(TrkDeltaTest, AnEntityReadFromTheFileTakesNewAttributes) {
  FileTreeC tree;
  SavePrevious(tree, {"a2", "b"});
  // Nothing in the current inventory matches the file, so both of its entities are listed under
  // Remove. That is how the test gets hold of an entity that was read and not built.
  RefPtrM<TrkInventoryC> current = Inventory({});
  const FileNameC previous = tree.Name("previous.wyi");
  RefPtrM<KVXWYTInventoryI> made;
  ASSERT_EQ(current->GenerateDelta(&previous, made.Out()), 0);
  auto* delta = dynamic_cast<TrkInventoryC*>(made.Get());
  ASSERT_NE(delta, nullptr);
  // The order inside the list follows the digest index, so the entity is looked up by its Name and
  // not by position.
  TrkInventoryEntityC* read = nullptr;
  for (TrkInventoryEntityC* child = List(delta, "Remove")->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    if (Attr(child, "Name") == "a") read = child;
  }
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(AttributeList(read), "Name=a Version=2");
  ASSERT_EQ(read->SetAttribute(S("Version"), S("3")), 0);
  // Two attributes came from the file; five more make the entity grow past them.
  for (const char* name : {"P1", "P2", "P3", "P4", "P5"}) {
    ASSERT_EQ(read->SetAttribute(S(name), S(name)), 0);
  }
  // A replacement after the growth: Name must still be found and must keep its place at the front.
  ASSERT_EQ(read->SetAttribute(S("Name"), S("renamed")), 0);
  EXPECT_EQ(AttributeList(read), "Name=renamed Version=3 P1=P1 P2=P2 P3=P3 P4=P4 P5=P5");
}

TEST(TrkDeltaTest, AnUnreadablePreviousFileMakesNoDelta) {
  FileTreeC tree;
  tree.WriteFile("broken.wyi", "<Inventory><Package Name=\"a\"></Inventory>");
  // One file does not exist, the other closes Inventory while Package is still open. Both must
  // fail in the same way.
  for (const char* file : {"missing.wyi", "broken.wyi"}) {
    SCOPED_TRACE(file);
    RefPtrM<TrkInventoryC> current = Inventory({"a", "b"});
    const FileNameC previous = tree.Name(file);
    KVXWYTInventoryI* delta = nullptr;
    EXPECT_LT(current->GenerateDelta(&previous, &delta), 0);
    EXPECT_EQ(delta, nullptr);
    // A failed call has moved nothing: both packages are still children of the current inventory.
    EXPECT_EQ(ChildNames(current.Get()), "Package Package");
  }
  RefPtrM<TrkInventoryC> current = Inventory({"a"});
  KVXWYTInventoryI* delta = nullptr;
  EXPECT_EQ(current->GenerateDelta(nullptr, &delta), kComInvalidArg);
}

}  // namespace

// The tracker base on a machine folder: the key specifications of the
// registry walk, every value type's text, missing keys and values, the
// user's cancel request, the entity functions and the architecture test.
#include <gtest/gtest.h>

#include <string>

#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"
#include "tracker/track/TrkTrackC.h"
#include "tracker/track/TrkTrackerGUIC.h"

using namespace trktest;

namespace {

// Calls the functions of the tracker base directly on a small machine folder and compares the
// resulting entities as text. MachineC puts this hive under a scoped platform, TestTrackerC makes
// the base usable without a walk of its own, and Children flattens what was attached to a parent.
// The registry tests go from key specifications through value texts to the name lists, and the
// last ones cover cancelling, the entity helpers, the architecture and the interface queries. The
// hive is shared, so a value added to `Foo` also changes the counts and name lists expected
// further down.
const char kHive[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Foo]\r\n"
    "@=\"default text\"\r\n"
    "\"Bar\"=\"bar value\"\r\n"
    "\"Count\"=dword:0000000a\r\n"
    "\"Minus\"=dword:ffffffff\r\n"
    "\"Big\"=hex(5):00,00,00,0a\r\n"
    "\"Quad\"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff\r\n"
    "\"Bytes\"=hex:01,ab\r\n"
    "\"NoBytes\"=hex:\r\n"
    "\"Multi\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00\r\n"
    "\"EmptyMulti\"=hex(7):00,00\r\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
    "\"Nothing\"=hex(0):\r\n"
    "\"Text\"=\"line\\\\with \\\"quotes\\\"\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Foo\\Sub1]\r\n"
    "\"Version\"=\"1.0\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Foo\\Sub2]\r\n"
    "\"Version\"=\"2.0\"\r\n"
    "\"Other\"=\"x\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Foo\\Sub2\\Deep]\r\n"
    "\"Leaf\"=\"y\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Empty]\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Small]\r\n"
    "\"A\"=\"1\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Small\\Child]\r\n"
    "\"B\"=\"2\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Intl]\r\n"
    "\"Caf\u00e9\"=\"na\u00efve\"\r\n"
    "\"Late\"=\"abcdefghijklmnopqrstuvwxyz0123456789\u00e9\"\r\n"
    "\"Multi\"=hex(7):61,00,00,00,e9,00,00,00,00,00\r\n"
    "\"Lone\"=hex(1):41,00,00,d8,42,00,00,00\r\n"
    "\"Long\"="
    "\"LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL"
    "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL\u00e9\"\r\n"
    "\"After\"=\"short\"\r\n";

// Supplies the one override the tests need to create a tracker; its Track does nothing because
// they call the base's functions themselves.
class TestTrackerC : public TrkTrackC {
 public:
  int32_t Track(KVXWYTInventoryI*, void*, void*) override { return 0; }
};

// A machine folder with the hive, 32-bit unless told.
class MachineC {
 public:
  explicit MachineC(const char* architecture = "x86") {
    folder_.Write("machine.ini", std::string("[machine]\narchitecture=") + architecture + "\n");
    folder_.Write("registry/HKLM.reg", kHive);
    // Made only after both files are written, so that the platform finds the architecture and the
    // hive in place; hence the pointer instead of a plain member.
    platform_ = std::make_unique<ScopedPlatformC>(folder_.Path());
  }

 private:
  // Must stay declared before the platform: members are destroyed in reverse order, so the
  // platform goes while its folder still exists.
  TempMachineFolderC folder_;
  std::unique_ptr<ScopedPlatformC> platform_;
};

// Joins the direct children without a separator, in sibling order; an empty result means that
// nothing was attached.
std::string Children(TrkInventoryEntityC* parent) {
  std::string out;
  for (TrkInventoryEntityC* child = parent->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    out += Describe(child);
  }
  return out;
}

TEST(TrkTrackTest, WalksTheKeysThatEachSpecificationNames) {
  MachineC machine;
  struct CaseT {
    const char* spec;
    std::string tracked;
  };
  // The end of a specification decides what is taken: a name gives one value, a trailing backslash
  // the key with its sub-keys, `*` the values alone (`Small\*` leaves out `Child`). A `*` in the
  // middle stands for each sub-key, so `Foo\*\Version` gives 1.0 and 2.0. `(Default)` means the
  // unnamed value, in whatever case. The last four find nothing, and then no empty key entity is
  // left behind.
  const CaseT cases[] = {
      {"SOFTWARE\\Foo\\Bar", "Key(Path=HKLM\\SOFTWARE\\Foo){Key(Name=Bar Value=bar value)}"},
      {"SOFTWARE\\Foo\\Sub2\\",
       "Key(Path=HKLM\\SOFTWARE\\Foo\\Sub2){Key(Name=Version Value=2.0)Key(Name=Other Value=x)"
       "Key(Path=Deep){Key(Name=Leaf Value=y)}}"},
      {"SOFTWARE\\Small\\*", "Key(Path=HKLM\\SOFTWARE\\Small){Key(Name=A Value=1)}"},
      {"SOFTWARE\\Foo\\*\\Version",
       "Key(Path=HKLM\\SOFTWARE\\Foo){Key(Path=Sub1){Key(Name=Version Value=1.0)}"
       "Key(Path=Sub2){Key(Name=Version Value=2.0)}}"},
      {"SOFTWARE\\Foo\\(Default)", "Key(Path=HKLM\\SOFTWARE\\Foo Value=default text)"},
      {"SOFTWARE\\Foo\\(DEFAULT)", "Key(Path=HKLM\\SOFTWARE\\Foo Value=default text)"},
      {"SOFTWARE\\Empty\\", ""},
      {"SOFTWARE\\Foo\\Missing", ""},
      {"SOFTWARE\\NoSuchKey\\", ""},
      {"SOFTWARE\\Foo\\*\\Missing", ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.spec);
    TestTrackerC tracker;
    auto parent = Make("Inventory");
    // Success is expected for the missing keys and values as well: not finding something is no
    // error.
    EXPECT_EQ(tracker.TrackRegistryKey(parent.Get(), HKEY_LOCAL_MACHINE, S("HKLM"), StringC(),
                                       S(c.spec), 0),
              0);
    EXPECT_EQ(Children(parent.Get()), c.tracked);
  }
  // The whole key: values (the unnamed one on the key itself), then sub-keys.
  TestTrackerC tracker;
  auto parent = Make("Inventory");
  // With `SOFTWARE` passed as the path, the entity's Path is just `Small`; the empty path in the
  // cases above gave the full `HKLM\SOFTWARE\...`.
  ASSERT_EQ(tracker.TrackRegistryKey(parent.Get(), HKEY_LOCAL_MACHINE, S("HKLM"), S("SOFTWARE"),
                                     S("Small\\"), 0),
            0);
  EXPECT_EQ(Children(parent.Get()),
            "Key(Path=Small){Key(Name=A Value=1)Key(Path=Child){Key(Name=B Value=2)}}");
}

TEST(TrkTrackTest, WritesEveryValueTypeAsItsText) {
  MachineC machine;
  struct CaseT {
    const char* value;
    const char* text;
  };
  // Numbers are written as hex at full width, then as signed decimal: dword ffffffff gives
  // `0xffffffff (-1)`. `Big` is a big-endian dword, so its bytes 00,00,00,0a read as 10, the same
  // as `Count`. Each string of a multi-string is followed by a space, which leaves one at the end
  // of `a bc `. `%A%` stays unexpanded.
  const CaseT cases[] = {
      {"Bar", "bar value"},
      {"Count", "0x0000000a (10)"},
      {"Minus", "0xffffffff (-1)"},
      {"Big", "0x0000000a (10)"},
      {"Quad", "0xffffffffffffffff (-1)"},
      {"Bytes", "01 ab"},
      {"NoBytes", ""},
      {"Multi", "a bc "},
      {"EmptyMulti", ""},
      {"Expand", "%A%"},
      {"Nothing", ""},
      {"Text", "line\\with \"quotes\""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.value);
    TestTrackerC tracker;
    auto parent = Make("Inventory");
    ASSERT_EQ(tracker.TrackRegistryKey(parent.Get(), HKEY_LOCAL_MACHINE, S("HKLM"), StringC(),
                                       S("SOFTWARE\\Foo\\") + S(c.value), 0),
              0);
    TrkInventoryEntityC* key = parent->FirstChild();
    ASSERT_NE(key, nullptr);
    // Holds for the empty cases too: a value without data still gets its entity, with an empty
    // text.
    ASSERT_NE(key->FirstChild(), nullptr);
    EXPECT_EQ(Attr(key->FirstChild(), "Value"), c.text);
  }
}

// Names and texts beyond plain ASCII keep every character, wherever in
// the text the first such character comes; a value longer than most is
// read whole, and the short one after it too.
TEST(TrkTrackTest, NamesAndTextsBeyondAsciiKeepTheirCharacters) {
  MachineC machine;
  TestTrackerC tracker;
  auto parent = Make("Inventory");
  ASSERT_EQ(tracker.TrackRegistryKey(parent.Get(), HKEY_LOCAL_MACHINE, S("HKLM"), StringC(),
                                     S("SOFTWARE\\Intl\\"), 0),
            0);
  // In `Late` 36 plain characters precede the accented one. `Lone` holds half a surrogate pair
  // between A and B, which becomes the replacement character U+FFFD while its neighbours survive.
  // `Long` is 150 letters and one accented character.
  EXPECT_EQ(Children(parent.Get()),
            "Key(Path=HKLM\\SOFTWARE\\Intl){Key(Name=Caf\u00e9 Value=na\u00efve)"
            "Key(Name=Late Value=abcdefghijklmnopqrstuvwxyz0123456789\u00e9)"
            "Key(Name=Multi Value=a \u00e9 )Key(Name=Lone Value=A\uFFFDB)"
            "Key(Name=Long Value=" +
                std::string(150, 'L') + "\u00e9)Key(Name=After Value=short)}");
}

TEST(TrkTrackTest, ReadsAValueOfASubKeyUnderItsOwnNames) {
  MachineC machine;
  TestTrackerC tracker;
  RegistryI& registry = Platform().Registry();
  HKEY key = nullptr;
  ASSERT_EQ(registry.OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Foo", 0, KEY_READ, &key), 0);
  auto entity = Make("Hardware");
  // The last two arguments rename the result: the value `Version` of `Sub1` is added as element
  // `Property` with the name `Ver`.
  EXPECT_EQ(tracker.TrackRegistryValue(entity.Get(), key, S("HKLM\\SOFTWARE\\Foo"), S("Version"),
                                       S("Sub1"), S("Property"), S("Ver")),
            0);
  // A sub-key that does not exist counts as success and adds nothing.
  EXPECT_EQ(tracker.TrackRegistryValue(entity.Get(), key, S("HKLM\\SOFTWARE\\Foo"), S("Version"),
                                       S("NoSuchSub"), S("Property"), S("Ver")),
            0);
  // The sub-key may be a path of several levels, and empty names fall back to the element `Key`
  // and the value's own name.
  EXPECT_EQ(tracker.TrackRegistryValue(entity.Get(), key, S("HKLM\\SOFTWARE\\Foo"), S("Leaf"),
                                       S("Sub2\\Deep"), StringC(), StringC()),
            0);
  registry.CloseKey(key);
  EXPECT_EQ(Children(entity.Get()), "Property(Name=Ver Value=1.0)Key(Name=Leaf Value=y)");

  StringArrayC names;
  ASSERT_EQ(registry.OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Foo", 0, KEY_READ, &key), 0);
  tracker.GetSubkeyNames(key, &names);
  // Only direct sub-keys are listed: `Sub1` and `Sub2`, not `Deep`. The assertion also guards the
  // access to index 1 below.
  ASSERT_EQ(names.Count(), 2u);
  EXPECT_EQ(names.At(1)->ToStdString(), "Sub2");
  tracker.GetValueNames(key, &names);
  // The list is replaced, not extended: 12 named values and the unnamed one make 13, with nothing
  // left of the two sub-key names. The unnamed value is listed as an empty name.
  EXPECT_EQ(names.Count(), 13u);
  EXPECT_EQ(names.At(0)->ToStdString(), "");
  registry.CloseKey(key);
}

// A walk shares the text of the value names it meets again; with more
// names than it keeps, each key still gets its own names, in their order.
TEST(TrkTrackTest, ValueNamesAreRightWhateverNamesCameBefore) {
  MachineC machine;
  TestTrackerC tracker;
  RegistryI& registry = Platform().Registry();
  HKEY many = nullptr;
  ASSERT_EQ(
      registry.CreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Many", 0, KEY_ALL_ACCESS, &many, nullptr),
      0);
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "Name" + std::to_string(i);
    // Widening character by character is enough here because the names are plain ASCII.
    std::u16string wide(name.begin(), name.end());
    // The size is in bytes: one UTF-16 character and its terminator, 2 + 2 = 4.
    ASSERT_EQ(registry.SetValue(many, wide.c_str(), REG_SZ, u"x", 4), 0);
    expected += name + ",";
  }
  HKEY foo = nullptr;
  ASSERT_EQ(registry.OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Foo", 0, KEY_READ, &foo), 0);
  // Ends each name with a comma, so the unnamed value shows up as a comma of its own at the start
  // of the list for `Foo`.
  const auto joined = [](const StringArrayC& names) {
    std::string text;
    for (uint32_t i = 0; i < names.Count(); ++i) text += names.At(i)->ToStdString() + ",";
    return text;
  };
  StringArrayC names;
  // Alternating the two keys on one tracker and one list makes each call follow the other key's
  // names; from the second round on, all of them have been met before.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    tracker.GetValueNames(many, &names);
    EXPECT_EQ(joined(names), expected);
    tracker.GetValueNames(foo, &names);
    EXPECT_EQ(joined(names),
              ",Bar,Count,Minus,Big,Quad,Bytes,NoBytes,Multi,EmptyMulti,Expand,Nothing,Text,");
  }
  registry.CloseKey(foo);
  registry.CloseKey(many);
}

// Cancels the run when the walk reaches the values of the first sub-key,
// so that the next key of the walk (the second sub-key) sees it.
class CancellingTrackerC : public TestTrackerC {
 public:
  void GetValueNames(HKEY key, StringArrayC* names) override {
    TrkTrackC::GetValueNames(key, names);
    // Fits `Sub1` only: `Foo` has 13 value names, and `Sub2` has `Other` beside `Version`. The
    // base has filled the list by then, so the request falls in the middle of the walk.
    if (names->Count() == 1 && names->At(0)->ToStdString() == "Version") {
      TrkTrackerGUIC::SetCancelled();
    }
  }
};

TEST(TrkTrackTest, ACancelRequestEndsEveryLevelAndAttachesNothing) {
  MachineC machine;
  CancellingTrackerC tracker;
  auto parent = Make("Inventory");
  EXPECT_EQ(tracker.TrackRegistryKey(parent.Get(), HKEY_LOCAL_MACHINE, S("HKLM"), StringC(),
                                     S("SOFTWARE\\Foo\\"), 0),
            kStatusTrackingCancelled);
  // The values of `Foo` and `Sub1` were reached before the request, yet nothing of them may
  // appear: a walk that is cut off attaches no partial tree.
  EXPECT_EQ(Children(parent.Get()), "");
  // Once cancelled, a walk does not start.
  EXPECT_EQ(tracker.TrackRegistryKey(parent.Get(), HKEY_LOCAL_MACHINE, S("HKLM"), StringC(),
                                     S("SOFTWARE\\Small\\"), 0),
            kStatusTrackingCancelled);
  EXPECT_EQ(Children(parent.Get()), "");
  // The request is process-wide and stays until cleared, for later tests as well. The same tracker
  // then works again, and the single name `A` in `Small` does not trigger another cancel.
  TrkTrackerGUIC::ClearCancelled();
  EXPECT_EQ(tracker.TrackRegistryKey(parent.Get(), HKEY_LOCAL_MACHINE, S("HKLM"), StringC(),
                                     S("SOFTWARE\\Small\\*"), 0),
            0);
  EXPECT_EQ(Children(parent.Get()), "Key(Path=HKLM\\SOFTWARE\\Small){Key(Name=A Value=1)}");
}

TEST(TrkTrackTest, EntityFunctionsAddTheCommonElements) {
  auto parent = Make("Inventory");
  const RefPtrM<KVXWYTInventoryEntityI> hardware =
      AddHardwareEntity(parent.Get(), S("Win32_BIOS"), S("BIOS"), S("WMI"));
  ASSERT_NE(hardware.Get(), nullptr);
  // One reference is held by the returned pointer, the other by the parent that now has the entity
  // as its child.
  EXPECT_EQ(RefCount(hardware.Get()), 2u);
  const RefPtrM<KVXWYTInventoryEntityI> package = AddPackageEntity(parent.Get(), S("p"), S("MSI"));
  EXPECT_EQ(AddPropertyEntity(hardware.Get(), S("Vendor"), S("v"), StringC(), false), 0);
  // The last argument says whether an empty value is accepted: with true the property is added
  // with an empty Value, with false the next call fails and adds nothing. An empty name fails even
  // with true.
  EXPECT_EQ(AddPropertyEntity(hardware.Get(), S("Empty"), StringC(), S("WMI"), true), 0);
  EXPECT_EQ(AddPropertyEntity(hardware.Get(), S("Refused"), StringC(), S("WMI"), false), kComFail);
  EXPECT_EQ(AddPropertyEntity(hardware.Get(), StringC(), S("v"), S("WMI"), true), kComFail);
  // A null parent is told apart from an empty name by its own code; the function that returns an
  // entity answers null instead.
  EXPECT_EQ(AddPropertyEntity(nullptr, S("n"), S("v"), S("WMI"), true), kComInvalidArg);
  EXPECT_EQ(AddHardwareEntity(nullptr, S("c"), S("n"), S("e")), nullptr);
  EXPECT_EQ(Children(parent.Get()),
            "Hardware(Class=Win32_BIOS Name=BIOS Evidence=WMI){Property(Name=Vendor Value=v)"
            "Property(Name=Empty Value= Evidence=WMI)}Package(Name=p Evidence=MSI)");
}

TEST(TrkTrackTest, KnowsEachMachinesArchitecture) {
  // Going back to x86 after x86_64 would expose an answer remembered from an earlier machine;
  // asking twice in each round checks that a repeated call agrees with the first.
  for (auto [architecture, is64] : {std::pair{"x86", false}, {"x86_64", true}, {"x86", false}}) {
    SCOPED_TRACE(architecture);
    MachineC machine(architecture);
    EXPECT_EQ(Is64BitWindows(), is64);
    EXPECT_EQ(Is64BitWindows(), is64);
  }
}

TEST(TrkTrackTest, AnswersTheProviderIdentity) {
  RefPtrM<TestTrackerC> tracker(new TestTrackerC);
  RefPtrM<KVXWYTProviderI> provider;
  ASSERT_EQ(tracker->QueryInterface(kIID_KVXWYTProviderI, provider.OutVoid()), 0);
  // A successful query adds a reference for the caller: one for `tracker`, one for `provider`.
  EXPECT_EQ(RefCount(provider.Get()), 2u);
  // Starts as a non-null pointer, so the check below proves that a refused query sets the output
  // to null.
  void* other = &provider;
  EXPECT_EQ(tracker->QueryInterface(kIID_KVXWYTInventoryI, &other), kComNoInterface);
  EXPECT_EQ(other, nullptr);
  // Without a place for the result the call fails as an invalid argument, whichever interface is
  // asked for.
  EXPECT_EQ(tracker->QueryInterface(kIID_IUnknown, nullptr), kComInvalidArg);
}

}  // namespace

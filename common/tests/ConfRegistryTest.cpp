// Tests of the registry accessor over the in-memory registry: conversions
// of every value type, the read loop when a value changes between its two
// queries, names and paths, deletes, the HKEY_CURRENT_USER mapping, the view
// rule of old systems, remote connections and the error table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/tests/FakeRegistry.h"
#include "common/vrdcmn/ConfRegistryC.h"
#include "os/machine/Machine.h"
#include "os/registry/RegistryC.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The snapshot most tests hand to the accessor. The view rule test expects it to leave the access
// mask as asked, so no forced 32-bit view disturbs the other tests.
const ConfRegistryC::OSSnapshotT kModern{4, 10, 0, 0};

StringC S(const char* text) { return StringC(text); }

// Gives the raw bytes of UTF-16 text in the machine's byte order, two per unit: u"12" becomes 31
// 00 32 00 on a little-endian machine. No terminator is added, so a case that needs one carries it
// in the string. Those cases also pass an explicit length, because the constructor without one
// stops at the first zero.
Bytes WideBytes(const std::u16string& units) {
  Bytes bytes(units.size() * 2);
  std::memcpy(bytes.data(), units.data(), bytes.size());
  return bytes;
}

// Gives each test its own empty in-memory registry and an accessor over it. Tests place or inspect
// data through fake_ and run the operation through registry_, so the two sides check each other.
class ConfRegistryTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so a handle the accessor itself still holds counts as
  // open too. A test that maps the current user therefore has to undo the mapping before it ends.
  void TearDown() override {
    // Every key an operation opened was closed again before it returned.
    EXPECT_EQ(fake_.OpenHandles(), 0u);
  }

  FakeRegistryC fake_;
  // Declared after fake_ because it is built over it: members are constructed in this order and
  // destroyed in reverse.
  ConfRegistryC registry_{fake_, kModern};
};

// The listed errors map to consecutive codes from 0xE1370065 to 0xE1370077, and 0 stays 0. The
// last three rows are errors without an entry of their own; they share 0xE1370065 with error 31.
TEST(RegistryErrorTable, MapsEachListedErrorAndFoldsTheRest) {
  struct CaseT {
    int32_t win32;
    uint32_t code;
  } cases[] = {
      {0, 0},
      {31, 0xE1370065},
      {259, 0xE1370066},
      {234, 0xE1370067},
      {1450, 0xE1370068},
      {2, 0xE1370069},
      {5, 0xE137006A},
      {6, 0xE137006B},
      {12, 0xE137006C},
      {13, 0xE137006D},
      {87, 0xE137006E},
      {29, 0xE137006F},
      {30, 0xE1370070},
      {8, 0xE1370071},
      {14, 0xE1370072},
      {1630, 0xE1370073},
      {80, 0xE1370074},
      {53, 0xE1370075},
      {1010, 0xE1370076},
      {3, 0xE1370077},
      {1018, 0xE1370065},
      {183, 0xE1370065},
      {-1, 0xE1370065},
  };
  for (const CaseT& c : cases) {
    // The codes have their top bit set and are negative as int32_t, so they are compared as
    // unsigned numbers.
    EXPECT_EQ(static_cast<uint32_t>(RegistryErrorCode(c.win32)), c.code) << c.win32;
  }
}

TEST(RegistryErrorTable, DefaultTextsAreErrorEntries) {
  // Row i must hold code 0xE1370065 + i, which fixes both the order and the absence of gaps. Row
  // 2, for example, holds 0xE1370067, the code that error 234 maps to.
  for (uint32_t i = 0; i < 19; ++i) {
    const RegistryErrorT& row = kRegistryErrors[i];
    EXPECT_EQ(static_cast<uint32_t>(row.code), 0xE1370065u + i);
    // The literal is split after \x01 because a hex escape takes in all hex digits that follow:
    // "\x01e" would be the single character 0x1E.
    ASSERT_EQ(std::strncmp(row.defaultText,
                           "\x01\x01"
                           "e\x01",
                           4),
              0)
        << i;
    // More than four characters means that some text follows the four-character prefix.
    EXPECT_GT(std::strlen(row.defaultText), 4u);
  }
  EXPECT_STREQ(RegistryErrorDefaultText(kRegMoreData),
               "\x01\x01"
               "e\x01"
               "lpName buffer is too small to receive the name of the key");
  EXPECT_STREQ(RegistryErrorDefaultText(kRegBadNetworkPath),
               "\x01\x01"
               "e\x01"
               "Bad network path");
  // Success has no row in the table, so there is no text to return.
  EXPECT_EQ(RegistryErrorDefaultText(0), nullptr);
}

// Each value is stored once and read both ways. Only REG_SZ is parsed as a number, with 0x, 0 and
// 0b prefixes choosing the base; for the other types the number comes from the first four data
// bytes, lowest first.
TEST_F(ConfRegistryTest, ConvertsEveryTypeToTextAndNumber) {
  struct CaseT {
    const char* what;
    uint32_t type;
    // Data may be shorter than its type suggests. Missing high bytes count as zero in the number,
    // so {0x34, 0x12} gives 0x1234, and the odd fifth byte of the unterminated text is dropped.
    Bytes data;
    // A REG_DWORD shorter than four bytes reads as the text "0" although its number is 0x1234.
    // Binary and qword data are taken as 8-bit text up to the first zero, so the qword yields just
    // "\x05".
    const char* text;
    // The expandable text "12" is stored as 31 00 32 00 and gives 0x00320031, not 12. The
    // multi-string starts with 61 00 00 00 and so gives 'a'.
    int32_t number;
  } cases[] = {
      {"dword", REG_DWORD, {42, 0, 0, 0}, "42", 42},
      {"short dword", REG_DWORD, {0x34, 0x12}, "0", 0x1234},
      {"negative dword", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, "-1", -1},
      {"multi-string", REG_MULTI_SZ, WideBytes(std::u16string(u"a\0b\0\0", 5)), "a", 'a'},
      {"hex text", REG_SZ, WideBytes(std::u16string(u"0x10\0", 5)), "0x10", 16},
      {"octal text", REG_SZ, WideBytes(std::u16string(u"010\0", 4)), "010", 8},
      {"binary-prefixed text", REG_SZ, WideBytes(std::u16string(u"0b101\0", 6)), "0b101", 5},
      {"text without terminator, odd size", REG_SZ, {'4', 0, '2', 0, 'x'}, "42", 42},
      {"empty text", REG_SZ, {}, "", 0},
      {"expandable text is not parsed", REG_EXPAND_SZ, WideBytes(u"12"), "12", 0x00320031},
      {"two-byte binary", REG_BINARY, {0x01, 0x02}, "\x01\x02", 0x0201},
      {"binary text", REG_BINARY, {'a', 'b', 'c'}, "abc", 0x00636261},
      {"qword keeps its low half", REG_QWORD, {5, 0, 0, 0, 1, 0, 0, 0}, "\x05", 5},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    // The same value is overwritten in each round, with its type changing as well as its data.
    fake_.Put(HKEY_LOCAL_MACHINE, "Software\\T", "V", c.type, c.data);
    StringC text;
    ASSERT_EQ(registry_.ReadString(HKEY_LOCAL_MACHINE, S("Software\\T"), S("V"), &text), 0);
    EXPECT_EQ(text.ToStdString(), c.text);
    // No case expects 7, so a read that reports success without storing a number is noticed.
    int32_t number = 7;
    ASSERT_EQ(registry_.ReadNumber(HKEY_LOCAL_MACHINE, S("Software\\T"), S("V"), &number), 0);
    EXPECT_EQ(number, c.number);
  }
}

// A list ends at an empty string or at the end of the data, whichever comes first, so a last
// string without its terminator still counts. A plain string gives a list of one, and binary data
// is split at single zero bytes.
TEST_F(ConfRegistryTest, ReadsStringLists) {
  struct CaseT {
    const char* what;
    uint32_t type;
    Bytes data;
    std::vector<std::string> items;
  } cases[] = {
      {"multi-string", REG_MULTI_SZ, WideBytes(std::u16string(u"a\0bc\0\0", 6)), {"a", "bc"}},
      {"without the final terminators",
       REG_MULTI_SZ,
       WideBytes(std::u16string(u"a\0b", 3)),
       {"a", "b"}},
      {"empty list", REG_MULTI_SZ, WideBytes(std::u16string(u"\0", 1)), {}},
      {"plain string", REG_SZ, WideBytes(std::u16string(u"one\0", 4)), {"one"}},
      {"8-bit strings", REG_BINARY, {'p', 0, 'q', 'r'}, {"p", "qr"}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.Put(HKEY_LOCAL_MACHINE, "K", "L", c.type, c.data);
    StringArrayC* list = nullptr;
    ASSERT_EQ(registry_.ReadMultiString(HKEY_LOCAL_MACHINE, S("K"), S("L"), &list), 0);
    // An empty list is still an object with a count of 0, not a null pointer.
    ASSERT_NE(list, nullptr);
    // The array handed out belongs to the caller, who has to delete it.
    std::unique_ptr<StringArrayC> owned(list);
    std::vector<std::string> items;
    for (uint32_t i = 0; i < list->Count(); ++i) items.push_back(list->At(i)->ToStdString());
    EXPECT_EQ(items, c.items);
  }
}

// Outputs are filled with recognisable values first and compared after the failures, so a read
// that clears its output before it knows the result would be caught.
TEST_F(ConfRegistryTest, FailedReadsLeaveTheirOutputAlone) {
  StringC text = S("kept");
  int32_t number = 5;
  StringArrayC* list = nullptr;
  EXPECT_EQ(registry_.ReadString(HKEY_LOCAL_MACHINE, S("Missing"), S("V"), &text),
            kRegFileNotFound);
  // Creates the key K without the value V. The read above failed on a missing key, the next two
  // fail on a missing value, and both report the same code.
  fake_.Put(HKEY_LOCAL_MACHINE, "K", "Other", REG_DWORD, {1, 0, 0, 0});
  EXPECT_EQ(registry_.ReadNumber(HKEY_LOCAL_MACHINE, S("K"), S("V"), &number), kRegFileNotFound);
  EXPECT_EQ(registry_.ReadMultiString(HKEY_LOCAL_MACHINE, S("K"), S("V"), &list), kRegFileNotFound);
  EXPECT_EQ(text.ToStdString(), "kept");
  EXPECT_EQ(number, 5);
  EXPECT_EQ(list, nullptr);

  // The value exists here, so the missing output pointer is the only reason for the error.
  EXPECT_EQ(registry_.ReadString(HKEY_LOCAL_MACHINE, S("K"), S("Other"), nullptr),
            kRegInvalidParameter);
  EXPECT_EQ(registry_.ReadNumber(HKEY_LOCAL_MACHINE, S("K"), S("Other"), nullptr),
            kRegInvalidParameter);
  EXPECT_EQ(registry_.ReadMultiString(HKEY_LOCAL_MACHINE, S("K"), S("Other"), nullptr),
            kRegInvalidParameter);

  // An error the table does not list.
  fake_.Fail("OpenKey", ERROR_KEY_DELETED);
  // ERROR_KEY_DELETED is 1018, one of the unlisted errors in the table test, so it arrives as the
  // general failure code.
  EXPECT_EQ(registry_.ReadString(HKEY_LOCAL_MACHINE, S("K"), S("Other"), &text),
            kRegOperationFailed);
}

TEST_F(ConfRegistryTest, ReadLoopFollowsAValueThatChangesBetweenItsQueries) {
  const std::u16string longText = u"a value that grew well past the first size";
  fake_.PutString(HKEY_LOCAL_MACHINE, "K", "V", u"short");
  // Query 0 learns the size, query 1 reads the data: grow it in between,
  // once. The read starts again and sees the whole new text.
  fake_.beforeQuery = [&](int call) {
    // Calls are counted from 0 and the change happens at call 1 only. A change before every data
    // query would keep the loop from ever settling.
    if (call == 1) fake_.PutString(HKEY_LOCAL_MACHINE, "K", "V", longText);
  };
  StringC text;
  ASSERT_EQ(registry_.ReadString(HKEY_LOCAL_MACHINE, S("K"), S("V"), &text), 0);
  EXPECT_EQ(text, StringC(longText.c_str()));
  // Queries 0 and 1 are the size and the read that no longer fits; queries 2 and 3 repeat the pair
  // for the long text.
  EXPECT_EQ(fake_.queryCalls, 4);

  // A value that shrinks between the queries is read at its new size.
  fake_.queryCalls = 0;
  fake_.beforeQuery = [&](int call) {
    // The new value is two bytes with no terminator, and its type changes too. It fits in the room
    // made for "short", so the data query succeeds at once.
    if (call == 1) fake_.Put(HKEY_LOCAL_MACHINE, "K", "V", REG_MULTI_SZ, WideBytes(u"z"));
  };
  StringArrayC* list = nullptr;
  ASSERT_EQ(registry_.ReadMultiString(HKEY_LOCAL_MACHINE, S("K"), S("V"), &list), 0);
  std::unique_ptr<StringArrayC> owned(list);
  // Leftover room beyond the two bytes returned must not turn into further items.
  ASSERT_EQ(list->Count(), 1u);
  EXPECT_EQ(list->At(0)->ToStdString(), "z");
  // One size query and one data query: shrinking needs no second round.
  EXPECT_EQ(fake_.queryCalls, 2);
}

TEST_F(ConfRegistryTest, QueryValueReadsSizeOrData) {
  fake_.Put(HKEY_LOCAL_MACHINE, "K", "V", REG_BINARY, {1, 2, 3, 4, 5, 6});
  uint32_t size = 0;
  uint32_t type = 0;
  // With no data buffer the call reports only the size and the type.
  ASSERT_EQ(registry_.QueryValue(HKEY_LOCAL_MACHINE, S("K"), S("V"), nullptr, &size, &type), 0);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, REG_BINARY);
  uint8_t data[4] = {};
  size = sizeof data;
  // Four bytes of room for a six-byte value is an error; the data is not silently cut short. The
  // type pointer may be null.
  EXPECT_EQ(registry_.QueryValue(HKEY_LOCAL_MACHINE, S("K"), S("V"), data, &size, nullptr),
            kRegMoreData);
  uint8_t room[8] = {};
  // The size goes in as the capacity, 8, and comes back as the bytes stored, 6. It must be set
  // again before each call that passes a buffer.
  size = sizeof room;
  ASSERT_EQ(registry_.QueryValue(HKEY_LOCAL_MACHINE, S("K"), S("V"), room, &size, nullptr), 0);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(room[5], 6);
}

// Compares the stored bytes themselves rather than reading them back through the accessor, so a
// mistake shared by writing and reading could not hide.
TEST_F(ConfRegistryTest, WritesStringsListsAndNumbers) {
  StringArrayC values;
  values.Append(S("a"));
  // An empty item cannot be stored in a multi-string, where an empty string marks the end of the
  // list.
  values.Append(S(""));
  values.Append(S("b"));
  // Neither New nor New\Key exists yet; the write creates the missing keys.
  ASSERT_EQ(registry_.WriteMultiString(HKEY_LOCAL_MACHINE, S("New\\Key"), S("List"), &values), 0);
  const FakeRegistryC::ValueT* list = fake_.Get(HKEY_LOCAL_MACHINE, "New\\Key", "List");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->type, REG_MULTI_SZ);
  // The empty item is left out: a and b each with a two-byte terminator, then the final
  // terminator, ten bytes in all.
  EXPECT_EQ(list->data, (Bytes{'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}));
  EXPECT_EQ(registry_.WriteMultiString(HKEY_LOCAL_MACHINE, S("New"), S("L"), nullptr),
            kRegInvalidParameter);

  ASSERT_EQ(registry_.WriteString(HKEY_LOCAL_MACHINE, S("New"), S("Text"), StringC(u"h\u00e9")), 0);
  const FakeRegistryC::ValueT* text = fake_.Get(HKEY_LOCAL_MACHINE, "New", "Text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->type, REG_SZ);
  // The stored size includes the terminator: two characters and a zero make six bytes.
  EXPECT_EQ(text->data, (Bytes{'h', 0, 0xE9, 0, 0, 0}));

  ASSERT_EQ(registry_.WriteNumber(HKEY_LOCAL_MACHINE, S("New"), S("N"), -2), 0);
  const FakeRegistryC::ValueT* number = fake_.Get(HKEY_LOCAL_MACHINE, "New", "N");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->type, REG_DWORD);
  // -2 in two's complement is 0xFFFFFFFE, stored lowest byte first.
  EXPECT_EQ(number->data, (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));

  ASSERT_EQ(registry_.DeleteValue(HKEY_LOCAL_MACHINE, S("New"), S("N")), 0);
  EXPECT_EQ(fake_.Get(HKEY_LOCAL_MACHINE, "New", "N"), nullptr);
  // Deleting a value that is already gone is reported, not treated as success.
  EXPECT_EQ(registry_.DeleteValue(HKEY_LOCAL_MACHINE, S("New"), S("N")), kRegFileNotFound);
}

// The root is the part before the first backslash. When a value name is wanted, the part after the
// last backslash is the value and the rest is the key path; otherwise everything after the root is
// the key path.
TEST_F(ConfRegistryTest, SplitsPaths) {
  struct CaseT {
    const char* path;
    // Decides whether SplitPath gets a pointer for the value name; a null pointer is how a caller
    // asks for a key path alone.
    bool wantValue;
    int32_t status;
    HKEY root;
    // A "-" here or in valueName means the output must stay untouched. An unknown root leaves
    // everything alone, but "HKLM" with a value wanted fails only after the root and the empty key
    // path are set.
    const char* keyPath;
    const char* valueName;
  } cases[] = {
      {"HKLM\\Software\\Tessvale\\Value", true, 0, HKEY_LOCAL_MACHINE, "Software\\Tessvale",
       "Value"},
      {"HKLM\\Software\\Tessvale\\Value", false, 0, HKEY_LOCAL_MACHINE, "Software\\Tessvale\\Value",
       "-"},
      {"HKLM", false, 0, HKEY_LOCAL_MACHINE, "", "-"},
      {"HKLM", true, kRegPathNotFound, HKEY_LOCAL_MACHINE, "", "-"},
      {"HKEY_USERS\\V", true, 0, HKEY_USERS, "", "V"},
      {"HKCU\\A\\B\\", true, 0, HKEY_CURRENT_USER, "A\\B", ""},
      {"HKCU\\A\\B\\", false, 0, HKEY_CURRENT_USER, "A\\B", "-"},
      {"hklm\\Software", true, kRegPathNotFound, nullptr, "-", "-"},
      {"HKLX\\Software", false, kRegPathNotFound, nullptr, "-", "-"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.wantValue ? " with value" : ""));
    HKEY root = nullptr;
    StringC keyPath = S("-");
    StringC valueName = S("-");
    EXPECT_EQ(registry_.SplitPath(S(c.path), &root, &keyPath, c.wantValue ? &valueName : nullptr),
              c.status);
    EXPECT_EQ(root, c.root);
    EXPECT_EQ(keyPath.ToStdString(), c.keyPath);
    EXPECT_EQ(valueName.ToStdString(), c.valueName);
  }
}

// Long and short names lead to the same root, and each root leads back to exactly one of each.
TEST_F(ConfRegistryTest, NamesRootsExactly) {
  struct CaseT {
    HKEY root;
    const char* longName;
    const char* shortName;
  } cases[] = {
      {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},
      {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
      {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"},
      {HKEY_USERS, "HKEY_USERS", "HKU"},
      {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA", "HKPD"},
      {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG", "HKCC"},
      {HKEY_DYN_DATA, "HKEY_DYN_DATA", "HKDD"},
      {HKEY_PERFORMANCE_TEXT, "HKEY_PERFORMANCE_TEXT", "HKPT"},
      {HKEY_PERFORMANCE_NLSTEXT, "HKEY_PERFORMANCE_NLSTEXT", "HKPN"},
  };
  for (const CaseT& c : cases) {
    EXPECT_EQ(registry_.RootKeyFromName(S(c.longName)), c.root) << c.longName;
    EXPECT_EQ(registry_.RootKeyFromName(S(c.shortName)), c.root) << c.shortName;
    EXPECT_EQ(registry_.RootKeyName(c.root).ToStdString(), c.longName);
    EXPECT_EQ(registry_.RootKeyShortName(c.root).ToStdString(), c.shortName);
  }
  // Names must match in full: other letter case, a trailing space, an empty name and a trailing
  // backslash all give null.
  for (const char* name : {"hklm", "Hkey_Local_Machine", "HKLM ", "", "HKEY_LOCAL_MACHINE\\"}) {
    EXPECT_EQ(registry_.RootKeyFromName(S(name)), nullptr) << name;
  }
  // 0x80000007 is the number after HKEY_DYN_DATA but names no root. Unknown and null roots give an
  // empty name instead of an error.
  EXPECT_TRUE(registry_.RootKeyName(WY_PREDEFINED_KEY(0x80000007u)).IsEmpty());
  EXPECT_TRUE(registry_.RootKeyShortName(nullptr).IsEmpty());
}

// One value or one subkey is enough for a refusal, and the refused key keeps its contents. Only a
// key with neither is deleted.
TEST_F(ConfRegistryTest, NonRecursiveDeleteRefusesKeysThatHoldAnything) {
  fake_.Put(HKEY_LOCAL_MACHINE, "Top\\WithValue", "V", REG_DWORD, {1, 0, 0, 0});
  fake_.Node(HKEY_LOCAL_MACHINE, "Top\\WithSub\\Sub", true);
  fake_.Node(HKEY_LOCAL_MACHINE, "Top\\Empty", true);

  EXPECT_EQ(registry_.DeleteKey(HKEY_LOCAL_MACHINE, S("Top\\WithValue"), false), kRegAccessDenied);
  EXPECT_NE(fake_.Get(HKEY_LOCAL_MACHINE, "Top\\WithValue", "V"), nullptr);
  EXPECT_EQ(registry_.DeleteKey(HKEY_LOCAL_MACHINE, S("Top\\WithSub"), false), kRegAccessDenied);
  EXPECT_TRUE(fake_.HasKey(HKEY_LOCAL_MACHINE, "Top\\WithSub\\Sub"));
  EXPECT_EQ(registry_.DeleteKey(HKEY_LOCAL_MACHINE, S("Top\\Empty"), false), 0);
  EXPECT_FALSE(fake_.HasKey(HKEY_LOCAL_MACHINE, "Top\\Empty"));
  // The key went away in the call above, so a repeated delete finds nothing.
  EXPECT_EQ(registry_.DeleteKey(HKEY_LOCAL_MACHINE, S("Top\\Empty"), false), kRegFileNotFound);
}

TEST_F(ConfRegistryTest, RecursiveDeleteRemovesTheWholeTree) {
  // Tree gets two subkeys on purpose. Once A is deleted, B moves to index 0, so a loop that
  // stepped on to index 1 would miss it. Deep adds a second level.
  for (const char* path : {"Top\\Tree", "Top\\Tree\\A", "Top\\Tree\\A\\Deep", "Top\\Tree\\B"}) {
    fake_.Put(HKEY_LOCAL_MACHINE, path, "V1", REG_DWORD, {1, 0, 0, 0});
    fake_.Put(HKEY_LOCAL_MACHINE, path, "V2", REG_DWORD, {2, 0, 0, 0});
  }
  fake_.Put(HKEY_LOCAL_MACHINE, "Top\\Sibling", "Keep", REG_DWORD, {3, 0, 0, 0});

  // A key path that ends with "\" (as SplitPath may give) names the same key.
  ASSERT_EQ(registry_.DeleteKey(HKEY_LOCAL_MACHINE, S("Top\\Tree\\"), true), 0);
  EXPECT_FALSE(fake_.HasKey(HKEY_LOCAL_MACHINE, "Top\\Tree"));
  // The delete must stay inside the named key and leave its neighbour under Top alone.
  EXPECT_NE(fake_.Get(HKEY_LOCAL_MACHINE, "Top\\Sibling", "Keep"), nullptr);
  EXPECT_EQ(registry_.DeleteKey(HKEY_LOCAL_MACHINE, S("Top\\Tree"), true), kRegFileNotFound);

  // An empty path would name the root itself: refused, nothing touched.
  EXPECT_EQ(registry_.DeleteKey(HKEY_LOCAL_MACHINE, S(""), true), kRegInvalidParameter);
  EXPECT_TRUE(fake_.HasKey(HKEY_LOCAL_MACHINE, "Top\\Sibling"));
}

TEST_F(ConfRegistryTest, RecursiveDeleteStopsAtASubKeyItCannotName) {
  // 300 characters exceed the 255 that a subkey name read by EnumSubKey may have. The subkey
  // cannot be named, so it cannot be deleted, and the error from the enumeration ends the whole
  // delete.
  std::string longName(300, 'k');
  fake_.Node(HKEY_LOCAL_MACHINE, "Top\\Tree\\" + longName, true);
  EXPECT_EQ(registry_.DeleteKey(HKEY_LOCAL_MACHINE, S("Top\\Tree"), true), kRegMoreData);
  // Its presence also shows that Top\Tree above it was not removed.
  EXPECT_TRUE(fake_.HasKey(HKEY_LOCAL_MACHINE, "Top\\Tree\\" + longName));
}

TEST_F(ConfRegistryTest, RecursiveDeleteOnOlderSystemsLeavesTheTreeToTheRegistry) {
  // A second accessor over the same registry that differs only in its snapshot. The result has to
  // match the modern one: status 0 and the whole tree gone.
  ConfRegistryC old(fake_, ConfRegistryC::OSSnapshotT{3, 4, 10, 0});
  fake_.Node(HKEY_LOCAL_MACHINE, "Top\\Tree\\A\\B", true);
  ASSERT_EQ(old.DeleteKey(HKEY_LOCAL_MACHINE, S("Top\\Tree"), true), 0);
  EXPECT_FALSE(fake_.HasKey(HKEY_LOCAL_MACHINE, "Top\\Tree"));
}

TEST_F(ConfRegistryTest, EnumeratesWithBoundedNameBuffers) {
  // Added out of order on purpose: subkeys come back sorted by name, Alpha before beta, while the
  // values below keep the order in which they were added.
  fake_.Node(HKEY_LOCAL_MACHINE, "E\\beta", true);
  fake_.Node(HKEY_LOCAL_MACHINE, "E\\Alpha", true);
  fake_.Put(HKEY_LOCAL_MACHINE, "E", "second", REG_DWORD, {2, 0, 0, 0});
  fake_.Put(HKEY_LOCAL_MACHINE, "E", "first", REG_DWORD, {1, 0, 0, 0});
  HKEY key = nullptr;
  ASSERT_EQ(registry_.OpenKey(HKEY_LOCAL_MACHINE, S("E"), &key), 0);
  StringC name;
  ASSERT_EQ(registry_.EnumSubKey(key, 0, &name), 0);
  EXPECT_EQ(name.ToStdString(), "Alpha");
  ASSERT_EQ(registry_.EnumSubKey(key, 1, &name), 0);
  EXPECT_EQ(name.ToStdString(), "beta");
  // With two subkeys the valid indexes are 0 and 1; the first one past them reports the end, which
  // is how a caller's loop stops.
  EXPECT_EQ(registry_.EnumSubKey(key, 2, &name), kRegNoMoreItems);
  uint32_t type = 0;
  uint8_t data[4] = {};
  // The capacity of data on the way in, as with QueryValue.
  uint32_t size = sizeof data;
  ASSERT_EQ(registry_.EnumValue(key, 0, &name, &type, data, &size), 0);
  EXPECT_EQ(name.ToStdString(), "second");
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(data[0], 2);
  // Type, data and size are optional, so a caller after names alone passes null for them.
  EXPECT_EQ(registry_.EnumValue(key, 2, &name, nullptr, nullptr, nullptr), kRegNoMoreItems);
  EXPECT_EQ(registry_.CloseKey(key), 0);
  // The handle was closed one line earlier, so closing it again is an error.
  EXPECT_EQ(registry_.CloseKey2(key), kRegInvalidHandle);

  // Names at the limits of the buffers: the longest that fits is read whole,
  // one more character is refused by the registry, and nothing overflows.
  struct CaseT {
    bool isKey;
    // Counted without the terminator: 255 is the longest subkey name and 16383 the longest value
    // name that can be read.
    size_t length;
    int32_t status;
  } cases[] = {
      {true, 255, 0}, {true, 256, kRegMoreData}, {false, 16383, 0}, {false, 16384, kRegMoreData}};
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.length);
    std::string longName(c.length, 'n');
    // The length makes each path different, so the long name is the only entry of its key and sits
    // at index 0.
    std::string path = "L" + std::to_string(c.length);
    if (c.isKey) {
      fake_.Node(HKEY_LOCAL_MACHINE, path + "\\" + longName, true);
    } else {
      // No type and no data: only the length of the name matters here.
      fake_.Put(HKEY_LOCAL_MACHINE, path, longName, REG_NONE, {});
    }
    ASSERT_EQ(registry_.OpenKey(HKEY_LOCAL_MACHINE, StringC::FromUtf8(path), &key), 0);
    StringC found;
    int32_t status = c.isKey ? registry_.EnumSubKey(key, 0, &found)
                             : registry_.EnumValue(key, 0, &found, nullptr, nullptr, nullptr);
    EXPECT_EQ(status, c.status);
    if (status == 0) {
      EXPECT_EQ(found.Length(), static_cast<int32_t>(c.length));
    }
    // Reached after failures too, because an open key would fail the check in TearDown.
    registry_.CloseKey(key);
  }
}

// The result describes the value, the handle describes the key. A caller that passes a key pointer
// must close the handle even when the value is reported missing.
TEST_F(ConfRegistryTest, ExistsHandsOutTheKeyEvenWhenTheValueIsMissing) {
  fake_.Put(HKEY_LOCAL_MACHINE, "K", "V", REG_DWORD, {1, 0, 0, 0});
  // With no key pointer, Exists closes the key itself, as the handle count in TearDown confirms.
  EXPECT_EQ(registry_.Exists(HKEY_LOCAL_MACHINE, S("K"), S("V"), nullptr, 0), 0);
  // K has no unnamed value, yet this succeeds: an empty value name asks about the key alone.
  EXPECT_EQ(registry_.Exists(HKEY_LOCAL_MACHINE, S("K"), S(""), nullptr, KEY_WOW64_64KEY), 0);
  // The flags are added to KEY_READ and do not replace it.
  EXPECT_EQ(fake_.lastAccess, KEY_READ | KEY_WOW64_64KEY);
  HKEY key = nullptr;
  EXPECT_EQ(registry_.Exists(HKEY_LOCAL_MACHINE, S("K"), S("Nope"), &key, 0), kRegFileNotFound);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(registry_.CloseKey(key), 0);
  key = nullptr;
  // When the key itself cannot be opened there is no handle to give, and the output stays null.
  EXPECT_EQ(registry_.Exists(HKEY_LOCAL_MACHINE, S("Nope"), S("V"), &key, 0), kRegFileNotFound);
  EXPECT_EQ(key, nullptr);
}

TEST_F(ConfRegistryTest, CurrentUserFollowsTheMappedHive) {
  const std::string hive = "S-1-5-21-1-2-3-1000";
  fake_.Node(HKEY_USERS, hive, true);
  ASSERT_EQ(registry_.MapCurrentUser(StringC::FromUtf8(hive)), 0);

  // Create, write, read and delete below HKEY_CURRENT_USER all reach the hive.
  ASSERT_EQ(registry_.WriteString(HKEY_CURRENT_USER, S("Software\\X"), S("V"), S("mapped")), 0);
  EXPECT_NE(fake_.Get(HKEY_USERS, hive + "\\Software\\X", "V"), nullptr);
  // The caller's own hive must not receive a copy of the redirected write.
  EXPECT_FALSE(fake_.HasKey(HKEY_CURRENT_USER, "Software\\X"));
  StringC text;
  ASSERT_EQ(registry_.ReadString(HKEY_CURRENT_USER, S("Software\\X"), S("V"), &text), 0);
  EXPECT_EQ(text.ToStdString(), "mapped");

  // A hive that does not exist changes nothing.
  EXPECT_EQ(registry_.MapCurrentUser(S("S-1-5-21-9")), kRegFileNotFound);
  // The failed call left the earlier mapping in place, so the value is still found.
  ASSERT_EQ(registry_.ReadString(HKEY_CURRENT_USER, S("Software\\X"), S("V"), &text), 0);

  ASSERT_EQ(registry_.DeleteKey(HKEY_CURRENT_USER, S("Software"), true), 0);
  EXPECT_FALSE(fake_.HasKey(HKEY_USERS, hive + "\\Software"));

  // The empty name restores the caller's own hive and closes the mapped key.
  EXPECT_EQ(fake_.OpenHandles(), 1u);
  ASSERT_EQ(registry_.MapCurrentUser(S("")), 0);
  ASSERT_EQ(registry_.WriteString(HKEY_CURRENT_USER, S("Software\\X"), S("V"), S("own")), 0);
  EXPECT_NE(fake_.Get(HKEY_CURRENT_USER, "Software\\X", "V"), nullptr);
  // The hive's Software key was deleted above, and the write after the reset must not bring it
  // back.
  EXPECT_FALSE(fake_.HasKey(HKEY_USERS, hive + "\\Software"));
}

TEST_F(ConfRegistryTest, OldSystemsForceTheThirtyTwoBitView) {
  struct CaseT {
    ConfRegistryC::OSSnapshotT version;
    REGSAM asked;
    // The full access mask that must reach the registry when asked is passed to OpenKeyWithAccess.
    REGSAM used;
    // The view flags expected from CreateKey, which takes no access argument. In the last row the
    // explicit 64-bit flag is respected when opening, while creating still gets the 32-bit view.
    REGSAM createView;
  } cases[] = {
      {{4, 10, 0, 0}, KEY_READ, KEY_READ, 0},
      {{4, 6, 1, 1}, KEY_READ, KEY_READ, 0},
      {{4, 5, 1, 3}, KEY_READ, KEY_READ | KEY_WOW64_32KEY, KEY_WOW64_32KEY},
      {{4, 5, 2, 0}, KEY_READ, KEY_READ | KEY_WOW64_32KEY, KEY_WOW64_32KEY},
      {{4, 5, 2, 2}, KEY_READ, KEY_READ, 0},
      {{4, 5, 1, 0}, KEY_READ | KEY_WOW64_64KEY, KEY_READ | KEY_WOW64_64KEY, KEY_WOW64_32KEY},
  };
  fake_.Node(HKEY_LOCAL_MACHINE, "K", true);
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::to_string(c.version.majorVersion) + "." +
                 std::to_string(c.version.minorVersion) + " sp" +
                 std::to_string(c.version.servicePackMajor));
    ConfRegistryC registry(fake_, c.version);
    HKEY key = nullptr;
    ASSERT_EQ(registry.OpenKeyWithAccess(HKEY_LOCAL_MACHINE, S("K"), c.asked, &key), 0);
    registry.CloseKey(key);
    EXPECT_EQ(fake_.lastAccess, c.used);
    // K already exists, so this only opens it. The null output means the handle is closed inside
    // the call.
    ASSERT_EQ(registry.CreateKey(HKEY_LOCAL_MACHINE, S("K"), nullptr), 0);
    // Just the two view flags are compared, because the other rights CreateKey asks for are not
    // part of this rule.
    EXPECT_EQ(fake_.lastAccess & (KEY_WOW64_32KEY | KEY_WOW64_64KEY), c.createView);
  }
  // The process's own version record (a modern system) adds nothing.
  ConfRegistryC registry(fake_);
  ASSERT_EQ(registry.Exists(HKEY_LOCAL_MACHINE, S("K"), S(""), nullptr, 0), 0);
  EXPECT_EQ(fake_.lastAccess, KEY_READ);
}

TEST_F(ConfRegistryTest, ConnectsToRemoteMachines) {
  HKEY remote = nullptr;
  // A failed connection leaves the output null.
  EXPECT_EQ(registry_.ConnectRemote(S("nowhere"), HKEY_LOCAL_MACHINE, &remote), kRegBadNetworkPath);
  EXPECT_EQ(remote, nullptr);
  // The accessor puts the two leading backslashes before the bare machine name.
  EXPECT_EQ(fake_.lastConnectName, u"\\\\nowhere");

  auto machine = fake_.AddRemote("FileServer");
  FakeRegistryC::ValueT value{u"Name", REG_SZ, WideBytes(std::u16string(u"far\0", 4))};
  // The value sits directly on the remote root, so the read below passes an empty key path: the
  // handle itself is the key.
  machine->values.push_back(value);
  // The machine was added as FileServer; the lookup ignores letter case.
  ASSERT_EQ(registry_.ConnectRemote(S("fileserver"), HKEY_LOCAL_MACHINE, &remote), 0);
  ASSERT_NE(remote, nullptr);
  StringC text;
  ASSERT_EQ(registry_.ReadString(remote, S(""), S("Name"), &text), 0);
  EXPECT_EQ(text.ToStdString(), "far");
  // The remote root is the caller's to close and counts as an open handle until then.
  EXPECT_EQ(registry_.CloseKey(remote), 0);
}

// The same accessor over the registry store of a machine folder: hive files
// in, hive files out.
class ConfRegistryOnHivesTest : public ::testing::Test {
 protected:
  // The hive files have to be written before the store is used. The Common key appears twice, once
  // below WOW6432Node and once natively, with different values, so a test can tell which view
  // answered.
  void SetUp() override {
    folder_.Write("registry/HKLM.reg",
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale\\Common]\r\n"
                  "\"Number\"=dword:0000002a\r\n"
                  "\"Hex\"=\"0x10\"\r\n"
                  "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessvale Corp\\Tessvale\\Common]\r\n"
                  "\"Native\"=\"64-bit view\"\r\n");
    // A user hive, reachable below HKEY_USERS by its SID and the target for mapping the current
    // user.
    folder_.Write("registry/HKU-S-1-5-21-9-9-9-1001.reg",
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_USERS\\S-1-5-21-9-9-9-1001\\Software\\Tessvale Corp]\r\n"
                  "\"Owner\"=\"bob\"\r\n");
    // The folder name below remote is the machine name to connect to.
    folder_.Write("remote/FileServer/registry/HKLM.reg",
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\SYSTEM\\Remote]\r\n"
                  "\"Where\"=\"far away\"\r\n");
    machine_ = CreateFixtureMachine(folder_.Path());
    store_ = std::make_unique<RegistryC>(*machine_);
  }

  TempMachineFolderC folder_{"windows10-domain-workstation"};
  std::unique_ptr<MachineI> machine_;
  // The store refers to the machine, so it is declared after it and destroyed before it; the
  // folder outlives both.
  std::unique_ptr<RegistryC> store_;
  // Names no view: WOW6432Node is left out, so the access flags decide which of the two keys is
  // meant. "Software" also differs in case from the hive files.
  const StringC common_ = S("Software\\Tessvale Corp\\Tessvale\\Common");
};

TEST_F(ConfRegistryOnHivesTest, ReadsBothViewsAndConverts) {
  ConfRegistryC registry(*store_, kModern);
  StringC text;
  int32_t number = 0;
  // The file holds the dword 0x2a, which is 42 in decimal.
  ASSERT_EQ(registry.ReadString(HKEY_LOCAL_MACHINE, common_, S("Number"), &text), 0);
  EXPECT_EQ(text.ToStdString(), "42");
  ASSERT_EQ(registry.ReadNumber(HKEY_LOCAL_MACHINE, common_, S("Hex"), &number), 0);
  EXPECT_EQ(number, 16);
  // The list holds a and b; read as a single string it gives just the first.
  ASSERT_EQ(registry.ReadString(HKEY_LOCAL_MACHINE, common_, S("List"), &text), 0);
  EXPECT_EQ(text.ToStdString(), "a");

  // The program's own view is the 32-bit one; the native key needs the flag.
  EXPECT_EQ(registry.Exists(HKEY_LOCAL_MACHINE, common_, S("Native"), nullptr, 0),
            kRegFileNotFound);
  EXPECT_EQ(registry.Exists(HKEY_LOCAL_MACHINE, common_, S("Native"), nullptr, KEY_WOW64_64KEY), 0);
  // So do the old systems whose view rule forces the 32-bit view.
  ConfRegistryC old(*store_, ConfRegistryC::OSSnapshotT{4, 5, 1, 2});
  // Number exists only in the 32-bit view, so finding it shows which view was used.
  EXPECT_EQ(old.ReadString(HKEY_LOCAL_MACHINE, common_, S("Number"), &text), 0);
}

TEST_F(ConfRegistryOnHivesTest, WritesAndDeletesReachTheHiveFiles) {
  {
    ConfRegistryC registry(*store_, kModern);
    StringArrayC values;
    values.Append(S("x"));
    // Dropped on writing, so the second store finds two items and "yz" at index 1.
    values.Append(S(""));
    values.Append(S("yz"));
    ASSERT_EQ(registry.WriteMultiString(HKEY_LOCAL_MACHINE, S("Software\\T\\New"), S("L"), &values),
              0);
    // Creates Tree, A and B in one call, which gives the recursive delete below several levels to
    // remove.
    ASSERT_EQ(registry.WriteNumber(HKEY_LOCAL_MACHINE, S("Software\\T\\Tree\\A\\B"), S("N"), 1), 0);
    ASSERT_EQ(registry.WriteString(HKEY_LOCAL_MACHINE, S("Software\\T\\Tree\\A"), S("S"), S("s")),
              0);
    // New holds the value L, so a plain delete is refused and the key is still there for the
    // second store.
    EXPECT_EQ(registry.DeleteKey(HKEY_LOCAL_MACHINE, S("Software\\T\\New"), false),
              kRegAccessDenied);
    ASSERT_EQ(registry.DeleteKey(HKEY_LOCAL_MACHINE, S("Software\\T\\Tree"), true), 0);
  }
  // A second store reads what the first one saved.
  RegistryC reread(*machine_);
  ConfRegistryC registry(reread, kModern);
  StringArrayC* list = nullptr;
  ASSERT_EQ(registry.ReadMultiString(HKEY_LOCAL_MACHINE, S("Software\\T\\New"), S("L"), &list), 0);
  std::unique_ptr<StringArrayC> owned(list);
  ASSERT_EQ(list->Count(), 2u);
  EXPECT_EQ(list->At(1)->ToStdString(), "yz");
  // Six UTF-16 units of two bytes each are expected: two for x, three for yz and one to end the
  // list.
  uint32_t size = 0;
  ASSERT_EQ(registry.QueryValue(HKEY_LOCAL_MACHINE, S("Software\\T\\New"), S("L"), nullptr, &size,
                                nullptr),
            0);
  EXPECT_EQ(size, 12u);  // x, terminator, yz, terminator, final terminator
  EXPECT_EQ(registry.Exists(HKEY_LOCAL_MACHINE, S("Software\\T\\Tree"), S(""), nullptr, 0),
            kRegFileNotFound);
  // The parent of the deleted tree stays.
  EXPECT_EQ(registry.Exists(HKEY_LOCAL_MACHINE, S("Software\\T"), S(""), nullptr, 0), 0);
}

TEST_F(ConfRegistryOnHivesTest, MapsTheCurrentUserOntoALoadedHive) {
  ConfRegistryC registry(*store_, kModern);
  StringC text;
  // Without a mapping, the current user of this machine does not have the value.
  EXPECT_EQ(registry.ReadString(HKEY_CURRENT_USER, S("Software\\Tessvale Corp"), S("Owner"), &text),
            kRegFileNotFound);
  ASSERT_EQ(registry.MapCurrentUser(S("S-1-5-21-9-9-9-1001")), 0);
  ASSERT_EQ(registry.ReadString(HKEY_CURRENT_USER, S("Software\\Tessvale Corp"), S("Owner"), &text),
            0);
  EXPECT_EQ(text.ToStdString(), "bob");
  // A SID without a hive is refused and the mapping to the first one stays, which the write below
  // relies on.
  EXPECT_EQ(registry.MapCurrentUser(S("S-1-5-21-0-0-0-404")), kRegFileNotFound);
  ASSERT_EQ(registry.WriteNumber(HKEY_CURRENT_USER, S("Software\\Tessvale Corp"), S("Seen"), 1), 0);
  int32_t seen = 0;
  // Reads the same number by the hive's real path, without going through the mapping.
  ASSERT_EQ(registry.ReadNumber(HKEY_USERS, S("S-1-5-21-9-9-9-1001\\Software\\Tessvale Corp"),
                                S("Seen"), &seen),
            0);
  EXPECT_EQ(seen, 1);
  ASSERT_EQ(registry.MapCurrentUser(S("")), 0);
  // After the reset the value is out of reach again, as at the start.
  EXPECT_EQ(registry.ReadString(HKEY_CURRENT_USER, S("Software\\Tessvale Corp"), S("Owner"), &text),
            kRegFileNotFound);
}

TEST_F(ConfRegistryOnHivesTest, ConnectsOnlyToMachinesTheFolderDescribes) {
  ConfRegistryC registry(*store_, kModern);
  HKEY remote = nullptr;
  // No folder below remote has this name, so the connection fails as it would for an unreachable
  // host.
  EXPECT_EQ(registry.ConnectRemote(S("NoSuchHost"), HKEY_LOCAL_MACHINE, &remote),
            kRegBadNetworkPath);
  ASSERT_EQ(registry.ConnectRemote(S("FileServer"), HKEY_LOCAL_MACHINE, &remote), 0);
  StringC text;
  // The handle stands for the remote HKEY_LOCAL_MACHINE, so the path starts below that root.
  ASSERT_EQ(registry.ReadString(remote, S("SYSTEM\\Remote"), S("Where"), &text), 0);
  EXPECT_EQ(text.ToStdString(), "far away");
  EXPECT_EQ(registry.CloseKey(remote), 0);
}

}  // namespace

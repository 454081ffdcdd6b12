// The upload library's registry key and value classes over a machine
// folder: paths, root names, existence with the missing part, enumeration,
// string, list and mismatched values, and the COM-style face of values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/text/CStrings.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"
#include "uploader/RegKeyC.h"

namespace {

// A machine (64-bit unless told) whose registry holds the given keys. The
// agent's default view of HKLM\SOFTWARE is the 32-bit one (WOW6432Node).
class RegMachineC {
 public:
  explicit RegMachineC(const std::string& regLines, const std::string& ini = "") {
    folder_.Write("registry/test.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + regLines);
    if (!ini.empty()) folder_.Write("machine.ini", ini);
    platform_ = std::make_unique<ScopedPlatformC>(folder_.Path());
  }

 private:
  TempMachineFolderC folder_;
  std::unique_ptr<ScopedPlatformC> platform_;
};

const char kHive[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Acme]\r\n"
    "\"Name\"=\"Ferro\"\r\n"
    "\"Count\"=dword:00000007\r\n"
    "\"Empty\"=\"\"\r\n"
    "\"List\"=hex(7):61,00,00,00,62,00,2c,00,63,00,00,00,64,00,5c,00,65,00,00,00,00,00\r\n"
    "\"NoList\"=hex(7):00,00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Acme\\Beta]\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Acme\\alpha]\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Native]\r\n";

std::vector<std::string> Names(StringArrayC* array) {
  std::vector<std::string> names;
  for (uint32_t i = 0; array != nullptr && i < array->Count(); ++i) {
    names.push_back(array->At(i)->ToStdString());
  }
  delete array;
  return names;
}

TEST(RegKey, RootNames) {
  EXPECT_EQ(RegKeyC::RootFromName("hklm"), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(RegKeyC::RootFromName("HKEY_USERS"), HKEY_USERS);
  EXPECT_EQ(RegKeyC::RootFromName("HKCC"), HKEY_CURRENT_CONFIG);
  EXPECT_EQ(RegKeyC::RootFromName("hkey_current_user"), HKEY_CURRENT_USER);
  EXPECT_EQ(RegKeyC::RootFromName("HKCR"), HKEY_CLASSES_ROOT);
  EXPECT_EQ(RegKeyC::RootFromName("HKEY_PERFORMANCE_DATA"), nullptr);
  EXPECT_EQ(RegKeyC::RootFromName(nullptr), nullptr);
  EXPECT_STREQ(RegKeyC::RootName(HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE");
  EXPECT_STREQ(RegKeyC::RootName(nullptr), "");
}

TEST(RegKey, ExistsAndNamesTheMissingPart) {
  RegMachineC machine(kHive);
  {
    RegKeyC key(HKEY_LOCAL_MACHINE, "\\\\SOFTWARE\\Acme", 0);
    EXPECT_EQ(key.Path().ToStdString(), "SOFTWARE\\Acme");
    bool exists = false;
    EXPECT_TRUE(key.ExistsKey(&exists, nullptr).IsSuccess());
    EXPECT_TRUE(exists);
  }
  struct Case {
    const char* path;
    const char* missing;
  } cases[] = {
      {"SOFTWARE\\Acme\\B\\C", "B\\C"},
      {"Nowhere\\B\\C", "Nowhere\\B\\C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RegKeyC key(HKEY_LOCAL_MACHINE, c.path, 0);
    bool exists = true;
    char* missing = nullptr;
    EXPECT_TRUE(key.ExistsKey(&exists, &missing).IsSuccess());
    EXPECT_FALSE(exists);
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(missing, c.missing);
    FreeCString(missing);
  }
  RegKeyC invalid(nullptr, "SOFTWARE", 0);
  EXPECT_EQ(invalid.ExistsKey(nullptr, nullptr).Code(), kRegKeyInvalid);
}

TEST(RegKey, ViewsFollowTheMachine) {
  {
    RegMachineC machine(kHive);
    RegKeyC native(HKEY_LOCAL_MACHINE, "SOFTWARE\\Native", 3);
    EXPECT_EQ(native.Access() & (KEY_WOW64_64KEY | KEY_WOW64_32KEY), KEY_WOW64_64KEY);
    bool exists = false;
    EXPECT_TRUE(native.ExistsKey(&exists, nullptr).IsSuccess());
    EXPECT_TRUE(exists);
  }
  {
    RegMachineC machine(kHive, "[machine]\narchitecture = x86\n");
    RegKeyC probe(HKEY_LOCAL_MACHINE, "SOFTWARE\\Native", 3);
    EXPECT_EQ(probe.Access(), KEY_READ);
  }
}

TEST(RegKey, EnumeratesSubKeysAndValues) {
  RegMachineC machine(kHive);
  RegKeyC key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Acme", 0);
  StringArrayC* subKeys = nullptr;
  ASSERT_TRUE(key.EnumSubKeys(&subKeys).IsSuccess());
  EXPECT_EQ(Names(subKeys), (std::vector<std::string>{"alpha", "Beta"}));
  StringArrayC* values = nullptr;
  ASSERT_TRUE(key.EnumValues(&values).IsSuccess());
  EXPECT_EQ(Names(values).size(), 5u);

  RegKeyC leaf(HKEY_LOCAL_MACHINE, "SOFTWARE\\Acme\\Beta", 0);
  StringArrayC* none = nullptr;
  ASSERT_TRUE(leaf.EnumSubKeys(&none).IsSuccess());
  EXPECT_TRUE(Names(none).empty());

  RegKeyC missing(HKEY_LOCAL_MACHINE, "SOFTWARE\\Gone", 0);
  StringArrayC* nothing = nullptr;
  EXPECT_EQ(missing.EnumSubKeys(&nothing).Code(), kRegKeyOpenFailed);
  EXPECT_EQ(nothing, nullptr);
}

TEST(RegKey, ReadsStringsListsAndRefusesOtherTypes) {
  RegMachineC machine(kHive);
  RegKeyC key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Acme", 0);
  struct Case {
    const char* name;
    int kind;
    int32_t code;
    const char* text;
  } cases[] = {
      {"Name", StringRegValueC::kPlain, 0, "Ferro"},
      {"Empty", StringRegValueC::kPlain, 0, ""},
      {"List", StringRegValueC::kList, 0, "a,b\\,c,d\\\\e"},
      {"NoList", StringRegValueC::kList, 0, ""},
      {"Count", StringRegValueC::kPlain, kRegValueTypeMismatch, "before"},
      {"Name", StringRegValueC::kList, kRegValueTypeMismatch, "before"},
      {"Absent", StringRegValueC::kPlain, kRegValueReadFailed, "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringRegValueC value(c.kind);
    value.SetTextString(StringC("before"));
    EXPECT_EQ(key.ReadValue(c.name, &value).Code(), c.code);
    EXPECT_EQ(value.TextString().ToStdString(), c.text);
  }
}

TEST(RegKey, WritesAListBackAsItsStrings) {
  RegMachineC machine(kHive);
  RegKeyC key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Acme", 0);
  ASSERT_TRUE(key.OpenKey(KEY_WRITE).IsSuccess());
  StringRegValueC list(StringRegValueC::kList);
  list.SetTextString(StringC("a,b\\,c,d\\\\e"));
  EXPECT_EQ(list.SetValue(key.Key(), u"Copy"), 0);
  StringRegValueC plain(StringRegValueC::kExpandable);
  EXPECT_EQ(plain.SetText(u"%TEMP%\\x"), 0);
  EXPECT_EQ(plain.SetValue(key.Key(), u"Expand"), 0);

  StringRegValueC again(StringRegValueC::kList);
  ASSERT_TRUE(key.ReadValue("Copy", &again).IsSuccess());
  EXPECT_EQ(again.TextString().ToStdString(), "a,b\\,c,d\\\\e");
  StringRegValueC expand(StringRegValueC::kExpandable);
  ASSERT_TRUE(key.ReadValue("Expand", &expand).IsSuccess());
  BSTR text = nullptr;
  EXPECT_EQ(expand.GetText(&text), 0);
  EXPECT_EQ(std::u16string(text), u"%TEMP%\\x");
  SysFreeString(text);
}

TEST(RegValue, AnswersOnlyItsInterfaces) {
  auto* value = new StringRegValueC(StringRegValueC::kPlain);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(value->QueryInterface(kIID_IDispatch, &out), kComNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(value->QueryInterface(kIID_KVXRegValueI, &out), 0);
  EXPECT_EQ(out, static_cast<KVXRegValueI*>(value));
  EXPECT_EQ(value->Release(), 1u);
  EXPECT_EQ(value->Release(), 0u);
}

TEST(RegStatus, CodesSplitAndJoin) {
  const RegStatusT status = RegStatusT::FromCode(kRegValueTypeMismatch);
  EXPECT_EQ(status.facility, 0xA6);
  EXPECT_EQ(status.number, 0x0D);
  EXPECT_EQ(status.Code(), kRegValueTypeMismatch);
  EXPECT_EQ(RegStatusT().Code(), 0);
}

}  // namespace

// The installer's product, patch and component queries over a machine's
// installer store (msi/products.json of the Windows 10 desktop), through
// the "msi.dll" stand-in as the trackers and the toolkit call it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/libraries/Libraries.h"
#include "os/msi/MsiApi.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "platform/msi/tests/MsiTestPackages.h"
#include "platform/toolkit/wyk_Installer.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

constexpr const char* kUserNotes = "{C3C3C3C3-0000-4000-8000-000000000003}";
constexpr const char* kAgent = "{A1A1A1A1-0000-4000-8000-000000000001}";
constexpr const char* kTools = "{B2B2B2B2-0000-4000-8000-000000000002}";
constexpr const char* kBobsTool = "{D4D4D4D4-0000-4000-8000-000000000004}";
constexpr const char* kAgentUpgrade = "{0A1A1A1A-1111-4000-8000-000000000001}";
constexpr const char* kPatch1 = "{FA7C0000-0000-4000-8000-000000000001}";
constexpr const char* kPatch2 = "{FA7C0000-0000-4000-8000-000000000002}";
constexpr const char* kShared = "{5AAED000-0000-4000-8000-00000000C0DE}";
constexpr const char* kUnknown = "{99999999-0000-4000-8000-000000000009}";

// The last group has eleven zeros and one digit, so n must be a single digit: 10 would make a
// group of 13 and a malformed code.
std::string Component(int n) {
  return "{00000000-C0DE-4000-8000-00000000000" + std::to_string(n) + "}";
}

// The stand-in's functions, looked up by name as the installer proxy does.
struct MsiT {
  uint32_t (*enumProducts)(uint32_t, char*);
  uint32_t (*enumRelated)(const char*, uint32_t, uint32_t, char*);
  uint32_t (*enumPatches)(const char*, uint32_t, char*, char*, uint32_t*);
  uint32_t (*productInfo)(const char*, const char*, char*, uint32_t*);
  int32_t (*productState)(const char*);
  uint32_t (*isElevated)(const char*, int32_t*);
  uint32_t (*enumComponents)(uint32_t, char*);
  int32_t (*componentPath)(const char*, const char*, char*, uint32_t*);
  uint32_t (*productCode)(const char*, char*);
  uint32_t (*openProduct)(const char*, MSIHANDLE*);
  uint32_t (*getProperty)(MSIHANDLE, const char*, char*, uint32_t*);
  uint32_t (*openView)(MSIHANDLE, const char*, MSIHANDLE*);
  uint32_t (*execute)(MSIHANDLE, MSIHANDLE);
  uint32_t (*fetch)(MSIHANDLE, MSIHANDLE*);
  uint32_t (*recordString)(MSIHANDLE, uint32_t, char*, uint32_t*);
  uint32_t (*close)(MSIHANDLE);
  uint32_t (*install)(const char*, const char*);
  uint32_t (*addSource)(const char*, const char*, uint32_t, const char*);
  int32_t (*setUi)(int32_t, void**);
};

// The function type is deduced from the field that out points to, so the cast follows the field's
// declaration. A name not found is reported without stopping, so one run shows all the missing
// ones.
template <typename FunctionT>
void Look(OsLibraryT* library, const char* name, FunctionT* out) {
  *out = reinterpret_cast<FunctionT>(OsGetProcAddress(library, name));
  EXPECT_NE(*out, nullptr) << name;
}

class MsiStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = OsLoadLibrary("C:\\Windows\\System32\\msi.dll");
    ASSERT_NE(library_, nullptr);
    Look(library_, "MsiEnumProductsA", &msi_.enumProducts);
    Look(library_, "MsiEnumRelatedProductsA", &msi_.enumRelated);
    Look(library_, "MsiEnumPatchesA", &msi_.enumPatches);
    Look(library_, "MsiGetProductInfoA", &msi_.productInfo);
    Look(library_, "MsiQueryProductStateA", &msi_.productState);
    Look(library_, "MsiIsProductElevatedA", &msi_.isElevated);
    Look(library_, "MsiEnumComponentsA", &msi_.enumComponents);
    Look(library_, "MsiGetComponentPathA", &msi_.componentPath);
    Look(library_, "MsiGetProductCodeA", &msi_.productCode);
    Look(library_, "MsiOpenProductA", &msi_.openProduct);
    Look(library_, "MsiGetPropertyA", &msi_.getProperty);
    Look(library_, "MsiDatabaseOpenViewA", &msi_.openView);
    Look(library_, "MsiViewExecute", &msi_.execute);
    Look(library_, "MsiViewFetch", &msi_.fetch);
    Look(library_, "MsiRecordGetStringA", &msi_.recordString);
    Look(library_, "MsiCloseHandle", &msi_.close);
    Look(library_, "MsiInstallProductA", &msi_.install);
    Look(library_, "MsiSourceListAddSourceA", &msi_.addSource);
    Look(library_, "MsiSetInternalUI", &msi_.setUi);
  }
  void TearDown() override { OsFreeLibrary(library_); }

  // Every code an enumeration gives, until it stops; its last status.
  template <typename NextT>
  static std::vector<std::string> Codes(NextT next, uint32_t* last) {
    std::vector<std::string> codes;
    char code[kMsiCodeChars] = {};
    // The status is stored before the index is tested, so last holds what ended the loop. The
    // bound of 100 stops an enumeration that never ends; last is then 0 and the callers' checks
    // for kErrorNoMoreItems fail.
    for (uint32_t index = 0; (*last = next(index, code)) == 0 && index < 100; ++index) {
      codes.push_back(code);
    }
    return codes;
  }

  std::string Info(const char* product, const char* property, uint32_t* status) {
    // Zeroed so that a call that writes nothing gives "", which the failing cases expect.
    char value[256] = {};
    // On the way in this is the buffer's size with room for the terminator; on the way out it is
    // the text's length without it.
    uint32_t chars = sizeof value;
    *status = msi_.productInfo(product, property, value, &chars);
    return value;
  }

  // Members are made in this order: the platform takes the machine folder's path, so the folder
  // must stand above it. Both exist before SetUp loads the library, and both outlive TearDown,
  // which frees it.
  TempMachineFolderC machine_{"windows10-desktop"};
  ScopedPlatformC platform_{machine_.Path()};
  OsLibraryT* library_ = nullptr;
  MsiT msi_{};
};

TEST_F(MsiStoreTest, ProductsOfTheMachineAndTheActingAccount) {
  uint32_t last = 0;
  // Another account's per-user product is not listed.
  EXPECT_EQ(Codes(msi_.enumProducts, &last),
            (std::vector<std::string>{kUserNotes, kAgent, kTools}));
  EXPECT_EQ(last, kErrorNoMoreItems);
  // The lambda fixes the upgrade code and the reserved zero, leaving the index and buffer that
  // Codes passes.
  EXPECT_EQ(Codes([this](uint32_t i, char* c) { return msi_.enumRelated(kAgentUpgrade, 0, i, c); },
                  &last),
            (std::vector<std::string>{kAgent, kTools}));
  EXPECT_EQ(last, kErrorNoMoreItems);

  struct StateCaseT {
    const char* product;
    int32_t state;
  };
  // A code in lower case finds the same product as in upper case (5 is the default, installed
  // state), while one without braces is an invalid argument (-2). Another account's product is
  // absent, which differs from unknown, the answer for a code the store does not have.
  const StateCaseT states[] = {
      {kAgent, kMsiStateDefault},    {"{a1a1a1a1-0000-4000-8000-000000000001}", 5},
      {kTools, kMsiStateAdvertised}, {kBobsTool, kMsiStateAbsent},
      {kUnknown, kMsiStateUnknown},  {"A1A1A1A1-0000-4000-8000-000000000001", -2},
  };
  for (const StateCaseT& c : states) EXPECT_EQ(msi_.productState(c.product), c.state) << c.product;

  // Starts at neither answer, so a call that leaves it unwritten cannot pass for a 0 or a 1.
  int32_t elevated = -1;
  EXPECT_EQ(msi_.isElevated(kAgent, &elevated), 0u);
  EXPECT_EQ(elevated, 1);
  EXPECT_EQ(msi_.isElevated(kUserNotes, &elevated), 0u);
  EXPECT_EQ(elevated, 0);
  // Here the other account's product is as good as unknown, though its state above is absent.
  EXPECT_EQ(msi_.isElevated(kBobsTool, &elevated), kErrorUnknownProduct);
}

TEST_F(MsiStoreTest, ProductInfoAsTheInstallerGivesIt) {
  struct CaseT {
    const char* product;
    const char* property;
    uint32_t status;
    const char* value;
  };
  // The packed version of 8.2.1045 is 8 * 16777216 + 2 * 65536 + 1045 = 134349845: major in the
  // top byte, minor in the next, build in the low 16 bits. An installed product without the
  // property gives unknown property, a product this account cannot see gives unknown product, and
  // a malformed code is refused as a parameter.
  const CaseT cases[] = {
      {kAgent, "ProductName", 0, "Tessvale Inventory Agent"},
      {kAgent, "InstalledProductName", 0, "Tessvale Inventory Agent"},
      {kAgent, "VersionString", 0, "8.2.1045"},
      // Derived from the version text as the installer packs it.
      {kAgent, "Version", 0, "134349845"},
      {kAgent, "VersionMajor", 0, "8"},
      {kAgent, "VersionMinor", 0, "2"},
      {kAgent, "AssignmentType", 0, "1"},
      {kUserNotes, "AssignmentType", 0, "0"},
      {kAgent, "Language", 0, "1033"},
      {kAgent, "InstallDate", 0, "20240131"},
      {kTools, "InstallDate", kErrorUnknownProperty, ""},
      {kAgent, "NoSuchProperty", kErrorUnknownProperty, ""},
      {kBobsTool, "ProductName", kErrorUnknownProduct, ""},
      {kUnknown, "ProductName", kErrorUnknownProduct, ""},
      {"not a code", "ProductName", kErrorInvalidParameter, ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.product) + " " + c.property);
    uint32_t status = 0;
    EXPECT_EQ(Info(c.product, c.property, &status), c.value);
    EXPECT_EQ(status, c.status);
  }

  // A value that does not fit: cut, with its length.
  char small[9] = {};
  // Nine bytes hold the eight letters of "Tessvale" and the terminator.
  uint32_t chars = sizeof small;
  EXPECT_EQ(msi_.productInfo(kAgent, "ProductName", small, &chars), kErrorMoreData);
  // The length of the whole name, "Tessvale Inventory Agent", not of the part that was copied.
  EXPECT_EQ(chars, 24u);
  EXPECT_STREQ(small, "Tessvale");
  chars = 0;
  // With no buffer the call only asks for the length, so a size of 0 is a success and not
  // kErrorMoreData.
  EXPECT_EQ(msi_.productInfo(kAgent, "Publisher", nullptr, &chars), 0u);
  EXPECT_EQ(chars, 13u);
}

TEST_F(MsiStoreTest, PatchesOfAProduct) {
  char patch[kMsiCodeChars] = {};
  char transforms[16] = {};
  uint32_t chars = sizeof transforms;
  // The patch code comes even when its transforms do not fit.
  EXPECT_EQ(msi_.enumPatches(kAgent, 0, patch, transforms, &chars), kErrorMoreData);
  EXPECT_STREQ(patch, kPatch1);
  // The length of the full transform list, well over the 16 bytes given.
  EXPECT_EQ(chars, 88u);
  // Must be set again before each call: the last one left 88 here, which would tell the next that
  // the 16-byte buffer has room for 88.
  chars = sizeof transforms;
  EXPECT_EQ(msi_.enumPatches(kAgent, 1, patch, transforms, &chars), 0u);
  EXPECT_STREQ(patch, kPatch2);
  EXPECT_STREQ(transforms, ":Update2.mst");
  chars = sizeof transforms;
  EXPECT_EQ(msi_.enumPatches(kAgent, 2, patch, transforms, &chars), kErrorNoMoreItems);
  // A product without patches ends at index 0 with the same status as running past the last patch;
  // only a product this account does not see is an error of its own.
  EXPECT_EQ(msi_.enumPatches(kTools, 0, patch, transforms, &chars), kErrorNoMoreItems);
  EXPECT_EQ(msi_.enumPatches(kBobsTool, 0, patch, transforms, &chars), kErrorUnknownProduct);
}

TEST_F(MsiStoreTest, ComponentsAndTheirPaths) {
  uint32_t last = 0;
  // Components are listed across products, and the shared one comes once although more than one
  // product has it.
  EXPECT_EQ(
      Codes(msi_.enumComponents, &last),
      (std::vector<std::string>{kShared, Component(1), Component(2), Component(3), Component(4)}));
  EXPECT_EQ(last, kErrorNoMoreItems);

  struct CaseT {
    const char* product;
    std::string component;
    int32_t state;
    const char* path;
  };
  // The state tells what the key path leads to: a file or registry value in place is local, a
  // missing file is absent but still gives its path, and a component run from the network is
  // source. In a registry key path "02:" stands for HKEY_LOCAL_MACHINE. A component that exists
  // but is not the product's own is unknown, and a malformed component code is an invalid
  // argument.
  const CaseT cases[] = {
      {kAgent, Component(1), kMsiStateLocal, "C:\\Program Files\\Tessvale\\Agent\\wytrack.exe"},
      // Its key file is missing from the machine.
      {kAgent, Component(2), kMsiStateAbsent, "C:\\Program Files\\Tessvale\\Agent\\uploader.dll"},
      {kAgent, Component(3), kMsiStateLocal,
       "02:\\SOFTWARE\\Tessvale Corp\\Tessvale\\Agent\\Version"},
      {kAgent, Component(4), kMsiStateSource, "\\\\FileServer\\Public\\Agent\\help.chm"},
      {kUserNotes, kShared, kMsiStateAbsent, ""},
      {kTools, Component(1), kMsiStateUnknown, ""},
      {kBobsTool, Component(1), kMsiStateUnknown, ""},
      {kAgent, "{bad}", kMsiStateInvalidArg, ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(std::string(c.product) + " " + c.component);
    char path[260] = {};
    uint32_t chars = sizeof path;
    EXPECT_EQ(msi_.componentPath(c.product, c.component.c_str(), path, &chars), c.state);
    EXPECT_STREQ(path, c.path);
  }
  char small[4] = {};
  uint32_t chars = sizeof small;
  EXPECT_EQ(msi_.componentPath(kAgent, Component(1).c_str(), small, &chars), kMsiStateMoreData);
  // The length of the full path to wytrack.exe without its terminator, so a caller needs 44 bytes
  // to read it.
  EXPECT_EQ(chars, 43u);

  // The product that has the shared component installed, not the one
  // listed first where it is absent.
  char product[kMsiCodeChars] = {};
  EXPECT_EQ(msi_.productCode(kShared, product), 0u);
  EXPECT_STREQ(product, kAgent);
  // A well-formed code that no component has.
  EXPECT_EQ(msi_.productCode(kUnknown, product), kErrorUnknownComponent);
}

TEST_F(MsiStoreTest, OpensAProductThroughItsCachedPackage) {
  // Starts at a value other than 0, so that the check below shows a failed open clears the handle.
  MSIHANDLE handle = 1234;
  // Advertised: no cached package.
  EXPECT_EQ(msi_.openProduct(kTools, &handle), kErrorInstallPackageOpenFailed);
  EXPECT_EQ(handle, 0u);
  // The agent is installed, but its cached package is not on the machine yet; the same call
  // succeeds once the file is built below.
  EXPECT_EQ(msi_.openProduct(kAgent, &handle), kErrorInstallPackageOpenFailed);
  EXPECT_EQ(msi_.openProduct(kUnknown, &handle), kErrorUnknownProduct);

  std::filesystem::create_directories(machine_.Path() + "/root/Windows/Installer");
  // The file name has to be the one the store records as the agent's cached package.
  BuildTestMsi(machine_.Path() + "/root/Windows/Installer/5d1e2.msi");
  ASSERT_EQ(msi_.openProduct(kAgent, &handle), 0u);
  char value[64] = {};
  uint32_t chars = sizeof value;
  EXPECT_EQ(msi_.getProperty(handle, "UpgradeCode", value, &chars), 0u);
  EXPECT_STREQ(value, "{22222222-3333-4444-5555-666666666666}");
  // An undefined property is empty; a quote in the name stays in the name.
  chars = sizeof value;
  // Pasted into a query as it stands, this name would close the quoted text and add a condition
  // that is true for every row, giving some other property's value. Success with empty text shows
  // that it is matched as one name.
  EXPECT_EQ(msi_.getProperty(handle, "PIDKEY' OR ''='", value, &chars), 0u);
  EXPECT_STREQ(value, "");

  // The tracker's query of a property through a view.
  MSIHANDLE view = 0;
  ASSERT_EQ(
      msi_.openView(handle, "SELECT Value FROM Property WHERE Property = 'ProductVersion'", &view),
      0u);
  // A view gives no rows until it is executed; the 0 means there is no record of parameters.
  ASSERT_EQ(msi_.execute(view, 0), 0u);
  MSIHANDLE record = 0;
  ASSERT_EQ(msi_.fetch(view, &record), 0u);
  chars = sizeof value;
  // A record's fields count from 1, so this is the query's only column.
  EXPECT_EQ(msi_.recordString(record, 1, value, &chars), 0u);
  EXPECT_STREQ(value, "1.2.3");
  EXPECT_EQ(msi_.close(record), 0u);
  // One row matched, so the second fetch is at the end.
  EXPECT_EQ(msi_.fetch(view, &record), kErrorNoMoreItems);
  EXPECT_EQ(msi_.close(view), 0u);
  EXPECT_EQ(msi_.openView(handle, "SELECT FROM WHERE", &view), kErrorBadQuerySyntax);
  EXPECT_EQ(msi_.close(handle), 0u);
  // The first close ended the handle, so the second must not find it.
  EXPECT_EQ(msi_.close(handle), kErrorInvalidHandle);
}

// The database engine (and the libraries under it) is loaded by the first
// call that needs it, never by loading "msi.dll" or asking the store.
TEST_F(MsiStoreTest, TheDatabaseEngineIsLoadedByTheFirstDatabaseCall) {
  // Reads the process's own memory map afresh on each call, so it sees whether the library is
  // mapped at that moment.
  const auto engineLoaded = [] {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libwymsi.so") != std::string::npos;
  };
  // The test can only prove something while the engine is not loaded, and tests that run before it
  // in the same process may have loaded it.
  if (engineLoaded()) GTEST_SKIP() << "an earlier test of this process loaded the engine";
  uint32_t last = 0;
  EXPECT_EQ(Codes(msi_.enumProducts, &last).size(), 3u);
  uint32_t status = 0;
  EXPECT_EQ(Info(kAgent, "VersionString", &status), "8.2.1045");
  // Closing 0 is a success and closing a number that was never handed out is an error; both are
  // answered without the engine, as the check below shows.
  EXPECT_EQ(msi_.close(0), 0u);
  EXPECT_EQ(msi_.close(77), kErrorInvalidHandle);
  EXPECT_FALSE(engineLoaded());

  std::filesystem::create_directories(machine_.Path() + "/root/Windows/Installer");
  BuildTestMsi(machine_.Path() + "/root/Windows/Installer/5d1e2.msi");
  MSIHANDLE handle = 0;
  ASSERT_EQ(msi_.openProduct(kAgent, &handle), 0u);
  // The open reads the cached package, which is what brings the engine in.
  EXPECT_TRUE(engineLoaded());
  EXPECT_EQ(msi_.close(handle), 0u);
  EXPECT_EQ(msi_.close(handle), kErrorInvalidHandle);
}

TEST_F(MsiStoreTest, NothingIsInstalledThroughIt) {
  EXPECT_EQ(msi_.install("C:\\setup.msi", ""), kErrorInstallServiceFailure);
  EXPECT_EQ(msi_.addSource(kAgent, nullptr, 0, "\\\\FileServer\\Public"),
            kErrorInstallServiceFailure);
  // The product is looked up before the refusal, so an unknown one gets its own status.
  EXPECT_EQ(msi_.addSource(kUnknown, nullptr, 0, "\\\\FileServer\\Public"), kErrorUnknownProduct);
  // Each call returns the level that was set before it.
  const int32_t before = msi_.setUi(kMsiUiNone, nullptr);
  // Asks for the level without changing it.
  EXPECT_EQ(msi_.setUi(kMsiUiNoChange, nullptr), kMsiUiNone);
  // A number that is no level gives kMsiUiNoChange and leaves the level as it was; the next line
  // still gets kMsiUiNone back while it restores the first level.
  EXPECT_EQ(msi_.setUi(77, nullptr), kMsiUiNoChange);
  EXPECT_EQ(msi_.setUi(before, nullptr), kMsiUiNone);
}

TEST_F(MsiStoreTest, ADamagedOrMissingStore) {
  // The JSON itself is well formed; the product code is what is damaged, with eleven digits in its
  // last group and no closing brace.
  machine_.Write("msi/products.json",
                 R"([{"ProductCode": "{A1A1A1A1-0000-4000-8000-00000000000"}])");
  char code[kMsiCodeChars] = {};
  EXPECT_EQ(msi_.enumProducts(0, code), kErrorBadConfiguration);
  uint32_t status = 0;
  EXPECT_EQ(Info(kAgent, "ProductName", &status), "");
  EXPECT_EQ(status, kErrorBadConfiguration);
  // This call returns a state and has no status to report with, so a damaged store looks the same
  // as an unknown product.
  EXPECT_EQ(msi_.productState(kAgent), kMsiStateUnknown);
  EXPECT_EQ(msi_.enumComponents(0, code), kErrorBadConfiguration);

  // A machine without a store has no products.
  std::filesystem::remove_all(machine_.Path() + "/msi");
  // The library stayed loaded while the store went from damaged to gone, so the answer must follow
  // the machine's files as they are now. A missing store is an empty one and not an error.
  EXPECT_EQ(msi_.enumProducts(0, code), kErrorNoMoreItems);
  EXPECT_EQ(msi_.productState(kAgent), kMsiStateUnknown);
}

TEST_F(MsiStoreTest, TheToolkitAsksTheStore) {
  // Codes are matched without regard to case here too, as for the patch below.
  EXPECT_TRUE(wyk_IsProductInstalled("{a1a1a1a1-0000-4000-8000-000000000001}"));
  // An advertised product counts as installed, though it has no cached package.
  EXPECT_TRUE(wyk_IsProductInstalled(kTools));
  EXPECT_FALSE(wyk_IsProductInstalled(kBobsTool));
  EXPECT_TRUE(wyk_IsPatchInstalled(kAgent, "{fa7c0000-0000-4000-8000-000000000002}"));
  // The patch exists but belongs to the agent, so both codes have to match.
  EXPECT_FALSE(wyk_IsPatchInstalled(kUserNotes, kPatch1));
}

}  // namespace

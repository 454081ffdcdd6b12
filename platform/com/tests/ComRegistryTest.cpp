// The class registry: the name tree, the process registry's lifetime, the
// runtime face over the COM runtime with its two contexts, creation by
// name and by programmatic identifier, and plug-in libraries loaded from
// the plug-in folder only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/containers/ArrayGrowth.h"
#include "foundation/files/FileHelpers.h"
#include "foundation/files/PathHelpers.h"
#include "foundation/log/tests/LogTestSupport.h"
#include "foundation/system/CommandLineHelpers.h"
#include "foundation/system/MessageBox.h"
#include "foundation/system/ModuleLockCount.h"
#include "foundation/text/CStringFunctions.h"
#include "foundation/time/TimeConversion.h"
#include "os/platform/PlatformC.h"
#include "platform/com/BStrC.h"
#include "platform/com/ComRegistryC.h"
#include "platform/com/ComServerC.h"
#include "platform/com/tests/ComTestObjects.h"
#include "platform/toolkit/wyk_DirScan.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TempTreeC.h"

namespace {

// The two ids differ only in the first field and the last byte, so a lookup that returns the wrong
// registration shows up in the comparison.
constexpr GuidT kClassA = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr GuidT kClassB = {
    0x11111112, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56}};
constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005u);

// One registered name and a lookup, in one table row.
struct NameCaseT {
  const char* what;
  std::vector<std::pair<const char16_t*, GuidT>> registered;
  std::vector<const char16_t*> unregistered;
  const char16_t* looked;
  int32_t status;
  // The id FindName must leave in its out parameter; rows that expect kRegdbClassNotReg give {}, a
  // zero id.
  GuidT found;
};

TEST(ComRegistryTest, NamesLiveInTheirNameSpacesAndTheLaterRegistrationWins) {
  // Each row runs its registrations, then its removals, then one lookup. In the row "a.a:x", the
  // second "a" is looked up inside the space "a" and means that space itself, so x lands in "a"
  // and is found as "a:x".
  const NameCaseT cases[] = {
      {"later wins, case ignored",
       {{u"Tracker", kClassA}, {u"TRACKER", kClassB}},
       {},
       u"tracker",
       kComOk,
       kClassB},
      {"nested name space", {{u"Plug.Sub:Tool", kClassA}}, {}, u"plug.sub:tool", kComOk, kClassA},
      {"leaf alone is looked for in the root",
       {{u"Plug.Sub:Tool", kClassA}},
       {},
       u"Tool",
       kRegdbClassNotReg,
       {}},
      {"a leaf may hold a colon", {{u"a:b:c", kClassA}}, {}, u"A:B:C", kComOk, kClassA},
      {"own name names the space itself", {{u"a.a:x", kClassA}}, {}, u"a:x", kComOk, kClassA},
      {"unregistered", {{u"Tracker", kClassA}}, {u"tracker"}, u"Tracker", kRegdbClassNotReg, {}},
      {"unknown name unregisters nothing",
       {{u"Tracker", kClassA}},
       {u"nothing"},
       u"Tracker",
       kComOk,
       kClassA},
      // A name space that does not exist holds nothing: the root's name of
      // the same leaf stays.
      {"missing name space touches no root name",
       {{u"Tracker", kClassA}},
       {u"gone.away:tracker"},
       u"Tracker",
       kComOk,
       kClassA},
      {"leaf of another space stays",
       {{u"one:tool", kClassA}, {u"two:tool", kClassB}},
       {u"two:tool"},
       u"one:tool",
       kComOk,
       kClassA},
  };
  for (const NameCaseT& c : cases) {
    SCOPED_TRACE(c.what);
    // A new registry starts with a count of 0. AddRef makes it 1 and the Release at the end of the
    // row deletes it, so no name carries over from one row to the next.
    auto* registry = new Win32ComRegistryC();
    registry->AddRef();
    for (const auto& [name, clsid] : c.registered) {
      BStrC text(StringC(name), false);
      EXPECT_EQ(registry->RegisterName(text, clsid), kComOk);
    }
    for (const char16_t* name : c.unregistered) {
      BStrC text(StringC(name), false);
      EXPECT_EQ(registry->UnregisterName(text), kComOk);
    }
    BStrC looked(StringC(c.looked), false);
    // Starts with an id that is not zero, so a row with an unknown name passes only when FindName
    // clears the out parameter.
    GuidT found = kClassB;
    EXPECT_EQ(registry->FindName(looked, &found), c.status);
    EXPECT_EQ(found, c.found);
    registry->Release();
  }
}

TEST(ComRegistryTest, NameSpacesFormATree) {
  Win32ComRegistryC* registry = new Win32ComRegistryC();
  registry->AddRef();
  BStrC name(StringC("Plug.Sub:Tool"), false);
  ASSERT_EQ(registry->RegisterName(name, kClassA), kComOk);
  // The spaces were registered as "Plug" and "Sub" and are asked for in small letters, so this
  // also checks that letter case is ignored at each level of the tree.
  ComNameSpaceC* plug = registry->Root().Child(StringC("plug"));
  ASSERT_NE(plug, nullptr);
  ComNameSpaceC* sub = plug->Child(StringC("sub"));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->Parent(), plug);
  // Child looks only one level down: "sub" belongs to "plug" and must not appear directly under
  // the root.
  EXPECT_EQ(registry->Root().Child(StringC("sub")), nullptr);
  GuidT found{};
  EXPECT_EQ(sub->FindClass(StringC("TOOL"), &found), kComOk);
  EXPECT_EQ(found, kClassA);
  registry->Release();
}

TEST(ComRegistryTest, ProcessRegistryGoesAwayWithTheLastTerminate) {
  const int32_t before = ModuleLockCount();
  EXPECT_EQ(InitialiseComRegistry(nullptr, -1), kComOk);
  ComRegistryI* registry = GetComRegistry();
  EXPECT_EQ(InitialiseComRegistry(nullptr, -1), kComOk);
  EXPECT_EQ(GetComRegistry(), registry);
  // The first call made the registry with the holder's reference and added one, the second call
  // added another. GetComRegistry hands out the pointer without counting, otherwise this would be
  // more than 3.
  EXPECT_EQ(ModuleLockCount(), before + 3);  // the holder's and two
  EXPECT_EQ(TerminateComRegistry(), kComOk);
  // Two initialisations were made on this thread and one is undone, so COM must still be up. The
  // second terminate undoes the other and drops the holder's reference along with its own, which
  // takes the count from 2 to 0.
  EXPECT_TRUE(CoIsThreadInitialized());
  EXPECT_EQ(TerminateComRegistry(), kComOk);
  EXPECT_EQ(ModuleLockCount(), before);
  EXPECT_FALSE(CoIsThreadInitialized());

  // An installed registry becomes the process registry without a reference.
  auto* own = new Win32ComRegistryC();
  // This single reference becomes the holder's, since installing adds none. TerminateComRegistry
  // releases it and the object is deleted, so own must not be used after that call.
  own->AddRef();
  EXPECT_EQ(InitialiseComRegistry(own, -1), kComOk);
  EXPECT_EQ(GetComRegistry(), static_cast<ComRegistryI*>(own));
  EXPECT_EQ(TerminateComRegistry(), kComOk);
  EXPECT_EQ(ModuleLockCount(), before);
  // It is gone and is not handed out again.
  ComRegistryI* fresh = GetComRegistry();
  // Asking for the registry is enough to make one, with the holder's reference alone. The
  // initialise below raises the count to 2, and its terminate brings it back to 0.
  EXPECT_EQ(ModuleLockCount(), before + 1);
  EXPECT_EQ(InitialiseComRegistry(nullptr, -1), kComOk);
  EXPECT_EQ(GetComRegistry(), fresh);
  EXPECT_EQ(TerminateComRegistry(), kComOk);
  EXPECT_EQ(ModuleLockCount(), before);
}

TEST(ComRegistryTest, FailedInitialisationDoesNotUndoAnotherComponents) {
  // Another component made this thread multithreaded first.
  ASSERT_EQ(CoInitializeEx(nullptr, kCoInitMultithreaded), kComOk);
  // The registry asks for the apartment model, which the runtime refuses on a thread that is
  // already multithreaded. The registry exists and is referenced all the same, so the call still
  // needs its terminate.
  EXPECT_EQ(InitialiseComRegistry(nullptr, -1), kComFail);
  EXPECT_EQ(TerminateComRegistry(), kComOk);
  // The refused initialisation was not counted, so terminating left the runtime alone. The thread
  // stays initialised until the test undoes its own CoInitializeEx.
  EXPECT_TRUE(CoIsThreadInitialized());
  CoUninitialize();
  EXPECT_FALSE(CoIsThreadInitialized());
}

TEST(ComRegistryTest, FacesAndContexts) {
  ASSERT_EQ(InitialiseComRegistry(nullptr, -1), kComOk);
  ComRegistryI* registry = GetComRegistry();
  struct FaceT {
    GuidT iid;
    int32_t status;
  } faces[] = {{kIID_IUnknown, kComOk},         {kIID_ComRegistryI, kComOk},
               {kIID_ComNameRegistryI, kComOk}, {kIID_Win32ComContextI, kComOk},
               {kIID_Win32ComRegistry, kComOk}, {kIID_IDispatch, kComNoInterface}};
  for (const FaceT& f : faces) {
    // Starts as a valid pointer, so the refused id passes only when QueryInterface sets it to
    // null. A face that is granted comes with a reference, which is released at once.
    void* out = registry;
    EXPECT_EQ(registry->QueryInterface(f.iid, &out), f.status);
    if (out != nullptr) static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(out == nullptr, f.status != kComOk);
  }
  Win32ComContextI* context = nullptr;
  ASSERT_EQ(registry->QueryInterface(kIID_Win32ComContextI, reinterpret_cast<void**>(&context)),
            kComOk);
  // These are the values a registry starts with: objects are created from in-process servers,
  // while the program's own factories are registered as a local server for multiple use.
  uint32_t value = 0;
  EXPECT_EQ(context->GetCreateContext(&value), kComOk);
  EXPECT_EQ(value, kClsCtxInprocServer);
  EXPECT_EQ(context->GetRegisterContext(&value), kComOk);
  EXPECT_EQ(value, kClsCtxLocalServer);
  EXPECT_EQ(context->GetRegisterFlags(&value), kComOk);
  EXPECT_EQ(value, kRegClsMultipleUse);
  EXPECT_EQ(context->GetRegisterFlags(nullptr), kComInvalidArg);
  context->Release();
  EXPECT_EQ(TerminateComRegistry(), kComOk);
}

// Passed as the MakeFactoryT of the tracker class; RegisterClassObjects calls it the first time it
// needs the factory, and the ComServerClassC releases the result.
IUnknown* MakeTrackerFactory() { return new ProbeFactoryC(kTrackerTag); }

// Creates an object by name and returns its tag, which tells which factory made it. Without an
// object the result is 0 and *status says why. The object is released here, so callers have
// nothing to clean up.
int32_t TagOf(ComNameRegistryI* names, const char16_t* name, int32_t* status) {
  BStrC text(StringC(name), false);
  ProbeI* probe = nullptr;
  *status =
      names->CreateInstanceByName(text.Address(), kIID_ProbeI, reinterpret_cast<void**>(&probe));
  if (probe == nullptr) return 0;
  const int32_t tag = probe->Tag();
  probe->Release();
  return tag;
}

// The start-up order of the program: initialise, names, own classes,
// plug-ins from the plug-in folder (walked with the directory scan),
// creation by name; and a programmatic identifier of the registry.
TEST(ComRegistryTest, ObjectsAreCreatedByNameFromTheProgramAndItsPlugIns) {
  TempMachineFolderC machine;
  // Describes a machine whose registry maps one programmatic identifier to a class id. The lookup
  // further down expects the tracker's tag, so this id has to stay equal to kClsidTestTracker.
  machine.Write("registry/HKLM.reg",
                "Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Tessvale.Tracker.1\\CLSID]\r\n"
                "@=\"{6A3C1F21-7B44-4C1D-8E55-0F1A2B3C4D5F}\"\r\n");
  ScopedPlatformC platform(machine.Path());
  logtest::ScopedOptionsC options;
  TempTreeC plugins;
  std::filesystem::copy_file(WY_TEST_COMPLUGIN_PATH, plugins / "libtool.so");
  // A folder beside the library gives the scan an entry that is no file; the loop has to skip it,
  // which is why the file count is 1.
  std::filesystem::create_directory(plugins / "notes");
  options.Set("PluginDirectory", plugins.Root());

  ASSERT_EQ(InitialiseComRegistry(nullptr, -1), kComOk);
  ComRegistryI* registry = GetComRegistry();
  ComNameRegistryI* names = nullptr;
  ASSERT_EQ(registry->QueryInterface(kIID_ComNameRegistryI, reinterpret_cast<void**>(&names)),
            kComOk);
  for (const char16_t* name : {u"Tracker", u"TrackerDefault"}) {
    BStrC text(StringC(name), false);
    ASSERT_EQ(names->RegisterName(text, kClsidTestTracker), kComOk);
  }
  ComServerClassC tracker(kClsidTestTracker, &MakeTrackerFactory);
  ComServerClassC* classes[] = {&tracker, nullptr};
  ComServerC server(classes);
  ASSERT_EQ(server.RegisterClassObjects(registry), kComOk);
  EXPECT_NE(tracker.Cookie(), 0u);

  std::vector<ComModuleC*> modules;
  wyk_DirScanC scan(plugins.Root().c_str(), false, false);
  int files = 0;
  for (; !scan.AtEnd(); scan.Next()) {
    if (scan.GetState() != wyk_DirScanC::kFile) continue;
    ++files;
    // The name found by the scan already ends in ".so", so LoadComModule takes it unchanged. The
    // folder goes in front because a bare file name is refused.
    const std::string path = std::string(scan.GetPath()) + "\\" + scan.GetName();
    ComModuleC* module = nullptr;
    EXPECT_EQ(LoadComModule(StringC::FromUtf8(path), &module), kComOk) << path;
    if (module != nullptr) modules.push_back(module);
  }
  EXPECT_EQ(files, 1);
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_NE(modules[0]->Finalize(), nullptr);

  int32_t status = 0;
  // The four lookups take different ways: a name in the tree with the program's own factory, a
  // name the plug-in registered, an identifier from the machine's registry, and a name known to
  // neither, which ends with the identifier lookup's status.
  EXPECT_EQ(TagOf(names, u"Tracker", &status), kTrackerTag);
  EXPECT_EQ(status, kComOk);
  EXPECT_EQ(TagOf(names, u"plug.sub:tool", &status), kPluginToolTag);
  EXPECT_EQ(status, kComOk);
  EXPECT_EQ(TagOf(names, u"Tessvale.Tracker.1", &status), kTrackerTag);
  EXPECT_EQ(status, kComOk);
  EXPECT_EQ(TagOf(names, u"No.Such.Name", &status), 0);
  EXPECT_EQ(status, kCoClassString);

  // A name whose class is gone keeps the creation's own status.
  server.RevokeClassObjects(registry);
  EXPECT_EQ(tracker.Cookie(), 0u);
  // The tree still holds "Tracker", but its class has no factory any more. The status is therefore
  // the failed creation's, not the kCoClassString that a wholly unknown name gives.
  EXPECT_EQ(TagOf(names, u"Tracker", &status), 0);
  EXPECT_EQ(status, kRegdbClassNotReg);

  for (ComModuleC* module : modules) delete module;
  names->Release();
  // LoadComModule left a reference on the registry, so more than the holder's remains after this
  // call. COM is uninitialised for the thread, but the process registry outlives the test.
  EXPECT_EQ(TerminateComRegistry(), kComOk);
}

TEST(ComRegistryTest, PlugInsLoadOnlyFromTheAllowedFolders) {
  logtest::ScopedOptionsC options;
  TempTreeC plugins;
  TempTreeC elsewhere;
  std::filesystem::copy_file(WY_TEST_COMPLUGIN_PATH, plugins / "libgood.so");
  std::filesystem::copy_file(WY_TEST_COMPLUGIN_NO_INIT_PATH, plugins / "libnoinit.so");
  std::filesystem::copy_file(WY_TEST_COMPLUGIN_PATH, elsewhere / "libstranger.so");
  // The link lies inside the plug-in folder but leads to a library outside it, so it is refused
  // only when the check follows links.
  std::filesystem::create_symlink(elsewhere / "libstranger.so", plugins / "liblink.so");
  options.Set("PluginDirectory", plugins.Root());
  ASSERT_EQ(InitialiseComRegistry(nullptr, -1), kComOk);

  // The path with "/../" begins with the plug-in folder and then climbs out of it, so comparing
  // beginnings would not be enough. The bare "libgood.so" is refused although the plug-in folder
  // holds that file, because it is not absolute.
  struct CaseT {
    std::string path;
    int32_t status;
    bool module;
  } cases[] = {
      {plugins / "good", kComOk, true},  // "good.dll" is libgood.so
      {plugins / "libnoinit.so", kComFail, true},
      {plugins / "missing", kComFail, false},
      {elsewhere / "libstranger.so", kAccessDenied, false},
      {plugins / "liblink.so", kAccessDenied, false},
      {plugins.Root() + "/../" + std::filesystem::path(elsewhere.Root()).filename().string() +
           "/libstranger.so",
       kAccessDenied, false},
      {"libgood.so", kAccessDenied, false},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.path);
    // Any pointer that is not null will do as a start value: it shows that LoadComModule clears
    // *out when it refuses or fails to load.
    ComModuleC* module = reinterpret_cast<ComModuleC*>(&options);
    EXPECT_EQ(LoadComModule(StringC::FromUtf8(c.path), &module), c.status);
    ASSERT_EQ(module != nullptr, c.module);
    if (module != nullptr) {
      // Kept loaded, also when its initialisation export is missing.
      EXPECT_TRUE(module->IsLoaded());
      EXPECT_EQ(module->Initialize() != nullptr, c.status == kComOk);
      delete module;
    }
  }
  // The null out is reported before the path is looked at; "x" on its own would give
  // kComAccessDenied.
  EXPECT_EQ(LoadComModule(StringC("x"), nullptr), kComInvalidArg);
  EXPECT_EQ(TerminateComRegistry(), kComOk);
}

TEST(ComRegistryTest, AutomationStringsKeepTheirLength) {
  // A BSTR carries its length, so a zero may stand in the middle. Copying up to the first zero
  // would give length 1 here instead of 3 and lose the 'b'.
  const char16_t withNul[] = {u'a', 0, u'b'};
  BSTR source = SysAllocStringLen(withNul, 3);
  BStrC copy(&source, false);
  ASSERT_NE(copy.Get(), nullptr);
  EXPECT_EQ(SysStringLen(copy), 3u);
  EXPECT_EQ(copy.Get()[2], u'b');
  BSTR dup = DupBStr(source);
  EXPECT_EQ(SysStringLen(dup), 3u);
  FreeBStr(dup);
  FreeBStr(nullptr);
  EXPECT_EQ(DupBStr(nullptr), nullptr);
  // Letters outside ASCII take two bytes each in UTF-8 but one unit in UTF-16, so the text must be
  // converted, not widened byte by byte.
  BStrC text(StringC("Grüße"), false);
  EXPECT_EQ(std::u16string(text.Get()), u"Grüße");
  BSTR kept = nullptr;
  {
    // With true the string survives its BStrC, so it can still be read after the inner block and
    // has to be freed by hand. The copies made with false free their own strings.
    BStrC keep(StringC("kept"), true);
    kept = keep.Get();
  }
  EXPECT_EQ(std::u16string(kept), u"kept");
  FreeBStr(kept);
  FreeBStr(source);
}

}  // namespace

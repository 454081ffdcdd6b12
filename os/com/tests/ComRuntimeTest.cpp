// The COM runtime: threading models per thread, class objects registered,
// found under every server context, revoked; class-id texts; programmatic
// identifiers from HKEY_CLASSES_ROOT of a machine folder.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "os/com/ComRuntime.h"
#include "os/platform/PlatformC.h"
#include "os/wmi/WbemInterfaces.h"
#include "tests/support/TempMachineFolderC.h"

namespace {

// Exercises the COM runtime through its public calls: thread initialisation, class registration
// and lookup, class-id parsing, programmatic identifiers and the built-in WMI locator.
// TestFactoryC stands in for a real class, and its counters show which references the runtime took
// and gave back. ComThreadC keeps a thread initialised for one scope, which registering and
// creating need. Initialisation has to be balanced in each test, because the first one asserts
// that its thread starts uninitialised. Factories live on the stack, so a test that registers one
// revokes it before the end.
constexpr GuidT kClassA = {
    0x5D1E8A10, 0x3C2B, 0x4F11, {0x9A, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
// Differs from kClassA in the first field and the last byte. It is not registered by these tests,
// so it serves as the unknown class and as a non-zero preset for output parameters.
constexpr GuidT kClassB = {
    0x5D1E8A11, 0x3C2B, 0x4F11, {0x9A, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0x78}};

// A reference-counted object that is its own factory: each CreateInstance
// hands out the factory itself, so a test sees which factory answered.
class TestFactoryC final : public IClassFactory {
 public:
  explicit TestFactoryC(int tag) : tag_(tag) {}
  int32_t QueryInterface(const GuidT& iid, void** out) override {
    if (out == nullptr) return kComInvalidArg;
    *out = nullptr;
    if (iid == kIID_IUnknown || iid == kIID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return kComOk;
    }
    return kComNoInterface;
  }
  uint32_t AddRef() override { return ++references_; }
  // Only counts and never deletes, because the tests keep their factories on the stack and read
  // references_ after the last release.
  uint32_t Release() override { return --references_; }
  int32_t CreateInstance(IUnknown* outer, const GuidT& iid, void** out) override {
    if (outer != nullptr) return kClassNoAggregation;
    // Counted before the interface is checked, so a request for an unsupported iid counts too.
    ++created_;
    return QueryInterface(iid, out);
  }
  int32_t LockServer(int32_t) override { return kComOk; }

  int tag_;
  // The 1 is the test's own reference; anything above it is held by the runtime or by a caller
  // that has not released yet.
  std::atomic<uint32_t> references_{1};
  int created_ = 0;
};

// Scope guard for an initialised thread. The destructor also runs when a failed ASSERT leaves the
// test early, so the next test on the thread still starts uninitialised.
class ComThreadC {
 public:
  ComThreadC() { EXPECT_EQ(CoInitialize(nullptr), kComOk); }
  ~ComThreadC() { CoUninitialize(); }
};

TEST(ComRuntimeTest, ThreadModelsArePerThreadAndClashWithChangedMode) {
  ASSERT_FALSE(CoIsThreadInitialized());
  EXPECT_EQ(CoInitializeEx(nullptr, kCoInitApartmentThreaded), kComOk);
  // Repeating the same model returns kComFalse but still counts, so it needs its own
  // CoUninitialize. The clash on the next line does not.
  EXPECT_EQ(CoInitializeEx(nullptr, kCoInitApartmentThreaded), kComFalse);
  EXPECT_EQ(CoInitializeEx(nullptr, kCoInitMultithreaded), kRpcChangedMode);
  // Another thread chooses its own model.
  int32_t other = 0;
  std::thread([&other] {
    other = CoInitializeEx(nullptr, kCoInitMultithreaded);
    CoUninitialize();
  }).join();
  EXPECT_EQ(other, kComOk);
  // Two initialisations were counted, so the thread is still initialised after this call and is
  // free only after the second.
  CoUninitialize();
  EXPECT_TRUE(CoIsThreadInitialized());  // the clash counted nothing
  CoUninitialize();
  EXPECT_FALSE(CoIsThreadInitialized());
  CoUninitialize();  // one too many does nothing
  // With the count back at zero the thread may take the model that was refused above.
  EXPECT_EQ(CoInitializeEx(nullptr, kCoInitMultithreaded), kComOk);
  CoUninitialize();
}

TEST(ComRuntimeTest, UninitialisedThreadCannotRegisterOrCreate) {
  TestFactoryC factory(1);
  // Preset to a non-zero value, so the check below proves that the failed call cleared it.
  uint32_t cookie = 7;
  EXPECT_EQ(
      CoRegisterClassObject(kClassA, &factory, kClsCtxLocalServer, kRegClsMultipleUse, &cookie),
      kCoNotInitialized);
  EXPECT_EQ(cookie, 0u);
  void* out = &factory;
  EXPECT_EQ(CoCreateInstance(kClassA, nullptr, kClsCtxInprocServer, kIID_IUnknown, &out),
            kCoNotInitialized);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory.references_, 1u);
}

TEST(ComRuntimeTest, RegisteredClassIsFoundUnderEveryServerContextUntilRevoked) {
  ComThreadC com;
  TestFactoryC first(1);
  TestFactoryC second(2);
  uint32_t cookieA = 0;
  uint32_t cookieB = 0;
  // Registered as a local server, the way the class registry registers.
  ASSERT_EQ(
      CoRegisterClassObject(kClassA, &first, kClsCtxLocalServer, kRegClsMultipleUse, &cookieA),
      kComOk);
  EXPECT_NE(cookieA, 0u);
  // One reference is the test's and one is held by the registration.
  EXPECT_EQ(first.references_, 2u);

  // The registration named only the local server context, yet the in-process and combined contexts
  // must find it too.
  for (uint32_t context : {kClsCtxInprocServer, kClsCtxLocalServer, kClsCtxAll}) {
    SCOPED_TRACE(context);
    void* out = nullptr;
    ASSERT_EQ(CoCreateInstance(kClassA, nullptr, context, kIID_IUnknown, &out), kComOk);
    EXPECT_EQ(out, static_cast<IClassFactory*>(&first));
    static_cast<IUnknown*>(out)->Release();
  }
  // One creation for each of the three contexts in the loop.
  EXPECT_EQ(first.created_, 3);

  // A later registration of the same class answers first; revoking it
  // brings the earlier one back.
  ASSERT_EQ(
      CoRegisterClassObject(kClassA, &second, kClsCtxInprocServer, kRegClsMultipleUse, &cookieB),
      kComOk);
  EXPECT_NE(cookieB, cookieA);
  void* out = nullptr;
  ASSERT_EQ(CoGetClassObject(kClassA, kClsCtxInprocServer, nullptr, kIID_IClassFactory, &out),
            kComOk);
  EXPECT_EQ(out, static_cast<IClassFactory*>(&second));
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(CoRevokeClassObject(cookieB), kComOk);
  // Revoking gave back the runtime's reference, and the one from CoGetClassObject was released
  // above.
  EXPECT_EQ(second.references_, 1u);

  struct CaseT {
    const char* what;
    GuidT clsid;
    IUnknown* outer;
    uint32_t context;
    GuidT iid;
    int32_t status;
  } cases[] = {
      {"unknown class", kClassB, nullptr, kClsCtxInprocServer, kIID_IUnknown, kRegdbClassNotReg},
      {"no server context", kClassA, nullptr, 0x8, kIID_IUnknown, kComInvalidArg},
      {"unknown interface", kClassA, nullptr, kClsCtxInprocServer, kIID_IDispatch, kComNoInterface},
      {"aggregation refused", kClassA, &first, kClsCtxInprocServer, kIID_IUnknown,
       kClassNoAggregation},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts non-null, so the check after the call proves that each failure clears the output.
    void* result = &first;
    EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, c.iid, &result), c.status);
    EXPECT_EQ(result, nullptr);
  }
  EXPECT_EQ(CoCreateInstance(kClassA, nullptr, kClsCtxInprocServer, kIID_IUnknown, nullptr),
            kComInvalidArg);

  EXPECT_EQ(CoRevokeClassObject(cookieA), kComOk);
  // A cookie is good for one revocation; the second attempt must be told so and must not release
  // the factory again.
  EXPECT_EQ(CoRevokeClassObject(cookieA), kCoObjectNotRegistered);
  EXPECT_EQ(first.references_, 1u);
  out = nullptr;
  EXPECT_EQ(CoCreateInstance(kClassA, nullptr, kClsCtxInprocServer, kIID_IUnknown, &out),
            kRegdbClassNotReg);
}

TEST(ComRuntimeTest, ClassIdTextsRoundTripAndBadTextsAreRefused) {
  // A class-id text has 32 hex digits, 4 hyphens and 2 braces, which makes 38 characters, plus the
  // terminator.
  char16_t text[39];
  StringFromGuid(kClassA, text);
  EXPECT_EQ(std::u16string(text), u"{5D1E8A10-3C2B-4F11-9A01-223344556677}");
  GuidT parsed{};
  // Lower-case digits are accepted, although StringFromGuid writes upper-case ones.
  ASSERT_EQ(CLSIDFromString(u"{5d1e8a10-3c2b-4f11-9a01-223344556677}", &parsed), kComOk);
  EXPECT_EQ(parsed, kClassA);
  // In order: empty, no braces, one digit short, one digit too many, a plus sign in place of a
  // hyphen, and a letter that is not a hex digit.
  for (const char16_t* bad :
       {u"", u"5D1E8A10-3C2B-4F11-9A01-223344556677", u"{5D1E8A10-3C2B-4F11-9A01-22334455667}",
        u"{5D1E8A10-3C2B-4F11-9A01-2233445566778}", u"{5D1E8A10+3C2B-4F11-9A01-223344556677}",
        u"{5D1E8A1G-3C2B-4F11-9A01-223344556677}"}) {
    GuidT out = kClassB;
    EXPECT_EQ(CLSIDFromString(bad, &out), kCoClassString);
    EXPECT_EQ(out, GuidT{});
  }
}

TEST(ComRuntimeTest, ProgrammaticIdentifiersComeFromClassesRoot) {
  // The keys are written under the machine's SOFTWARE\Classes, which HKEY_CLASSES_ROOT shows.
  // Besides one good class id there is a text that is none and a value that is a number instead of
  // a string.
  TempMachineFolderC machine;
  machine.Write("registry/HKLM.reg",
                "Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Tessvale.Probe.1\\CLSID]\r\n"
                "@=\"{5D1E8A10-3C2B-4F11-9A01-223344556677}\"\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Tessvale.Broken\\CLSID]\r\n"
                "@=\"not a class id\"\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Tessvale.Number\\CLSID]\r\n"
                "@=dword:00000001\r\n");
  ScopedPlatformC platform(machine.Path());
  GuidT found{};
  // The key is written as Tessvale.Probe.1, so this also shows that case is ignored.
  EXPECT_EQ(CLSIDFromProgID(u"tessvale.probe.1", &found), kComOk);
  EXPECT_EQ(found, kClassA);
  // The last name would lead back to the valid key if it were followed as a path, so it proves
  // that a name with backslashes is refused.
  for (const char16_t* name : {u"Tessvale.Broken", u"Tessvale.Number", u"Tessvale.Missing", u"",
                               u"Tessvale.Probe.1\\..\\Tessvale.Probe.1"}) {
    GuidT out = kClassB;
    EXPECT_EQ(CLSIDFromProgID(name, &out), kCoClassString);
    EXPECT_EQ(out, GuidT{});
  }
  EXPECT_EQ(CLSIDFromProgID(nullptr, &found), kComInvalidArg);
}

}  // namespace

namespace {

TEST(ComRuntimeTest, TheWmiLocatorIsABuiltInClass) {
  void* object = nullptr;
  // Being built in does not lift the rule that the thread must be initialised first.
  EXPECT_EQ(CoCreateInstance(kCLSID_WbemLocator, nullptr, kClsCtxInprocServer, kIID_IWbemLocator,
                             &object),
            kCoNotInitialized);
  ComThreadC com;
  ASSERT_EQ(CoCreateInstance(kCLSID_WbemLocator, nullptr, kClsCtxInprocServer, kIID_IWbemLocator,
                             &object),
            kComOk);
  ASSERT_NE(object, nullptr);
  auto* locator = static_cast<IWbemLocator*>(object);
  IWbemServices* services = nullptr;
  EXPECT_EQ(locator->ConnectServer(u"\\\\.\\root\\cimv2", nullptr, nullptr, nullptr, 0, nullptr,
                                   nullptr, &services),
            0);
  ASSERT_NE(services, nullptr);
  services->Release();
  locator->Release();

  // Its class object makes locators and refuses aggregation.
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(kCLSID_WbemLocator, kClsCtxAll, nullptr, kIID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            kComOk);
  TestFactoryC outer(0);
  EXPECT_EQ(factory->CreateInstance(&outer, kIID_IUnknown, &object), kClassNoAggregation);
  // The iid is asked of the new locator, not of its factory, and a locator is no class factory;
  // the output must come back null.
  EXPECT_EQ(factory->CreateInstance(nullptr, kIID_IClassFactory, &object), kComNoInterface);
  EXPECT_EQ(object, nullptr);
  factory->Release();

  // A class the process registers under the same id is found first.
  TestFactoryC own(7);
  uint32_t cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kCLSID_WbemLocator, &own, kClsCtxInprocServer, kRegClsMultipleUse,
                                  &cookie),
            kComOk);
  ASSERT_EQ(
      CoCreateInstance(kCLSID_WbemLocator, nullptr, kClsCtxInprocServer, kIID_IUnknown, &object),
      kComOk);
  // TestFactoryC hands itself out from CreateInstance, so an equal pointer proves that the
  // registered factory answered and not the built-in one.
  EXPECT_EQ(object, static_cast<IUnknown*>(&own));
  static_cast<IUnknown*>(object)->Release();
  // Has to come before own leaves the scope, since the registration holds a pointer to it.
  EXPECT_EQ(CoRevokeClassObject(cookie), kComOk);
}

}  // namespace

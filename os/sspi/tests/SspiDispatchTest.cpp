// The security-package dispatch with a fake two-leg package: handles,
// package lookup and the stand-in tables that reach it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os/libraries/Libraries.h"
#include "os/sspi/Sspi.h"
#include "os/sspi/SspiPackage.h"
#include "os/status/StatusCodes.h"

namespace {

// A token exchange of two legs: the first sends "one", the second takes
// the peer's "two" and completes.
class EchoContextC : public SspiContextI {
 public:
  int32_t Initialize(const char* target, uint32_t /*request*/, SecBufferDescT* input,
                     SecBufferDescT* output, uint32_t* attributes,
                     TimeStampT* /*expiry*/) override {
    if (target != nullptr) target_ = target;
    auto put = [&](const char* token) {
      if (output == nullptr || output->count < 1 || output->buffers[0].size < 3) return false;
      std::memcpy(output->buffers[0].data, token, 3);
      output->buffers[0].size = 3;
      return true;
    };
    if (leg_++ == 0) return put("one") ? kSecIContinueNeeded : kSecEBufferTooSmall;
    if (input == nullptr || input->count < 1 || input->buffers[0].size != 3 ||
        std::memcmp(input->buffers[0].data, "two", 3) != 0) {
      return kSecEInvalidToken;
    }
    if (output != nullptr && output->count > 0) output->buffers[0].size = 0;
    *attributes = kIscReqConnection;
    return 0;
  }
  int32_t QueryAttributes(uint32_t attribute, void* buffer, bool /*wide*/) override {
    if (attribute != kSecpkgAttrSizes) return kSecEUnsupportedFunction;
    *static_cast<SecPkgContextSizesT*>(buffer) = {static_cast<uint32_t>(target_.size()), 0, 0, 0};
    return 0;
  }

 private:
  int leg_ = 0;
  std::string target_;
};

class EchoCredentialC : public SspiCredentialI {
 public:
  SspiContextI* NewContext() override { return new EchoContextC; }
};

class EchoPackageC : public SspiPackageI {
 public:
  const SspiPackageInfoT& Info() const override { return info_; }
  int32_t AcquireCredentials(const char* /*principal*/, uint32_t use, const void* authData,
                             bool wide, SspiCredentialI** credential,
                             TimeStampT* /*expiry*/) override {
    lastWide = wide;
    if (authData != nullptr) return kSecENoCredentials;
    if ((use & kSecpkgCredOutbound) == 0) return kSecENoCredentials;
    *credential = new EchoCredentialC;
    return 0;
  }
  bool lastWide = false;

 private:
  SspiPackageInfoT info_{"EchoTest", "two legs", kSecpkgFlagConnection, 1, 0xFFFF, 12345};
};

class SspiDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(RegisterSspiPackage(&package_)); }
  void TearDown() override { EXPECT_TRUE(RemoveSspiPackage(&package_)); }
  EchoPackageC package_;
};

TEST_F(SspiDispatchTest, RunsATwoLegExchangeThroughHandles) {
  CredHandleT credential{};
  ASSERT_EQ(AcquireCredentialsHandleA(nullptr, "echotest", kSecpkgCredOutbound, nullptr, nullptr,
                                      nullptr, nullptr, &credential, nullptr),
            0);
  char out[16];
  SecBufferT outBuffer{sizeof out, kSecBufferToken, out};
  SecBufferDescT outDesc{kSecBufferVersion, 1, &outBuffer};
  CtxtHandleT context{};
  uint32_t attributes = 0;
  ASSERT_EQ(InitializeSecurityContextA(&credential, nullptr, "HTTP@host", 0, 0, 16, nullptr, 0,
                                       &context, &outDesc, &attributes, nullptr),
            kSecIContinueNeeded);
  EXPECT_EQ(std::string(out, outBuffer.size), "one");
  // The context works after its credential's handle is gone.
  EXPECT_EQ(FreeCredentialsHandle(&credential), 0);
  EXPECT_EQ(FreeCredentialsHandle(&credential), kSecEInvalidHandle);

  char answer[] = "two";
  SecBufferT inBuffer{3, kSecBufferToken, answer};
  SecBufferDescT inDesc{kSecBufferVersion, 1, &inBuffer};
  outBuffer.size = sizeof out;
  CtxtHandleT same{};
  EXPECT_EQ(InitializeSecurityContextA(nullptr, &context, nullptr, 0, 0, 16, &inDesc, 0, &same,
                                       &outDesc, &attributes, nullptr),
            0);
  EXPECT_EQ(same.lower, context.lower);
  EXPECT_EQ(attributes, kIscReqConnection);
  SecPkgContextSizesT sizes{};
  ASSERT_EQ(QueryContextAttributesA(&context, kSecpkgAttrSizes, &sizes), 0);
  EXPECT_EQ(sizes.maxToken, std::strlen("HTTP@host"));
  EXPECT_EQ(EncryptMessage(&context, 0, &inDesc, 0), kSecEUnsupportedFunction);

  EXPECT_EQ(DeleteSecurityContext(&context), 0);
  EXPECT_EQ(DeleteSecurityContext(&context), kSecEInvalidHandle);
  EXPECT_EQ(QueryContextAttributesA(&context, kSecpkgAttrSizes, &sizes), kSecEInvalidHandle);
}

TEST_F(SspiDispatchTest, RefusesUnknownPackagesAndForeignHandles) {
  CredHandleT credential{};
  EXPECT_EQ(AcquireCredentialsHandleA(nullptr, "NoSuchPackage", kSecpkgCredOutbound, nullptr,
                                      nullptr, nullptr, nullptr, &credential, nullptr),
            kSecESecpkgNotFound);
  // A failing package's status comes back as it is.
  int identity = 1;
  EXPECT_EQ(AcquireCredentialsHandleA(nullptr, "EchoTest", kSecpkgCredOutbound, nullptr, &identity,
                                      nullptr, nullptr, &credential, nullptr),
            kSecENoCredentials);
  CtxtHandleT forged{12345, 67890};
  SecPkgContextSizesT sizes{};
  EXPECT_EQ(QueryContextAttributesA(&forged, kSecpkgAttrSizes, &sizes), kSecEInvalidHandle);
  EXPECT_EQ(InitializeSecurityContextA(&forged, nullptr, nullptr, 0, 0, 16, nullptr, 0, &forged,
                                       nullptr, nullptr, nullptr),
            kSecEInvalidHandle);
}

TEST_F(SspiDispatchTest, DescribesPackagesInBothTables) {
  SecPkgInfoWT* wide = nullptr;
  ASSERT_EQ(QuerySecurityPackageInfoW(u"EchoTest", &wide), 0);
  EXPECT_EQ(std::u16string(wide->name), u"EchoTest");
  EXPECT_EQ(wide->maxToken, 12345u);
  EXPECT_EQ(FreeContextBuffer(wide), 0);

  uint32_t count = 0;
  SecPkgInfoAT* list = nullptr;
  ASSERT_EQ(EnumerateSecurityPackagesA(&count, &list), 0);
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) found = found || std::string(list[i].name) == "EchoTest";
  EXPECT_TRUE(found);
  FreeContextBuffer(list);

  CredHandleT credential{};
  ASSERT_EQ(AcquireCredentialsHandleW(nullptr, u"EchoTest", kSecpkgCredOutbound, nullptr, nullptr,
                                      nullptr, nullptr, &credential, nullptr),
            0);
  EXPECT_TRUE(package_.lastWide);
  EXPECT_EQ(FreeCredentialsHandle(&credential), 0);
}

TEST(SspiStandInTest, BothLibraryNamesGiveTheTablesAndKeepTheirOtherRows) {
  for (const char* name : {"secur32.dll", "SECURITY.DLL"}) {
    SCOPED_TRACE(name);
    OsLibraryT* library = OsLoadLibrary(name);
    ASSERT_NE(library, nullptr);
    auto init = reinterpret_cast<SecurityFunctionTableAT* (*)()>(
        OsGetProcAddress(library, "InitSecurityInterfaceA"));
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init()->acquireCredentialsHandle, &AcquireCredentialsHandleA);
    EXPECT_NE(OsGetProcAddress(library, "InitSecurityInterfaceW"), nullptr);
    EXPECT_NE(OsGetProcAddress(library, "LsaGetLogonSessionData"), nullptr);
    OsFreeLibrary(library);
  }
}

}  // namespace

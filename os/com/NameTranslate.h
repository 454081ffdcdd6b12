// The directory's name-translation class, built into the COM subset: a
// class id every process can create without registering it.
//
// Init names the directory server; Set gives a name in one format and Get
// answers it in another. Names come from the machine's directory entries
// (os/directory/DirectoryService.h): an NT4 account name ("DOMAIN\name")
// is translated to its distinguished name, GUID, display name or user
// principal name. A name the directory does not know fails with
// E_FAIL-like directory errors; Get before a successful Set fails.
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "os/com/AutomationString.h"
#include "os/com/ComInterfaces.h"

// {274FAE1F-3626-11D1-A3A4-00C04FB950DC}
constexpr GuidT kCLSID_NameTranslate = {
    0x274FAE1F, 0x3626, 0x11D1, {0xA3, 0xA4, 0x00, 0xC0, 0x4F, 0xB9, 0x50, 0xDC}};
// {B1B272A3-3625-11D1-A3A4-00C04FB950DC}
constexpr GuidT kIID_IADsNameTranslate = {
    0xB1B272A3, 0x3625, 0x11D1, {0xA3, 0xA4, 0x00, 0xC0, 0x4F, 0xB9, 0x50, 0xDC}};

// Name formats.
constexpr int32_t kAdsNameTypeDN = 1;
constexpr int32_t kAdsNameTypeNT4 = 3;
constexpr int32_t kAdsNameTypeDisplay = 4;
constexpr int32_t kAdsNameTypeGuid = 7;
constexpr int32_t kAdsNameTypeUserPrincipalName = 9;
// Init types.
constexpr int32_t kAdsNameInitTypeDomain = 1;
constexpr int32_t kAdsNameInitTypeServer = 2;
constexpr int32_t kAdsNameInitTypeGC = 3;

class IADsNameTranslate : public IDispatch {
 public:
  [[nodiscard]] virtual int32_t put_ChaseReferral(int32_t referral) = 0;
  [[nodiscard]] virtual int32_t Init(int32_t setType, BSTR path) = 0;
  [[nodiscard]] virtual int32_t InitEx(int32_t setType, BSTR path, BSTR user, BSTR domain,
                                       BSTR password) = 0;
  [[nodiscard]] virtual int32_t Set(int32_t setType, BSTR path) = 0;
  // *out is a new automation string the caller frees.
  [[nodiscard]] virtual int32_t Get(int32_t formatType, BSTR* out) = 0;
  [[nodiscard]] virtual int32_t SetEx(int32_t formatType, const VARIANT* path) = 0;
  [[nodiscard]] virtual int32_t GetEx(int32_t formatType, VARIANT* out) = 0;

 protected:
  ~IADsNameTranslate() = default;
};

// The class object of the name-translation class for the face iid (a
// reference is added); one of the built-in classes of the COM runtime.
[[nodiscard]] int32_t NameTranslateClassObject(const GuidT& iid, void** out);

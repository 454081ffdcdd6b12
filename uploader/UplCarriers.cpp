#include "uploader/UplCarriers.h"

#include "os/text/AsciiCase.h"

namespace {

// A local folder is written by the own local-folder code whatever
// UploadCurl says: its rules keep another account's links, FIFOs and
// files out of it.
constexpr UplCarrierT kCarriers[] = {
    {"own WebDAV", UplSchemeKindE::kHttp, false, UplCarrierWayE::kOwnStack},
    {"libcurl HTTP", UplSchemeKindE::kHttp, true, UplCarrierWayE::kLibcurl},
    {"own FTP", UplSchemeKindE::kFtp, false, UplCarrierWayE::kOwnStack},
    {"libcurl FTP", UplSchemeKindE::kFtp, true, UplCarrierWayE::kLibcurl},
    {"own local", UplSchemeKindE::kLocal, false, UplCarrierWayE::kOwnLocal},
    {"local with UploadCurl", UplSchemeKindE::kLocal, true, UplCarrierWayE::kOwnLocal},
};

}  // namespace

std::span<const UplCarrierT> UplCarriers() { return kCarriers; }

bool UplSchemeKindOf(const char* scheme, UplSchemeKindE* kind) {
  if (scheme == nullptr) return false;
  struct {
    const char* scheme;
    UplSchemeKindE kind;
  } const kinds[] = {{"http", UplSchemeKindE::kHttp},
                     {"https", UplSchemeKindE::kHttp},
                     {"ftp", UplSchemeKindE::kFtp},
                     {"ftps", UplSchemeKindE::kFtp},
                     {"file", UplSchemeKindE::kLocal}};
  for (const auto& entry : kinds) {
    if (EqualsIgnoringAsciiCase(scheme, entry.scheme)) {
      *kind = entry.kind;
      return true;
    }
  }
  return false;
}

UplCarrierWayE UplCarrierWayFor(const char* scheme, bool uploadCurl) {
  UplSchemeKindE kind{};
  if (UplSchemeKindOf(scheme, &kind)) {
    for (const UplCarrierT& carrier : kCarriers) {
      if (carrier.scheme == kind && carrier.uploadCurl == uploadCurl) return carrier.way;
    }
  }
  if (scheme != nullptr && *scheme != '\0') return UplCarrierWayE::kOwnStack;
  return uploadCurl ? UplCarrierWayE::kLibcurl : UplCarrierWayE::kOwnStack;
}

// The ways the upload code carries a file to a location, and the one
// choice among them: by the location's scheme and the UploadCurl setting.
// Every attempt takes its carrier from this list, and the tests that hold
// every carrier to the delivery rules run each entry of it, so a carrier
// added here is tested as soon as it can be chosen.
#pragma once

#include <span>

// The code that carries the file.
enum class UplCarrierWayE {
  kOwnStack,  // the library's own network stack (WebDAV, FTP)
  kLibcurl,   // libcurl (HTTP, FTP)
  kOwnLocal,  // the own local-folder code ("file:")
};

// What a location's scheme is carried as.
enum class UplSchemeKindE { kHttp, kFtp, kLocal };

struct UplCarrierT {
  const char* name;  // as the tests name it ("own WebDAV")
  UplSchemeKindE scheme;
  bool uploadCurl;  // the UploadCurl setting that leads here
  UplCarrierWayE way;
};

// Every entry: one for each kind of scheme and setting of UploadCurl.
std::span<const UplCarrierT> UplCarriers();

// The kind of scheme ("http" and "https", "ftp" and "ftps", "file", in
// any case); false for another.
bool UplSchemeKindOf(const char* scheme, UplSchemeKindE* kind);

// The carrier of a location of scheme under the UploadCurl setting. A
// named scheme of no kind goes to the own network stack whatever the
// setting: it is refused there at once, with a line naming it (libcurl
// would try schemes such as sftp and wait at the server). Without a
// scheme, libcurl with UploadCurl.
UplCarrierWayE UplCarrierWayFor(const char* scheme, bool uploadCurl);

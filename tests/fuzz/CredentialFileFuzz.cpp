// The upload credentials file written by an outside tool: every record
// decrypted under the default key text and IV.
#include "common/containers/StringArrayC.h"
#include "common/text/StringC.h"
#include "tests/fuzz/FuzzSupport.h"
#include "uploader/UplCredentialFile.h"

namespace {

// No preference file: every setting takes its built-in value.
const char* NoSetting(const char* /*key*/, const char* /*section*/) { return nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const StringC path = StringC::FromUtf8(FuzzWriteFile("credentials", FuzzBytes(data, size)));
  StringArrayC users;
  StringArrayC passwords;
  StringArrayC servers;
  (void)UplReadCredentialFile(path, "", &users, &passwords, &servers, &NoSetting);
  // What a pair names is matched against a location as a run does.
  for (uint32_t i = 0; i < servers.Count(); ++i) {
    (void)UplCredentialServerFits(servers.At(i)->ToStdString(), "ftp://host.example:21/in/");
  }
  return 0;
}

// An application's descriptor ("contents.wyc") in the launcher's cache,
// read as the list of launcher applications reads it.
#include <sys/stat.h>

#include <string>

#include "packages/launcher/WebAppC.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string& folder = FuzzFolder();
  (void)mkdir((folder + "/app").c_str(), 0700);
  (void)FuzzWriteFile("app/contents.wyc", FuzzBytes(data, size));
  WebAppC app;
  (void)app.Read(folder.c_str(), "app", "contents.wyc");
  return 0;
}

// The digest cache file of the file scan, loaded and saved again. The
// input is the file after its header line (which names this owner), so
// the fuzzer spends its time on the entries; an input that starts with the
// header's own words is the whole file.
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "tracker/filescan/DigestCacheC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  std::string text(FuzzBytes(data, size));
  if (text.rfind("file digests", 0) != 0) text = "file digests 2\tfuzz\tMachine\n" + text;
  DigestCacheC cache(FuzzWriteFile("digests.cache", text), "fuzz\tMachine");
  (void)cache.Load();
  const DigestCacheC::KeysT keys{0x801, 0xa, 10, 5, 6};
  if (cache.Take(keys) == nullptr) (void)cache.Find(keys);
  (void)cache.Save();
  return 0;
}

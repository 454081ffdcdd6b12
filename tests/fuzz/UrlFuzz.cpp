// URLs a server hands over (a redirection's Location, a multistatus
// reference, a configured server): parsed alone and against a base,
// composed again, resolved and unescaped, and the text's host put in its
// ASCII form as libcurl takes it. The input is the text, then
// optionally a NUL and a base.
#include <cstring>
#include <string>

#include "common/text/CStrings.h"
#include "tests/fuzz/FuzzSupport.h"
#include "uploader/net/url/URLC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string input(FuzzBytes(data, size));
  const std::string text = input.c_str();
  const std::string base =
      text.size() < input.size() ? input.substr(text.size() + 1) : "http://fuzz.example/in/";
  for (const char* against : {static_cast<const char*>(nullptr), base.c_str()}) {
    URLC url(text.c_str(), against);
    CStringHolderT composed(url.Compose(true));
    CStringHolderT local(url.ToLocalPath());
    (void)url.IsSupportedScheme();
    URLC copy(url);
    CStringHolderT again(copy.Compose(false));
  }
  CStringHolderT resolved(ResolveURL(text.c_str(), base.c_str(), true));
  CStringHolderT unescaped(URLUnescape(text.c_str()));
  std::string ascii;
  (void)UrlWithAsciiHost(text, &ascii);
  return 0;
}

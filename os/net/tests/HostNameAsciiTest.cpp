// International host names in their ASCII form: names of ASCII only as they
// stand, others mapped and written in Punycode label by label, and names
// that have no ASCII form (or one too long for DNS) refused as invalid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "os/net/HostNameAscii.h"
#include "os/status/StatusCodes.h"

namespace {

// text repeated count times.
std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

TEST(HostNameAscii, ConvertsInternationalNamesAndLeavesAsciiOnesAlone) {
  const struct {
    const char* name;
    std::string host;
    const char* ascii;  // null: refused as an invalid name
  } cases[] = {
      {"ASCII as it stands, case kept", "Files.Example.COM", "Files.Example.COM"},
      {"an address", "192.0.2.1", "192.0.2.1"},
      {"ASCII with a Punycode label", "xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"one label beyond ASCII", "bücher.example", "xn--bcher-kva.example"},
      {"upper case is lower-cased", "BÜCHER.EXAMPLE", "xn--bcher-kva.example"},
      {"mixed labels", "a.Bücher.Ünd.example", "a.xn--bcher-kva.xn--nd-wka.example"},
      {"a final dot stays", "bücher.example.", "xn--bcher-kva.example."},
      {"decomposed input is normalised",
       "bu\xcc\x88"
       "cher.example",
       "xn--bcher-kva.example"},
      {"IDNA2008 keeps the sharp s", "faß.de", "xn--fa-hia.de"},
      {"a label starting with a hyphen", "-bücher.example", nullptr},
      {"hyphens in places 3 and 4", "ab--bücher.example", nullptr},
      {"a Punycode label that decodes to nothing", "xn--zz.bücher.example", nullptr},
      {"bytes that are no UTF-8",
       "b\xfc"
       "cher.example",
       nullptr},
      {"a label over 63 bytes once converted", Repeat("ü", 60) + ".example", nullptr},
      // 210 bytes written, 560 converted: past the 255 DNS carries.
      {"a name over 255 bytes once converted", Repeat("ü.", 70) + "example", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ascii = "left over";
    const uint32_t error = HostNameToAscii(c.host, &ascii);
    if (c.ascii != nullptr) {
      EXPECT_EQ(error, 0u);
      EXPECT_EQ(ascii, c.ascii);
    } else {
      EXPECT_EQ(error, kErrorInvalidName);
      EXPECT_EQ(ascii, "");
    }
  }
}

// A name written in another ANSI code page is read in that page.
TEST(HostNameAscii, ReadsTheNameInTheAnsiCodePage) {
  const char* previous = getenv("WY_ANSI_CODEPAGE");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("WY_ANSI_CODEPAGE", "ISO-8859-1", 1);
  std::string ascii;
  const uint32_t error = HostNameToAscii(
      "B\xdc"
      "CHER.example",
      &ascii);
  if (previous != nullptr) {
    setenv("WY_ANSI_CODEPAGE", saved.c_str(), 1);
  } else {
    unsetenv("WY_ANSI_CODEPAGE");
  }
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(ascii, "xn--bcher-kva.example");
}

}  // namespace

// libwyidn.so: the conversion of an international host name to its ASCII
// form over libidn2 (see os/net/HostNameAscii.h for the contract).
//
// The flags are those browsers and libcurl use: the input normalised to
// NFC, UTS #46 non-transitional processing ("faß.de" stays "faß", as
// IDNA2008 has it), and for a name that processing disallows the
// transitional one, which maps what IDNA2003 mapped.
#include <idn2.h>

#include <cstring>

#include "os/net/HostNameAscii.h"
#include "os/status/StatusCodes.h"

extern "C" __attribute__((visibility("default"))) uint32_t WyIdnToAscii(const char* name, char* out,
                                                                        uint32_t size) {
  if (name == nullptr || out == nullptr || size == 0) return kErrorInvalidName;
  out[0] = '\0';
  const auto* input = reinterpret_cast<const uint8_t*>(name);
  uint8_t* converted = nullptr;
  int rc = idn2_lookup_u8(input, &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (rc == IDN2_DISALLOWED) {
    idn2_free(converted);
    converted = nullptr;
    rc = idn2_lookup_u8(input, &converted, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
  }
  if (rc != IDN2_OK || converted == nullptr) {
    idn2_free(converted);
    return rc == IDN2_MALLOC ? kErrorNotEnoughMemory : kErrorInvalidName;
  }
  const size_t length = strlen(reinterpret_cast<const char*>(converted));
  uint32_t error = kErrorInvalidName;
  if (length < size) {
    memcpy(out, converted, length + 1);
    error = 0;
  }
  idn2_free(converted);
  return error;
}

// The ASCII form of an international host name: "bücher.example" is
// registered, looked up, named in certificates and sent in requests as
// "xn--bcher-kva.example". The conversion is the one browsers and libcurl
// apply (UTS #46 non-transitional processing, IDNA2008, with the
// transitional form for the names IDNA2008 disallows): each label mapped
// (lower-cased, normalised to NFC), then written in Punycode behind
// "xn--".
//
// The conversion is libidn2's, in a library of its own (libwyidn.so,
// beside libwyos.so) loaded the first time a name needs it: a name of
// ASCII bytes only is handed back as it stands, without the library, so a
// machine without libidn2 still reaches every server named in ASCII.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Whether host holds a byte beyond ASCII, that is, needs the conversion.
bool HostNameNeedsConversion(std::string_view host);

// The ASCII form of host, a text in the ANSI code page ("system-8"), in
// *ascii. Returns 0, or a Win32 error (then *ascii is empty):
// kErrorInvalidName when host is no valid international domain name (a
// label that starts or ends with "-", a character IDNA disallows, bytes
// that do not decode) or its ASCII form is too long for DNS (a label over
// 63 bytes, a name over 255); kErrorModNotFound when the conversion
// library cannot be loaded.
uint32_t HostNameToAscii(std::string_view host, std::string* ascii);

// The entry point libwyidn.so exports (a C name), looked up on first use:
// the ASCII form of the UTF-8 text name, with its terminating zero, in
// out (size bytes); the Win32 error as HostNameToAscii returns it
// (kErrorInvalidName also when the form does not fit out).
extern "C" {
using WyIdnToAsciiFn = uint32_t (*)(const char* name, char* out, uint32_t size);
}

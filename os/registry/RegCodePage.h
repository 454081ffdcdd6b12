// Text in an ANSI code page (the "system-8" page of a machine: the page that
// "REGEDIT4" files and other 8-bit Windows text are written in), decoded
// with iconv. Decoding is lossless or fails: a byte the page does not
// define is reported, never replaced, so text read this way can be written
// back without losing what it said.
#pragma once

#include <string>
#include <string_view>

// True when the name means UTF-8 ("", "UTF-8", "utf8" in any case).
bool RegCodePageIsUtf8(std::string_view page);

// Appends bytes, in the code page named as iconv names it ("WINDOWS-1252",
// "CP1252"), to *utf8 as UTF-8. Returns 0; EILSEQ with *badOffset at the
// first byte the page does not define (or at a character cut by the end of
// the text); EINVAL when iconv does not know the page.
int RegDecodeCodePage(std::string_view bytes, std::string_view page, std::string* utf8,
                      size_t* badOffset);

// The ANSI code page ("system-8") at the level of os/: UTF-16 text to and
// from its ANSI bytes, for the ANSI forms of the Windows functions that the
// stand-ins offer.
//
// The code page is UTF-8 unless the setting WY_ANSI_CODEPAGE names
// another one (an iconv name), as for the common library's "system-8"
// codec: a character the code page lacks becomes "?", bytes that do not
// decode become U+FFFD.
#pragma once

#include <string>
#include <string_view>

std::string System8FromUtf16(std::u16string_view text);
std::u16string Utf16FromSystem8(std::string_view bytes);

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

// Whether iconvName names a code set that can be an ANSI code page: iconv
// knows it both ways, and it keeps ASCII as it is, one byte a character
// (a probe of the ASCII characters, the two that Japanese code sets give
// other shapes aside, comes back unchanged from each way). UTF-16, UTF-32,
// UCS-2 and UTF-7 cannot: the bytes of every text would change length or
// meaning on the way.
bool IsAnsiCodePage(std::string_view iconvName);

// The ANSI code page the setting WY_ANSI_CODEPAGE names, "" for UTF-8:
// when it is unset or empty, names UTF-8, or names a code set that cannot
// be an ANSI code page. The last is passed over with a warning (an os
// diagnostic, once for each value).
std::string AnsiCodePageSetting();

std::string System8FromUtf16(std::u16string_view text);
std::u16string Utf16FromSystem8(std::string_view bytes);

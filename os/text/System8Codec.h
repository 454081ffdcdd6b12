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
// knows it both ways, and every byte of ASCII the agent's paths and names
// may hold ("\" and "~" included) comes back as it is, one byte a
// character, converted alone and in one text, without a flush (as the
// "system-8" codecs convert). UTF-16, UTF-32, UCS-2 and UTF-7 cannot: the
// bytes of every text would change length or meaning on the way; nor can
// Shift-JIS, JOHAB and the ISO 646 sets, which read "\" or "~" as other
// letters, Vietnamese (CP1258), which holds every letter back for a mark
// that may follow, or ISO-2022-JP, which reads ESC as a shift.
bool IsAnsiCodePage(std::string_view iconvName);

// The rule IsAnsiCodePage holds a code set to, as a message says it after
// "names no code set that can be an ANSI code page".
const char* AnsiCodePageRule();

// The ANSI code page the setting WY_ANSI_CODEPAGE names, "" for UTF-8:
// when it is unset or empty, names UTF-8, or names a code set that cannot
// be an ANSI code page. The last is passed over with a warning (an os
// diagnostic, once for each value).
std::string AnsiCodePageSetting();

std::string System8FromUtf16(std::u16string_view text);
std::u16string Utf16FromSystem8(std::string_view bytes);

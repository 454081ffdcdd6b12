// UTF-8 and UTF-16 texts of the directory-service stand-ins.
#pragma once

#include <string>
#include <string_view>

std::u16string DirectoryUtf16(std::string_view utf8);
std::string DirectoryUtf8(std::u16string_view utf16);

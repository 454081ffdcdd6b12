// The two section queries of the profile (INI) functions of "kernel32.dll",
// in their ANSI form, over a file named as Windows names it (mapped through
// the platform's path mapper; a relative name is relative to the current
// folder).
//
// File syntax: a line whose first non-blank character is "[" starts a
// section named by the text up to "]" (the rest of the line when there is
// none), blanks around the name dropped; lines starting with ";" and blank
// lines are left out; every other line of a section is an entry, handed
// out whole with the blanks around it (and around its first "=") dropped.
// Lines before the first section belong to none. Section names compare
// ignoring ASCII case; a name that comes again lists once, and its entries
// are those of its first occurrence. Bytes are handed out as the file
// holds them (the ANSI code page); a carriage return ending a line is
// dropped.
//
// Both functions fill buffer with NUL-terminated strings one after another
// and an extra NUL, and return the characters copied without that last
// NUL. A list that does not fit is cut (its last string cut and ended by
// two NULs) and size - 2 is returned. A missing or unreadable file, or an
// unknown section, gives the empty list (0). A buffer of fewer than two
// bytes receives at most a NUL and gives 0.
#pragma once

#include <cstdint>

uint32_t OsGetPrivateProfileSectionNames(char* buffer, uint32_t size, const char* fileName);
uint32_t OsGetPrivateProfileSection(const char* section, char* buffer, uint32_t size,
                                    const char* fileName);

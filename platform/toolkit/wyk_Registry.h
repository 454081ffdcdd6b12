// Registry values named by three texts: a root name ("HKLM", "HKCU",
// "HKCR", "HKU", any case), a key path with backslashes and a value name,
// read as text with a type name ("SZ", "EXPAND_SZ", "BINARY", "DWORD").
//
// All texts are ANSI ("system-8"); the registry is reached with the ANSI
// functions (os/registry/RegistryAnsi.h) in the process's default view,
// over the stand-ins' registry (the process's, unless a scope put a
// machine folder's in its place).
//
// The texts wyk_RegGetValueText returns live in one process-wide buffer
// and stay valid until the next call; the functions belong to one thread
// at a time.
#pragma once

#include <cstdint>
#include <string>

#include "os/registry/RegistryI.h"

// The root key of a name; null for another or a null name.
HKEY wyk_RegRootFromName(const char* name);
// REG_SZ for a null or unknown name.
uint32_t wyk_RegTypeFromName(const char* typeName);
// "SZ" for every type without a name of its own.
const char* wyk_RegTypeName(uint32_t type);

// Opens (with KEY_SET_VALUE in access: creates) root\path part by part.
// Returns the Win32 error (0 success; 87 for a null out). createdPath,
// when given, receives the topmost key the walk made (empty when none).
int32_t wyk_RegOpenKeyPath(HKEY root, const char* path, REGSAM access, HKEY* out,
                           std::string* createdPath);
bool wyk_RegKeyExists(const char* rootName, const char* path);
// The type name of the value into *typeName; false when it cannot be read.
bool wyk_RegGetValueType(const char* rootName, const char* path, const char* valueName,
                         const char** typeName);
// The value as text when its type is the wanted one: strings as stored,
// BINARY as two upper-case hex digits per byte, DWORD as eight. value32
// (when given) receives the first four bytes of the data (zero bytes where
// the data is shorter). Null, with the failure logged, when the value
// cannot be read; null when the type differs.
const char* wyk_RegGetValueText(const char* rootName, const char* path, const char* valueName,
                                const char* wantedType, uint32_t* value32);
// Frees the buffer of the returned texts (made again on the next call): a
// library that keeps its own copy of this code calls it before it
// unloads.
void wyk_RegReleaseState();

// The ANSI registry functions over any RegistryI: names and string data in
// the ANSI code page ("system-8", os/text/System8Codec.h), converted here
// to and from the registry's UTF-16.
//
// As on Windows, string data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) is
// converted string by string (each string of a multi-string apart), and
// sizes and ERROR_MORE_DATA count ANSI bytes, terminators included. Other
// data passes unchanged. Results are Win32 errors (0 for success).
#pragma once

#include <cstdint>

#include "os/registry/RegistryI.h"

int32_t RegOpenKeyExA(RegistryI& registry, HKEY root, const char* subKey, uint32_t options,
                      REGSAM access, HKEY* out);
// Class, options and security are accepted for the shape of the call and
// not used; *disposition says whether the key was made.
int32_t RegCreateKeyExA(RegistryI& registry, HKEY root, const char* subKey, uint32_t reserved,
                        const char* keyClass, uint32_t options, REGSAM access, void* security,
                        HKEY* out, uint32_t* disposition);
// reserved must be null. With data null only *size (and *type) are set;
// with data too small, ERROR_MORE_DATA and *size the size needed.
int32_t RegQueryValueExA(RegistryI& registry, HKEY key, const char* name, uint32_t* reserved,
                         uint32_t* type, uint8_t* data, uint32_t* size);
// String data is taken as ANSI and stored as UTF-16.
int32_t RegSetValueExA(RegistryI& registry, HKEY key, const char* name, uint32_t reserved,
                       uint32_t type, const uint8_t* data, uint32_t size);

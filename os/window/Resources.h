// Module handles and the resources of a module.
//
// A module's resources are files beside it, in the folder
// "<module file name>.res/": a bitmap resource "logo" is "logo.bmp" there.
// Reading them never loads the module: a handle made for resources only
// names the file, so a library whose bitmaps are shown runs no code of
// its own.
#pragma once

#include <string>

#include "os/window/WindowTypes.h"

// Null: the program's own module. Any other name: null and
// ERROR_MOD_NOT_FOUND (126), as no other module is known to the layer.
HINSTANCE GetModuleHandleA(const char* name);

// A handle of the module file at path (absolute), for its resources
// only; the same handle for the same path for the life of the process.
// Null and ERROR_INVALID_PARAMETER (87) for a relative or empty path.
HINSTANCE ResourceModuleOfFile(const std::string& path);

// The file of a module handle; empty for null or a handle the layer did
// not make.
std::string ModuleFileOf(HINSTANCE instance);

// The file of resource name of the given type ("bmp", "ico", "cur") of
// the module, or empty with the Win32 error: ERROR_INVALID_HANDLE (6) for
// an unknown module, ERROR_RESOURCE_NAME_NOT_FOUND (1814) for a name that
// is not a plain resource name (letters, digits, "_" and "-") or has no
// file.
std::string ModuleResourceFile(HINSTANCE instance, const char* name, const char* type,
                               uint32_t* error);

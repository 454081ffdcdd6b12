// Two installer questions of the toolkit: is a product installed, is a
// patch of a product installed. Both ask the installer library "msi.dll"
// (loaded by name, so a machine without it answers through the host
// channel of the process context, or false) and compare codes ignoring
// case.
#pragma once

// True when the installer lists the product code, or a hosting process
// says it is installed.
bool wyk_IsProductInstalled(const char* productCode);
// True when the installer lists the patch code among the product's
// patches, or a hosting process says it is installed.
bool wyk_IsPatchInstalled(const char* productCode, const char* patchCode);

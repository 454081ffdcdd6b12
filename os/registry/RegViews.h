// The two views of a 64-bit machine's registry. A 32-bit program there
// sees HKLM\SOFTWARE through the WOW6432Node key, except the keys both views
// share; below ...\Software\Classes only a few class keys are redirected.
#pragma once

#include <string_view>
#include <vector>

// The shared keys of HKEY_LOCAL_MACHINE\SOFTWARE that 64-bit Windows does
// not redirect for 32-bit programs, as paths below SOFTWARE (64-bit Windows'
// own list; Classes is handled on its own).
bool RegIsSharedSoftwareKey(const std::vector<std::u16string_view>& belowSoftware);
// The sub-keys of ...\Software\Classes that are redirected to
// Classes\WOW6432Node for 32-bit programs (CLSID, DirectShow, Interface,
// Media Type, MediaFoundation).
bool RegIsRedirectedClassKey(std::u16string_view name);
// Rewrites an absolute path (its first name the root, HKEY_LOCAL_MACHINE or
// HKEY_USERS) to where the 32-bit view keeps it. HKLM\SOFTWARE itself and
// paths that already name WOW6432Node stay as they are.
void RegRedirect32(std::vector<std::u16string_view>* path);

// The process's one loaded copy of the system directory's "msi.dll",
// shared by the database functions taken by ordinal and the proxy's
// functions taken by name.
#pragma once

class DynLoadC;

// The loaded library, or null when it cannot be loaded (the next call
// tries again).
DynLoadC* MsiLibrary();

// Registration of the "msi.dll" stand-in: libwymsi.so from the folder of
// the os library, loaded once, by the first call of one of its database
// functions, and kept for the life of the process. Its table is the
// engine's database functions with the store's product, patch and
// component queries (os/msi/MsiProducts.h). A stand-in a host or test registered for
// "msi.dll" is left in place; once removed, the next load of "msi.dll"
// registers ours again.
#pragma once

// True when a stand-in for "msi.dll" is registered.
bool EnsureMsiStandIn();

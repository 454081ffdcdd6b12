// Registration of the "msi.dll" stand-in: libwymsi.so from the folder of
// the os library, loaded once, on the first load of "msi.dll", and kept
// for the life of the process. A removed stand-in (tests reaching the
// callers' fallback) is not registered again.
#pragma once

// True when the stand-in is registered (now or before).
bool EnsureMsiStandIn();

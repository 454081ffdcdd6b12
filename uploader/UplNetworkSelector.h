// The call of the product suite's network selector before an upload run
// reads its locations: the library "<QXMRInstallDir>\Common\Tarnwick" (else
// "tarnwick" on the system's library search path) is loaded, its export
// TwkCalculateUploadPriorities is called with a context object of its own,
// and the library is unloaded again, whatever it answered.
//
// The install-folder path is tried only when QXMRInstallDir (HKLM, the
// product key) is a non-empty absolute folder, so an empty or relative
// value never loads a library from the working directory; the plain name
// is looked up only on the system's search path, never in the current
// folder (see os/libraries).
#pragma once

#include <cstdint>
#include <memory>

class DynLoadC;
class KVXWYContextI;

// The selector library as found (loaded or not), or null when no attempt
// could be made.
std::unique_ptr<DynLoadC> UplLoadNetworkSelector();
// Calls the export with context; E_FAIL (0x80004005) without the library
// or the export. The library is unloaded before this returns.
[[nodiscard]] int32_t UplCalculateUploadPriorities(KVXWYContextI* context);
// The run's call: a new context object for the selector (its preferences
// are the options of the current process context's environment), then the
// call above. The host context the run may have is not handed on.
[[nodiscard]] int32_t UplRunNetworkSelector(KVXWYContextI* hostContext);
// A new context object with one reference for the caller.
KVXWYContextI* UplNewSelectorContext();

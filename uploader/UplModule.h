// The module state of the upload library: its own file and base name, the
// one-time start-up, the host context and log manager it adopts from the
// calling program, and the logging of its messages.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/ArgListC.h"
#include "common/text/StringC.h"

class KVXWYContextI;
class log_LogManagerI;
class WYContextC;

// The library's file (its Linux path) and base name ("uploader" for
// libuploader.so): from the loaded module, or the program's when the code is
// linked into a program.
const std::string& UplModulePath();
const char* UplModuleBaseName();

// The application id of the library's process record.
constexpr int32_t kUplApplicationId = 8;

// Sets LC_TIME from the user's locale on every call; the first call also
// installs the configuration layer's start-up hooks and initialises the
// library's process record (application kUplApplicationId, named after the
// module) with the net-transfer trace as its initialiser. Returns 0.
int32_t UplInitialise();
// Adopts the program's context (a counted reference) or, with null, drops
// it. Returns the current context.
WYContextC* UplInstallHostContext(KVXWYContextI* context);
// Makes manager (a reference is added) the library's log manager; with
// null the library's own is made on first use. Returns the one in use.
log_LogManagerI* UplInstallLogManager(log_LogManagerI* manager);
// What the library leaves behind when it unloads: its server locations,
// net control's tables, the proxy cache, the connection pool, the name
// cache, the stream registry's lists, its class registry, its contexts, its
// log manager, its process record and the texts its common code keeps, so
// that nothing of it stays allocated after dlclose.
void UplReleaseModuleState();

// Logs message code with its default text (category 'G', level 0); the
// arguments follow the text's conversions.
void UplLog(uint32_t code, ...);
// The same with another category letter.
void UplLogCategory(int32_t category, uint32_t code, ...);
// Says warning code's text with args on the standard error, as the program
// says its other warnings ("<program>: WARNING: ..."), unless the process
// said that line before (the library is loaded for each of a run's
// uploads). The caller logs it.
void UplWarnOnStandardError(uint32_t code, const ArgListC& args);

// The library's version string of index (6: "ProductVersion"), empty when
// it has none.
std::string GetModuleVersionString(int index);

// The module state of the upload library: its own file and base name, the
// one-time start-up, the host context and log manager it adopts from the
// calling program, the seams that later parts of the library fill (the
// transfer of a file set, the credentials file, password decryption, the
// network-selector call, the general defaults of the environment), and
// the logging of its messages.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/StringC.h"

class KVXWYContextI;
class log_LogManagerI;
class FileNameC;
class NetLocationC;
class StringArrayC;
class WYContextC;
class env_EnvironmentI;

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

// The library's version string of index (6: "ProductVersion"), empty when
// it has none.
std::string GetModuleVersionString(int index);

// Seams filled by later parts of the library. Each has a default that
// reports honestly what it cannot do yet.
struct UplHooksT {
  // Transfers the files matching pattern (a file name in the working
  // directory) to the attempt's location. Status of the transfer.
  int32_t (*uploadFiles)(const FileNameC& pattern, const StringC& location);
  // Reads the credentials file into users and passwords (same length).
  // 0, kUplCredFileOpenFailed or kUplCredFileEmpty.
  int32_t (*readCredentials)(const StringC& path, StringArrayC* users, StringArrayC* passwords);
  // Decrypts a stored upload password; 0 and *plain, or a failure status.
  int32_t (*decryptPassword)(const StringC& stored, StringC* plain);
  // Lets the network selector reorder the upload locations; its status is
  // not examined.
  int32_t (*calculateUploadPriorities)(KVXWYContextI* context);
  // Sets the general defaults of the environment (computer, user, domain,
  // folders, network options) before the library's own.
  void (*buildDefaults)(env_EnvironmentI* environment);
  // Net control: the bandwidth to host in bits per second, 0 when it
  // cannot be measured.
  uint32_t (*measureBandwidth)(const StringC& host, bool probe);
  // The own-stack upload's waits (the random delay before an upload).
  void (*sleepMilliseconds)(uint32_t milliseconds);
  // The libcurl upload path (UploadCurl true): the status of its attempt.
  int32_t (*uploadWithLibcurl)(const FileNameC& pattern, const NetLocationC& location);
};
// The hooks in force; every field is set.
const UplHooksT& UplHooks();
// Replaces the hooks whose fields are not null; returns the previous set.
UplHooksT UplSetHooks(const UplHooksT& hooks);

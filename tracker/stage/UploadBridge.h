// The hand-off to the upload library: the local directory that mirrors an
// upload rule's server folder, loading the library for one call, and the
// two calls of a run (inventory, then security analysis) with the option
// values the library reads back through the plug-in context.
//
// The library is "uploader": "<program folder>/../Common/uploader.dll"
// (libuploader.so there, from a folder only trusted accounts can write),
// else the plain name on the system's library search path, which the
// loader refuses while LD_LIBRARY_PATH names a relative or empty folder.
// It is loaded and freed around every call.
#pragma once

#include <cstdint>
#include <memory>

#include "common/system/DynLoadC.h"
#include "common/text/StringC.h"
#include "platform/FileNameC.h"

class KVXWYContextI;

// The local directory of the rule's server folder (UploadRuleFolder): the
// expanded option UploadDirectory, or else MachineUploadDirectory for the
// type "Machine" (any case) and UserUploadDirectory for any other type (an
// empty type is "Machine" for the local system account, else "User"); a
// rule holding a "/" adds the folders of the text after its first "/" (its
// last component is a file name and is dropped), each account's or
// machine's name in them one folder. rule is the rule's text as configured
// (its references unexpanded). Options of the current context. Where that
// folder would not lie in the upload folder, 0xE0BD0388 is posted, naming
// both, and *status (when not null) says so; otherwise *status is 0.
FileNameC GetUploadDirectory(const StringC& inventoryType, const StringC& rule,
                             int32_t* status = nullptr);

// The library for one call, from programFolder: directory (when not null)
// + "/uploader" in it, else "../Common/uploader"; then "uploader" from the
// system's search path. Each failed attempt posts 0xE06B035C with the path
// tried (without extension) and the loader's reason; when the fallback
// succeeds the entry of the first attempt is rolled back. The object is
// never null; IsLoaded() tells, and deleting it frees the library.
std::unique_ptr<DynLoadC> LoadUploaderLibraryFrom(const StringC& programFolder,
                                                  const StringC* directory);

// One call of the library's export with context. E_INVALIDARG (nothing
// loaded) for a null context, 0xE06B035C when no library loads, 0xE06B035D
// (posted with the export's name) when it lacks the export, else what the
// export returned. The library is freed again before the return.
[[nodiscard]] int32_t UploadWithContextFrom(const StringC& programFolder, KVXWYContextI* context,
                                            const StringC* directory);
[[nodiscard]] int32_t UploadWithContext(KVXWYContextI* context, const StringC* directory);

// Between the two calls of a run: the caller advances its progress and lets
// window messages be handled.
using UploadBetweenCallsFn = void (*)(void* data);

// The two calls of a run, from programFolder: empties the calling thread's
// error buffer, sets UploadType (the expanded InventoryType) and
// SourceRemove ("True"), then UploadRule "Inventory" with UploadRuleValue
// the raw value of Inventory and calls the library; only when that
// returned 0, or a file the server refused for good (kNetDirRefusedForGood:
// it stays queued, and the run's other files go), between(data) runs and
// the call is repeated for "SecurityAnalysis" with the raw value of
// SecurityAnalysis, unless the
// process was told to stop meanwhile (the analysis then waits for the
// next run, and the inventory's 0 is returned). Options are
// set without forcing (a fixed option keeps its value). context holds one
// more reference during the calls. Returns 0, E_FAIL when a call returned
// anything but 0 (its own entries stay in the error buffer), or
// E_UNEXPECTED when the thread has no error buffer. *analysisFailed (where
// given) says whether the analysis's call failed after the inventory's
// delivered every file.
[[nodiscard]] int32_t CallUploadLibrary(const StringC& programFolder, KVXWYContextI* context,
                                        UploadBetweenCallsFn between, void* data,
                                        bool* analysisFailed = nullptr);

// What the upload of a run reports through the tracker's user interface.
class UploadProgressI {
 public:
  // One step of the upload's progress range (2 steps: one per call).
  virtual void Advance() = 0;
  // Lets pending window messages be handled.
  virtual void PumpMessages() = 0;
  // True once the user has cancelled the run.
  virtual bool IsCancelled() = 0;
  // Ends the upload's progress step.
  virtual void CompleteStep(bool success) = 0;

 protected:
  ~UploadProgressI() = default;
};

// The upload of a run: logs "Started uploading inventory", makes the two
// calls (CallUploadLibrary, advancing the progress between them and after
// them) and logs "Finished uploading inventory". A failure becomes
// 0xE0BD0118 (posted) when the user has cancelled, else 0xE0BD0107
// (0xE0BD03C5 where the inventory went and its analysis did not) posted
// with "Unable to upload inventory file(s)" logged, and then the cause the
// upload library left (its file, server and why) posted again after them,
// as the run's last error; the progress
// step is completed either way. E_UNEXPECTED when the thread has no error
// buffer. progress may be null.
[[nodiscard]] int32_t UploadInventory(const StringC& programFolder, KVXWYContextI* context,
                                      UploadProgressI* progress);

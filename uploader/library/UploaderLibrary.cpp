// What only the loaded library itself carries: its version note and the
// clean-up that runs when the program unloads it, so that nothing of its
// own stays behind in the program (locations, contexts, its log manager).
#include "foundation/system/ElfVersionNote.h"
#include "uploader/UplModule.h"

namespace {

[[gnu::section(".note.tessvale.version"), gnu::used,
  gnu::aligned(4)]] constexpr auto kUploaderVersionNote =
    MakeElfVersionNote(11, 4, 0, 0,
                       WY_PRODUCT_VERSION_TEXTS
                       "FileDescription\0"
                       "Upload library\0"
                       "InternalName\0"
                       "uploader\0"
                       "OriginalFilename\0"
                       "libuploader.so\0"
                       "Target Platform\0" WY_VERSION_TARGET_PLATFORM "\0");

[[gnu::destructor]] void UploaderDetach() { UplReleaseModuleState(); }

}  // namespace

// The version note of the program wytrack: its version numbers and the
// texts the agent shows about itself (product name and version,
// copyright), read from the program file without loading anything.
#include "foundation/system/ElfVersionNote.h"

namespace {

[[gnu::section(".note.tessvale.version"), gnu::used,
  gnu::aligned(4)]] constexpr auto kWytrackVersionNote =
    MakeElfVersionNote(11, 4, 0, 0,
                       WY_PRODUCT_VERSION_TEXTS
                       "FileDescription\0"
                       "Inventory tracker\0"
                       "InternalName\0"
                       "wytrack\0"
                       "OriginalFilename\0"
                       "wytrack\0"
                       "Target Platform\0" WY_VERSION_TARGET_PLATFORM "\0");

}  // namespace

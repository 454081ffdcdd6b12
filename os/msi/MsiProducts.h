// Putting the "msi.dll" stand-in together: the database engine's table
// (libwymsi.so over libmsi) with the functions of this library that answer
// from the machine's installer store (os/msi/MsiStore.h) and map Windows
// file names before the engine sees them.
#pragma once

#include <cstddef>
#include <vector>

#include "os/libraries/Libraries.h"

// The engine's table with ours added or put in place of the engine's
// entries of the same name. False when the engine lacks a function the
// mapping hands on to (the table is then left as it was).
bool BuildMsiStandInTable(const LibrarySymbolT* engine, size_t count,
                          std::vector<LibrarySymbolT>* table);

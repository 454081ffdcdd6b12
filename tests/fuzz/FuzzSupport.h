// What the fuzz targets share: the process's start-up, a folder of its own
// for the files a parser must read from disk, and a stream over bytes in
// memory for the network parsers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Installs the start-up hooks every program installs, once per process.
void FuzzStartUp();

// A folder of this process's own (made at first use, removed at exit).
const std::string& FuzzFolder();

// Writes the bytes to name inside FuzzFolder() and answers the file's path.
std::string FuzzWriteFile(const char* name, std::string_view bytes);

inline std::string_view FuzzBytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

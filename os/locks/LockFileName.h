// File names for the named mutexes and semaphores in the lock folder.
//
// Lock names are chosen by the program and may hold any text ("/" and
// "\" included: the package cache names its lock after a full path). The
// file name keeps the letters, digits, "_", "-" and "." of the name and
// writes every other byte as "%XX", and a leading "." too, so no name can
// leave the folder, name the folder itself or hide as a dot file, and two
// different names never share a file. A name whose file name would grow
// too long keeps a readable start and ends in "~" and the MD5 of the whole
// name ("~" is always escaped, so such names cannot meet a short one).
// The kind and the slot close the name: ".mutex" for a mutex, ".semN" for
// slot N of a semaphore.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class LockKindE { kMutex, kSemaphore };

// The name without the "Global\" or "Local\" prefix of the Windows
// kernel-object namespaces: one folder serves every session here.
std::string_view StripNamespacePrefix(std::string_view name);

// The escaped form of name (its UTF-8 bytes), at most kMaxEscapedName bytes.
std::string EscapeLockName(std::string_view name);
constexpr size_t kMaxEscapedName = 160;

// The file name of one slot of a named object (slot 0 for a mutex).
std::string LockFileName(LockKindE kind, std::string_view name, int32_t slot);

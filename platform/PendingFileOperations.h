// File operations that wait for the agent's next start: moves and
// deletions of files the running system still uses.
//
// They are kept in one file in the machine's common application data
// folder, "PendingFileOperations", of mode 0600 in a folder made 0700 when
// missing. Each record is NUL-separated text, so any path fits: "D", path
// (delete) or "M", source, target (move, replacing the target), every path
// absolute. Writers append under an exclusive lock; the runner takes the
// same lock, reads the file and removes it, then carries the records out
// in order. The runner refuses a file that is a link, is not the running
// account's own or is open to group or others, since its records name what
// it deletes and replaces.
#pragma once

#include <cstdint>
#include <string>

class PathMapperC;

// The pending-operations file of the machine the mapper describes; empty
// when the folder cannot be named.
std::string DefaultPendingFileOperationsPath(const PathMapperC& mapper);

// Appends a deletion of path (target null) or a move of path to *target.
// Relative paths are made absolute against the current folder now, because
// the runner starts elsewhere. Returns 0 or the Win32 error.
uint32_t AppendPendingFileOperation(const std::string& pendingFile, const std::string& path,
                                    const std::string* target);

// Carries out and removes the pending operations: deletions of files and
// empty folders (a missing one counts as deleted), moves as MovePath makes
// them (across file systems by copying). Every record is tried. Returns 0,
// or the 0x8007xxxx status of the first failure.
int32_t RunPendingFileOperations(const std::string& pendingFile);
// The same for the process-wide machine; the agent calls it as it starts.
int32_t RunPendingFileOperations();

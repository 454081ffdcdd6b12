// Opening a file the program writes for itself (trace files, debug
// traces): created 0600, never through a symbolic link in its last
// component, and, in a folder that others may write to (such as /tmp),
// never a file someone else put there for us to write into.
//
// Both tracing facilities open their files here, so the rule is one rule.
#pragma once

#include <string>

enum class PrivateFileModeE {
  kAppend,    // writes go to the end of what the file holds
  kTruncate,  // the file is emptied once it has passed the checks
};

// Opens the Linux path write-only, created 0600 when absent. exclusive:
// the file must be new. In a world-writable folder a new file is created
// with O_EXCL, and an existing one is used only when it is a plain file
// owned by the effective user with one link (it is emptied, for
// kTruncate, only after those checks). Returns 0 with *fd set (close-on-
// exec), or the errno of the failure, EACCES for a file refused by the
// checks.
[[nodiscard]] int OpenPrivateFile(const std::string& path, PrivateFileModeE mode, bool exclusive,
                                  int* fd);

// Path splitting and joining on NUL-terminated byte strings.
//
// Separators: "\" and "/" everywhere, ":" only as the colon of a drive
// ("C:"), since on Linux a colon is an ordinary file-name character. Some
// separators are part of the root and are never trimmed: a separator at the
// very start ("/", "\"), a drive colon, and a separator right after a drive
// colon ("C:\"). So the directory part of "/a" is "/" and of "C:\a" is
// "C:\".
//
// Every function that writes into caller storage takes the storage's size
// in bytes, never writes past it, and reports a result that does not fit as
// a failure (null) rather than cutting it short: a cut path names another
// file. Paths on Linux reach kPathBufferSize bytes with their terminator.
// A function whose out pointer may be null works in place when it is null
// or the same as the input.
#pragma once

#include <cstddef>
#include <string>

// Room for any Linux path, terminator included (PATH_MAX).
constexpr size_t kPathBufferSize = 4096;

// True when path[index] separates path components (see above).
bool IsPathSeparatorAt(const char* path, size_t index);

// A copy in which every run of backslashes becomes one, except that a run
// at the very start keeps up to two (a UNC start survives); trailing
// backslashes are then removed, except the one of "X:\" and the first
// character. Allocated with operator new: release with FreeObject. Null for
// a null path or when memory runs out.
char* NormalizeBackslashes(const char* path);
// Releases a text NormalizeBackslashes made (operator delete).
void FreeObject(void* pointer);

// The same collapsing without removing trailing backslashes. Allocated with
// malloc: release with free(). Null for a null path or when memory runs out.
char* CopyCollapsingBackslashes(const char* path);

// The Linux path of a Windows-shaped or Linux file name, through the
// process-wide path mapper (drive letters, "\" separators). False, with
// errno set, when the name maps to nothing.
bool MapHelperPath(const char* path, std::string* linuxPath);

// chdir to the normalised path, mapped to its Linux path. 0, or -1 (errno
// set) for a null path, a name that maps to nothing, or a failing chdir.
[[nodiscard]] int ChangeDirectory(const char* path);

// Removes the trailing separators of path in place (not those of the root),
// then yields the part before the last separator, without its own trailing
// separators (the root's stay). A path without separators yields "." (in
// place only when path holds at least one character, so that "." fits).
// Written into out (outSize bytes) or into path when out is null or path;
// returns that buffer, or null for a null path or when the result does not
// fit (out then holds "" when it is a separate buffer).
char* GetDirectoryPart(char* path, char* out, size_t outSize);

// The current working directory (its Linux path) copied into buffer when
// buffer is not null and size holds it with its terminator; a trailing
// separator is dropped from a result longer than 3 characters. Returns the
// directory's length whether or not it was copied, or -1 when it cannot be
// read.
int GetWorkingDirectory(char* buffer, size_t size);

// Copies path into out (outSize bytes). Null for a null path or out, or
// when the copy does not fit (out then holds "").
char* CopyPath(const char* path, char* out, size_t outSize);

// The text after the last separator, or the whole path; null for null.
const char* GetBaseNamePointer(const char* path);
char* GetBaseNamePointer(char* path);

// The last character of text that occurs in set; null when none or when
// either is null.
const char* FindLastOfChars(const char* text, const char* set);
char* FindLastOfChars(char* text, const char* set);

// The part after the last separator. When suffix is given and the name is
// at least as long and ends with it (ignoring ASCII case), the suffix is
// cut off. The first form writes into out (outSize bytes), or in place at
// the start of path when out is null or path; the second needs out. Null
// for a null path or when the name does not fit (out then holds "").
char* GetPathBaseName(char* path, char* out, size_t outSize, const char* suffix);
char* GetPathBaseName(const char* path, char* out, size_t outSize, const char* suffix);

// True when name can stand as one component below a directory: not empty,
// not "." or "..", and without "\", "/" or ":". A name read from a
// setting or a file that another account can write (a user account name, a
// package folder) is checked with this before it is joined to a path, so
// it cannot climb out of the directory or name another drive.
bool IsSinglePathComponent(const char* name);

// out = directory, a separator (only when directory is not empty and does
// not end with a separator), then name. The separator is "/" when the
// directory already uses "/" and no "\", else "\" (Windows-shaped paths
// stay Windows-shaped; both map to the same Linux path). To join in place
// pass the directory's own buffer as out. Returns out, or null when
// directory, name or out is null or the result does not fit in outSize
// bytes; out is then unchanged when it is the directory and "" otherwise.
char* CombinePath(const char* directory, const char* name, char* out, size_t outSize);

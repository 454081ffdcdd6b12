// The files around an analysis result: its name in the upload directory,
// the earlier results it replaces there and the copy kept beside the
// inventory. Shared by the security-patch tracker and the results object's
// own submission.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "platform/FileNameC.h"

class FileServiceI;

// A status of the file service or the XML writer as an HRESULT: a
// positive Win32 error r becomes 0x80070000 | (r & 0xFFFF); anything else
// stays as it is.
int32_t SecurityHresult(int32_t status);

// The file name the result takes in the upload directory: the last
// component of the expanded SecurityAnalysis value. A value that is empty,
// ends in a separator, or holds a "." or ".." component gives no name: the
// refusal is logged and 0xE16C0103 returned.
[[nodiscard]] int32_t SecurityTargetBaseName(const StringC& target, StringC* baseName);

// Deletes the earlier results (regular files "*.vsa" and "*.vsa.gz") an
// upload directory still holds; anything else there, a waiting inventory
// included, stays. 0, or E_FAIL when the directory cannot be listed.
[[nodiscard]] int32_t ClearSecurityUploadDirectory(FileServiceI& service,
                                                   const FileNameC& directory);

// Moves file into directory as name, the result that waits there for the
// upload, and then, where clear is set, deletes the earlier results
// there as ClearSecurityUploadDirectory does: those that waited go only
// once this one waits in their place, so a result that cannot be queued
// costs none of them. An earlier result under the same name, which the
// move replaces, is said to be replaced as those deleted are. Returns the
// move's HRESULT.
[[nodiscard]] int32_t QueueSecurityResult(FileServiceI& service, const FileNameC& file,
                                          const FileNameC& directory, const StringC& name,
                                          bool clear);

// Copies file to directory\name, replacing an earlier copy. Only a plain
// file name inside directory is used, and only a regular file is ever
// replaced: an empty name, a name that climbs out of directory, or one
// that names a folder leaves everything as it is. The temporaries of the
// copy a killed run left (".<name>.XXXXXX", plain files of the account)
// are removed first. Best effort: nothing is reported.
void KeepSecurityCopy(FileServiceI& service, const FileNameC& file, const StringC& directory,
                      const StringC& name);

// The compressor of the submission (gzip, as GzipFile); a test may put a
// failing one in its place. Null restores GzipFile. Returns the previous.
using SecurityCompressFn = int (*)(const char* source, const char* target);
SecurityCompressFn SetSecurityCompressor(SecurityCompressFn compress);

// The temporaries a run of the file stage makes in the inventory folder,
// and their removal when a run that was killed left them behind.
//
// A run writes its inventory through a temporary beside it
// (".<file>.XXXXXX", the file's name cut to 200 bytes, six letters or
// digits) and, for a delta, keeps the full document aside first as
// "vrd<number>.<extension>" in the inventory directory (itself written
// through ".vrd<number>.<extension>.XXXXXX"). In its temporary folder it
// writes the delta and, for an incremental one, keeps the previous
// inventory, under the same kind of name; in the upload folder it
// compresses into "vrd<number>.<extension>.<compressed>.tmp" before the
// upload file takes its name. The security analysis writes its document
// in the temporary folder too ("VRD<n>.mba") before it is moved to its
// upload folder. A run that ends normally removes them; one that is
// killed cannot, and nothing else would.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Removes the entries of folder (a system path) that are plain files of
// this process's account and whose name matches. A folder that is a link
// is not entered, and no entry is followed: a link, a folder, a FIFO or
// another account's file under such a name stays.
void RemoveOwnFilesMatching(const std::string& folder,
                            const std::function<bool(std::string_view)>& matches);

// True for the name of a temporary through which the file named base is
// written.
bool IsTemporaryNameOf(std::string_view name, std::string_view base);

// True for the name of the full document a delta run keeps aside,
// "vrd<1 to 5 digits>.<extension>", or of a temporary of it.
bool IsKeptCopyName(std::string_view name, std::string_view extension);

// True for the name under which an incremental delta run keeps the
// previous inventory aside in its temporary folder,
// "vrd<1 to 5 digits>.base.<extension>". The run deletes it the moment its
// upload file waits in the upload folder (or puts it back when it fails):
// one left behind is the base the server has, from a run killed before its
// delta was queued.
bool IsKeptBaseName(std::string_view name, std::string_view extension);

// The kept base in folder (a system path) that is a plain file of this
// process's account, the oldest where there are several (a folder that is
// a link is not entered, and no entry is followed); empty when none.
std::string FindKeptBase(const std::string& folder, std::string_view extension);

// True for the name of a compression target,
// "vrd<1 to 5 digits>.<extension>.<compressed>.tmp".
bool IsCompressionTargetName(std::string_view name, std::string_view extension,
                             std::string_view compressed);

// True for the name under which the security analysis writes its document
// in the temporary folder before it moves it to the upload folder,
// "VRD<0 to 32767>.mba", or of a temporary of it.
bool IsAnalysisDocumentName(std::string_view name);

// Removes the entries of folder (a system path) that are plain files of
// this process's account and whose name is a temporary of the inventory
// file base or, when extension is not empty, a kept copy or a kept base
// (one that was not put back); base itself is
// never removed. A folder that is a link is not entered, and no entry is
// followed: a link, a folder, a FIFO or another account's file under such
// a name stays. Call it only while the run holds its single-instance lock,
// when no other run of the account is writing there. What cannot be
// removed stays; nothing is reported.
void RemoveStageLeftovers(const std::string& folder, std::string_view base,
                          std::string_view extension);

// Removes the security analysis documents a killed run left in folder (a
// system path), as RemoveStageLeftovers removes its names: plain files of
// this process's account only, nothing through a folder that is a link.
void RemoveAnalysisLeftovers(const std::string& folder);

// Removes the compression targets in folder (a system path) that are plain
// files of this process's account and that no run holds while it writes
// them (WriterHoldC), as RemoveStageLeftovers removes its names: never a
// link, a folder or another account's file, and nothing through a folder
// that is a link. Nothing is reported.
void RemoveCompressionLeftovers(const std::string& folder, std::string_view extension,
                                std::string_view compressed);

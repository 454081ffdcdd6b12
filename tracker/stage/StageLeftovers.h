// The temporaries a run of the file stage makes in the inventory folder,
// and their removal when a run that was killed left them behind.
//
// A run writes its inventory through a temporary beside it
// (".<file>.XXXXXX", the file's name cut to 200 bytes, six letters or
// digits) and, for a delta, keeps the full document aside first as
// "vrd<number>.<extension>" in the inventory directory (itself written
// through ".vrd<number>.<extension>.XXXXXX"). A run that ends normally
// removes them; one that is killed cannot, and nothing else would.
#pragma once

#include <string>
#include <string_view>

// True for the name of a temporary through which the file named base is
// written.
bool IsTemporaryNameOf(std::string_view name, std::string_view base);

// True for the name of the full document a delta run keeps aside,
// "vrd<1 to 5 digits>.<extension>", or of a temporary of it.
bool IsKeptCopyName(std::string_view name, std::string_view extension);

// Removes the entries of folder (a system path) that are plain files of
// this process's account and whose name is a temporary of the inventory
// file base or, when extension is not empty, a kept copy; base itself is
// never removed. A folder that is a link is not entered, and no entry is
// followed: a link, a folder, a FIFO or another account's file under such
// a name stays. Call it only while the run holds its single-instance lock,
// when no other run of the account is writing there. What cannot be
// removed stays; nothing is reported.
void RemoveStageLeftovers(const std::string& folder, std::string_view base,
                          std::string_view extension);

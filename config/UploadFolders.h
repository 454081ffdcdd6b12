// The local folders where files wait for the upload.
//
// Each kind of file the upload library sends has its rule: a text naming
// the file's place at the server, such as "$(ServerLocation)/Inventories/
// $(UserId)/$(UserId) on $(MachineId) at $(DateTime).wyi". Below the upload
// folder the rule's folders are mirrored: the tracker queues its file
// there, and the upload library reads the folder, sends what it holds and
// removes each file it sent. Both sides make that folder here, from the
// rule's text as it is configured, so they always meet; each account's or
// machine's name in it is one folder (ExpandFileNameText), and a folder
// that would not lie within the upload folder is refused, so no name and
// no rule leads a read, a copy or a removal anywhere else.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "platform/FileNameC.h"

class EnvPreferencesC;

// The upload folder of the inventory type (compared ignoring case): the
// expanded UploadDirectory where it is set, else MachineUploadDirectory
// for "Machine" and UserUploadDirectory for any other type. An empty type
// is "Machine" for LocalSystem and "User" for any other account.
FileNameC UploadFolderOfType(EnvPreferencesC& preferences, const StringC& type);

// In *folder the folder the files of the rule wait in, in *upload (where
// not null) the upload folder of type: the rule's text, expanded by
// ExpandFileNameText, after its first "/" and without its last component
// (the file's name), placed in the upload folder ("x/Inventories/a.wyi"
// gives the upload folder's "Inventories"); the upload folder itself for a
// text without "/". Returns 0, or kStatusRuleFolderOutside where that
// folder, its "." and ".." taken, is not the upload folder or below it
// (*folder is then the folder refused); nothing is posted or logged.
int32_t UploadRuleFolder(EnvPreferencesC& preferences, const StringC& type, const StringC& ruleText,
                         FileNameC* folder, FileNameC* upload = nullptr);

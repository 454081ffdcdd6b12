// The folders at upload locations whose server lets a run store files and
// neither rename nor remove them (a drop folder): a temporary stored there
// would stay for good, and so would a claim. Files go there under their
// own names from the start, run after run, and no claim is made. The
// record is a small file in the account's own temporary folder
// ("upload-direct-folders", mode 0600), one line a folder.
#pragma once

#include <string>

// Notes that key's server (DeliveryCarrierI::CarrierKey) refused to
// rename and to remove what this run stored in folder (the carrier's
// path). Where the record cannot be written, only later runs lose it.
void NoteDirectFolder(const std::string& key, const std::string& folder);
// Whether an earlier run (or this one) noted folder at key's server.
bool IsDirectFolder(const std::string& key, const std::string& folder);

// Notes that key's server refused to remove a claim this run made in
// folder (it keeps what it let the account make): later runs make none
// there where the folder's listing tells runs of one name apart.
void NoteClaimsStay(const std::string& key, const std::string& folder);
// Whether an earlier run (or this one) noted that claims stay in folder.
bool ClaimsStay(const std::string& key, const std::string& folder);

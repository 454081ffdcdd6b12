// What a copy that must keep a file of its name (a security analysis)
// learns about the location beyond storing: a file found at the name is
// fetched back and compared, so that this file's own earlier attempt (its
// answer lost with a dropped connection) counts as delivered; a server
// that replaced a file although asked to keep it ("If-None-Match: *"
// answered 204) is remembered, so that the run's later copies to it look
// at the name first; an FTP server that refused a rename is remembered
// too. The upload reads the notices after each file and logs them.
#pragma once

#include <string>
#include <vector>

// What the location holds at a file's name.
enum class FoundAtNameE {
  kNothing,    // no file of that name
  kSameBytes,  // a file with exactly this file's bytes
  kOtherFile,  // another file
  kUnknown,    // no answer: nothing may be stored
};

// Whether the two local files (paths as the directories take them) hold
// the same bytes.
bool SameFileBytes(const std::string& first, const std::string& second);

// Servers ("host:port") that replaced a file although asked to keep it;
// kept for the life of the library.
void NoteReplacingServer(const std::string& server);
bool IsReplacingServer(const std::string& server);
// Forgets them, as a new load of the library does.
void ForgetReplacingServers();

// Notices for the upload's log, in the order they came.
struct KeptNameNoticeT {
  enum KindE { kReplaced, kOwnFileThere, kRenameRefused } kind;
  std::string server;
  std::string name;
  std::string other;  // kRenameRefused: the name it kept; then the reply
  std::string reply;
};
void PostKeptNameNotice(const KeptNameNoticeT& notice);
std::vector<KeptNameNoticeT> TakeKeptNameNotices();

// The last component of a local path ("/" or "\\" before it).
std::string BaseNameOf(const std::string& path);

// The temporary name a file is stored under in the same folder before it
// takes its own: ".<name>.XXXXXX.part", which no upload pattern or
// collector takes; path is "folder/name" or "name".
std::string PartPathOf(const std::string& path);

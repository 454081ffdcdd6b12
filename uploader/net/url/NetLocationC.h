// NetLocationC: one upload location as an attempt uses it, parsed once.
// The text stays as it was given (for the log); a shared folder's name
// ("\\server\share\in") becomes the "file" URL of its path and a final
// "/" is added, and that folder text is parsed into the URL that net
// control, the same-folder check and the transfer all read.
#pragma once

#include <string>

#include "common/text/StringC.h"
#include "uploader/net/url/URLC.h"

// The "file" URL of a shared folder's name ("\\server\share\in": an
// empty host, then the path with the server name after two slashes); any
// other text as it stands.
std::string ShareNameAsUrl(const std::string& text);

class NetLocationC {
 public:
  explicit NetLocationC(const StringC& text);
  NetLocationC(const NetLocationC&) = default;
  NetLocationC& operator=(const NetLocationC&) = delete;

  // The location as given.
  const StringC& Text() const { return text_; }
  // The folder the files go to: the URL text with its final "/".
  const StringC& Folder() const { return folder_; }
  const std::string& FolderText() const { return folderText_; }
  // The folder text parsed.
  const URLC& Url() const { return url_; }

 private:
  StringC text_;
  std::string folderText_;
  StringC folder_;
  URLC url_;
};

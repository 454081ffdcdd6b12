#include "uploader/net/url/NetLocationC.h"

#include "common/text/CStrings.h"

namespace {

std::string System8(const StringC& text) {
  char* bytes = text.ToSystem8();
  std::string copy = bytes != nullptr ? bytes : "";
  text.FreeSystem8(bytes);
  return copy;
}

// Every folder ends with "/".
std::string FolderOf(const StringC& location) {
  std::string folder = ShareNameAsUrl(System8(location));
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string ShareNameAsUrl(const std::string& text) {
  if (text.size() < 2 || text[0] != '\\' || text[1] != '\\') return text;
  URLC url;
  url.SetFromFilePath(text.c_str());
  char* composed = url.Compose(true);
  std::string result = composed != nullptr ? composed : "";
  FreeCString(composed);
  return result;
}

NetLocationC::NetLocationC(const StringC& text)
    : text_(text),
      folderText_(FolderOf(text)),
      folder_(folderText_.c_str(), "system-8"),
      url_(folderText_.c_str(), nullptr) {}

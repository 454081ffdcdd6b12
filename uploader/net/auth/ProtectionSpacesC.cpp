#include "uploader/net/auth/ProtectionSpacesC.h"

#include <strings.h>

#include "uploader/net/auth/CredentialC.h"
#include "uploader/net/url/URLC.h"

namespace {

std::string Text(const char* text) { return text != nullptr ? text : ""; }

// The path up to and including its last "/".
std::string FolderOf(const URLC& url) {
  std::string path = Text(url.Path());
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
}

}  // namespace

ProtectionSpacesC::ProtectionSpacesC() = default;
ProtectionSpacesC::~ProtectionSpacesC() = default;

const ProtectionSpacesC::SpaceT* ProtectionSpacesC::Within(const URLC& url) const {
  const std::string path = Text(url.Path());
  for (const SpaceT& space : spaces_) {
    if (strcasecmp(space.scheme.c_str(), Text(url.Scheme()).c_str()) == 0 &&
        strcasecmp(space.host.c_str(), Text(url.Host()).c_str()) == 0 && space.port == url.Port() &&
        path.compare(0, space.folder.size(), space.folder) == 0) {
      return &space;
    }
  }
  return nullptr;
}

void ProtectionSpacesC::Accept(const URLC& url, const CredentialC& credential) {
  const int32_t kind = credential.GetKind();
  if (kind != kCredBasic && kind != kCredNegotiate) return;
  const SpaceT* known = Within(url);
  if (known != nullptr && known->kind == kind) return;
  SpaceT space;
  space.scheme = Text(url.Scheme());
  space.host = Text(url.Host());
  space.port = url.Port();
  space.folder = FolderOf(url);
  space.kind = kind;
  if (kind == kCredBasic) space.credential.reset(credential.Clone());
  // A wider folder takes the place of the narrower ones below it.
  std::erase_if(spaces_, [&space](const SpaceT& known) {
    return strcasecmp(known.scheme.c_str(), space.scheme.c_str()) == 0 &&
           strcasecmp(known.host.c_str(), space.host.c_str()) == 0 && known.port == space.port &&
           known.folder.compare(0, space.folder.size(), space.folder) == 0;
  });
  spaces_.push_back(std::move(space));
}

int32_t ProtectionSpacesC::Find(const URLC& url, CredentialC** basic) const {
  *basic = nullptr;
  const SpaceT* space = Within(url);
  if (space == nullptr) return kCredNone;
  if (space->credential != nullptr) *basic = space->credential->Clone();
  return space->kind;
}

void ProtectionSpacesC::Clear() { spaces_.clear(); }

// The root of a package description: SOFTPKG's values and children, and the
// whole-file save of its raw text.
#include "packages/describe/osd_DocumentC.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/files/PathHelpers.h"
#include "packages/describe/osd_Elements.h"
#include "packages/launcher/lki_Keywords.h"
#include "platform/FileNameC.h"
#include "platform/streams/FileStreamC.h"
#include "platform/toolkit/wyk_DirScan.h"
#include "xml/dtd/Document.h"

namespace {

using osd::NameIsOneOf;
using osd::SameName;

bool IsUserDomain(const char* tag) {
  return NameIsOneOf(tag, {"Tessvale:UserDomain", "USERDOMAIN", "WENDMOOR::USERDOMAIN"});
}
bool IsSymbol(const char* tag) {
  return NameIsOneOf(tag, {"Tessvale:Symbol", "SYMBOL", "WENDMOOR::SYMBOL"});
}
// Unlike the two lists above, this one has no bare name: a plain PROPERTY child is skipped.
bool IsProperty(const char* tag) {
  return NameIsOneOf(tag, {"Tessvale:Property", "WENDMOOR::PROPERTY"});
}

}  // namespace

osd_DocumentC::osd_DocumentC(Document* document) : osd_DocumentC(document->GetRootElement()) {}

osd_DocumentC::osd_DocumentC(Element* element) {
  // Build calls virtual methods, so it runs here, where they already reach this class's overrides,
  // and not in the base constructor. A null element leaves every text absent and both flags false.
  if (element != nullptr) Build(element);
}

bool osd_DocumentC::ReadValueChild(const char* tag, Element* child) {
  if (SameName(tag, "ABSTRACT")) {
    abstract_ = osd::TextOf(child);
  } else if (SameName(tag, "TITLE")) {
    title_ = osd::TextOf(child);
  } else if (SameName(tag, "LICENSE")) {
    license_ = osd::AttributeOf(child, "HREF");
  } else if (NameIsOneOf(tag, {"Tessvale:Splash", "WENDMOOR::SPLASH"})) {
    splash_ = osd::AttributeOf(child, "HREF");
  } else {
    // False passes the child on to AcceptsChild; true would keep it out of the object children.
    return false;
  }
  return true;
}

bool osd_DocumentC::AcceptsChild(const char* tag) const {
  return NameIsOneOf(tag, {"IMPLEMENTATION", "DEPENDENCY"}) || IsUserDomain(tag) || IsSymbol(tag) ||
         IsProperty(tag);
}

osd_BaseI* osd_DocumentC::CreateChild(const char* tag, Element* child) {
  if (SameName(tag, "IMPLEMENTATION")) return new osd_ImplementationC(child);
  if (SameName(tag, "DEPENDENCY")) return new osd_DependencyC(child);
  if (IsUserDomain(tag)) return new osd_UserDomainC(child);
  if (IsSymbol(tag)) return new osd_SymbolC(child);
  // Reached only for a property, because Build passes on just the tags AcceptsChild allows. A tag
  // added there needs its own case here.
  return new osd_PropertyC(child);
}

void osd_DocumentC::ReadAttribute(const char* name, const char* value) {
  if (SameName(name, "NAME")) {
    name_ = value;
    // The launcher's own package counts as self-updating without the attribute. Nothing sets the
    // flag back to false, so the order of the attributes does not matter.
    if (SameName(value, kLkiLauncherPackageName)) selfUpdate_ = true;
  } else if (SameName(name, "VERSION")) {
    version_ = value;
  } else if (SameName(name, "TYPE")) {
    type_ = value;
  } else if (SameName(name, "FORMAT")) {
    format_ = value;
  } else if (SameName(name, "HREF")) {
    href_ = value;
  } else if (SameName(name, "SELFUPDATE")) {
    // Presence alone counts; the value is not looked at.
    selfUpdate_ = true;
  } else if (SameName(name, "SELFPATCH")) {
    selfPatch_ = true;
  }
}

void osd_DocumentC::SetNote(const char* text) {
  note_ = text != nullptr ? osd_TextT(text) : osd_TextT();
}

// Answers 0 when saved, 1 when the directory part is missing or is no directory, 2 for a null path
// or a failed open, write or close, and 3 without text.
int32_t osd_DocumentC::Save(const char* path) {
  if (path == nullptr) return 2;
  // A writable copy with its terminator, since path is const and the directory part is cut out in
  // the buffer.
  std::vector<char> directory(path, path + std::strlen(path) + 1);
  if (GetDirectoryPart(directory.data(), nullptr, directory.size()) == nullptr ||
      !wyk_IsDirectory(directory.data())) {
    return 1;
  }
  // Without the file's text there is nothing to write: the file on disk
  // stays as it is rather than being replaced by an empty one.
  if (!text_) return 3;
  // The text as a text-mode write stores it: each line feed as CR LF.
  std::string bytes;
  // A guess at the added CRs: 1600 characters reserve 1700 bytes, enough for 100 line feeds. More
  // only make the string grow.
  bytes.reserve(text_->size() + text_->size() / 16);
  for (char c : *text_) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  FileStreamC* stream = OpenFileStream(FileNameC(StringC(path, "system-8")), kOpenCreateAlways,
                                       kAccessWrite, 0, false);
  if (stream == nullptr) return 2;
  int32_t status = 0;
  for (size_t done = 0; status == 0 && done < bytes.size();) {
    // Pieces of at most 1 MiB keep the length within the 32-bit argument; 2.5 MiB takes three
    // writes. The first failed write ends the loop.
    const size_t piece = std::min<size_t>(bytes.size() - done, 1 << 20);
    status = stream->write(bytes.data() + done, static_cast<int32_t>(piece));
    done += piece;
  }
  // Must come before Close, which would otherwise put a partly written file in place of the old
  // one.
  if (status != 0) stream->DiscardOnClose();
  // Close flushes the new file to the disk and renames it over the old one.
  if (stream->Close() != 0) status = 2;
  delete stream;
  // Whatever the stream's own status was, the caller sees 2.
  return status == 0 ? 0 : 2;
}

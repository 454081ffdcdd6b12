// Tag file readers and the scan's use of them.
#include "tracker/filescan/TrkTagFiles.h"

#include <memory>
#include <string>

#include "foundation/text/StringFunctions.h"
#include "tracker/filescan/TrkTrackSoftwareC.h"
#include "tracker/track/TrkTrackC.h"
#include "xml/RegularXmlFile.h"
#include "xml/XmlStatus.h"

namespace {

StringC TrimBlanks(const StringC& text) { return TrimString(text, StringC::Ascii(" \t\n\r")); }

// The element name without its prefix.
StringC LocalName(const StringC& name) {
  // Cuts after the last colon, so "swid:SoftwareIdentity" (colon at 4) gives "SoftwareIdentity"; a
  // name without a colon comes back whole.
  const int32_t colon = name.FindLast(static_cast<uint32_t>(':'));
  return colon < 0 ? name : name.Substring(colon + 1);
}

}  // namespace

// Opens the file for the length of the call and leaves the element names to the subclass's
// ParseFile.
int32_t IBMTAGC::Parse(const StringC& path) {
  RegularFileC file;
  if (!file.Open(path)) return kXmlStatusOpenFile;
  return ParseFile(file);
}

int32_t SWTAGC::ParseFile(const RegularFileC& file) {
  // The reader keeps a plain pointer to this tag and fills it while parsing, so it must not
  // outlive the call.
  SWTAGParserC reader(this);
  return ParseRegularXmlFile(file, &reader);
}

int32_t CMPTAGC::ParseFile(const RegularFileC& file) {
  CMPTAGParserC reader(this);
  return ParseRegularXmlFile(file, &reader);
}

TagFileParserC::TagFileParserC(IBMTAGC* target, const char* nameElement, const char* versionElement)
    : XmlParserC(StringC()),
      target_(target),
      nameElement_(StringC::Ascii(nameElement)),
      versionElement_(StringC::Ascii(versionElement)) {}

void TagFileParserC::StartElement(const StringC&, const StringC*, const StringC*, int) {
  // EndElement leaves the text in place, so it is cleared here: otherwise an empty version element
  // right after a name "A" would take "A" as its version.
  text_ = StringC();
}

void TagFileParserC::CharacterData(const StringC& text) {
  // The last piece counts: a later piece replaces the text, never adds to
  // it. The parser hands a line end as a piece of its own, so a piece of
  // blanks alone keeps what came before: "<ProductName>\n  Name\n" is
  // "Name", not empty.
  if (TrimBlanks(text).IsEmpty() && !text_.IsEmpty()) return;
  text_ = text;
}

void TagFileParserC::EndElement(const StringC& name) {
  if (EqualsIgnoringCase(name, nameElement_)) {
    // Values are stored as elements close, before the rest of the document is known to be
    // well-formed, so a failed parse can leave a name or version set. Callers must check the
    // status first.
    target_->SetName(TrimBlanks(text_));
  } else if (EqualsIgnoringCase(name, versionElement_)) {
    target_->SetVersion(TrimBlanks(text_));
  }
}

SwidTagValidatorC::SwidTagValidatorC() : XmlParserC(StringC()) {}

void SwidTagValidatorC::StartElement(const StringC& name, const StringC*, const StringC*, int) {
  // The older name is compared with its literal prefix, ignoring case; the later one accepts any
  // prefix but must match in case.
  if (EqualsIgnoringCase(name, StringC::Ascii("swid:software_identification_tag")) ||
      LocalName(name) == StringC::Ascii("SoftwareIdentity")) {
    seen_ = true;
  }
}

bool SwidTagValidatorC::Validate(const StringC& path) {
  seen_ = false;
  // The parse must run before seen_ is read, since StartElement sets it on the way. A tag element
  // followed by malformed XML still gives false.
  return ParseRegularXmlFile(path, this) == 0 && seen_;
}

bool SwidTagValidatorC::Validate(const RegularFileC& file) {
  seen_ = false;
  return ParseRegularXmlFile(file, this) == 0 && seen_;
}

bool ValidateSwidTag(const StringC& path) {
  SwidTagValidatorC validator;
  return validator.Validate(path);
}

bool ValidateSwidTag(const RegularFileC& file) {
  SwidTagValidatorC validator;
  return validator.Validate(file);
}

// Returning false makes RecordFile go on to TrackVersionProperties; true means the tag has
// supplied the properties instead.
bool TrkTrackSoftwareC::TrackTagFileProperties(const StringC& path,
                                               KVXWYTInventoryEntityI* content) {
  const StringC extension = ExtensionText(path);
  std::unique_ptr<IBMTAGC> tag;
  static const StringC kSoftwareTag = StringC::Ascii("swtag");
  static const StringC kComponentTag = StringC::Ascii("cmptag");
  if (EqualsIgnoringCase(extension, kSoftwareTag)) {
    tag = std::make_unique<SWTAGC>();
  } else if (EqualsIgnoringCase(extension, kComponentTag)) {
    tag = std::make_unique<CMPTAGC>();
  } else {
    return false;
  }
  // May hold the open file that the returned pointer refers to, so it has to live until parsing
  // ends.
  RegularFileC own;
  const RegularFileC* file = OpenForReading(path, &own);
  if (file == nullptr || tag->ParseFile(*file) != 0) return false;
  // Both values are required before content is touched, so a tag with a name but no version adds
  // neither property.
  if (tag->GetName().IsEmpty() || tag->GetVersion().IsEmpty()) return false;
  (void)AddPropertyEntity(content, StringC::Ascii("FileDescription"), tag->GetName(), StringC(),
                          false);
  (void)AddPropertyEntity(content, StringC::Ascii("FileVersion"), tag->GetVersion(), StringC(),
                          false);
  return true;
}

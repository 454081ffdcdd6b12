// Tag files that products leave beside their installation: software tags
// ("swtag": ProductName, ProductVersion), component tags ("cmptag":
// ComponentName, ComponentVersion) and software identification tags (the
// extensions of SwidTagExtension), which the scan checks before it embeds
// them.
//
// The tag readers take the text of the named elements wherever they stand,
// comparing whole element names (prefix included) ignoring case; an
// element's text is its last piece of character data that is not blanks
// alone, trimmed of " \t\n\r";
// a repeated element overwrites the earlier value.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "xml/XmlParserC.h"

class RegularFileC;

class IBMTAGC {
 public:
  IBMTAGC() = default;
  virtual ~IBMTAGC() = default;
  IBMTAGC(const IBMTAGC&) = delete;
  IBMTAGC& operator=(const IBMTAGC&) = delete;

  // Reads the tag file: 0, 0xE0CD0032 when it cannot be opened as a regular
  // file, or 0xE0CD0000 | the parser's error when it is not well-formed.
  [[nodiscard]] virtual int32_t Parse(const StringC& path);
  // The same over a file already open.
  [[nodiscard]] virtual int32_t ParseFile(const RegularFileC& file) = 0;

  const StringC& GetVersion() const { return version_; }
  const StringC& GetName() const { return name_; }
  void SetVersion(const StringC& version) { version_ = version; }
  void SetName(const StringC& name) { name_ = name; }

 private:
  StringC version_;
  StringC name_;
};

class SWTAGC final : public IBMTAGC {
 public:
  [[nodiscard]] int32_t ParseFile(const RegularFileC& file) override;
};

class CMPTAGC final : public IBMTAGC {
 public:
  [[nodiscard]] int32_t ParseFile(const RegularFileC& file) override;
};

// The reader of both tag kinds, told the two element names.
class TagFileParserC : public XmlParserC {
 public:
  TagFileParserC(IBMTAGC* target, const char* nameElement, const char* versionElement);

  void StartElement(const StringC& name, const StringC* names, const StringC* values,
                    int count) override;
  void EndElement(const StringC& name) override;
  void CharacterData(const StringC& text) override;

 private:
  StringC text_;
  IBMTAGC* target_;
  StringC nameElement_;
  StringC versionElement_;
};

class SWTAGParserC final : public TagFileParserC {
 public:
  explicit SWTAGParserC(IBMTAGC* target)
      : TagFileParserC(target, "ProductName", "ProductVersion") {}
};

class CMPTAGParserC final : public TagFileParserC {
 public:
  explicit CMPTAGParserC(IBMTAGC* target)
      : TagFileParserC(target, "ComponentName", "ComponentVersion") {}
};

// Notes whether a software identification tag element was seen.
class SwidTagValidatorC final : public XmlParserC {
 public:
  SwidTagValidatorC();

  void StartElement(const StringC& name, const StringC* names, const StringC* values,
                    int count) override;
  // Whether the file is a well-formed document holding the tag element:
  // "swid:software_identification_tag", or "SoftwareIdentity" (any prefix)
  // of the later form of these tags.
  bool Validate(const StringC& path);
  bool Validate(const RegularFileC& file);

 private:
  bool seen_ = false;
};

// A new validator's answer for the file.
bool ValidateSwidTag(const StringC& path);
bool ValidateSwidTag(const RegularFileC& file);

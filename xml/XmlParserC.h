// The event parser wrapper: expat behind virtual functions, at two levels.
//
// XmlExpatParserC owns one expat parser and routes every event to a virtual
// operation with expat's own argument shapes (NUL-terminated UTF-8, byte
// runs with a length). XmlParserC converts the arguments to StringC and
// routes them to a second row of operations. Readers derive from either
// level and override what they need.
//
// The entity-reference event: a reader that wants the first word on every
// general entity reference (an ampersand, a name and a semicolon) in
// content and in attribute values calls ReportEntityReferences() in its
// constructor. Stock expat cannot offer that event (it expands references
// in attribute values silently), so such a reader's input runs through a
// streaming filter of ours in front of expat (xml/XmlEntityFilterC.h) that
// finds the references, asks HandleEntityReference and hands expat the
// answer in the reference's place. Readers that do not ask see plain expat.
//
// Answers of HandleEntityReference:
// - above 0: parsing stops; that value becomes the parser's error code;
// - 0: the text replaces the reference as literal character data (in
//   content) or literal value text (in an attribute value); it is not
//   parsed further;
// - below 0 with no text: expat processes the reference as it normally
//   does (the predefined entities, declared ones, or error 11, undefined
//   entity);
// - below 0 with text (parse the text as markup in the reference's place):
//   refused; parsing stops with error 51 (status 0xE0CD0033). No reader of
//   the agent gives that answer.
// The text of an answer is allocated with malloc and belongs to the
// parser, which frees it.
//
// Line and column numbers always refer to the reader's original input.
#pragma once

#include <expat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/text/StringC.h"

class InputStreamC;
class FileNameC;
class XmlEntityFilterC;

class XmlExpatParserC {
 public:
  // encoding: UTF-8 name of the input's encoding; null or empty for the
  // document's own declaration (UTF-8 without one).
  explicit XmlExpatParserC(const char* encoding);
  virtual ~XmlExpatParserC();
  XmlExpatParserC(const XmlExpatParserC&) = delete;
  XmlExpatParserC& operator=(const XmlExpatParserC&) = delete;

  // attributes: name, value, name, value, ..., null. specified: the number
  // of entries (twice the attributes) written in the start tag; defaults
  // from a document-type declaration follow them.
  virtual void HandleStartElement(const char* name, const char** attributes, int specified);
  virtual void HandleEndElement(const char* name);
  virtual void HandleCharacterData(const char* bytes, int length);
  virtual void HandleProcessingInstruction(const char* target, const char* data);
  virtual void HandleComment(const char* text);
  virtual void HandleStartCdataSection();
  virtual void HandleEndCdataSection();
  virtual void HandleDefault(const char* bytes, int length);
  // Absent identifiers and bases are null.
  virtual void HandleUnparsedEntityDecl(const char* name, const char* base, const char* systemId,
                                        const char* publicId, const char* notation);
  virtual void HandleNotationDecl(const char* name, const char* base, const char* systemId,
                                  const char* publicId);
  virtual void HandleStartNamespaceDecl(const char* prefix, const char* uri);
  virtual void HandleEndNamespaceDecl(const char* prefix);
  // 1 goes on; 0 is an error (not standalone).
  virtual int HandleNotStandalone();
  // 1: the reference is ignored; 0 is an error.
  virtual int HandleExternalEntityRef(const char* context, const char* base, const char* systemId,
                                      const char* publicId);
  // See above; *text starts null and *length 0. The default leaves the
  // reference to expat.
  virtual int HandleEntityReference(bool inAttribute, const char* name, char** text, int* length);
  // 0: the encoding is not supported.
  virtual int HandleUnknownEncoding(const char* name, XML_Encoding* info);
  // True while the reader would answer each of the five predefined
  // references ("&amp;" and the rest, spelled in lower case) with the one
  // character expat itself reads them as: the filter then leaves them to
  // expat without asking, which keeps the parse in one piece.
  virtual bool LeavesPredefinedEntitiesToExpat() const;

  // expat's parse call, through the filter when the reader asked for the
  // entity-reference event. Nonzero on success; after a failure the parser
  // takes no more input.
  [[nodiscard]] int Parse(const char* bytes, int length, bool final);
  // The error code of the failed call: expat's, or 50 and up for our own.
  int GetErrorCode() const;
  // The position of the current event or of the failure, in the original
  // input: lines from 1, columns from 0 in characters.
  uint32_t GetCurrentLine() const;
  uint32_t GetCurrentColumn() const;

 protected:
  // Asks for the entity-reference event (see above). Call before the first
  // Parse, typically in the reader's constructor.
  void ReportEntityReferences();
  // Refuses an element whose start tag (its name and attributes as
  // written) is longer than bytes: parsing stops with error 52 (status
  // 0xE0CD0034) at the tag's end, or at the end of the input block in
  // which an unfinished tag passes the bound, so a damaged file never makes
  // the parser hold a tag without end. Counted by the entity-reference
  // filter: only together with ReportEntityReferences. Call before the
  // first Parse.
  void LimitStartTags(uint64_t bytes);

 private:
  friend class XmlEntityFilterC;
  friend class XmlExpatHandlersC;
  void InstallHandlers();
  // Records a failure inside one of our handlers (an exception) and stops.
  void Abort(int errorCode);

  XML_Parser parser_;
  std::string encoding_;
  std::unique_ptr<XmlEntityFilterC> filter_;
  bool reportEntities_ = false;
  uint64_t startTagLimit_ = 0;  // 0: no bound
  bool started_ = false;
  int ownError_ = 0;
};

class XmlParserC : public XmlExpatParserC {
 public:
  // encoding: empty for expat's default (the document's declaration, else
  // UTF-8); otherwise the name's UTF-8 bytes go to expat.
  explicit XmlParserC(const StringC& encoding);
  ~XmlParserC() override = default;

  void HandleStartElement(const char* name, const char** attributes, int specified) override;
  void HandleEndElement(const char* name) override;
  void HandleCharacterData(const char* bytes, int length) override;
  void HandleProcessingInstruction(const char* target, const char* data) override;
  void HandleComment(const char* text) override;
  void HandleDefault(const char* bytes, int length) override;
  void HandleUnparsedEntityDecl(const char* name, const char* base, const char* systemId,
                                const char* publicId, const char* notation) override;
  void HandleNotationDecl(const char* name, const char* base, const char* systemId,
                          const char* publicId) override;
  void HandleStartNamespaceDecl(const char* prefix, const char* uri) override;
  void HandleEndNamespaceDecl(const char* prefix) override;
  int HandleExternalEntityRef(const char* context, const char* base, const char* systemId,
                              const char* publicId) override;
  int HandleEntityReference(bool inAttribute, const char* name, char** text, int* length) override;
  int HandleUnknownEncoding(const char* name, XML_Encoding* info) override;

  // The same events with StringC arguments (null identifiers become the
  // empty text). Only the attributes written in the start tag are passed.
  virtual void StartElement(const StringC& name, const StringC* names, const StringC* values,
                            int count);
  virtual void EndElement(const StringC& name);
  virtual void CharacterData(const StringC& text);
  virtual void ProcessingInstruction(const StringC& target, const StringC& data);
  virtual void Comment(const StringC& text);
  virtual void Default(const StringC& text);
  virtual void UnparsedEntityDecl(const StringC& name, const StringC& base, const StringC& systemId,
                                  const StringC& publicId, const StringC& notation);
  virtual void NotationDecl(const StringC& name, const StringC& base, const StringC& systemId,
                            const StringC& publicId);
  virtual void StartNamespaceDecl(const StringC& prefix, const StringC& uri);
  virtual void EndNamespaceDecl(const StringC& prefix);
  virtual int ExternalEntityRef(const StringC& context, const StringC& base,
                                const StringC& systemId, const StringC& publicId);
  // 1 or more stops with that error; 0 replaces the reference with text;
  // -1 leaves it to expat.
  virtual int EntityReference(bool inAttribute, const StringC& name, StringC& text);
  virtual int UnknownEncoding(const StringC& name, XML_Encoding* info);

 protected:
  // Character data of a reader's own gathering as a string: a short text
  // shared through a cache (versions, publishers and descriptions repeat
  // across the records of a document), a longer one made anew. The bytes
  // are well-formed UTF-8, as expat hands them out. The string stays valid
  // until the next call.
  const StringC& SharedText(const char* bytes, size_t length);

 private:
  struct NameEntryT {
    std::string bytes;
    StringC value;
  };
  // The entry's string, made anew when the entry holds other bytes.
  static const StringC& Cached(NameEntryT& entry, const char* bytes, size_t length);
  // An element or attribute name as a string, shared through a cache.
  const StringC& Name(const char* name);
  // Appends an attribute value as a string; a short one shared through a
  // cache.
  void AppendValue(std::vector<StringC>& values, const char* value);

  static constexpr size_t kNameCacheSize = 64;
  static constexpr size_t kValueCacheSize = 256;
  static constexpr size_t kCachedValueBytes = 24;
  static constexpr size_t kTextCacheSize = 256;
  static constexpr size_t kCachedTextBytes = 64;
  NameEntryT names_[kNameCacheSize];
  NameEntryT values_[kValueCacheSize];
  NameEntryT texts_[kTextCacheSize];
  // An element's attribute names and values, kept between elements so that
  // their storage is made once a parse.
  std::vector<StringC> attributeNames_;
  std::vector<StringC> attributeValues_;
  StringC longText_;  // the last text SharedText made anew
};

// Reads the stream in pieces of 4096 bytes into the reader until it ends or
// fails, then finishes the parse. Returns 0, or 0xE0CD0000 | the parser's
// error code. A read failure ends the input, so the final call reports the
// document as incomplete.
[[nodiscard]] int32_t ParseXmlStream(InputStreamC* stream, XmlExpatParserC* reader);
// Opens the file through the file service (existing file, read access)
// and parses it. 0xE0CD0032 when it cannot be opened (the open's own
// postings are taken back: the callers post).
[[nodiscard]] int32_t ParseXmlFile(const FileNameC& fileName, XmlExpatParserC* reader);

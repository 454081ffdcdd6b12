// The validating parser: reads one XML document from a byte stream into a
// Document (xml/dtd/Document.h), applying the declarations of its internal
// document-type subset as it goes (general and parameter entities,
// notations, element declarations with content models, attribute lists).
// The children of declared elements are checked against their content
// models, their attributes against their definitions, IDREFs against IDs
// at the end.
//
// The grammar follows XML 1.0 in outline, with these departures: element,
// attribute and keyword names fold to upper case, entity names keep their
// case; the external subset is never read (a placeholder input of one
// space stands for it); "PUBLIC" is followed by one literal only; an
// element declared EMPTY has no end tag; character data is white-space
// normalised and cut into pieces of at most 8192 bytes; comments,
// processing instructions and CDATA sections are elements of their own;
// an undeclared entity is looked up among the options of the current
// context's environment (never an option that holds a secret), and an
// option's value is inserted as character data, never read as markup.
// Errors never stop the parse: each becomes the pending parse error
// (GetPendingParseError) and parsing goes on.
//
// The parser works on bytes; only input that starts with a UTF-16
// byte-order mark is read as 16-bit units, and its characters are stored
// as UTF-8. Character references and the predefined entity "nbsp" append
// their character in UTF-8.
//
// Bounds against hostile input, each reported and recovered from: names
// and quoted values of at most 8192 bytes (cut); entities that refer to
// themselves along the chain of open entities (expanded to nothing);
// entity references nested deeper or expanding to more in one parse than
// the bound every reader keeps (xml/XmlEntityBounds.h: stopped there, and
// EntityBoundPassed tells the caller, which refuses such a document);
// elements nested more than 1024 deep (the parse stops).
//
// Calling order: once per process InitPredefinedEntities and
// InitParserKeywords (the constructor makes them when the caller did not),
// then SetAllocationTracking(true); per document a tracked Document,
// Document::ParseStream, reading the tree, FreeTrackedAllocations. When
// done with the parser for good, ReleaseParserTables frees the shared
// tables and the tracking list.
//
// The parser and its tables are used from one thread at a time: the
// keyword table, the predefined entities, the tracking list, the pending
// error and the message buffer are process-wide and unguarded.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "foundation/stl/stl_StackC.h"
#include "xml/XmlEntityBounds.h"
#include "xml/dtd/Name.h"

class Context;
class Document;
class Element;
class ElementDecl;
class ElementFactory;
class Entity;
class InputStreamC;
class OutputStreamC;
class ParseException;
class ngi_InteractionManagerI;
struct DtdMessageT;

// Token codes (punctuation tokens are the character's own code).
constexpr int32_t kTokEnd = -1;
constexpr int32_t kTokName = -4;
constexpr int32_t kTokText = -5;
constexpr int32_t kTokPiStart = -6;
constexpr int32_t kTokPiEnd = -7;
constexpr int32_t kTokDecl = -8;
constexpr int32_t kTokEndTag = -9;
constexpr int32_t kTokEmptyEnd = -10;
constexpr int32_t kTokComment = -11;
constexpr int32_t kTokDoctype = -12;
constexpr int32_t kTokSystem = -13;
constexpr int32_t kTokCdata = -14;
constexpr int32_t kTokElement = -15;
constexpr int32_t kTokEmpty = -16;
constexpr int32_t kTokAny = -17;
constexpr int32_t kTokPcdata = -18;
constexpr int32_t kTokAttlist = -19;
constexpr int32_t kTokCdataType = -20;
constexpr int32_t kTokId = -21;
constexpr int32_t kTokIdref = -22;
constexpr int32_t kTokIdrefs = -23;
constexpr int32_t kTokEntity = -24;
constexpr int32_t kTokEntities = -25;
constexpr int32_t kTokNmtoken = -26;
constexpr int32_t kTokNmtokens = -27;
constexpr int32_t kTokNotation = -28;
constexpr int32_t kTokFixed = -30;
constexpr int32_t kTokRequired = -31;
constexpr int32_t kTokImplied = -32;
constexpr int32_t kTokNdata = -33;
constexpr int32_t kTokPublic = -100;
constexpr int32_t kTokPercent = 37;
constexpr int32_t kTokQuote = 39;
constexpr int32_t kTokTagStart = 60;
constexpr int32_t kTokTagEnd = 62;

// A character argument that never matches.
constexpr int32_t kNoChar = 0xFFFF;

// Where the characters come from (kind 17): the document's own input or an
// entity's replacement text, with its position and a push-back store of
// two characters.
class EntityReader {
 public:
  // Detects a byte-order mark at the start of stream (FE FF big-endian,
  // FF FE little-endian UTF-16, both consumed).
  EntityReader(InputStreamC* stream, int32_t line, int32_t column, EntityReader* parent,
               const void* owner, Entity* entity);
  // Frees its read buffer.
  virtual ~EntityReader();
  EntityReader(const EntityReader&) = delete;
  EntityReader& operator=(const EntityReader&) = delete;

  // The next character (a byte, or a UTF-16 character); -1 at the end.
  int32_t Read();
  // False (nothing stored) when two characters are already pushed back.
  bool PushBack(int32_t character);
  InputStreamC* Stream() const { return stream_; }
  // Makes a reader of the pool read another entity's text.
  void Reopen(InputStreamC* stream, int32_t line, int32_t column, EntityReader* parent,
              Entity* entity);

  int32_t line = 1;
  int32_t column = 1;
  EntityReader* parent;
  const void* owner;
  // The entity whose text is read; null for the document's input.
  Entity* entity;
  bool utf16 = false;
  bool littleEndian = false;
  // Told apart from earlier uses of a pooled reader.
  uint64_t serial = 0;
  // Next in the parser's pool of finished readers.
  EntityReader* nextFree = nullptr;

 private:
  int32_t ReadByte();
  void Fill();
  void DetectByteOrderMark();

  InputStreamC* stream_;
  unsigned char* buffer_;
  int32_t capacity_;
  int32_t used_ = 0;
  int32_t length_ = 0;
  bool atEnd_ = false;
  int32_t pushed_[2] = {0, 0};
  int32_t top_ = -1;
};

class Parser {
 public:
  // The buffers of names and quoted values.
  static constexpr int32_t kBufferSize = 8192;
  static constexpr int32_t kMaxEntityDepth = kXmlMaxEntityDepth;
  static constexpr int64_t kMaxExpandedBytes = kXmlMaxExpandedBytes;
  static constexpr int32_t kMaxElementDepth = 1024;

  // Which entity bound a parse passed, if any.
  enum class EntityBoundE { kNone, kExpandedBytes, kDepth };

  // document and manager (or null) are borrowed.
  Parser(Document* document, ngi_InteractionManagerI* manager);
  // Releases the context stack's own nodes only.
  virtual ~Parser() = default;
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // 1 when every IDREF found its ID, else 0.
  int32_t ParseStream(InputStreamC* input, ElementFactory* factory);
  // The first entity bound the parse passed (a reference left out there).
  EntityBoundE EntityBoundPassed() const { return entityBound_; }
  int32_t ParsePlaceholder(int32_t number, ElementFactory* factory);
  // Uses factory, or a new ElementFactoryImpl (kind 13) for null.
  void SetElementFactory(ElementFactory* factory);
  // "Error: Parsing(line,column)\n", "Context:", " - <tag>" for each saved
  // context from the top down (emptying the stack) and the current one,
  // then "\n", the message and a line feed.
  void PrintError(const ParseException* exception, OutputStreamC* out);

  // --- The tokenizer (shared with the declarations and content models) ---
  void OpenStream(InputStreamC* input);
  void OpenPlaceholderInput(int32_t number);
  void NextChar();
  bool MatchLiteral(const char* text);
  int32_t NextToken();
  int32_t LookupKeyword(const char* name);
  void ScanName(const char* what);
  void ScanText(int32_t peChar, int32_t geChar);
  void ScanString(int32_t terminator, int32_t peChar, int32_t geChar, int32_t illegalChar);
  const char* ScanQuotedLiteral();
  void Expect(int32_t token, const char* what);
  void ExpectKeyword(int32_t token, const char* what);
  // Names while tokens are names, joined by single spaces in the name
  // buffer; copies into names. With a separator, stops unless the next
  // token is the separator. Returns the count.
  int32_t ScanNameList(std::vector<Name>* names, int32_t separator);
  void EntityReference(bool isParameter);
  void CharacterReference();
  // Declaration recovery: consumes tokens up to and including ">" (or to
  // the end of input), reading quoted values whole. Returns with ">" or the
  // end current, so a caller's loop up to ">" always ends; a tag already
  // closed by other markup counts as its ">".
  void SkipToDeclarationEnd();
  // Records a message (Parser messages, ParserMessages.h) with its
  // arguments as the pending parse error.
  void Error(const DtdMessageT& message, ...);
  // The two reports whose catalogue form takes other arguments than the
  // plain one.
  void ReportPatternMismatch(const char* name, int32_t state);
  void ReportIdUsed(const char* attribute, const char* tag);
  // A prepared error of the current position for a later report (the
  // IDREF checks); the message is made once per parse.
  ParseException* PrepareIdrefError();

  int32_t Token() const { return token_; }
  void SetToken(int32_t token) { token_ = token; }
  int32_t Current() const { return current_; }
  int32_t QuoteChar() const { return quote_; }
  const Name& CurrentName() const { return currentName_; }
  // The last scanned character data or quoted value (valid until the next
  // scan).
  const char* CurrentString() const { return string_; }
  // The names of the last name list, joined.
  const char* NameBuffer() const { return nameBuffer_; }
  Document* GetDocument() const { return document_; }
  ngi_InteractionManagerI* GetManager() const { return manager_; }
  Context* CurrentContext() const { return context_; }
  void RaiseCasePreserving() { ++casePreserving_; }
  void LowerCasePreserving() { --casePreserving_; }
  void RaiseLeadingDigit() { ++leadingDigit_; }
  void LowerLeadingDigit() { --leadingDigit_; }
  bool AtEndOfInput() const { return current_ == -1; }

 private:
  // The grammar.
  int32_t ParseDocument();
  void ParseProlog();
  void ParseXmlDeclaration();
  void ParseMisc();
  void ParseDoctype();
  void ParseMarkupDeclarations();
  void ParseEntityDecl();
  void ParseNotationDecl();
  void ParseElementDecl();
  ElementDecl* DeclareElementName();
  void ParseAttlistDecl();
  ElementDecl* FindDeclaredElement();
  // Reports each attribute list whose element was never declared, at the
  // place of the list.
  void ReportEarlyAttlists();
  void ParseContent();
  void PushContext(Element* element);
  void PopContext();
  int32_t ParseAttributes(Element* element);
  void ParseText(int32_t peChar, int32_t geChar);
  void ParseProcessingInstruction();
  void ParseComment();
  void ParseCData();
  // Moves the collected text into a new raw child of parent.
  void FlushRaw(Element* parent, const char* name);

  // Appends one character to the string buffer (UTF-8 above 0x7F when it
  // came from UTF-16 input or is a reference's code point); false when the
  // buffer is full.
  bool AppendString(int32_t character, bool codePoint);
  bool AppendName(int32_t character);
  void AppendCodePoint(char* buffer, int32_t* length, int32_t limit, uint32_t codePoint);
  bool InsideStartReader(const EntityReader* start, uint64_t serial) const;
  // The current reader reads an option's value (character data only).
  bool InLiteral() const;
  void OpenEntityText(Entity* entity);
  void FinishReader();
  Context* NewContext(Element* element);
  void FormatMessage(const DtdMessageT& message, va_list args);
  void Record(const char* message);
  const char* ContextTagName() const;

  Document* document_;
  ngi_InteractionManagerI* manager_;
  ElementFactory* factory_ = nullptr;

  EntityReader* reader_ = nullptr;
  int32_t current_ = -1;
  bool tagMode_ = false;
  int32_t quote_ = '"';
  char* string_;
  int32_t stringLength_ = 0;
  char* nameBuffer_;
  int32_t nameLength_ = 0;
  int32_t nameListDepth_ = 0;
  int32_t token_ = 0;
  int32_t keywordMode_ = 0;
  int32_t casePreserving_ = 0;
  int32_t dtdDepth_ = 0;
  int32_t terminator_ = 0;
  int32_t leadingDigit_ = 0;
  bool whiteSpaceSeen_ = false;
  bool expandReferences_ = false;
  Name currentName_;
  int32_t* placeholderNumber_ = nullptr;

  stl_StackC contexts_;
  Context* context_ = nullptr;
  Context* freeContexts_ = nullptr;

  // Entity expansion: the pool of finished entity readers, the depth of
  // the open chain and the bytes expanded so far.
  EntityReader* freeReaders_ = nullptr;
  int32_t entityDepth_ = 0;
  int64_t expandedBytes_ = 0;
  EntityBoundE entityBound_ = EntityBoundE::kNone;
  uint64_t nextSerial_ = 1;

  // Attribute lists read before their element's declaration, in document
  // order: each holds a declaration of its own that the element's
  // declaration takes over when it comes (with the place of the first list,
  // for the report when it never comes). The index maps the element's name
  // to its entry's number + 1.
  struct EarlyAttlistT {
    ElementDecl* declaration;
    int32_t line;
    int32_t column;
    const void* owner;
  };
  std::vector<EarlyAttlistT> earlyAttlists_;
  map_NameKey earlyAttlistIndex_;

  // The parser's own error record (reused) and the shared IDREF message.
  ParseException* error_ = nullptr;
  char* errorText_ = nullptr;
  const char* idrefMessage_ = nullptr;
};

// Fills the keyword table and makes the built-in declaration of the XML
// declaration ("VERSION", "ENCODING", "RMD") and the shared names, once,
// untracked.
void InitParserKeywords();
// The built-in declaration "XML"; null before InitParserKeywords.
ElementDecl* XmlDeclarationDecl();

// Frees every tracked allocation, the tracking list, the keyword table,
// the built-in declaration, the predefined entities, the shared empty set
// and the message buffer. Init* may run again afterwards.
void ReleaseParserTables();

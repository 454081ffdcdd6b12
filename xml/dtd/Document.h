// The document of the validating parser and the records it keeps: entities
// (with the predefined ones), the per-element parse context, pending IDREF
// checks and parse errors.
//
// A Document is the top of its element tree (its one top-level node is its
// root) and holds the document-type information: entities, element
// declarations, notations, the elements of ID values and the IDREF values
// still to be checked. It is allocated tracked (kind 11), filled by one
// parse and released with everything else by FreeTrackedAllocations.
// Callers read a parsed document through GetRoot and the Element interface.
//
// The validating parser is used from one thread at a time (see Parser.h).
#pragma once

#include <cstdint>

#include "xml/dtd/ElementImpl.h"
#include "xml/dtd/Name.h"

class ElementDecl;
class ElementFactory;
class EntityReader;
class InputStreamC;
class Notation;
class OutputStreamC;
class ParseException;
class Parser;
class ngi_InteractionManagerI;

// An entity (kind 16): internal with a replacement text, external with a
// system identifier, or predefined with a single character.
class Entity {
 public:
  Entity(const char* name, bool isParameter);
  Entity(const char* name, bool isParameter, const char* text);
  Entity(const char* name, bool isParameter, uint32_t character);
  virtual ~Entity() = default;
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  const Name& GetName() const { return name_; }
  bool IsParameter() const { return parameter_; }
  bool IsExternal() const { return external_; }
  // A value taken from an option of the environment: inserted as
  // character data, never read as markup.
  bool IsLiteral() const { return literal_; }
  void SetLiteral(bool literal) { literal_ = literal; }
  const char* GetText() const { return text_; }
  const char* GetSystemId() const { return systemId_; }
  const Name& GetNotation() const { return notation_; }
  int32_t GetLine() const { return line_; }
  int32_t GetColumn() const { return column_; }

  // A tracked copy of text, the position where it began; internal.
  void SetText(const char* text, int32_t line, int32_t column);
  // A tracked copy; external.
  void SetSystemId(const char* text);
  void SetNotation(const Name& name) { notation_ = name; }
  // The text's length; 1 for an entity without text.
  int32_t Length() const;
  // The text's byte at index; the single character without text.
  uint32_t CharAt(int32_t index) const;
  // A new reader over the replacement text (reader kind 17, stream kind
  // 22) with this entity's position and owner, below parent.
  EntityReader* OpenReader(EntityReader* parent);
  // "<!ENTITY " ["% "] name " " then "SYSTEM " and the identifier, or the
  // text (else the character) between single quotes, then ">\n".
  void Write(OutputStreamC* out) const;

 private:
  Name name_;
  char* systemId_ = nullptr;
  char* text_ = nullptr;
  int32_t textLength_ = 0;
  uint32_t character_ = 0;
  Name notation_;
  int32_t line_ = 0;
  int32_t column_ = 0;
  bool parameter_;
  bool external_ = false;
  bool literal_ = false;
};

// The parse state of one open element (kind 10).
class Context {
 public:
  explicit Context(Element* element) : element(element) {}
  virtual ~Context() = default;

  Element* element;
  // Checks the element's children; null when undeclared.
  ElementDecl* declaration = nullptr;
  int32_t state = 0;
  bool mayEnd = false;
};

// A parse error (kind 30): message, position and the owner of the reader
// that was current (the Parser or an Entity).
class ParseException {
 public:
  ParseException(const char* message, int32_t line, int32_t column, const void* owner)
      : message(message), line(line), column(column), owner(owner) {}
  virtual ~ParseException() = default;

  const char* message;
  int32_t line;
  int32_t column;
  const void* owner;
};

// An IDREF value waiting for its ID (kind 19).
class IDCheck {
 public:
  IDCheck(IDCheck* next, const Name& name, ParseException* exception)
      : name(name), exception(exception), next(next) {}
  virtual ~IDCheck() = default;

  Name name;
  ParseException* exception;
  IDCheck* next;
};

// The pending parse error: the last one recorded, process-wide; null when
// none (cleared by each parse's start and by the bulk free).
ParseException* GetPendingParseError();
bool HasPendingParseError();
void SetPendingParseError(ParseException* exception);
void ClearPendingParseError();

// Fills the process-wide predefined entities ("apos", "quot", "amp", "lt",
// "gt", "nbsp"), once, untracked; ReleaseParserTables frees them.
void InitPredefinedEntities();
void ReleasePredefinedEntities();
// The predefined entity of that name, or null.
Entity* FindPredefinedEntity(const char* name);

class Document : public Element {
 public:
  Document();
  // Releases the nodes of its maps only.
  ~Document() override;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The Element interface: the document's one child is its root.
  const char* GetTagName() override { return ""; }
  int32_t GetType() override { return kElementDocument; }
  char* GetText() override;
  void SetText(const char* text) override;
  Element* GetParent() override { return nullptr; }
  Enumeration* GetChildren() override;
  int32_t GetChildCount() override { return root_ != nullptr ? 1 : 0; }
  // The child becomes the root, replacing any earlier one.
  void AddChild(Element* child, Element* reference) override;
  void RemoveChild(Element* child) override;
  Enumeration* GetAttributes() override;
  int32_t GetAttributeCount() override { return 0; }
  const char* GetAttribute(const char*) override { return nullptr; }
  const char* SetAttribute(const char*, const char*) override { return nullptr; }
  void RemoveAttribute(const char*) override {}
  void SetParent(Element*) override {}

  virtual Element* GetRoot() { return root_; }
  virtual Element* GetXmlDeclaration() { return xmlDeclaration_; }
  virtual const char* GetDoctypeName() { return doctypeName_.GetText(); }
  virtual const char* GetSystemId() { return systemId_; }
  virtual const char* GetPublicId() { return publicId_; }
  // Through the document's element factory.
  virtual Element* CreateElement(const char* name, int32_t type);
  // Reset, then one parse of input by a new Parser, which becomes the last
  // parser; 1 when every IDREF found its ID, else 0 (also when the parse
  // ran out of memory). Errors never stop the parse; the last one is the
  // pending parse error. manager (or null) formats the messages.
  virtual int32_t ParseStream(InputStreamC* input, ngi_InteractionManagerI* manager);
  // The same over a placeholder input of one space.
  virtual int32_t ParsePlaceholder(int32_t number, ngi_InteractionManagerI* manager);
  // The last parser's error report of exception (see Parser::PrintError).
  virtual void PrintError(const ParseException* exception, OutputStreamC* out);
  virtual void Reserved25() {}
  // Insert under the object's own name; a name already present keeps its
  // first entry.
  virtual void AddEntity(Entity* entity);
  // The predefined entities first, then the document's.
  virtual Entity* FindEntity(const Name& name);
  virtual void AddElementDecl(ElementDecl* declaration);
  virtual ElementDecl* FindElementDecl(const Name& name);
  virtual void AddNotation(Notation* notation);
  virtual Notation* FindNotation(const Name& name);
  virtual void RegisterId(const Name& name, Element* element);
  // Upper-cases the text (ASCII) and looks it up as FindId does.
  virtual Element* FindIdText(const char* text);
  virtual Element* FindId(const Name& name);
  virtual void AddIdrefCheck(const Name& name, ParseException* exception);
  // Walks the pending IDREFs, latest first; 1 when all found their IDs,
  // else 0 with the first unknown one's error pending (it stays listed).
  virtual int32_t CheckIdrefs();
  // Entities, then element declarations, in name order, each after
  // indent spaces.
  virtual void WriteDtd(OutputStreamC* out, int32_t indent);
  // Forgets identifiers, placeholder, root, XML declaration, the maps and
  // the IDREF list (not the document-type name).
  virtual void Reset();

  // Set by the parser.
  void SetDoctypeName(const Name& name) { doctypeName_ = name; }
  void SetSystemId(char* systemId) { systemId_ = systemId; }
  void SetPublicId(char* publicId) { publicId_ = publicId; }
  void SetPlaceholder(Element* placeholder) { placeholder_ = placeholder; }
  Element* GetPlaceholder() const { return placeholder_; }
  void SetXmlDeclaration(Element* declaration) { xmlDeclaration_ = declaration; }
  void SetInputKind(bool utf16, bool littleEndian) {
    utf16_ = utf16;
    littleEndian_ = littleEndian;
  }
  bool IsUtf16() const { return utf16_; }
  bool IsLittleEndian() const { return littleEndian_; }
  ElementFactory* GetElementFactory() const { return factory_; }
  Parser* GetLastParser() const { return lastParser_; }
  const map_NameKey& Entities() const { return entities_; }
  const map_NameKey& ElementDecls() const { return elementDecls_; }

 private:
  // Runs one parse by a new parser; catches what the parse throws.
  int32_t Parse(InputStreamC* input, int32_t placeholder, ngi_InteractionManagerI* manager);

  Name doctypeName_;
  char* systemId_ = nullptr;
  char* publicId_ = nullptr;
  Element* placeholder_ = nullptr;
  Element* root_ = nullptr;
  Element* xmlDeclaration_ = nullptr;
  map_NameKey entities_;
  map_NameKey elementDecls_;
  map_NameKey notations_;
  map_NameKey ids_;
  IDCheck* idrefs_ = nullptr;
  ElementFactory* factory_;
  Parser* lastParser_ = nullptr;
  bool utf16_ = false;
  bool littleEndian_ = false;
};

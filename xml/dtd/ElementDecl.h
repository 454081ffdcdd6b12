// Element declarations and attribute definitions of the validating parser:
// the inside of "<!ELEMENT" and "<!ATTLIST" declarations, the checks of
// attribute values in start tags, the writers that turn declarations back
// into declaration text, notations, and the element factory.
//
// Departures from XML 1.0: names, enumerated values and name tokens are
// upper-cased by the scanner (ID, IDREF(S) and ENTITY(IES) values keep
// their case); a declaration may carry several content models, the
// last one counts; #REQUIRED, defaults and #FIXED values are recorded for
// the writer only; IDREF, ENTITY and NMTOKEN take lists like their plural
// forms. An attribute a declared element does not define is reported and
// its value skipped.
//
// Every object is tracked (xml/dtd/TrackedAlloc.h) and released only by
// the bulk free.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/stl/stl_VectorC.h"
#include "xml/dtd/Name.h"

class ContentModel;
class Context;
class Element;
class OutputStreamC;
class Parser;

// Attribute types.
enum AttTypeE : uint8_t {
  kAttCdata = 0,
  kAttId = 1,
  kAttIdref = 2,
  kAttIdrefs = 3,
  kAttEntity = 4,
  kAttEntities = 5,
  kAttNmtoken = 6,
  kAttNmtokens = 7,
  kAttNotation = 8,
  kAttEnumeration = 9,
};

// Default kinds.
enum AttDefaultE : uint8_t {
  kAttDefaultValue = 0,
  kAttRequired = 1,
  kAttImplied = 2,
  kAttFixed = 3,
};

// One attribute definition (kind 0).
class AttDef {
 public:
  AttDef(const Name& name, uint8_t type);
  // values: a tracked array of count names, kept.
  AttDef(const Name& name, uint8_t type, Name* values, int32_t count);
  AttDef(const Name& name, uint8_t type, const char* defaultValue, uint8_t defaultKind);
  AttDef(const Name& name, uint8_t type, const char* defaultValue, uint8_t defaultKind,
         Name* values, int32_t count);
  virtual ~AttDef() = default;
  AttDef(const AttDef&) = delete;
  AttDef& operator=(const AttDef&) = delete;

  const Name& GetName() const { return name_; }
  uint8_t GetType() const { return type_; }
  uint8_t GetDefaultKind() const { return defaultKind_; }
  const char* GetDefaultValue() const { return defaultValue_; }
  int32_t GetValueCount() const { return valueCount_; }
  const Name* GetValues() const { return values_; }
  void SetDefaultKind(uint8_t kind) { defaultKind_ = kind; }
  void SetDefaultValue(const char* value);

  // Reads the quoted value of this attribute in a start tag of element,
  // checks it by type and returns it (a tracked text).
  const char* ParseValue(Element* element, Parser* parser);
  // The name, the type's word, the default kind (and a #FIXED value).
  void Write(std::string* out) const;
  // Frees the texts and values of a definition made untracked (the built-in
  // declaration); the caller deletes the definition.
  void ReleaseBuiltIn();

 private:
  Name name_;
  uint8_t type_;
  uint8_t defaultKind_ = kAttDefaultValue;
  char* defaultValue_ = nullptr;
  Name* values_ = nullptr;
  int32_t valueCount_ = 0;
};

// An element declaration (kind 12).
class ElementDecl {
 public:
  explicit ElementDecl(const Name& name);
  // Releases the nodes of its definition list only.
  virtual ~ElementDecl() = default;
  ElementDecl(const ElementDecl&) = delete;
  ElementDecl& operator=(const ElementDecl&) = delete;

  const Name& GetName() const { return name_; }
  ContentModel* GetContentModel() const { return model_; }

  // After the element name of "<!ELEMENT": EMPTY, ANY and groups until
  // ">"; each makes a new model, the last one counts. An unknown token is
  // reported and the declaration skipped to its ">". Returns with ">" (or
  // the end of input) current.
  void ParseContentSpec(Parser* parser);
  // After the element name of "<!ATTLIST": definitions while names come.
  // An unknown type token is reported and the declaration skipped to its
  // ">". Returns with the first token that is not a name current.
  void ParseAttDefs(Parser* parser);
  void AddAttDef(AttDef* definition);
  // The first definition of that name, or null.
  AttDef* FindAttDef(const Name& name) const;
  // Stores this declaration in the context and starts its content model.
  void StartContent(Context* context, Parser* parser);
  uint8_t MatchChild(Context* context, Element* child, Parser* parser);
  // After "=" of an attribute of a declared element: reads, checks and
  // stores the value; an undefined attribute is reported and its value
  // skipped.
  void ParseAttribute(Element* element, const Name& name, Parser* parser);
  // "<!ELEMENT name model>\n", then the attribute list when there is one.
  void Write(OutputStreamC* out, int32_t indent) const;
  void Write(std::string* out, int32_t indent) const;
  // Frees the definitions and texts of a declaration made untracked (the
  // built-in one); the caller deletes the declaration.
  void ReleaseBuiltIn();

 private:
  Name name_;
  // The definitions in declaration order (the writer's order), and the
  // first definition of each name by name (the look-up's answer).
  stl_VectorC attDefs_;
  map_NameKey firstAttDefs_;
  ContentModel* model_ = nullptr;
};

// A notation (kind 28).
class Notation {
 public:
  explicit Notation(const Name& name) : name_(name) {}
  virtual ~Notation() = default;
  const Name& GetName() const { return name_; }
  const char* GetExternalId() const { return externalId_; }
  int32_t GetKind() const { return kind_; }
  // A tracked copy of the literal.
  void SetExternalId(const char* text);
  void SetKind(int32_t kind) { kind_ = kind; }

 private:
  Name name_;
  char* externalId_ = nullptr;
  int32_t kind_ = 0;
};

class ElementFactory {
 public:
  virtual ~ElementFactory() = default;
  // A new element: with a name an element of that tag, without one (text,
  // comment text and the like) an element of the type with no tag.
  virtual Element* CreateElement(const char* name, int32_t type) = 0;
};

// Makes ElementImpl objects (kind 13; the elements kind 14).
class ElementFactoryImpl : public ElementFactory {
 public:
  Element* CreateElement(const char* name, int32_t type) override;
};

void WriteSpaces(std::string* out, int32_t count);
// Writes text to out; failures of the stream are the stream's to report.
void WriteText(OutputStreamC* out, const std::string& text);

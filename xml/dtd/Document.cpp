// The document of the validating parser, its entities and the pending
// parse error.
#include "xml/dtd/Document.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "xml/dtd/ElementDecl.h"
#include "xml/dtd/Parser.h"
#include "xml/dtd/ParserMessages.h"
#include "xml/dtd/TextInputStreamC.h"
#include "xml/dtd/TrackedAlloc.h"

namespace {

// The pointer is not owned: setting or clearing it never deletes the exception it held, so whoever
// makes an error must keep it alive while it is pending.
ParseException* gPendingError = nullptr;
map_NameKey* gPredefined = nullptr;

// What stands for a parse that ran out of memory: made in static storage
// (nothing is allocated to report it) and never destroyed.
ParseException* OutOfMemoryError() {
  alignas(ParseException) static unsigned char storage[sizeof(ParseException)];
  static ParseException* error = nullptr;
  if (error == nullptr) {
    error = new (storage) ParseException(DtdMessageText(kDtdOutOfMemory), 0, 0, nullptr);
  }
  return error;
}

}  // namespace

ParseException* GetPendingParseError() { return gPendingError; }
bool HasPendingParseError() { return gPendingError != nullptr; }
void SetPendingParseError(ParseException* exception) { gPendingError = exception; }
void ClearPendingParseError() { gPendingError = nullptr; }

// --- Entity --------------------------------------------------------------

Entity::Entity(const char* name, bool isParameter) : name_(name), parameter_(isParameter) {}

Entity::Entity(const char* name, bool isParameter, const char* text)
    : name_(name), parameter_(isParameter) {
  SetText(text, 0, 0);
}

Entity::Entity(const char* name, bool isParameter, uint32_t character)
    : name_(name), character_(character), parameter_(isParameter) {}

void Entity::SetText(const char* text, int32_t line, int32_t column) {
  // A null text is stored as an empty string, so the entity still counts as having text: Length()
  // gives 0, not the 1 of a single-character entity.
  text_ = TrackedStrDup(text != nullptr ? text : "");
  textLength_ = static_cast<int32_t>(std::strlen(text_));
  line_ = line;
  column_ = column;
  // Whichever of SetText and SetSystemId ran last decides the form Write uses, because Write tests
  // external_ before it looks at the text.
  external_ = false;
}

void Entity::SetSystemId(const char* text) {
  systemId_ = TrackedStrDup(text);
  external_ = true;
}

int32_t Entity::Length() const { return text_ != nullptr ? textLength_ : 1; }

uint32_t Entity::CharAt(int32_t index) const {
  if (text_ == nullptr) return character_;
  // An index outside the text gives 0 instead of reading past the buffer. The cast to unsigned
  // char stops sign extension: byte 0xE9 comes back as 233, not as 0xFFFFFFE9.
  return index >= 0 && index < textLength_ ? static_cast<unsigned char>(text_[index]) : 0;
}

void Entity::Write(OutputStreamC* out) const {
  std::string text = "<!ENTITY ";
  if (parameter_) text += "% ";
  text += name_.GetText() != nullptr ? name_.GetText() : "";
  text += ' ';
  if (external_) {
    text += "SYSTEM ";
    text += systemId_ != nullptr ? systemId_ : "";
  } else if (text_ != nullptr) {
    text += '\'';
    text += text_;
    text += '\'';
  } else {
    text += '\'';
    text += static_cast<char>(character_);
    text += '\'';
  }
  text += ">\n";
  WriteText(out, text);
}

// --- Predefined entities ---------------------------------------------------

void InitPredefinedEntities() {
  if (gPredefined != nullptr) return;
  // These entities serve the whole process and must outlive the bulk free of tracked allocations,
  // so tracking is off while they are made. The earlier setting is restored at the end, not forced
  // on.
  const bool tracking = IsAllocationTracking();
  SetAllocationTracking(false);
  struct PredefinedT {
    const char* name;
    uint32_t character;
  };
  static constexpr PredefinedT kPredefined[] = {{"apos", 0x27}, {"quot", 0x22}, {"amp", 0x26},
                                                {"lt", 0x3C},   {"gt", 0x3E},   {"nbsp", 0xA0}};
  auto* map = new map_NameKey();
  for (const PredefinedT& entry : kPredefined) {
    auto* entity = new Entity(entry.name, false, entry.character);
    (void)map->Add(&entity->GetName(), reinterpret_cast<stl_WordT>(entity));
  }
  gPredefined = map;
  SetAllocationTracking(tracking);
}

void ReleasePredefinedEntities() {
  if (gPredefined == nullptr) return;
  // The name's text is reached through the entity, so it is freed first, then the entity. The map
  // goes last because the loop still walks its nodes.
  for (stl_ListNodeC* node = gPredefined->GetHead(); node != nullptr; node = node->next) {
    auto* entity = reinterpret_cast<Entity*>(node->value);
    ::operator delete(const_cast<char*>(entity->GetName().GetText()));
    delete entity;
  }
  delete gPredefined;
  gPredefined = nullptr;
}

Entity* FindPredefinedEntity(const char* name) {
  // Before InitPredefinedEntities, or after the release, nothing is predefined and FindEntity
  // falls back to the document's own entities.
  if (gPredefined == nullptr) return nullptr;
  return reinterpret_cast<Entity*>(gPredefined->LookupText(name));
}

// --- Document --------------------------------------------------------------

Document::Document() : factory_(TrackedNew<ElementFactoryImpl>(kTrackElementFactory)) {}

Document::~Document() {
  entities_.RemoveAll();
  elementDecls_.RemoveAll();
  notations_.RemoveAll();
  ids_.RemoveAll();
}

char* Document::GetText() { return root_ != nullptr ? root_->GetText() : nullptr; }

void Document::SetText(const char* text) {
  if (root_ != nullptr) root_->SetText(text);
}

Enumeration* Document::GetChildren() { return TrackedNew<EnumWrapper>(kTrackEnumWrapper, root_); }

void Document::AddChild(Element* child, Element* /*reference*/) {
  // There is one slot for a child, so the reference position has no use here. A null child leaves
  // the document without a root.
  root_ = child;
  if (child != nullptr) child->SetParent(this);
}

void Document::RemoveChild(Element* child) {
  if (child != nullptr && child == root_) root_ = nullptr;
}

Enumeration* Document::GetAttributes() {
  return TrackedNew<EnumWrapper>(kTrackEnumWrapper, nullptr);
}

Element* Document::CreateElement(const char* name, int32_t type) {
  return factory_->CreateElement(name, type);
}

int32_t Document::Parse(InputStreamC* input, int32_t placeholder,
                        ngi_InteractionManagerI* manager) {
  // Both resets come before the parser exists: the maps must be empty before the parse fills them,
  // and an error found pending afterwards must belong to this parse.
  Reset();
  ClearPendingParseError();
  try {
    auto* parser = TrackedNew<Parser>(kTrackParser, this, manager);
    // Stored before parsing starts, so PrintError can still reach this parser when the parse
    // throws part-way.
    lastParser_ = parser;
    return input != nullptr ? parser->ParseStream(input, factory_)
                            : parser->ParsePlaceholder(placeholder, factory_);
  } catch (const std::exception&) {
    // What was made so far stays for the bulk free.
    SetPendingParseError(OutOfMemoryError());
    // Whatever standard exception arrives is reported as the out-of-memory error, and the result
    // is the same 0 as for a parse with unresolved IDREFs.
    return 0;
  }
}

int32_t Document::ParseStream(InputStreamC* input, ngi_InteractionManagerI* manager) {
  // Parse takes a null input as a request for a placeholder, so a null stream has to be turned
  // away here. It returns before Reset, leaving the earlier content and pending error as they
  // were.
  if (input == nullptr) return 0;
  return Parse(input, 0, manager);
}

int32_t Document::ParsePlaceholder(int32_t number, ngi_InteractionManagerI* manager) {
  return Parse(nullptr, number, manager);
}

void Document::PrintError(const ParseException* exception, OutputStreamC* out) {
  if (lastParser_ != nullptr) lastParser_->PrintError(exception, out);
}

void Document::AddEntity(Entity* entity) {
  if (entity != nullptr)
    (void)entities_.Add(&entity->GetName(), reinterpret_cast<stl_WordT>(entity));
}

Entity* Document::FindEntity(const Name& name) {
  // A document that declares its own "lt" has it stored in entities_, but this lookup still
  // returns the predefined one.
  Entity* predefined = FindPredefinedEntity(name.GetText());
  if (predefined != nullptr) return predefined;
  return reinterpret_cast<Entity*>(entities_.Lookup(name));
}

void Document::AddElementDecl(ElementDecl* declaration) {
  if (declaration != nullptr) {
    (void)elementDecls_.Add(&declaration->GetName(), reinterpret_cast<stl_WordT>(declaration));
  }
}

ElementDecl* Document::FindElementDecl(const Name& name) {
  return reinterpret_cast<ElementDecl*>(elementDecls_.Lookup(name));
}

void Document::AddNotation(Notation* notation) {
  if (notation != nullptr) {
    (void)notations_.Add(&notation->GetName(), reinterpret_cast<stl_WordT>(notation));
  }
}

Notation* Document::FindNotation(const Name& name) {
  return reinterpret_cast<Notation*>(notations_.Lookup(name));
}

void Document::RegisterId(const Name& name, Element* element) {
  // The first element registered under an ID keeps it; a repeat is ignored here, and
  // AttDef::ParseValue does the reporting. The key is a new name because the caller's may be a
  // local object.
  if (element != nullptr && ids_.Find(name) == nullptr) {
    (void)ids_.Add(NewName(name.GetText()), reinterpret_cast<stl_WordT>(element));
  }
}

Element* Document::FindIdText(const char* text) {
  // The text is folded in place, so it needs a copy; "ab1" becomes "AB1", and bytes outside a to z
  // stay as they are. The copy is tracked and is not freed here.
  char* upper = TrackedStrDup(text);
  if (upper == nullptr) return nullptr;
  for (char* c = upper; *c != '\0'; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  }
  return reinterpret_cast<Element*>(ids_.LookupText(upper));
}

Element* Document::FindId(const Name& name) {
  return reinterpret_cast<Element*>(ids_.Lookup(name));
}

void Document::AddIdrefCheck(const Name& name, ParseException* exception) {
  // The new check goes in front and links to the old head.
  idrefs_ = TrackedNew<IDCheck>(kTrackIdCheck, idrefs_, name, exception);
}

int32_t Document::CheckIdrefs() {
  // Resolved checks are dropped from the front as the loop goes. With A added before B, the list
  // is B, A: if B is known and A is not, the result is 0 and the list starts at A, so a later call
  // resumes there.
  while (idrefs_ != nullptr) {
    if (FindId(idrefs_->name) == nullptr) {
      SetPendingParseError(idrefs_->exception);
      return 0;
    }
    idrefs_ = idrefs_->next;
  }
  return 1;
}

void Document::WriteDtd(OutputStreamC* out, int32_t indent) {
  std::string spaces;
  WriteSpaces(&spaces, indent);
  // Only the document's own entities are listed; the predefined ones live in a separate map and
  // are not written.
  for (stl_ListNodeC* node = entities_.GetHead(); node != nullptr; node = node->next) {
    WriteText(out, spaces);
    reinterpret_cast<const Entity*>(node->value)->Write(out);
  }
  for (stl_ListNodeC* node = elementDecls_.GetHead(); node != nullptr; node = node->next) {
    WriteText(out, spaces);
    reinterpret_cast<const ElementDecl*>(node->value)->Write(out, indent);
  }
}

// Pointers are only forgotten, not freed, since the tracked objects behind them go with the bulk
// free. The element factory, the last parser and the input kind also stay.
void Document::Reset() {
  publicId_ = nullptr;
  systemId_ = nullptr;
  placeholder_ = nullptr;
  root_ = nullptr;
  xmlDeclaration_ = nullptr;
  entities_.RemoveAll();
  elementDecls_.RemoveAll();
  notations_.RemoveAll();
  ids_.RemoveAll();
  idrefs_ = nullptr;
}

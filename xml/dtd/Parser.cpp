// The grammar of the validating parser: prolog, document type with its
// internal subset, declarations and content, over the tokenizer of
// ParserTokens.cpp.
#include "xml/dtd/Parser.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/streams/OutputStreamC.h"
#include "xml/dtd/ContentModel.h"
#include "xml/dtd/Document.h"
#include "xml/dtd/ElementDecl.h"
#include "xml/dtd/ParserMessages.h"
#include "xml/dtd/TrackedAlloc.h"

// Parses a document in one pass: ParseDocument reads the prolog, then the content until the root
// element closes, then trailing comments and instructions, and checks ID references last. The
// methods share token_, the current token; most leave their last token current, and the calling
// loop fetches the next. context_ is the innermost open element and contexts_ holds those around
// it; children and attributes are checked against the declaration in context_. currentName_ and
// string_ are scan buffers that later scans overwrite, so what must last is copied. The keyword
// table and the built-in XML declaration are shared by all parsers until ReleaseParserTables.
void ReleaseMessageBuffer();

namespace {

// The keyword table and the built-in declaration of the XML declaration,
// made once, untracked.
map_NameKey* gKeywords = nullptr;
ElementDecl* gXmlDeclaration = nullptr;

struct KeywordT {
  const char* name;
  int32_t token;
};
// The words are in upper case because the scanner folds names and the map compares byte for byte.
// A token must not be 0: the map refuses that value, and the word would then be scanned as a plain
// name.
constexpr KeywordT kKeywords[] = {
    {"DOCTYPE", kTokDoctype},
    {"SYSTEM", kTokSystem},
    {"PUBLIC", kTokPublic},
    {"ENTITY", kTokEntity},
    {"ELEMENT", kTokElement},
    {"EMPTY", kTokEmpty},
    {"ANY", kTokAny},
    {"PCDATA", kTokPcdata},
    {"ATTLIST", kTokAttlist},
    {"CDATA", kTokCdataType},
    {"ID", kTokId},
    {"IDREF", kTokIdref},
    {"IDREFS", kTokIdrefs},
    {"ENTITIES", kTokEntities},
    {"NMTOKEN", kTokNmtoken},
    {"NMTOKENS", kTokNmtokens},
    {"NOTATION", kTokNotation},
    {"FIXED", kTokFixed},
    {"REQUIRED", kTokRequired},
    {"IMPLIED", kTokImplied},
    {"NDATA", kTokNdata},
};

// The tag names of comment and CDATA elements.
constexpr const char* kCommentTag = "--";
constexpr const char* kCdataTag = "[CDATA[";

// Builds with tracking off, whatever the caller set, so that the bulk free
// never releases the shared tables.
class UntrackedScopeC {
 public:
  UntrackedScopeC() : was_(IsAllocationTracking()) { SetAllocationTracking(false); }
  ~UntrackedScopeC() { SetAllocationTracking(was_); }
  UntrackedScopeC(const UntrackedScopeC&) = delete;
  UntrackedScopeC& operator=(const UntrackedScopeC&) = delete;

 private:
  bool was_;
};

// A name made untracked for the constructors that copy it; its text goes
// with it.
class ScratchNameC {
 public:
  explicit ScratchNameC(const char* text) : name_(text) {}
  // Destroying a Name releases nothing, so the text is freed here. That is right only for a text
  // made while tracking is off; a tracked one would be released again by the bulk free.
  ~ScratchNameC() { ::operator delete(const_cast<char*>(name_.GetText())); }
  ScratchNameC(const ScratchNameC&) = delete;
  ScratchNameC& operator=(const ScratchNameC&) = delete;
  // Lets a temporary stand where a constructor wants a Name; it lives to the end of the full
  // expression, by which time the copy is made.
  operator const Name&() const { return name_; }

 private:
  Name name_;
};

}  // namespace

void InitParserKeywords() {
  if (gKeywords != nullptr) return;
  // Must come before the first allocation below: both tables outlive the bulk free, which would
  // otherwise leave the globals pointing at released memory.
  UntrackedScopeC untracked;
  auto* keywords = new map_NameKey();
  for (const KeywordT& keyword : kKeywords) {
    (void)keywords->Add(NewName(keyword.name), static_cast<stl_WordT>(keyword.token));
  }
  auto* declaration = new ElementDecl(ScratchNameC("XML"));
  declaration->AddAttDef(new AttDef(ScratchNameC("VERSION"), kAttCdata, "1.0", kAttFixed));
  declaration->AddAttDef(new AttDef(ScratchNameC("ENCODING"), kAttCdata, "UTF-8", kAttImplied));
  // The definition keeps this array and does not copy it, so it must not be freed here;
  // ReleaseBuiltIn does that.
  auto* values = new Name[3]{Name("NONE"), Name("INTERNAL"), Name("ALL")};
  declaration->AddAttDef(
      new AttDef(ScratchNameC("RMD"), kAttEnumeration, "NONE", kAttImplied, values, 3));
  gKeywords = keywords;
  gXmlDeclaration = declaration;
}

// Null until the first parser is constructed, and again after ReleaseParserTables.
ElementDecl* XmlDeclarationDecl() { return gXmlDeclaration; }

namespace {

// Frees what InitParserKeywords made: the names' texts, the keyword names,
// the declaration's definitions and its enumeration of values.
void ReleaseKeywords() {
  if (gKeywords != nullptr) {
    // Keys and texts go before the map that points to them. With more than 16 keywords the map
    // also has an index keyed by these texts, so no look-up may come between this loop and the
    // delete.
    for (stl_ListNodeC* node = gKeywords->GetHead(); node != nullptr; node = node->next) {
      auto* name = reinterpret_cast<Name*>(node->key);
      ::operator delete(const_cast<char*>(name->GetText()));
      delete name;
    }
    delete gKeywords;
    gKeywords = nullptr;
  }
  if (gXmlDeclaration != nullptr) {
    gXmlDeclaration->ReleaseBuiltIn();
    delete gXmlDeclaration;
    // Back to null, so that the next InitParserKeywords builds both tables again.
    gXmlDeclaration = nullptr;
  }
}

}  // namespace

// Ends the use of every parser and document made so far, since their tracked objects go first. The
// shared tables were built untracked, so the bulk free passes them over and they are released one
// by one. A parser constructed later builds the keyword tables anew.
void ReleaseParserTables() {
  (void)FreeTrackedAllocations();
  ReleaseTrackingList();
  ReleaseKeywords();
  ReleasePredefinedEntities();
  ReleaseEmptyBitSet();
  ReleaseMessageBuffer();
}

Parser::Parser(Document* document, ngi_InteractionManagerI* manager)
    : document_(document), manager_(manager) {
  InitPredefinedEntities();
  InitParserKeywords();
  // The loops that collect raw text flush only once the length has reached kBufferSize, and
  // FlushRaw then writes a NUL at that length or beyond; the 17 extra bytes make room for it. Both
  // buffers are tracked and stay until the bulk free.
  string_ = static_cast<char*>(TrackedAlloc(kBufferSize + 16 + 1, kTrackText));
  nameBuffer_ = static_cast<char*>(TrackedAlloc(kBufferSize + 16 + 1, kTrackText));
  string_[0] = '\0';
  nameBuffer_[0] = '\0';
}

// Sets token_ as well as returning it. A word that is not in the table, or any word while there is
// no table, is a plain name.
int32_t Parser::LookupKeyword(const char* name) {
  const stl_ListNodeC* node = gKeywords != nullptr ? gKeywords->FindText(name) : nullptr;
  token_ = node != nullptr ? static_cast<int32_t>(static_cast<intptr_t>(node->value)) : kTokName;
  return token_;
}

void Parser::SetElementFactory(ElementFactory* factory) {
  factory_ = factory != nullptr ? factory : TrackedNew<ElementFactoryImpl>(kTrackElementFactory);
}

int32_t Parser::ParseStream(InputStreamC* input, ElementFactory* factory) {
  OpenStream(input);
  SetElementFactory(factory);
  return ParseDocument();
}

int32_t Parser::ParsePlaceholder(int32_t number, ElementFactory* factory) {
  OpenPlaceholderInput(number);
  SetElementFactory(factory);
  return ParseDocument();
}

// Free contexts form a list linked through their element field, so the link must be read before
// element is overwritten. The other fields are set back so that nothing of the closed element
// applies to the new one.
Context* Parser::NewContext(Element* element) {
  Context* context = freeContexts_;
  if (context == nullptr) return TrackedNew<Context>(kTrackContext, element);
  // A context of a closed element is used again.
  freeContexts_ = reinterpret_cast<Context*>(context->element);
  context->element = element;
  context->declaration = nullptr;
  context->state = 0;
  context->mayEnd = false;
  return context;
}

// Saves the enclosing context and makes a new one current. The document's own context is pushed
// along with the root, so the count of contexts_ equals the number of open elements: 1 inside the
// root, 2 inside its child.
void Parser::PushContext(Element* element) {
  (void)contexts_.Append(reinterpret_cast<stl_WordT>(context_));
  context_ = NewContext(element);
}

// With nothing saved the current context is the document's, which stays. Otherwise the closed
// context joins the free list and its element field becomes the link, so no pointer to it may be
// used afterwards.
void Parser::PopContext() {
  if (contexts_.GetCount() == 0) return;
  Context* closed = context_;
  context_ = reinterpret_cast<Context*>(contexts_.Pop());
  closed->element = reinterpret_cast<Element*>(freeContexts_);
  freeContexts_ = closed;
}

int32_t Parser::ParseDocument() {
  expandReferences_ = true;
  context_ = NewContext(document_);
  ParseProlog();
  ParseContent();
  if (!AtEndOfInput()) {
    NextToken();
    ParseMisc();
  }
  // Comes last because an IDREF may name an ID that appears later in the document.
  return document_->CheckIdrefs();
}

void Parser::ParseProlog() {
  if (!AtEndOfInput()) {
    NextToken();
    ParseXmlDeclaration();
  }
  ParseMisc();
  ParseDoctype();
  ParseMisc();
}

void Parser::ParseXmlDeclaration() {
  if (token_ != kTokPiStart) return;
  Expect(kTokName, "XML");
  Element* element = factory_->CreateElement(currentName_.GetText(), kElementProcessing);
  document_->SetXmlDeclaration(element);
  ElementDecl* saved = context_->declaration;
  // Lends the built-in declaration to the document's context, so that ParseAttributes checks
  // VERSION, ENCODING and RMD like the attributes of a declared element.
  context_->declaration = gXmlDeclaration;
  ParseAttributes(element);
  if (token_ != kTokPiEnd) Error(dtd_msg::kExpectedPiEnd);
  // Without this, text in the rest of the prolog would be matched against the built-in declaration
  // by ParseText.
  context_->declaration = saved;
  NextToken();
}

void Parser::ParseMisc() {
  while (token_ == kTokComment || token_ == kTokPiStart || token_ == kTokText) {
    if (token_ == kTokComment) {
      ParseComment();
    } else if (token_ == kTokPiStart) {
      ParseProcessingInstruction();
    } else {
      ParseText(kNoChar, kNoChar);
    }
    if (AtEndOfInput()) {
      // No further token is fetched at the end of input, so the end is set by hand; otherwise the
      // comment or text just handled would still be current and ParseContent would read it again.
      token_ = kTokEnd;
      break;
    }
    NextToken();
  }
}

void Parser::ParseDoctype() {
  if (token_ != kTokDecl) return;
  ExpectKeyword(kTokDoctype, "Doctype");
  Expect(kTokName, "Doctype name");
  document_->SetDoctypeName(currentName_);
  ExpectKeyword(0, "ExternalID");
  if (token_ == kTokSystem) {
    document_->SetSystemId(TrackedStrDup(ScanQuotedLiteral()));
    NextToken();
  } else if (token_ == kTokPublic) {
    Expect(kTokQuote, "Url");
    ScanString(quote_, kNoChar, kNoChar, kNoChar);
    document_->SetPublicId(TrackedStrDup(string_));
    NextToken();
  }
  if (token_ == '[') {
    // Both settings steer the tokenizer, so they are made before the first token of the subset is
    // read and undone before the token after "]" is fetched.
    tagMode_ = false;
    terminator_ = ']';
    ParseMarkupDeclarations();
    if (token_ != ']') Error(dtd_msg::kExpectedBracket);
    tagMode_ = true;
    terminator_ = 0;
    NextToken();
  }
  if (document_->GetSystemId() != nullptr) {
    // The external subset is not read: a second parser reads declarations
    // from a placeholder input of one space.
    auto* external = TrackedNew<Parser>(kTrackParser, document_, manager_);
    external->OpenPlaceholderInput(0);
    external->SetElementFactory(nullptr);
    document_->SetPlaceholder(factory_->CreateElement("", kElementMarkup));
    // The second parser does not go through ParseDocument, so its context is set by hand; comments
    // and text among the declarations are added to that context's element. It shares the document
    // but has its own list of early attribute lists, reported separately below.
    external->context_ = external->NewContext(document_);
    external->ParseMarkupDeclarations();
    external->ReportEarlyAttlists();
  }
  ReportEarlyAttlists();
  if (token_ != kTokTagEnd) Error(dtd_msg::kExpectedDoctypeEnd);
  if (!AtEndOfInput()) NextToken();
}

// Reads declarations until a token that starts none of the known constructs, and leaves that token
// for the caller to judge: "]" is right for the internal subset. An unknown keyword costs only its
// own declaration, as the loop goes on after its end.
void Parser::ParseMarkupDeclarations() {
  ++dtdDepth_;
  for (;;) {
    NextToken();
    if (token_ == kTokComment) {
      ParseComment();
    } else if (token_ == kTokPiStart) {
      ParseProcessingInstruction();
    } else if (token_ == kTokText) {
      ParseText('%', kNoChar);
    } else if (token_ == kTokDecl) {
      ExpectKeyword(0, "ENTITY|...");
      switch (token_) {
        case kTokEntity:
          ParseEntityDecl();
          break;
        case kTokElement:
          ParseElementDecl();
          break;
        case kTokAttlist:
          ParseAttlistDecl();
          break;
        case kTokNotation:
          ParseNotationDecl();
          break;
        default:
          Error(dtd_msg::kUnknownDtdKeyword, currentName_.GetText());
          SkipToDeclarationEnd();
          break;
      }
    } else {
      break;
    }
  }
  --dtdDepth_;
}

void Parser::ParseEntityDecl() {
  // Entity names keep their case, so the scanner must not fold the name read next. The count drops
  // again before the keywords are read, since "system" is found in the table only as "SYSTEM".
  ++casePreserving_;
  NextToken();
  bool parameter = false;
  if (token_ == kTokPercent) {
    parameter = true;
    Expect(kTokName, "Entity name");
  } else if (token_ != kTokName) {
    Error(dtd_msg::kExpectedEntityName);
  }
  --casePreserving_;
  // A second declaration is reported but still read into an Entity of its own and given to the
  // document, so parsing carries on as usual.
  if (document_->FindEntity(currentName_) != nullptr) {
    Error(dtd_msg::kEntityRedefined, currentName_.GetText());
  }
  auto* entity = TrackedNew<Entity>(kTrackEntity, currentName_.GetText(), parameter);
  document_->AddEntity(entity);
  ExpectKeyword(0, "String or SYSTEM");
  // "PUBLIC" is followed by one literal, read like a replacement text.
  if (token_ == kTokPublic) ExpectKeyword(0, "String or SYSTEM");
  if (token_ == kTokSystem) {
    entity->SetSystemId(ScanQuotedLiteral());
    ExpectKeyword(0, "ndata");
    if (token_ == kTokNdata) {
      Expect(kTokName, "ndata");
      entity->SetNotation(currentName_);
      NextToken();
    }
  } else if (token_ == kTokQuote) {
    // Taken before the scan moves the reader: they are the place where the replacement text
    // begins, and the entity keeps them along with it.
    const int32_t line = reader_->line;
    const int32_t column = reader_->column;
    // Off just for this literal; it must be on again before the next token is read, as
    // ParseDocument sets it for the whole document.
    expandReferences_ = false;
    ScanString(quote_, '%', '&', kNoChar);
    expandReferences_ = true;
    entity->SetText(string_, line, column);
    NextToken();
  } else {
    Error(dtd_msg::kExpectedStringOrSystem);
  }
  // Each accepted form above has already fetched the token after its last part, so ">" must be
  // current here.
  if (token_ != kTokTagEnd) {
    Error(dtd_msg::kExpectedEndGot, token_ & 0xFF);
    SkipToDeclarationEnd();
  }
}

void Parser::ParseNotationDecl() {
  Expect(kTokName, "Notation name");
  if (document_->FindNotation(currentName_) != nullptr) {
    Error(dtd_msg::kNotationDeclared, currentName_.GetText());
  }
  auto* notation = TrackedNew<Notation>(kTrackNotation, currentName_);
  document_->AddNotation(notation);
  ExpectKeyword(0, "SYSTEM or PUBLIC");
  if (token_ != kTokSystem && token_ != kTokPublic) Error(dtd_msg::kSystemOrPublic);
  // The kind is the keyword's token code itself, kTokSystem or kTokPublic when the declaration is
  // well formed.
  notation->SetKind(token_);
  notation->SetExternalId(ScanQuotedLiteral());
  Expect(kTokTagEnd, ">");
  SkipToDeclarationEnd();
}

// Returns the declaration that the content model goes into. A name declared twice is reported and
// gets a fresh declaration; a name known only from attribute lists takes over the one that already
// holds its definitions; any other name gets a new one.
ElementDecl* Parser::DeclareElementName() {
  if (token_ != kTokName) Error(dtd_msg::kExpectedElementName);
  if (document_->FindElementDecl(currentName_) != nullptr) {
    Error(dtd_msg::kElementDeclared, currentName_.GetText());
  } else if (stl_ListNodeC* early = earlyAttlistIndex_.Find(currentName_); early != nullptr) {
    // Attribute lists came first: their declaration becomes the element's.
    EarlyAttlistT& entry = earlyAttlists_[static_cast<size_t>(early->value - 1)];
    ElementDecl* declaration = entry.declaration;
    // The entry is emptied, not erased, because the index stores positions and erasing would shift
    // the later ones. ReportEarlyAttlists skips empty entries.
    entry.declaration = nullptr;
    earlyAttlistIndex_.Remove(early->key);
    document_->AddElementDecl(declaration);
    return declaration;
  }
  auto* declaration = TrackedNew<ElementDecl>(kTrackElementDecl, currentName_);
  document_->AddElementDecl(declaration);
  return declaration;
}

void Parser::ParseElementDecl() {
  NextToken();
  ElementDecl* declaration = DeclareElementName();
  declaration->ParseContentSpec(this);
  if (token_ != kTokTagEnd) {
    Error(dtd_msg::kExpectedDeclEnd);
    SkipToDeclarationEnd();
  }
}

ElementDecl* Parser::FindDeclaredElement() {
  if (token_ != kTokName) Error(dtd_msg::kExpectedElementName);
  ElementDecl* declaration = document_->FindElementDecl(currentName_);
  if (declaration != nullptr) return declaration;
  // XML lets an attribute list come before its element's declaration: the
  // definitions are kept in a declaration of their own until the element
  // is declared.
  if (const stl_ListNodeC* early = earlyAttlistIndex_.Find(currentName_); early != nullptr) {
    return earlyAttlists_[static_cast<size_t>(early->value - 1)].declaration;
  }
  declaration = TrackedNew<ElementDecl>(kTrackElementDecl, currentName_);
  // The place is kept now because the reader will be far ahead when a missing declaration is
  // noticed. The index stores the size after this push, the position plus one: the first entry, at
  // position 0, gets 1, since the map refuses 0.
  earlyAttlists_.push_back({declaration, reader_->line, reader_->column - 1, reader_->owner});
  (void)earlyAttlistIndex_.Add(&declaration->GetName(),
                               static_cast<stl_WordT>(earlyAttlists_.size()));
  return declaration;
}

void Parser::ReportEarlyAttlists() {
  for (const EarlyAttlistT& entry : earlyAttlists_) {
    if (entry.declaration == nullptr) continue;
    // The element was never declared: its definitions are dropped, and the
    // report names the place of its first attribute list.
    Error(dtd_msg::kElementNotDeclared, entry.declaration->GetName().GetText());
    // Moves the error just reported from the current place to that of the attribute list.
    if (error_ != nullptr) {
      error_->line = entry.line;
      error_->column = entry.column;
      error_->owner = entry.owner;
    }
  }
  earlyAttlists_.clear();
  earlyAttlistIndex_.RemoveAll();
}

void Parser::ParseAttlistDecl() {
  NextToken();
  // Several lists for one element add to the same declaration, whether the element is declared yet
  // or not.
  ElementDecl* declaration = FindDeclaredElement();
  declaration->ParseAttDefs(this);
  if (token_ != kTokTagEnd) {
    Error(dtd_msg::kExpectedDeclEnd);
    SkipToDeclarationEnd();
  }
}

void Parser::ParseContent() {
  for (;;) {
    switch (token_) {
      case kTokTagStart:
      case kTokDecl: {
        const int32_t type = token_ == kTokTagStart ? kElementElement : kElementMarkup;
        // The count is the number of open elements, so this start tag would be one too many. Token
        // 0 makes the check at the foot of the loop end the parse of the content.
        if (contexts_.GetCount() >= static_cast<uint32_t>(kMaxElementDepth)) {
          Error(dtd_msg::kNestingTooDeep, kMaxElementDepth);
          token_ = 0;
          break;
        }
        ScanName("element tag");
        ElementDecl* declaration = document_->FindElementDecl(currentName_);
        Element* element = factory_->CreateElement(currentName_.GetText(), type);
        // The child is matched and added while context_ is still the parent's; after PushContext
        // it is the child's own. The result of the match is ignored, so the tree is built even
        // where the content breaks the model.
        if (context_->declaration != nullptr) {
          (void)context_->declaration->MatchChild(context_, element, this);
        }
        context_->element->AddChild(element, nullptr);
        PushContext(element);
        bool closed = false;
        // StartContent puts the declaration into the new context, and ParseAttributes below checks
        // against it, so this comes first. An element with an EMPTY model closes at the end of its
        // start tag and expects no end tag. An undeclared element has no model to satisfy, so it
        // may end at any point.
        if (declaration != nullptr) {
          declaration->StartContent(context_, this);
          const ContentModel* model = declaration->GetContentModel();
          if (model != nullptr && model->GetType() == ContentModel::kEmpty) closed = true;
        } else {
          context_->mayEnd = true;
        }
        ParseAttributes(element);
        if (token_ == kTokEmptyEnd) {
          closed = true;
        } else if (token_ != kTokTagEnd) {
          Error(dtd_msg::kExpectedTagEnd, token_ & 0xFF, token_);
        }
        if (closed) PopContext();
        break;
      }
      case kTokText:
        ParseText('&', '&');
        break;
      case kTokPiStart:
        ParseProcessingInstruction();
        break;
      case kTokComment:
        ParseComment();
        break;
      case kTokCdata:
        ParseCData();
        break;
      case kTokEndTag: {
        if (!context_->mayEnd) Error(dtd_msg::kContentMismatch, context_->state);
        ScanName("element close tag");
        const char* open = context_->element->GetTagName();
        // A wrong name is reported, yet the innermost element is closed all the same: after start
        // tags A and B, an end tag A closes B and leaves A open.
        if (std::strcmp(currentName_.GetText(), open) != 0) {
          Error(dtd_msg::kCloseTagMismatch, currentName_.GetText(), open);
        }
        Expect(kTokTagEnd, ">");
        PopContext();
        break;
      }
      default:
        Error(dtd_msg::kBadContentToken, token_);
        token_ = 0;
        break;
    }
    // An empty stack means the root has closed. The loop returns before fetching another token,
    // which is why ParseDocument fetches the next one itself. At the end of input elements may
    // still be open.
    if (contexts_.GetCount() == 0 || token_ == kTokEnd || token_ == 0) return;
    NextToken();
  }
}

int32_t Parser::ParseAttributes(Element* element) {
  std::string nameText;
  while (NextToken() == kTokName) {
    // The name buffer may be scanned again inside the value (entity
    // references): the name is kept aside.
    nameText = currentName_.GetText();
    // The name only points into nameText, which stays unchanged until the next round, when this
    // Name is gone.
    Name name;
    name.Borrow(nameText.c_str());
    Expect('=', "=");
    if (context_->declaration != nullptr) {
      context_->declaration->ParseAttribute(element, name, this);
    } else {
      // Without a declaration there is no type to check, so the value is stored as scanned;
      // SetAttribute copies it out of string_.
      Expect(kTokQuote, "string");
      ScanString(quote_, '&', '&', '<');
      (void)element->SetAttribute(name.GetText(), string_);
    }
  }
  return token_;
}

// The callers choose the reference characters: "%" among markup declarations, "&" in content, and
// none around the root element.
void Parser::ParseText(int32_t peChar, int32_t geChar) {
  ScanText(peChar, geChar);
  Element* text = factory_->CreateElement(nullptr, kElementText);
  text->SetText(string_);
  if (context_->declaration != nullptr)
    (void)context_->declaration->MatchChild(context_, text, this);
  context_->element->AddChild(text, nullptr);
}

// Turns the collected text into one raw child and empties the buffer. The loops below call it at
// the end of their construct and whenever the buffer is full, so a long text becomes several raw
// children in order, and a short or empty one a single child.
void Parser::FlushRaw(Element* parent, const char* name) {
  string_[stringLength_] = '\0';
  Element* raw = factory_->CreateElement(name, kElementRaw);
  raw->SetText(string_);
  parent->AddChild(raw, nullptr);
  stringLength_ = 0;
}

void Parser::ParseProcessingInstruction() {
  ScanName("element tag");
  Element* instruction = factory_->CreateElement(currentName_.GetText(), kElementProcessing);
  // Added without MatchChild, as in ParseComment: XML allows instructions and comments between any
  // children, so they do not advance the content model.
  context_->element->AddChild(instruction, nullptr);
  stringLength_ = 0;
  while (current_ != -1) {
    // A "?" that does not end the instruction is kept, and the character after it is examined
    // afresh in the next round. So of two question marks before the closing bracket the first
    // becomes text and the second ends the instruction.
    if (current_ == '?') {
      NextChar();
      if (current_ == '>') {
        FlushRaw(instruction, nullptr);
        break;
      }
      (void)AppendString('?', false);
    } else {
      (void)AppendString(current_, reader_->utf16);
      NextChar();
    }
    if (stringLength_ >= kBufferSize) FlushRaw(instruction, nullptr);
  }
  Expect(kTokTagEnd, "PI end");
}

void Parser::ParseComment() {
  Element* comment = factory_->CreateElement(kCommentTag, kElementComment);
  context_->element->AddChild(comment, nullptr);
  stringLength_ = 0;
  while (current_ != -1) {
    // With three dashes before the closing bracket, the third is pushed back and the first becomes
    // text; the next round then finds two dashes and the bracket, and the comment's text ends in
    // one dash.
    if (current_ == '-') {
      NextChar();
      if (current_ == '-') {
        NextChar();
        if (current_ == '>') {
          FlushRaw(comment, nullptr);
          break;
        }
        // Not the end: the character after "--" is read again after the
        // second "-", so the text keeps every dash.
        (void)reader_->PushBack(current_);
        current_ = '-';
      }
      (void)AppendString('-', false);
    } else {
      (void)AppendString(current_, reader_->utf16);
      NextChar();
    }
    if (stringLength_ >= kBufferSize) FlushRaw(comment, nullptr);
  }
  Expect(kTokTagEnd, "comment end");
}

void Parser::ParseCData() {
  stringLength_ = 0;
  while (current_ != -1) {
    // The pieces become children of the open element itself, tagged kCdataTag, with no element
    // around them. A single "]" is kept as text, and the character after it is examined in the
    // next round.
    if (current_ == ']') {
      NextChar();
      if (current_ == ']') {
        NextChar();
        FlushRaw(context_->element, kCdataTag);
        break;
      }
      (void)AppendString(']', false);
    } else {
      (void)AppendString(current_, reader_->utf16);
      NextChar();
    }
    if (stringLength_ >= kBufferSize) FlushRaw(context_->element, kCdataTag);
  }
  Expect(kTokTagEnd, "CDATA end");
}

// Empties contexts_ without restoring context_, so it is for use after parsing has stopped; a
// second call prints the current element alone. Without an exception the place is given as 0,0 and
// the message is empty.
void Parser::PrintError(const ParseException* exception, OutputStreamC* out) {
  std::string text = "Error: Parsing(";
  text += std::to_string(exception != nullptr ? exception->line : 0);
  text += ',';
  text += std::to_string(exception != nullptr ? exception->column : 0);
  text += ")\nContext: ";
  while (contexts_.GetCount() > 0) {
    auto* saved = reinterpret_cast<Context*>(contexts_.Pop());
    text += " - <";
    text += saved->element != nullptr ? saved->element->GetTagName() : "";
    text += '>';
  }
  if (context_ != nullptr) {
    text += " - <";
    text += context_->element != nullptr ? context_->element->GetTagName() : "";
    text += '>';
  }
  text += '\n';
  text += exception != nullptr && exception->message != nullptr ? exception->message : "";
  text += '\n';
  WriteText(out, text);
}

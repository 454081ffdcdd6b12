// Element declarations, attribute definitions, notations and the element
// factory of the validating parser.
#include "xml/dtd/ElementDecl.h"

#include <cstring>
#include <vector>

#include "platform/streams/OutputStreamC.h"
#include "xml/dtd/ContentModel.h"
#include "xml/dtd/Document.h"
#include "xml/dtd/ElementImpl.h"
#include "xml/dtd/Parser.h"
#include "xml/dtd/ParserMessages.h"
#include "xml/dtd/TrackedAlloc.h"

namespace {

// The writer's word of each type.
constexpr const char* kTypeWords[] = {
    "",          " ID",      " IDREF",    " IDREFS",       " ENTITY",
    " ENTITIES", " NMTOKEN", " NMTOKENS", " NOTATION ( )", " ( )"};

// A tracked array holding copies of names.
Name* CopyNames(const std::vector<Name>& names) {
  // The caller's vector ends with its function while the definition lives on, so the names move to
  // an array of their own. Tracking it under its own kind leaves its release to the bulk free.
  auto* array = new Name[names.size()];
  TrackAllocation(array, kTrackNameArray);
  for (size_t i = 0; i < names.size(); ++i) array[i] = names[i];
  return array;
}

}  // namespace

void WriteSpaces(std::string* out, int32_t count) {
  // A zero or negative count adds nothing; without the test, -1 would turn into a huge size_t.
  if (count > 0) out->append(static_cast<size_t>(count), ' ');
}

void WriteText(OutputStreamC* out, const std::string& text) {
  if (out == nullptr || text.empty()) return;
  (void)out->write(text.data(), static_cast<int32_t>(text.size()));
}

// --- AttDef ----------------------------------------------------------------

AttDef::AttDef(const Name& name, uint8_t type) : name_(name), type_(type) {}

// The values array is kept as passed, not copied, so it must live as long as the definition.
AttDef::AttDef(const Name& name, uint8_t type, Name* values, int32_t count)
    : name_(name), type_(type), values_(values), valueCount_(count) {}

AttDef::AttDef(const Name& name, uint8_t type, const char* defaultValue, uint8_t defaultKind)
    : name_(name),
      type_(type),
      defaultKind_(defaultKind),
      defaultValue_(TrackedStrDup(defaultValue)) {}

AttDef::AttDef(const Name& name, uint8_t type, const char* defaultValue, uint8_t defaultKind,
               Name* values, int32_t count)
    : name_(name),
      type_(type),
      defaultKind_(defaultKind),
      defaultValue_(TrackedStrDup(defaultValue)),
      values_(values),
      valueCount_(count) {}

void AttDef::SetDefaultValue(const char* value) { defaultValue_ = TrackedStrDup(value); }

// For definitions made without tracking, whose strings nothing else frees. Calling it on a tracked
// definition would free the same memory twice. Each value's text is read from the array, so the
// array goes last.
void AttDef::ReleaseBuiltIn() {
  ::operator delete(const_cast<char*>(name_.GetText()));
  ::operator delete(defaultValue_);
  for (int32_t i = 0; i < valueCount_; ++i) {
    ::operator delete(const_cast<char*>(values_[i].GetText()));
  }
  delete[] values_;
}

// Each path first asks for the opening quote, then scans according to the declared type. The
// result is a tracked copy, so it does not depend on the parser's buffers as scanning moves on.
const char* AttDef::ParseValue(Element* element, Parser* parser) {
  parser->Expect(kTokQuote, "string");
  switch (type_) {
    case kAttCdata:
      parser->ScanString(parser->QuoteChar(), '&', '&', '<');
      return TrackedStrDup(parser->CurrentString());
    case kAttId: {
      // Raise and Lower form a pair around this one token. A return added between them would leave
      // the parser's setting raised for what follows.
      parser->RaiseCasePreserving();
      parser->Expect(kTokName, "ID");
      parser->LowerCasePreserving();
      const char* value = TrackedStrDup(parser->CurrentName().GetText());
      Name id;
      id.Borrow(value);
      parser->Expect(kTokQuote, "string");
      Document* document = parser->GetDocument();
      // The lookup must come before RegisterId, or the element would find itself and every ID
      // would be reported as used. For a real duplicate the error is reported and RegisterId keeps
      // the first holder.
      Element* holder = document->FindId(id);
      if (holder != nullptr) parser->ReportIdUsed(name_.GetText(), holder->GetTagName());
      document->RegisterId(id, element);
      return value;
    }
    case kAttIdref:
    case kAttIdrefs:
    case kAttEntity:
    case kAttEntities:
    case kAttNmtoken:
    case kAttNmtokens: {
      // Name tokens may start with a digit, as in "12pt", while IDREF and ENTITY values must be
      // names. Tokens refer to nothing, so their names are not collected and the checking loop
      // below has no work.
      const bool tokens = type_ == kAttNmtoken || type_ == kAttNmtokens;
      if (tokens) {
        parser->RaiseLeadingDigit();
      } else {
        parser->RaiseCasePreserving();
      }
      std::vector<Name> names;
      const int32_t count = parser->ScanNameList(tokens ? nullptr : &names, 0);
      if (tokens) {
        parser->LowerLeadingDigit();
      } else {
        parser->LowerCasePreserving();
      }
      Document* document = parser->GetDocument();
      // Going backwards makes the first name the last one handled. For IDREFS "a b", b is added
      // and then a, so the list starts with a and CheckIdrefs meets a first; for ENTITIES the
      // first unknown name leaves the last error.
      for (int32_t i = static_cast<int32_t>(names.size()) - 1; i >= 0; --i) {
        const Name& name = names[static_cast<size_t>(i)];
        if (type_ == kAttIdref || type_ == kAttIdrefs) {
          // The ID may still come later in the document.
          if (document->FindId(name) == nullptr) {
            document->AddIdrefCheck(name, parser->PrepareIdrefError());
          }
        } else if (document->FindEntity(name) == nullptr) {
          parser->Error(dtd_msg::kEntityNotFound, name.GetText());
        }
      }
      (void)count;
      return TrackedStrDup(parser->NameBuffer());
    }
    case kAttNotation:
    case kAttEnumeration:
    default: {
      parser->Expect(kTokName, "name");
      const char* value = TrackedStrDup(parser->CurrentName().GetText());
      parser->Expect(kTokQuote, "string");
      bool declared = false;
      // With no allowed values the loop never runs, so any value is a mismatch. The mismatch is
      // only reported: the value is still returned and ends up on the element.
      for (int32_t i = valueCount_ - 1; i >= 0 && !declared; --i) {
        declared = values_[i].EqualsText(value);
      }
      if (!declared) parser->Error(dtd_msg::kAttributeMismatch, value);
      return value;
    }
  }
}

// The type is capped at kAttEnumeration before it indexes kTypeWords, so a larger number cannot
// read past the table.
void AttDef::Write(std::string* out) const {
  *out += name_.GetText() != nullptr ? name_.GetText() : "";
  *out += kTypeWords[type_ <= kAttEnumeration ? type_ : static_cast<uint8_t>(kAttEnumeration)];
  switch (defaultKind_) {
    case kAttRequired:
      *out += " #REQUIRED";
      break;
    case kAttImplied:
      *out += " #IMPLIED";
      break;
    case kAttFixed:
      *out += " #FIXED";
      // A #FIXED definition can lack its value, since ParseAttDefs reports the gap but keeps the
      // definition; then only the keyword is written.
      if (defaultValue_ != nullptr) {
        *out += " '";
        *out += defaultValue_;
        *out += '\'';
      }
      break;
    default:
      break;
  }
}

// --- ElementDecl -------------------------------------------------------------

ElementDecl::ElementDecl(const Name& name) : name_(name) {}

void ElementDecl::ReleaseBuiltIn() {
  // The walk uses attDefs_ because it also holds repeated definitions that firstAttDefs_ refused.
  // Each definition is thus deleted once, and both containers are then emptied of the dead
  // pointers.
  for (stl_ListNodeC* node = attDefs_.GetHead(); node != nullptr; node = node->next) {
    auto* definition = reinterpret_cast<AttDef*>(node->value);
    definition->ReleaseBuiltIn();
    delete definition;
  }
  attDefs_.RemoveAll();
  firstAttDefs_.RemoveAll();
  ::operator delete(const_cast<char*>(name_.GetText()));
}

void ElementDecl::ParseContentSpec(Parser* parser) {
  model_ = TrackedNew<ContentModel>(kTrackContentModel);
  parser->ExpectKeyword(0, "EMPTY|...");
  // The end-of-input test matters as much as the tag end: without it, a declaration cut short
  // would never leave the loop.
  while (parser->Token() != kTokTagEnd && parser->Token() != kTokEnd) {
    const int32_t token = parser->Token();
    if (token == kTokEmpty || token == kTokAny || token == '(') {
      // Each content model makes a model of its own; the last one counts.
      if (model_->GetType() != ContentModel::kUndeclared) {
        model_ = TrackedNew<ContentModel>(kTrackContentModel);
      }
    }
    if (token == kTokEmpty) {
      model_->SetType(ContentModel::kEmpty);
      parser->ExpectKeyword(0, "EMPTY|...");
    } else if (token == kTokAny) {
      model_->SetType(ContentModel::kAny);
      parser->ExpectKeyword(0, "EMPTY|...");
    } else if (token == '(') {
      model_->SetType(ContentModel::kGroup);
      // No token is read here after the call, so BuildAutomaton has to move the parser past the
      // group before the loop tests the token again.
      model_->BuildAutomaton(parser, name_.GetText());
    } else {
      parser->Error(dtd_msg::kUnknownDeclToken, token, token & 0xFF);
      // The rest of the declaration is passed over: the recovery returns at
      // its end.
      parser->SkipToDeclarationEnd();
      break;
    }
  }
}

void ElementDecl::ParseAttDefs(Parser* parser) {
  parser->NextToken();
  std::vector<Name> names;
  // Each turn reads one definition: name, type, then default. The first token that is not a name
  // ends the list and is left current for the caller.
  while (parser->Token() == kTokName) {
    // Taken as a copy because the parser reads further tokens, which may be names too, before the
    // definition is made.
    const Name name = parser->CurrentName();
    parser->ExpectKeyword(0, "Attdef");
    AttDef* definition = nullptr;
    const int32_t token = parser->Token();
    switch (token) {
      case kTokCdataType:
      case kTokId:
      case kTokIdref:
      case kTokIdrefs:
      case kTokEntity:
      case kTokEntities:
      case kTokNmtoken:
      case kTokNmtokens: {
        static constexpr int32_t kTypeTokens[] = {kTokCdataType, kTokId,      kTokIdref,
                                                  kTokIdrefs,    kTokEntity,  kTokEntities,
                                                  kTokNmtoken,   kTokNmtokens};
        // The index found is the type number itself, so the table must keep the order of the kAtt
        // values: kTokIdrefs stands at index 3 and gives type 3, written as " IDREFS". The search
        // has no bound and relies on the case labels above naming the same tokens.
        uint8_t type = 0;
        while (kTypeTokens[type] != token) ++type;
        definition = TrackedNew<AttDef>(kTrackAttDef, name, type);
        break;
      }
      case kTokNotation: {
        parser->Expect('(', "(");
        const int32_t count = parser->ScanNameList(&names, '|');
        Document* document = parser->GetDocument();
        // Notations must be declared before the attribute that uses them. A missing one is
        // reported, but the definition is still made with all its names.
        for (int32_t i = count - 1; i >= 0; --i) {
          const Name& notation = names[static_cast<size_t>(i)];
          if (document->FindNotation(notation) == nullptr) {
            parser->Error(dtd_msg::kNotationNotDeclared, notation.GetText());
          }
        }
        if (parser->Token() != ')') parser->Error(dtd_msg::kExpectedParen);
        definition = TrackedNew<AttDef>(kTrackAttDef, name, kAttNotation, CopyNames(names), count);
        break;
      }
      case '(': {
        // Enumerated values are name tokens, so (1|2) is legal; the notation names above must be
        // proper names and go without this setting.
        parser->RaiseLeadingDigit();
        const int32_t count = parser->ScanNameList(&names, '|');
        parser->LowerLeadingDigit();
        if (parser->Token() != ')') parser->Error(dtd_msg::kExpectedParen);
        definition =
            TrackedNew<AttDef>(kTrackAttDef, name, kAttEnumeration, CopyNames(names), count);
        break;
      }
      default:
        // No definition to attach the rest to: the declaration is skipped.
        parser->Error(dtd_msg::kUnknownAttlistToken, token);
        parser->SkipToDeclarationEnd();
        // Definitions attached in earlier turns stay; this one and those after it in the
        // declaration are lost.
        return;
    }
    // Each type branch stops on its last token, the keyword or the closing parenthesis, so one
    // step here serves them all.
    parser->NextToken();
    if (parser->Token() == '#') {
      parser->ExpectKeyword(0, "attribute default");
      switch (parser->Token()) {
        case kTokRequired:
          definition->SetDefaultKind(kAttRequired);
          parser->NextToken();
          break;
        case kTokImplied:
          definition->SetDefaultKind(kAttImplied);
          parser->NextToken();
          break;
        case kTokFixed:
          definition->SetDefaultKind(kAttFixed);
          parser->NextToken();
          break;
        default:
          // An unknown word leaves the kind unchanged and the token current, for the default test
          // below to deal with.
          break;
      }
    }
    const uint8_t kind = definition->GetDefaultKind();
    // #REQUIRED and #IMPLIED carry no value, so only the other two kinds look for a quoted string.
    // If it is missing, the error is reported and the definition is still added.
    if (kind == kAttDefaultValue || kind == kAttFixed) {
      if (parser->Token() == kTokQuote) {
        parser->ScanString(parser->QuoteChar(), '&', '&', '<');
        definition->SetDefaultValue(parser->CurrentString());
        parser->NextToken();
      } else {
        parser->Error(dtd_msg::kExpectedDefault, name.GetText());
      }
    }
    AddAttDef(definition);
  }
}

// Two containers serve two needs: attDefs_ keeps all definitions in order for writing and release,
// while firstAttDefs_ finds one by name.
void ElementDecl::AddAttDef(AttDef* definition) {
  (void)attDefs_.Append(reinterpret_cast<stl_WordT>(definition));
  // A later definition of a name already defined is refused here: the first
  // one wins.
  (void)firstAttDefs_.Add(&definition->GetName(), reinterpret_cast<stl_WordT>(definition));
}

AttDef* ElementDecl::FindAttDef(const Name& name) const {
  return reinterpret_cast<AttDef*>(firstAttDefs_.Lookup(name));
}

void ElementDecl::StartContent(Context* context, Parser* /*parser*/) {
  // Ties the open element to its declaration, whether or not there is a content model.
  context->declaration = this;
  if (model_ != nullptr) {
    model_->Start(context);
  } else {
    context->state = 0;
    // With no model nothing is required, so the element may end at once, even without children.
    context->mayEnd = true;
  }
}

// Without a model any child is accepted with 1; otherwise the model decides, given the element's
// name along with the child.
uint8_t ElementDecl::MatchChild(Context* context, Element* child, Parser* parser) {
  if (model_ == nullptr) {
    // A declaration without content model (the built-in one).
    context->mayEnd = true;
    return 1;
  }
  return model_->MatchChild(context, child, parser, name_.GetText());
}

void ElementDecl::ParseAttribute(Element* element, const Name& name, Parser* parser) {
  AttDef* definition = FindAttDef(name);
  if (definition == nullptr) {
    parser->Error(dtd_msg::kIllegalAttribute, name.GetText());
    // The value is passed over, so the rest of the tag still reads.
    parser->Expect(kTokQuote, "string");
    // Expect may have met something other than a quote, and then there is no string to skip. The
    // text is thrown away, so kNoChar replaces the '&' and '<' that ParseValue passes.
    if (parser->Token() == kTokQuote)
      parser->ScanString(parser->QuoteChar(), kNoChar, kNoChar, kNoChar);
    return;
  }
  // An ID is registered to the element while its value is parsed, before the attribute itself is
  // set.
  const char* value = definition->ParseValue(element, parser);
  (void)element->SetAttribute(name.GetText(), value);
}

// The first line gets no indent because the caller has already written it, as Document::WriteDtd
// does. Later lines indent themselves: with indent 2, "<!ATTLIST" follows 2 spaces and each
// attribute 6.
void ElementDecl::Write(std::string* out, int32_t indent) const {
  *out += "<!ELEMENT ";
  *out += name_.GetText() != nullptr ? name_.GetText() : "";
  *out += ' ';
  if (model_ != nullptr) model_->Write(out);
  *out += ">\n";
  if (attDefs_.GetCount() == 0) return;
  WriteSpaces(out, indent);
  *out += "<!ATTLIST ";
  *out += name_.GetText() != nullptr ? name_.GetText() : "";
  *out += ' ';
  for (stl_ListNodeC* node = attDefs_.GetHead(); node != nullptr; node = node->next) {
    *out += '\n';
    WriteSpaces(out, indent + 4);
    reinterpret_cast<const AttDef*>(node->value)->Write(out);
  }
  *out += ">\n";
}

void ElementDecl::Write(OutputStreamC* out, int32_t indent) const {
  // The whole declaration is gathered in one string, so the stream gets a single write.
  std::string text;
  Write(&text, indent);
  WriteText(out, text);
}

// --- Notation and the factory ----------------------------------------------

void Notation::SetExternalId(const char* text) { externalId_ = TrackedStrDup(text); }

Element* ElementFactoryImpl::CreateElement(const char* name, int32_t type) {
  // A null name selects the constructor that takes only a type. Both forms are tracked, so callers
  // must not delete the element.
  if (name != nullptr) return TrackedNew<ElementImpl>(kTrackElementImpl, name, type);
  return TrackedNew<ElementImpl>(kTrackElementImpl, type);
}

// The element tree of the validating parser.
#include "xml/dtd/ElementImpl.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/stl/stl_Iterators.h"
#include "xml/dtd/TrackedAlloc.h"

namespace {

// An ASCII upper-cased copy of a name, for the look-ups by text.
std::string UpperCased(const char* name) {
  // A null name becomes the empty text, so the look-ups never receive a null pointer from here.
  std::string upper = name != nullptr ? name : "";
  for (char& c : upper) {
    // Only the bytes a to z change; a byte of a multi-byte character is left as it is, and the
    // result does not depend on the locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

// The flag is never cleared, and Reset does nothing, so a second walk over the same wrapper yields
// nothing.
void* EnumWrapper::Next() {
  if (handedOut_) return nullptr;
  handedOut_ = true;
  return item_;
}

void* ElementVectorEnum::Next() {
  if (cursor_ == nullptr) return nullptr;
  void* item = reinterpret_cast<void*>(cursor_->value);
  // The cursor moves on before the item is handed out, so the caller may remove the returned child
  // from the list during the walk.
  cursor_ = cursor_->next;
  return item;
}

void* NameToValueEnum::Next() {
  if (cursor_ == nullptr) return nullptr;
  const auto* key = reinterpret_cast<const Name*>(cursor_->key);
  const auto* value = reinterpret_cast<const char*>(cursor_->value);
  cursor_ = cursor_->next;
  // The record holds its own copies of name and value, so a later Set on the map does not change
  // an Attribute already handed out.
  return TrackedNew<Attribute>(kTrackAttribute, key->GetText(), value);
}

Attribute::Attribute(const char* name, const char* value)
    : name_(NewName(name)), value_(TrackedStrDup(value)) {}

Attributes::~Attributes() { map_.RemoveAll(); }

const char* Attributes::Get(const char* name) const {
  return reinterpret_cast<const char*>(map_.LookupText(name));
}

const char* Attributes::Set(const char* name, const char* value) {
  // A null value is stored as the empty text: the map refuses the value 0, and a null from Get has
  // to keep meaning "absent".
  char* copy = TrackedStrDup(value != nullptr ? value : "");
  stl_ListNodeC* node = map_.FindText(name);
  if (node != nullptr) {
    const char* previous = reinterpret_cast<const char*>(node->value);
    // Only the node's value changes; the key stays. The previous text is not freed, so the
    // returned pointer holds until the bulk free.
    node->value = reinterpret_cast<stl_WordT>(copy);
    return previous;
  }
  (void)map_.Add(NewName(name), reinterpret_cast<stl_WordT>(copy));
  return nullptr;
}

void Attributes::Remove(const char* name) {
  Name probe;
  // The probe lives only for this call, so it borrows the text and saves a tracked copy.
  probe.Borrow(name);
  map_.Remove(reinterpret_cast<stl_WordT>(&probe));
}

Enumeration* Attributes::Enumerate() {
  // One enumeration serves the whole map: a second call resets the cursor of a walk still in
  // progress.
  if (enum_ == nullptr) enum_ = TrackedNew<NameToValueEnum>(kTrackNameToValueEnum, &map_);
  enum_->Reset();
  return enum_;
}

ElementImpl::ElementImpl(int32_t type) : type_(type) {}

ElementImpl::ElementImpl(const char* name, int32_t type) : tag_(name), type_(type) {}

const char* ElementImpl::GetTagName() { return tag_.GetText() != nullptr ? tag_.GetText() : ""; }

char* ElementImpl::GetText() {
  if (type_ == kElementText || type_ == kElementRaw) {
    return TrackedStrDup(text_ != nullptr ? text_ : "");
  }
  if (children_.GetCount() == 0) return TrackedStrDup("");
  std::string joined;
  for (stl_ListNodeC* node = children_.GetHead(); node != nullptr; node = node->next) {
    auto* child = reinterpret_cast<Element*>(node->value);
    const char* text = child->GetText();
    // The space depends on the text so far, not on the child's own text: "a", "" and "b" give "a",
    // two spaces and "b", while "" and "b" give just "b".
    if (!joined.empty()) joined += ' ';
    if (text != nullptr) joined += text;
  }
  // Children without any text give null, unlike an element with no children, which gives the empty
  // text above.
  if (joined.empty()) return nullptr;
  return TrackedStrDup(joined.data(), joined.size());
}

void ElementImpl::SetText(const char* text) {
  if (type_ == kElementText || type_ == kElementRaw) text_ = TrackedStrDup(text);
}

Enumeration* ElementImpl::GetChildren() {
  if (childEnum_ == nullptr) {
    childEnum_ = TrackedNew<ElementVectorEnum>(kTrackElementVectorEnum, &children_);
  }
  // As with attributes, all callers share this one cursor, so nested walks over the same element
  // disturb each other.
  childEnum_->Reset();
  return childEnum_;
}

void ElementImpl::AddChild(Element* child, Element* reference) {
  if (child == nullptr) return;
  const auto word = reinterpret_cast<stl_WordT>(child);
  if (reference == nullptr) {
    (void)children_.Append(word);
  } else if (reference == this) {
    stl_iterator first(&children_);
    (void)children_.InsertBefore(first, word);
  } else {
    stl_iterator at(&children_);
    while (!at.AtEnd() && at.Get() != reinterpret_cast<stl_WordT>(reference)) at.Next();
    // Steps past the reference, because the insert goes before the iterator: with children A, B, C
    // and reference A it stops at B, giving A, new, B, C. An unknown reference leaves it at the
    // end, which appends.
    if (!at.AtEnd()) at.Next();
    (void)children_.InsertBefore(at, word);
  }
  child->SetParent(this);
}

void ElementImpl::RemoveChild(Element* child) {
  if (child == nullptr) return;
  child->SetParent(nullptr);
  children_.Remove(reinterpret_cast<stl_WordT>(child));
}

Attributes* ElementImpl::EnsureAttributes() {
  if (attributes_ == nullptr) attributes_ = TrackedNew<Attributes>(kTrackAttributes);
  return attributes_;
}

// Makes the map even for an element without attributes, so the caller gets an empty enumeration
// and not null.
Enumeration* ElementImpl::GetAttributes() { return EnsureAttributes()->Enumerate(); }

int32_t ElementImpl::GetAttributeCount() {
  return attributes_ != nullptr ? attributes_->Count() : 0;
}

const char* ElementImpl::GetAttribute(const char* name) {
  return attributes_ != nullptr ? attributes_->Get(UpperCased(name).c_str()) : nullptr;
}

const char* ElementImpl::SetAttribute(const char* name, const char* value) {
  return EnsureAttributes()->Set(UpperCased(name).c_str(), value);
}

void ElementImpl::RemoveAttribute(const char* name) {
  if (attributes_ != nullptr) attributes_->Remove(name);
}

const char* ElementImpl::GetAttribute(const Name& name) {
  return attributes_ != nullptr ? attributes_->Get(name.GetText()) : nullptr;
}

const char* ElementImpl::SetAttribute(const Name& name, const char* value) {
  return EnsureAttributes()->Set(name.GetText(), value);
}

char* ElementImpl::ToString(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return buffer;
  std::snprintf(buffer, size, "ElementImpl[tag=%s,type=%d,text=%s]",
                tag_.GetText() != nullptr ? tag_.GetText() : "null", type_,
                text_ != nullptr ? text_ : "null");
  return buffer;
}

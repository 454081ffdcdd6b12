// Entity edits over the inventory's own entity class.
#include "tracker/wmi/TrkEntityEdit.h"

#include <new>

#include "common/refcount/RefPtrM.h"

namespace {

// Searches and rearranges the inventory's entity tree through parent and sibling links. Property
// lookup is a child search with two fixed names, built once on first use, and that search compares
// attributes through the null-tolerant reader. Found children are borrowed pointers; moving and
// dropping change which parent holds the reference.
const StringC& PropertyElement() {
  static const StringC name("Property", "ascii");
  return name;
}

const StringC& NameAttribute() {
  static const StringC name("Name", "ascii");
  return name;
}

}  // namespace

// A missing attribute and an empty one both read as empty text, so a child search for an empty
// value also matches children lacking the attribute.
StringC TrkAttribute(TrkInventoryEntityC* entity, const StringC& name) {
  StringC value;
  if (entity != nullptr) (void)entity->GetAttribute(name, &value);
  return value;
}

TrkInventoryEntityC* TrkFindChild(TrkInventoryEntityC* parent, const StringC& element,
                                  const StringC& attribute, const StringC& value,
                                  TrkInventoryEntityC* after) {
  if (parent == nullptr) return nullptr;
  // Passing the previous match as `after` resumes behind it, which lets a caller walk duplicates.
  TrkInventoryEntityC* child = after != nullptr ? after->NextSibling() : parent->FirstChild();
  for (; child != nullptr; child = child->NextSibling()) {
    if (child->Name() == element && TrkAttribute(child, attribute) == value) return child;
  }
  return nullptr;
}

TrkInventoryEntityC* TrkFindProperty(TrkInventoryEntityC* entity, const StringC& name) {
  return TrkFindChild(entity, PropertyElement(), NameAttribute(), name);
}

void TrkMoveEntity(TrkInventoryEntityC* child, TrkInventoryEntityC* to,
                   TrkInventoryEntityC* after) {
  if (child == nullptr || to == nullptr) return;
  // Held while it belongs to neither parent.
  const RefPtrM<TrkInventoryEntityC> held(child);
  if (TrkInventoryEntityC* parent = child->Parent())
    (void)parent->RemoveEntity(static_cast<KVXWYTInventoryEntityI*>(child));
  (void)to->AddEntity(child, after);
}

// Unless the caller holds its own reference, the pointer must not be used afterwards.
void TrkDropEntity(TrkInventoryEntityC* child) {
  if (child == nullptr) return;
  if (TrkInventoryEntityC* parent = child->Parent())
    (void)parent->RemoveEntity(static_cast<KVXWYTInventoryEntityI*>(child));
}

RefPtrM<TrkInventoryEntityC> TrkNewEntity(const StringC& name) {
  return RefPtrM<TrkInventoryEntityC>(new (std::nothrow)
                                          TrkInventoryEntityC(name, nullptr, nullptr, 0));
}

// Helpers of the inventory tests: entities built from short tables, and
// their reference counts.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "common/refcount/RefPtrM.h"
#include "tracker/inventory/TrkInventoryC.h"

namespace trktest {

inline StringC S(const char* text) { return StringC(text, "utf8"); }

using AttrsT = std::initializer_list<std::pair<const char*, const char*>>;

// A detached entity with one reference (the pointer's).
inline RefPtrM<TrkInventoryEntityC> Make(const char* name, AttrsT attributes = {}) {
  RefPtrM<TrkInventoryEntityC> entity(new TrkInventoryEntityC(S(name), nullptr, nullptr, 0));
  for (const auto& [attribute, value] : attributes) {
    (void)entity->SetAttribute(S(attribute), S(value));
  }
  return entity;
}

// A new child of parent; the parent's list holds the only reference.
inline TrkInventoryEntityC* AddTo(KVXWYTInventoryEntityI* parent, const char* name,
                                  AttrsT attributes = {}) {
  RefPtrM<TrkInventoryEntityC> child = Make(name, attributes);
  (void)parent->AddEntity(child.Get(), nullptr);
  return child.Get();
}

inline uint32_t RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

inline std::string Attr(KVXWYTInventoryEntityI* entity, const char* name) {
  StringC value;
  (void)entity->GetAttribute(S(name), &value);
  return value.ToStdString();
}

inline std::string NameOf(TrkInventoryEntityC* entity) { return entity->Name().ToStdString(); }

// The names of the children, joined by blanks.
inline std::string ChildNames(TrkInventoryEntityC* parent) {
  std::string out;
  for (TrkInventoryEntityC* child = parent->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    if (!out.empty()) out += ' ';
    out += NameOf(child);
  }
  return out;
}

// name=value pairs in order, joined by blanks.
inline std::string AttributeList(TrkInventoryEntityC* entity) {
  std::string out;
  const auto& attributes = entity->Attributes();
  for (uint32_t i = 0; i < attributes.Count(); ++i) {
    if (!out.empty()) out += ' ';
    out += attributes.AttributeAt(i)->GetName().ToStdString() + "=" +
           attributes.AttributeAt(i)->GetValue().ToStdString();
  }
  return out;
}

// name(attributes){children}
inline std::string Describe(TrkInventoryEntityC* entity) {
  std::string out = NameOf(entity) + "(" + AttributeList(entity) + ")";
  if (entity->FirstChild() != nullptr) {
    out += "{";
    for (TrkInventoryEntityC* child = entity->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
      out += Describe(child);
    }
    out += "}";
  }
  return out;
}

}  // namespace trktest

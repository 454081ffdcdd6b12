// What every element class of a package description shares: its child
// container, the build from the validating parser's element, and the
// small readers of names, texts and numbers.
//
// An element is built once, from the parser's element, and copies every
// text it keeps: the parser's tree is freed when the load returns. Element
// and attribute names are matched without regard to ASCII case; an element
// child that is not listed where it stands is skipped with its subtree.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "packages/describe/osd_BaseC.h"

class Element;

// An owned text; no value when absent.
using osd_TextT = std::optional<std::string>;

namespace osd {

// Equal ignoring ASCII case; false when either is null.
bool SameName(const char* a, const char* b);
bool NameIsOneOf(const char* name, std::initializer_list<const char*> names);
// The element children of element, in document order (texts, comments and
// processing instructions left out).
std::vector<Element*> ElementChildren(Element* element);
// The element's tag name (the empty text without one).
const char* TagOf(Element* element);
// The attributes of element (name, value), in the parser's order; the
// texts live as long as the parser's tree.
std::vector<std::pair<const char*, const char*>> AttributesOf(Element* element);
// The text of element: its text children (character data and CDATA
// sections) joined by single blanks; the empty text without any child;
// absent when the children give no text.
osd_TextT TextOf(Element* element);
// The value of the attribute name through the parser's look-up by name.
osd_TextT AttributeOf(Element* element, const char* name);
// The number text starts with, read as the C library's atol reads it
// (leading blanks, a sign, digits up to the first other character, 0
// without any), held to 32 bits; -1 for a negative number or no text, so
// a negative value counts as absent.
int32_t NumberOf(const osd_TextT& text);
// "true" ignoring case.
bool IsTrue(const char* value);
// The getter convention: *out receives the text or null; true when present.
bool Give(const osd_TextT& text, const char** out);
bool GiveNumber(int32_t number, int32_t* out);

}  // namespace osd

template <typename InterfaceT>
class osd_ElementM : public InterfaceT {
 public:
  void Begin(osd_IteratorC* out) const override { children_.Begin(out); }
  void End(osd_IteratorC* out) const override { children_.End(out); }
  const osd_BaseC& Children() const { return children_; }

 protected:
  // Reads element: the first pass takes the value children (a later one of
  // a name replaces an earlier one) and counts the object children, the
  // container is sized to that count, the second pass makes the object
  // children in document order, then the attributes are read in the
  // parser's order.
  void Build(Element* element) {
    std::vector<Element*> objects;
    for (Element* child : osd::ElementChildren(element)) {
      const char* tag = osd::TagOf(child);
      if (ReadValueChild(tag, child)) continue;
      if (AcceptsChild(tag)) objects.push_back(child);
    }
    if (!objects.empty()) {
      children_.SetCount(static_cast<int32_t>(objects.size()));
      int32_t index = 0;
      for (Element* child : objects)
        children_.SetAt(index++, CreateChild(osd::TagOf(child), child));
    }
    ReadAttributes(element);
  }
  // Every attribute in the parser's order; a repeated name's last value
  // wins, as each replaces what the earlier one set.
  void ReadAttributes(Element* element) {
    for (const auto& [name, value] : osd::AttributesOf(element)) ReadAttribute(name, value);
  }
  // A value child of that name: read it and answer true.
  virtual bool ReadValueChild(const char*, Element*) { return false; }
  virtual bool AcceptsChild(const char*) const { return false; }
  // The object of an accepted child (owned by the caller).
  virtual osd_BaseI* CreateChild(const char*, Element*) { return nullptr; }
  virtual void ReadAttribute(const char*, const char*) {}

  bool HasChildOfType(std::initializer_list<const void*> typeIds) const {
    for (int32_t i = 0; i < children_.GetCount(); ++i) {
      const osd_BaseI* child = children_.GetAt(i);
      if (child == nullptr) continue;
      for (const void* id : typeIds) {
        if (child->GetTypeId() == id) return true;
      }
    }
    return false;
  }

  osd_BaseC children_;
};

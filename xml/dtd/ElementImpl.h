// The element tree of the validating parser: the node interface Element,
// its implementation ElementImpl, the attribute map Attributes with its
// Attribute records, and the enumerations through which children and
// attributes are walked.
//
// Every object here is allocated through the tracked allocation
// (xml/dtd/TrackedAlloc.h) and released by the bulk free only; no object
// deletes another. Texts handed out (GetText, attribute values) are tracked
// copies that stay valid until the bulk free.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/stl/stl_VectorC.h"
#include "xml/dtd/Name.h"

// Element type codes.
constexpr int32_t kElementDocument = 0;
constexpr int32_t kElementElement = 1;
constexpr int32_t kElementText = 2;
// A processing instruction or the XML declaration.
constexpr int32_t kElementProcessing = 3;
// Markup starting with "<!", and the placeholder of the external subset.
constexpr int32_t kElementMarkup = 4;
constexpr int32_t kElementComment = 5;
// A piece of raw text: inside comments and processing instructions, and
// CDATA sections.
constexpr int32_t kElementRaw = 6;

// Slot order: destructor, Reset, HasMore, Next.
class Enumeration {
 public:
  virtual ~Enumeration() = default;
  virtual void Reset() = 0;
  virtual bool HasMore() = 0;
  // The next item (an Element for child enumerations, an Attribute for
  // attribute enumerations); null at the end.
  virtual void* Next() = 0;
};

class Element;

// One item, handed out once (kind 18).
class EnumWrapper : public Enumeration {
 public:
  explicit EnumWrapper(void* item) : item_(item) {}
  void Reset() override {}
  bool HasMore() override { return !handedOut_ && item_ != nullptr; }
  void* Next() override;

 private:
  void* item_;
  bool handedOut_ = false;
};

// A list of elements, not owned (kind 15).
class ElementVectorEnum : public Enumeration {
 public:
  explicit ElementVectorEnum(const stl_VectorC* list) : list_(list), cursor_(list->GetHead()) {}
  void Reset() override { cursor_ = list_->GetHead(); }
  bool HasMore() override { return cursor_ != nullptr; }
  void* Next() override;

 private:
  const stl_VectorC* list_;
  stl_ListNodeC* cursor_;
};

// A map of attribute values, not owned (kind 26); each Next makes a new
// Attribute.
class NameToValueEnum : public Enumeration {
 public:
  explicit NameToValueEnum(const map_NameKey* map) : map_(map), cursor_(map->GetHead()) {}
  void Reset() override { cursor_ = map_->GetHead(); }
  bool HasMore() override { return cursor_ != nullptr; }
  void* Next() override;

 private:
  const map_NameKey* map_;
  stl_ListNodeC* cursor_;
};

// One attribute handed out by an attribute enumeration (kind 1).
class Attribute {
 public:
  Attribute(const char* name, const char* value);
  virtual ~Attribute() = default;
  const char* GetName() const { return name_->GetText(); }
  const char* GetValue() const { return value_; }

 private:
  Name* name_;
  char* value_;
};

// Attribute name to tracked value text, enumerated in name order (kind 2).
class Attributes {
 public:
  Attributes() = default;
  // Empties the map (its nodes only).
  virtual ~Attributes();
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;

  const char* Get(const char* name) const;
  // Replaces the value of a present name (returning the previous one) or
  // inserts a copy of the name with a copy of value (returning null).
  const char* Set(const char* name, const char* value);
  // Removes the entry of that exact name.
  void Remove(const char* name);
  int32_t Count() const { return static_cast<int32_t>(map_.GetCount()); }
  Enumeration* Enumerate();

 private:
  map_NameKey map_;
  NameToValueEnum* enum_ = nullptr;
};

// The node interface, in slot order.
class Element {
 public:
  virtual ~Element() = default;
  virtual const char* GetTagName() = 0;
  virtual int32_t GetType() = 0;
  // A new tracked text (see ElementImpl).
  virtual char* GetText() = 0;
  virtual void SetText(const char* text) = 0;
  virtual Element* GetParent() = 0;
  virtual Enumeration* GetChildren() = 0;
  virtual int32_t GetChildCount() = 0;
  // Without reference: appended; with the element itself as reference:
  // first; after reference when it is a child, else appended.
  virtual void AddChild(Element* child, Element* reference) = 0;
  virtual void RemoveChild(Element* child) = 0;
  virtual Enumeration* GetAttributes() = 0;
  virtual int32_t GetAttributeCount() = 0;
  // The name is upper-cased (ASCII) first; null when absent.
  virtual const char* GetAttribute(const char* name) = 0;
  // The name is upper-cased first; the previous value, or null.
  virtual const char* SetAttribute(const char* name, const char* value) = 0;
  // The name exactly as passed.
  virtual void RemoveAttribute(const char* name) = 0;
  virtual void SetParent(Element* parent) = 0;
};

class ElementImpl : public Element {
 public:
  explicit ElementImpl(int32_t type);
  // Keeps a copy of name (no tag for null).
  ElementImpl(const char* name, int32_t type);
  // Releases the nodes of the child list only.
  ~ElementImpl() override = default;
  ElementImpl(const ElementImpl&) = delete;
  ElementImpl& operator=(const ElementImpl&) = delete;

  // The tag's text, or the empty text.
  const char* GetTagName() override;
  int32_t GetType() override { return type_; }
  // Text and raw elements: a copy of their text (the empty text without
  // one). Others: without children a copy of the empty text, else the texts
  // of all children in order, joined with a space before a child's text
  // whenever the text so far is not empty; null when that is empty.
  char* GetText() override;
  // Text and raw elements only.
  void SetText(const char* text) override;
  Element* GetParent() override { return parent_; }
  // The element's one children enumeration, reset.
  Enumeration* GetChildren() override;
  int32_t GetChildCount() override { return static_cast<int32_t>(children_.GetCount()); }
  void AddChild(Element* child, Element* reference) override;
  void RemoveChild(Element* child) override;
  Enumeration* GetAttributes() override;
  int32_t GetAttributeCount() override;
  const char* GetAttribute(const char* name) override;
  const char* SetAttribute(const char* name, const char* value) override;
  void RemoveAttribute(const char* name) override;
  void SetParent(Element* parent) override { parent_ = parent; }

  // The value of the attribute of exactly that name, or null.
  virtual const char* GetAttribute(const Name& name);
  // Sets the attribute of exactly that name to a copy of value; the
  // previous value or null.
  virtual const char* SetAttribute(const Name& name, const char* value);
  // "ElementImpl[tag=...,type=...,text=...]" into buffer, cut to size
  // bytes with its NUL; returns buffer.
  virtual char* ToString(char* buffer, size_t size);

  // The children in document order.
  const stl_VectorC& Children() const { return children_; }

 private:
  Attributes* EnsureAttributes();

  Name tag_;
  int32_t type_;
  char* text_ = nullptr;
  Element* parent_ = nullptr;
  stl_VectorC children_;
  // Made on first use.
  Attributes* attributes_ = nullptr;
  ElementVectorEnum* childEnum_ = nullptr;
};

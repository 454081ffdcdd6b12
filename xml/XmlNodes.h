// The reusable node classes of the generic XML tree.
//
// A concrete document class derives from XmlDocumentC, its element classes
// from XmlParentAndAttrsC (children and attributes), XmlChildAndAttrsC (a
// leaf with attributes) or XmlChildAndTextC (a leaf with text), and adds
// only GetName (and for a document GetPublicId and GetSystemId).
//
// Element classes without a text part accept exactly one space as text and
// discard it: the binder reduces the indentation between child elements to
// that one space, so indentation is accepted and real character data is
// refused (0xE0CC0007).
//
// Attributes are written in the order of a hash table of their names, not
// in the order they were set: the documents the agent writes have always
// had that order, so it is kept (XmlAttributeMapC).
#pragma once

#include <cstdint>
#include <utility>

#include "common/text/StringC.h"
#include "xml/XmlNodeI.h"

// The text of a leaf, empty at first.
class XmlTextC {
 public:
  int32_t AppendText(const StringC& text);
  // WriteText of the text when it is not empty.
  int32_t Write(XmlOutputStreamI* writer);
  const StringC& GetText() const { return text_; }

 private:
  StringC text_;
};

class XmlAttributeC {
 public:
  XmlAttributeC(const StringC& name, const StringC& value) : name_(name), value_(value) {}
  XmlAttributeC(StringC&& name, StringC&& value)
      : name_(std::move(name)), value_(std::move(value)) {}
  const StringC& GetName() const { return name_; }
  const StringC& GetValue() const { return value_; }

 protected:
  StringC name_;
  StringC value_;
};

// The attributes of an element, keyed by the name (case-sensitive: equal
// length in code points and equal bytes); the last value set wins. The
// names, in the order they were last set (a name set again moves to the
// end), are a list shared by the elements that set the same names in the
// same order while a load builds them (a load's elements of one kind all
// do), copied before it changes; the values are a block of their own, of
// exactly the values while a load builds the element (xml/XmlNodeStoreC.h).
// They are written in the order the agent's documents have always had
// them: that of a linear-hashing table of the names (the common HashTableC
// and HashStringValue) walked bucket by bucket, the name set last first
// within a bucket. The map works that order out from the order of the
// names when it writes, so no table is built.
class XmlAttributeMapC {
 public:
  XmlAttributeMapC() = default;
  ~XmlAttributeMapC();
  XmlAttributeMapC(const XmlAttributeMapC&) = delete;
  XmlAttributeMapC& operator=(const XmlAttributeMapC&) = delete;

  // Replaces the value of an entry of the same name, or adds one. 0; raises
  // std::bad_alloc when memory runs out.
  int32_t SetAttribute(const StringC& name, const StringC& value);
  // WriteAttribute of every entry in the written order, results ignored. 0.
  int32_t WriteAttributes(XmlOutputStreamI* writer);
  // The value of an attribute; null when the element has none of that name.
  const StringC* FindAttribute(const StringC& name);

  // A list of names (xml/XmlNodes.cpp).
  struct NamesT;

 private:
  uint32_t Count() const;
  // The index of the name; the count when there is none.
  uint32_t Find(const StringC& name) const;

  NamesT* names_ = nullptr;
  StringC* values_ = nullptr;  // of the names in their order
};

// Owned child nodes in the order they were added; deleted last first. They
// are one block of pointers, of exactly the children added while a load
// builds the element when they are leaves (xml/XmlNodeStoreC.h).
class XmlNodeArrayC {
 public:
  XmlNodeArrayC() = default;
  ~XmlNodeArrayC();
  XmlNodeArrayC(const XmlNodeArrayC&) = delete;
  XmlNodeArrayC& operator=(const XmlNodeArrayC&) = delete;

  uint32_t Count() const { return count_; }
  // Null when index is not below the count.
  XmlNodeI* ChildAt(uint32_t index) const { return index < count_ ? children_[index] : nullptr; }
  // Appends a child, which the array then owns. 0; raises std::bad_alloc
  // when memory runs out (the caller keeps the child).
  int32_t Append(XmlNodeI* child);
  // Inserts a child (an XmlNodeI) before index, at most the count; raises
  // std::bad_alloc as Append does.
  void InsertObjectAt(uint32_t index, void* child);
  // Takes the child at index (below the count) out and hands it over.
  void* RemoveAt(uint32_t index);
  // WriteNode of each child in order, results ignored.
  void WriteChildren(XmlOutputStreamI* writer);

 private:
  XmlNodeI** children_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// The status for text given to an element without a text part: 0 for
// exactly one space (discarded), 0xE0CC0007 for anything else.
int32_t AcceptOnlyOneSpace(const StringC& text);

// An element with children; attributes and text are its subclasses' call.
class XmlParentC : public XmlParentI, public XmlNodeArrayC {
 public:
  [[nodiscard]] int32_t AddChild(XmlNodeI* child) override { return Append(child); }
  [[nodiscard]] int32_t WriteContent(XmlOutputStreamI* writer) override;
  uint32_t GetChildCount() override { return XmlNodeArrayC::Count(); }
  XmlNodeI* GetChild(uint32_t index) override { return ChildAt(index); }
};

class XmlParentAndAttrsC : public XmlParentC, public XmlAttributeMapC {
 public:
  [[nodiscard]] int32_t SetAttribute(const StringC& name, const StringC& value) override {
    return XmlAttributeMapC::SetAttribute(name, value);
  }
  [[nodiscard]] int32_t AddText(const StringC& text) override { return AcceptOnlyOneSpace(text); }
  [[nodiscard]] int32_t AddEntityReference(const StringC&) override { return 0; }
  [[nodiscard]] int32_t WriteContent(XmlOutputStreamI* writer) override;
};

class XmlChildAndAttrsC : public XmlNodeI, public XmlAttributeMapC {
 public:
  [[nodiscard]] int32_t SetAttribute(const StringC& name, const StringC& value) override {
    return XmlAttributeMapC::SetAttribute(name, value);
  }
  [[nodiscard]] int32_t AddChild(XmlNodeI*) override;
  [[nodiscard]] int32_t AddText(const StringC& text) override { return AcceptOnlyOneSpace(text); }
  [[nodiscard]] int32_t AddEntityReference(const StringC&) override { return 0; }
  [[nodiscard]] int32_t WriteContent(XmlOutputStreamI* writer) override;
};

class XmlChildAndTextC : public XmlNodeI, public XmlTextC {
 public:
  [[nodiscard]] int32_t SetAttribute(const StringC&, const StringC&) override;
  [[nodiscard]] int32_t AddChild(XmlNodeI*) override;
  [[nodiscard]] int32_t AddText(const StringC& text) override { return AppendText(text); }
  [[nodiscard]] int32_t AddEntityReference(const StringC&) override { return 0; }
  [[nodiscard]] int32_t WriteContent(XmlOutputStreamI* writer) override;
};

// The document, which is at the same time its root element.
class XmlDocumentC : public XmlDocumentI,
                     public XmlParentI,
                     public XmlAttributeMapC,
                     public XmlNodeArrayC {
 public:
  XmlParentI* GetRoot() override { return this; }
  [[nodiscard]] int32_t SetAttribute(const StringC& name, const StringC& value) override {
    return XmlAttributeMapC::SetAttribute(name, value);
  }
  [[nodiscard]] int32_t AddChild(XmlNodeI* child) override { return Append(child); }
  [[nodiscard]] int32_t AddText(const StringC& text) override { return AcceptOnlyOneSpace(text); }
  [[nodiscard]] int32_t AddEntityReference(const StringC&) override { return 0; }
  [[nodiscard]] int32_t WriteContent(XmlOutputStreamI* writer) override;
  uint32_t GetChildCount() override { return XmlNodeArrayC::Count(); }
  XmlNodeI* GetChild(uint32_t index) override { return ChildAt(index); }
};

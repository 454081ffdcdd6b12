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
// Attributes live in a map on the common hash table and are written in its
// iteration order (bucket by bucket), not in the order they were set: the
// documents the agent writes have always had that order, so it is kept.
#pragma once

#include <cstdint>
#include <utility>

#include "common/containers/BlobArrayC.h"
#include "common/containers/HashTableC.h"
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

// One entry of an attribute map, keyed by the name (case-sensitive: equal
// length in code points and equal bytes). An entry still linked into a map
// unlinks itself when destroyed.
class XmlMappedAttributeC : public XmlAttributeC, public HashElemI {
 public:
  XmlMappedAttributeC(const StringC& name, const StringC& value) : XmlAttributeC(name, value) {}
  ~XmlMappedAttributeC() override;
  XmlMappedAttributeC(const XmlMappedAttributeC&) = delete;
  XmlMappedAttributeC& operator=(const XmlMappedAttributeC&) = delete;

  uintptr_t* NextLink() override { return &next_; }
  uintptr_t* PrevLink() override { return nullptr; }
  uint32_t* HashSlot() override { return &hash_; }
  const void* Key() override { return &name_; }
  bool KeyEquals(const void* key, HashTableC* table) override;

 private:
  uintptr_t next_ = 0;
  uint32_t hash_ = 0;
};

// The attributes of an element; owns its entries.
class XmlAttributeMapC : public HashTableC {
 public:
  XmlAttributeMapC() = default;
  ~XmlAttributeMapC() override;

  uint32_t Hash(const void* key) override;
  // Replaces an entry of the same name; the last value set wins. 0.
  int32_t SetAttribute(const StringC& name, const StringC& value);
  // WriteAttribute of every entry in the map's order, results ignored.
  // Returns 0, or the iterator's status when the map changed meanwhile.
  int32_t WriteAttributes(XmlOutputStreamI* writer);
  // The value of an attribute; null when the element has none of that name.
  const StringC* FindAttribute(const StringC& name);
};

// Owned child nodes in the order they were added; deleted last first.
class XmlNodeArrayC : public ObjArrayC {
 public:
  XmlNodeArrayC() = default;
  ~XmlNodeArrayC() override;
  void DeleteElement(void* object) override;

  int32_t Append(XmlNodeI* child);
  XmlNodeI* ChildAt(uint32_t index) const { return static_cast<XmlNodeI*>(ObjectAt(index)); }
  // WriteNode of each child in order, results ignored.
  void WriteChildren(XmlOutputStreamI* writer);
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

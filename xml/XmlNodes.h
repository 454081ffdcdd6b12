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

#include "common/containers/BlobArrayC.h"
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
// first few live in the map itself, more in one heap block. They are
// written in the order the agent's documents have always had them: that of
// a linear-hashing table of the names (the common HashTableC and
// HashStringValue) walked bucket by bucket, the name set last first within
// a bucket. The map keeps the entries in the order they were last set (a
// name set again moves to the end) and works the rest of that order out
// when it writes, so an entry is only its name and value and no table is
// built.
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

 private:
  struct EntryT {
    StringC name;
    StringC value;
  };
  static constexpr uint32_t kRoom = 4;

  EntryT* Find(const StringC& name);
  EntryT* Entries() { return heap_ != nullptr ? heap_ : reinterpret_cast<EntryT*>(room_); }

  alignas(EntryT) unsigned char room_[kRoom * sizeof(EntryT)];
  EntryT* heap_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = kRoom;
};

// Owned child nodes in the order they were added; deleted last first.
class XmlNodeArrayC : public ObjArrayC {
 public:
  XmlNodeArrayC() = default;
  ~XmlNodeArrayC() override;
  void DeleteElement(void* object) override;
  // Most elements hold a handful of children: the first 4 live in the
  // array itself, then the storage doubles up to 16 before it grows as
  // every array does.
  void Grow() override;
  void RemoveAll() override;

  int32_t Append(XmlNodeI* child);
  XmlNodeI* ChildAt(uint32_t index) const { return static_cast<XmlNodeI*>(ObjectAt(index)); }
  // WriteNode of each child in order, results ignored.
  void WriteChildren(XmlOutputStreamI* writer);

 private:
  static constexpr uint32_t kRoom = 4;
  bool InRoom() const { return storage_ == reinterpret_cast<const unsigned char*>(room_); }

  void* room_[kRoom];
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

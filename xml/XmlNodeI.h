// The interfaces of the generic XML tree and of the writer that puts it out.
//
// Every node is an element. A concrete node class supplies its element
// name (and a document its document-type identifiers); everything else
// comes from the building blocks in xml/XmlNodes.h. Operations that return
// a status return 0 or a negative code (xml/XmlStatus.h); nothing here
// posts to the error buffer. The virtual operations are in the order the
// agent's other deliverables rely on: append only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "common/text/StringC.h"
#include "xml/XmlNodeStoreC.h"

class XmlOutputStreamI;

class XmlNodeI {
 public:
  // Deletes the node and everything it owns.
  virtual ~XmlNodeI() = default;
  // Nodes made while a document loads on this thread come from the load's
  // node store, others from the heap (xml/XmlNodeStoreC.h). The store
  // aligns blocks to 8 bytes: a node class that asks for more alignment
  // is made on the heap.
  static void* operator new(size_t size) { return XmlNodeStoreC::Allocate(size); }
  static void operator delete(void* block, size_t size) noexcept {
    XmlNodeStoreC::Free(block, size);
  }
  static void* operator new(size_t size, std::align_val_t align) {
    return ::operator new(size, align);
  }
  static void operator delete(void* block, size_t, std::align_val_t align) noexcept {
    ::operator delete(block, align);
  }
  virtual void GetName(StringC& name) = 0;
  // Sets or replaces an attribute.
  [[nodiscard]] virtual int32_t SetAttribute(const StringC& name, const StringC& value) = 0;
  // Appends a child element; on success the node owns it, on failure the
  // caller keeps it.
  [[nodiscard]] virtual int32_t AddChild(XmlNodeI* child) = 0;
  // Appends character data.
  [[nodiscard]] virtual int32_t AddText(const StringC& text) = 0;
  // An entity reference met in content while entities are not expanded.
  [[nodiscard]] virtual int32_t AddEntityReference(const StringC& name) = 0;
  // Writes the node's attributes, then its children or text, through the
  // writer; the writer writes the start and end tags itself.
  [[nodiscard]] virtual int32_t WriteContent(XmlOutputStreamI* writer) = 0;
};

class XmlParentI : public XmlNodeI {
 public:
  virtual uint32_t GetChildCount() = 0;
  // Null when index is not below the count.
  virtual XmlNodeI* GetChild(uint32_t index) = 0;
};

class XmlDocumentI {
 public:
  virtual ~XmlDocumentI() = default;
  // The root element; for the node classes of this library the document
  // itself.
  virtual XmlParentI* GetRoot() = 0;
  // The identifiers of the document-type declaration; empty when absent.
  virtual void GetPublicId(StringC& id) = 0;
  virtual void GetSystemId(StringC& id) = 0;
};

// The writer of XML documents (xml/XmlOutputStreamC.h). Every operation
// returns the writer's status: 0, or its first output failure.
class XmlOutputStreamI {
 public:
  virtual ~XmlOutputStreamI() = default;
  // Start tag, the node's content, end tag.
  [[nodiscard]] virtual int32_t WriteNode(XmlNodeI* node) = 0;
  // Header, then the root element.
  [[nodiscard]] virtual int32_t WriteDocument(XmlDocumentI* document) = 0;
  // Appends an attribute to the open start tag.
  [[nodiscard]] virtual int32_t WriteAttribute(const StringC& name, const StringC& value) = 0;
  [[nodiscard]] virtual int32_t WriteText(const StringC& text) = 0;
  // Two operations that write nothing and return 0; kept for the order of
  // the operations after them.
  [[nodiscard]] virtual int32_t Reserved5(const StringC& text) = 0;
  [[nodiscard]] virtual int32_t Reserved6(const StringC& text, int32_t first, int32_t second) = 0;
  [[nodiscard]] virtual int32_t StartElement(const StringC& name) = 0;
  [[nodiscard]] virtual int32_t EndElement(const StringC& name) = 0;
};

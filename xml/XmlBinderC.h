// The binder, which builds a node tree from parser events through a
// document type's handler, and LoadXmlDocument, which reads a file into a
// tree with it.
//
// The handler creates the document for the root element and a node for
// every other element; the binder links each node to its parent once the
// node is complete, and decides how text reaches the nodes: white space at
// each end of a text run is folded to one space, so a text element keeps
// only the fact that white space was there and an element without text
// gets exactly the one space it accepts. A handler that makes no node for
// an element makes the binder ignore its text; its children are still
// offered to the handler (with no parent) and released when they end.
//
// Ownership: the nodes the handler made belong to the binder until linked,
// the document until GetRoot hands it out. A binder that ends without
// handing the document out (a failed load) releases the document and every
// node it still holds, so a failed load leaves nothing half-built behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/containers/BlobArrayC.h"
#include "common/text/StringC.h"
#include "platform/FileNameC.h"
#include "xml/XmlNodeI.h"
#include "xml/XmlParserC.h"

// A document type's factory of document and node objects.
class XmlDocTypeHandlerI {
 public:
  virtual ~XmlDocTypeHandlerI() = default;
  // The name of the root element the handler serves.
  virtual void GetDocTypeName(StringC& name) = 0;
  // NewDocument, then the attributes on its root in order; stops at and
  // returns the first failure. The document made stays in *document.
  [[nodiscard]] virtual int32_t CreateDocument(const StringC& name, const StringC* names,
                                               const StringC* values, int32_t count,
                                               XmlDocumentI** document);
  // No document, 0.
  [[nodiscard]] virtual int32_t NewDocument(const StringC& name, XmlDocumentI** document);
  // NewElement, then the attributes in order; stops at and returns the
  // first failure. The node made stays in *node. parent may be null.
  [[nodiscard]] virtual int32_t CreateElement(XmlNodeI* parent, const StringC& name,
                                              const StringC* names, const StringC* values,
                                              int32_t count, XmlNodeI** node);
  // No node, 0.
  [[nodiscard]] virtual int32_t NewElement(XmlNodeI* parent, const StringC& name, XmlNodeI** node);
  // The replacement text of an entity other than the five predefined ones.
  virtual StringC GetEntityText(const StringC& name) = 0;
};

// The open elements, root at the bottom; a null entry stands for an element
// the handler made no node for. Removing an entry deletes nothing.
class XmlNodeStackC : public ObjArrayC {
 public:
  void DeleteElement(void*) override {}
  // Asked for every element, so the common case (room left; more than one
  // entry) is inline.
  void Push(XmlNodeI* node) {
    if (count_ < capacity_) {
      reinterpret_cast<XmlNodeI**>(storage_)[count_++] = node;
    } else {
      InsertObjectAt(Count(), node);
    }
  }
  XmlNodeI* Pop() {
    if (count_ > 1) return reinterpret_cast<XmlNodeI**>(storage_)[--count_];
    return PopLast();
  }
  // Null when empty. Asked for every run of character data, so inline.
  XmlNodeI* Top() const {
    return count_ == 0 ? nullptr : reinterpret_cast<XmlNodeI* const*>(storage_)[count_ - 1];
  }

 private:
  // The last entry, or null when empty; the storage goes with it.
  XmlNodeI* PopLast();
};

class XmlBinderC : public XmlParserC {
 public:
  // encoding: a "system-8" name, null or empty for the document's own.
  XmlBinderC(XmlDocTypeHandlerI* handler, bool expandEntities, const char* encoding);
  ~XmlBinderC() override;

  // Parses bytes unless an earlier failure stands. Returns the status: the
  // first failure of a handler or node, 0xE0CC0004 for an end without an
  // open element, or 0xE0CD0000 + the parser's error code.
  [[nodiscard]] int32_t ParseBlock(const char* bytes, int32_t length, bool final);
  // Hands the document out (the caller owns it) once the status is 0 and
  // every element closed; null otherwise, and on a second call.
  XmlDocumentI* GetRoot();
  int32_t GetStatus() const { return status_; }

  void StartElement(const StringC& name, const StringC* names, const StringC* values,
                    int count) override;
  void EndElement(const StringC& name) override;
  // The binder needs no end tag's name: it closes the open element without
  // making one (EndElement is not called by the parse).
  void HandleEndElement(const char* name) override;
  void CharacterData(const StringC& text) override;
  int EntityReference(bool inAttribute, const StringC& name, StringC& text) override;
  // Character data is gathered as bytes and becomes one string a run; the
  // five predefined entities are answered without strings.
  void HandleCharacterData(const char* bytes, int length) override;
  int HandleEntityReference(bool inAttribute, const char* name, char** text, int* length) override;
  bool LeavesPredefinedEntitiesToExpat() const override;

 private:
  void CloseElement();
  bool HasPendingText() const { return !pending_.empty() || blankBefore_; }
  void FlushText();
  void AddPending(const char* bytes, size_t length);

  XmlDocTypeHandlerI* handler_;
  bool expandEntities_;
  int32_t status_ = 0;
  XmlNodeStackC stack_;
  XmlDocumentI* document_ = nullptr;
  std::string pending_;  // UTF-8; white space before any text is only noted
  bool blankBefore_ = false;
  StringC space_;
};

// Reads the file into a tree through handler. The file is read as the C
// runtime's text mode reads it (carriage return and line feed become a
// line feed, a byte 0x1A ends the input) in blocks of 1024 bytes; a leading
// UTF-8 byte-order mark is dropped. Only a regular file (or a link to one)
// is read: the open never waits for a FIFO's writer. Returns 0 with
// *document set (the caller owns it; null when the handler made none), or
// the failure with *document null and nothing left behind: 0x80004003 for
// a null argument, 0x8007xxxx when the file cannot be opened or read,
// 0xE0CD0032 when it is no regular file (a FIFO, device, folder), or the binder's
// status, with the parser's line and column in *line and *column (each may
// be null). Nothing is posted.
[[nodiscard]] int32_t LoadXmlDocument(const FileNameC* fileName, XmlDocTypeHandlerI* handler,
                                      bool expandEntities, XmlDocumentI** document, int32_t* line,
                                      int32_t* column);

// What LoadXmlDocument does with the file, into a binder of the caller's
// (one that takes the events itself, say): the file read the same way and
// parsed to its end. Returns 0, or the failure as LoadXmlDocument has it,
// with the parser's line and column of a parse failure (each may be null).
// The binder's document stays with the binder.
[[nodiscard]] int32_t ReadXmlFileInto(const FileNameC& fileName, XmlBinderC* binder, int32_t* line,
                                      int32_t* column);

// Opens the file (mapped as every file name is) as a C runtime stream; mode
// as fopen's. Files opened for reading never wait for a FIFO's writer;
// files opened for writing are created 0600 and never through a symbolic
// link. Null on failure, with errno set.
FILE* OpenFileForStdio(const FileNameC& fileName, const StringC& mode);

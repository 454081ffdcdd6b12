// The XML writer: one fixed layout for every document the agent produces.
//
// The layout: the XML declaration announcing UTF-8, the document-type
// declaration naming the root and then one empty line, one element per line
// indented with tabs, attributes on the start tag, empty elements closed
// with "/>", text inline after its start tag, or, where the tree holds a
// space at its start or end, on its own indented line. The five special
// characters become the predefined entities (in text as in attribute
// values), control characters other than tab, line feed and carriage
// return become "~", and those three become character references in
// attribute values ("&#9;", "&#10;", "&#13;"), which a reader would
// otherwise turn into blanks.
//
// The first output failure is sticky: from then on nothing more is
// written and every operation returns that status.
//
// Line ends: the concrete writers put every line feed they are handed
// (markup and text alike) on the disk as carriage return and line feed, as
// the documents shared with the Windows installations have them; a carriage
// return inside a text stays as it is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/text/StringC.h"
#include "platform/FileNameC.h"
#include "xml/XmlNodeI.h"

class OutputStreamC;

class XmlOutputStreamC : public XmlOutputStreamI {
 public:
  XmlOutputStreamC() = default;
  ~XmlOutputStreamC() override = default;
  XmlOutputStreamC(const XmlOutputStreamC&) = delete;
  XmlOutputStreamC& operator=(const XmlOutputStreamC&) = delete;

  [[nodiscard]] int32_t WriteNode(XmlNodeI* node) override;
  [[nodiscard]] int32_t WriteDocument(XmlDocumentI* document) override;
  // Only meaningful while a start tag is open; not checked.
  [[nodiscard]] int32_t WriteAttribute(const StringC& name, const StringC& value) override;
  [[nodiscard]] int32_t WriteText(const StringC& text) override;
  [[nodiscard]] int32_t Reserved5(const StringC&) override { return 0; }
  [[nodiscard]] int32_t Reserved6(const StringC&, int32_t, int32_t) override { return 0; }
  [[nodiscard]] int32_t StartElement(const StringC& name) override;
  [[nodiscard]] int32_t EndElement(const StringC& name) override;
  // Puts the text out as UTF-8; returns 0 or the failure.
  [[nodiscard]] virtual int32_t WriteRaw(const StringC& text) = 0;
  // The declaration and the document-type line, then an empty line.
  [[nodiscard]] virtual int32_t WriteHeader(const StringC& root, const StringC& publicId,
                                            const StringC& systemId);

  // Closes a start tag left open and writes buffered output through. The
  // concrete writers run it when they are destroyed; call it first to
  // learn the final status.
  [[nodiscard]] int32_t Finish();
  int32_t GetStatus() const { return status_; }

 protected:
  // Puts out UTF-8 bytes; returns 0 or the failure. The default hands them
  // to WriteRaw as a string; buffered writers take them as they are.
  virtual int32_t WriteBytes(const char* bytes, size_t length);
  // Writes buffered bytes through; 0 by default.
  virtual int32_t FlushOutput() { return 0; }
  // Writes the markup still pending (tags and attributes gather in one
  // piece) through WriteBytes.
  void FlushPending();
  // Records a failure found outside the output calls (a failed open).
  void SetStatus(int32_t status) {
    if (status_ == 0) status_ = status;
  }

 private:
  void Write(std::string_view bytes);
  void ClosePendingTag();
  void WriteIndent(int32_t depth);
  // The text's UTF-8 bytes with the replacements made; the bytes of text
  // themselves when nothing needs replacing, else scratch_ holds them.
  std::string_view Escaped(const StringC& text);

  bool emptyElement_ = false;
  bool closeInline_ = false;
  bool startTagOpen_ = false;
  int32_t status_ = 0;
  int32_t depth_ = 0;
  std::string scratch_;
  // Markup not yet handed to WriteBytes: start tags with their attributes
  // and end tags, written through before any other output.
  std::string piece_;
};

// The five special characters replaced by their predefined entities, and
// control characters below U+0020 other than tab, line feed and carriage
// return replaced by "~". Everything else, all characters above U+007F
// included, stays as it is.
StringC XmlEscape(const StringC& text);

// A writer that translates line feeds to carriage return and line feed and
// gathers its output in a buffer, handing it on in large pieces.
class XmlTextModeOutputStreamC : public XmlOutputStreamC {
 public:
  XmlTextModeOutputStreamC();
  ~XmlTextModeOutputStreamC() override;

  [[nodiscard]] int32_t WriteRaw(const StringC& text) override;

 protected:
  int32_t WriteBytes(const char* bytes, size_t length) override;
  int32_t FlushOutput() override;
  // Hands translated bytes on; 0 or the failure.
  virtual int32_t Emit(const char* bytes, size_t length) = 0;

 private:
  char* buffer_;
  size_t used_ = 0;
};

// Takes, in order, a copy of the bytes a writer put in its stream.
class XmlByteCopyI {
 public:
  virtual ~XmlByteCopyI() = default;
  virtual void Copy(const char* bytes, size_t length) = 0;
};

// A writer into a byte stream, which it borrows. With copy, every byte the
// stream took is handed to copy as well.
class XmlStreamOutputC : public XmlTextModeOutputStreamC {
 public:
  explicit XmlStreamOutputC(OutputStreamC* stream, XmlByteCopyI* copy = nullptr)
      : stream_(stream), copy_(copy) {}
  ~XmlStreamOutputC() override;

 protected:
  int32_t Emit(const char* bytes, size_t length) override;

 private:
  OutputStreamC* stream_;
  XmlByteCopyI* copy_;
};

// A writer into a C runtime stream that it opens and owns. The file name
// is a "system-8" text, mapped to a Linux path as every file name is; the
// mode is "w" (created or emptied) or "a" (appended to), optionally with
// "b" or "t" (no difference here). The file is created 0600 and never
// through a symbolic link: documents carry inventory data. When the open
// fails every operation returns its 0x8007xxxx status.
class XmlStdioOutputStreamC : public XmlTextModeOutputStreamC {
 public:
  XmlStdioOutputStreamC(const char* fileName, const char* mode);
  // Finish, then closes the stream.
  ~XmlStdioOutputStreamC() override;
  // Finish, then closes the stream; the final status.
  [[nodiscard]] int32_t Close();

 protected:
  int32_t Emit(const char* bytes, size_t length) override;

 private:
  FILE* file_ = nullptr;
  bool owned_ = true;
};

// The C runtime's last error as a status: errno mapped through the errno
// to Win32 table, as 0x80070000 | error; 0 when errno is 0.
int32_t MapRuntimeError();
int32_t MapRuntimeError(int errnoValue);

// Writes a whole document to the file. The file is replaced as a whole: the
// document goes to a temporary file beside it, which replaces the old file
// only once everything was written and synced; after any failure the old
// file (or no file) stays and no temporary file is left. Returns the first
// failure: 0x80004003 for a null argument, 0x8007xxxx when the file cannot
// be created or written, or the writer's status. Nothing is posted. With
// copy, the bytes of the file are handed to copy as they are written; what
// it got is the whole file only when 0 is returned.
[[nodiscard]] int32_t SaveXmlDocument(const FileNameC* fileName, XmlDocumentI* document,
                                      XmlByteCopyI* copy = nullptr);

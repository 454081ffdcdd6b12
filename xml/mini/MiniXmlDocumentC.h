// The small XML document library of the package cache: it loads the
// catalogue file, looks up attributes of its elements, sorts the root's
// children with the caller's comparison and writes the file back.
//
// It works on UTF-8 byte strings and keeps every element's comments,
// processing instructions, character data and CDATA sections with their
// place among the child elements: each item carries the number of child
// elements its element had when the item was read, and is written back
// before the child with that index (after the last child when the position
// equals the child count). Names, attribute values and texts are kept as
// written in the file (entity references in place; an element's name is
// kept entity-encoded) and, with the raw flag the program always uses,
// written back as they are. Documents are written in one fixed layout:
// one element per line, tabs for indentation, carriage return and line
// feed at every line end.
//
// Reading: only regular files are read (platform/RegularFileC.h), up to
// 64 MB. A file that cannot be read, or markup cut short, leaves what was
// built (an empty element named "root" when nothing was), and Load reports
// that the file did not come in whole: a caller must not save such a
// document over the file. Saving replaces the file as a whole (a private
// temporary file beside it, renamed over it with the old file's mode and
// owner), so a failed save leaves the old file as it was.
//
// The library posts nothing to the error buffer, and no exception leaves
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class MiniXmlElementC;

// Name kinds of Load and Save.
constexpr int32_t kMiniXmlByteName = 0;
constexpr int32_t kMiniXmlWideName = 7;

class MiniXmlAttributeC {
 public:
  MiniXmlAttributeC(std::string name, std::string value, MiniXmlElementC* element)
      : name_(std::move(name)), value_(std::move(value)), element_(element) {}

  // Without a buffer: the bytes the text needs (the stored length, which
  // bounds the decoded one). With one: the decoded text (the stored text
  // with raw), cut to size - 1 bytes and NUL-terminated; its length.
  int32_t GetName(char* buffer, size_t size, bool raw) const;
  int32_t GetValue(char* buffer, size_t size, bool raw) const;
  // atoi of the decoded value.
  int32_t GetValueInt() const;

  // The texts as stored.
  const std::string& RawName() const { return name_; }
  const std::string& RawValue() const { return value_; }
  MiniXmlElementC* GetElement() const { return element_; }

 private:
  std::string name_;
  std::string value_;
  MiniXmlElementC* element_;
};

// A comment (without "<!--" and "-->"), or a processing instruction kept
// as written ("<?" to "?>"), with its place.
class MiniXmlCommentC {
 public:
  MiniXmlCommentC(std::string text, MiniXmlElementC* parent, int32_t position, bool instruction)
      : text_(std::move(text)), parent_(parent), position_(position), instruction_(instruction) {}
  const std::string& GetText() const { return text_; }
  MiniXmlElementC* GetParent() const { return parent_; }
  int32_t GetPosition() const { return position_; }
  bool IsInstruction() const { return instruction_; }

 private:
  std::string text_;
  MiniXmlElementC* parent_;
  int32_t position_;
  bool instruction_;
};

// A CDATA section (without "<![CDATA[" and "]]>") or a text run (as
// written, trimmed), with its place.
class MiniXmlTextItemC {
 public:
  MiniXmlTextItemC(std::string text, MiniXmlElementC* parent, int32_t position)
      : text_(std::move(text)), parent_(parent), position_(position) {}
  const std::string& GetText() const { return text_; }
  MiniXmlElementC* GetParent() const { return parent_; }
  int32_t GetPosition() const { return position_; }

 private:
  std::string text_;
  MiniXmlElementC* parent_;
  int32_t position_;
};
using MiniXmlCDataC = MiniXmlTextItemC;
using MiniXmlContentC = MiniXmlTextItemC;

class MiniXmlElementC {
 public:
  // name is stored entity-encoded.
  MiniXmlElementC(std::string_view name, MiniXmlElementC* parent);
  // Deletes the children.
  ~MiniXmlElementC();
  MiniXmlElementC(const MiniXmlElementC&) = delete;
  MiniXmlElementC& operator=(const MiniXmlElementC&) = delete;

  // The name as stored (entity-encoded).
  const std::string& GetName() const { return name_; }
  MiniXmlElementC* GetParent() const { return parent_; }
  int32_t GetChildCount() const { return static_cast<int32_t>(children_.size()); }
  // Null outside 0 .. count - 1.
  MiniXmlElementC* GetChild(int32_t index) const;
  int32_t GetAttributeCount() const { return static_cast<int32_t>(attributes_.size()); }
  MiniXmlAttributeC* GetAttribute(int32_t index) const;
  // The index of the first attribute whose decoded name equals name byte
  // for byte; -1 when there is none.
  int32_t FindAttribute(const char* name) const;
  // Sorts the child elements in place with qsort; compare receives
  // pointers to two child pointers. Comments, texts and CDATA sections
  // keep their positions.
  void SortElements(int (*compare)(const void*, const void*));

  const std::vector<std::unique_ptr<MiniXmlCommentC>>& Comments() const { return comments_; }
  const std::vector<std::unique_ptr<MiniXmlContentC>>& Texts() const { return texts_; }
  const std::vector<std::unique_ptr<MiniXmlCDataC>>& CDataSections() const { return cdata_; }

  // Used while loading.
  void AppendChild(MiniXmlElementC* child) { children_.push_back(child); }
  bool HasChild(const MiniXmlElementC* child) const;
  void AppendAttribute(std::string name, std::string value);
  void AppendComment(std::string text, bool instruction);
  void AppendText(std::string text);
  void AppendCData(std::string text);

 private:
  std::string name_;
  MiniXmlElementC* parent_;
  // Owned; raw pointers so that qsort may order them.
  std::vector<MiniXmlElementC*> children_;
  std::vector<std::unique_ptr<MiniXmlAttributeC>> attributes_;
  std::vector<std::unique_ptr<MiniXmlCommentC>> comments_;
  std::vector<std::unique_ptr<MiniXmlContentC>> texts_;
  std::vector<std::unique_ptr<MiniXmlCDataC>> cdata_;
};

class MiniXmlHeaderC {
 public:
  // Everything from the start of the file through the first "?>".
  std::string declaration;
  // What stood between "<!" and ">" right after the declaration.
  std::string doctype;
  // Top-level comments and processing instructions; position 0 before the
  // root element, 1 after it.
  std::vector<std::unique_ptr<MiniXmlCommentC>> comments;
};

class MiniXmlDocumentC {
 public:
  // An empty document; Load fills it.
  MiniXmlDocumentC();
  // Loads the file (a Windows- or Linux-shaped name, mapped as every file
  // name is).
  explicit MiniXmlDocumentC(const char* fileName);
  explicit MiniXmlDocumentC(const char16_t* fileName);
  ~MiniXmlDocumentC();
  MiniXmlDocumentC(const MiniXmlDocumentC&) = delete;
  MiniXmlDocumentC& operator=(const MiniXmlDocumentC&) = delete;

  // Empties the document and loads the file named by name (a char string
  // for kind 0, a char16_t string for kind 7). True when the file was read
  // and parsed to its end; false when it could not be read, was larger
  // than kMaxFileSize, or its markup was cut short (what was built stays).
  bool Load(const void* name, int32_t kind);
  // The last Load's answer.
  bool IsWhole() const { return whole_; }
  // Never null after a Load.
  MiniXmlElementC* GetRoot() const { return root_.get(); }
  const MiniXmlHeaderC& GetHeader() const { return header_; }
  // The name kept from Load; empty when the document dropped it.
  const std::string& GetFileName() const { return fileName_; }

  // Writes the document to name (kind as for Load), or to its own file when
  // name is null. 1 when the file was written whole and replaced the old
  // one; 0 when there is no name, or on any failure to create, write, sync
  // or rename (the old file then stays as it was). raw: texts as stored;
  // otherwise attribute values are decoded and encoded again.
  int32_t Save(const void* name, bool raw, int32_t kind);
  // The bytes Save writes.
  std::string Serialise(bool raw) const;
  // Frees header, root and name.
  void Clear();

  // The largest file Load reads.
  static constexpr int64_t kMaxFileSize = 64 * 1024 * 1024;
  // The deepest nesting of elements Load follows.
  static constexpr int32_t kMaxDepth = 256;

 private:
  void SetDefault();
  bool Parse(std::string_view text);
  MiniXmlElementC* ParseElements(MiniXmlElementC* parent, std::string_view text, size_t begin,
                                 size_t end, int32_t depth);
  void WriteElement(std::string* out, const MiniXmlElementC& element, int32_t depth,
                    bool raw) const;

  MiniXmlHeaderC header_;
  std::unique_ptr<MiniXmlElementC> root_;
  // The name as UTF-8 (converted from a wide name), and whether it was one.
  std::string fileName_;
  bool wideName_ = false;
  bool whole_ = false;
  // Parsing stopped at markup without an end.
  bool stopped_ = false;
  // Top-level comments belong before the root until an element was read.
  bool topElementRead_ = false;
};

// The text with "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" and character
// references replaced (a reference of 1 to 10 digits ending in ";" and
// naming a character up to U+10FFFF other than a surrogate, as UTF-8);
// anything else is copied unchanged.
std::string DecodeEntities(std::string_view text);
// "&" not followed by "#" as "&amp;", "<", ">", the double quote and the
// apostrophe as their entities; the rest copied.
std::string EncodeEntities(std::string_view text);

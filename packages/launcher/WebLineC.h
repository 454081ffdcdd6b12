// The lines of a launcher application descriptor ("contents.wyc"), one
// class per kind of line: blank and comment lines (WebLineC), tag lines
// (WebHdrC) with their file (WebFileC and its two categories), icon
// (WebIconC) and condition (WebCondC) forms. A line can render itself back
// to text (Format), write itself (Write) and expand the references in its
// value and attributes (Expand).
//
// A tag line is a tag, a colon, the line's value and then attributes, all
// separated by semicolons: "File: \"bin\\\\tool.exe\"; size=1024; MD5=...".
// A value or a name is quoted (a double quote up to the next one that no
// backslash escapes, with backslash escapes inside) or plain (up to the
// next ';', without trailing blanks). An attribute is a name, optionally
// followed by '=' and a value; a repeated name (ignoring case) replaces
// the earlier value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class OutputStreamC;
class WebAppC;

// Line kinds.
constexpr int32_t kWebBlank = 0;
constexpr int32_t kWebComment = 1;
constexpr int32_t kWebCondition = 2;
constexpr int32_t kWebTag = 3;
constexpr int32_t kWebExecute = 4;
constexpr int32_t kWebPreference = 5;
constexpr int32_t kWebFile = 6;
constexpr int32_t kWebIcon = 7;
constexpr int32_t kWebGroup = 8;
constexpr int32_t kWebEnvironment = 9;
constexpr int32_t kWebRegistry = 10;
// "Font" by the tag rule; the line is built as a file line (kind 6).
constexpr int32_t kWebFont = 11;
constexpr int32_t kWebAppDir = 12;
constexpr int32_t kWebInstaller = 13;
constexpr int32_t kWebInstExecute = 14;
constexpr int32_t kWebUserDomain = 15;
constexpr int32_t kWebDirectory = 16;
constexpr int32_t kWebService = 17;

// Line flags: the line's references have been expanded (a written line
// then doubles its '$' and '%', so that reading it back gives it again).
constexpr uint32_t kWebLineExpanded = 0x400;

// File flags.
constexpr uint32_t kWebFileHasValue = 0x1;
constexpr uint32_t kWebFileCompressed = 0x2;
constexpr uint32_t kWebFileHasHref = 0x4;
constexpr uint32_t kWebFileVerify = 0x8;
constexpr uint32_t kWebFileHasUpdateHref = 0x1000;

// The kind of a tag, ignoring case (kWebTag for any other).
int32_t WebTagKind(const char* tag);

// A blank or comment line, and the base of the others. Slot order:
// destructor, Format, Write.
class WebLineC {
 public:
  WebLineC(int32_t kind, std::string text);
  virtual ~WebLineC() = default;
  WebLineC(const WebLineC&) = delete;
  WebLineC& operator=(const WebLineC&) = delete;

  // Rebuilds the text from the line's parts: a comment as "; " and its
  // comment text; a blank line keeps its (empty) text.
  virtual void Format();
  // Formats the line and writes its text and end to out (an expanded line
  // with '$' before each '$' and '%'); a line without text writes only the
  // end. 0, or the stream's failure.
  virtual int32_t Write(OutputStreamC* out, char end);

  int32_t GetKind() const { return kind_; }
  const std::string& GetText() const { return text_; }
  const std::string& GetComment() const { return comment_; }
  int64_t GetLength() const { return length_; }
  uint32_t GetFlags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }

 protected:
  int32_t WriteText(OutputStreamC* out, char end);

  int32_t kind_;
  std::string text_;
  std::string comment_;
  int64_t length_ = 0;
  uint32_t flags_ = 0;
};

// A tag line. Slot order: those of WebLineC, Resolve, MergeAttributes.
class WebHdrC : public WebLineC {
 public:
  struct AttributeT {
    std::string name;
    std::string value;
  };

  // Parses text (a tag line by the rules above); IsValid tells whether it
  // was one. Reports an attribute it cannot parse (0xE05B000C) and an
  // empty "length" (0xE05B000B) through wyk_ReportError.
  explicit WebHdrC(const std::string& text);
  ~WebHdrC() override = default;
  // Takes over the parts of other (a line built again as a file or icon
  // line).
  WebHdrC(WebHdrC&& other) noexcept;

  // The tag, a colon and a blank, the value, then "; name" and, for a
  // value that is not empty, " = value" for each attribute; a name or value
  // of letters and digits only is written plain, any other quoted with
  // backslash escapes.
  void Format() override;
  // When the value is not empty: Expand (flag off) when flag is set, then
  // every "/" of the value becomes "\". Returns the line.
  virtual WebHdrC* Resolve(bool flag);
  // Adds the attributes of other that this line lacks.
  virtual void MergeAttributes(const WebHdrC& other);

  // A tag line: a tag, a colon and something after its blanks.
  bool IsValid() const { return valid_; }
  const std::string& GetTag() const { return tag_; }
  // Null when empty.
  const char* GetValue() const { return value_.empty() ? nullptr : value_.c_str(); }
  void SetValue(const std::string& value) { value_ = value; }
  const std::vector<AttributeT>& GetAttributes() const { return attributes_; }
  // The attribute of that name (ignoring case); null when absent.
  const AttributeT* FindAttribute(const char* name) const;
  // Replaces the value of the attribute of that name or appends it.
  void SetAttribute(const char* name, const std::string& value);
  void RemoveAttribute(const char* name);

  // Expands the references of the value and the attributes once, from the
  // current context's environment (a secret's reference stays as
  // written); afterwards the line carries kWebLineExpanded.
  void Expand(bool flag);
  // A new command line: each word expanded ("$(!" words are expanded but
  // never quoted; slashes converted in the first word only; $Name
  // references with flag), words that expand to nothing dropped, a word
  // with white space quoted, all joined by single blanks.
  static std::string ExpandCommand(const std::string& command, bool flag);

 protected:
  std::string tag_;
  std::string value_;
  std::vector<AttributeT> attributes_;
  bool valid_ = false;
};

// A file line ("File", "Font": category 0; "SAFile": 1; "InstFile": 2):
// the value is the file's name, the attributes are checked in a fixed
// order (version, encoding, size, xfersize, blocksize, MD5, href,
// redundant, action, updateHref), each failure reported, the line kept.
class WebFileC : public WebHdrC {
 public:
  // Takes over the parts of parsed (a tag line with a file tag) and checks
  // them; a file line needs a value (IsValid is false without one, after
  // 0xE05B0009 was reported).
  WebFileC(WebHdrC&& parsed, int32_t category);

  // Leaves the attribute "source" out of what it writes.
  int32_t Write(OutputStreamC* out, char end) override;
  virtual int32_t GetFileCategory() const { return category_; }

  WebAppC* GetApp() const { return app_; }
  void SetApp(WebAppC* app) { app_ = app; }
  const std::string& GetHref() const { return href_; }
  int64_t GetSize() const { return size_; }
  int64_t GetTransferSize() const { return transferSize_; }
  uint32_t GetBlockSize() const { return blockSize_; }
  uint32_t GetFileFlags() const { return fileFlags_; }
  const std::string& GetMD5() const { return md5_; }

 private:
  void CheckAttributes();

  WebAppC* app_ = nullptr;
  std::string href_;
  int64_t size_ = 0;
  int64_t transferSize_ = 0;
  uint32_t blockSize_ = 0;
  uint32_t fileFlags_ = 0;
  std::string md5_;
  int32_t category_;
};

class WebSalesAgentFileC final : public WebFileC {
 public:
  explicit WebSalesAgentFileC(WebHdrC&& parsed) : WebFileC(std::move(parsed), 1) {}
};

class WebInstallFileC final : public WebFileC {
 public:
  explicit WebInstallFileC(WebHdrC&& parsed) : WebFileC(std::move(parsed), 2) {}
};

// An icon line: the value is required (0xE05B0009), and group and command,
// when present, need a value (0xE05B000B); the line stays in any case.
class WebIconC final : public WebHdrC {
 public:
  explicit WebIconC(WebHdrC&& parsed);

 private:
  int32_t number_ = 0;
};

// A condition line ("#if", "#elif", "#else", "#endif"). Conditions are
// kept, never evaluated: every line of every section is read.
class WebCondC final : public WebLineC {
 public:
  static constexpr int32_t kIf = 0;
  static constexpr int32_t kElif = 1;
  static constexpr int32_t kElse = 2;
  static constexpr int32_t kEndif = 3;
  static constexpr int32_t kUnknown = 4;

  WebCondC(const std::string& text, std::string platform, std::string family);

  // "#if" or "#elif", a blank and the expression; "#else" or "#endif"; the
  // text as it was for an unknown directive.
  void Format() override;

  int32_t GetDirective() const { return directive_; }
  const std::string& GetExpression() const { return expression_; }
  const std::string& GetPlatform() const { return platform_; }
  const std::string& GetFamily() const { return family_; }

 private:
  int32_t directive_ = kUnknown;
  std::string expression_;
  std::string trailing_;
  std::string platform_;
  std::string family_;
};

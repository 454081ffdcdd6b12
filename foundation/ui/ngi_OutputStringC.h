// Output strings: the texts handed to interactions (messages, titles,
// prompts, status lines). An output string holds "system-8" bytes and,
// optionally, a truncator that a window may use to shorten the text to its
// width.
//
// The upload library calls the program's output strings through
// ngi_OutputStringI, so the order of its operations (Assign, HasText,
// GetText, SetText, GetTruncator, SetTruncator, destructor) is shared by
// both deliverables and only ever appended to.
#pragma once

#include "common/text/StringC.h"

class wyk_StringTruncatorI;

class ngi_OutputStringI {
 public:
  // Copies other's text and truncator; nothing for null or this string.
  virtual void Assign(const ngi_OutputStringI* other) = 0;
  virtual bool HasText() const = 0;
  // Never null; valid until the next change of the string.
  virtual const char* GetText() const = 0;
  // Stores a copy of text (the empty text for null); passing the string's
  // own text pointer changes nothing.
  virtual void SetText(const char* text) = 0;
  virtual wyk_StringTruncatorI* GetTruncator() const = 0;
  // Borrowed: the truncator must outlive the string's use of it.
  virtual void SetTruncator(wyk_StringTruncatorI* truncator) = 0;
  virtual ~ngi_OutputStringI() = default;
};

class ngi_OutputStringC : public ngi_OutputStringI {
 public:
  explicit ngi_OutputStringC(const char* text = nullptr, wyk_StringTruncatorI* truncator = nullptr);
  ngi_OutputStringC(const ngi_OutputStringC& other);
  ngi_OutputStringC& operator=(const ngi_OutputStringC& other);
  // Copies the text and clears the truncator.
  ngi_OutputStringC& operator=(const char* text);

  void Assign(const ngi_OutputStringI* other) override;
  bool HasText() const override;
  const char* GetText() const override;
  void SetText(const char* text) override;
  wyk_StringTruncatorI* GetTruncator() const override;
  void SetTruncator(wyk_StringTruncatorI* truncator) override;
  ~ngi_OutputStringC() override;

  // The text as a string, read as "system-8".
  StringC GetString() const;
  // Stores the "system-8" bytes of text.
  void SetString(const StringC& text);

 private:
  char* text_;
  wyk_StringTruncatorI* truncator_;
};

// Text memory of the interaction framework (the counterpart of fixed global
// memory): a copy of text, or null when text is null or memory runs out.
char* ngi_CopyText(const char* text);
// Ignores null.
void ngi_FreeText(char* text);

// The messages of the validating parser: formatting with or without an
// interaction manager, and recording them as the pending parse error.
#include "xml/dtd/ParserMessages.h"

#include <cstdio>
#include <cstring>

#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_StringManagerC.h"
#include "xml/dtd/Document.h"
#include "xml/dtd/Parser.h"
#include "xml/dtd/TrackedAlloc.h"

namespace {

// The message buffer shared by every parse; made on first use.
constexpr size_t kMessageBufferSize = 1024;
// A message stays here only until the next one is formatted. Record copies it into the parser's
// own errorText_, so the pending exception does not point into this buffer.
char* gMessageBuffer = nullptr;

// The message part of a row's default text (after the selector and the
// severity fields of the group form).
const char* MessagePart(const char* text) {
  if (text == nullptr) return "";
  if (text[0] != '\x01') return text;
  const char* at = text;
  // The search starts on the leading \x01 itself, so three marks are passed: "\x01a\x01b\x01Text"
  // gives "Text". With fewer than three marks the result is the empty text.
  for (int fields = 0; fields < 3 && at != nullptr; ++fields) {
    at = std::strchr(at, '\x01');
    if (at != nullptr) ++at;
  }
  return at != nullptr ? at : "";
}

const char* MessagePartOfRow(uint32_t row) { return MessagePart(StatusDefaultText(row)); }

char* MessageBuffer() {
  if (gMessageBuffer == nullptr) gMessageBuffer = new char[kMessageBufferSize]();
  return gMessageBuffer;
}

}  // namespace

const char* DtdMessageText(uint32_t row) { return MessagePartOfRow(row); }

// Clearing the pointer lets the next message make a new buffer, and makes a second call harmless.
void ReleaseMessageBuffer() {
  delete[] gMessageBuffer;
  gMessageBuffer = nullptr;
}

// --- Errors -------------------------------------------------------------

const char* Parser::ContextTagName() const {
  return context_ != nullptr && context_->element != nullptr ? context_->element->GetTagName() : "";
}

void Parser::Error(const DtdMessageT& message, ...) {
  va_list args;
  va_start(args, message);
  FormatMessage(message, args);
  va_end(args);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void Parser::FormatMessage(const DtdMessageT& message, va_list args) {
  char* buffer = MessageBuffer();
  // The catalogue text and the plain text are formatted from the same argument list, so a coded
  // message passed to Error must have conversions of the same types in both wordings.
  ngi_StringManagerI* strings =
      manager_ != nullptr && message.coded ? manager_->GetStringManager() : nullptr;
  if (strings != nullptr) {
    ngi_OutputStringC text;
    (void)strings->FormatCode(&text, nullptr, message.code, StatusDefaultText(message.code), args);
    // Copied through "%s" because the text is already formatted: a percent sign that came in with
    // an argument must not be read as a conversion.
    std::snprintf(buffer, kMessageBufferSize, "%s", text.GetText());
  } else {
    std::vsnprintf(buffer, kMessageBufferSize, MessagePartOfRow(message.plain), args);
  }
  Record(buffer);
  if (manager_ != nullptr) manager_->Reserved();
}
#pragma GCC diagnostic pop

void Parser::ReportPatternMismatch(const char* name, int32_t state) {
  if (manager_ != nullptr && manager_->GetStringManager() != nullptr) {
    Error(DtdMessageT{kDtdInvalidElement, kDtdInvalidElement, true}, "REVISIT");
  } else {
    Error(DtdMessageT{kDtdPatternMismatchText, kDtdPatternMismatchText, false}, name, state);
  }
}

// The catalogue wording takes StringC pointers and the plain one char pointers. The test here must
// therefore stay the same as the one in FormatMessage, or the arguments would not fit the text
// chosen there.
void Parser::ReportIdUsed(const char* attribute, const char* tag) {
  if (manager_ != nullptr && manager_->GetStringManager() != nullptr) {
    const StringC first(attribute, "system-8");
    const StringC second(tag, "system-8");
    Error(DtdMessageT{kDtdIdUsed, kDtdIdUsed, true}, &first, &second);
  } else {
    Error(DtdMessageT{kDtdIdUsedText, kDtdIdUsedText, false}, attribute, tag);
  }
}

void Parser::Record(const char* message) {
  // One exception and one text block serve all errors of this parser, so a later error overwrites
  // the message and position of the earlier one.
  if (error_ == nullptr) {
    errorText_ = static_cast<char*>(TrackedAlloc(kMessageBufferSize, kTrackText));
    errorText_[0] = '\0';
    error_ = TrackedNew<ParseException>(kTrackParseException, errorText_, 0, 0, this);
  }
  std::snprintf(errorText_, kMessageBufferSize, "%s", message);
  error_->line = reader_ != nullptr ? reader_->line : 0;
  // The reader has already counted the character in current_: after the first character of a line
  // its column is 2, and the error is reported at 1.
  error_->column = reader_ != nullptr ? reader_->column - 1 : 0;
  error_->owner = reader_ != nullptr ? reader_->owner : this;
  SetPendingParseError(error_);
}

ParseException* Parser::PrepareIdrefError() {
  // The text is built once and shared by the exceptions made here. Each call returns a new
  // exception and, unlike Record, does not make it pending.
  if (idrefMessage_ == nullptr) {
    ngi_StringManagerI* strings = manager_ != nullptr ? manager_->GetStringManager() : nullptr;
    if (strings != nullptr) {
      ngi_OutputStringC text;
      ngi_FormatCodeMessage(strings, &text, nullptr, kDtdIdrefNotFound,
                            StatusDefaultText(kDtdIdrefNotFound));
      idrefMessage_ = TrackedStrDup(text.GetText());
    } else {
      idrefMessage_ = TrackedStrDup(MessagePartOfRow(kDtdIdrefNotFound));
    }
  }
  return TrackedNew<ParseException>(
      kTrackParseException, idrefMessage_, reader_ != nullptr ? reader_->line : 0,
      reader_ != nullptr ? reader_->column - 1 : 0, reader_ != nullptr ? reader_->owner : this);
}

// The lower half of the validating parser: where its characters come from,
// how they become tokens, names, character data and quoted values, how
// entity and character references are replaced, and how errors are
// recorded.
#include <cstring>
#include <string>

#include "config/SecretOptions.h"
#include "config/env/WylEnvParamI.h"
#include "config/env/env_EnvOptsC.h"
#include "config/env/env_EnvironmentI.h"
#include "foundation/context/WYContextC.h"
#include "platform/streams/InputStreamC.h"
#include "xml/dtd/Document.h"
#include "xml/dtd/Parser.h"
#include "xml/dtd/ParserMessages.h"
#include "xml/dtd/TextInputStreamC.h"
#include "xml/dtd/TrackedAlloc.h"

namespace {

// Room beyond the 8192 bytes of a buffer, for the character (up to four
// bytes of UTF-8) and the pending space that may follow the last check.
constexpr int32_t kBufferSlack = 16;

// The block size only sets how much is read at a time. Longer input is read in pieces by Fill, so
// neither number limits the length of a document or an entity.
constexpr int32_t kDocumentBlock = 16384;
constexpr int32_t kEntityBlock = 256;

bool IsWhite(int32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsLetter(int32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
bool IsNameChar(int32_t c) {
  return IsLetter(c) || IsDigit(c) || c == '-' || c == '.' || c == ':' || c == '_';
}
// The end of input (-1) also gives -1, so a loop over hex digits stops there without a test of its
// own.
int32_t HexValue(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// --- EntityReader --------------------------------------------------------

EntityReader::EntityReader(InputStreamC* stream, int32_t line, int32_t column, EntityReader* parent,
                           const void* owner, Entity* entity)
    : line(line),
      column(column),
      parent(parent),
      owner(owner),
      entity(entity),
      stream_(stream),
      capacity_(entity == nullptr ? kDocumentBlock : kEntityBlock) {
  // The first bytes are read from the stream during construction, so utf16 and littleEndian are
  // settled before the first Read. OpenStream relies on this when it passes them to the document.
  buffer_ = new unsigned char[static_cast<size_t>(capacity_)];
  DetectByteOrderMark();
}

EntityReader::~EntityReader() { delete[] buffer_; }

// Makes a finished reader ready for another entity while keeping its buffer and capacity. All
// reading state has to be reset before the byte order check, which already fills the buffer from
// the new stream. The serial is left to the caller.
void EntityReader::Reopen(InputStreamC* stream, int32_t newLine, int32_t newColumn,
                          EntityReader* newParent, Entity* newEntity) {
  stream_ = stream;
  line = newLine;
  column = newColumn;
  parent = newParent;
  owner = newEntity;
  entity = newEntity;
  used_ = 0;
  length_ = 0;
  atEnd_ = false;
  top_ = -1;
  utf16 = false;
  littleEndian = false;
  nextFree = nullptr;
  DetectByteOrderMark();
}

// Moves the unread bytes to the front and reads behind them. With used_ 255 and length_ 256, one
// byte moves to index 0 and up to 255 more are requested. Afterwards at least two bytes are there
// or atEnd_ is set, unless the input had already ended.
void EntityReader::Fill() {
  if (atEnd_) return;
  if (used_ > 0 && used_ < length_)
    std::memmove(buffer_, buffer_ + used_, static_cast<size_t>(length_ - used_));
  length_ -= used_;
  used_ = 0;
  while (length_ < capacity_) {
    const int32_t got =
        stream_ != nullptr ? stream_->read(buffer_ + length_, capacity_ - length_) : 0;
    if (got <= 0) {
      // A failed read ends the input; the parse then reports what is
      // missing.
      atEnd_ = true;
      return;
    }
    length_ += got;
    // Two bytes are enough for a byte order mark, so a stream that delivers a single byte is asked
    // again, but a short read is otherwise accepted.
    if (length_ >= 2) return;
  }
}

int32_t EntityReader::ReadByte() {
  if (used_ >= length_) {
    Fill();
    if (used_ >= length_) return -1;
  }
  return buffer_[used_++];
}

void EntityReader::DetectByteOrderMark() {
  while (length_ - used_ < 2 && !atEnd_) Fill();
  // Input of fewer than two bytes cannot hold a mark; a single byte stays unread and is delivered
  // as an ordinary character.
  if (length_ - used_ < 2) return;
  const unsigned char a = buffer_[used_];
  const unsigned char b = buffer_[used_ + 1];
  if (a == 0xFE && b == 0xFF) {
    utf16 = true;
  } else if (a == 0xFF && b == 0xFE) {
    utf16 = true;
    littleEndian = true;
  } else {
    return;
  }
  // The mark is consumed here so that it does not reach the tokenizer as a character. Without a
  // mark nothing is consumed and the input is read byte by byte.
  used_ += 2;
}

int32_t EntityReader::Read() {
  int32_t c;
  // Pushed-back characters come before the stream, the last one first. They are already decoded,
  // so they bypass the byte order handling.
  if (top_ >= 0) {
    c = pushed_[top_--];
  } else if (!utf16) {
    c = ReadByte();
  } else {
    // Two bytes in the detected order; an odd last byte ends the input.
    const int32_t first = ReadByte();
    const int32_t second = first < 0 ? -1 : ReadByte();
    if (second < 0) {
      c = -1;
    } else {
      // The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
      c = littleEndian ? (first | second << 8) : (first << 8 | second);
      if (c >= 0xD800 && c <= 0xDBFF) {
        // A surrogate pair makes one character; a lone half is replaced.
        const int32_t third = ReadByte();
        const int32_t fourth = third < 0 ? -1 : ReadByte();
        const int32_t low =
            fourth < 0 ? -1 : (littleEndian ? (third | fourth << 8) : (third << 8 | fourth));
        // For the halves D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        c = low >= 0xDC00 && low <= 0xDFFF ? 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00)
                                           : 0xFFFD;
      } else if (c >= 0xDC00 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
    }
  }
  // After the call, line and column name the place of the next character, not of the one returned;
  // error positions subtract one from the column for this reason.
  if (c == '\n') {
    ++line;
    column = 1;
  } else {
    ++column;
  }
  return c;
}

// There is room for two characters. False means that the character was not kept.
bool EntityReader::PushBack(int32_t character) {
  if (top_ >= 1) return false;
  pushed_[++top_] = character;
  return true;
}

// --- Entity readers of the parser ----------------------------------------

EntityReader* Entity::OpenReader(EntityReader* parent) {
  // The entity is passed as owner as well. NextChar tells an entity's reader from the document's
  // by that owner, and errors inside the text are placed from the entity's own line and column.
  auto* stream =
      TrackedNew<TextInputStreamC>(kTrackInputStream, text_, static_cast<size_t>(textLength_));
  return TrackedNew<EntityReader>(kTrackEntityReader, stream, line_, column_, parent, this, this);
}

// The document's reader has no parent and is owned by the parser, which makes its end the end of
// all input. The final NextChar loads current_, since every scan starts from a character already
// read.
void Parser::OpenStream(InputStreamC* input) {
  reader_ = TrackedNew<EntityReader>(kTrackEntityReader, input, 1, 1, nullptr, this, nullptr);
  reader_->serial = nextSerial_++;
  document_->SetInputKind(reader_->utf16, reader_->littleEndian);
  NextChar();
}

void Parser::OpenPlaceholderInput(int32_t number) {
  placeholderNumber_ =
      static_cast<int32_t*>(TrackedAlloc(sizeof(int32_t), kTrackPlaceholderNumber));
  *placeholderNumber_ = number;
  auto* stream = TrackedNew<TextInputStreamC>(kTrackInputStream, " ", 1);
  OpenStream(stream);
}

void Parser::NextChar() {
  for (;;) {
    current_ = reader_->Read();
    // The end of an entity's text is hidden from the callers: its reader is finished and reading
    // goes on in the parent. A -1 in current_ thus means that the outermost input has ended, and
    // one token may run across the end of an entity.
    if (current_ != -1 || reader_->owner == this || reader_->parent == nullptr) return;
    FinishReader();
  }
}

// Undoes OpenEntityText. The reader is kept on the free list instead of being deleted, so its
// address can come back for a different entity; code that remembers a reader must compare its
// serial too.
void Parser::FinishReader() {
  EntityReader* done = reader_;
  reader_ = done->parent;
  --entityDepth_;
  // Finished readers are read again for later references.
  done->nextFree = freeReaders_;
  freeReaders_ = done;
}

void Parser::OpenEntityText(Entity* entity) {
  EntityReader* reader = freeReaders_;
  if (reader != nullptr) {
    freeReaders_ = reader->nextFree;
    // The cast holds because the readers NextChar finishes were made by Entity::OpenReader on a
    // TextInputStreamC. The stream must be reset before Reopen, which reads from it at once.
    auto* stream = static_cast<TextInputStreamC*>(reader->Stream());
    stream->Reset(entity->GetText(), static_cast<size_t>(entity->Length()));
    reader->Reopen(stream, entity->GetLine(), entity->GetColumn(), reader_, entity);
  } else {
    reader = entity->OpenReader(reader_);
  }
  // A new number for each opening, also of a reused reader, lets ScanString notice that the reader
  // it started in is gone.
  reader->serial = nextSerial_++;
  reader_ = reader;
  ++entityDepth_;
}

bool Parser::InLiteral() const {
  return reader_->entity != nullptr && reader_->entity->IsLiteral();
}

// Matched characters are consumed even when the match fails. On "[CDX" the first three are gone
// and current_ is "X".
bool Parser::MatchLiteral(const char* text) {
  for (; *text != '\0'; ++text) {
    if (current_ != static_cast<unsigned char>(*text)) return false;
    NextChar();
  }
  return true;
}

// --- Tokens ------------------------------------------------------------

int32_t Parser::NextToken() {
  // Tells the caller whether white space stood before the token. White space is skipped in both
  // modes, so a text token starts at its first other character.
  whiteSpaceSeen_ = false;
  for (;;) {
    while (IsWhite(current_)) {
      whiteSpaceSeen_ = true;
      NextChar();
    }
    // Inside a literal entity a "<" is data, so outside a tag it must be caught here before the
    // markup tests below.
    if (!tagMode_ && current_ != -1 && InLiteral()) return token_ = kTokText;
    if (current_ == -1) return token_ = kTokEnd;
    if (current_ == 0) {
      NextChar();
      return token_ = 0;
    }
    if (!tagMode_) {
      switch (current_) {
        case '<':
          // From here on characters are read as tag tokens, until ">", "/>" or "?>" switches the
          // mode back.
          tagMode_ = true;
          NextChar();
          if (current_ == '!') {
            NextChar();
            token_ = kTokDecl;
            if (current_ == '-') {
              NextChar();
              if (current_ == '-') {
                NextChar();
                token_ = kTokComment;
              } else {
                Error(dtd_msg::kBadCommentStart);
              }
            } else if (current_ == '[') {
              // On a failed match the token stays kTokDecl, and the characters matched so far are
              // lost to the declaration.
              if (MatchLiteral("[CDATA[")) token_ = kTokCdata;
            }
            return token_;
          }
          if (current_ == '/') {
            NextChar();
            return token_ = kTokEndTag;
          }
          if (current_ == '?') {
            NextChar();
            return token_ = kTokPiStart;
          }
          return token_ = kTokTagStart;
        default:
          // The terminator is reported as "]" whichever character it is, so callers test for one
          // token only.
          if (terminator_ != 0 && current_ == terminator_) {
            NextChar();
            return token_ = ']';
          }
          // Nothing is consumed for a text token: current_ is still the first character, which
          // ScanText then collects.
          return token_ = kTokText;
      }
    }
    switch (current_) {
      case '>':
        NextChar();
        // Line breaks directly after ">" are dropped below. They do not show in whiteSpaceSeen_,
        // which the next call clears.
        tagMode_ = false;
        while (current_ == '\r' || current_ == '\n') NextChar();
        return token_ = kTokTagEnd;
      case '/':
        NextChar();
        if (current_ == '>') {
          NextChar();
          tagMode_ = false;
          token_ = kTokEmptyEnd;
        }
        return token_;
      case '?':
        NextChar();
        if (current_ == '>') {
          NextChar();
          tagMode_ = false;
          return token_ = kTokPiEnd;
        }
        return token_ = '?';
      case '#':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case '=':
      case '[':
      case ']':
      case '|': {
        const int32_t c = current_;
        NextChar();
        return token_ = c;
      }
      case '"':
      case '\'':
        // Only the opening quote is consumed. The caller has to go on with ScanString and quote_,
        // or the value would be split into tokens.
        quote_ = current_;
        NextChar();
        return token_ = kTokQuote;
      case '%':
        NextChar();
        // In "% name" the space after the sign makes it a token of its own, as in a parameter
        // entity declaration; in "%name;" it starts a reference.
        if (dtdDepth_ > 0 && IsNameChar(current_)) {
          // The token is the first one of the replacement text.
          EntityReference(true);
          continue;
        }
        return token_ = kTokPercent;
      default:
        if (IsNameChar(current_)) {
          ScanName("name");
          token_ = kTokName;
          // token_ is set before the lookup and returned after it, so that the lookup can put a
          // keyword's token in place of kTokName.
          if (keywordMode_ > 0) LookupKeyword(currentName_.GetText());
          return token_;
        }
        Error(dtd_msg::kUnknownTagToken, ContextTagName());
        // The character is passed over, so the scan always moves on.
        NextChar();
        continue;
    }
  }
}

// A token of the wrong kind is reported but stays consumed, and the parse goes on after it.
void Parser::Expect(int32_t token, const char* what) {
  if (NextToken() != token) Error(dtd_msg::kExpected, what);
}

// The mode is a counter, so a nested call does not switch keywords off for the outer one. A token
// of 0 reads one token without checking it.
void Parser::ExpectKeyword(int32_t token, const char* what) {
  ++keywordMode_;
  if (token == 0) {
    NextToken();
  } else {
    Expect(token, what);
  }
  --keywordMode_;
}

// Letters are stored in upper case unless casePreserving_ is set, so "a" and "A" give the same
// name. The limit is tested before the append, so a multi-byte character may run a few bytes past
// kBufferSize into the slack.
bool Parser::AppendName(int32_t c) {
  if (nameLength_ >= kBufferSize) return false;
  if (c < 0x80 || !reader_->utf16) {
    if (casePreserving_ == 0 && c >= 'a' && c <= 'z') c -= 'a' - 'A';
    nameBuffer_[nameLength_++] = static_cast<char>(c);
  } else {
    AppendCodePoint(nameBuffer_, &nameLength_, kBufferSize + kBufferSlack,
                    static_cast<uint32_t>(c));
  }
  return true;
}

void Parser::ScanName(const char* what) {
  // Inside a name list the names are collected one behind the other, so only a scan outside a list
  // starts the buffer again.
  if (nameListDepth_ == 0) nameLength_ = 0;
  const int32_t start = nameLength_;
  bool cut = false;
  if (!(IsLetter(current_) || current_ == '-' || (leadingDigit_ > 0 && IsDigit(current_)))) {
    Error(dtd_msg::kBadNameChar, current_ & 0xFF, what);
  }
  if (current_ != -1) {
    // A character that may not begin a name is taken all the same.
    cut = !AppendName(current_);
    NextChar();
  }
  while (IsNameChar(current_)) {
    // A name that is too long is still read to its end, so its tail does not become another token;
    // it is reported once, after the loop.
    if (!AppendName(current_)) cut = true;
    NextChar();
  }
  if (cut) Error(dtd_msg::kNameTooLong, what, kBufferSize);
  nameBuffer_[nameLength_] = '\0';
  // The name refers to the text in nameBuffer_, so the next scan outside a list overwrites it.
  currentName_.Borrow(nameBuffer_ + start);
  token_ = kTokName;
}

// Writes UTF-8. U+20AC takes the third branch and becomes E2 82 AC.
void Parser::AppendCodePoint(char* buffer, int32_t* length, int32_t limit, uint32_t cp) {
  char bytes[4];
  int32_t count;
  if (cp < 0x80) {
    bytes[0] = static_cast<char>(cp);
    count = 1;
  } else if (cp < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | cp >> 6);
    bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    count = 2;
  } else if (cp < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | cp >> 12);
    bytes[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    count = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | cp >> 18);
    bytes[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    count = 4;
  }
  // A character that does not fit is left out whole, so the buffer does not end in part of a
  // sequence.
  if (*length + count > limit) return;
  std::memcpy(buffer + *length, bytes, static_cast<size_t>(count));
  *length += count;
}

// Without codePoint the value is stored as one byte. Input that is not UTF-16 is passed this way,
// so its multi-byte sequences arrive unchanged, byte by byte.
bool Parser::AppendString(int32_t c, bool codePoint) {
  if (stringLength_ >= kBufferSize) return false;
  if (c < 0x80 || !codePoint) {
    string_[stringLength_++] = static_cast<char>(c);
  } else {
    AppendCodePoint(string_, &stringLength_, kBufferSize + kBufferSlack, static_cast<uint32_t>(c));
  }
  return true;
}

// Collects character data up to the next markup, with each run of white space folded to one space
// and none kept at either end: "  a \n b " gives "a b". References are replaced on the way.
void Parser::ScanText(int32_t peChar, int32_t geChar) {
  stringLength_ = 0;
  whiteSpaceSeen_ = false;
  bool pendingSpace = false;
  // A full buffer ends the token without an error; the rest is still unread and comes as the next
  // text token.
  while (current_ != -1 && stringLength_ < kBufferSize) {
    if (!InLiteral()) {
      if (current_ == '<' || (terminator_ != 0 && current_ == terminator_)) break;
      if (current_ == geChar || current_ == peChar) {
        const bool general = current_ == geChar;
        // The space is written before the reference is handled, since a character reference or a
        // one-character entity appends to string_ directly.
        if (pendingSpace && stringLength_ > 0) (void)AppendString(' ', false);
        pendingSpace = false;
        NextChar();
        if (general && current_ == '#') {
          CharacterReference();
        } else {
          EntityReference(general ? false : peChar == '%');
        }
        continue;
      }
    }
    if (IsWhite(current_)) {
      pendingSpace = true;
      NextChar();
      continue;
    }
    if (pendingSpace && stringLength_ > 0) (void)AppendString(' ', false);
    pendingSpace = false;
    (void)AppendString(current_, reader_->utf16);
    NextChar();
  }
  string_[stringLength_] = '\0';
  token_ = kTokText;
}

// The address alone is not enough: the start reader may have been finished and reopened for
// another entity, which gives it a different serial.
bool Parser::InsideStartReader(const EntityReader* start, uint64_t serial) const {
  // The current reader is the start reader's or reads an entity opened
  // below it, however deep.
  for (const EntityReader* reader = reader_; reader != nullptr; reader = reader->parent) {
    if (reader == start) return reader->serial == serial;
  }
  return false;
}

void Parser::ScanString(int32_t terminator, int32_t peChar, int32_t geChar, int32_t illegalChar) {
  stringLength_ = 0;
  const EntityReader* start = reader_;
  const uint64_t serial = reader_->serial;
  bool cut = false;
  while (current_ != -1) {
    // The terminator counts only in the reader where the string began. A quote inside the
    // replacement text of an entity is therefore part of the value.
    if (reader_ == start && reader_->serial == serial) {
      if (current_ == terminator) break;
    } else if (!InsideStartReader(start, serial)) {
      // The entity in which the string began has ended, so its closing quote can no longer come.
      break;
    }
    // An option's value is copied byte by byte, without looking for references or the illegal
    // character.
    if (InLiteral()) {
      if (!AppendString(current_, false)) cut = true;
      NextChar();
      continue;
    }
    if (current_ == illegalChar) {
      Error(dtd_msg::kIllegalStringChar, current_ & 0xFF);
      NextChar();
      continue;
    }
    if (current_ == geChar) {
      NextChar();
      if (current_ == '#') {
        CharacterReference();
      } else if (expandReferences_) {
        EntityReference(false);
      } else if (!AppendString(geChar, false)) {
        // The name that follows is stored as plain characters.
        cut = true;
      }
      continue;
    }
    if (current_ == peChar) {
      NextChar();
      EntityReference(peChar == '%');
      continue;
    }
    if (!AppendString(current_, reader_->utf16)) cut = true;
    NextChar();
  }
  // A value that exactly fills the buffer is reported as too long as well, even if no character
  // was dropped.
  if (stringLength_ >= kBufferSize) cut = true;
  if (cut) Error(dtd_msg::kStringTooLong, kBufferSize);
  if (current_ == terminator && current_ != -1) {
    NextChar();
  } else {
    Error(dtd_msg::kUnterminatedString);
  }
  string_[stringLength_] = '\0';
}

// With kNoChar for the three special characters, neither "&" nor "%" starts a reference here. The
// result is string_ itself, which the next scan of a string or of text overwrites.
const char* Parser::ScanQuotedLiteral() {
  Expect(kTokQuote, "Url");
  ScanString(quote_, kNoChar, kNoChar, kNoChar);
  return string_;
}

int32_t Parser::ScanNameList(std::vector<Name>* names, int32_t separator) {
  nameLength_ = 0;
  // Keeps ScanName from starting the buffer again, so that the whole list ends up in nameBuffer_.
  ++nameListDepth_;
  int32_t count = 0;
  if (names != nullptr) names->clear();
  while (NextToken() == kTokName) {
    if (count > 0) {
      // The name was scanned right after the one before: a space goes
      // between them.
      char* name = const_cast<char*>(currentName_.GetText());
      const auto length = static_cast<int32_t>(std::strlen(name));
      if (nameLength_ < kBufferSize) {
        // For "a b" the buffer holds "AB" after the second scan. Moving "B" and its terminator up
        // by one makes room for the space: "A B", with nameLength_ 3.
        std::memmove(name + 1, name, static_cast<size_t>(length) + 1);
        *name = ' ';
        ++nameLength_;
        currentName_.Borrow(name + 1);
      }
    }
    if (names != nullptr) names->push_back(currentName_);
    ++count;
    // With a separator, the token that ends the list has already been read when the loop stops and
    // is left in token_ for the caller.
    if (separator != 0 && NextToken() != separator) break;
  }
  --nameListDepth_;
  nameBuffer_[nameLength_] = '\0';
  return count;
}

void Parser::EntityReference(bool isParameter) {
  // Entity names keep their case, unlike other names, so "&Aa;" and "&AA;" are looked up as
  // different names.
  ++casePreserving_;
  ScanName("entity ref");
  --casePreserving_;
  // The ";" is not consumed yet, because the cases below treat it differently: some read past it,
  // and a one-character parameter entity replaces it.
  const bool terminated = current_ == ';';
  if (!terminated) Error(dtd_msg::kEntityRefSyntax, currentName_.GetText());
  // The name stays in the name buffer while the reference is handled.
  const Name& name = currentName_;
  Entity* entity = document_->FindEntity(name);
  if (entity == nullptr && !isParameter && !IsSecretOption(name.GetText())) {
    // An option of the environment: its value, as character data.
    WYContextC* context = WYContextC::GetCurrent();
    env_EnvironmentI* environment = context != nullptr ? context->GetEnvironment() : nullptr;
    const StringC optionName(name.GetText(), "system-8");
    if (environment != nullptr && environment->Exists(optionName)) {
      const env_EnvOptsC opts(optionName, 0);
      WylEnvParamI* holder = environment->GetParam(opts);
      const StringC value = holder != nullptr ? holder->Get() : StringC();
      char* bytes = value.ToSystem8();
      auto* made = TrackedNew<Entity>(kTrackEntity, name.GetText(), false);
      made->SetText(bytes != nullptr ? bytes : "", 0, 0);
      value.FreeSystem8(bytes);
      // Marks the value as data, so that "<" or "&" in it is not taken as markup. Once the entity
      // is added to the document, later references find it there without asking the environment.
      made->SetLiteral(true);
      document_->AddEntity(made);
      entity = document_->FindEntity(name);
      environment->SetFlagsInAllEnvironments(opts, kEnvOptPersistent);
    }
  }
  if (entity == nullptr) {
    auto* made = TrackedNew<Entity>(kTrackEntity, name.GetText(), false, "");
    // An entity is added under the missing name, so a later reference to it finds this one and
    // does not report it as missing again.
    document_->AddEntity(made);
    entity = document_->FindEntity(name);
    Error(dtd_msg::kMissingEntity, name.GetText());
    if (entity == nullptr) entity = made;
  }
  if (entity->IsParameter() != isParameter) Error(dtd_msg::kBadEntityUsage, name.GetText());

  if (entity->IsExternal() || (entity->IsLiteral() && isParameter)) {
    // An external text is never read, and an option's value never as
    // declarations: the reference stands for nothing.
    if (terminated) NextChar();
    return;
  }
  if (entity->Length() == 1) {
    const auto c = static_cast<int32_t>(entity->CharAt(0));
    if (isParameter) {
      // The character takes the place of the ";" (or of the character
      // that stood there, which is read after it).
      if (!terminated && current_ != -1) (void)reader_->PushBack(current_);
      current_ = c;
      return;
    }
    if (terminated) NextChar();
    // A predefined entity's character is a code point; a one-byte text is
    // a byte.
    if (!AppendString(c, entity->GetText() == nullptr)) Error(dtd_msg::kStringTooLong, kBufferSize);
    return;
  }

  // Guards before a reader is opened: the same entity open along the
  // chain, the depth of the chain and the bytes expanded in this parse.
  const DtdMessageT* refused = nullptr;
  // The chain of parents holds the entities still being read. If A refers to B and B to A, the
  // second A is found here and refused.
  for (const EntityReader* open = reader_; open != nullptr; open = open->parent) {
    if (open->entity == entity) {
      refused = &dtd_msg::kEntityRecursion;
      break;
    }
  }
  if (refused == nullptr && entityDepth_ >= kMaxEntityDepth) {
    refused = &dtd_msg::kEntityTooDeep;
    // Only the first bound reached in the parse is remembered; later ones do not replace it.
    if (entityBound_ == EntityBoundE::kNone) entityBound_ = EntityBoundE::kDepth;
  }
  if (refused == nullptr) {
    // The whole text is charged when it is opened, and the sum is not reduced when the reader
    // finishes. Many small references therefore reach the bound as surely as one deep chain.
    expandedBytes_ += entity->Length();
    if (expandedBytes_ > kMaxExpandedBytes) {
      refused = &dtd_msg::kExpansionLimit;
      if (entityBound_ == EntityBoundE::kNone) entityBound_ = EntityBoundE::kExpandedBytes;
    }
  }
  if (refused != nullptr) {
    Error(*refused, name.GetText());
    if (terminated) NextChar();
    return;
  }
  // The ";" is left behind in the reader below; a character that stood in
  // its place is read again after the replacement text.
  if (!terminated && current_ != -1) (void)reader_->PushBack(current_);
  // The push-back above has to come first, because it must go into the reader that holds the
  // reference and this call replaces reader_. An empty text ends at once in NextChar, which goes
  // on in the parent.
  OpenEntityText(entity);
  NextChar();
}

void Parser::CharacterReference() {
  // current_ is "#"; "&" was consumed.
  NextChar();
  uint32_t value = 0;
  int32_t digits = 0;
  bool valid = true;
  if (current_ == 'x' || current_ == 'X') {
    NextChar();
    for (int32_t digit; (digit = HexValue(current_)) >= 0; NextChar()) {
      // Further digits are counted but not added, so the value cannot overflow. "x41" gives 4 * 16
      // + 1 = 65; leading zeros count towards the six digits.
      if (++digits <= 6) value = value * 16 + static_cast<uint32_t>(digit);
    }
    valid = digits >= 1 && digits <= 6;
  } else {
    for (; IsDigit(current_); NextChar()) {
      if (++digits <= 7) value = value * 10 + static_cast<uint32_t>(current_ - '0');
    }
    valid = digits >= 1 && digits <= 7;
  }
  if (current_ == ';') {
    NextChar();
  } else {
    // The character in the ";"'s place is not swallowed.
    valid = false;
  }
  // Zero is refused because string_ is a zero-terminated text. Surrogate halves and values above
  // 0x10FFFF are not characters.
  if (!valid || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    Error(dtd_msg::kBadCharRef);
    return;
  }
  // The value is a code point whatever the input's encoding, so it is stored as UTF-8: 233 becomes
  // the bytes C3 A9.
  if (!AppendString(static_cast<int32_t>(value), true)) Error(dtd_msg::kStringTooLong, kBufferSize);
}

void Parser::SkipToDeclarationEnd() {
  while (token_ != kTokTagEnd && token_ != kTokEnd) {
    // A quoted value is read as a whole, so a ">" inside it does not end the declaration.
    if (token_ == kTokQuote) {
      ScanString(quote_, kNoChar, kNoChar, kNoChar);
    }
    if (!tagMode_) {
      // Other markup ("?>", "/>") has already closed the tag: that ends the
      // declaration as its ">" would, so no caller waits for a ">" that the
      // tokenizer, outside a tag, would never give.
      token_ = kTokTagEnd;
      break;
    }
    NextToken();
  }
}

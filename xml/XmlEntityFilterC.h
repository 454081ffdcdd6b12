// The streaming filter in front of expat that raises the entity-reference
// event (see xml/XmlParserC.h).
//
// A byte state machine over ASCII-compatible input (UTF-16 is turned into
// UTF-8 first and expat told so) follows content, start and end tags,
// quoted attribute values, comments, processing instructions, CDATA
// sections and the document-type declaration. At each "&name;" in content
// (inside the root element) or in an attribute value (up to the root
// element's end) it hands expat the
// bytes before the "&", so events stay in order, asks the reader, and feeds
// expat the answer in the reference's place: the text escaped for its
// context as character references, or the reference unchanged.
//
// Rules that keep expat's view the same as the original's:
// - Before asking about a reference in content, nothing may stay held in
//   expat: a "]" or carriage return at the end of what it was handed waits
//   there for the next byte. The filter hands a final "]" over as the
//   character reference "&#93;" and a final lone carriage return as a line
//   feed (both mean the same character data), and at the end of each input
//   block keeps such a byte back for the next one.
// - The filter never inserts or removes a line end, so line numbers are the
//   original's; columns that moved because an answer was longer or shorter
//   than its reference are mapped back through a list of edits.
// - Columns are counted only where one is needed (a reference's place, an
//   edit, the end of an input block): the filter remembers where the line
//   began in the current block and counts the characters since then.
// - A name that grows past 256 bytes without its ";", and one holding a
//   character that is no XML name character (or bytes that are not UTF-8),
//   is passed through unchanged: expat reports it.
// - With a bound on start tags (XmlExpatParserC::LimitStartTags), a start
//   tag's bytes are counted from its "<" at its ">" and, while it lasts, at
//   the end of each input block; past the bound the filter fails (error
//   52) before expat is handed the rest of the tag.
#pragma once

#include <expat.h>

#include <cstdint>
#include <deque>
#include <string>

class XmlExpatParserC;

class XmlEntityFilterC {
 public:
  XmlEntityFilterC(XmlExpatParserC& reader, XML_Parser parser, const char* encoding);

  // As XML_Parse: nonzero on success.
  int Parse(const char* bytes, int length, bool final);
  // Our own error (an answer above 0, a refused answer); 0 when none.
  int OwnError() const { return ownError_; }
  // The position of our own error, or expat's position mapped to the
  // original input.
  uint32_t Line(uint32_t expatLine) const;
  uint32_t Column(uint32_t expatLine, uint32_t expatColumn) const;

 private:
  enum StateE : uint8_t {
    kContent,
    kMarkup,  // after "<"
    kBang,    // after "<!"
    kStartTag,
    kAttrValue,
    kEndTag,
    kComment,
    kPi,
    kCdata,
    kDoctype,
    kSubsetMarkup,    // after "<" in the internal subset
    kSubsetBang,      // after "<!" there
    kSubsetBangDash,  // after "<!-" there
    kReference,       // after "&", collecting the name
  };
  enum EncodingE : uint8_t { kUndecided, kAsciiCompatible, kUtf16Le, kUtf16Be };

  // Column edits on one line: filtered columns [filteredStart,
  // filteredEnd) stand for original columns [originalStart, originalEnd).
  struct EditT {
    uint32_t line;
    uint32_t filteredStart;
    uint32_t filteredEnd;
    uint32_t originalStart;
    uint32_t originalEnd;
  };

  int Filter(const char* bytes, size_t length, bool final);
  bool DecideEncoding(const char*& bytes, size_t& length, bool final);
  void Transcode(const char* bytes, size_t length);
  // Runs the state machine over one byte; false when the byte must be
  // looked at again in the state now current.
  bool Step(const char* at);
  // Follows line ends; at is the byte's place in the current block.
  void Count(const char* at);
  // The column of the byte at at, as expat counts it (characters since the
  // line's start); moves the counted mark to at.
  uint32_t ColumnAt(const char* at);
  // Hands out_ (and then the slice) to expat; keeps back a final "]" or
  // carriage return unless final.
  bool Send(const char* slice, size_t length, bool final);
  bool Expat(const char* bytes, size_t length, bool final);
  // Follows a comment or CDATA section, which ends with two mark bytes
  // and ">"; true at that end.
  bool ClosesAfterTwo(uint8_t byte, char mark);
  // The "&" at at starts a reference in the current state.
  void BeginReference(const char* at);
  // The whole reference is known, its ";" at originalEnd - 1; asks the
  // reader. False on failure.
  bool Answer(uint32_t originalEnd);
  void PassReferenceThrough();
  // Whether the name collected so far ends with a character beyond ASCII
  // that is well-formed UTF-8 and may stand where it stands in a name.
  bool EndsWithNameCharacter() const;
  void AppendEscaped(const char* text, size_t length, bool inAttribute);
  void AddEdit(uint32_t originalStart, uint32_t originalEnd, uint32_t filteredLength);
  void ForgetEditsBefore(uint32_t line);
  void Fail(int error);
  // The bytes at the current block's end belong to a start tag.
  bool InStartTag() const;
  // Fails with the start tag's bound passed, found at at.
  void FailLongTag(const char* at);

  XmlExpatParserC& reader_;
  XML_Parser parser_;
  EncodingE encoding_ = kUndecided;
  std::string head_;          // first bytes until the encoding is decided
  std::string utf8_;          // transcoded UTF-16
  uint32_t pendingUnit_ = 0;  // a high surrogate waiting for its pair
  std::string oddByte_;       // a UTF-16 byte waiting for its partner

  StateE state_ = kContent;
  StateE returnState_ = kContent;  // after a comment or processing instruction
  StateE referenceState_ = kContent;
  char quote_ = 0;
  char lastTagByte_ = 0;
  uint8_t run_ = 0;  // dashes, "]" or "?" just seen, as the state needs
  std::string bang_;
  uint32_t bracketDepth_ = 0;
  uint32_t depth_ = 0;  // open elements
  // The root element has ended: expat refuses every element and reference
  // after it, so none is asked about (a reader's answer would change what
  // expat reports).
  bool rootClosed_ = false;
  bool doctypeQuote_ = false;

  std::string out_;  // filtered bytes not yet handed to expat
  const char* runStart_ = nullptr;
  std::string name_;
  uint8_t nameCharLeft_ = 0;    // bytes still to come of a character of the name
  bool nameCharFirst_ = false;  // that character starts the name
  bool failed_ = false;
  int ownError_ = 0;
  // Input bytes (after transcoding) of the blocks before the current one,
  // the current block's start, and where the last start tag began.
  uint64_t filtered_ = 0;
  const char* blockStart_ = nullptr;
  uint64_t tagStart_ = 0;

  // Position in the original input, as expat counts it.
  uint32_t line_ = 1;
  // Characters of this line before columnFrom_, a place in the current
  // block (or its start).
  uint32_t columnBase_ = 0;
  const char* columnFrom_ = nullptr;
  bool afterCr_ = false;
  bool bomSkipped_ = false;
  int32_t delta_ = 0;  // filtered minus original column on this line
  uint32_t referenceLine_ = 0;
  uint32_t referenceColumn_ = 0;
  uint32_t errorLine_ = 0;
  uint32_t errorColumn_ = 0;
  std::deque<EditT> edits_;
};

// The XML syntax statuses: set 0x0CD is 0xE0CD0000 plus the parser's error
// code (expat's numbering, 1 to 22 and beyond), and codes of our own from 50
// up for failures the wrapper finds itself. The status codes of the node
// tree, writer, parser wrapper and loader, with their default texts, are
// rows of os/status/StatusTable.def (kXmlStatus*). Nothing in xml/ posts
// them: they are returned, and the callers post.
#pragma once

#include <cstdint>

#include "os/status/StatusCodes.h"

// The parser's own error codes above expat's (low 16 bits of the statuses).
constexpr int32_t kXmlErrorOpenFile = 50;
constexpr int32_t kXmlErrorEntityAnswerRefused = 51;
constexpr int32_t kXmlErrorStartTagTooLong = 52;

// 0xE0CD0000 | (code & 0xFFFF).
constexpr int32_t XmlSyntaxStatus(int32_t parserError) {
  return static_cast<int32_t>(static_cast<uint32_t>(kXmlStatusSyntax) |
                              (static_cast<uint32_t>(parserError) & 0xFFFFu));
}

static_assert(XmlSyntaxStatus(kXmlErrorOpenFile) == kXmlStatusOpenFile);
static_assert(XmlSyntaxStatus(kXmlErrorEntityAnswerRefused) == kXmlStatusEntityAnswerRefused);
static_assert(XmlSyntaxStatus(kXmlErrorStartTagTooLong) == kXmlStatusStartTagTooLong);

// Status codes of the XML node tree, writer, parser wrapper and loader,
// with their compiled-in default texts.
//
// Set 0x0CC is tree building, set 0x0CD XML syntax: 0xE0CD0000 plus the
// parser's error code (expat's numbering, 1 to 22 and beyond), and codes of
// our own from 50 up for failures the wrapper finds itself. The default
// texts are in the catalogue entry form (byte 0x01, empty selector, 0x01,
// severity letter "e", 0x01, problem text). Nothing in xml/ posts these
// codes: they are returned, and the callers post.
#pragma once

#include <cstdint>

#define WY_XML_ERROR_TEXT(text) \
  "\x01\x01"                    \
  "e\x01" text

// name                                    value         default text
constexpr int32_t kXmlStatusEndWithoutElement = static_cast<int32_t>(0xE0CC0004);
constexpr const char* kXmlTextEndWithoutElement =
    WY_XML_ERROR_TEXT("An element ended that was never started");
constexpr int32_t kXmlStatusNoAttributes = static_cast<int32_t>(0xE0CC0005);
constexpr const char* kXmlTextNoAttributes = WY_XML_ERROR_TEXT("The element takes no attributes");
constexpr int32_t kXmlStatusNoChildren = static_cast<int32_t>(0xE0CC0006);
constexpr const char* kXmlTextNoChildren = WY_XML_ERROR_TEXT("The element takes no child elements");
constexpr int32_t kXmlStatusNoText = static_cast<int32_t>(0xE0CC0007);
constexpr const char* kXmlTextNoText = WY_XML_ERROR_TEXT("The element takes no character data");
// Base of the parser's errors: 0xE0CD0000 | (error code & 0xFFFF).
constexpr int32_t kXmlStatusSyntax = static_cast<int32_t>(0xE0CD0000);
constexpr const char* kXmlTextSyntax = WY_XML_ERROR_TEXT("XML syntax error %1$d at line %2$d, column %3$d");
// ParseXmlFile: the file cannot be opened (parser error code 50).
constexpr int32_t kXmlStatusOpenFile = static_cast<int32_t>(0xE0CD0032);
constexpr const char* kXmlTextOpenFile = WY_XML_ERROR_TEXT("Cannot open the XML file '%1$S'");
// A reader answered an entity reference with text to be parsed as markup,
// which the wrapper does not do (parser error code 51).
constexpr int32_t kXmlStatusEntityAnswerRefused = static_cast<int32_t>(0xE0CD0033);
constexpr const char* kXmlTextEntityAnswerRefused =
    WY_XML_ERROR_TEXT("An entity reference was answered with markup, which is not supported");
// The writer's short write when the system named no error.
constexpr int32_t kXmlStatusShortWrite = static_cast<int32_t>(0xE0000005);
constexpr const char* kXmlTextShortWrite = WY_XML_ERROR_TEXT("The XML document could not be written");
// A null argument (E_POINTER).
constexpr int32_t kXmlStatusNullPointer = static_cast<int32_t>(0x80004003);
constexpr const char* kXmlTextNullPointer = WY_XML_ERROR_TEXT("Invalid pointer");

#undef WY_XML_ERROR_TEXT

// The parser's own error codes above expat's (low 16 bits of the statuses).
constexpr int32_t kXmlErrorOpenFile = 50;
constexpr int32_t kXmlErrorEntityAnswerRefused = 51;

// 0xE0CD0000 | (code & 0xFFFF).
constexpr int32_t XmlSyntaxStatus(int32_t parserError) {
  return static_cast<int32_t>(0xE0CD0000u | (static_cast<uint32_t>(parserError) & 0xFFFFu));
}

// Helpers of the validating parser's tests: a fixture that sets the shared
// tables up and releases everything afterwards, parsing a text, the error
// report as text, and the element tree as one line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/streams/OutputStreamC.h"
#include "xml/dtd/Document.h"
#include "xml/dtd/ElementImpl.h"
#include "xml/dtd/Parser.h"
#include "xml/dtd/TextInputStreamC.h"
#include "xml/dtd/TrackedAlloc.h"

namespace dtdtest {

// Collects what is written to it.
class CaptureStreamC : public OutputStreamC {
 public:
  int32_t write(const void* buffer, int32_t length) override {
    bytes.append(static_cast<const char*>(buffer), static_cast<size_t>(length));
    return 0;
  }
  int32_t Flush() override { return 0; }
  int32_t SetSize(int64_t) override { return 0; }
  std::string bytes;
};

struct ParsedT {
  Document* document = nullptr;
  int32_t result = -1;
  // The error report of the pending error; empty without one.
  std::string report;
  // The pending error's message alone.
  std::string message;
};

// Parses text into a new tracked document.
inline ParsedT Parse(const std::string& text, ngi_InteractionManagerI* manager = nullptr) {
  ParsedT parsed;
  parsed.document = TrackedNew<Document>(kTrackDocument);
  TextInputStreamC input(text.data(), text.size());
  parsed.result = parsed.document->ParseStream(&input, manager);
  const ParseException* error = GetPendingParseError();
  if (error != nullptr) {
    parsed.message = error->message != nullptr ? error->message : "";
    CaptureStreamC report;
    parsed.document->PrintError(error, &report);
    parsed.report = report.bytes;
  }
  return parsed;
}

// One line for a tree: an element as its tag, its attributes in
// parentheses and its children in braces; text in double quotes; a
// comment as "!--" and a processing instruction as "?" with their raw
// children; raw text in brackets (a CDATA section with its tag).
inline std::string Dump(Element* element) {
  if (element == nullptr) return "null";
  std::string out;
  switch (element->GetType()) {
    case kElementText:
      return "\"" + std::string(element->GetText()) + "\"";
    case kElementRaw:
      return std::string(element->GetTagName()) + "[" + element->GetText() + "]";
    case kElementComment:
      out = "!--";
      break;
    case kElementProcessing:
      out = std::string("?") + element->GetTagName();
      break;
    default:
      out = element->GetTagName();
      break;
  }
  if (element->GetAttributeCount() > 0) {
    out += '(';
    Enumeration* attributes = element->GetAttributes();
    bool first = true;
    while (attributes->HasMore()) {
      auto* attribute = static_cast<Attribute*>(attributes->Next());
      if (!first) out += ',';
      first = false;
      out += std::string(attribute->GetName()) + "=" + attribute->GetValue();
    }
    out += ')';
  }
  if (element->GetChildCount() > 0) {
    out += '{';
    Enumeration* children = element->GetChildren();
    bool first = true;
    // The enumeration is the element's one object: walk the children
    // before recursing.
    std::vector<Element*> list;
    while (children->HasMore()) list.push_back(static_cast<Element*>(children->Next()));
    for (Element* child : list) {
      if (!first) out += ',';
      first = false;
      out += Dump(child);
    }
    out += '}';
  }
  return out;
}

// Sets the parser's shared tables up and switches tracking on; releases
// everything at the end, checking that one bulk free leaves nothing.
class DtdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitPredefinedEntities();
    InitParserKeywords();
    SetAllocationTracking(true);
  }
  void TearDown() override {
    EXPECT_TRUE(FreeTrackedAllocations());
    EXPECT_EQ(TrackedAllocationCount(), 0u);
    EXPECT_EQ(GetPendingParseError(), nullptr);
    SetAllocationTracking(false);
    ReleaseParserTables();
  }
};

}  // namespace dtdtest

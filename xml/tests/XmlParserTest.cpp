// The parser wrapper and its entity-reference filter: with every answer
// -1 the filter changes no event, error or position (fixtures and a fuzzed
// corpus, fed in blocks of several sizes); answers replace references in
// content and attribute values exactly, stop the parse, or are refused;
// events keep their order; positions refer to the original input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/FileNameC.h"
#include "platform/streams/MemoryStreamC.h"
#include "platform/tests/FileTree.h"
#include "xml/XmlParserC.h"
#include "xml/XmlStatus.h"
#include "xml/tests/XmlEventRecorder.h"

namespace {

using xmltest::EventRecorderC;

struct OutcomeT {
  int error = 0;
  uint32_t line = 0;
  uint32_t column = 0;
  std::vector<std::string> events;
};

OutcomeT Run(const std::string& document, bool filter, size_t block) {
  EventRecorderC reader(filter);
  OutcomeT outcome;
  outcome.error = reader.Feed(document, block);
  if (outcome.error != 0) {
    outcome.line = reader.GetCurrentLine();
    outcome.column = reader.GetCurrentColumn();
  }
  outcome.events = reader.events_;
  return outcome;
}

std::string Utf16(const std::string& ascii, bool littleEndian) {
  std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    if (littleEndian) {
      out.push_back(c);
      out.push_back('\0');
    } else {
      out.push_back('\0');
      out.push_back(c);
    }
  }
  return out;
}

// Documents that reach every state of the filter, well formed or not.
std::vector<std::string> Fixtures() {
  std::vector<std::string> documents = {
      "<a>x &amp; y &lt; z &#38; &#x26;</a>",
      "<?xml version=\"1.0\"?>\r\n<!-- c & d -->\r\n<a b=\"1 &amp; 2\" c='&quot;&apos;'>t</a>",
      "<!DOCTYPE a [\n<!ENTITY e \"E&amp;\">\n<!ENTITY f '<b>&e;</b>'>\n<!-- ] > & -->\n"
      "<?pi > ] ?>\n<!ATTLIST a x CDATA \"d&amp;\">\n]>\n<a>&e;&f;</a>",
      "<a><![CDATA[ & ]] ]]]><b/>&amp;]]></a>",
      "<a>x]&amp;y]]&lt;z\r&gt;\r\n&quot;\r</a>",
      "<a>&undefined;</a>",
      "<a b='&undefined;'/>",
      "<a><b>&amp;</c></a>",
      "<a>text",
      "<a>te\0xt</a>",
      "&amp;<a/>",
      "<a/>&amp;",
      "<a>& x;</a>",
      "<a>&;</a>",
      "<a>&" + std::string(300, 'n') + ";</a>",
      "\xEF\xBB\xBF<a>&lt;</a>",
      "<a><?p &amp;?><!--&x;-->&gt;</a>",
      "<a x='\"&amp;\"' y=\"'&lt;'\">é&amp;ü</a>",
      "<!DOCTYPE a SYSTEM \"a&b.dtd\"><a/>",
      "<!DOCTYPE a [<!NOTATION n SYSTEM \"x\"><!ENTITY u SYSTEM \"y\" NDATA n>]><a/>",
      "<a>\r\n\t<b c='1'\r\n d='&amp;'>\r\n&bad\r\n</b></a>",
      "",
      "<",
  };
  documents.push_back(Utf16("<a b='&amp;'>x&lt;y</a>", true));
  documents.push_back(Utf16("<a b='&amp;'>x&lt;y</a>", false));
  return documents;
}

// Random documents from pieces that matter to the filter, some of them
// then damaged byte by byte. Fixed seed, bounded size.
std::vector<std::string> FuzzedCorpus() {
  static const char* const kPieces[] = {"<a>",
                                        "</a>",
                                        "<b x='1&amp;2' y=\"&lt;\">",
                                        "</b>",
                                        "<c/>",
                                        "&amp;",
                                        "&lt;",
                                        "&gt;",
                                        "&#93;",
                                        "&#x41;",
                                        "]",
                                        "]]",
                                        "]]>",
                                        "\r",
                                        "\r\n",
                                        "\n",
                                        "&undefined;",
                                        "<!--c&d-->",
                                        "<![CDATA[x&y]]]>",
                                        "<?pi &x;?>",
                                        "text",
                                        "\xC3\xA9",
                                        "&",
                                        ";",
                                        "<",
                                        "\"",
                                        "'",
                                        " ",
                                        "&e;",
                                        "<d z='&e;'/>",
                                        "&quot;",
                                        "\t",
                                        ">",
                                        "&#",
                                        "&#;"};
  std::mt19937 random(20240611);
  std::vector<std::string> corpus;
  for (int n = 0; n < 400; ++n) {
    std::string document;
    if (random() % 3 == 0) document = "<!DOCTYPE r [<!ENTITY e \"E]\">]>";
    document += "<r>";
    const int pieces = static_cast<int>(random() % 60);
    for (int i = 0; i < pieces; ++i) {
      document += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
    }
    document += "</r>";
    if (random() % 2 == 0) {
      const int damage = static_cast<int>(random() % 4);
      for (int i = 0; i < damage && !document.empty(); ++i) {
        size_t at = random() % document.size();
        switch (random() % 3) {
          case 0:
            document[at] = static_cast<char>(random() % 128);
            break;
          case 1:
            document.erase(at, 1);
            break;
          default:
            document.insert(at, 1, "&;<>]\r'\""[random() % 8]);
        }
      }
    }
    corpus.push_back(document);
  }
  return corpus;
}

void ExpectSameWithAndWithoutFilter(const std::vector<std::string>& documents) {
  const size_t blocks[] = {1, 2, 3, 7, 4096};
  for (size_t d = 0; d < documents.size(); ++d) {
    // The same blocks for both: where expat's input ends decides which
    // text it reports before an error in the same piece of markup.
    for (size_t block : blocks) {
      const OutcomeT plain = Run(documents[d], false, block);
      SCOPED_TRACE("document " + std::to_string(d) + " [" + documents[d] + "] in blocks of " +
                   std::to_string(block));
      const OutcomeT filtered = Run(documents[d], true, block);
      EXPECT_EQ(filtered.error, plain.error);
      EXPECT_EQ(filtered.line, plain.line);
      EXPECT_EQ(filtered.column, plain.column);
      std::vector<std::string> expected = plain.events;
      std::vector<std::string> got = filtered.events;
      if (plain.error != 0 && expected.size() != got.size()) {
        // Before a failure expat may or may not have reported the text
        // it was still holding (newer expat defers parsing until more
        // input arrives): the last text event may be on one side only.
        std::vector<std::string>& longer = expected.size() > got.size() ? expected : got;
        if (longer.size() == std::min(expected.size(), got.size()) + 1 && longer.back()[0] == 'C') {
          longer.pop_back();
        }
      }
      if (plain.error != 0 && !expected.empty() && !got.empty() && expected.back()[0] == 'C' &&
          got.back()[0] == 'C') {
        // Before a failure expat may report a "]" it held back one call
        // earlier or later: the text just before the failure may differ
        // by such a tail, nothing else may.
        const std::string& longer = std::max(expected.back(), got.back(),
                                             [](auto& a, auto& b) { return a.size() < b.size(); });
        const std::string& shorter = &longer == &expected.back() ? got.back() : expected.back();
        EXPECT_EQ(longer.compare(0, shorter.size(), shorter), 0);
        EXPECT_EQ(longer.find_first_not_of(']', shorter.size()), std::string::npos);
        expected.pop_back();
        got.pop_back();
      }
      EXPECT_EQ(got, expected);
    }
  }
}

TEST(XmlEntityFilter, ChangesNothingWhenEveryAnswerLeavesTheReference) {
  ExpectSameWithAndWithoutFilter(Fixtures());
}

TEST(XmlEntityFilter, ChangesNothingOnAFuzzedCorpus) {
  ExpectSameWithAndWithoutFilter(FuzzedCorpus());
}

TEST(XmlEntityFilter, OffersEveryReferenceInContentAndAttributeValuesOnly) {
  EventRecorderC reader(true);
  for (const char* name : {"v", "w", "t"}) reader.answers_[name] = {0, "x"};
  ASSERT_EQ(reader.Feed("<!DOCTYPE a [<!ENTITY e \"x\">]><!--&c;--><a b='&v;' c=\"&w;\">&t;"
                        "<![CDATA[&d;]]><?p &p;?>&#38;</a>",
                        5),
            0);
  EXPECT_EQ(reader.references_, (std::vector<std::string>{"A v", "A w", "R t"}));
}

TEST(XmlEntityFilter, AnswersReplaceTheReferenceLiterally) {
  const std::string awkward = "<&>]]>\"'\t\r\nx\xC3\xA9;";
  for (size_t block : {1u, 4u, 4096u}) {
    SCOPED_TRACE(block);
    EventRecorderC reader(true);
    reader.answers_["r"] = {0, awkward};
    reader.answers_["empty"] = {0, ""};
    ASSERT_EQ(reader.Feed("<a v='[&r;]' w=\"&empty;\">[&r;]&empty;</a>", block), 0);
    EXPECT_EQ(reader.events_, (std::vector<std::string>{"S a v=[[" + awkward + "]] w=[]",
                                                        "C [" + awkward + "]", "E a"}));
  }
}

TEST(XmlEntityFilter, EarlierTextReachesTheReaderBeforeTheReference) {
  // expat holds a final "]" or carriage return back; the reference must
  // not overtake it.
  struct RowT {
    const char* document;
    std::vector<std::string> events;
  };
  const RowT rows[] = {
      {"<a>x]&e;</a>", {"S a", "C x]", "R e", "C E", "E a"}},
      {"<a>x]]&e;</a>", {"S a", "C x]]", "R e", "C E", "E a"}},
      {"<a>x\r&e;</a>", {"S a", "C x\n", "R e", "C E", "E a"}},
      {"<a>x<b/>&e;</a>", {"S a", "C x", "S b", "E b", "R e", "C E", "E a"}},
      {"<a>x<b c='&e;'/></a>", {"S a", "C x", "A e", "S b c=[E]", "E b", "E a"}},
  };
  for (const RowT& row : rows) {
    for (size_t block : {1u, 2u, 4096u}) {
      SCOPED_TRACE(std::string(row.document) + " in blocks of " + std::to_string(block));
      EventRecorderC reader(true);
      reader.inlineReferences_ = true;
      reader.answers_["e"] = {0, "E"};
      ASSERT_EQ(reader.Feed(row.document, block), 0);
      EXPECT_EQ(reader.events_, row.events);
    }
  }
}

TEST(XmlEntityFilter, StopsOrRefusesAndReportsTheOriginalPosition) {
  struct RowT {
    const char* name;
    int answer;
    const char* text;
    const char* document;
    int error;
    uint32_t line;
    uint32_t column;
  };
  const RowT rows[] = {
      {"answer above 0 in content", 42, "", "<a>\n  x&e;</a>", 42, 2, 3},
      {"answer above 0 in a value", 7, "", "<a>\n<b c='&e;'/></a>", 7, 2, 6},
      {"markup to parse is refused", -1, "<b/>", "<a>&e;</a>", kXmlErrorEntityAnswerRefused, 1, 3},
      // A longer answer earlier on the line does not move the column of a
      // later error.
      {"error after a longer answer", 0, "<<<<<<<<", "<a>\n&e;<</a>", 4, 2, 4},
      {"error after a shorter answer", 0, "", "<a>\n&e;&e;&e;<</a>", 4, 2, 10},
      {"undefined entity left to expat", -1, "", "<a>\n  &e;</a>", 11, 2, 2},
      // Columns count characters, not bytes, also across block ends.
      {"answer above 0 after characters beyond ASCII", 42, "", "<a>\r\n\xC3\xA9\xE2\x82\xAC&e;</a>",
       42, 2, 2},
      {"error after an answer, characters beyond ASCII before", 0, "xx", "<a>\r\n\xC3\xA9&e;<</a>",
       4, 2, 5},
  };
  for (const RowT& row : rows) {
    for (size_t block : {1u, 3u, 4096u}) {
      SCOPED_TRACE(std::string(row.name) + " in blocks of " + std::to_string(block));
      EventRecorderC reader(true);
      reader.answers_["e"] = {row.answer, row.text};
      EXPECT_EQ(reader.Feed(row.document, block), row.error);
      EXPECT_EQ(reader.GetCurrentLine(), row.line);
      EXPECT_EQ(reader.GetCurrentColumn(), row.column);
      EXPECT_EQ(reader.Parse("<x/>", 4, true), 0) << "no input after a failure";
    }
  }
}

TEST(XmlEntityFilter, ReadsUtf16Input) {
  for (bool littleEndian : {true, false}) {
    SCOPED_TRACE(littleEndian);
    EventRecorderC reader(true);
    reader.answers_["nbsp"] = {0, "\xC2\xA0"};
    ASSERT_EQ(reader.Feed(Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a b='&nbsp;'>&nbsp;"
                                "&amp;</a>",
                                littleEndian),
                          3),
              0);
    EXPECT_EQ(reader.events_[1], "S a b=[\xC2\xA0]");
    EXPECT_EQ(reader.events_[2], "C \xC2\xA0&");
  }
}

TEST(XmlParser, ConvertsEventsToStrings) {
  EventRecorderC reader(false);
  ASSERT_EQ(reader.Feed("<!DOCTYPE a [<!NOTATION n SYSTEM \"x\"><!ENTITY u SYSTEM \"y\" NDATA n>"
                        "<!ATTLIST a d CDATA \"dflt\">]>"
                        "<a x='1' y='2' z='3'>&amp;<!--m--><?p q?></a>",
                        4096),
            0);
  // Declarations reach the default handler; the unparsed entity comes
  // with empty texts for its absent base and public identifier, and the
  // attribute the declaration defaults is not passed on.
  auto startTag = std::find(reader.events_.begin(), reader.events_.end(), "S a x=[1] y=[2] z=[3]");
  ASSERT_NE(startTag, reader.events_.end());
  EXPECT_EQ(std::vector<std::string>(startTag, reader.events_.end()),
            (std::vector<std::string>{"S a x=[1] y=[2] z=[3]", "C &", "M [m]", "P p [q]", "E a"}));
  EXPECT_NE(std::find(reader.events_.begin(), reader.events_.end(), "U u [] [y] [] n"),
            reader.events_.end());

  EventRecorderC undefined(false);
  EXPECT_EQ(undefined.Feed("<a>&nbsp;</a>", 4096), 11);
}

TEST(XmlParser, StreamsAndFilesGiveTheParserStatus) {
  struct RowT {
    const char* document;
    int32_t status;
  };
  const RowT rows[] = {
      {"", static_cast<int32_t>(0xE0CD0003)},
      {"<a><b>", static_cast<int32_t>(0xE0CD0003)},
      {"<a><b", static_cast<int32_t>(0xE0CD0005)},
      {"<a>&nbsp;</a>", static_cast<int32_t>(0xE0CD000B)},
      {"<a/>", 0},
  };
  FileTreeC tree;
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.document);
    MemoryStreamC stream(64);
    ASSERT_EQ(stream.write(row.document, static_cast<int32_t>(std::strlen(row.document))), 0);
    ASSERT_EQ(stream.Seek(0, kSeekFromStart), 0);
    EventRecorderC reader(false);
    EXPECT_EQ(ParseXmlStream(&stream, &reader), row.status);

    tree.WriteFile("doc.xml", row.document);
    EventRecorderC fileReader(false);
    EXPECT_EQ(ParseXmlFile(tree.Name("doc.xml"), &fileReader), row.status);
  }
  EventRecorderC missing(false);
  EXPECT_EQ(ParseXmlFile(tree.Name("missing.xml"), &missing), kXmlStatusOpenFile);
}

// A nest of references, each level standing for ten of the one below, in
// an attribute value (where the parser itself expands declared entities):
// the expansion stops at the bound every reader of the agent keeps, far
// below what the nest would build, and the document is refused. A few
// plain references expand as written.
TEST(XmlParser, ReferencesInValuesExpandOnlyWithinTheSharedBound) {
  const auto nest = [](int levels) {
    std::string text = "<!DOCTYPE a [<!ENTITY l0 \"abcdefghijklmnopqrstuvwxyz\">";
    for (int i = 1; i <= levels; ++i) {
      text += "<!ENTITY l" + std::to_string(i) + " \"";
      for (int j = 0; j < 10; ++j) text += "&l" + std::to_string(i - 1) + ";";
      text += "\">";
    }
    return text + "]><a v=\"&l" + std::to_string(levels) + ";\"/>";
  };
  struct RowT {
    const char* name;
    std::string document;
    int32_t status;
  };
  const RowT rows[] = {
      {"a nest of 2.6 MB", nest(5), static_cast<int32_t>(0xE0CD002B)},
      {"a nest of 26 KB", nest(3), 0},
  };
  FileTreeC tree;
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.name);
    tree.WriteFile("doc.xml", row.document);
    EventRecorderC reader(false);
    EXPECT_EQ(ParseXmlFile(tree.Name("doc.xml"), &reader), row.status);
  }
}

}  // namespace

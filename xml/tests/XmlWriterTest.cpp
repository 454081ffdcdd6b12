// The writer's layout byte for byte (CR LF line ends included), escaping,
// the sticky failure, Finish on destruction, and whole-file saves that
// never leave a torn document or a temporary file behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "platform/streams/OutputStreamC.h"
#include "platform/tests/FileTree.h"
#include "xml/XmlNodes.h"
#include "xml/XmlOutputStreamC.h"
#include "xml/XmlStatus.h"
#include "xml/tests/XmlEventRecorder.h"
#include "xml/tests/XmlTestTree.h"

namespace {

using xmltest::DocumentC;
using xmltest::ElementC;
using xmltest::LeafC;
using xmltest::S;
using xmltest::TextC;

// Collects what the writer hands on; fails every write once limit bytes
// would be passed.
class CaptureStreamC : public OutputStreamC {
 public:
  explicit CaptureStreamC(size_t limit = SIZE_MAX) : limit_(limit) {}
  int32_t write(const void* buffer, int32_t length) override {
    ++writes_;
    if (bytes_.size() + static_cast<size_t>(length) > limit_)
      return static_cast<int32_t>(0x80070070);
    bytes_.append(static_cast<const char*>(buffer), static_cast<size_t>(length));
    return 0;
  }
  int32_t Flush() override { return 0; }
  int32_t SetSize(int64_t) override { return 0; }
  const std::string& Bytes() const { return bytes_; }
  int Writes() const { return writes_; }

 private:
  size_t limit_;
  std::string bytes_;
  int writes_ = 0;
};

// The sample document: root R (system identifier S, attribute a=1), an
// empty child C with b=x and a text child T holding abc.
std::unique_ptr<DocumentC> SampleDocument() {
  auto document = std::make_unique<DocumentC>("R", "", "S");
  EXPECT_EQ(document->SetAttribute(S("a"), S("1")), 0);
  auto* c = new LeafC("C");
  EXPECT_EQ(c->SetAttribute(S("b"), S("x")), 0);
  EXPECT_EQ(document->AddChild(c), 0);
  auto* t = new TextC("T");
  EXPECT_EQ(t->AddText(S("abc")), 0);
  EXPECT_EQ(document->AddChild(t), 0);
  return document;
}

constexpr const char* kSampleBytes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!DOCTYPE R SYSTEM \"S\">\r\n"
    "\r\n"
    "<R a=\"1\">\r\n"
    "\t<C b=\"x\"/>\r\n"
    "\t<T>abc</T>\r\n"
    "</R>\r\n";

std::string Written(XmlDocumentI* document) {
  CaptureStreamC capture;
  {
    XmlStreamOutputC writer(&capture);
    EXPECT_EQ(writer.WriteDocument(document), 0);
  }
  return capture.Bytes();
}

TEST(XmlWriter, WritesTheSampleDocumentByteForByte) {
  auto document = SampleDocument();
  EXPECT_EQ(Written(document.get()), kSampleBytes);
}

TEST(XmlWriter, HeaderTakesOneOfThreeForms) {
  struct RowT {
    const char* publicId;
    const char* systemId;
    const char* line2;
  };
  const RowT rows[] = {
      {"P", "S", "<!DOCTYPE R PUBLIC \"P\" \"S\">"},
      {"P", "", "<!DOCTYPE R PUBLIC \"P\" \"\">"},
      {"", "S", "<!DOCTYPE R SYSTEM \"S\">"},
      {"", "", "<!DOCTYPE R>"},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.line2);
    DocumentC document("R", row.publicId, row.systemId);
    EXPECT_EQ(Written(&document), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n") +
                                      row.line2 + "\r\n\r\n<R/>\r\n");
  }
}

TEST(XmlWriter, EscapesSpecialAndControlCharactersInValuesAndText) {
  struct RowT {
    const char* name;
    const char* value;
    const char* attribute;  // as written on the start tag
    const char* text;       // as written between the tags
  };
  const RowT rows[] = {
      {"specials", "&<>\"'", "&amp;&lt;&gt;&quot;&apos;", "&amp;&lt;&gt;&quot;&apos;"},
      {"control", "a\x01z", "a~z", "a~z"},
      // In an attribute a reader turns each of the three into a blank unless
      // it is written as a character reference.
      {"tab and line feed", "a\tb\nc", "a&#9;b&#10;c", "a\tb\r\nc"},
      {"carriage return and line feed", "a\r\nb", "a&#13;&#10;b", "a\r\r\nb"},
      {"beyond ASCII", "caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"plain", "abc", "abc", "abc"},
      {"specials at both ends", "<a>", "&lt;a&gt;", "&lt;a&gt;"},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.name);
    CaptureStreamC capture;
    {
      XmlStreamOutputC writer(&capture);
      EXPECT_EQ(writer.StartElement(S("e")), 0);
      EXPECT_EQ(writer.WriteAttribute(S("v"), S(row.value)), 0);
      EXPECT_EQ(writer.WriteText(S(row.value)), 0);
      EXPECT_EQ(writer.EndElement(S("e")), 0);
    }
    EXPECT_EQ(capture.Bytes(),
              std::string("<e v=\"") + row.attribute + "\">" + row.text + "</e>\r\n");
    // The attribute reads back to the value (a control character other than
    // the three is no XML character: it stays "~").
    xmltest::EventRecorderC reader(false);
    ASSERT_EQ(reader.Feed(capture.Bytes(), 7), 0);
    ASSERT_FALSE(reader.events_.empty());
    const std::string value = std::string(row.name) == "control" ? "a~z" : row.value;
    EXPECT_EQ(reader.events_.front(), "S e v=[" + value + "]");
  }
  EXPECT_EQ(XmlEscape(S("x<y")).ToStdString(), "x&lt;y");
}

// Each byte that needs a replacement, and each next to one that does not,
// at every place of a text long enough to be looked at in pieces: found
// wherever it lies, and nothing else changed.
TEST(XmlWriter, EscapesEveryPlaceOfALongText) {
  struct RowT {
    const char* bytes;
    const char* written;
  };
  const RowT rows[] = {{"&", "&amp;"},  {"<", "&lt;"},
                       {">", "&gt;"},   {"\"", "&quot;"},
                       {"'", "&apos;"}, {"\x01", "~"},
                       {"\x1F", "~"},   {"\t", "\t"},
                       {"\n", "\n"},    {"\r", "\r"},
                       {" ", " "},      {"\x7F", "\x7F"},
                       {"%", "%"},      {"\xC3\xA9", "\xC3\xA9"}};
  constexpr size_t kLength = 40;
  for (const RowT& row : rows) {
    for (size_t at = 0; at < kLength; ++at) {
      SCOPED_TRACE(std::string(row.bytes) + " at " + std::to_string(at));
      const std::string before(at, 'a');
      const std::string after(kLength - at, 'b');
      const std::string text = before + row.bytes + after;
      EXPECT_EQ(XmlEscape(S(text.c_str())).ToStdString(), before + row.written + after);
    }
  }
  // Two in one piece, the first passing unchanged.
  EXPECT_EQ(XmlEscape(S("0123456789\tabc<def0123456789")).ToStdString(),
            "0123456789\tabc&lt;def0123456789");
}

// Attributes of one tag, a long one among them, each written whole and
// nothing of one left in the next.
TEST(XmlWriter, AttributesOneAfterAnotherAreEachWrittenWhole) {
  const std::string longValue = std::string(70000, 'x') + "&";
  CaptureStreamC capture;
  {
    XmlStreamOutputC writer(&capture);
    EXPECT_EQ(writer.StartElement(S("e")), 0);
    EXPECT_EQ(writer.WriteAttribute(S("first"), S("a\"b\"c")), 0);
    EXPECT_EQ(writer.WriteAttribute(S("long"), S(longValue.c_str())), 0);
    EXPECT_EQ(writer.WriteAttribute(S("n"), S("1")), 0);
    EXPECT_EQ(writer.WriteAttribute(S("empty"), S("")), 0);
    EXPECT_EQ(writer.EndElement(S("e")), 0);
  }
  EXPECT_EQ(capture.Bytes(), "<e first=\"a&quot;b&quot;c\" long=\"" + std::string(70000, 'x') +
                                 "&amp;\" n=\"1\" empty=\"\"/>\r\n");
}

TEST(XmlWriter, SpacesAtTheEndsOfATextBecomeIndentedLineBreaks) {
  struct RowT {
    const char* text;
    const char* expected;
  };
  const RowT rows[] = {
      {" abc ", "<R>\r\n\t<T>\r\n\t\tabc\r\n\t</T>\r\n</R>\r\n"},
      {" ", "<R>\r\n\t<T>\r\n\t\t</T>\r\n</R>\r\n"},
      {"a b", "<R>\r\n\t<T>a b</T>\r\n</R>\r\n"},
      {"abc ", "<R>\r\n\t<T>abc\r\n\t</T>\r\n</R>\r\n"},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.text);
    CaptureStreamC capture;
    {
      XmlStreamOutputC writer(&capture);
      EXPECT_EQ(writer.StartElement(S("R")), 0);
      EXPECT_EQ(writer.StartElement(S("T")), 0);
      EXPECT_EQ(writer.WriteText(S(row.text)), 0);
      EXPECT_EQ(writer.EndElement(S("T")), 0);
      EXPECT_EQ(writer.EndElement(S("R")), 0);
    }
    EXPECT_EQ(capture.Bytes(), row.expected);
  }
}

TEST(XmlWriter, NestedElementsIndentAndEmptyTextWritesNothing) {
  DocumentC document("R");
  auto* outer = new ElementC("O");
  auto* inner = new ElementC("I");
  ASSERT_EQ(inner->SetAttribute(S("k"), S("v")), 0);
  ASSERT_EQ(outer->AddChild(inner), 0);
  ASSERT_EQ(outer->AddChild(new TextC("E")), 0);  // empty text: an empty element
  ASSERT_EQ(document.AddChild(outer), 0);
  EXPECT_EQ(Written(&document),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE R>\r\n\r\n"
            "<R>\r\n\t<O>\r\n\t\t<I k=\"v\"/>\r\n\t\t<E/>\r\n\t</O>\r\n</R>\r\n");
}

TEST(XmlWriter, FinishClosesAnOpenStartTagWhenTheWriterEnds) {
  CaptureStreamC capture;
  {
    XmlStreamOutputC writer(&capture);
    EXPECT_EQ(writer.StartElement(S("open")), 0);
    EXPECT_EQ(writer.WriteAttribute(S("a"), S("1")), 0);
    EXPECT_EQ(capture.Writes(), 0) << "output is gathered, not handed on piece by piece";
  }
  EXPECT_EQ(capture.Bytes(), "<open a=\"1\">\r\n");
}

TEST(XmlWriter, TheFirstFailureStaysAndNothingMoreIsWritten) {
  // The buffer holds 64 KiB; a stream that refuses after 70,000 bytes fails
  // at the second hand-over.
  CaptureStreamC capture(70000);
  XmlStreamOutputC writer(&capture);
  const StringC text = StringC::FromUtf8(std::string(1000, 'x'));
  int32_t status = 0;
  int calls = 0;
  for (; calls < 1000 && status == 0; ++calls) {
    status = writer.StartElement(S("e"));
    if (status == 0) status = writer.WriteText(text);
    if (status == 0) status = writer.EndElement(S("e"));
  }
  EXPECT_EQ(status, static_cast<int32_t>(0x80070070));
  EXPECT_LT(calls, 1000);
  const size_t before = capture.Bytes().size();
  const int writes = capture.Writes();
  EXPECT_EQ(writer.StartElement(S("more")), static_cast<int32_t>(0x80070070));
  EXPECT_EQ(writer.WriteText(text), static_cast<int32_t>(0x80070070));
  EXPECT_EQ(writer.Finish(), static_cast<int32_t>(0x80070070));
  EXPECT_EQ(capture.Bytes().size(), before);
  EXPECT_EQ(capture.Writes(), writes);
}

// A document whose content fails after its children were written, as a
// derived class's may.
class FailingDocumentC : public DocumentC {
 public:
  FailingDocumentC() : DocumentC("R") {}
  int32_t WriteContent(XmlOutputStreamI* writer) override {
    (void)DocumentC::WriteContent(writer);
    return static_cast<int32_t>(0xE0CC0099);
  }
};

class XmlSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    errors_ = getErrBuf(2);
    mark_ = errors_->GetMark();
  }
  // Names in the folder other than the given one.
  std::vector<std::string> Others(const std::string& keep) {
    std::vector<std::string> names;
    DIR* dir = opendir(tree_.Root().c_str());
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != ".." && name != keep) names.push_back(name);
    }
    closedir(dir);
    return names;
  }
  void ExpectNothingPosted() {
    for (int32_t i = 0; i < errors_->Count(); ++i) {
      EXPECT_LT(errors_->GetEntry(static_cast<uint32_t>(i))->GetOccurrence(), mark_);
    }
  }

  FileTreeC tree_;
  ErrBufI* errors_ = nullptr;
  uint32_t mark_ = 0;
};

TEST_F(XmlSaveTest, SavesTheSampleAsAPrivateFileThatXmllintAccepts) {
  auto document = SampleDocument();
  const FileNameC name = tree_.Name("inventory.xml");
  ASSERT_EQ(SaveXmlDocument(&name, document.get()), 0);
  EXPECT_EQ(tree_.ReadFile("inventory.xml"), kSampleBytes);
  EXPECT_EQ(tree_.Mode("inventory.xml"), 0600u);
  EXPECT_TRUE(Others("inventory.xml").empty());
  const std::string command = "xmllint --noout '" + tree_.Path("inventory.xml") + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  ExpectNothingPosted();

  EXPECT_EQ(SaveXmlDocument(nullptr, document.get()), kComPointer);
  EXPECT_EQ(SaveXmlDocument(&name, nullptr), kComPointer);
}

TEST_F(XmlSaveTest, AMissingFolderGivesTheSystemErrorAndWritesNothing) {
  auto document = SampleDocument();
  const FileNameC name = tree_.Name("missing/inventory.xml");
  const int32_t status = SaveXmlDocument(&name, document.get());
  EXPECT_TRUE(status == static_cast<int32_t>(0x80070002) ||
              status == static_cast<int32_t>(0x80070003))
      << std::hex << status;
  EXPECT_TRUE(Others("").empty());
  ExpectNothingPosted();
}

TEST_F(XmlSaveTest, AWriterFailureKeepsTheOldDocumentAndLeavesNoTemporaryFile) {
  tree_.WriteFile("doc.xml", "old document");
  FailingDocumentC document;
  ASSERT_EQ(document.AddChild(new TextC("T")), 0);
  const FileNameC name = tree_.Name("doc.xml");
  EXPECT_EQ(SaveXmlDocument(&name, &document), static_cast<int32_t>(0xE0CC0099));
  EXPECT_EQ(tree_.ReadFile("doc.xml"), "old document");
  EXPECT_TRUE(Others("doc.xml").empty());

  // A new file is not left behind half-written either.
  const FileNameC fresh = tree_.Name("new.xml");
  EXPECT_EQ(SaveXmlDocument(&fresh, &document), static_cast<int32_t>(0xE0CC0099));
  EXPECT_TRUE(Others("doc.xml").empty());
  ExpectNothingPosted();
}

// The process may write only limit bytes to any file; the save runs in a
// child so the limit stays there. Returns the child's status from save.
int32_t SaveUnderFileSizeLimit(const FileNameC& name, XmlDocumentI* document, rlim_t limit) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit cap{limit, limit};
    setrlimit(RLIMIT_FSIZE, &cap);
    int32_t status = SaveXmlDocument(&name, document);
    (void)!write(pipeFds[1], &status, sizeof status);
    _exit(0);
  }
  close(pipeFds[1]);
  int32_t status = 0;
  if (read(pipeFds[0], &status, sizeof status) != sizeof status) status = -1;
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return status;
}

TEST_F(XmlSaveTest, ASaveCutShortByTheFileSizeLimitKeepsTheOldFile) {
  // About 300 KB, so the failure comes part-way, after whole buffers went.
  DocumentC document("R");
  for (int i = 0; i < 3000; ++i) {
    auto* t = new TextC("T");
    ASSERT_EQ(t->AddText(StringC::FromUtf8(std::string(90, 'a' + i % 26))), 0);
    ASSERT_EQ(document.AddChild(t), 0);
  }
  tree_.WriteFile("doc.xml", "old document");
  const FileNameC name = tree_.Name("doc.xml");
  const int32_t status = SaveUnderFileSizeLimit(name, &document, 100000);
  EXPECT_EQ(status, static_cast<int32_t>(0x800700DF)) << std::hex << status;  // file too large
  EXPECT_EQ(tree_.ReadFile("doc.xml"), "old document");
  EXPECT_TRUE(Others("doc.xml").empty());

  const FileNameC fresh = tree_.Name("fresh.xml");
  EXPECT_NE(SaveUnderFileSizeLimit(fresh, &document, 100000), 0);
  EXPECT_TRUE(Others("doc.xml").empty()) << "no half-written new file";

  // Without the limit the same document replaces the old one whole.
  ASSERT_EQ(SaveXmlDocument(&name, &document), 0);
  EXPECT_GT(tree_.ReadFile("doc.xml").size(), 300000u);
}

TEST_F(XmlSaveTest, StdioWriterOpensPrivatelyAndReportsAFailedOpen) {
  const std::string path = tree_.Path("stdio.xml");
  {
    XmlStdioOutputStreamC writer(path.c_str(), "w");
    EXPECT_EQ(writer.StartElement(S("e")), 0);
    EXPECT_EQ(writer.WriteText(S("x\ny")), 0);
    EXPECT_EQ(writer.EndElement(S("e")), 0);
    EXPECT_EQ(writer.Close(), 0);
  }
  EXPECT_EQ(tree_.ReadFile("stdio.xml"), "<e>x\r\ny</e>\r\n");
  EXPECT_EQ(tree_.Mode("stdio.xml"), 0600u);

  // A link in the last component is never followed.
  ASSERT_EQ(symlink(path.c_str(), tree_.Path("link.xml").c_str()), 0);
  XmlStdioOutputStreamC linked(tree_.Path("link.xml").c_str(), "w");
  EXPECT_NE(linked.GetStatus(), 0);
  EXPECT_EQ(linked.StartElement(S("e")), linked.GetStatus());

  XmlStdioOutputStreamC missing(tree_.Path("none/x.xml").c_str(), "w");
  EXPECT_EQ(missing.GetStatus(), static_cast<int32_t>(0x80070002));
  EXPECT_EQ(missing.StartElement(S("e")), static_cast<int32_t>(0x80070002));
}

}  // namespace

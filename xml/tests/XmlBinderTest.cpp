// The binder and the loader: trees built through a handler, white space
// folded at the ends of texts, entity references answered, ignored
// elements, round trips through the writer, and failed loads that return
// no document and leave no node behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "platform/tests/FileTree.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TempTreeC.h"
#include "xml/XmlBinderC.h"
#include "xml/XmlOutputStreamC.h"
#include "xml/XmlStatus.h"
#include "xml/tests/XmlTestTree.h"

namespace {

using xmltest::Destroyed;
using xmltest::DocumentC;
using xmltest::ElementC;
using xmltest::LeafC;
using xmltest::S;
using xmltest::TextC;

// Text elements are named T..., leaves with attributes L..., elements
// named in skip_ get no node; every other element holds children. Counts
// the nodes it makes and records what the binder hands them.
class HandlerC : public XmlDocTypeHandlerI {
 public:
  void GetDocTypeName(StringC& name) override { name = S("R"); }
  int32_t NewDocument(const StringC& name, XmlDocumentI** document) override {
    ++made_;
    *document = new DocumentC(name.ToStdString(), "", "R.dtd");
    return 0;
  }
  int32_t NewElement(XmlNodeI* parent, const StringC& name, XmlNodeI** node) override {
    const std::string text = name.ToStdString();
    parents_.push_back(text + (parent == nullptr ? ":null" : ""));
    if (skip_.count(text) != 0) return 0;
    ++made_;
    if (text[0] == 'T') {
      *node = new TextC(text);
    } else if (text[0] == 'L') {
      *node = new LeafC(text);
    } else {
      *node = new ElementC(text);
    }
    return 0;
  }
  StringC GetEntityText(const StringC& name) override {
    asked_.push_back(name.ToStdString());
    return S(entityText_.c_str());
  }

  std::set<std::string> skip_;
  std::string entityText_;
  std::vector<std::string> parents_;
  std::vector<std::string> asked_;
  int made_ = 0;
};

// The text of a child of a parent node, "" when it holds none.
std::string TextOf(XmlParentI* parent, uint32_t index) {
  auto* text = dynamic_cast<XmlTextC*>(parent->GetChild(index));
  return text != nullptr ? text->GetText().ToStdString() : "<no text node>";
}

std::string ValueOf(XmlNodeI* node, const char* name) {
  auto* map = dynamic_cast<XmlAttributeMapC*>(node);
  const StringC* value = map != nullptr ? map->FindAttribute(S(name)) : nullptr;
  return value != nullptr ? value->ToStdString() : "<none>";
}

class XmlBinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    Destroyed() = 0;
  }

  // Loads bytes from a file; the document (null on failure) is kept.
  int32_t Load(const std::string& bytes, bool expand = true) {
    tree_.WriteFile("in.xml", bytes);
    const FileNameC name = tree_.Name("in.xml");
    XmlDocumentI* document = nullptr;
    int32_t status = LoadXmlDocument(&name, &handler_, expand, &document, &line_, &column_);
    document_.reset(document);
    return status;
  }
  XmlParentI* Root() { return document_ != nullptr ? document_->GetRoot() : nullptr; }

  FileTreeC tree_;
  HandlerC handler_;
  std::unique_ptr<XmlDocumentI> document_;
  int32_t line_ = -1;
  int32_t column_ = -1;
};

TEST_F(XmlBinderTest, FoldsWhiteSpaceAtTheEndsOfTexts) {
  ASSERT_EQ(
      Load("<R>\n\t<a>\n\t<T1>x</T1>\n</a><T2>\n\t\tx y\n\t</T2><T3>\t \n</T3><T4>q</T4></R>"), 0);
  XmlParentI* root = Root();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->GetChildCount(), 4u);
  auto* a = dynamic_cast<XmlParentI*>(root->GetChild(0));
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->GetChildCount(), 1u);
  EXPECT_EQ(TextOf(a, 0), "x");
  EXPECT_EQ(TextOf(root, 1), " x y ");
  EXPECT_EQ(TextOf(root, 2), " ");
  EXPECT_EQ(TextOf(root, 3), "q");
}

TEST_F(XmlBinderTest, ExpandsEntitiesInContentAndAttributeValues) {
  handler_.entityText_ = "[nb]";
  ASSERT_EQ(
      Load("<R L='&AMP;&nbsp;&Lt;'><T>&AMP;&amp;&nbsp;&QUOT;&apos;</T><L v='&gt;&nbsp;'/></R>"), 0);
  XmlParentI* root = Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(ValueOf(root, "L"), "&[nb]<");
  EXPECT_EQ(TextOf(root, 0), "&&[nb]\"'");
  EXPECT_EQ(ValueOf(root->GetChild(1), "v"), ">[nb]");
  EXPECT_EQ(handler_.asked_, (std::vector<std::string>{"nbsp", "nbsp", "nbsp"}));

  // Names beyond ASCII are asked about as well.
  handler_.asked_.clear();
  ASSERT_EQ(Load("<R a='&\xC3\xA9t\xC3\xA9;'><T>&x\xC2\xB7\xE2\x80\xBF;</T></R>"), 0);
  EXPECT_EQ(handler_.asked_,
            (std::vector<std::string>{"\xC3\xA9t\xC3\xA9", "x\xC2\xB7\xE2\x80\xBF"}));
  EXPECT_EQ(ValueOf(Root(), "a"), "[nb]");

  // An empty answer makes the reference disappear without an error.
  handler_.entityText_ = "";
  ASSERT_EQ(Load("<R><T>a&nbsp;b</T></R>"), 0);
  EXPECT_EQ(TextOf(Root(), 0), "ab");

  // A reader that keeps the default gets expat's own undefined entity.
  tree_.WriteFile("plain.xml", "<R>&nbsp;</R>");
  XmlParserC plain{StringC()};
  EXPECT_EQ(ParseXmlFile(tree_.Name("plain.xml"), &plain), static_cast<int32_t>(0xE0CD000B));
}

TEST_F(XmlBinderTest, WithoutExpansionValuesKeepTheReferenceAsWritten) {
  ASSERT_EQ(Load("<R a='a&x;b'><T>1&x;2</T></R>", false), 0);
  EXPECT_EQ(ValueOf(Root(), "a"), "a&x;b");
  EXPECT_EQ(TextOf(Root(), 0), "12") << "a text leaf ignores the reference";
  const FileNameC out = tree_.Name("out.xml");
  ASSERT_EQ(SaveXmlDocument(&out, document_.get()), 0);
  EXPECT_NE(tree_.ReadFile("out.xml").find("a=\"a&amp;x;b\""), std::string::npos);
}

TEST_F(XmlBinderTest, IgnoredElementsDropTheirTextAndReleaseTheirChildren) {
  handler_.skip_ = {"skip"};
  ASSERT_EQ(Load("<R><skip>text<inner><T>x</T></inner></skip><T>kept</T></R>"), 0);
  XmlParentI* root = Root();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->GetChildCount(), 1u);
  EXPECT_EQ(TextOf(root, 0), "kept");
  EXPECT_EQ(handler_.parents_, (std::vector<std::string>{"skip", "inner:null", "T", "T"}));
  // inner and its T were made and, having no parent, released at once.
  EXPECT_EQ(Destroyed(), 2);
}

TEST_F(XmlBinderTest, ChildrenOfEveryCountKeepTheirOrderAndAreReleasedOnce) {
  // The first children live in the element itself, later ones on the heap.
  for (int children : {0, 1, 4, 5, 16, 17, 40}) {
    SCOPED_TRACE(children);
    std::string bytes = "<R><E>";
    for (int i = 0; i < children; ++i) bytes += "<T>" + std::to_string(i) + "</T>";
    bytes += "</E></R>";
    handler_.made_ = 0;
    Destroyed() = 0;
    ASSERT_EQ(Load(bytes), 0);
    auto* element = dynamic_cast<XmlParentI*>(Root()->GetChild(0));
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->GetChildCount(), static_cast<uint32_t>(children));
    for (int i = 0; i < children; ++i) EXPECT_EQ(TextOf(element, i), std::to_string(i));
    EXPECT_EQ(element->GetChild(static_cast<uint32_t>(children)), nullptr);
    document_.reset();
    EXPECT_EQ(Destroyed(), handler_.made_) << "every node made was released";
  }
}

TEST_F(XmlBinderTest, RepeatedTextsReadTheSameInEveryElement) {
  // Short texts are shared between the elements that hold them: around
  // the longest one shared, beyond ASCII, and white space folded at the
  // ends (each row three times over, beside a different text).
  const std::string e = "\xC3\xA9";
  struct RowT {
    std::string written;
    std::string read;
  } rows[] = {
      {"v", "v"},
      {std::string(63, 'y'), std::string(63, 'y')},
      {std::string(64, 'y'), std::string(64, 'y')},
      {std::string(65, 'y'), std::string(65, 'y')},
      {std::string(62, 'y') + e, std::string(62, 'y') + e},
      {std::string(63, 'y') + e, std::string(63, 'y') + e},
      {"caf" + e + " " + e + "t" + e, "caf" + e + " " + e + "t" + e},
      {"\n\t 1.0 \n", " 1.0 "},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.written);
    const std::string element = "<T>" + row.written + "</T>";
    ASSERT_EQ(Load("<R>" + element + element + "<T>other</T>" + element + "</R>"), 0);
    ASSERT_EQ(Root()->GetChildCount(), 4u);
    for (uint32_t i : {0u, 1u, 3u}) {
      EXPECT_EQ(TextOf(Root(), i), row.read);
      const StringC& text = dynamic_cast<XmlTextC*>(Root()->GetChild(i))->GetText();
      EXPECT_EQ(text.Length(), S(row.read.c_str()).Length());
    }
    EXPECT_EQ(TextOf(Root(), 2), "other");
  }

  // A text continued after a reference grows in its own element only.
  ASSERT_EQ(Load("<R><T>same</T><T>same&x;tail</T><T>same</T><T>same</T></R>", false), 0);
  EXPECT_EQ(TextOf(Root(), 0), "same");
  EXPECT_EQ(TextOf(Root(), 1), "sametail");
  EXPECT_EQ(TextOf(Root(), 2), "same");
  EXPECT_EQ(TextOf(Root(), 3), "same");
}

TEST_F(XmlBinderTest, ADocumentTheWriterMadeSurvivesLoadAndSave) {
  DocumentC original("R", "", "R.dtd");
  ASSERT_EQ(original.SetAttribute(S("version"), S("1 & <2>")), 0);
  ASSERT_EQ(original.SetAttribute(S("name"), S("caf\xC3\xA9 \"q\" 'a'")), 0);
  auto* group = new ElementC("G");
  ASSERT_EQ(group->SetAttribute(S("k"), S("v")), 0);
  auto* spaced = new TextC("T1");
  ASSERT_EQ(spaced->AddText(S(" spaced & <text> ")), 0);
  ASSERT_EQ(group->AddChild(spaced), 0);
  auto* inline_ = new TextC("T2");
  ASSERT_EQ(inline_->AddText(S("a\tb 'c' \"d\" \xE2\x82\xAC")), 0);
  ASSERT_EQ(group->AddChild(inline_), 0);
  ASSERT_EQ(group->AddChild(new LeafC("L")), 0);
  ASSERT_EQ(original.AddChild(group), 0);
  ASSERT_EQ(original.AddChild(new TextC("T3")), 0);

  const FileNameC first = tree_.Name("first.xml");
  ASSERT_EQ(SaveXmlDocument(&first, &original), 0);
  XmlDocumentI* loaded = nullptr;
  ASSERT_EQ(LoadXmlDocument(&first, &handler_, true, &loaded, nullptr, nullptr), 0);
  std::unique_ptr<XmlDocumentI> owned(loaded);
  // A copy taken on the way gets the file's bytes.
  struct RecordC : XmlByteCopyI {
    std::string bytes;
    void Copy(const char* data, size_t length) override { bytes.append(data, length); }
  } copy;
  const FileNameC second = tree_.Name("second.xml");
  ASSERT_EQ(SaveXmlDocument(&second, loaded, &copy), 0);
  EXPECT_EQ(tree_.ReadFile("second.xml"), tree_.ReadFile("first.xml"));
  EXPECT_EQ(copy.bytes, tree_.ReadFile("second.xml"));
}

// Documents written before keep their bytes: the fixture was written by
// the earlier attribute store, whose order (not the order of setting) the
// agent's documents have always had. Counts of 0 to 13 attributes on
// elements, leaves and the root, names of many lengths and beyond ASCII,
// and names set twice (the later value wins and counts as set last).
TEST_F(XmlBinderTest, AttributesAreWrittenInTheOrderOfEarlierDocuments) {
  static const char* const kNames[] = {"a",           "Id",
                                       "Md5",         "Key",
                                       "Name",        "Size",
                                       "Type",        "Class",
                                       "Value",       "Source",
                                       "Version",     "Language",
                                       "Evidence",    "Publisher",
                                       "x-y",         "n:s",
                                       "InstallDate", "Gr\u00F6\u00DFe",
                                       "b",           "Path",
                                       "ProductId",   "LastModifiedInUtcSeconds"};
  uint32_t seed = 12345;
  auto fill = [&seed](XmlNodeI* node, int count, int index) {
    for (int k = 0; k < count; ++k) {
      seed = seed * 1103515245u + 12345u;
      const char* name = kNames[(seed >> 16) % std::size(kNames)];
      const std::string value = std::to_string(index) + "." + std::to_string(k);
      EXPECT_EQ(node->SetAttribute(S(name), S(value.c_str())), 0);
    }
  };
  DocumentC original("R", "", "R.dtd");
  fill(&original, 6, -1);
  for (int i = 0; i < 56; ++i) {
    if (i % 2 == 0) {
      auto* group = new ElementC("G");
      fill(group, i % 14, i);
      auto* inner = new LeafC("L");
      fill(inner, i % 9, 100 + i);
      ASSERT_EQ(group->AddChild(inner), 0);
      ASSERT_EQ(original.AddChild(group), 0);
    } else {
      auto* leaf = new LeafC("L");
      fill(leaf, i % 14, i);
      ASSERT_EQ(original.AddChild(leaf), 0);
    }
  }
  const FileNameC built = tree_.Name("built.xml");
  ASSERT_EQ(SaveXmlDocument(&built, &original), 0);
  EXPECT_EQ(tree_.ReadFile("built.xml"), ReadWholeFile(FixturePath("files/attribute-order.xml")));

  // Loading sets the attributes in the order the file has them, which
  // gives another order again.
  const FileNameC fixture(StringC::FromUtf8(FixturePath("files/attribute-order.xml")));
  XmlDocumentI* loaded = nullptr;
  ASSERT_EQ(LoadXmlDocument(&fixture, &handler_, true, &loaded, nullptr, nullptr), 0);
  std::unique_ptr<XmlDocumentI> owned(loaded);
  const FileNameC again = tree_.Name("again.xml");
  ASSERT_EQ(SaveXmlDocument(&again, loaded), 0);
  EXPECT_EQ(tree_.ReadFile("again.xml"),
            ReadWholeFile(FixturePath("files/attribute-order-reloaded.xml")));
}

// A binder that asks about every reference, the five predefined ones too,
// instead of leaving those to expat.
class AskingBinderC : public XmlBinderC {
 public:
  using XmlBinderC::XmlBinderC;
  bool LeavesPredefinedEntitiesToExpat() const override { return false; }
};

// Parses bytes in blocks of the given size; the document as the writer
// writes it, or "status line:column" when the parse fails.
template <typename BinderT>
std::string ParseInBlocks(FileTreeC& tree, HandlerC& handler, const std::string& bytes,
                          size_t block) {
  BinderT binder(&handler, true, nullptr);
  int32_t status = 0;
  for (size_t at = 0; status == 0 && at < bytes.size(); at += block) {
    const size_t count = std::min(block, bytes.size() - at);
    status = binder.ParseBlock(bytes.data() + at, static_cast<int32_t>(count), false);
  }
  if (status == 0) status = binder.ParseBlock(nullptr, 0, true);
  if (status != 0) {
    return std::to_string(status) + " " + std::to_string(binder.GetCurrentLine()) + ":" +
           std::to_string(binder.GetCurrentColumn());
  }
  std::unique_ptr<XmlDocumentI> document(binder.GetRoot());
  const FileNameC name = tree.Name("out.xml");
  if (SaveXmlDocument(&name, document.get()) != 0) return "not written";
  return tree.ReadFile("out.xml");
}

TEST_F(XmlBinderTest, PredefinedReferencesLeftToTheParserReadAsWhenAnswered) {
  handler_.entityText_ = "[nb]";
  std::string document = "<R a='&amp;&lt;&gt;&quot;&apos;' b=\"x&AMP;y&nbsp;\">\r\n";
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    document += "<G k='C:\\V &amp; Co\\" + n + "' q=\"&quot;" + n + "&quot;\"><T1>]&amp;]]&gt;" +
                n + "\r&lt;x&gt;\r\n&apos;&nbsp;&Amp;</T1><L v='&#38;&amp;amp;'/></G>\r\n";
  }
  document += "</R>\r\n";
  const std::string broken = document.substr(0, document.size() / 2) + "&amp;<&amp;/R>";
  // Broken documents where expat reads a reference's place otherwise than
  // the filter (outside the root, in a literal it takes for one): they fail
  // alike, whether the references are answered or left.
  const std::string reproducers[] = {
      "'</G><G k='&gt;>'><G k='&gt;>'>",
      "'<<G k='&gt;>'><!--=&'",
      "\"&quot;]&quot;<R/>&apos;&amp;]<R>&quot;",
      "<R/>'<G k='&gt;>'>'",
      "<R a='x'/>'<G k='&amp;>'>'",
      "<R/>\"<L v=\"&lt;>\"/>\"",
      "<L v='&lt;>'/>'><R>--></R><!---->&nbsp;;<G k='&gt;>'>",
      "<L v='&lt;>'/>'<G k=\"&amp;>&nbsp;>\">&quot;;<L v='&lt;>'/>",
      "<T1> </T1>'<L v='&lt;>'/>aa</T1><!DOCTYPE R [&nbsp;<T1></T1>",
      // An error on the line after predefined references, in a value and
      // in content: the same column.
      "<G k='&amp;&lt;&quot;'>&gt;&apos;&nbsp;&amp;<</G>",
  };
  std::vector<const std::string*> cases = {&document, &broken};
  for (const std::string& reproducer : reproducers) cases.push_back(&reproducer);
  for (const std::string* bytes : cases) {
    for (size_t block : {size_t{1}, size_t{3}, size_t{7}, size_t{13}, size_t{64}, bytes->size()}) {
      SCOPED_TRACE((bytes == &document ? "document"
                    : bytes == &broken ? "broken"
                                       : *bytes) +
                   " in blocks of " + std::to_string(block));
      const std::string asked = ParseInBlocks<AskingBinderC>(tree_, handler_, *bytes, block);
      EXPECT_EQ(ParseInBlocks<XmlBinderC>(tree_, handler_, *bytes, block), asked);
      if (bytes == &document) {
        EXPECT_NE(asked.find("V &amp; Co"), std::string::npos) << asked;
      }
    }
  }
}

TEST_F(XmlBinderTest, ByteOrderMarkLineEndsAndEndOfFileMarkAreReadAsTextModeDoes) {
  ASSERT_EQ(Load("\xEF\xBB\xBF<R>\r\n<T>a\r\nb\r</T>\r\n</R>\r\n\x1A garbage <"), 0);
  EXPECT_EQ(TextOf(Root(), 0), "a\nb ");
  // The same bytes later in the file are data.
  EXPECT_EQ(Load("<R><T>\xEF\xBB\xBF</T></R>"), 0);
  EXPECT_EQ(TextOf(Root(), 0), "\xEF\xBB\xBF");
  // The file is read in blocks of 1024 bytes: a line end, a lone carriage
  // return and the end mark at the last byte of the first block or the
  // first of the next.
  struct RowT {
    std::string tail;
    size_t at;  // the tail's byte that is the last of the first block
    std::string text;
  };
  const RowT rows[] = {
      {"\r\ny</T></R>", 0, "\ny"},
      {"\ry</T></R>", 0, "\ny"},
      {"y</T></R>\x1A<", 9, "y"},
      {"y</T></R>\x1A<", 8, "y"},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.at);
    const std::string xs(1023 - 6 - row.at, 'x');
    ASSERT_EQ(Load("<R><T>" + xs + row.tail), 0);
    EXPECT_EQ(TextOf(Root(), 0), xs + row.text);
  }
}

TEST_F(XmlBinderTest, FailedLoadsReturnNoDocumentAndLeaveNothingBehind) {
  struct RowT {
    const char* name;
    std::string bytes;
    int32_t status;
    int32_t line;
    int32_t column;
  };
  const RowT rows[] = {
      {"empty file", "", static_cast<int32_t>(0xE0CD0003), 1, 0},
      {"syntax error", "<R>\n  <a><T>x</T>\n  </b></R>", static_cast<int32_t>(0xE0CD0007), 3, 4},
      {"text where none is taken", "<R>\n<a>text<T>x</T></a></R>", static_cast<int32_t>(0xE0CC0007),
       2, 23},
      {"truncated", "<R><a><T>x</T><T>y", static_cast<int32_t>(0xE0CD0003), 1, 18},
      {"NUL byte", std::string("<R><a><T>x\0y</T></a></R>", 24), static_cast<int32_t>(0xE0CD0004),
       1, 10},
      {"child refused by a leaf", "<R><L><T/></L></R>", static_cast<int32_t>(0xE0CC0006), 1, 18},
      {"text leaf with attributes", "<R><T a='1'/></R>", static_cast<int32_t>(0xE0CC0005), 1, 17},
      // A reference whose name holds a character no name may hold: expat
      // refuses it, it is never answered.
      {"name character that is not UTF-8", "<R><T>&n\xA9;</T></R>",
       static_cast<int32_t>(0xE0CD0004), 1, 8},
      {"name character outside the name classes", "<R a='&\xC3\x97;'><T>x</T></R>",
       static_cast<int32_t>(0xE0CD0004), 1, 7},
      {"name starting with a character that only follows", "<R><T>&\xCC\x80x;</T></R>",
       static_cast<int32_t>(0xE0CD0004), 1, 7},
      {"name character written too long", "<R><T>&\xE0\x81\x81;</T></R>",
       static_cast<int32_t>(0xE0CD0004), 1, 7},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.name);
    Destroyed() = 0;
    handler_.made_ = 0;
    EXPECT_EQ(Load(row.bytes), row.status);
    EXPECT_EQ(document_, nullptr);
    EXPECT_EQ(line_, row.line);
    EXPECT_EQ(column_, row.column);
    EXPECT_EQ(Destroyed(), handler_.made_) << "every node made was released";
  }

  const FileNameC missing = tree_.Name("missing.xml");
  XmlDocumentI* document = reinterpret_cast<XmlDocumentI*>(&handler_);
  EXPECT_EQ(LoadXmlDocument(&missing, &handler_, true, &document, nullptr, nullptr),
            static_cast<int32_t>(0x80070002));
  EXPECT_EQ(document, nullptr);
  EXPECT_EQ(LoadXmlDocument(nullptr, &handler_, true, &document, nullptr, nullptr), kComPointer);
  XmlParserC plain{StringC()};
  EXPECT_EQ(ParseXmlFile(missing, &plain), kXmlStatusOpenFile);
}

// Only a regular file is read, checked on the open descriptor, which is
// opened without waiting for a writer: a FIFO (here one whose writer hands
// a whole document to any reader that waits), a device behind a link or a
// folder fails at once as a file that cannot be opened. A link to a
// regular file is read as the file.
TEST_F(XmlBinderTest, OnlyARegularFileIsLoadedAndNothingWaitsForAWriter) {
  tree_.WriteFile("real.xml", "<R><T>x</T></R>");
  ASSERT_EQ(symlink(tree_.Path("real.xml").c_str(), tree_.Path("link-to-real.xml").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", tree_.Path("zero.xml").c_str()), 0);
  ASSERT_EQ(mkfifo(tree_.Path("fed-fifo.xml").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(tree_.Path("folder.xml").c_str(), 0700), 0);
  // Whoever opens the fed FIFO for reading is handed a whole document.
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const std::string fifo = tree_.Path("fed-fifo.xml");
    while (!done) {
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        (void)!write(fd, "<R><T>fed</T></R>", 17);
        close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  struct RowT {
    const char* name;
    int32_t status;
  };
  const RowT rows[] = {
      {"link-to-real.xml", 0},
      {"fed-fifo.xml", kXmlStatusOpenFile},
      {"zero.xml", kXmlStatusOpenFile},
      {"folder.xml", kXmlStatusOpenFile},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.name);
    const FileNameC name = tree_.Name(row.name);
    XmlDocumentI* document = nullptr;
    EXPECT_EQ(LoadXmlDocument(&name, &handler_, true, &document, nullptr, nullptr), row.status);
    EXPECT_EQ(document != nullptr, row.status == 0);
    delete document;
  }
  done = true;
  feeder.join();
}

// A binder that refuses start tags longer than 64 KiB.
class BoundedBinderC : public XmlBinderC {
 public:
  static constexpr uint64_t kBound = 65536;
  explicit BoundedBinderC(XmlDocTypeHandlerI* handler) : XmlBinderC(handler, true, nullptr) {
    LimitStartTags(kBound);
  }
};

// A start tag past the reader's bound, however it grows (a value, the
// name, attribute after attribute, references in a value, UTF-16 input),
// ends the parse within the block that passes the bound: a damaged
// previous inventory with an attribute of a gigabyte, generated here
// piece by piece, is refused after its first 64 KiB. Tags up to the bound,
// and text of any length, are read.
TEST_F(XmlBinderTest, AStartTagPastTheReadersBoundEndsTheParse) {
  struct RowT {
    const char* name;
    std::string head;   // the document up to the repeated piece
    std::string piece;  // repeated up to a gigabyte, or `times` times
    std::string tail;   // after the pieces
    uint64_t times;     // 0: until a gigabyte has been offered
    bool utf16;         // the whole input as UTF-16 LE with its mark
    bool refused;
  };
  // The start tag "<L a="..."/>" holds its value and 9 bytes more.
  constexpr uint64_t kValueAtTheBound = BoundedBinderC::kBound - 9;
  const RowT rows[] = {
      {"a gigabyte in a value", "<R><L a=\"", "v", "\"/></R>", 0, false, true},
      {"a gigabyte in a single-quoted value", "<R><L b='1' a='", "v", "'/></R>", 0, false, true},
      {"a gigabyte of name", "<R><L", "n", "/></R>", 0, false, true},
      {"attribute after attribute", "<R><L", " a=\"1\"", "/></R>", 0, false, true},
      {"references in a value", "<R><L a=\"", "&amp;&lt;", "\"/></R>", 0, false, true},
      {"a gigabyte in a value, UTF-16", "<R><L a=\"", "v", "\"/></R>", 0, true, true},
      {"a tag one byte past the bound", "<R><L a=\"", "v", "\"/></R>", kValueAtTheBound + 1, false,
       true},
      {"a tag at the bound", "<R><L a=\"", "v", "\"/></R>", kValueAtTheBound, false, false},
      {"a text of a megabyte", "<R><T>", "t", "</T></R>", 1 << 20, false, false},
  };
  const auto encode = [](const std::string& text, bool utf16) {
    if (!utf16) return text;
    std::string out;
    for (char c : text) {
      out.push_back(c);
      out.push_back('\0');
    }
    return out;
  };
  constexpr uint64_t kGigabyte = uint64_t{1} << 30;
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.name);
    handler_.made_ = 0;
    Destroyed() = 0;
    int32_t status = 0;
    uint64_t offered = 0;
    {
      BoundedBinderC binder(&handler_);
      const std::string head =
          (row.utf16 ? std::string("\xFF\xFE") : std::string()) + encode(row.head, row.utf16);
      status = binder.ParseBlock(head.data(), static_cast<int32_t>(head.size()), false);
      // Pieces of 4 KiB, as a file is read.
      std::string block;
      const std::string piece = encode(row.piece, row.utf16);
      while (block.size() + piece.size() <= 4096) block += piece;
      const uint64_t per = block.size() / piece.size();
      const uint64_t pieces = row.times != 0 ? row.times : kGigabyte / piece.size();
      for (uint64_t done = 0; status == 0 && done < pieces; done += per) {
        const uint64_t count = std::min(per, pieces - done);
        status = binder.ParseBlock(block.data(), static_cast<int32_t>(count * piece.size()), false);
        offered += count * piece.size();
      }
      const std::string tail = encode(row.tail, row.utf16);
      if (status == 0)
        status = binder.ParseBlock(tail.data(), static_cast<int32_t>(tail.size()), false);
      if (status == 0) status = binder.ParseBlock(nullptr, 0, true);
      document_.reset(binder.GetRoot());
    }
    if (!row.refused) {
      EXPECT_EQ(status, 0);
      EXPECT_NE(document_, nullptr);
    } else {
      EXPECT_EQ(status, kXmlStatusStartTagTooLong);
      // The bound, in the input's own bytes, and the block that passed it.
      EXPECT_LE(offered, (row.utf16 ? 2 : 1) * BoundedBinderC::kBound + 4096);
      EXPECT_EQ(document_, nullptr);
    }
    document_.reset();
    EXPECT_EQ(Destroyed(), handler_.made_) << "every node made was released";
  }
}

}  // namespace

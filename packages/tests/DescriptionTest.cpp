// Package descriptions: the reader over fixture files and files a test
// makes (missing, irregular, without a root), the document model of every
// element kind, the raw text saved back byte for byte, and many loads in a
// row leaving nothing of the parser behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "foundation/ui/ngq_InteractionManagerC.h"
#include "packages/describe/osd_DocumentC.h"
#include "packages/describe/osd_DocumentFactoryC.h"
#include "packages/describe/osd_Elements.h"
#include "packages/tests/PackageTestSupport.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TempTreeC.h"
#include "tests/support/TestLogC.h"
#include "xml/dtd/Document.h"
#include "xml/dtd/TextInputStreamC.h"
#include "xml/dtd/TrackedAlloc.h"

namespace {

using pkgtest::Dump;

std::string Fixture(const std::string& name) { return FixturePath("files/packages/" + name); }

// A factory's load, given back when the test ends.
class LoadedC {
 public:
  LoadedC(osd_DocumentFactoryI* factory, const std::string& path,
          ngi_InteractionManagerI* manager = nullptr)
      : factory_(factory), document_(factory->Load(path.c_str(), manager)) {}
  ~LoadedC() {
    if (document_ != nullptr) factory_->Release(document_);
  }
  LoadedC(const LoadedC&) = delete;
  LoadedC& operator=(const LoadedC&) = delete;
  osd_DocumentI* operator->() const { return document_; }
  osd_DocumentI* Get() const { return document_; }

 private:
  osd_DocumentFactoryI* factory_;
  osd_DocumentI* document_;
};

TEST(DescriptionTest, EveryElementKindIsRead) {
  osd_DocumentFactoryC factory;
  LoadedC document(&factory, Fixture("full.osd"));
  ASSERT_NE(document.Get(), nullptr);
  const char* text = nullptr;
  EXPECT_EQ(factory.GetError(&text), 0);
  EXPECT_STREQ(text, "");
  // Element names in any case and with the vendors' prefixes; value
  // children copied into their parent (the later MD5 digest wins, another
  // algorithm is ignored); numbers as atol reads them, negative ones
  // absent; an unlisted element skipped with its subtree; a SELFPATCH of
  // "false" still marks the package; a callout's attributes in the order
  // the parser gives them (by name).
  EXPECT_EQ(Dump(document.Get()),
            "SOFTPKG(name=Inventory Reports version=4.2.1 type=Application format=osd"
            " href=http://updates.example.test/reports.osd title=Inventory Reports"
            " abstract=Collects hardware software data license=license.txt splash=splash.bmp"
            " selfpatch=yes)"
            "{USERDOMAIN(default=corp inherit=true userselect=false)"
            " SYMBOL(name=InstallDir value=C:\\Program Files\\Reports mode=set)"
            " PROPERTY(Vendor=Tessvale Corp) PROPERTY(Channel=stable)"
            " IMPLEMENTATION(mem=64 impltype=msi vm=none banner=banner.bmp"
            " link=http://www.tessvale.com/ digest=0123456789ABCDEF0123456789ABCDEF"
            " dependency=yes)"
            "{OS(value=WinNT){OSVERSION(value=10,0,0,0) SYMBOL(name=Arch value=x64)}"
            " PROCESSOR(value=x86) LANGUAGE(value=en) LOCALE(value=en-US)"
            " ARCHITECTURE(value=amd64) CODEBASE(filename=reports.msi href=reports.msi)"
            " CALLOUT(action=Install type=Post clsid={11111111-2222-3333-4444-555555555555}"
            " mandatory=true hrefs=first.dll,null,null"
            " attributes=A:1,B:two,CLSID:{11111111-2222-3333-4444-555555555555},"
            "MANDATORY:True,TYPE:Post)"
            "{CODEBASE(href=first.dll) CODEBASE(filename=second.dll)}"
            " PREREQ(type=software software=Runtime,2.0,atleast,{AAAA})"
            " PREREQ(type=Hardware hardware=Win32_Processor,NumberOfCores)"
            "{HARDWAREVALUE(value=4 match=atleast)}"
            " PREREQ()"
            " DEPENDENCY(action=Assert type=Required platform=yes)"
            "{SOFTPKG(name=Runtime version=2.0.1 title=Runtime)"
            "{IMPLEMENTATION(){CODEBASE(href=runtime.msi size=2048)}} OS(value=WinNT)}}"
            " DEPENDENCY(action=Install pkgname=Helper){CODEBASE(href=helper.msi)}}");
  EXPECT_FALSE(document->IsSelfUpdate());
  const char* note = nullptr;
  EXPECT_FALSE(document->GetNote(&note));
  document->SetNote("from the public cache");
  EXPECT_TRUE(document->GetNote(&note));
  EXPECT_STREQ(note, "from the public cache");
}

TEST(DescriptionTest, IteratorsOfAnElementWithoutChildrenMeet) {
  osd_DocumentFactoryC factory;
  LoadedC document(&factory, Fixture("full.osd"));
  ASSERT_NE(document.Get(), nullptr);
  osd_IteratorC it;
  osd_IteratorC end;
  document->Begin(&it);
  document->End(&end);
  const osd_BaseI* domain = it.Current();
  ASSERT_NE(domain, nullptr);
  osd_IteratorC first;
  osd_IteratorC last;
  domain->Begin(&first);
  domain->End(&last);
  EXPECT_TRUE(first == last);
  EXPECT_EQ(first.Current(), nullptr);
  // Past the end every position is the end; a default iterator has no
  // children at all.
  osd_IteratorC walked = it;
  for (int i = 0; i < 20; ++i) walked++;
  EXPECT_TRUE(walked == end);
  EXPECT_EQ(walked.Current(), nullptr);
  EXPECT_TRUE(osd_IteratorC() == osd_IteratorC());
  EXPECT_FALSE(osd_IteratorC() == it);
}

TEST(DescriptionTest, SelfUpdateByAttributeOrByTheLaunchersName) {
  const struct {
    const char* root;
    const char* dump;
  } kCases[] = {
      {"<SOFTPKG NAME=\"COM.TESSVALE.LAUNCHER\" VERSION=\"5\"/>",
       "SOFTPKG(name=COM.TESSVALE.LAUNCHER version=5 selfupdate=yes)"},
      {"<SOFTPKG SELFUPDATE=\"no\" NAME=\"Tool\"/>", "SOFTPKG(name=Tool selfupdate=yes)"},
      {"<SOFTPKG NAME=\"Tool\" SELFUPDATE=\"\"/>", "SOFTPKG(name=Tool selfupdate=yes)"},
      {"<SOFTPKG NAME=\"com.tessvale.Launcher.Helper\"/>",
       "SOFTPKG(name=com.tessvale.Launcher.Helper)"},
      // The root's own name is not examined.
      {"<PACKAGE NAME=\"Any\"><title>T</title></PACKAGE>", "SOFTPKG(name=Any title=T)"},
      // Value children without text are there with the empty text; one
      // whose only child is a comment has none.
      {"<SOFTPKG><TITLE/><ABSTRACT>  </ABSTRACT><LICENSE/></SOFTPKG>", "SOFTPKG(title= abstract=)"},
      {"<SOFTPKG><TITLE><!--x--></TITLE></SOFTPKG>", "SOFTPKG()"},
      // A comment after the package does not hide it.
      {"<SOFTPKG NAME=\"x\"/>\n<!-- end -->\n<?done?>", "SOFTPKG(name=x)"},
  };
  TempTreeC tree("wy-osd");
  osd_DocumentFactoryC factory;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.root);
    LoadedC document(&factory, tree.WriteFile("case.osd", c.root));
    ASSERT_NE(document.Get(), nullptr);
    EXPECT_EQ(Dump(document.Get()), c.dump);
  }
}

TEST(DescriptionTest, ImplementationValuesAndTheirAbsence) {
  const struct {
    const char* children;
    const char* dump;
  } kCases[] = {
      {"<DISKSIZE VALUE=\"12abc\"/><MEMSIZE VALUE=\"-3\"/>", "IMPLEMENTATION(disk=12)"},
      {"<DISKSIZE VALUE=\" +7\"/><MEMSIZE VALUE=\"x\"/>", "IMPLEMENTATION(disk=7 mem=0)"},
      {"<DISKSIZE VALUE=\"99999999999\"/>", "IMPLEMENTATION(disk=2147483647)"},
      {"<DIGEST ALGORITHM=\"md5\" VALUE=\"a\"/><DIGEST VALUE=\"b\"/>", "IMPLEMENTATION()"},
      {"<DIGEST ALGORITHM=\"MD5\" VALUE=\"a\"/><DIGEST ALGORITHM=\"SHA1\" VALUE=\"b\"/>",
       "IMPLEMENTATION(digest=a)"},
      {"<DEPENDENCY/><CALLOUT/>",
       "IMPLEMENTATION(dependency=yes){DEPENDENCY(action=Assert)"
       " CALLOUT(action=Install hrefs=null attributes=)}"},
      {"<CALLOUT/>", "IMPLEMENTATION(){CALLOUT(action=Install hrefs=null attributes=)}"},
  };
  TempTreeC tree("wy-osd");
  osd_DocumentFactoryC factory;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.children);
    LoadedC document(
        &factory, tree.WriteFile("case.osd", std::string("<SOFTPKG><IMPLEMENTATION>") + c.children +
                                                 "</IMPLEMENTATION></SOFTPKG>"));
    ASSERT_NE(document.Get(), nullptr);
    EXPECT_EQ(Dump(document.Get()), std::string("SOFTPKG(){") + c.dump + "}");
  }
}

TEST(DescriptionTest, NamesThatAreNoRegularFileAnswerStatusTwo) {
  TempTreeC tree("wy-osd");
  const std::string good = tree.WriteFile("good.osd", "<SOFTPKG NAME=\"x\"/>");
  tree.MakeDirectory("folder");
  ASSERT_TRUE(pkgtest::MakeFifo(tree.Path("fifo.osd")));
  ASSERT_EQ(symlink(good.c_str(), tree.Path("link.osd").c_str()), 0);
  ngq_InteractionManagerC manager;
  osd_DocumentFactoryC factory;
  for (const std::string name : {"missing.osd", "folder", "fifo.osd", "link.osd"}) {
    for (ngi_InteractionManagerI* with : {static_cast<ngi_InteractionManagerI*>(nullptr),
                                          static_cast<ngi_InteractionManagerI*>(&manager)}) {
      SCOPED_TRACE(name + (with != nullptr ? " with a manager" : ""));
      const std::string path = tree.Path(name);
      EXPECT_EQ(factory.Load(path.c_str(), with), nullptr);
      const char* text = nullptr;
      EXPECT_EQ(factory.GetError(&text), 2);
      EXPECT_EQ(std::string(text), "The file \"" + path + "\" does not exist");
      factory.Release(nullptr);
      EXPECT_EQ(factory.GetError(&text), 0);
      EXPECT_STREQ(text, "");
    }
  }
  // A copy keeps the error.
  EXPECT_EQ(factory.Load(tree.Path("missing.osd").c_str(), nullptr), nullptr);
  osd_DocumentFactoryC copy(factory);
  EXPECT_EQ(copy.GetError(nullptr), 2);
  EXPECT_EQ(factory.Create("a", "b"), nullptr);
}

// A description whose entity references would expand past the bound every
// XML reader of the agent keeps (a nest of references standing for 2.6 MB
// of title, a chain nested deeper than any description needs) is refused:
// no document, status 3, an error text and one log line naming the file.
// References that stay within the bound expand as they always did.
TEST(DescriptionTest, DescriptionsWhoseEntitiesPassTheBoundAreRefused) {
  TempTreeC tree("wy-osd");
  std::string chain = "<!DOCTYPE SOFTPKG [<!ENTITY e0 \"x\">";
  for (int i = 1; i <= 70; ++i) {
    chain += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
  }
  chain += "]><SOFTPKG NAME=\"Chain\" VERSION=\"1\"><TITLE>&e70;</TITLE></SOFTPKG>";
  struct RowT {
    const char* name;
    std::string path;
    const char* reason;  // null: read
  };
  const RowT rows[] = {
      {"a nest of references", Fixture("entity-bomb.osd"), "expand to more than 1048576 bytes"},
      {"a chain of 70 references", tree.WriteFile("chain.osd", chain), "nest more than 64 deep"},
      {"a few references",
       tree.WriteFile("few.osd",
                      "<!DOCTYPE SOFTPKG [<!ENTITY v \"Tessvale\">"
                      "<!ENTITY t \"&v; &v; Tools\">]>"
                      "<SOFTPKG NAME=\"Few\"><TITLE>&t;</TITLE></SOFTPKG>"),
       nullptr},
  };
  osd_DocumentFactoryC factory;
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.name);
    CapturedLogC log;
    LoadedC document(&factory, row.path);
    const char* text = nullptr;
    const int32_t status = factory.GetError(&text);
    if (row.reason == nullptr) {
      ASSERT_NE(document.Get(), nullptr);
      const char* title = nullptr;
      ASSERT_TRUE(document->GetTitle(&title));
      EXPECT_STREQ(title, "Tessvale Tessvale Tools");
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(log.lines.empty()) << log.All();
      continue;
    }
    EXPECT_EQ(document.Get(), nullptr);
    EXPECT_EQ(status, 3);
    EXPECT_NE(std::string(text).find(row.path), std::string::npos) << text;
    EXPECT_NE(std::string(text).find(row.reason), std::string::npos) << text;
    EXPECT_EQ(log.Count(kMsgOsdEntitiesRefused), 1) << log.All();
    EXPECT_TRUE(log.Contains(kMsgOsdEntitiesRefused, row.path)) << log.All();
    EXPECT_EQ(TrackedAllocationCount(), 0u);
  }
}

TEST(DescriptionTest, AFileWithoutRootElementGivesNullWithStatusZero) {
  TempTreeC tree("wy-osd");
  osd_DocumentFactoryC factory;
  for (const char* text : {"", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", "not xml at all"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(factory.Load(tree.WriteFile("empty.osd", text).c_str(), nullptr), nullptr);
    const char* message = nullptr;
    EXPECT_EQ(factory.GetError(&message), 0);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(TrackedAllocationCount(), 0u);
  }
}

// A CR LF description loaded and saved keeps its bytes; the raw text holds
// single line feeds.
TEST(DescriptionTest, SaveWritesTheRawTextBackWithItsLineEnds) {
  TempTreeC tree("wy-osd");
  osd_DocumentFactoryC factory;
  LoadedC document(&factory, Fixture("full.osd"));
  ASSERT_NE(document.Get(), nullptr);
  const std::string original = ReadWholeFile(Fixture("full.osd"));
  ASSERT_NE(original.find("\r\n"), std::string::npos);

  tree.WriteFile("pkg.osd", "old");
  EXPECT_EQ(document->Save(tree.Path("pkg.osd").c_str()), 0);
  EXPECT_EQ(tree.ReadFile("pkg.osd"), original);
  EXPECT_EQ(document->Save(tree.Path("new.osd").c_str()), 0);
  EXPECT_EQ(tree.ReadFile("new.osd"), original);

  // A folder that is not there; a name that is a folder (the file cannot be
  // made in its place).
  EXPECT_EQ(document->Save(tree.Path("nowhere/pkg.osd").c_str()), 1);
  tree.MakeDirectory("taken");
  EXPECT_EQ(document->Save(tree.Path("taken").c_str()), 2);
  EXPECT_TRUE(tree.Exists("taken"));
}

TEST(DescriptionTest, ADocumentWithoutRawTextSavesNothing) {
  TempTreeC tree("wy-osd");
  osd_DocumentFactoryC factory;
  // A model built from a parse, never given the file's text.
  const std::string before = tree.WriteFile("pkg.osd", "the old description");
  auto* parsed = TrackedNew<Document>(kTrackDocument);
  const std::string text = "<SOFTPKG NAME=\"x\"/>";
  TextInputStreamC input(text.data(), text.size());
  ASSERT_EQ(parsed->ParseStream(&input, nullptr), 1);
  osd_DocumentC document(parsed);
  EXPECT_TRUE(FreeTrackedAllocations());
  EXPECT_EQ(document.Save(before.c_str()), 3);
  EXPECT_EQ(tree.ReadFile("pkg.osd"), "the old description");
  EXPECT_EQ(document.Save(tree.Path("other.osd").c_str()), 3);
  EXPECT_FALSE(tree.Exists("other.osd"));
}

// Every load frees what the parse made; the shared tables stay, set up
// once by the first factory.
TEST(DescriptionTest, TwoHundredLoadsLeaveNoParserObjectBehind) {
  TempTreeC tree("wy-osd");
  const std::string entities = tree.WriteFile(
      "entities.osd",
      "<!DOCTYPE SOFTPKG [<!ENTITY vendor \"Tessvale &amp; Co\">]>\n"
      "<SOFTPKG NAME=\"&vendor;\"><TITLE>a &lt;b&gt; &quot;c&quot;</TITLE></SOFTPKG>\n");
  osd_DocumentFactoryC first;
  const Entity* amp = FindPredefinedEntity("amp");
  ASSERT_NE(amp, nullptr);
  osd_DocumentFactoryC second;
  EXPECT_EQ(FindPredefinedEntity("amp"), amp);
  for (int i = 0; i < 200; ++i) {
    osd_DocumentFactoryC& factory = i % 2 == 0 ? first : second;
    osd_DocumentI* document =
        factory.Load((i % 3 == 0 ? Fixture("full.osd") : entities).c_str(), nullptr);
    ASSERT_NE(document, nullptr) << "load " << i;
    EXPECT_EQ(TrackedAllocationCount(), 0u) << "load " << i;
    if (i % 3 != 0) {
      EXPECT_EQ(Dump(document), "SOFTPKG(name=Tessvale & Co title=a <b> \"c\")");
    }
    factory.Release(document);
  }
  EXPECT_EQ(FindPredefinedEntity("amp"), amp);
}

}  // namespace

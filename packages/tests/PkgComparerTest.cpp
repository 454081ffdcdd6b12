// Version and digest comparison: the version grammar, the signed
// comparison, digests, and the logged comparisons of documents and files
// (a FIFO as the file answers at once).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "foundation/text/KVXStringC.h"
#include "os/status/StatusCodes.h"
#include "packages/compare/lod_PkgComparerC.h"
#include "packages/describe/osd_DocumentFactoryC.h"
#include "packages/tests/PackageTestSupport.h"
#include "tests/support/TempTreeC.h"
#include "tests/support/TestLogC.h"

namespace {

// Tables of inputs and expected results drive lod_PkgComparerC at three levels: the static
// ParseVersion, the comparisons of bare texts, and the comparisons of loaded documents and files.
// The last group runs on the fixture PkgComparerFilesTest, which writes small package documents
// into a temporary tree, loads them through one factory and releases them in TearDown. Those tests
// also match the whole captured log text, so a change of wording, spacing or line order in the
// comparer fails them even when the result code is right.
TEST(PkgComparerTest, VersionTexts) {
  const struct {
    const char* text;
    bool valid;
    // Compared only in rows marked valid; the {} of a rejected row is filler, not an expected
    // result.
    int32_t numbers[4];
  } kCases[] = {
      {"1.2.3.4", true, {1, 2, 3, 4}},
      {"1.2.3.4.", true, {1, 2, 3, 4}},  // the fourth number's separator is consumed
      {"1.2.", false, {}},
      {"1.2.3.4.5", false, {}},
      {" 7 ", true, {7, 0, 0, 0}},
      {"1,2", true, {1, 2, 0, 0}},
      {"10,0,0,1", true, {10, 0, 0, 1}},
      {"1.2a", false, {}},
      {"1 .2", false, {}},
      {"-1", false, {}},
      {"v1.0", false, {}},
      {"1..2", false, {}},
      {"", false, {}},
      {"   ", false, {}},
      {"\t3.4\n", true, {3, 4, 0, 0}},
      {"4294967296.1", true, {2147483647, 1, 0, 0}},
      {"2147483647.2147483648", true, {2147483647, 2147483647, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // Filled with 9 so that numbers missing from the text are seen to be written as 0: " 7 " must
    // give 7, 0, 0, 0, and a parser that left the rest alone would show 7, 9, 9, 9.
    int32_t numbers[4] = {9, 9, 9, 9};
    EXPECT_EQ(lod_PkgComparerC::ParseVersion(c.text, numbers), c.valid);
    if (c.valid) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(numbers[i], c.numbers[i]) << "number " << i;
    }
  }
  int32_t numbers[4];
  EXPECT_FALSE(lod_PkgComparerC::ParseVersion(nullptr, numbers));
}

TEST(PkgComparerTest, Versions) {
  const struct {
    const char* first;
    const char* second;
    int32_t result;
  } kCases[] = {
      {"10.0", "9.9.9.9", kLodVersionNewer},  // numbers, not texts
      {"1.2", "1.2.0.0", kLodVersionsSame},
      {"1,2", "1.2", kLodVersionsSame},
      {"1.2.3.4", "1.2.3.5", kLodVersionOlder},
      {"2", "1.99", kLodVersionNewer},
      {"1.2.", "1.2", kLodVersionsUnknown},
      {"1.2", "x", kLodVersionsUnknown},
      {nullptr, "1.0", kLodVersionOlder},
      {nullptr, nullptr, kLodVersionsUnknown},  // a null second decides first
      {"1.0", nullptr, kLodVersionsUnknown},
      {nullptr, "bad", kLodVersionOlder},
  };
  lod_PkgComparerC comparer;
  for (const auto& c : kCases) {
    // Null is replaced by a word before the texts are joined, because building or extending a
    // std::string from a null pointer is undefined.
    SCOPED_TRACE(std::string(c.first != nullptr ? c.first : "null") + " / " +
                 (c.second != nullptr ? c.second : "null"));
    EXPECT_EQ(comparer.CompareVersions(c.first, c.second), c.result);
  }
}

TEST(PkgComparerTest, Digests) {
  const std::string lower = "0123456789abcdef0123456789abcdef";
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  // Differs from lower in the last digit alone (0 for f), so a comparison that stopped early would
  // wrongly find them the same.
  const std::string other = "0123456789abcdef0123456789abcde0";
  lod_PkgComparerC comparer;
  EXPECT_EQ(comparer.CompareDigests(upper.c_str(), lower.c_str()), kLodDigestsSame);
  EXPECT_EQ(comparer.CompareDigests(lower.c_str(), other.c_str()), kLodDigestsDifferent);
  // Two identical texts of 31 digits: equality is not enough, since a digest must have exactly 32
  // digits to be compared. The next check does the same with 33.
  EXPECT_EQ(comparer.CompareDigests(lower.substr(1).c_str(), lower.substr(1).c_str()),
            kLodDigestsUnknown);
  EXPECT_EQ(comparer.CompareDigests((lower + "0").c_str(), (lower + "0").c_str()),
            kLodDigestsUnknown);
  EXPECT_EQ(comparer.CompareDigests(nullptr, lower.c_str()), kLodDigestsUnknown);
  EXPECT_EQ(comparer.CompareDigests(lower.c_str(), nullptr), kLodDigestsUnknown);
}

// Documents go back to the factory in TearDown, which runs before the members are destroyed.
// Members go in reverse order of declaration, so factory_ is still alive for the releases and
// tree_ is destroyed last.
class PkgComparerFilesTest : public ::testing::Test {
 protected:
  osd_DocumentI* Load(const std::string& name, const std::string& text) {
    osd_DocumentI* document = factory_.Load(tree_.WriteFile(name, text).c_str(), nullptr);
    EXPECT_NE(document, nullptr) << name;
    loaded_.push_back(document);
    return document;
  }
  void TearDown() override {
    for (osd_DocumentI* document : loaded_) factory_.Release(document);
  }

  TempTreeC tree_{"wy-compare"};
  osd_DocumentFactoryC factory_;
  std::vector<osd_DocumentI*> loaded_;
};

TEST_F(PkgComparerFilesTest, DocumentVersionsAreLoggedWithTheirNames) {
  // 5.1 and 5.10 differ only if the part after the dot is read as a whole number (1 against 10);
  // read as decimal fractions they would be equal.
  osd_DocumentI* older = Load("a.osd", "<SOFTPKG NAME=\"Agent\" VERSION=\"5.1\"/>");
  osd_DocumentI* newer = Load("b.osd", "<SOFTPKG NAME=\"Agent\" VERSION=\"5.10\"/>");
  osd_DocumentI* unversioned = Load("c.osd", "<SOFTPKG NAME=\"Bare\"/>");
  const struct {
    const osd_DocumentI* first;
    const osd_DocumentI* second;
    int32_t result;
    // The exact log text. A missing version or name is logged as empty, which leaves the double
    // space in "to  (Bare)" and the empty "()" of a null document.
    const char* lines;
  } kCases[] = {
      {older, newer, kLodVersionOlder,
       "Compare version 5.1 (Agent) to 5.10 (Agent)\n  Version 5.1 is OLDER than 5.10\n"},
      {newer, older, kLodVersionNewer,
       "Compare version 5.10 (Agent) to 5.1 (Agent)\n  Version 5.10 is NEWER than 5.1\n"},
      {older, older, kLodVersionsSame,
       "Compare version 5.1 (Agent) to 5.1 (Agent)\n  Versions are the SAME\n"},
      {older, unversioned, kLodVersionsUnknown,
       "Compare version 5.1 (Agent) to  (Bare)\n  Versions COULD NOT be compared\n"},
      {nullptr, older, kLodVersionOlder,
       "Compare version  () to 5.1 (Agent)\n  Version  is OLDER than 5.1\n"},
      {older, nullptr, kLodVersionsUnknown,
       "Compare version 5.1 (Agent) to  ()\n  Versions COULD NOT be compared\n"},
  };
  lod_PkgComparerC comparer;
  for (const auto& c : kCases) {
    // Made anew for each row, so All() holds the lines of this comparison alone.
    CapturedLogC log;
    EXPECT_EQ(comparer.CompareDocumentVersions(c.first, c.second), c.result);
    EXPECT_EQ(log.All(), c.lines);
    for (const CapturedLogC::LineT& line : log.lines) {
      EXPECT_EQ(line.category, 'G');
      EXPECT_EQ(line.level, 2);
    }
  }
}

TEST_F(PkgComparerFilesTest, FileDigestAgainstTheImplementations) {
  // "abc" has the digest 900150983cd24fb0d6963f7d28e17f72.
  const std::string file = tree_.WriteFile("package.bin", "abc");
  // Carries no digest: this side's digest is computed from the file, and the document gives the
  // log its name.
  osd_DocumentI* installed = Load("installed.osd", "<SOFTPKG NAME=\"Agent\"/>");
  osd_DocumentI* cached =
      Load("cached.osd",
           "<SOFTPKG NAME=\"Agent\"><IMPLEMENTATION>"
           "<DIGEST ALGORITHM=\"MD5\" VALUE=\"900150983CD24FB0D6963F7D28E17F72\"/></IMPLEMENTATION>"
           "<IMPLEMENTATION><DIGEST ALGORITHM=\"MD5\" VALUE=\"00000000000000000000000000000000\"/>"
           "</IMPLEMENTATION><IMPLEMENTATION/></SOFTPKG>");
  osd_IteratorC it;
  cached->Begin(&it);
  // The postfix step hands back the position before the move, so the implementations come in
  // document order and the third needs no step. The casts are unchecked and rely on cached having
  // nothing but IMPLEMENTATION children.
  const auto* matching = static_cast<const osd_ImplementationI*>((it++).Current());
  const auto* different = static_cast<const osd_ImplementationI*>((it++).Current());
  const auto* without = static_cast<const osd_ImplementationI*>(it.Current());
  tree_.MakeDirectory("folder");
  // Stops the test on failure: with no FIFO at that path the row would behave like missing.bin,
  // with the same result and log, and pass without trying a FIFO.
  ASSERT_TRUE(pkgtest::MakeFifo(tree_.Path("fifo.bin")));

  // Lower case, while the document's value is upper case: the log shows each as it stands, and the
  // comparison ignores the difference.
  const std::string computed = "900150983cd24fb0d6963f7d28e17f72";
  const struct {
    std::string path;
    // Null gives the same result and log as an implementation without a DIGEST.
    const osd_ImplementationI* implementation;
    int32_t result;
    std::string lines;
  } kCases[] = {
      {file, matching, kLodDigestsSame,
       "Compare MD5 checksum " + computed +
           " (Agent) against 900150983CD24FB0D6963F7D28E17F72"
           " (Agent)\n  MD5 checksums are the SAME\n"},
      {file, different, kLodDigestsDifferent,
       "Compare MD5 checksum " + computed + " (Agent) against " + std::string(32, '0') +
           " (Agent)\n  MD5 checksums are DIFFERENT\n"},
      {file, without, kLodDigestsUnknown,
       "Compare MD5 checksum " + computed +
           " (Agent) against  (Agent)\n  MD5 checksums COULD NOT be compared\n"},
      {file, nullptr, kLodDigestsUnknown,
       "Compare MD5 checksum " + computed +
           " (Agent) against  (Agent)\n  MD5 checksums COULD NOT be compared\n"},
      {tree_.Path("missing.bin"), matching, kLodDigestsUnknown,
       "Compare MD5 checksum  (Agent) against 900150983CD24FB0D6963F7D28E17F72 (Agent)\n"
       "  MD5 checksums COULD NOT be compared\n"},
      {tree_.Path("folder"), matching, kLodDigestsUnknown,
       "Compare MD5 checksum  (Agent) against 900150983CD24FB0D6963F7D28E17F72 (Agent)\n"
       "  MD5 checksums COULD NOT be compared\n"},
      // A FIFO nobody writes to: refused at once, never waited on.
      {tree_.Path("fifo.bin"), matching, kLodDigestsUnknown,
       "Compare MD5 checksum  (Agent) against 900150983CD24FB0D6963F7D28E17F72 (Agent)\n"
       "  MD5 checksums COULD NOT be compared\n"},
  };
  lod_PkgComparerC comparer;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    CapturedLogC log;
    EXPECT_EQ(
        comparer.CompareFileDigest(installed, cached, KVXStringC(c.path.c_str()), c.implementation),
        c.result);
    // A file that yields no digest still logs both lines, with an empty place for the checksum and
    // no extra error line.
    EXPECT_EQ(log.All(), c.lines);
  }
}

}  // namespace

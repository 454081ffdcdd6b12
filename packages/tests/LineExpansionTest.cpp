// The expansion of a descriptor's tag lines: each kind of line and
// attribute with its slash and bare-name rules, command lines word by word,
// references to secrets left as written, a second expansion doing nothing,
// the writing of an expanded line and the resolution of a value to a path.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/env/tests/EnvTestSupport.h"
#include "packages/launcher/WebAppC.h"
#include "packages/tests/PackageTestSupport.h"
#include "xml/tests/DtdTestSupport.h"

namespace {

using CaptureC = dtdtest::CaptureStreamC;

std::string Describe(const WebHdrC& line) {
  std::string out = line.GetValue() != nullptr ? line.GetValue() : "(null)";
  for (const WebHdrC::AttributeT& attribute : line.GetAttributes()) {
    out += " | " + attribute.name + "=" + attribute.value;
  }
  return out;
}

class LineExpansionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    envtest::Put(context_.Environment(), "ProgramFiles", "C:\\Program Files");
    envtest::Put(context_.Environment(), "Name", "My App");
    envtest::Put(context_.Environment(), "Empty", "");
    envtest::Put(context_.Environment(), "Dir", "C:/Data");
    envtest::Put(context_.Environment(), "UploadPassword", "hunter2");
  }
  std::unique_ptr<WebHdrC> Line(const char* text) {
    std::unique_ptr<WebLineC> line = app_.CreateLine(text);
    EXPECT_NE(line, nullptr) << text;
    return std::unique_ptr<WebHdrC>(static_cast<WebHdrC*>(line.release()));
  }

  env_EnvironmentC outer_;
  envtest::ScopedContextC context_{&outer_};
  pkgtest::ReportsC reports_;
  WebAppC app_;
};

TEST_F(LineExpansionTest, EachKindOfLineAndAttribute) {
  const struct {
    const char* line;
    bool flag;
    const char* expanded;
  } kCases[] = {
      // Slashes are turned round in the text before its references are
      // replaced, so a value keeps its own. Command lines: slashes in the
      // first word only, a word with blanks
      // quoted unless written "$(!", a word that expands to nothing gone.
      {"Execute: C:/Apps/tool.exe $(Name) $(!Name) $(Empty) -x/y; directory=$Dir/w", false,
       "C:\\Apps\\tool.exe \"My App\" My App -x/y | directory=C:/Data/w"},
      {"InstExecute: $(ProgramFiles)/t.exe $Name", false, "\"C:\\Program Files\\t.exe\" $Name"},
      {"File: $ProgramFiles/x.exe; size=1; href=$(Dir)/x; source=$Name", false,
       "C:\\Program Files\\x.exe | size=1 | href=C:/Data/x | source=$Name"},
      {"File: $ProgramFiles/x.exe; href=$(Dir)/x", true,
       "C:\\Program Files\\x.exe | href=C:/Data\\x"},
      {"Icon: App/1; directory=$ProgramFiles/App; image=$Dir/i.ico; command=$(Name)/run.exe go; "
       "group=$Name",
       false,
       "App/1 | directory=C:\\Program Files/App | image=C:/Data/i.ico"
       " | command=\"My App\\run.exe\" go | group=$Name"},
      {"Registry: HKLM\\$Name; key=$Name; name=$(Name); value=$Name; other=$Name", false,
       "HKLM\\$Name | key=My App | name=My App | value=My App | other=$Name"},
      {"Preference: $Name; file=$Dir/p.ini; section=$Name; original=$Name; size=$Name", false,
       "$Name | file=C:/Data\\p.ini | section=My App | original=My App | size=$Name"},
      {"Directory: $Dir/sub; dir=$(Dir)/d; mode=$(Dir)/m", false,
       "C:/Data\\sub | dir=C:/Data\\d | mode=C:/Data/m"},
      {"Installer: $(Dir)/setup; repairCommand=$(Dir)/r.exe /f; uninstallCommand=$Dir/u", false,
       "C:/Data/setup | repairCommand=C:/Data\\r.exe /f | uninstallCommand=$Dir\\u"},
      {"Group: /C:/x; name=/C:/y", true, "C:\\x | name=C:\\y"},
      {"Group: 100% $$ %% %$; name=a$%b", false, "100% $ % $ | name=a%b"},
      // Secrets stay as written, in every form and place.
      {"Execute: tool.exe --password=$(UploadPassword) $(!UploadPassword)", false,
       "tool.exe --password=$(UploadPassword) $(UploadPassword)"},
      {"Group: $(UploadPassword); name=$(~UploadPassword); command=$UploadPassword", false,
       "$(UploadPassword) | name=$(~UploadPassword) | command=$UploadPassword"},
      {"Icon: i; command=x $UploadPassword", false, "i | command=x $UploadPassword"},
      {"File: f-$UploadPassword", false, "f-$UploadPassword"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    std::unique_ptr<WebHdrC> line = Line(c.line);
    ASSERT_NE(line, nullptr);
    line->Expand(c.flag);
    EXPECT_EQ(Describe(*line), c.expanded);
    EXPECT_NE(line->GetFlags() & kWebLineExpanded, 0u);
    // A second expansion leaves the line as it is.
    envtest::Put(context_.Environment(), "Name", "Other");
    line->Expand(c.flag);
    EXPECT_EQ(Describe(*line), c.expanded);
    envtest::Put(context_.Environment(), "Name", "My App");
  }
  EXPECT_EQ(reports_.Lines(), "");
}

// An expanded line doubles its '$' and '%' when written, so that reading
// and expanding it again gives it back; a file line leaves out its source.
TEST_F(LineExpansionTest, WrittenExpandedLinesExpandToThemselves) {
  std::unique_ptr<WebHdrC> line = Line("Group: $(Name) 100%% $$; name=a$%b; plain");
  line->Expand(false);
  EXPECT_EQ(Describe(*line), "My App 100% $ | name=a%b | plain=");
  CaptureC out;
  EXPECT_EQ(line->Write(&out, '\n'), 0);
  EXPECT_EQ(out.bytes, "Group: \"My App 100$% $$\"; name = \"a$%b\"; plain\n");
  std::unique_ptr<WebHdrC> again = Line(out.bytes.substr(0, out.bytes.size() - 1).c_str());
  again->Expand(false);
  EXPECT_EQ(Describe(*again), Describe(*line));

  std::unique_ptr<WebHdrC> file = Line("File: \"a b.exe\"; source=C:\\src; size=10");
  CaptureC written;
  EXPECT_EQ(file->Write(&written, '\n'), 0);
  EXPECT_EQ(written.bytes, "File: \"a b.exe\"; size = 10\n");
  EXPECT_EQ(Describe(*file), "a b.exe | source=C:\\src | size=10");

  // Blank, comment and condition lines.
  const struct {
    const char* text;
    const char* written;
  } kOthers[] = {
      {"", "\r"},
      {";  a comment", "; a comment\r"},
      {"#elif  x > 1", "#elif  x > 1\r"},
      {"#endif  tail", "#endif\r"},
      {"#pragma once", "#pragma once\r"},
  };
  for (const auto& c : kOthers) {
    std::unique_ptr<WebLineC> other = app_.CreateLine(c.text);
    CaptureC plain;
    EXPECT_EQ(other->Write(&plain, '\r'), 0);
    EXPECT_EQ(plain.bytes, c.written) << c.text;
  }
}

TEST_F(LineExpansionTest, ResolveTurnsTheValueIntoAPath) {
  std::unique_ptr<WebHdrC> plain = Line("Group: $(Dir)/sub/x");
  EXPECT_EQ(plain->Resolve(false), plain.get());
  EXPECT_EQ(Describe(*plain), "$(Dir)\\sub\\x");
  std::unique_ptr<WebHdrC> expanded = Line("Group: $(Dir)/sub/x");
  expanded->Resolve(true);
  EXPECT_EQ(Describe(*expanded), "C:\\Data\\sub\\x");
  std::unique_ptr<WebHdrC> empty = Line("Group: ;x=1");
  empty->Resolve(true);
  EXPECT_EQ(Describe(*empty), "(null) | x=1");
  EXPECT_EQ(empty->GetFlags() & kWebLineExpanded, 0u);
}

}  // namespace

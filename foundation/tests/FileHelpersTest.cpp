// ReadLine over every line-end convention and over lines longer than the
// buffer; OpenFilePath's names, modes and file permissions; file sizes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/files/FileHelpers.h"
#include "tests/support/TempTreeC.h"

namespace {

std::vector<std::string> ReadAll(const std::string& content, int size) {
  std::FILE* stream = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), stream);
  std::rewind(stream);
  std::vector<std::string> lines;
  std::vector<char> buffer(size + 8, '#');
  while (ReadLine(buffer.data(), size, stream) != nullptr) {
    lines.push_back(buffer.data());
    for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#');
  }
  std::fclose(stream);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(FileHelpersTest, ReadLineEndsAndLongLines) {
  const std::string longLine(5000, 'x');
  const struct {
    const char* name;
    std::string content;
    int size;
    Lines expected;
  } kCases[] = {
      {"crlf", "a\r\nb", 64, {"a\n", "b"}},
      {"lfcr", "a\n\rb\n", 64, {"a\n", "b\n"}},
      {"cr alone", "a\rb\r", 64, {"a\n", "b\n"}},
      {"empty lines stay", "a\n\nb\r\r\n", 64, {"a\n", "\n", "b\n", "\n"}},
      {"pieces of size - 1", "abcdefg\nh", 4, {"abc", "def", "g\n", "h"}},
      {"exact fit leaves the end for later", "abc\n", 4, {"abc", "\n"}},
      {"empty stream", "", 64, {}},
      {"4096-byte buffer",
       longLine + "\n",
       4096,
       {std::string(4095, 'x'), std::string(905, 'x') + "\n"}},
  };
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(ReadAll(tc.content, tc.size), tc.expected);
  }
}

TEST(FileHelpersTest, ReadLineRefusesWhatCannotProgress) {
  std::FILE* stream = std::tmpfile();
  std::fputs("abc", stream);
  std::rewind(stream);
  char buffer[2] = {'#', '#'};
  EXPECT_EQ(ReadLine(buffer, 1, stream), nullptr);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(ReadLine(buffer, 0, stream), nullptr);
  EXPECT_EQ(ReadLine(nullptr, 2, stream), nullptr);
  EXPECT_EQ(ReadLine(buffer, 2, nullptr), nullptr);
  EXPECT_STREQ(ReadLine(buffer, 2, stream), "a");
  std::fclose(stream);
}

class FileHelpersFolderTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tree_.Valid()); }
  TempTreeC tree_{"wy-file"};
  const std::string folder_ = tree_.Root();
};

TEST_F(FileHelpersFolderTest, OpenFilePathMapsNamesAndCreatesPrivateFiles) {
  EXPECT_EQ(OpenFilePath(nullptr, "r"), nullptr);
  EXPECT_EQ(OpenFilePath("-", "w"), nullptr);
  const std::string windowsShaped = folder_ + "\\\\f.txt";
  EXPECT_EQ(OpenFilePath(windowsShaped.c_str(), "q"), nullptr);
  EXPECT_EQ(OpenFilePath(windowsShaped.c_str(), "r"), nullptr);  // missing

  std::FILE* out = OpenFilePath(windowsShaped.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("hello", out);
  std::fclose(out);
  struct stat info {};
  ASSERT_EQ(stat((folder_ + "/f.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  std::FILE* append = OpenFilePath(windowsShaped.c_str(), "a");
  ASSERT_NE(append, nullptr);
  std::fputs("!", append);
  std::fclose(append);

  int64_t size = -1;
  EXPECT_TRUE(GetRegularFileSize(windowsShaped.c_str(), &size));
  EXPECT_EQ(size, 6);
  EXPECT_FALSE(GetRegularFileSize(folder_.c_str(), &size));  // a directory
  EXPECT_EQ(size, 0);
  size = -1;
  EXPECT_FALSE(GetRegularFileSize((folder_ + "/none").c_str(), &size));
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(GetRegularFileSize(nullptr, &size));
}

}  // namespace

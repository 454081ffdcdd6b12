// Checks of the built deliverables as other programs meet them: the names a
// shared library exports, the accessors of the common library when it is
// loaded by path, and the program's exit status.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

namespace {

std::set<std::string> ExportedSymbols(const std::string& library) {
  std::set<std::string> names;
  std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  std::array<char, 512> line{};
  while (fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr) {
    std::string text(line.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t space = text.rfind(' ');
    if (space == std::string::npos) continue;
    std::string name = text.substr(space + 1);
    size_t at = name.find('@');
    if (at != std::string::npos) name = name.substr(0, at);
    // The version node itself shows as an absolute symbol.
    if (name == "VRDCMN_1" || name == "UPLOADER_1") continue;
    names.insert(name);
  }
  pclose(pipe);
  return names;
}

TEST(VrdcmnLibrary, ExportsExactlyTheSixAccessors) {
  std::set<std::string> expected{"getErrBuf",        "getTracer", "getTraceController",
                                 "getStringFactory", "getLocale", "getConfiguration"};
  EXPECT_EQ(ExportedSymbols(WY_VRDCMN_PATH), expected);
}

TEST(UploaderLibrary, ExportsExactlyTheTwoEntryPointsAndNoUniqueSymbol) {
  EXPECT_EQ(ExportedSymbols(WY_UPLOADER_PATH),
            (std::set<std::string>{"UplUpload", "UplUploadWithContext"}));
  // A unique symbol would keep the library mapped after dlclose.
  std::string command = std::string("nm '") + WY_UPLOADER_PATH + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::array<char, 1024> line{};
  std::string unique;
  while (fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr) {
    if (std::string(line.data()).find(" u ") != std::string::npos) unique += line.data();
  }
  pclose(pipe);
  EXPECT_EQ(unique, "");
}

class LoadedVrdcmn : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(WY_VRDCMN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }
  template <typename Fn>
  Fn Export(const char* name) {
    return reinterpret_cast<Fn>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

using AccessorFn = void* (*)(int32_t);

TEST_F(LoadedVrdcmn, AccessorsHandOutTheirObjects) {
  auto factory = Export<AccessorFn>("getStringFactory");
  auto errBuf = Export<AccessorFn>("getErrBuf");
  auto tracer = Export<AccessorFn>("getTracer");
  auto controller = Export<AccessorFn>("getTraceController");
  auto configuration = Export<AccessorFn>("getConfiguration");
  auto locale = Export<AccessorFn>("getLocale");
  ASSERT_TRUE(factory && errBuf && tracer && controller && configuration && locale);

  EXPECT_NE(factory(1), nullptr);
  EXPECT_EQ(factory(1), factory(7));

  void* mine = errBuf(2);
  EXPECT_NE(mine, nullptr);
  EXPECT_EQ(errBuf(2), mine);
  void* other = nullptr;
  std::thread([&] { other = errBuf(2); }).join();
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, mine);

  EXPECT_NE(tracer(1), nullptr);
  EXPECT_NE(tracer(1), tracer(2));
  EXPECT_EQ(tracer(2), tracer(3));
  EXPECT_NE(controller(2), nullptr);

  EXPECT_EQ(configuration(0), nullptr);
  EXPECT_EQ(configuration(3), nullptr);
  EXPECT_NE(configuration(1), nullptr);
  EXPECT_EQ(configuration(1), configuration(2));

  EXPECT_EQ(locale(0x0409), locale(0x0409));
  EXPECT_NE(locale(0x0409), locale(0x0407));
}

}  // namespace

// The libcurl upload path against the network tests' servers: Apache over
// HTTP and HTTPS, and the scripted server for refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "os/status/StatusCodes.h"
#include "platform/FileNameC.h"
#include "uploader/UplUploaderC.h"
#include "uploader/net/url/NetLocationC.h"
#include "uploader/tests/UploaderTestSupport.h"

namespace {

using upltest::RecordingLogC;
using upltest::S;
using upltest::UplMachineC;

std::string ServerDir(const std::string& kind) { return std::string(WY_NET_SERVERS) + "/" + kind; }

std::string Port(const std::string& kind, const std::string& name) {
  std::ifstream in(ServerDir(kind) + "/state");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  }
  return "";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CurlUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<UplMachineC>();
    source_ = machine_->Path() + "/out";
    std::filesystem::create_directories(source_);
    (void)log_SetLogManager(&log_);
  }
  void TearDown() override {
    log_ReleaseLogManager(true);
    machine_.reset();
  }
  // Uploads the files of the source folder matching pattern with options.
  int32_t Upload(const std::string& pattern, const std::map<std::string, std::string>& options) {
    machine_->SetOption("SourceFile", source_ + "/" + pattern);
    for (const auto& [name, value] : options) machine_->SetOption(name, value);
    char here[4096] = "";
    std::string back = getcwd(here, sizeof here) != nullptr ? here : "/";
    EXPECT_EQ(chdir(source_.c_str()), 0);
    UplUploaderC uploader;
    const NetLocationC location(S(machine_->Option("UploadLocation")));
    int32_t status =
        uploader.UploadWithLibcurl(FileNameC(StringC(pattern.c_str(), "system-8")), location);
    EXPECT_EQ(chdir(back.c_str()), 0);
    return status;
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(source_ + "/" + name, std::ios::binary) << text;
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(source_ + "/" + name); }
  // A line of code whose text holds part.
  bool Logged(uint32_t code, const std::string& part = "") {
    for (const auto& line : log_.lines) {
      if (line.code == code && line.text.find(part) != std::string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<UplMachineC> machine_;
  std::string source_;
  RecordingLogC log_;
};

TEST_F(CurlUpload, PutsOverHttpAndHttpsAndKeepsRefusedFiles) {
  const std::string tag = std::to_string(getpid());
  const std::string ca = ServerDir("apache") + "/certs/ca.pem";
  const std::string http = "http://127.0.0.1:" + Port("apache", "http");
  const std::string https = "https://localhost:" + Port("apache", "https");
  const std::string scripted = "http://127.0.0.1:" + Port("scripted", "http");
  struct CaseT {
    const char* name;
    std::string file;     // written to the source folder
    std::string arrives;  // name on the server (Apache's folder), empty: not checked
    std::map<std::string, std::string> options;
    int32_t status;
    bool kept;
  } cases[] = {
      {"http, a '~' becomes 'x'",
       "a~b" + tag + ".wyi",
       "axb" + tag + ".wyi",
       {{"UploadLocation", http}},
       0,
       true},
      {"https with the CA, removed after",
       "s" + tag + ".wyi",
       "s" + tag + ".wyi",
       {{"UploadLocation", https}, {"CurlSSLCAInfo", ca}, {"SourceRemove", "true"}},
       0,
       false},
      {"https without the CA: verified by default",
       "n" + tag + ".wyi",
       "",
       {{"UploadLocation", https}, {"SourceRemove", "true"}},
       kUplCurlTransferFailed,
       true},
      {"https, verification turned off",
       "o" + tag + ".wyi",
       "o" + tag + ".wyi",
       {{"UploadLocation", https}, {"CurlSSLVerifyPeer", "false"}, {"CurlSSLVerifyHost", "false"}},
       0,
       true},
      {"401",
       "f.wyi",
       "",
       {{"UploadLocation", scripted + "/curl-401"}, {"SourceRemove", "true"}},
       kUplCurlTransferFailed,
       true},
      {"403",
       "f.wyi",
       "",
       {{"UploadLocation", scripted + "/curl-403"}, {"SourceRemove", "true"}},
       kUplCurlTransferFailed,
       true},
      {"500",
       "f.wyi",
       "",
       {{"UploadLocation", scripted + "/curl-500"}, {"SourceRemove", "true"}},
       kUplCurlTransferFailed,
       true},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(source_);
    std::filesystem::create_directories(source_);
    const std::string body = std::string("inventory of ") + c.name;
    Write(c.file, body);
    EXPECT_EQ(Upload(c.file.find('~') != std::string::npos ? "a~b*.wyi" : c.file, c.options),
              c.status);
    const std::string local = c.arrives.empty() ? c.file : c.arrives;
    EXPECT_EQ(Exists(local), c.kept);
    if (!c.arrives.empty()) {
      EXPECT_EQ(ReadFile(ServerDir("apache") + "/htdocs/" + c.arrives), body);
    }
    if (c.status != 0) {
      // The refusal's own status is in the log line.
      const std::string name = c.name;
      EXPECT_TRUE(Logged(kUplMsgCurlFailed, name.size() == 3 ? name : ""))
          << "the failure is logged";
    }
    log_.lines.clear();
    for (const char* name :
         {"CurlSSLCAInfo", "CurlSSLVerifyPeer", "CurlSSLVerifyHost", "SourceRemove"}) {
      machine_->SetOption(name, "");
    }
  }
}

TEST_F(CurlUpload, NoMatchingFileConnectsNowhere) {
  EXPECT_EQ(Upload("*.none", {{"UploadLocation", "http://127.0.0.1:1"}}), 0);
  EXPECT_FALSE(Logged(kUplMsgConnecting));
}

}  // namespace

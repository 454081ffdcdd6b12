// The libcurl upload path: every file of the working directory matching
// the pattern goes with one HTTP PUT to the upload location followed by
// '/' and its escaped name, over one easy handle per attempt.
//
// A transfer counts as done only when libcurl succeeded and the final
// answer was 2xx; any other answer ends the attempt with 0x3E, is logged
// with its status, and leaves the file in place. Peer and host
// verification are on unless CurlSSLVerifyPeer / CurlSSLVerifyHost say
// "false"; host verification is 2, never 1. Names, paths and URLs are
// strings of any length, sizes 64-bit.
#include <curl/curl.h>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/EnvPreferencesC.h"
#include "os/status/StatusCodes.h"
#include "platform/FileServiceC.h"
#include "uploader/UplModule.h"
#include "uploader/UplUploaderC.h"

namespace {

StringC S(const char* text) { return StringC(text); }

std::string Ansi(const StringC& text) { return UplAnsi(text); }

// The regular files of the working directory whose names match pattern,
// in the order the directory gives them.
std::vector<std::string> ListMatching(const std::string& pattern) {
  std::vector<std::string> names;
  DIR* directory = opendir(".");
  if (directory == nullptr) return names;
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) {
      continue;
    }
    struct stat st {};
    if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(directory);
  return names;
}

// The server's answer to a PUT is not the program's output.
size_t DiscardAnswer(char* /*data*/, size_t size, size_t count, void* /*user*/) { return size * count; }

// Sets a text option only when it is not empty.
void SetText(CURL* handle, CURLoption option, const std::string& value) {
  if (!value.empty()) curl_easy_setopt(handle, option, value.c_str());
}

// One file over the handle: 0 on a final 2xx, else kUplCurlTransferFailed
// after logging why.
int32_t Transfer(CURL* handle, EnvPreferencesC& store, const std::string& url, FILE* stream,
                 curl_off_t size) {
  auto text = [&store](const char* name) { return Ansi(store.GetValueByName(S(name), true)); };
  const std::string user = text("UploadUser");
  std::string credentials;
  curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  curl_easy_setopt(handle, CURLOPT_PUT, 1L);
#pragma GCC diagnostic pop
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_READDATA, stream);
  curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, size);
  if (!user.empty()) {
    credentials = user + ":" + text("UploadPassword");
    curl_easy_setopt(handle, CURLOPT_USERPWD, credentials.c_str());
  }
  const std::string cert = text("CurlSSLCert");
  const std::string certType = text("CurlSSLCertType");
  const std::string key = text("CurlSSLKey");
  const std::string keyType = text("CurlSSLKeyType");
  const std::string keyPassword = text("CurlSSLKeyPassword");
  SetText(handle, CURLOPT_SSLCERT, cert);
  SetText(handle, CURLOPT_SSLCERTTYPE, certType);
  SetText(handle, CURLOPT_SSLKEY, key);
  SetText(handle, CURLOPT_SSLKEYTYPE, keyType);
  SetText(handle, CURLOPT_KEYPASSWD, keyPassword);
  // Verification stays on unless the option says false.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER,
                   store.GetBoolByName(S("CurlSSLVerifyPeer"), true) ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST,
                   store.GetBoolByName(S("CurlSSLVerifyHost"), true) ? 2L : 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYSTATUS,
                   store.GetBoolByName(S("CurlSSLVerifyStatus"), false) ? 1L : 0L);
  const std::string caInfo = text("CurlSSLCAInfo");
  const std::string issuer = text("CurlSSLIssuerCert");
  const std::string caPath = text("CurlSSLCAPath");
  const std::string crlFile = text("CurlSSLCRLFile");
  const std::string pinned = text("CurlSSLPinnedPublicKey");
  SetText(handle, CURLOPT_CAINFO, caInfo);
  SetText(handle, CURLOPT_ISSUERCERT, issuer);
  SetText(handle, CURLOPT_CAPATH, caPath);
  SetText(handle, CURLOPT_CRLFILE, crlFile);
  SetText(handle, CURLOPT_PINNEDPUBLICKEY, pinned);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DiscardAnswer);

  CURLcode result = curl_easy_perform(handle);
  // The handle keeps its options from file to file, so the secret leaves it
  // before the string holding it goes.
  if (!credentials.empty()) {
    credentials.assign(credentials.size(), '\0');
  }
  if (result != CURLE_OK) {
    UplLog(kUplMsgCurlFailed, curl_easy_strerror(result));
    return kUplCurlTransferFailed;
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    const std::string why = "the server answered with status " + std::to_string(status);
    UplLog(kUplMsgCurlFailed, why.c_str());
    return kUplCurlTransferFailed;
  }
  return 0;
}

}  // namespace

int32_t UplUploaderC::UploadWithLibcurl(const FileNameC& pattern) {
  EnvPreferencesC store;
  const std::vector<std::string> listed = ListMatching(Ansi(pattern.GetName()));
  curl_global_init(CURL_GLOBAL_ALL);
  CURL* handle = curl_easy_init();
  if (handle == nullptr) {
    UplLog(kUplMsgCurlInitFailed);
    ReportResult(kUplCurlInitFailed);
    curl_global_cleanup();
    return kUplCurlInitFailed;
  }
  int32_t status = 0;
  if (!listed.empty()) {
    const std::string location = Ansi(store.GetValueByName(S("UploadLocation"), true));
    const std::string user = Ansi(store.GetValueByName(S("UploadUser"), true));
    const std::string proxy = Ansi(store.GetValueByName(S("UploadProxy"), true));
    UplLog(kUplMsgConnecting, location.c_str());
    UplLog(kUplMsgUploadUser, user.c_str());
    UplLog(kUplMsgUploadProxy, proxy.c_str());
    if (IsSourceAtLocation()) {
      UplLog(kUplMsgSameLocation, location.c_str(),
             Ansi(store.GetValueByName(S("SourceFile"), true)).c_str());
      curl_easy_cleanup(handle);
      curl_global_cleanup();
      return 0;
    }
    FileServiceI* files = GetFileService();
    const FileNameC source(store.GetValueByName(S("SourceFile"), true));
    const std::string directory = Ansi(source.GetDirectory());
    for (const std::string& listedName : listed) {
      if (status != 0) break;
      std::string name = listedName;
      if (files != nullptr && !files->Exists(FileNameC(StringC(name.c_str(), "system-8")))) continue;
      if (name.find('~') != std::string::npos) {
        std::string renamed = name;
        for (char& c : renamed) {
          if (c == '~') c = 'x';
        }
        if (files != nullptr &&
            files->Rename(FileNameC(StringC(name.c_str(), "system-8")),
                          FileNameC(StringC(renamed.c_str(), "system-8"))) == 0) {
          name = renamed;
        }
      }
      UplLog(kUplMsgUploadingFile, name.c_str(), location.c_str());
      bool remove = store.GetBoolByName(S("SourceRemove"), false);
      const std::string path = directory.empty() ? name : directory + "\\" + name;
      char* escaped = curl_easy_escape(handle, name.c_str(), static_cast<int>(name.size()));
      const std::string url = location + "/" + (escaped != nullptr ? escaped : "");
      curl_free(escaped);
      UplLog(kUplMsgCurlDetails, path.c_str(), name.c_str(), url.c_str());
      // The working directory is the source directory: the name reaches
      // the file without mapping the path.
      struct stat st {};
      curl_off_t size = stat(name.c_str(), &st) == 0 ? static_cast<curl_off_t>(st.st_size) : 0;
      FILE* stream = fopen(name.c_str(), "rb");
      if (stream == nullptr) {
        UplLog(kUplMsgCannotLockFile, name.c_str());
        status = kUplCurlFileOpenFailed;
        remove = false;
      } else {
        status = Transfer(handle, store, url, stream, size);
        fclose(stream);
      }
      if (status == 0 && remove) {
        UplLog(kUplMsgFileRemoved, name.c_str());
        const FileNameC uploaded(StringC(name.c_str(), "system-8"));
        if (files != nullptr) (void)files->Delete(&uploaded, false, false);
      }
      ReportResult(status);
    }
  }
  // The password set on the handle goes with it.
  curl_easy_cleanup(handle);
  curl_global_cleanup();
  return status;
}

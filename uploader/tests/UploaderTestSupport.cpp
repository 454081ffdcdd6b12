// The recording hooks of the upload library's tests.
#include "uploader/tests/UploaderTestSupport.h"

#include <unistd.h>

#include "common/containers/StringArrayC.h"
#include "platform/FileNameC.h"

namespace upltest {
namespace {

RecordingHooksC* g_recorder = nullptr;

std::string Option(const char* name) {
  EnvPreferencesC store;
  return store.GetValueByName(StringC(name), true).ToStdString();
}

int32_t RecordTransfer(const FileNameC& pattern, const StringC& location) {
  TransferT transfer;
  transfer.pattern = pattern.GetName().ToStdString();
  char directory[4096] = "";
  if (getcwd(directory, sizeof directory) != nullptr) transfer.directory = directory;
  transfer.rule = Option("UploadRule");
  transfer.source = Option("SourceFile");
  transfer.location = location.ToStdString();
  transfer.user = Option("UploadUser");
  transfer.password = Option("UploadPassword");
  transfer.proxy = Option("UploadProxy");
  const size_t index = g_recorder->transfers.size();
  g_recorder->transfers.push_back(transfer);
  if (g_recorder->onTransfer != nullptr) g_recorder->onTransfer(transfer);
  return index < g_recorder->answers.size() ? g_recorder->answers[index] : 0;
}

int32_t RecordCredentials(const StringC&, StringArrayC* users, StringArrayC* passwords,
                          StringArrayC* servers) {
  for (size_t i = 0; i + 1 < g_recorder->credentials.size(); i += 2) {
    users->Append(StringC::FromUtf8(g_recorder->credentials[i]));
    passwords->Append(StringC::FromUtf8(g_recorder->credentials[i + 1]));
    const size_t pair = i / 2;
    servers->Append(StringC::FromUtf8(
        pair < g_recorder->credentialServers.size() ? g_recorder->credentialServers[pair] : ""));
  }
  return g_recorder->credentialStatus;
}

int32_t Decrypt(const StringC& stored, StringC* plain) {
  if (!g_recorder->decrypts) return kStatusNotImplemented;
  *plain = StringC("plain:") + stored;
  return 0;
}

int32_t Selector(KVXWYContextI*) {
  ++g_recorder->selectorCalls;
  return 0;
}

}  // namespace

RecordingHooksC::RecordingHooksC() {
  g_recorder = this;
  previous_ = UplTestSeams();
  UplTestSeamsT& seams = UplTestSeams();
  seams.uploadFiles = RecordTransfer;
  seams.readCredentials = RecordCredentials;
  seams.decryptPassword = Decrypt;
  seams.runNetworkSelector = Selector;
}

RecordingHooksC::~RecordingHooksC() {
  UplTestSeams() = previous_;
  g_recorder = nullptr;
}

}  // namespace upltest

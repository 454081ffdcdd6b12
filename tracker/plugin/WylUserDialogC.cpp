// The dialog object over the current interaction manager.
#include "tracker/plugin/WylUserDialogC.h"

#include <cstring>
#include <string>

#include "common/text/StringC.h"
#include "foundation/context/WYContextC.h"
#include "foundation/ui/ngi_AuthRequestInteractionI.h"
#include "foundation/ui/ngi_FileSystemInteractionI.h"
#include "foundation/ui/ngi_InformInteractionI.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_QueryInteractionI.h"
#include "tracker/plugin/AutomationText.h"

namespace {

// Turns each dialog call into a request to the interaction manager of the current process context.
// ShowMessage, SelectFolder and AskCredentials share one path: check the out pointers, pump
// messages, fetch the manager, take an interaction of the wanted kind, ask with the texts wrapped
// as output strings, and hand the interaction back. When no interaction is to be had, a question
// answers 1, a message or folder choice answers 8, and a credentials request fails.
constexpr int32_t kDefaultStyle = 9;
constexpr int32_t kAnswerOk = 8;
constexpr size_t kFolderBufferSize = 260;
// Two less than the buffer, so the zero-filled array still ends the proposed folder with a zero
// byte.
constexpr size_t kFolderCopyMax = 258;
constexpr int32_t kCredentialSize = 64;

ngi_InteractionManagerI* CurrentManager() {
  WYContextC* context = WYContextC::GetCurrent();
  return context != nullptr ? context->GetInteractionManager() : nullptr;
}

BSTR BstrFromUtf8(const char* text) {
  return NewBstr(StringC::FromUtf8(text != nullptr ? text : ""));
}

ngi_OutputStringC Output(BSTR text) {
  ngi_OutputStringC output;
  output.SetString(TextOfBstr(text));
  return output;
}

// At most max bytes of text, never cutting a UTF-8 sequence in two.
std::string Utf8Prefix(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  // text[end] is the first byte dropped, and the size test above ensures it exists. While it is a
  // continuation byte the cut moves left: with max 258 and a two-byte character at 257 and 258,
  // end becomes 257 and the whole character is left out.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

int32_t WylUserDialogC::PumpMessages() {
  if (ngi_InteractionManagerI* manager = CurrentManager()) (void)manager->PumpMessages();
  return kComOk;
}

int32_t WylUserDialogC::PumpMessages2(int32_t, int32_t) { return PumpMessages(); }

int32_t WylUserDialogC::PumpMessages6(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  return PumpMessages();
}

int32_t WylUserDialogC::ShowMessage(int32_t kind, BSTR heading, BSTR text, int32_t, int32_t style,
                                    int32_t defaultAnswer, int32_t* result) {
  if (result == nullptr) return kComInvalidArg;
  *result = 1;
  if (style == 0) style = kDefaultStyle;
  (void)PumpMessages();
  ngi_InteractionManagerI* manager = CurrentManager();
  const ngi_OutputStringC message = Output(text);
  const ngi_OutputStringC title = Output(heading);
  const auto flags = static_cast<uint32_t>(style);
  if (kind == 0) {
    auto* query = ngi_GetInteractionOf<ngi_QueryInteractionI>(manager, kNgiQuery);
    // Without a query interaction *result keeps the 1 set at the start, and the status is still
    // success.
    if (query != nullptr) {
      *result = query->AskMessage(flags, defaultAnswer != 0 ? defaultAnswer : 1, &message, &title,
                                  nullptr, nullptr, nullptr);
      manager->ReleaseInteraction(query);
    }
    return kComOk;
  }
  auto* inform = ngi_GetInteractionOf<ngi_InformInteractionI>(manager, kNgiInform);
  if (inform != nullptr) {
    // Kind 0 has already returned, so kinds 1 and 2 become severities 0 and 1, and any other
    // value, such as 3 or -1, becomes 2.
    const int32_t severity = kind == 1 ? 0 : kind == 2 ? 1 : 2;
    (void)inform->Inform(severity, 0, &message, &title, flags, nullptr, nullptr, nullptr);
    manager->ReleaseInteraction(inform);
  }
  *result = kAnswerOk;
  return kComOk;
}

int32_t WylUserDialogC::SelectFolder(int32_t mode, int32_t, BSTR heading, BSTR text,
                                     BSTR initialFolder, BSTR* folder, int32_t* result) {
  // Each given out value is preset before the null check, so a caller who passes one null pointer
  // still finds the other value defined.
  if (folder != nullptr) *folder = nullptr;
  if (result != nullptr) *result = 1;
  if (folder == nullptr || result == nullptr) return kComInvalidArg;
  (void)PumpMessages();
  if (mode == 0) return kStatusNotImplemented;
  char buffer[kFolderBufferSize] = {};
  const std::string initial = Utf8Prefix(TextOfBstr(initialFolder).ToStdString(), kFolderCopyMax);
  // Copies no terminator; the zeros already in the buffer provide it.
  std::memcpy(buffer, initial.data(), initial.size());
  // This preset and the proposal in the buffer are what the caller gets when there is no
  // file-system interaction, as if the proposed folder had been accepted.
  int32_t answer = kAnswerOk;
  ngi_InteractionManagerI* manager = CurrentManager();
  auto* files = ngi_GetInteractionOf<ngi_FileSystemInteractionI>(manager, kNgiFileSystem);
  if (files != nullptr) {
    const ngi_OutputStringC message = Output(text);
    const ngi_OutputStringC title = Output(heading);
    answer = files->SelectDirectory(buffer, static_cast<int32_t>(sizeof buffer), &message, &title,
                                    kDefaultStyle, kAnswerOk);
    manager->ReleaseInteraction(files);
  }
  // BstrFromUtf8 reads up to a zero byte, so one is forced in case the interaction filled the
  // whole buffer.
  buffer[sizeof buffer - 1] = '\0';
  *folder = BstrFromUtf8(buffer);
  *result = answer;
  (void)PumpMessages();
  return kComOk;
}

int32_t WylUserDialogC::AskCredentials(BSTR heading, BSTR text, BSTR* user, BSTR* password) {
  if (user != nullptr) *user = nullptr;
  if (password != nullptr) *password = nullptr;
  if (user == nullptr || password == nullptr) return kComInvalidArg;
  (void)PumpMessages();
  bool answered = false;
  char userBuffer[kCredentialSize] = {};
  char passwordBuffer[kCredentialSize] = {};
  ngi_InteractionManagerI* manager = CurrentManager();
  auto* auth = ngi_GetInteractionOf<ngi_AuthRequestInteractionI>(manager, kNgiAuthRequest);
  if (auth != nullptr) {
    const ngi_OutputStringC resource = Output(text);
    const ngi_OutputStringC prompt = Output(heading);
    answered = auth->AskCredentials(userBuffer, kCredentialSize, passwordBuffer, kCredentialSize,
                                    &resource, &prompt);
    manager->ReleaseInteraction(auth);
  }
  // Both buffers get a forced end for the same reason as in SelectFolder: the conversion below
  // stops at a zero byte.
  userBuffer[kCredentialSize - 1] = '\0';
  passwordBuffer[kCredentialSize - 1] = '\0';
  int32_t status = kComFail;
  // The buffers count only after a positive answer; whatever a refused request wrote there is not
  // handed out, and both out values stay null.
  if (answered) {
    *user = BstrFromUtf8(userBuffer);
    *password = BstrFromUtf8(passwordBuffer);
    status = kComOk;
  }
  // The password leaves no copy on the stack.
  explicit_bzero(passwordBuffer, sizeof passwordBuffer);
  // Pumping comes after the wipe, so the password buffer is already cleared when window messages
  // are handled.
  if (status == kComOk) (void)PumpMessages();
  return status;
}

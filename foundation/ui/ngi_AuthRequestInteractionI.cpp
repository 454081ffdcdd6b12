// The base authentication request: saved credentials by resource, and the
// log lines of a request.
#include "foundation/ui/ngi_AuthRequestInteractionI.h"

#include <cstring>

#include "foundation/context/WYContextC.h"
#include "foundation/text/System8ViewC.h"
#include "foundation/ui/ngi_InteractionTexts.h"
#include "foundation/ui/ngi_OptionPublisher.h"

namespace {

const StringC& ServerAuthenticationName() {
  static const StringC name("ServerAuthentication", "ascii");
  return name;
}

}  // namespace

ngi_AuthRequestInteractionI::~ngi_AuthRequestInteractionI() = default;

int32_t ngi_AuthRequestInteractionI::GetKind() const { return kNgiAuthRequest; }

bool ngi_AuthRequestInteractionI::AskCredentials(char* /*user*/, int32_t /*userSize*/,
                                                 char* /*password*/, int32_t /*passwordSize*/,
                                                 const ngi_OutputStringI* resource,
                                                 const ngi_OutputStringI* prompt) {
  LogRequest(true, resource, prompt);
  return true;
}

bool ngi_AuthRequestInteractionI::AskCredentialsEx(char* user, int32_t userSize, char* password,
                                                   int32_t passwordSize, uint8_t* /*saveFlag*/,
                                                   const ngi_OutputStringI* /*saveLabel*/,
                                                   const ngi_OutputStringI* resource,
                                                   const ngi_OutputStringI* prompt) {
  return ngi_AuthRequestInteractionI::AskCredentials(user, userSize, password, passwordSize,
                                                     resource, prompt);
}

void ngi_AuthRequestInteractionI::RewindSavedCredentials() {
  if (list_ != nullptr) list_->Rewind();
}

void ngi_AuthRequestInteractionI::ForgetCredentials(const ngi_OutputStringI* resource) {
  lsc_PasswordEntryC entry;
  if (!FindEntry(resource, &entry)) return;
  list_->Remove(entry);
  SaveAndPublish();
}

void ngi_AuthRequestInteractionI::SetPasswordList(lsc_PasswordListI* list) { list_ = list; }

bool ngi_AuthRequestInteractionI::FindEntry(const ngi_OutputStringI* resource,
                                            lsc_PasswordEntryC* entry) {
  if (resource == nullptr || list_ == nullptr) return false;
  const char* key = resource->GetText();
  list_->Rewind();
  lsc_PasswordEntryC candidate;
  while (list_->Next(&candidate) == 0) {
    if (std::strcmp(candidate.Key().GetText(), key) == 0) {
      *entry = candidate;
      return true;
    }
  }
  return false;
}

bool ngi_AuthRequestInteractionI::FindSavedCredentials(const ngi_OutputStringI* resource,
                                                       StringC* user, StringC* password) {
  lsc_PasswordEntryC entry;
  if (!FindEntry(resource, &entry)) return false;
  if (user != nullptr) *user = entry.GetUserName();
  if (password != nullptr) *password = entry.GetPassword();
  return true;
}

void ngi_AuthRequestInteractionI::StoreCredentials(const ngi_OutputStringI* resource,
                                                   const StringC& user, const StringC& password) {
  if (resource == nullptr || list_ == nullptr) return;
  list_->Add(lsc_PasswordEntryC(user, password, StringC(resource->GetText(), "system-8")));
  SaveAndPublish();
}

void ngi_AuthRequestInteractionI::SaveAndPublish() {
  WYContextC* context = WYContextC::GetCurrent();
  env_EnvironmentI* environment = context != nullptr ? context->GetEnvironment() : nullptr;
  [[maybe_unused]] const int32_t status = list_->Save(environment);
  ngi_PublishOption(ServerAuthenticationName());
}

void ngi_AuthRequestInteractionI::LogRequest(bool ok, const ngi_OutputStringI* resource,
                                             const ngi_OutputStringI* prompt) {
  if (!CanLog()) return;
  WriteCode(kNgiCodeAuthRequest, kNgiTextAuthRequest, TextOf(prompt));
  WriteCode(kNgiCodeSeparator, kNgiTextSeparator);
  if (HasText(resource)) {
    WriteCode(kNgiCodeQuestionText, kNgiTextQuestionText, resource->GetText());
    WriteCode(kNgiCodeSeparator, kNgiTextSeparator);
  }
  WriteResponse(ok ? kNgiAnswerOK : kNgiAnswerCancel);
}

void ngi_CopyCredential(char* buffer, int32_t size, const StringC& text) {
  if (buffer == nullptr || size < 1) return;
  System8ViewC bytes(text);
  const size_t room = size >= 2 ? static_cast<size_t>(size - 2) : 0;
  size_t length = static_cast<size_t>(bytes.Length());
  if (length > room) length = room;
  std::memcpy(buffer, bytes.Bytes(), length);
  std::memset(buffer + length, 0, static_cast<size_t>(size) - length);
}

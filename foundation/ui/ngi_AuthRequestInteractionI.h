// ngi_AuthRequestInteractionI (kind 2): asks for a user name and password
// for a resource (a proxy, a server), and keeps answers the user chose to
// save in the saved-credential list, keyed by the resource's text.
//
// Operation order (shared with the upload library): destructor, GetKind,
// AskCredentials, AskCredentialsEx, RewindSavedCredentials,
// ForgetCredentials, SetPasswordList.
//
// Passwords pass through here: the log lines of a request carry the prompt
// and the resource only, never a user's password.
#pragma once

#include <cstdint>

#include "foundation/ui/lsc_PasswordListI.h"
#include "foundation/ui/ngi_TextInteractionC.h"

class ngi_AuthRequestInteractionI : public ngi_TextInteractionC {
 public:
  // list: borrowed, may be null.
  ngi_AuthRequestInteractionI(ngi_StringManagerI* stringManager, ngi_LogInteractionI* log,
                              lsc_PasswordListI* list = nullptr)
      : ngi_TextInteractionC(stringManager, log), list_(list) {}
  ~ngi_AuthRequestInteractionI() override;

  int32_t GetKind() const override;
  // Fills the caller's buffers (sizes in bytes) with the user name and
  // password for resource; true when they were given. The base only logs
  // the request as answered with OK and returns true.
  virtual bool AskCredentials(char* user, int32_t userSize, char* password, int32_t passwordSize,
                              const ngi_OutputStringI* resource, const ngi_OutputStringI* prompt);
  // The same with a check box that lets the user save the answer: saveFlag
  // is the caller's byte (initial and final state), saveLabel its label.
  // The base behaves as AskCredentials.
  virtual bool AskCredentialsEx(char* user, int32_t userSize, char* password, int32_t passwordSize,
                                uint8_t* saveFlag, const ngi_OutputStringI* saveLabel,
                                const ngi_OutputStringI* resource, const ngi_OutputStringI* prompt);
  // Starts an enumeration of the password list, when there is one.
  virtual void RewindSavedCredentials();
  // Removes the saved entry of resource, then saves and publishes the list.
  virtual void ForgetCredentials(const ngi_OutputStringI* resource);
  virtual void SetPasswordList(lsc_PasswordListI* list);

  lsc_PasswordListI* GetPasswordList() const { return list_; }
  // The saved user name and password of resource (keys compared byte for
  // byte, so case counts); false when the resource or the list is missing
  // or nothing is saved for it. Either output may be null.
  bool FindSavedCredentials(const ngi_OutputStringI* resource, StringC* user, StringC* password);
  // Adds (user, password, the resource's text) to the list, saves the list
  // into the current context's environment and publishes
  // "ServerAuthentication". Nothing without a list or a resource.
  void StoreCredentials(const ngi_OutputStringI* resource, const StringC& user,
                        const StringC& password);
  // Writes "AUTHENTICATION REQUEST: " and the prompt, a separator, the
  // resource and a separator (when there is a resource), and "RESPONSE: OK"
  // or "RESPONSE: Cancel".
  void LogRequest(bool ok, const ngi_OutputStringI* resource, const ngi_OutputStringI* prompt);

 private:
  bool FindEntry(const ngi_OutputStringI* resource, lsc_PasswordEntryC* entry);
  void SaveAndPublish();

  lsc_PasswordListI* list_;
};

// Copies text into buffer (size bytes): at most size - 2 bytes of it, the
// rest of the buffer cleared, so the copy always ends in a terminator and
// the buffer's last byte is 0. Nothing for a null buffer or a size below 1.
void ngi_CopyCredential(char* buffer, int32_t size, const StringC& text);

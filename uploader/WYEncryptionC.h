// WYEncryptionC: decrypts the passwords of configured server locations,
// which the registry keeps encrypted by the options layer's password
// encryption (sec_PwdEncryptionC, level 1 at most; the stored value's tag
// chooses the algorithm). It supplies the key material, a pass phrase, and
// turns the decrypted bytes into text.
//
// The pass phrase is that of the tools that store the passwords. It is a
// setting of section "Security" of the preference file, never an option of
// the environment: UploadPasswordPassPhrase, or UploadPasswordPassPhraseFile
// naming a plain file of mode 0600 owned by the account that runs the agent
// (config/secrets/lsc_PassPhrase.h); unset or empty, the built-in phrase.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"

inline constexpr char kStoredPasswordPhraseSetting[] = "UploadPasswordPassPhrase";
inline constexpr char kStoredPasswordPhraseFileSetting[] = "UploadPasswordPassPhraseFile";

// The algorithm names the library knows; only "DES" is used.
inline constexpr char kWYEncryptionDes[] = "DES";
inline constexpr char kWYEncryptionDes56[] = "DES-56";
inline constexpr char kWYEncryption3Des[] = "3DES";
inline constexpr char kWYEncryptionAes128[] = "AES-128";
inline constexpr char kWYEncryptionAes256[] = "AES-256";

class WYEncryptionC {
 public:
  // The name does not influence decryption.
  explicit WYEncryptionC(const StringC& algorithmName) : algorithm_(algorithmName) {}
  virtual ~WYEncryptionC() = default;
  WYEncryptionC(const WYEncryptionC&) = delete;
  WYEncryptionC& operator=(const WYEncryptionC&) = delete;

  // *plain = the text of stored: UTF-8 for a tagged value ('!' first), else
  // the ANSI code page. Returns 0 (an empty stored value gives an empty
  // text); kComPointer for a null plain; on failure an empty *plain and the
  // code of the newest entry of the thread's error buffer (the entries
  // stay), kComFail when there is none.
  [[nodiscard]] int32_t Decrypt(const StringC& stored, StringC* plain);

  // The key-material callback: a new[] copy of the pass phrase and its
  // length; null when the phrase setting's file is refused.
  static uint8_t* GetKeyMaterial(int32_t* length);

  const StringC& Algorithm() const { return algorithm_; }

 private:
  StringC algorithm_;
};

// The stored-password hook of the upload driver: WYEncryptionC("DES").
[[nodiscard]] int32_t UplDecryptStoredPassword(const StringC& stored, StringC* plain);

// What both machine backends share: the identity seam built over the
// backend's own facts (its uid, its groups, its machine identifier).
#pragma once

#include <atomic>
#include <mutex>

#include "os/machine/MachineI.h"
#include "os/machine/MachineIdentity.h"

class MachineBaseC : public MachineI {
 public:
  uint32_t EffectiveUid() const override;
  void SetEffectiveUid(uint32_t uid) override;
  void ClearEffectiveUid() override;
  std::string SidOfUid(uint32_t uid) const override;
  std::optional<uint32_t> UidOfSid(std::string_view sid) const override;
  bool IsLocalSystem() const override;
  bool IsAdministrator() const override;
  bool IsAdministratorUid(uint32_t uid) const override;

 protected:
  // The uid when no test has set one.
  virtual uint32_t BaseEffectiveUid() const = 0;

 private:
  const SidNumbersT& Numbers() const;

  std::atomic<int64_t> uidOverride_{-1};
  mutable std::once_flag numbersOnce_;
  mutable SidNumbersT numbers_;
};

// Reads a file whole into text. Returns 0 or the errno of the failure;
// EFBIG when it holds more than maxBytes (nothing is kept then).
int ReadWholeFile(const std::string& path, std::string* text, size_t maxBytes);

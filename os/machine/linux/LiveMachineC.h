// The live machine: the Linux system the process runs on.
#pragma once

#include "os/machine/MachineBaseC.h"
#include "os/machine/MachineIni.h"

class LiveMachineC final : public MachineBaseC {
 public:
  LiveMachineC() = default;

  bool IsFixture() const override { return false; }
  const std::string& Folder() const override { return folder_; }
  const MachineIniC& Ini() const override { return ini_; }
  std::string SystemPath(std::string_view path) const override;
  int ReadSystemFile(std::string_view path, std::string* text,
                     size_t maxBytes = 1 << 20) const override;
  std::string HostName() const override;
  std::string DomainName() const override;
  std::string MachineId() const override;
  std::optional<uint32_t> UidOfUser(std::string_view name) const override;
  std::optional<std::string> UserName(uint32_t uid) const override;
  bool IsGroupMember(uint32_t uid, std::string_view group) const override;
  bool GroupHasOtherMember(uint32_t gid, uint32_t uid) const override;

 protected:
  uint32_t BaseEffectiveUid() const override;

 private:
  std::string folder_;
  MachineIniC ini_;
};

// The domain named by resolv.conf text: its "domain" line, else the first
// name of its "search" line; empty when there is neither.
std::string DomainFromResolvConf(std::string_view text);

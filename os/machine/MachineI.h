// The machine seam: the one object through which the os/ layers learn what
// machine they run on.
//
// Two backends implement it: the live machine (the Linux system itself) and
// a machine folder (a directory of text files describing a whole machine,
// named by the setting WY_MACHINE; see tests/fixtures/README.md). Layers take
// a MachineI& from their caller; Platform().Machine() (os/platform/PlatformC.h) is
// the process-wide one for code that has none passed in.
//
// The identity facts (effective uid, SIDs, LocalSystem, Administrators) come
// from here only, so a test can run the agent's "as LocalSystem" and "as a
// plain user" branches on any account.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class MachineIniC;

class MachineI {
 public:
  virtual ~MachineI() = default;

  // True for a machine folder.
  virtual bool IsFixture() const = 0;
  // The machine folder as an absolute path; empty for the live machine.
  virtual const std::string& Folder() const = 0;
  // The machine folder's machine.ini; empty for the live machine.
  virtual const MachineIniC& Ini() const = 0;

  // Where a system file lives on this machine: path names it below the
  // root ("etc/os-release", "proc/cpuinfo"); the live machine gives
  // "/etc/os-release", a machine folder "<folder>/etc/os-release".
  virtual std::string SystemPath(std::string_view path) const = 0;
  // Reads such a file whole. Returns 0, or the errno of the failure; EFBIG
  // when the file holds more than maxBytes.
  [[nodiscard]] virtual int ReadSystemFile(std::string_view path, std::string* text,
                                           size_t maxBytes = 1 << 20) const = 0;

  virtual std::string HostName() const = 0;
  // The DNS domain of the machine; empty when it has none.
  virtual std::string DomainName() const = 0;
  // The machine identifier text (/etc/machine-id on Linux).
  virtual std::string MachineId() const = 0;

  virtual std::optional<uint32_t> UidOfUser(std::string_view name) const = 0;
  virtual std::optional<std::string> UserName(uint32_t uid) const = 0;
  // True when the account is a member (primary or supplementary) of the
  // named group.
  virtual bool IsGroupMember(uint32_t uid, std::string_view group) const = 0;
  // True when an account other than uid and root belongs to the group
  // gid: a member any entry of gid in the group database names (by a name
  // that is not uid's; a gid may have several entries), or an account of
  // the password database whose primary group it is. A
  // group nobody else is in (a user-private group) has none, and neither
  // has a group the databases do not know. Decides whether a folder that
  // group may write in is open to other accounts.
  virtual bool GroupHasOtherMember(uint32_t gid, uint32_t uid) const = 0;

  // The account the process acts as: a value a test set, else the machine
  // folder's, else the process's effective uid.
  virtual uint32_t EffectiveUid() const = 0;
  virtual void SetEffectiveUid(uint32_t uid) = 0;
  virtual void ClearEffectiveUid() = 0;
  // "S-1-5-18" for uid 0, "S-1-5-21-a-b-c-<uid>" otherwise.
  virtual std::string SidOfUid(uint32_t uid) const = 0;
  virtual std::optional<uint32_t> UidOfSid(std::string_view sid) const = 0;
  // The effective account is uid 0.
  virtual bool IsLocalSystem() const = 0;
  // The effective account is uid 0 or a member of "sudo" or "wheel".
  virtual bool IsAdministrator() const = 0;
  virtual bool IsAdministratorUid(uint32_t uid) const = 0;
};

// UserTokenC: the identity a child is started under when it runs as
// another account: the account's uid, primary gid and supplementary groups
// as the account database gives them, with its name, home folder and
// shell for its environment.
//
// Only a process running as root can start a child under another uid, so a
// token for another account is only made there (ForAccount); on Windows
// the equivalent needs the act-as-part-of-the-operating-system privilege,
// which LocalSystem holds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class UserTokenC {
 public:
  UserTokenC(uid_t uid, gid_t gid, std::vector<gid_t> groups, std::string name, std::string home,
             std::string shell);

  // The token of an account of the live machine's account database, by
  // name or by decimal uid. 0 with *token set; 0x80070534 (ERROR_NONE_MAPPED)
  // for an unknown account; 0x80070522 (ERROR_PRIVILEGE_NOT_HELD) when this
  // process cannot change its uid (it is not root).
  [[nodiscard]] static int32_t ForAccount(const std::string& account,
                                          std::unique_ptr<UserTokenC>* token);

  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }
  const std::vector<gid_t>& Groups() const { return groups_; }
  const std::string& Name() const { return name_; }
  const std::string& Home() const { return home_; }
  const std::string& Shell() const { return shell_; }

  // The environment the account starts with, as Windows' environment block
  // of a user inherits the caller's: the caller's entries with HOME, USER,
  // LOGNAME and SHELL of the account.
  std::vector<std::string> EnvironmentBlock(char** inherited) const;

 private:
  uid_t uid_;
  gid_t gid_;
  std::vector<gid_t> groups_;
  std::string name_;
  std::string home_;
  std::string shell_;
};

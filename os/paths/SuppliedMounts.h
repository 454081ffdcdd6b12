// Mounts whose content an account supplied: a loop device backed by a
// file of that account (an image it mounted for its session, as udisks2
// does), a mount below /media/<account> or /run/media/<account> (where
// removable media and images of that account's session are mounted), one
// listed for that account in /run/mount/utab (mount(8) records "user=" for
// a mount an account made), and one /etc/fstab lets accounts make
// ("user", "users", "owner", "group"). Such a file system shows the
// owners its content holds ("root:root 0755" in an account's image): what
// lies on it is that account's, whatever owner its files show.
//
// The parsers take text; the live facts (the files named above and the
// loop devices of /sys) are read by LiveMountFacts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os/hardware/HardwareReaders.h"

// One line of /run/mount/utab ("SRC=/dev/sdb1 TARGET=/mnt/usb ROOT=/
// OPTS=user=jo"), its target unescaped ("\040" for a blank).
struct UtabEntryT {
  std::string target;
  std::string options;
};
// Outside input: any text gives a list.
std::vector<UtabEntryT> ParseUtab(std::string_view text);

// One entry of /etc/fstab: its mount point (unescaped) and options.
struct FstabEntryT {
  std::string target;
  std::string options;
};
// Outside input: any text gives a list; comments and short lines are
// left out.
std::vector<FstabEntryT> ParseFstab(std::string_view text);

// Who supplied a mount's content.
struct MountSupplierT {
  // An account did (else the system: root, a device of the machine's own).
  bool byAccount = false;
  // Which, when known.
  bool uidKnown = false;
  uint32_t uid = 0;
  // How it is known ("a loop device backed by '/home/jo/disk.img', a file
  // of uid 1000").
  std::string how;
};

struct MountFactsT {
  std::string utab;   // the text of /run/mount/utab
  std::string fstab;  // the text of /etc/fstab
  // For a loop device by its name ("loop3"): its backing file, and that
  // file's owner where it can be told; false when the device names none.
  std::function<bool(std::string_view device, std::string* file, bool* ownerKnown, uint32_t* owner)>
      loopBacking;
  // An account's uid by its name; false for no such account.
  std::function<bool(std::string_view name, uint32_t* uid)> accountUid;
};

// Who supplied mount's content, by the facts.
MountSupplierT MountSupplier(const MountT& mount, const MountFactsT& facts);

// Why a run of account (0: root) does not take what lies on a mount its
// supplier supplied ("is a mount whose content uid 1000 supplied (...),
// ..."); empty when the system, root or that account supplied it.
std::string WhyNotSuppliedFor(const MountSupplierT& supplier, uint32_t account);

// The live machine's facts: /run/mount/utab, /etc/fstab, the loop devices'
// backing files in /sys/block/<device>/loop/backing_file and their owners
// as the kernel holds them (a file at or below another account's FUSE
// mount of mountInfo is that account's, and is not looked at), accounts
// from the password database.
MountFactsT LiveMountFacts(std::string_view mountInfo);

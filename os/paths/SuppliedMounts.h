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
  // An account did, or who did cannot be told (else the system: root, a
  // device of the machine's own).
  bool byAccount = false;
  // Which, when known.
  bool uidKnown = false;
  uint32_t uid = 0;
  // The loop device's backing file was deleted since it was set up: whose
  // file it was cannot be told.
  bool deleted = false;
  // How it is known ("a loop device backed by '/home/jo/disk.img', a file
  // of uid 1000").
  std::string how;
};

// The loop device a block device is or lies on, and its backing file.
struct LoopBackingT {
  std::string device;  // its kernel name ("loop3")
  // The backing file as the kernel names it (" (deleted)" taken off);
  // empty when it names none.
  std::string file;
  bool deleted = false;  // the file was deleted since the device was set up
  bool ownerKnown = false;
  uint32_t owner = 0;
};

// The major number of every loop device.
inline constexpr unsigned kLoopMajor = 7;

struct MountFactsT {
  std::string utab;   // the text of /run/mount/utab
  std::string fstab;  // the text of /etc/fstab
  // For a block device by its number ("7:3", as the mount table gives
  // it): whether it is a loop device, a partition of one or a device
  // mapped over one, and then that loop device's backing file.
  std::function<bool(std::string_view majorMinor, LoopBackingT* backing)> loopBacking;
  // The number ("7:3") of a block device by its kernel name ("loop3");
  // false for none.
  std::function<bool(std::string_view name, std::string* majorMinor)> deviceNumber;
  // An account's uid by its name; false for no such account.
  std::function<bool(std::string_view name, uint32_t* uid)> accountUid;
};

// Who supplied mount's content, by the facts. A block device is judged by
// its number, whatever name the mount table shows for it (a node of
// another name made for the loop device, a link); a mount whose number is
// no device's (one a file system such as btrfs gives its own) by its
// source's name ("/dev/loop3").
MountSupplierT MountSupplier(const MountT& mount, const MountFactsT& facts);

// Why a run of account (0: root) does not take what lies on a mount its
// supplier supplied ("is a mount whose content uid 1000 supplied (...),
// ..."); empty when the system, root or that account supplied it.
std::string WhyNotSuppliedFor(const MountSupplierT& supplier, uint32_t account);

// The live machine's facts: /run/mount/utab, /etc/fstab, the block
// devices of /sys/dev/block/<major>:<minor> (a loop device's backing file
// in loop/backing_file, a partition's device above it, a mapped device's
// below it in slaves/) and the backing files' owners as the kernel holds
// them (a file at or below another account's FUSE mount of mountInfo is
// that account's, and is not looked at), accounts from the password
// database.
MountFactsT LiveMountFacts(std::string_view mountInfo);

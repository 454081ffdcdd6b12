// Whose environment a process has, told by the processes that handed it
// down: an environment goes from a process to the ones it starts, so a run
// as root whose starters include a process of another account (su run by
// that account, su -m, runuser, doas and sudo leave that account's shell
// between root's run and PID 1, and su keeps the account as its own real
// uid) may hold what that account chose, whatever its login uid says.
//
// The processes looked at are the run's own (its real uid), every one from
// its parent up to PID 1 of the PID namespace /proc shows, and the leader
// of its session. Each is read from /proc/<pid>/status, whose one read
// shows its parent and its ids as one snapshot; a parent is taken as the
// one read only while the child read before still names it as its parent
// afterwards, so that a process that ended (its children given to a
// subreaper or to PID 1) and a number given to a new process are never
// mistaken for it: the walk begins again where the chain changed under it.
// The chain ends at the edge of the PID namespace: a parent or a session
// leader outside it (a container entered with docker exec or nsenter, a
// namespace made by unshare --pid) was there before the run was put into
// the namespace, which only root of the namespace's user namespace can
// do, and cannot be read from inside. A process in the namespace that
// cannot be read, a session leader in it that has ended or cannot be
// seen, and a chain longer than any start makes count as another
// account's: nothing then tells that the environment is root's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What one read of /proc/<pid>/status says of a process.
struct ProcessStatusT {
  // Pid, PPid, the Uid line's first two ids and NSsid were all found.
  bool complete = false;
  std::string name;  // the Name line, as the kernel shows it (escaped)
  int64_t pid = -1;
  int64_t parent = -1;   // 0: none in this PID namespace
  int64_t session = -1;  // as the namespace /proc shows sees it; 0: outside it
  uint32_t realUid = 0;
  uint32_t effectiveUid = 0;
};

// The fields of status text; outside input (a process chooses its own
// name), so any text gives a value, complete only where every field is a
// number of its form.
ProcessStatusT ParseProcessStatus(std::string_view text);

// Why this process's environment may have been handed down by an account
// other than root: "process 4711 (su), one of those that started this
// run, has the real uid 1000", "the leader of this run's session, process
// 4711 (bash), has the real uid 1000", "... cannot be read: ..."; empty
// when the run itself, every process from its parent up to PID 1, and its
// session's leader are root's (real and effective uid 0). Bounded: at
// most a fixed number of processes, each read once per walk, and a few
// walks where the chain changes while it is read.
std::string WhyAncestryMayBeAnotherAccounts();

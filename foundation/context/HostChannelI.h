// HostChannelI: the request channel of a hosting process, which a process
// context may hold (WYContextC::GetHostChannel). A host that starts the
// agent inside itself answers program starts, environment reads and
// installer questions over it; no deliverable of the system sets one.
//
// A request is a record that begins with a 32-bit request code; Receive
// fills the same record with the answer. The slot order is shared with the
// hosting process.
#pragma once

class HostChannelI {
 public:
  virtual bool Send(void* record) = 0;
  virtual bool Receive(void* record) = 0;

 protected:
  ~HostChannelI() = default;
};

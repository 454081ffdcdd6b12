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
  // Called just before and right after a call that acquires credentials
  // or queries the network as the agent's account (a security package's
  // credential acquisition, a repeated distributed-file-system query), so
  // that the host can prepare the account for it and restore it. Nothing
  // is passed and nothing is read back: what they do is the host's.
  virtual void BeginAccountCall() = 0;
  virtual void EndAccountCall() = 0;

 protected:
  ~HostChannelI() = default;
};

// Brackets one such call with the current context's host channel, when it
// has one: BeginAccountCall at construction, EndAccountCall at the end of
// the scope.
class HostAccountCallC {
 public:
  HostAccountCallC();
  ~HostAccountCallC();
  HostAccountCallC(const HostAccountCallC&) = delete;
  HostAccountCallC& operator=(const HostAccountCallC&) = delete;

 private:
  HostChannelI* channel_;
};

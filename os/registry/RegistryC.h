// The registry of one machine, as RegistryI: predefined roots, handles,
// views and Win32 results over the machine's hive store (HiveStoreC).
//
// Roots. HKEY_LOCAL_MACHINE and HKEY_USERS are the store's own trees;
// HKEY_CURRENT_USER is HKEY_USERS\<SID of the machine's effective uid>
// (uid 0 is S-1-5-18), looked up at every call; HKEY_CURRENT_CONFIG is
// HKLM\SYSTEM\CurrentControlSet\Hardware Profiles\Current;
// HKEY_CLASSES_ROOT is Windows' merged view: a key of the user's
// HKCU\Software\Classes hides the machine's HKLM\SOFTWARE\Classes key of
// the same name, sub-keys enumerate as the union of both, new keys go to
// the machine's unless only the user's side has their parent. The roots of
// performance and dynamic data are empty and read-only.
//
// Views. On a 64-bit machine an access that names no view, or
// KEY_WOW64_32KEY, sees the 32-bit view, because the agent is a 32-bit
// program on Windows: keys below HKLM\SOFTWARE are redirected to
// HKLM\SOFTWARE\WOW6432Node, except the keys both views share (Classes,
// Clients, Policies, ... see RegIsSharedSoftwareKey) and paths that already
// name WOW6432Node; below any ...\Software\Classes, CLSID, DirectShow,
// Interface, Media Type and MediaFoundation go to Classes\WOW6432Node.
// KEY_WOW64_64KEY reaches the native keys. HKLM\SOFTWARE itself is not
// redirected (only what is below it), so a handle to it opens both views'
// keys by the flags of each later open. A handle keeps the view it was
// opened with for opens relative to it that name no view. On a 32-bit
// machine there is one view and the flags change nothing.
//
// Handles stay valid while their key exists, also across changes other
// processes make; once the key is deleted every operation on the handle
// gives ERROR_KEY_DELETED. CloseKey of a predefined root is 0, of anything
// that is not an open handle ERROR_INVALID_HANDLE. Access rights are
// checked as Windows checks them: reading values needs KEY_QUERY_VALUE,
// enumerating sub-keys KEY_ENUMERATE_SUB_KEYS, setting and deleting values
// KEY_SET_VALUE, creating a sub-key KEY_CREATE_SUB_KEY on its parent
// handle (predefined roots have every right).
//
// Values of the hardware keys (BIOS, processors, the Windows NT
// CurrentVersion key) and of the installed packages below the Uninstall key
// are read-only: setting or deleting them, or deleting those keys (or making
// a sub-key of a package), gives ERROR_ACCESS_DENIED. Key names longer than 255 units,
// and key or value names holding a line break (which a hive file cannot
// hold), give ERROR_INVALID_PARAMETER.
//
// DeleteTree with an empty sub-key empties the key (values and sub-keys)
// and keeps it, as Windows does; with a sub-key it removes that key too.
//
// Remote machines: ConnectRegistry to this machine's own name (or "", ".",
// "localhost") gives the predefined root back; another name is reachable
// only when the machine folder has remote/<name>/ (found ignoring case), a
// whole machine folder of its own, and then only HKEY_LOCAL_MACHINE,
// HKEY_USERS and the performance roots; otherwise ERROR_BAD_NETPATH (53).
//
// Thread-safe: one mutex serialises every call.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "os/registry/HiveStoreC.h"
#include "os/registry/RegistryI.h"

class MachineI;

class RegistryC final : public RegistryI {
 public:
  // The machine must outlive the registry.
  explicit RegistryC(const MachineI& machine);
  ~RegistryC() override;
  RegistryC(const RegistryC&) = delete;
  RegistryC& operator=(const RegistryC&) = delete;

  [[nodiscard]] int32_t OpenKey(HKEY root, const char16_t* subKey, uint32_t options, REGSAM access,
                                HKEY* out) override;
  [[nodiscard]] int32_t CreateKey(HKEY root, const char16_t* subKey, uint32_t options,
                                  REGSAM access, HKEY* out, uint32_t* disposition) override;
  int32_t CloseKey(HKEY key) override;
  [[nodiscard]] int32_t QueryValue(HKEY key, const char16_t* name, uint32_t* type, void* data,
                                   uint32_t* size) override;
  [[nodiscard]] int32_t SetValue(HKEY key, const char16_t* name, uint32_t type, const void* data,
                                 uint32_t size) override;
  [[nodiscard]] int32_t DeleteValue(HKEY key, const char16_t* name) override;
  [[nodiscard]] int32_t EnumKey(HKEY key, uint32_t index, char16_t* name,
                                uint32_t* nameChars) override;
  [[nodiscard]] int32_t EnumValue(HKEY key, uint32_t index, char16_t* name, uint32_t* nameChars,
                                  uint32_t* type, void* data, uint32_t* size) override;
  [[nodiscard]] int32_t QueryInfoKey(HKEY key, uint32_t* subKeys, uint32_t* maxSubKeyChars,
                                     uint32_t* values, uint32_t* maxValueNameChars,
                                     uint32_t* maxValueBytes) override;
  [[nodiscard]] int32_t DeleteKey(HKEY root, const char16_t* subKey, REGSAM view) override;
  [[nodiscard]] int32_t DeleteTree(HKEY root, const char16_t* subKey) override;
  [[nodiscard]] int32_t FlushKey(HKEY key) override;
  [[nodiscard]] int32_t ConnectRegistry(const char16_t* machine, HKEY root, HKEY* out) override;
  [[nodiscard]] uint32_t LastLoadError(char* text, uint32_t capacity) override;
  std::string ValueFile(HKEY key, const char16_t* name) override;
  void HoldSaves() override;
  [[nodiscard]] int32_t ReleaseSaves() override;
  std::string UnreadableMachineHives() override;
  std::string DamagedHives() override;
  void ReadPackagesAhead() override;

  // The same text as a string.
  std::string LastLoadErrorText();
  // The folders the local machine's hives are read from.
  std::vector<std::string> HiveFolders();

 private:
  // Where an operation acts: a plain key, or a key of the merged classes
  // view (the user's and the machine's key of one path below Classes).
  struct TargetT {
    HiveStoreC* store = nullptr;
    RegKeyT* key = nullptr;         // the plain key; the user's side in the classes view
    RegKeyT* machineKey = nullptr;  // the machine's side in the classes view
    bool classes = false;
    std::u16string classPath;  // below Classes, in the classes view
    std::u16string sid;        // whose classes, in the classes view
    bool wow32 = false;
    bool predefined = false;
    REGSAM access = 0;
    // The key whose values the operation reads or writes.
    RegKeyT* ValueKey() const { return key != nullptr ? key : machineKey; }
  };
  // The merged sub-keys of a classes-view key, kept while both sides stay
  // unchanged.
  struct MergedT {
    RegKeyT* user = nullptr;
    RegKeyT* machine = nullptr;
    uint64_t userGeneration = 0;
    uint64_t machineGeneration = 0;
    bool valid = false;
    std::vector<RegKeyT*> kids;
  };
  struct HandleT {
    TargetT where;
    MergedT merged;
  };

  // *handle (when asked for) is null for a predefined root.
  [[nodiscard]] int32_t Resolve(HKEY key, TargetT* target, HandleT** handle = nullptr);
  // Resolve, then ERROR_ACCESS_DENIED when the key was opened without right.
  [[nodiscard]] int32_t ResolveFor(HKEY key, REGSAM right, TargetT* target,
                                   HandleT** handle = nullptr);
  // Runs change(store) under the store's write lock, after resolving key
  // into *target again (taking the lock may reload the store); the write
  // ends with the change's status.
  template <typename F>
  [[nodiscard]] int32_t Rewrite(HKEY key, TargetT* target, F change);
  [[nodiscard]] int32_t Predefined(HKEY root, TargetT* target);
  [[nodiscard]] int32_t Descend(const TargetT& base, const char16_t* subKey, REGSAM access,
                                bool create, TargetT* out, bool* created);
  bool Wow32For(const TargetT& base, REGSAM access) const;
  const std::vector<RegKeyT*>& Kids(const TargetT& target, HandleT* handle);
  HKEY NewHandle(const TargetT& target);
  void ClassesRoots(HiveStoreC* store, const std::u16string& sid, RegKeyT** user,
                    RegKeyT** machine);

  const MachineI& machine_;
  std::mutex mutex_;
  std::unique_ptr<HiveStoreC> local_;
  std::map<std::string, std::unique_ptr<HiveStoreC>> remotes_;  // by folder
  std::unordered_set<HandleT*> handles_;
  MergedT classesRoot_;  // for the predefined HKEY_CLASSES_ROOT
};

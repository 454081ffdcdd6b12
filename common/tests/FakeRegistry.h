// Test helper: an in-memory RegistryI with the store's rules (names compare
// ignoring ASCII case, sub-keys enumerate in ascending order, values in the
// order they were made, ERROR_MORE_DATA for a buffer too small), plus the
// seams the accessor's tests need: the access rights of the last open or
// create, a count of open handles, injected failures, a hook that runs
// before each value query (to change a value between two reads) and remote
// machines.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/registry/RegistryI.h"

// Holds every key as a shared tree node and answers the registry calls by turning an HKEY into a
// node, walking the sub-key path down from it and reading or changing what is there. Open handles
// are numbers mapped to shared pointers, so a node outlives its removal from the tree while a
// handle still holds it. Its deleted flag then makes opens from it, value queries and enumerations
// answer ERROR_KEY_DELETED. The set-up methods reach the same nodes directly, without opening
// handles or meeting injected failures, so a test can prepare and inspect state around the code it
// exercises.
class FakeRegistryC : public RegistryI {
 public:
  // One value of a key. The name keeps the spelling of its first store, and data holds the raw
  // bytes, including a string's terminator when PutString made it.
  struct ValueT {
    std::u16string name;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
  };
  // One key. The roots and remote trees have an empty name, since nothing enumerates them as
  // children.
  struct NodeT {
    std::u16string name;
    // The order of this map is what makes EnumKey ascending. The node's own name field keeps the
    // original spelling for the caller.
    std::map<std::u16string, std::shared_ptr<NodeT>> children;  // by folded name
    // A vector, because EnumValue indexes it in creation order; Store rewrites an existing value
    // in place, so its index stays the same.
    std::vector<ValueT> values;
    // Set by MarkDeleted and not reset: creating the key again makes a new node, so handles to the
    // old one stay stale.
    bool deleted = false;
  };

  // The five predefined keys exist from the start. They live in roots_, not handles_, so they
  // don't count as open handles and CloseKey answers ERROR_INVALID_HANDLE for them.
  FakeRegistryC() {
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                      HKEY_CURRENT_CONFIG}) {
      roots_[root] = std::make_shared<NodeT>();
    }
  }

  // ---- set-up and inspection for tests (UTF-8 paths with "\") ----

  std::shared_ptr<NodeT> Node(HKEY root, const std::string& path, bool create) {
    // Looks in roots_ alone, so a handle from OpenKey or ConnectRegistry gives null here. A remote
    // tree is reached through the node AddRemote returns.
    auto found = roots_.find(root);
    if (found == roots_.end()) return nullptr;
    return Walk(found->second, U16(path), create);
  }
  void Put(HKEY root, const std::string& path, const std::string& value, uint32_t type,
           const std::vector<uint8_t>& data) {
    // The root must be one of the predefined keys, because the node is dereferenced at once;
    // missing keys along the path are created.
    Store(*Node(root, path, true), U16(value), type, data.data(),
          static_cast<uint32_t>(data.size()));
  }
  void PutString(HKEY root, const std::string& path, const std::string& value,
                 const std::u16string& text, uint32_t type = REG_SZ) {
    // One unit more than the text, for the terminator: "ab" becomes 3 units, so 6 bytes.
    std::vector<uint8_t> bytes((text.size() + 1) * 2);
    std::memcpy(bytes.data(), text.c_str(), bytes.size());
    Put(root, path, value, type, bytes);
  }
  // The pointer leads into the key's vector of values, so use it before a value is added to or
  // deleted from that key.
  const ValueT* Get(HKEY root, const std::string& path, const std::string& value) {
    auto node = Node(root, path, false);
    if (node == nullptr) return nullptr;
    return FindValue(*node, U16(value));
  }
  bool HasKey(HKEY root, const std::string& path) { return Node(root, path, false) != nullptr; }
  // A remote machine (name without "\\") whose HKLM is a tree of its own.
  std::shared_ptr<NodeT> AddRemote(const std::string& machine) {
    auto node = std::make_shared<NodeT>();
    // Stored folded and without leading backslashes, the form ConnectRegistry looks up. A second
    // call with the same name puts a new empty tree in place of the first, while handles already
    // open keep the old one.
    remotes_[Fold(U16(machine))] = node;
    return node;
  }
  // Every later call of the named operation ("OpenKey", "QueryValue", ...)
  // fails with error; 0 clears it.
  void Fail(const std::string& operation, int32_t error) { failures_[operation] = error; }
  // Zero at the end of a test shows that each opened key was closed.
  size_t OpenHandles() const { return handles_.size(); }
  // Works because handle numbers count up by one and are not reused: after three opens nextHandle_
  // is 0x1003, which gives 3, however many were closed.
  size_t HandlesEverOpened() const { return nextHandle_ - kFirstHandle; }

  // Recorded before the injected failure is looked up, so a test can also see the rights asked for
  // by a call that failed.
  REGSAM lastAccess = 0;
  // Set by DeleteKey; DeleteTree takes no view and leaves it as it was.
  REGSAM lastDeleteView = 0;
  uint32_t lastCreateOptions = 0;
  int connectCalls = 0;
  std::u16string lastConnectName;
  // Runs before each QueryValue, with the number of the call (from 0).
  std::function<void(int)> beforeQuery;
  int queryCalls = 0;

  // ---- RegistryI ----

  int32_t OpenKey(HKEY root, const char16_t* subKey, uint32_t, REGSAM access, HKEY* out) override {
    lastAccess = access;
    if (int32_t error = Failure("OpenKey")) return error;
    if (out == nullptr) return ERROR_INVALID_PARAMETER;
    auto base = Resolve(root);
    if (base == nullptr) return ERROR_INVALID_HANDLE;
    if (base->deleted) return ERROR_KEY_DELETED;
    // A null or empty sub-key stops the walk at the base, so the new handle refers to the same
    // node as root.
    auto node = Walk(base, subKey != nullptr ? subKey : u"", false);
    if (node == nullptr) return ERROR_FILE_NOT_FOUND;
    *out = NewHandle(node);
    return ERROR_SUCCESS;
  }
  int32_t CreateKey(HKEY root, const char16_t* subKey, uint32_t options, REGSAM access, HKEY* out,
                    uint32_t* disposition) override {
    lastAccess = access;
    lastCreateOptions = options;
    if (int32_t error = Failure("CreateKey")) return error;
    auto base = Resolve(root);
    if (base == nullptr) return ERROR_INVALID_HANDLE;
    // Looked up without creating first, since the creating walk returns the same kind of result
    // whether or not it had to add a key.
    bool existed = Walk(base, subKey, false) != nullptr;
    auto node = Walk(base, subKey, true);
    if (disposition != nullptr) {
      *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    }
    *out = NewHandle(node);
    return ERROR_SUCCESS;
  }
  int32_t CloseKey(HKEY key) override {
    // erase returns the number of entries removed, so closing the same handle twice gives
    // ERROR_INVALID_HANDLE the second time.
    return handles_.erase(reinterpret_cast<uintptr_t>(key)) != 0 ? ERROR_SUCCESS
                                                                 : ERROR_INVALID_HANDLE;
  }
  int32_t QueryValue(HKEY key, const char16_t* name, uint32_t* type, void* data,
                     uint32_t* size) override {
    // Runs before the value is looked up, so the hook's change is seen by this very call. If call
    // 0 reported 4 bytes and the hook grows the value to 8 at call 1, a 4-byte buffer gets
    // ERROR_MORE_DATA and a size of 8.
    if (beforeQuery) beforeQuery(queryCalls);
    // Counted after the hook, so it sees 0 first, and before the failure check, so failed calls
    // count too.
    ++queryCalls;
    if (int32_t error = Failure("QueryValue")) return error;
    auto node = Resolve(key);
    if (node == nullptr) return ERROR_INVALID_HANDLE;
    if (node->deleted) return ERROR_KEY_DELETED;
    // A null name and an empty one both mean the key's default value.
    const ValueT* value = FindValue(*node, name != nullptr ? name : u"");
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    // Written before the buffer is checked, so the type is known even when the answer is
    // ERROR_MORE_DATA.
    if (type != nullptr) *type = value->type;
    uint32_t needed = static_cast<uint32_t>(value->data.size());
    // Without a buffer the call just reports type and size and succeeds, which is the first half
    // of the usual two-step read.
    if (data != nullptr) {
      if (size == nullptr) return ERROR_INVALID_PARAMETER;
      if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
      }
      // An empty vector may have a null data pointer, which memcpy must not be given.
      if (needed != 0) std::memcpy(data, value->data.data(), needed);
    }
    if (size != nullptr) *size = needed;
    return ERROR_SUCCESS;
  }
  int32_t SetValue(HKEY key, const char16_t* name, uint32_t type, const void* data,
                   uint32_t size) override {
    if (int32_t error = Failure("SetValue")) return error;
    auto node = Resolve(key);
    if (node == nullptr) return ERROR_INVALID_HANDLE;
    Store(*node, name != nullptr ? name : u"", type, data, size);
    return ERROR_SUCCESS;
  }
  int32_t DeleteValue(HKEY key, const char16_t* name) override {
    auto node = Resolve(key);
    if (node == nullptr) return ERROR_INVALID_HANDLE;
    std::u16string folded = Fold(name != nullptr ? name : u"");
    for (auto it = node->values.begin(); it != node->values.end(); ++it) {
      if (Fold(it->name) == folded) {
        // Later values move down one index, which matters to a caller that deletes while
        // enumerating. The iterator is invalid after this, hence the immediate return.
        node->values.erase(it);
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  }
  int32_t EnumKey(HKEY key, uint32_t index, char16_t* name, uint32_t* nameChars) override {
    if (int32_t error = Failure("EnumKey")) return error;
    auto node = Resolve(key);
    if (node == nullptr) return ERROR_INVALID_HANDLE;
    if (node->deleted) return ERROR_KEY_DELETED;
    // The normal end of an enumeration: with two children, indexes 0 and 1 answer and 2 ends the
    // loop.
    if (index >= node->children.size()) return ERROR_NO_MORE_ITEMS;
    auto it = node->children.begin();
    // Map iterators can't jump, so the position is counted from the start on each call; adding or
    // deleting a key between calls shifts the indexes.
    std::advance(it, index);
    return CopyName(it->second->name, name, nameChars);
  }
  int32_t EnumValue(HKEY key, uint32_t index, char16_t* name, uint32_t* nameChars, uint32_t* type,
                    void* data, uint32_t* size) override {
    if (int32_t error = Failure("EnumValue")) return error;
    auto node = Resolve(key);
    if (node == nullptr) return ERROR_INVALID_HANDLE;
    if (node->deleted) return ERROR_KEY_DELETED;
    if (index >= node->values.size()) return ERROR_NO_MORE_ITEMS;
    const ValueT& value = node->values[index];
    // The name goes first: if its buffer is too small, type, data and size are left untouched.
    if (int32_t error = CopyName(value.name, name, nameChars)) return error;
    if (type != nullptr) *type = value.type;
    uint32_t needed = static_cast<uint32_t>(value.data.size());
    if (data != nullptr) {
      if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
      }
      if (needed != 0) std::memcpy(data, value.data.data(), needed);
    }
    if (size != nullptr) *size = needed;
    return ERROR_SUCCESS;
  }
  int32_t QueryInfoKey(HKEY key, uint32_t* subKeys, uint32_t*, uint32_t* values, uint32_t*,
                       uint32_t*) override {
    auto node = Resolve(key);
    if (node == nullptr) return ERROR_INVALID_HANDLE;
    if (subKeys != nullptr) *subKeys = static_cast<uint32_t>(node->children.size());
    if (values != nullptr) *values = static_cast<uint32_t>(node->values.size());
    return ERROR_SUCCESS;
  }
  int32_t DeleteKey(HKEY root, const char16_t* subKey, REGSAM view) override {
    // Kept for the test to check. The view doesn't choose a key, because there is one tree for all
    // views.
    lastDeleteView = view;
    if (int32_t error = Failure("DeleteKey")) return error;
    return Remove(root, subKey, false);
  }
  int32_t DeleteTree(HKEY root, const char16_t* subKey) override {
    if (int32_t error = Failure("DeleteTree")) return error;
    return Remove(root, subKey, true);
  }
  int32_t FlushKey(HKEY) override { return ERROR_SUCCESS; }
  int32_t ConnectRegistry(const char16_t* machine, HKEY root, HKEY* out) override {
    ++connectCalls;
    // Keeps the name exactly as passed, so a test can check whether the caller added the two
    // leading backslashes; the lookup below works with or without them.
    lastConnectName = machine;
    std::u16string name = machine;
    if (name.rfind(u"\\\\", 0) == 0) name = name.substr(2);
    auto found = remotes_.find(Fold(name));
    // An unknown machine and any root other than HKEY_LOCAL_MACHINE get the same answer.
    if (found == remotes_.end() || root != HKEY_LOCAL_MACHINE) return ERROR_BAD_NETPATH;
    *out = NewHandle(found->second);
    return ERROR_SUCCESS;
  }

  static std::u16string U16(const std::string& text) {
    return std::u16string(text.begin(), text.end());  // ASCII only
  }

 private:
  // Above zero, so no handle given out equals a null HKEY.
  static constexpr uintptr_t kFirstHandle = 0x1000;

  static std::u16string Fold(std::u16string text) {
    for (char16_t& c : text) {
      // Letters outside A to Z stay as they are, so two names that differ in the case of an
      // accented letter are different keys.
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
  }
  static std::vector<std::u16string> Split(const std::u16string& path) {
    std::vector<std::u16string> parts;
    std::u16string part;
    for (char16_t c : path) {
      if (c == u'\\') {
        // Empty parts are dropped, so leading, doubled and trailing backslashes don't matter:
        // "\a\\b\" gives "a" and "b".
        if (!part.empty()) parts.push_back(part);
        part.clear();
      } else {
        part += c;
      }
    }
    // The last part has no backslash after it to push it.
    if (!part.empty()) parts.push_back(part);
    return parts;
  }
  static int32_t CopyName(const std::u16string& source, char16_t* name, uint32_t* nameChars) {
    // Room for the name and its terminator, as the system wants it.
    if (name == nullptr || nameChars == nullptr) return ERROR_INVALID_PARAMETER;
    // On input the count includes the terminator, on output it doesn't: "abc" needs room for 4 and
    // reports 3. When the room is too small the count is not changed.
    if (source.size() + 1 > *nameChars) return ERROR_MORE_DATA;
    std::memcpy(name, source.c_str(), (source.size() + 1) * 2);
    *nameChars = static_cast<uint32_t>(source.size());
    return ERROR_SUCCESS;
  }
  static const ValueT* FindValue(const NodeT& node, const std::u16string& name) {
    std::u16string folded = Fold(name);
    for (const ValueT& value : node.values) {
      if (Fold(value.name) == folded) return &value;
    }
    return nullptr;
  }
  static void Store(NodeT& node, const std::u16string& name, uint32_t type, const void* data,
                    uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Copied before the search, so the stored bytes don't depend on the caller's buffer. Size 0
    // gives an empty value, even with null data.
    std::vector<uint8_t> copy(bytes, bytes + size);
    std::u16string folded = Fold(name);
    for (ValueT& value : node.values) {
      if (Fold(value.name) == folded) {
        // Type and data change together, while the name keeps its first spelling and the value its
        // place in the order.
        value.type = type;
        value.data = copy;
        return;
      }
    }
    node.values.push_back(ValueT{name, type, copy});
  }
  std::shared_ptr<NodeT> Walk(std::shared_ptr<NodeT> node, const std::u16string& path,
                              bool create) {
    for (const std::u16string& part : Split(path)) {
      auto found = node->children.find(Fold(part));
      if (found == node->children.end()) {
        // A walk that doesn't create leaves the tree as it was, also when just the last part is
        // missing.
        if (!create) return nullptr;
        auto child = std::make_shared<NodeT>();
        // The key name keeps the caller's spelling; the folded form serves as the map key.
        child->name = part;
        found = node->children.emplace(Fold(part), child).first;
      }
      node = found->second;
    }
    return node;
  }
  std::shared_ptr<NodeT> Resolve(HKEY key) {
    // Predefined keys are tried first, so every call that takes an HKEY accepts a root as well as
    // an opened handle.
    auto root = roots_.find(key);
    if (root != roots_.end()) return root->second;
    auto handle = handles_.find(reinterpret_cast<uintptr_t>(key));
    // A closed or unknown handle gives null, which the callers turn into ERROR_INVALID_HANDLE.
    return handle != handles_.end() ? handle->second : nullptr;
  }
  HKEY NewHandle(std::shared_ptr<NodeT> node) {
    uintptr_t id = nextHandle_++;
    handles_[id] = std::move(node);
    return reinterpret_cast<HKEY>(id);
  }
  int32_t Failure(const std::string& operation) {
    auto found = failures_.find(operation);
    // Zero equals ERROR_SUCCESS, so callers carry on both when nothing was set and when Fail
    // stored 0 to clear an error.
    return found != failures_.end() ? found->second : 0;
  }
  void MarkDeleted(NodeT& node) {
    node.deleted = true;
    // Descendants are marked too, because an open handle to a sub-key keeps that node alive after
    // its parent has gone.
    for (auto& child : node.children) MarkDeleted(*child.second);
  }
  int32_t Remove(HKEY root, const char16_t* subKey, bool tree) {
    auto base = Resolve(root);
    if (base == nullptr) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> parts = Split(subKey != nullptr ? subKey : u"");
    // An empty path would name the base key itself, which has no parent entry here to erase, so it
    // is refused.
    if (parts.empty()) return ERROR_ACCESS_DENIED;
    std::u16string leaf = parts.back();
    // The walk stops at the parent, since the entry to erase is in its map: for "a\b\c" it goes
    // through "a" and "b" and then looks up "c".
    parts.pop_back();
    std::shared_ptr<NodeT> parent = base;
    for (const auto& part : parts) {
      auto found = parent->children.find(Fold(part));
      if (found == parent->children.end()) return ERROR_FILE_NOT_FOUND;
      parent = found->second;
    }
    auto found = parent->children.find(Fold(leaf));
    if (found == parent->children.end()) return ERROR_FILE_NOT_FOUND;
    // DeleteKey refuses a key that still has sub-keys; values don't stop it.
    if (!tree && !found->second->children.empty()) return ERROR_ACCESS_DENIED;
    // Marked before the erase, which drops the tree's reference and may destroy the node.
    MarkDeleted(*found->second);
    parent->children.erase(found);
    return ERROR_SUCCESS;
  }

  std::map<HKEY, std::shared_ptr<NodeT>> roots_;
  std::map<std::u16string, std::shared_ptr<NodeT>> remotes_;
  // Each entry holds its node alive, so a handle still resolves after its key is deleted and can
  // report that state.
  std::map<uintptr_t, std::shared_ptr<NodeT>> handles_;
  std::map<std::string, int32_t> failures_;
  uintptr_t nextHandle_ = kFirstHandle;
};

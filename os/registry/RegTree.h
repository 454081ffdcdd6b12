// The in-memory registry: one tree of keys for a whole machine, every hive
// file's keys hung below their full path (HKEY_LOCAL_MACHINE\..., and
// HKEY_USERS\...).
//
// Each key remembers which hive file lists it (its owner) and each value
// which file it came from, so a file can be saved, re-read or dropped on its
// own. Look-ups by name are hashed once a key has more than a few children
// or values, so they cost the same in a small hive and in a huge one;
// sub-keys are sorted only when someone asks for their order.
//
// A key that an open handle still refers to outlives its removal from the
// tree (it is marked deleted and kept until the last handle is closed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// File numbers of a store; kNoFile for keys and values that no file holds
// (keys that only exist as the parents of listed keys, hardware values).
constexpr int32_t kNoFile = -1;

struct RegValueT {
  std::u16string name;  // empty for the default value
  std::string data;
  uint32_t type = 0;
  int32_t file = kNoFile;
  bool hardware = false;  // answered from the machine, read-only
  // When the value was created (or read); a file lists its values in this
  // order, also those hidden behind another value of the same name.
  uint64_t order = 0;
};

struct RegKeyExtraT;

class RegKeyT {
 public:
  RegKeyT();
  RegKeyT(std::u16string name, RegKeyT* parent);
  ~RegKeyT();
  RegKeyT(const RegKeyT&) = delete;
  RegKeyT& operator=(const RegKeyT&) = delete;

  const std::u16string& Name() const { return name_; }
  RegKeyT* Parent() const { return parent_; }

  // Children.
  size_t KidCount() const { return kids_.size(); }
  RegKeyT* FindKid(std::u16string_view name) const;
  // Adds a child of that name; the caller made sure there is none yet.
  RegKeyT* AddKid(std::u16string name);
  // Takes a child out of the tree and hands it over.
  std::unique_ptr<RegKeyT> TakeKid(RegKeyT* kid);
  // The children in enumeration order (sorted on demand).
  const std::vector<std::unique_ptr<RegKeyT>>& SortedKids();
  // Takes every child out (for burying a removed subtree).
  std::vector<std::unique_ptr<RegKeyT>> TakeAllKids();
  // Forgets the parent of a key taken out of the tree.
  void Detach() { parent_ = nullptr; }
  // The children in no particular order.
  const std::vector<std::unique_ptr<RegKeyT>>& Kids() const { return kids_; }
  // Counts changes to the set of children, so enumeration caches can tell
  // when they went stale.
  uint64_t KidGeneration() const { return kidGeneration_; }

  // Values, in creation order.
  const std::vector<RegValueT>& Values() const { return values_; }
  // The index of the named value, or -1.
  int64_t FindValue(std::u16string_view name) const;
  RegValueT& ValueAt(size_t index) { return values_[index]; }
  void AddValue(RegValueT value);
  // Room for count values in all, so adding them moves none.
  void ReserveValues(size_t count) { values_.reserve(count); }
  void RemoveValueAt(size_t index);
  void ClearValues();
  // Removes every value for which drop(value) is true.
  template <typename DropT>
  void RemoveValuesIf(DropT drop);

  // File values hidden behind a hardware value or an earlier file's value
  // of the same name: kept so that saving their file keeps them.
  std::vector<RegValueT>& Shadowed();
  bool HasShadowed() const;

  int32_t owner = kNoFile;
  uint32_t handles = 0;   // open handles that refer to this key
  bool deleted = false;   // removed from the tree; kept for its handles
  bool readOnly = false;  // its values come from the machine
  bool pinned = false;    // part of the machine's skeleton: never pruned

 private:
  void RebuildKidIndex();
  void RebuildValueIndex();
  RegKeyExtraT& Extra();

  std::u16string name_;
  RegKeyT* parent_ = nullptr;
  std::vector<std::unique_ptr<RegKeyT>> kids_;
  std::vector<RegValueT> values_;
  std::unique_ptr<RegKeyExtraT> extra_;
  uint64_t kidGeneration_ = 0;
  bool kidsSorted_ = true;
};

struct RegKeyExtraT {
  std::vector<RegKeyT*> kidSlots;    // open addressing, power-of-two size
  std::vector<uint32_t> valueSlots;  // value index + 1; 0 is empty
  std::vector<RegValueT> shadowed;
};

template <typename DropT>
void RegKeyT::RemoveValuesIf(DropT drop) {
  size_t kept = 0;
  for (size_t i = 0; i < values_.size(); ++i) {
    if (drop(values_[i])) continue;
    if (kept != i) values_[kept] = std::move(values_[i]);
    ++kept;
  }
  if (kept == values_.size()) return;
  values_.resize(kept);
  RebuildValueIndex();
}

// The full path of a key from the tree's root, its names joined by "\".
std::u16string RegKeyPath(const RegKeyT* key);

// The in-memory registry: one tree of keys for a whole machine, every hive
// file's keys hung below their full path (HKEY_LOCAL_MACHINE\..., and
// HKEY_USERS\...).
//
// Each key remembers which hive file lists it (its owner) and each value
// which file it came from, so a file can be saved, re-read or dropped on its
// own. A value costs a few numbers beside its data: the names are shared
// through the store's pool, and a key's values are one block. Look-ups by name are hashed once a
// key has more than a few children or values, so they cost the same in a small hive and in a huge
// one; sub-keys are sorted only when someone asks for their order.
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

// Up to this many children or values a look-up scans the list: cheaper
// than a table for the small keys that make up most of a hive.
inline constexpr size_t kRegLinearLimit = 8;

// The names of a store's values, each spelling once: a hive's keys are
// mostly alike, and their values then keep a number instead of a name
// (millions of values, a few hundred names). A name goes when the last
// value that holds it goes.
class RegNamePoolC {
 public:
  RegNamePoolC() = default;
  ~RegNamePoolC();
  RegNamePoolC(const RegNamePoolC&) = delete;
  RegNamePoolC& operator=(const RegNamePoolC&) = delete;

  // The number of the name spelled exactly so, held once more.
  uint32_t Acquire(std::u16string_view name);
  // Lets go of a number Acquire gave.
  void Release(uint32_t id);
  std::u16string_view Name(uint32_t id) const {
    const EntryT* entry = entries_[id];
    return {reinterpret_cast<const char16_t*>(entry + 1), entry->units};
  }
  // RegHashName of the name (its low half).
  uint32_t FoldedHash(uint32_t id) const { return entries_[id]->folded; }
  // The names held now.
  size_t Size() const { return count_; }

 private:
  // The units of the name follow the entry.
  struct EntryT {
    uint32_t holders;
    uint32_t units;
    uint32_t hash;    // of the units as they are
    uint32_t folded;  // of the units ignoring case
  };
  void Grow();

  std::vector<EntryT*> entries_;  // by number; null for a free number
  std::vector<uint32_t> free_;
  std::vector<uint32_t> slots_;  // open addressing by hash: number + 1, 0 empty
  size_t count_ = 0;
};

// A value on its own: its name, type and data kept together in one block
// of memory, with the file it came from (the values a key does not show,
// and those the machine answers before they go into a key).
class RegValueT {
 public:
  RegValueT() = default;
  RegValueT(std::u16string_view name, uint32_t type, std::string_view data);
  RegValueT(const RegValueT& other);
  RegValueT& operator=(const RegValueT& other);
  RegValueT(RegValueT&& other) noexcept : block_(other.block_) {
    other.block_ = nullptr;
    file = other.file;
    hardware = other.hardware;
    order = other.order;
  }
  RegValueT& operator=(RegValueT&& other) noexcept;
  ~RegValueT();

  std::u16string_view Name() const;  // empty for the default value
  uint32_t Type() const;
  std::string_view Data() const;
  // New type and data; the name stays.
  void SetData(uint32_t type, std::string_view data);

  int32_t file = kNoFile;
  bool hardware = false;  // answered from the machine, read-only
  // When the value was created (or read) in its key; a file lists its
  // values in this order, also those hidden behind another value of the
  // same name.
  uint32_t order = 0;

 private:
  struct HeadT {
    uint32_t type;
    uint32_t nameUnits;
    uint32_t dataBytes;
  };
  static char* MakeBlock(std::u16string_view name, uint32_t type, std::string_view data);
  const HeadT* Head() const { return reinterpret_cast<const HeadT*>(block_); }

  // The head, the name's units, then the data; null for a value made
  // empty.
  char* block_ = nullptr;
};

// The values of a key, one block: this head, room records, the index of
// their names (slots entries of 2 bytes, 4 when room passes 65,534; none
// while a look-up scans the records faster), then the data area
// (RegKeyValues.cpp).
struct RegValueBlockT {
  uint32_t count;
  uint32_t room;      // records
  uint32_t slots;     // entries of the index: a record's place + 1, 0 empty
  uint32_t dataUsed;  // bytes of the data area taken, garbage included
  uint32_t dataRoom;
  uint32_t garbage;  // bytes of the data area no record refers to any more
};

// A value as its key holds it, valid until the key's values change. Its
// file, mark and order are read at once; its name, type and data when
// asked for.
class RegValueViewT {
 public:
  std::u16string_view Name() const;  // empty for the default value
  uint32_t Type() const;
  std::string_view Data() const;

  int32_t file = kNoFile;
  bool hardware = false;
  uint32_t order = 0;

 private:
  friend class RegKeyT;
  RegValueViewT(const RegNamePoolC* names, const RegValueBlockT* block, size_t index);
  const RegNamePoolC* names_;
  const RegValueBlockT* block_;
  size_t index_;
};

struct RegKeyExtraT;
struct RegValueBlockT;

class RegKeyT {
 public:
  // A key without a name (a tree's root), whose values and those of every
  // key below it take their names from names.
  explicit RegKeyT(RegNamePoolC* names);
  ~RegKeyT();
  RegKeyT(const RegKeyT&) = delete;
  RegKeyT& operator=(const RegKeyT&) = delete;
  // Keys below the root live in one block with their name.
  static void operator delete(void* block) noexcept;

  std::u16string_view Name() const {
    return {reinterpret_cast<const char16_t*>(this + 1), nameUnits_};
  }
  RegKeyT* Parent() const { return parent_; }

  // Children.
  size_t KidCount() const { return kids_.size(); }
  RegKeyT* FindKid(std::u16string_view name) const;
  // Adds a child of that name; the caller made sure there is none yet.
  RegKeyT* AddKid(std::u16string_view name);
  // Takes a child out of the tree and hands it over.
  std::unique_ptr<RegKeyT> TakeKid(RegKeyT* kid);
  // Takes those children out at once, in one pass however many they are
  // (a hive unloaded may leave a key's every child empty), and hands them
  // over; the rest keep their order.
  std::vector<std::unique_ptr<RegKeyT>> TakeKids(std::vector<RegKeyT*> kids);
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

  // Values, in creation order. They are kept packed, one block a key: a
  // record of a few numbers each (the name a number of the pool), data of
  // up to 4 bytes inside the record, longer data behind the records.
  class ValueListT {
   public:
    class IteratorT {
     public:
      RegValueViewT operator*() const { return key_->ValueAt(index_); }
      IteratorT& operator++() {
        ++index_;
        return *this;
      }
      bool operator!=(const IteratorT& other) const { return index_ != other.index_; }

     private:
      friend class ValueListT;
      IteratorT(const RegKeyT* key, size_t index) : key_(key), index_(index) {}
      const RegKeyT* key_;
      size_t index_;
    };
    size_t size() const { return key_->ValueCount(); }
    bool empty() const { return size() == 0; }
    RegValueViewT operator[](size_t index) const { return key_->ValueAt(index); }
    IteratorT begin() const { return IteratorT(key_, 0); }
    IteratorT end() const { return IteratorT(key_, size()); }

   private:
    friend class RegKeyT;
    explicit ValueListT(const RegKeyT* key) : key_(key) {}
    const RegKeyT* key_;
  };
  ValueListT Values() const { return ValueListT(this); }
  size_t ValueCount() const { return values_ != nullptr ? values_->count : 0; }
  RegValueViewT ValueAt(size_t index) const;
  // The index of the named value, or -1.
  int64_t FindValue(std::u16string_view name) const;
  // Adds a value (keeping its file, hardware mark and order); the caller
  // made sure the key has none of that name.
  void AddValue(std::u16string_view name, uint32_t type, std::string_view data, int32_t file,
                bool hardware, uint32_t order);
  void AddValue(const RegValueT& value) {
    AddValue(value.Name(), value.Type(), value.Data(), value.file, value.hardware, value.order);
  }
  // A value on its own with the same name, type, data, file, mark and order.
  RegValueT CopyValue(size_t index) const;
  // New type and data for a value; the rest stays.
  void SetValueData(size_t index, uint32_t type, std::string_view data);
  // Room for count values in all, with dataBytes of data, so adding them
  // moves none.
  void ReserveValues(size_t count, size_t dataBytes);
  // Gives back the room values were given in advance; a load calls it when
  // it is done with a key.
  void TrimValues();
  void RemoveValueAt(size_t index);
  void ClearValues();
  // Removes every value for which drop(view) is true.
  template <typename DropT>
  void RemoveValuesIf(DropT drop);

  // The order of a value created (or read) in the key now: a number above
  // that of every value it holds or hides.
  uint32_t NextOrder();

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
  RegKeyT(std::u16string_view name, RegKeyT* parent);
  static void* operator new(size_t size, size_t nameUnits);
  static void operator delete(void* block, size_t nameUnits) noexcept;
  void RebuildKidIndex();
  RegKeyExtraT& Extra();
  // Room for records more values and dataBytes more data.
  void MakeRoom(size_t records, size_t dataBytes);
  // Gives the data area dataRoom bytes (at least those it holds).
  void ResizeDataArea(size_t dataRoom);
  // Frees the values' block for another (or none).
  void Replace(RegValueBlockT* block);
  // Packs the data area when most of it is garbage.
  void PackWhenWasteful();
  void RemoveValues(const std::vector<bool>& drop);
  void Renumber();

  RegKeyT* parent_ = nullptr;
  RegNamePoolC* names_;
  std::vector<std::unique_ptr<RegKeyT>> kids_;
  RegValueBlockT* values_ = nullptr;
  std::unique_ptr<RegKeyExtraT> extra_;
  uint64_t kidGeneration_ = 0;
  uint32_t nameUnits_ = 0;  // the name's units follow the object
  uint32_t nextOrder_ = 1;
  bool kidsSorted_ = true;
};

struct RegKeyExtraT {
  std::vector<RegKeyT*> kidSlots;  // open addressing, power-of-two size
  std::vector<RegValueT> shadowed;
};

template <typename DropT>
void RegKeyT::RemoveValuesIf(DropT drop) {
  const size_t count = ValueCount();
  std::vector<bool> dropped(count, false);
  bool any = false;
  for (size_t i = 0; i < count; ++i) {
    if (drop(ValueAt(i))) {
      dropped[i] = true;
      any = true;
    }
  }
  if (any) RemoveValues(dropped);
}

// The full path of a key from the tree's root, its names joined by "\".
std::u16string RegKeyPath(const RegKeyT* key);

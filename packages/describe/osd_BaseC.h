// The base of every element of a package description in memory: the
// interface osd_BaseI (type id and the walk over the children), the child
// container osd_BaseC that each element owns, and the iterator over it.
//
// An element tells its class by the address its GetTypeId answers: one
// static object per implementation class, compared as a pointer.
#pragma once

#include <cstdint>
#include <memory>

class osd_IteratorC;

// The interface's slot order is the element model's: destructor,
// GetTypeId, Begin, End.
class osd_BaseI {
 public:
  virtual ~osd_BaseI() = default;
  virtual const void* GetTypeId() const = 0;
  // An iterator at the first child / past the last child.
  virtual void Begin(osd_IteratorC* out) const = 0;
  virtual void End(osd_IteratorC* out) const = 0;
};

// An owned array of children, sized once to the exact count.
class osd_BaseC final : public osd_BaseI {
 public:
  static constexpr char kTypeId = 0;

  osd_BaseC() = default;
  // Destroys every child.
  ~osd_BaseC() override = default;
  osd_BaseC(const osd_BaseC&) = delete;
  osd_BaseC& operator=(const osd_BaseC&) = delete;

  const void* GetTypeId() const override { return &kTypeId; }
  void Begin(osd_IteratorC* out) const override;
  void End(osd_IteratorC* out) const override;

  // Replaces the array (destroying what it held) by count empty entries.
  // An element sizes its container once, to the exact count, before it
  // fills it.
  void SetCount(int32_t count);
  // Stores child (owned) at index; an index outside the array is ignored
  // and the child destroyed.
  void SetAt(int32_t index, osd_BaseI* child);
  int32_t GetCount() const { return count_; }
  // Null outside the array.
  osd_BaseI* GetAt(int32_t index) const;

 private:
  std::unique_ptr<std::unique_ptr<osd_BaseI>[]> children_;
  int32_t count_ = 0;
};

// A position in a container: a plain value.
class osd_IteratorC {
 public:
  osd_IteratorC() = default;
  osd_IteratorC(const osd_BaseC* container, int32_t index) : container_(container), index_(index) {}

  // The child at the position; null without a container or past the end.
  osd_BaseI* Current() const;
  osd_IteratorC& operator++() {
    Next();
    return *this;
  }
  osd_IteratorC operator++(int) {
    osd_IteratorC before = *this;
    Next();
    return before;
  }
  // The same container, and both positions past the end or both equal.
  bool operator==(const osd_IteratorC& other) const;
  bool operator!=(const osd_IteratorC& other) const { return !(*this == other); }

 private:
  // Moves on while below the count.
  void Next();
  int32_t Count() const { return container_ != nullptr ? container_->GetCount() : 0; }

  const osd_BaseC* container_ = nullptr;
  int32_t index_ = 0;
};

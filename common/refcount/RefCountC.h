// The reference-count base of the common library's shared objects.
//
// The count starts at 0: the first holder adds the first reference. At the
// last release the object deletes itself through its virtual destructor,
// so it is freed by the module whose code created it.
#pragma once

#include <atomic>
#include <cstdint>

class RefCountI {
 public:
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;

 protected:
  ~RefCountI() = default;
};

class RefCountC : public RefCountI {
 public:
  RefCountC() = default;
  RefCountC(const RefCountC&) = delete;
  RefCountC& operator=(const RefCountC&) = delete;

  // Inline: strings and other small shared objects take and drop
  // references all the time.
  int32_t AddRef() override {
    return std::atomic_ref<int32_t>(count_).fetch_add(1, std::memory_order_acq_rel) + 1;
  }
  int32_t Release() override {
    const int32_t left =
        std::atomic_ref<int32_t>(count_).fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  virtual ~RefCountC() = default;

  int32_t RefCount() const { return count_; }

 private:
  int32_t count_ = 0;
};

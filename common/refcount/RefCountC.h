// The reference-count base of the common library's shared objects.
//
// The count starts at 0: the first holder adds the first reference. At the
// last release the object deletes itself through its virtual destructor,
// so it is freed by the module whose code created it.
#pragma once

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

  int32_t AddRef() override;
  int32_t Release() override;
  virtual ~RefCountC() = default;

  int32_t RefCount() const { return count_; }

 private:
  int32_t count_ = 0;
};

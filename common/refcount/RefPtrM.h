// RefPtrM: the one smart pointer for reference-counted objects.
//
// It holds one counted reference to an object that has AddRef and Release
// (the common library's RefCountI, the COM-style interfaces). Copying adds
// a reference, moving hands it over, destruction releases it. Attach adopts
// a reference the caller already holds (a "new" result), Detach hands the
// held reference on to the caller, and Out lets a function that returns a
// new reference through a T** argument store it straight into the pointer.
// A raw pointer elsewhere in the code is a borrow, never a reference.
#pragma once

#include <cstddef>
#include <utility>

template <typename T>
class RefPtrM {
 public:
  RefPtrM() noexcept = default;
  RefPtrM(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
  // Adds a reference to object (when not null).
  explicit RefPtrM(T* object) noexcept : object_(object) { AddRefIfAny(); }
  RefPtrM(const RefPtrM& other) noexcept : object_(other.object_) { AddRefIfAny(); }
  RefPtrM(RefPtrM&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  // From a pointer to a derived class.
  template <typename U>
  RefPtrM(const RefPtrM<U>& other) noexcept  // NOLINT(google-explicit-constructor)
      : object_(other.Get()) {
    AddRefIfAny();
  }
  template <typename U>
  RefPtrM(RefPtrM<U>&& other) noexcept  // NOLINT(google-explicit-constructor)
      : object_(other.Detach()) {}
  ~RefPtrM() { ReleaseIfAny(); }

  RefPtrM& operator=(const RefPtrM& other) noexcept {
    // Taking the new reference first keeps self-assignment (and an object
    // that is only kept alive by the old reference) safe.
    RefPtrM(other).Swap(*this);
    return *this;
  }
  RefPtrM& operator=(RefPtrM&& other) noexcept {
    RefPtrM(std::move(other)).Swap(*this);
    return *this;
  }
  RefPtrM& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  // Releases the held reference and holds nothing.
  void Reset() noexcept { RefPtrM().Swap(*this); }
  // Releases the held reference and adopts object's reference without
  // adding one: the caller's reference now belongs to this pointer.
  void Attach(T* object) noexcept {
    T* old = object_;
    object_ = object;
    if (old != nullptr) old->Release();
  }
  // Hands the held reference to the caller, who must release it.
  [[nodiscard]] T* Detach() noexcept {
    T* object = object_;
    object_ = nullptr;
    return object;
  }
  // For a function that stores a new reference through a T** argument:
  // releases what is held and returns the slot to fill.
  [[nodiscard]] T** Out() noexcept {
    Reset();
    return &object_;
  }
  // The same for QueryInterface-style functions that take void**.
  [[nodiscard]] void** OutVoid() noexcept { return reinterpret_cast<void**>(Out()); }

  T* Get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  void Swap(RefPtrM& other) noexcept { std::swap(object_, other.object_); }

  friend bool operator==(const RefPtrM& a, const RefPtrM& b) noexcept {
    return a.object_ == b.object_;
  }
  friend bool operator==(const RefPtrM& a, std::nullptr_t) noexcept { return a.object_ == nullptr; }
  friend bool operator==(const RefPtrM& a, const T* b) noexcept { return a.object_ == b; }

 private:
  void AddRefIfAny() noexcept {
    if (object_ != nullptr) object_->AddRef();
  }
  void ReleaseIfAny() noexcept {
    if (object_ != nullptr) object_->Release();
  }

  T* object_ = nullptr;
};

// A pointer taking over a reference the caller already holds (a "new"
// result, or the one a list held on an element it no longer links),
// without adding one.
template <typename T>
[[nodiscard]] RefPtrM<T> AdoptRef(T* object) noexcept {
  RefPtrM<T> held;
  held.Attach(object);
  return held;
}

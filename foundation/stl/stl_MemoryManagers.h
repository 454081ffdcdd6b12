// Element policies of the stl_ containers.
//
// A container never decides by itself what its element words mean: it hands
// every word it copies to a memory manager's Copy and every word it drops to
// the manager's Free, and clones the manager when the container itself is
// copied. The pointer-copy manager, the default of every container, makes
// elements borrowed words that are never freed; the StringC manager makes
// them heap StringC objects that the container owns.
#pragma once

#include <cstdint>

// An element of a container: a pointer or a small number. The words were
// 32 bits wide where pointers were; on a 64-bit system a pointer needs the
// full pointer width, so the word is pointer-sized. Small numbers still fit.
using stl_WordT = uintptr_t;

// The slot order (destructor, Copy, Free, Clone) is shared by every
// deliverable that carries the container library.
class stl_ObjectMemoryManagerI {
 public:
  virtual ~stl_ObjectMemoryManagerI() = default;
  // The word to store for a copy of element.
  virtual stl_WordT Copy(stl_WordT element) = 0;
  // Gives up an element the container held.
  virtual void Free(stl_WordT element) = 0;
  // A new manager of the same kind (the caller owns it), or null when out of
  // memory.
  virtual stl_ObjectMemoryManagerI* Clone() const = 0;
};

class stl_PointerCopyMemoryManagerC : public stl_ObjectMemoryManagerI {
 public:
  stl_WordT Copy(stl_WordT element) override { return element; }
  void Free(stl_WordT) override {}
  stl_ObjectMemoryManagerI* Clone() const override;
};

// Elements are StringC* allocated with new; a copy is a new heap StringC that
// shares the text. A copy that cannot be allocated is null.
class stl_StringCMemoryManagerC : public stl_ObjectMemoryManagerI {
 public:
  stl_WordT Copy(stl_WordT element) override;
  void Free(stl_WordT element) override;
  stl_ObjectMemoryManagerI* Clone() const override;
};

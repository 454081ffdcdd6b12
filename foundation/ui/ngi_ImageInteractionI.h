// ngi_ImageInteractionI (kind 6): shows an image (a named image of a
// module). The base only keeps the current image reference; the graphical
// manager draws it.
//
// Operation order (shared with the upload library): destructor, GetKind,
// Reset, ReservedFirst, Show, Refresh, ReservedSecond, ReservedThird.
#pragma once

#include <cstdint>

#include "foundation/ui/ngi_InteractionI.h"

// An image reference: the image's name and the name of the module that
// holds it; either may be null. Both are copies.
class ngi_ImageSpecC {
 public:
  ngi_ImageSpecC(const char* imageName = nullptr, const char* moduleName = nullptr);
  ngi_ImageSpecC(const ngi_ImageSpecC& other);
  ngi_ImageSpecC& operator=(const ngi_ImageSpecC& other);
  ~ngi_ImageSpecC();

  const char* GetImageName() const { return imageName_; }
  const char* GetModuleName() const { return moduleName_; }

 private:
  char* imageName_;
  char* moduleName_;
};

class ngi_ImageInteractionI : public ngi_InteractionI {
 public:
  static constexpr int32_t kListCapacity = 10;

  ngi_ImageInteractionI();
  ngi_ImageInteractionI(const ngi_ImageInteractionI&) = delete;
  ngi_ImageInteractionI& operator=(const ngi_ImageInteractionI&) = delete;
  ~ngi_ImageInteractionI() override;

  int32_t GetKind() const override;
  // No current image, the image list emptied, index -1.
  virtual void Reset();
  virtual bool ReservedFirst();
  virtual void Show(bool show);
  virtual void Refresh();
  virtual bool ReservedSecond();
  virtual void ReservedThird(int32_t first, int32_t second);

  // Copies image and makes it current (null: no current image); index -1.
  void SetImage(const ngi_ImageSpecC* image);
  // Null when there is no current image.
  const ngi_ImageSpecC* GetImage() const { return current_; }
  int32_t GetImageCount() const { return count_; }
  int32_t GetCurrentIndex() const { return index_; }

 private:
  ngi_ImageSpecC* current_ = nullptr;
  ngi_ImageSpecC image_;
  ngi_ImageSpecC list_[kListCapacity];
  int32_t count_ = 0;
  int32_t index_ = -1;
  bool fresh_ = true;
};

// The base image interaction: the current image reference only.
#include "foundation/ui/ngi_ImageInteractionI.h"

#include "foundation/ui/ngi_OutputStringC.h"

ngi_ImageSpecC::ngi_ImageSpecC(const char* imageName, const char* moduleName)
    : imageName_(ngi_CopyText(imageName)), moduleName_(ngi_CopyText(moduleName)) {}

ngi_ImageSpecC::ngi_ImageSpecC(const ngi_ImageSpecC& other)
    : imageName_(ngi_CopyText(other.imageName_)), moduleName_(ngi_CopyText(other.moduleName_)) {}

ngi_ImageSpecC& ngi_ImageSpecC::operator=(const ngi_ImageSpecC& other) {
  if (this == &other) return *this;
  char* imageName = ngi_CopyText(other.imageName_);
  char* moduleName = ngi_CopyText(other.moduleName_);
  ngi_FreeText(imageName_);
  ngi_FreeText(moduleName_);
  imageName_ = imageName;
  moduleName_ = moduleName;
  return *this;
}

ngi_ImageSpecC::~ngi_ImageSpecC() {
  ngi_FreeText(imageName_);
  ngi_FreeText(moduleName_);
}

ngi_ImageInteractionI::ngi_ImageInteractionI() { ngi_ImageInteractionI::Reset(); }

ngi_ImageInteractionI::~ngi_ImageInteractionI() = default;

int32_t ngi_ImageInteractionI::GetKind() const { return kNgiImage; }

void ngi_ImageInteractionI::Reset() {
  fresh_ = true;
  current_ = nullptr;
  for (ngi_ImageSpecC& image : list_) image = ngi_ImageSpecC();
  count_ = 0;
  index_ = -1;
}

bool ngi_ImageInteractionI::ReservedFirst() { return true; }

void ngi_ImageInteractionI::Show(bool /*show*/) {}

void ngi_ImageInteractionI::Refresh() {}

bool ngi_ImageInteractionI::ReservedSecond() { return true; }

void ngi_ImageInteractionI::ReservedThird(int32_t /*first*/, int32_t /*second*/) {}

void ngi_ImageInteractionI::SetImage(const ngi_ImageSpecC* image) {
  if (image == nullptr) {
    current_ = nullptr;
  } else {
    image_ = *image;
    current_ = &image_;
  }
  index_ = -1;
}

// ngw_ImageInteractionC: the image interaction of the graphical manager.
// It shows its current image (the splash image, the logo, an
// application's picture) in a child window of the main window, the
// ngw_ImageDisplayImpC made when the image is shown and deleted when it is
// hidden; an image with a link text is a link: a tool tip shows the text
// and a click opens it, when it is a web address.
//
// Image names: "%name" is the program's bitmap resource name,
// "%name@library" that library's bitmap (read from the library's resource
// folder, never by loading the library), anything else a bitmap file. An
// image that cannot be loaded is logged and the program's "logo" shows
// instead.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/ui/ngi_ImageInteractionI.h"
#include "os/window/Gdi.h"
#include "os/window/WindowTypes.h"
#include "ui/ngw_MSWindowBaseC.h"

class ngw_GUIStateC;

// The largest picture the display draws; larger images are clipped.
constexpr int32_t kNgwImageMaxWidth = 115;
constexpr int32_t kNgwImageMaxHeight = 315;

class ngw_ImageDisplayImpC : public ngw_MSWindowBaseC {
 public:
  // placement: the main window's slot bits.
  ngw_ImageDisplayImpC(ngw_GUIStateC* state, uint32_t placement);
  // Leaves the main window, frees the bitmap and destroys the window.
  ~ngw_ImageDisplayImpC() override;

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;

  // The image to show (borrowed); it is loaded at the next Update.
  void SetImage(const ngi_ImageSpecC* image);
  // Loads a new image, makes and places the window, repaints.
  void Update();

  HWND GetWindow() const { return window_; }
  HWND GetToolTip() const { return toolTip_; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  // The name the bitmap was loaded by ("%logo" after a fallback); empty
  // when nothing is loaded.
  const std::string& GetLoadedName() const { return loadedName_; }

 private:
  void Load();
  // False with the system's error in *failure when it does not load.
  bool LoadByName(const char* name, uint32_t* failure);
  void Paint(HDC dc);
  void OpenLink();
  const char* LinkText() const;

  HWND window_ = nullptr;
  const ngi_ImageSpecC* image_ = nullptr;
  bool attached_ = false;
  RECT toolRect_{};
  int32_t width_ = 0;
  int32_t height_ = 0;
  HBITMAP bitmap_ = nullptr;
  // The picture as it is shown (the image clipped to the largest size, on
  // the button face), made at the first paint after the image or the face
  // changed: the window is painted again whenever its top-level window is
  // (an animation beside it: ten times a second).
  HBITMAP composed_ = nullptr;
  COLORREF composedFace_ = 0;
  bool mouseDown_ = false;
  bool opening_ = false;
  uint32_t placement_;
  HWND toolTip_ = nullptr;
  bool dirty_ = true;
  std::string loadedName_;
};

class ngw_ImageInteractionC : public ngi_ImageInteractionI {
 public:
  ngw_ImageInteractionC(ngw_GUIStateC* state, uint32_t placement);
  ~ngw_ImageInteractionC() override;

  // true: makes the display when there is none and shows the current
  // image; false: deletes the display.
  void Show(bool show) override;
  void Refresh() override;

  ngw_ImageDisplayImpC* GetDisplay() const { return display_; }

 private:
  ngw_ImageDisplayImpC* display_ = nullptr;
  ngw_GUIStateC* state_;
  uint32_t placement_;
};

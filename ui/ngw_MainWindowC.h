// ngw_MainWindowC: the agent's one top-level window. It has no controls of
// its own: five placement slots take child windows (images, heading and
// activity windows, the dialog or progress screen, the button bar), and
// the window sizes itself around them, keeping its top-right corner where
// it is. It shows another title while minimised, turns the close box into
// the Escape key, and removes the tray icons when the user logs off.
//
// Slots (the low bits of message 0x8001's lParam; the first present
// decides): 0x01 slot 0, 0x02 slot 1, 0x04 slot 2, 0x08 slot 3, 0x10 slot 4.
// Frames: 0x100 sunken, 0x200 raised (sunken wins).
#pragma once

#include <cstdint>
#include <string>

#include "os/window/WindowTypes.h"
#include "ui/ngw_MSWindowBaseC.h"

// Messages the main window takes from the other windows (SendMessageA).
constexpr uint32_t kNgwSetSlot = 0x8001;      // wParam child, lParam bits
constexpr uint32_t kNgwRemoveChild = 0x8002;  // wParam child
constexpr uint32_t kNgwDialogShown = 0x8004;  // wParam 1 or 0
// Sent to each child while laying out: lParam points to a SIZE holding the
// child's client size, which the child may replace with its preferred size.
constexpr uint32_t kNgwPreferredSize = 0x8005;
constexpr uint32_t kNgwSetTitles = 0x8006;  // lParam: const char* [2] or null

class ngw_MainWindowC : public ngw_MSWindowBaseC {
 public:
  static constexpr int kSlotCount = 5;

  // Registers the class once per process and creates the window hidden;
  // title null: "Tessvale". The GUI state learns the window.
  ngw_MainWindowC(ngw_GUIStateC* state, const char* title);
  // Hides, detaches and destroys the window.
  ~ngw_MainWindowC() override;

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override;

  void SetSlot(HWND child, uint32_t bits);
  void RemoveChild(HWND child);
  void Layout();
  // pair: {minimised title, normal title}.
  void SetTitles(const char* const* pair);

  HWND GetWindow() const { return window_; }
  HWND GetSlotChild(int slot) const { return slots_[slot].child; }
  // The slot's rectangle of the last layout (client coordinates).
  const RECT& GetSlotRect(int slot) const { return slotRects_[slot]; }
  bool IsDialogShown() const { return dialogShown_; }
  bool IsMinimised() const { return minimised_; }

 private:
  struct SlotT {
    HWND child = nullptr;
    uint32_t frame = 0;
  };
  void Paint(HWND window);

  HWND window_ = nullptr;
  SlotT slots_[kSlotCount];
  RECT slotRects_[kSlotCount];
  int savedSlot_ = -1;
  SlotT saved_;
  bool dialogShown_ = false;
  std::string keptTitle_;
  bool hasKeptTitle_ = false;
  bool minimised_ = false;
  HBRUSH brush_ = nullptr;
};

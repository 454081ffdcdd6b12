// ngi_ProgressInteractionI (kind 5): the progress screen: title, subtitle
// and text, a bar (minimum, maximum, position), a detail and a footer text,
// and two lists of up to ten status items (steps), each with a current item
// and a "done" mark. The base keeps all of it and shows nothing; the
// graphical manager overrides the operations that change its window.
//
// The operation order below (48 operations, destructor first, ItemsChanged
// last) is shared with the upload library and only ever appended to.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "foundation/ui/ngi_InteractionI.h"
#include "foundation/ui/ngi_OutputStringC.h"

class ngi_InteractionManagerI;
class ngi_StringManagerI;
class ngi_ImageSpecC;
class ngi_ProgressInteractionI;

using ngi_ProgressCallbackT = void (*)(ngi_ProgressInteractionI* interaction);

// One status item: its text, its key (the callers use the item's position)
// and its state (true for a step that succeeded).
class ngi_StatusItemC : public ngi_OutputStringC {
 public:
  ngi_StatusItemC(const ngi_OutputStringI* text, intptr_t key);

  intptr_t GetKey() const { return key_; }
  bool GetState() const { return state_; }
  void SetState(bool state) { state_ = state; }

 private:
  intptr_t key_;
  bool state_ = false;
};

class ngi_StatusItemListC {
 public:
  static constexpr int32_t kCapacity = 10;

  ngi_StatusItemListC() = default;
  ngi_StatusItemListC(const ngi_StatusItemListC&) = delete;
  ngi_StatusItemListC& operator=(const ngi_StatusItemListC&) = delete;
  ~ngi_StatusItemListC();

  // Appends a copy of text with key; false when the list is full or memory
  // runs out.
  bool Add(const ngi_OutputStringI* text, intptr_t key);
  // Deletes the items; no current item, no mark.
  void Clear();
  int32_t GetCount() const { return count_; }
  // Null outside 0 to count - 1.
  ngi_StatusItemC* GetItem(int32_t index) const;
  // The same for a list that may be null.
  static ngi_StatusItemC* GetItem(const ngi_StatusItemListC* list, int32_t index);
  int32_t GetCurrentIndex() const { return current_; }
  void SetCurrentIndex(int32_t index) { current_ = index; }
  ngi_StatusItemC* GetCurrentItem() const { return GetItem(current_); }
  bool GetMark() const { return mark_; }
  void SetMark(bool mark) { mark_ = mark; }

 private:
  ngi_StatusItemC* items_[kCapacity] = {};
  int32_t count_ = 0;
  int32_t current_ = -1;
  bool mark_ = false;
};

class ngi_ProgressInteractionI : public ngi_InteractionI {
 public:
  static constexpr int32_t kListCount = 2;

  // manager: the manager whose PumpMessages Update runs (borrowed; may be
  // null).
  explicit ngi_ProgressInteractionI(ngi_InteractionManagerI* manager = nullptr);
  ngi_ProgressInteractionI(const ngi_ProgressInteractionI&) = delete;
  ngi_ProgressInteractionI& operator=(const ngi_ProgressInteractionI&) = delete;

  ~ngi_ProgressInteractionI() override;
  int32_t GetKind() const override;
  // Title "<product name> <product version>" and a subtitle of the build
  // ("Unbranded Build" or "Build <number>", then a line feed, when the
  // build number is known) and the copyright, from the version strings.
  virtual void ShowBanner(ngi_StringManagerI* stringManager);
  // Minimum, maximum and position 0, no callback, and a detail text that
  // had text becomes " ".
  virtual void Reset();
  // Runs the manager's PumpMessages, when there is a manager.
  virtual void Update(bool repaint);
  virtual void InvokeCallback();
  virtual void SetText(const ngi_OutputStringI* text);
  // Also shows the title as the tray icon's tip ("Tessvale - <title>").
  virtual void SetTitle(const ngi_OutputStringI* title);
  virtual void SetSubtitle(const ngi_OutputStringI* subtitle);
  // Returns the previous mode.
  virtual int32_t SetMode(int32_t mode);
  virtual void SetMinimum(int64_t minimum);
  virtual void SetMaximum(int64_t maximum);
  // Clamped: above the maximum becomes the maximum, then below the minimum
  // becomes the minimum.
  virtual void SetPosition(int64_t position);
  virtual void SetPositionToMinimum();
  virtual void AdvancePosition(int64_t step);
  virtual void SetDetailText(const ngi_OutputStringI* text);
  virtual void SetFooterText(const ngi_OutputStringI* text);
  virtual void SetUserFlag(bool flag);
  virtual void Enable(bool enable);
  virtual void SetState(int32_t state);
  virtual void SetRateBase(int32_t first, int32_t second, int32_t third, int32_t fourth);
  virtual void SetCallback(ngi_ProgressCallbackT callback);
  virtual ngi_ProgressCallbackT GetCallback();
  // The list operations take list 0 or 1 and do nothing for another list
  // or while items are held (HoldItems).
  // Appends an item when the list has room, then ItemsChanged.
  virtual void AddItem(int32_t list, const ngi_OutputStringI* text, intptr_t key);
  // Makes the first item with key current (mark cleared); when key is not
  // the current index, Reset runs first. False when held or not found.
  virtual bool SelectItemByKey(int32_t list, intptr_t key);
  // Marks the current item done; false (and the mark cleared) without one.
  virtual bool MarkCurrentItem(int32_t list);
  virtual void SetCurrentItemState(int32_t list, bool state);
  virtual void ClearItems(int32_t list);
  // false holds the lists, true releases one hold.
  virtual void HoldItems(bool release);
  virtual void ShowProgressBar(bool show);
  virtual void SetImage(const ngi_ImageSpecC* image);
  virtual const ngi_OutputStringC* GetText() const;
  virtual const ngi_OutputStringC* GetTitle() const;
  virtual const ngi_OutputStringC* GetSubtitle() const;
  virtual int32_t GetMode() const;
  virtual int64_t GetMinimum() const;
  virtual int64_t GetMaximum() const;
  virtual int64_t GetPosition() const;
  virtual const ngi_OutputStringC* GetDetailText() const;
  virtual int32_t GetItemCount(int32_t list) const;
  // An absent item gives one shared empty string, never null.
  virtual const ngi_OutputStringC* GetItemText(int32_t list, int32_t index) const;
  virtual intptr_t GetItemKey(int32_t list, int32_t index) const;
  virtual bool GetItemState(int32_t list, int32_t index) const;
  virtual int32_t GetCurrentItemIndex(int32_t list) const;
  virtual bool GetCurrentItemMark(int32_t list) const;
  virtual const ngi_OutputStringC* GetFooterText() const;
  virtual bool GetUserFlag() const;
  // Told after every change of a list; the base does nothing.
  virtual void ItemsChanged(int32_t list);

  ngi_InteractionManagerI* GetManager() const { return manager_; }
  void SetManager(ngi_InteractionManagerI* manager) { manager_ = manager; }
  int32_t GetState() const { return state_; }
  int32_t GetRateValue(int32_t index) const { return index >= 0 && index < 4 ? rate_[index] : 0; }
  bool IsProgressBarShown() const { return showBar_; }
  bool AreItemsHeld() const { return held_ != 0; }

 protected:
  // The list, or null for a list number other than 0 and 1.
  ngi_StatusItemListC* List(int32_t list);
  const ngi_StatusItemListC* List(int32_t list) const;
  // The list when it may change now (a valid number and not held).
  ngi_StatusItemListC* ChangeableList(int32_t list);

 private:
  void ShowTitleAsTip();

  ngi_OutputStringC text_;
  ngi_OutputStringC title_;
  ngi_OutputStringC subtitle_;
  int32_t mode_ = 0;
  int64_t minimum_ = 0;
  int64_t maximum_ = 0;
  int64_t position_ = 0;
  ngi_OutputStringC detail_;
  ngi_StatusItemListC lists_[kListCount];
  int32_t held_ = 0;
  int32_t rate_[4] = {};
  ngi_OutputStringC footer_;
  bool userFlag_ = false;
  bool showBar_ = false;
  int32_t state_ = 0;
  ngi_ProgressCallbackT callback_ = nullptr;
  ngi_InteractionManagerI* manager_;
};

// Where ShowBanner reads the program's version strings (indexes of
// foundation/system/SystemInfoVersion.h). Tests install their own reader. Returns
// the previous reader; null restores the default.
using ngi_BrandingReaderT = StringC (*)(int32_t index);
ngi_BrandingReaderT ngi_SetBrandingReader(ngi_BrandingReaderT reader);

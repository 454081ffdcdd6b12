// The base progress interaction: keeps the screen's state for the
// graphical manager and for callers that read it back.
#include "foundation/ui/ngi_ProgressInteractionI.h"

#include <atomic>
#include <new>

#include "common/text/ArgListC.h"
#include "common/text/CStrings.h"
#include "foundation/system/SystemInfoVersion.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngi_StringManagerC.h"
#include "foundation/ui/ngi_TrayIconInteractionI.h"
#include "os/status/IgnoreStatus.h"

namespace {

// A tray tip holds at most 63 characters and its terminator.
constexpr int32_t kTipLength = 63;

std::atomic<ngi_BrandingReaderT> g_brandingReader{nullptr};

StringC ReadVersionString(int32_t index) {
  char* text = GetVersionInfoString(index);
  StringC value(text, "system-8");
  FreeCString(text);
  return value;
}

StringC ReadBranding(int32_t index) {
  const ngi_BrandingReaderT reader = g_brandingReader.load();
  return reader != nullptr ? reader(index) : ReadVersionString(index);
}

StringC BrandingOr(int32_t index, const char* fallback) {
  StringC value = ReadBranding(index);
  return value.IsEmpty() ? StringC(fallback, "ascii") : value;
}

const ngi_OutputStringC& EmptyItemText() {
  static const ngi_OutputStringC empty;
  return empty;
}

}  // namespace

ngi_BrandingReaderT ngi_SetBrandingReader(ngi_BrandingReaderT reader) {
  return g_brandingReader.exchange(reader);
}

// ---- status items

ngi_StatusItemC::ngi_StatusItemC(const ngi_OutputStringI* text, intptr_t key) : key_(key) {
  Assign(text);
}

ngi_StatusItemListC::~ngi_StatusItemListC() { Clear(); }

bool ngi_StatusItemListC::Add(const ngi_OutputStringI* text, intptr_t key) {
  if (count_ >= kCapacity) return false;
  ngi_StatusItemC* item = new (std::nothrow) ngi_StatusItemC(text, key);
  if (item == nullptr) return false;
  items_[count_++] = item;
  return true;
}

void ngi_StatusItemListC::Clear() {
  for (int32_t i = 0; i < count_; ++i) {
    delete items_[i];
    items_[i] = nullptr;
  }
  count_ = 0;
  current_ = -1;
  mark_ = false;
}

ngi_StatusItemC* ngi_StatusItemListC::GetItem(int32_t index) const {
  return index >= 0 && index < count_ ? items_[index] : nullptr;
}

ngi_StatusItemC* ngi_StatusItemListC::GetItem(const ngi_StatusItemListC* list, int32_t index) {
  return list != nullptr ? list->GetItem(index) : nullptr;
}

// ---- the interaction

ngi_ProgressInteractionI::ngi_ProgressInteractionI(ngi_InteractionManagerI* manager)
    : manager_(manager) {
  ngi_ProgressInteractionI::Reset();
}

ngi_ProgressInteractionI::~ngi_ProgressInteractionI() {
  for (ngi_StatusItemListC& list : lists_) list.Clear();
}

int32_t ngi_ProgressInteractionI::GetKind() const { return kNgiProgress; }

void ngi_ProgressInteractionI::ShowBanner(ngi_StringManagerI* stringManager) {
  // Without a string manager the texts are still built, as plain formats.
  ngi_StringManagerC plain;
  ngi_StringManagerI* builder = stringManager != nullptr ? stringManager : &plain;

  const StringC name = BrandingOr(kVersionProductName, "Quillmark");
  const StringC version = BrandingOr(kVersionProductVersion, "11.4");
  const std::string nameText = name.ToStdString();
  const std::string versionText = version.ToStdString();
  ngi_OutputStringC title;
  ngi_FormatSetMessage(builder, &title, nullptr, 0, 0, "%s %s", nameText.c_str(),
                       versionText.c_str());
  SetTitle(&title);

  const StringC build = ReadBranding(kVersionBuildNumber);
  const StringC copyright = BrandingOr(kVersionLegalCopyright, BuiltInNoticeText());
  const std::string copyrightText = copyright.ToStdString();
  ngi_OutputStringC subtitle;
  if (build.IsEmpty()) {
    ngi_FormatSetMessage(builder, &subtitle, nullptr, 0, 0, "%s", copyrightText.c_str());
  } else {
    const std::string buildText = build.ToStdString();
    if (buildText.rfind("Unbranded", 0) == 0) {
      ngi_FormatSetMessage(builder, &subtitle, nullptr, 0, 0, "Unbranded Build\n%s",
                           copyrightText.c_str());
    } else {
      ngi_FormatSetMessage(builder, &subtitle, nullptr, 0, 0, "Build %s\n%s", buildText.c_str(),
                           copyrightText.c_str());
    }
  }
  SetSubtitle(&subtitle);
}

void ngi_ProgressInteractionI::Reset() {
  minimum_ = 0;
  maximum_ = 0;
  position_ = 0;
  callback_ = nullptr;
  if (detail_.HasText()) detail_.SetText(" ");
}

void ngi_ProgressInteractionI::Update(bool /*repaint*/) {
  if (manager_ != nullptr) IgnoreStatus(manager_->PumpMessages(), "pumping always returns 0");
}

void ngi_ProgressInteractionI::InvokeCallback() {
  if (callback_ != nullptr) callback_(this);
}

void ngi_ProgressInteractionI::SetText(const ngi_OutputStringI* text) { text_.Assign(text); }

void ngi_ProgressInteractionI::SetTitle(const ngi_OutputStringI* title) {
  title_.Assign(title);
  ShowTitleAsTip();
}

void ngi_ProgressInteractionI::ShowTitleAsTip() {
  if (manager_ == nullptr || !title_.HasText()) return;
  ngi_InteractionI* interaction = manager_->GetInteraction(kNgiTrayIcon);
  if (interaction == nullptr) return;
  if (interaction->GetKind() == kNgiTrayIcon) {
    StringC tip = StringC::Format(StringC("Tessvale - %s", "ascii"), Args(title_.GetString()));
    if (tip.Length() > kTipLength) tip = tip.Left(kTipLength);
    static_cast<ngi_TrayIconInteractionI*>(interaction)->SetTip(tip, 1);
  }
  manager_->ReleaseInteraction(interaction);
}

void ngi_ProgressInteractionI::SetSubtitle(const ngi_OutputStringI* subtitle) {
  subtitle_.Assign(subtitle);
}

int32_t ngi_ProgressInteractionI::SetMode(int32_t mode) {
  const int32_t previous = mode_;
  mode_ = mode;
  return previous;
}

void ngi_ProgressInteractionI::SetMinimum(int64_t minimum) { minimum_ = minimum; }

void ngi_ProgressInteractionI::SetMaximum(int64_t maximum) { maximum_ = maximum; }

void ngi_ProgressInteractionI::SetPosition(int64_t position) {
  if (position > maximum_) position = maximum_;
  if (position < minimum_) position = minimum_;
  position_ = position;
}

void ngi_ProgressInteractionI::SetPositionToMinimum() { SetPosition(minimum_); }

void ngi_ProgressInteractionI::AdvancePosition(int64_t step) {
  // Wrapping arithmetic: an overflowing step lands somewhere that
  // SetPosition clamps, rather than being undefined.
  SetPosition(static_cast<int64_t>(static_cast<uint64_t>(position_) + static_cast<uint64_t>(step)));
}

void ngi_ProgressInteractionI::SetDetailText(const ngi_OutputStringI* text) {
  detail_.Assign(text);
}

void ngi_ProgressInteractionI::SetFooterText(const ngi_OutputStringI* text) {
  footer_.Assign(text);
}

void ngi_ProgressInteractionI::SetUserFlag(bool flag) { userFlag_ = flag; }

void ngi_ProgressInteractionI::Enable(bool /*enable*/) {}

void ngi_ProgressInteractionI::SetState(int32_t state) { state_ = state; }

void ngi_ProgressInteractionI::SetRateBase(int32_t first, int32_t second, int32_t third,
                                           int32_t fourth) {
  rate_[0] = first;
  rate_[1] = second;
  rate_[2] = third;
  rate_[3] = fourth;
}

void ngi_ProgressInteractionI::SetCallback(ngi_ProgressCallbackT callback) { callback_ = callback; }

ngi_ProgressCallbackT ngi_ProgressInteractionI::GetCallback() { return callback_; }

ngi_StatusItemListC* ngi_ProgressInteractionI::List(int32_t list) {
  return list >= 0 && list < kListCount ? &lists_[list] : nullptr;
}

const ngi_StatusItemListC* ngi_ProgressInteractionI::List(int32_t list) const {
  return list >= 0 && list < kListCount ? &lists_[list] : nullptr;
}

ngi_StatusItemListC* ngi_ProgressInteractionI::ChangeableList(int32_t list) {
  return held_ == 0 ? List(list) : nullptr;
}

void ngi_ProgressInteractionI::AddItem(int32_t list, const ngi_OutputStringI* text, intptr_t key) {
  ngi_StatusItemListC* items = ChangeableList(list);
  if (items == nullptr) return;
  items->Add(text, key);
  ItemsChanged(list);
}

bool ngi_ProgressInteractionI::SelectItemByKey(int32_t list, intptr_t key) {
  ngi_StatusItemListC* items = ChangeableList(list);
  if (items == nullptr) return false;
  // Callers key items by position, so another key means another step, whose
  // bar starts afresh.
  if (key != items->GetCurrentIndex()) Reset();
  for (int32_t i = 0; i < items->GetCount(); ++i) {
    if (items->GetItem(i)->GetKey() == key) {
      items->SetCurrentIndex(i);
      items->SetMark(false);
      ItemsChanged(list);
      return true;
    }
  }
  return false;
}

bool ngi_ProgressInteractionI::MarkCurrentItem(int32_t list) {
  ngi_StatusItemListC* items = ChangeableList(list);
  if (items == nullptr) return false;
  const bool marked = items->GetCurrentItem() != nullptr;
  items->SetMark(marked);
  ItemsChanged(list);
  return marked;
}

void ngi_ProgressInteractionI::SetCurrentItemState(int32_t list, bool state) {
  ngi_StatusItemListC* items = ChangeableList(list);
  if (items == nullptr) return;
  if (ngi_StatusItemC* item = items->GetCurrentItem(); item != nullptr) item->SetState(state);
  ItemsChanged(list);
}

void ngi_ProgressInteractionI::ClearItems(int32_t list) {
  ngi_StatusItemListC* items = ChangeableList(list);
  if (items == nullptr) return;
  items->Clear();
  ItemsChanged(list);
}

void ngi_ProgressInteractionI::HoldItems(bool release) { held_ += release ? -1 : 1; }

void ngi_ProgressInteractionI::ShowProgressBar(bool show) { showBar_ = show; }

void ngi_ProgressInteractionI::SetImage(const ngi_ImageSpecC* /*image*/) {}

const ngi_OutputStringC* ngi_ProgressInteractionI::GetText() const { return &text_; }

const ngi_OutputStringC* ngi_ProgressInteractionI::GetTitle() const { return &title_; }

const ngi_OutputStringC* ngi_ProgressInteractionI::GetSubtitle() const { return &subtitle_; }

int32_t ngi_ProgressInteractionI::GetMode() const { return mode_; }

int64_t ngi_ProgressInteractionI::GetMinimum() const { return minimum_; }

int64_t ngi_ProgressInteractionI::GetMaximum() const { return maximum_; }

int64_t ngi_ProgressInteractionI::GetPosition() const { return position_; }

const ngi_OutputStringC* ngi_ProgressInteractionI::GetDetailText() const { return &detail_; }

int32_t ngi_ProgressInteractionI::GetItemCount(int32_t list) const {
  const ngi_StatusItemListC* items = List(list);
  return items != nullptr ? items->GetCount() : 0;
}

const ngi_OutputStringC* ngi_ProgressInteractionI::GetItemText(int32_t list, int32_t index) const {
  const ngi_StatusItemC* item = ngi_StatusItemListC::GetItem(List(list), index);
  return item != nullptr ? item : &EmptyItemText();
}

intptr_t ngi_ProgressInteractionI::GetItemKey(int32_t list, int32_t index) const {
  const ngi_StatusItemC* item = ngi_StatusItemListC::GetItem(List(list), index);
  return item != nullptr ? item->GetKey() : 0;
}

bool ngi_ProgressInteractionI::GetItemState(int32_t list, int32_t index) const {
  const ngi_StatusItemC* item = ngi_StatusItemListC::GetItem(List(list), index);
  return item != nullptr && item->GetState();
}

int32_t ngi_ProgressInteractionI::GetCurrentItemIndex(int32_t list) const {
  const ngi_StatusItemListC* items = List(list);
  return items != nullptr ? items->GetCurrentIndex() : -1;
}

bool ngi_ProgressInteractionI::GetCurrentItemMark(int32_t list) const {
  const ngi_StatusItemListC* items = List(list);
  return items != nullptr && items->GetMark();
}

const ngi_OutputStringC* ngi_ProgressInteractionI::GetFooterText() const { return &footer_; }

bool ngi_ProgressInteractionI::GetUserFlag() const { return userFlag_; }

void ngi_ProgressInteractionI::ItemsChanged(int32_t /*list*/) {}

// The table dialogs' list view.
#include "ui/ngw_TableList.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "foundation/ui/ngi_QueryTableC.h"
#include "os/window/Controls.h"
#include "os/window/Window.h"

namespace {

// The list's style: child, visible, border, tab stop, both scroll bars,
// no sorting header, single selection, report view.
constexpr uint32_t kListStyle = 0x50B18005;

}  // namespace

// The handle returned is null when the list could not be created, and the other functions here
// then get no list to work on. The list is a child window of the dialog, so destroying the dialog
// destroys it too.
HWND ngw_MakeTableList(HWND dialog, HINSTANCE instance, HFONT font, const ngi_QueryTableC& table,
                       const RECT& place) {
  // A table without headers adds LVS_NOCOLUMNHEADER (0x4000), giving 0x50B1C005. ngw_FillTableList
  // still inserts its columns, since they carry the widths.
  const uint32_t style = kListStyle | (table.HasColumnHeaders() ? 0 : LVS_NOCOLUMNHEADER);
  HWND list =
      CreateWindowExA(0, WC_LISTVIEWA, "", style, place.left, place.top, place.right - place.left,
                      place.bottom - place.top, dialog, nullptr, instance, nullptr);
  if (list == nullptr) return nullptr;
  if (table.HasCheckColumn()) {
    (void)SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                       LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  }
  (void)SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  return list;
}

// The columns go in before the rows. Each row keeps the table's address in lParam and no texts of
// its own, so the table must live as long as the list can ask for texts, or until
// ngw_CopyTableTexts has run.
void ngw_FillTableList(HWND list, ngi_QueryTableC* table) {
  if (list == nullptr || table == nullptr) return;
  for (int32_t c = 0; c < table->GetColumnCount(); ++c) {
    LVCOLUMNA column;
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = static_cast<int32_t>(table->GetColumnWidth(c));
    const char* header = table->HasColumnHeaders() ? table->GetColumnHeader(c) : "";
    // A null header becomes an empty string. The cast only drops const for the structure's field;
    // the insertion reads the text and does not write to it.
    column.pszText = const_cast<char*>(header != nullptr ? header : "");
    column.iSubItem = c;
    (void)SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c),
                       reinterpret_cast<LPARAM>(&column));
  }
  (void)SendMessageA(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(table->GetRowCount()), 0);
  for (int32_t row = 0; row < table->GetRowCount(); ++row) {
    LVITEMA item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    // No text is stored here. The list asks its parent for it with LVN_GETDISPINFOA when it draws
    // the cell, and ngw_TableCellText gives the answer.
    item.pszText = LPSTR_TEXTCALLBACKA;
    item.lParam = reinterpret_cast<LPARAM>(table);
    if (table->HasCheckColumn()) {
      const char* first = table->GetCell(row, 0);
      // State image 0 shows no box, 1 an empty one and 2 a ticked one. The macro shifts the number
      // into the state bits, so "True" gives 0x2000 and "False" 0x1000; case does not matter, and
      // a null cell keeps 0.
      uint32_t image = 0;
      if (first != nullptr && strcasecmp(first, "False") == 0) image = 1;
      if (first != nullptr && strcasecmp(first, "True") == 0) image = 2;
      // Given with the row, so no change notification refuses it.
      item.mask |= LVIF_STATE;
      item.state = INDEXTOSTATEIMAGEMASK(image);
      item.stateMask = LVIS_STATEIMAGEMASK;
    }
    (void)SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
}

void ngw_TableCellText(const ngi_QueryTableC& table, NMLVDISPINFOA* info, bool blankFirst) {
  // Nothing is written unless the list asks for text and offers a buffer. The test for a positive
  // size also keeps the subtraction of 1 below from wrapping round.
  if ((info->item.mask & LVIF_TEXT) == 0 || info->item.pszText == nullptr ||
      info->item.cchTextMax <= 0) {
    return;
  }
  const char* cell = blankFirst && info->item.iSubItem == 0
                         ? ""
                         : table.GetCell(info->item.iItem, info->item.iSubItem);
  if (cell == nullptr) cell = "";
  // One byte is kept back for the NUL: with cchTextMax 4, "Hello" is cut to "Hel".
  const size_t length = std::min(std::strlen(cell), static_cast<size_t>(info->item.cchTextMax) - 1);
  std::memcpy(info->item.pszText, cell, length);
  info->item.pszText[length] = '\0';
}

void ngw_CopyTableTexts(HWND list, const ngi_QueryTableC& table, bool blankFirst) {
  // The smaller of the two counts is used, so neither a row the table lacks nor one the list
  // failed to insert is touched.
  const int32_t rows = std::min(table.GetRowCount(),
                                static_cast<int32_t>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)));
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t column = 0; column < table.GetColumnCount(); ++column) {
      const char* cell = blankFirst && column == 0 ? "" : table.GetCell(row, column);
      LVITEMA item;
      item.iSubItem = column;
      item.pszText = const_cast<char*>(cell != nullptr ? cell : "");
      (void)SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row),
                         reinterpret_cast<LPARAM>(&item));
    }
  }
}

int32_t ngw_RowUnderCursor(HWND list) {
  // The pointer's position is read now, in screen coordinates, and turned into the list's own,
  // which LVM_HITTEST expects. It may differ from where the pointer was when the message being
  // handled was sent.
  LVHITTESTINFO hit;
  (void)GetCursorPos(&hit.pt);
  (void)ScreenToClient(list, &hit.pt);
  return static_cast<int32_t>(SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
}

int32_t ngw_SelectedRow(HWND list) {
  // Starting from -1 puts the search before row 0, so the first row is examined as well.
  return static_cast<int32_t>(
      SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

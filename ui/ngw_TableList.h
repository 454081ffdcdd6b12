// The list view of the table dialogs: made in report view with one column
// a table column, its rows' texts asked of the table only for the rows
// shown, and check boxes for a table with a check column.
#pragma once

#include <cstdint>

#include "os/window/WindowTypes.h"

class ngi_QueryTableC;
struct NMLVDISPINFOA;

// A list for table in dialog at the rectangle (dialog client coordinates):
// single selection, report view, no column header when the table has no
// headers, check boxes and full-row selection with a check column; the
// font given.
HWND ngw_MakeTableList(HWND dialog, HINSTANCE instance, HFONT font, const ngi_QueryTableC& table,
                       const RECT& place);
// The columns (header texts, widths) and one callback row a table row;
// with a check column a row shows no check box (column 0 "True": checked,
// "False": unchecked, any other text: none).
void ngw_FillTableList(HWND list, ngi_QueryTableC* table);
// Answers LVN_GETDISPINFOA from the table; blankFirst leaves column 0
// empty (the check box shows it).
void ngw_TableCellText(const ngi_QueryTableC& table, NMLVDISPINFOA* info, bool blankFirst);
// Replaces the callback texts by copies of the table's, so the list no
// longer needs the table.
void ngw_CopyTableTexts(HWND list, const ngi_QueryTableC& table, bool blankFirst);
// The row under the mouse pointer (-1 for none).
int32_t ngw_RowUnderCursor(HWND list);
// The first selected row (-1 for none).
int32_t ngw_SelectedRow(HWND list);

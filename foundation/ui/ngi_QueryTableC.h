// ngi_QueryTableC: the table that table questions show. Rows of texts in a
// fixed number of columns, optional column headers and widths, a number of
// trailing rows that cannot be selected (totals, notes), and optionally a
// check column: column 0 then holds "True" or "False" and the window shows
// it as a check box that writes its state back into the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ngi_QueryTableC {
 public:
  // columns below 0 count as 0.
  ngi_QueryTableC(int32_t columns, bool hasColumnHeaders, bool hasCheckColumn);

  int32_t GetColumnCount() const { return static_cast<int32_t>(headers_.size()); }
  int32_t GetRowCount() const { return static_cast<int32_t>(rows_.size()); }
  // Appends an empty row; its index, or -1 when memory runs out.
  int32_t AddRow();
  // Replaces one cell's text (null counts as empty); false outside the
  // table or when memory runs out.
  bool SetCell(int32_t row, int32_t column, const char* text);
  // The cell's text; null outside the table.
  const char* GetCell(int32_t row, int32_t column) const;
  // Rows minus the trailing rows that cannot be selected, never below 0.
  int32_t GetSelectableRowCount() const;
  void SetNonSelectableRowCount(int32_t count) { nonSelectable_ = count < 0 ? 0 : count; }
  bool HasColumnHeaders() const { return hasColumnHeaders_; }
  bool HasCheckColumn() const { return hasCheckColumn_; }
  bool SetColumnHeader(int32_t column, const char* text);
  // Null outside the table.
  const char* GetColumnHeader(int32_t column) const;
  bool SetColumnWidth(int32_t column, float width);
  // 0 outside the table.
  float GetColumnWidth(int32_t column) const;

 private:
  bool InColumns(int32_t column) const { return column >= 0 && column < GetColumnCount(); }

  bool hasColumnHeaders_;
  std::vector<std::string> headers_;
  std::vector<float> widths_;
  std::vector<std::vector<std::string>> rows_;
  int32_t nonSelectable_ = 0;
  bool hasCheckColumn_;
};

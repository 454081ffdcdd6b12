// The table of table questions. Growth may fail for lack of memory; that is
// reported as a false result, never as an exception.
#include "foundation/ui/ngi_QueryTableC.h"

#include <new>

ngi_QueryTableC::ngi_QueryTableC(int32_t columns, bool hasColumnHeaders, bool hasCheckColumn)
    : hasColumnHeaders_(hasColumnHeaders), hasCheckColumn_(hasCheckColumn) {
  try {
    const size_t count = columns > 0 ? static_cast<size_t>(columns) : 0;
    headers_.resize(count);
    widths_.resize(count, 0.0f);
  } catch (const std::exception&) {
    headers_.clear();
    widths_.clear();
  }
}

int32_t ngi_QueryTableC::AddRow() {
  try {
    rows_.emplace_back(headers_.size());
  } catch (const std::exception&) {
    return -1;
  }
  return GetRowCount() - 1;
}

bool ngi_QueryTableC::SetCell(int32_t row, int32_t column, const char* text) {
  if (row < 0 || row >= GetRowCount() || !InColumns(column)) return false;
  try {
    rows_[static_cast<size_t>(row)][static_cast<size_t>(column)] = text != nullptr ? text : "";
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

const char* ngi_QueryTableC::GetCell(int32_t row, int32_t column) const {
  if (row < 0 || row >= GetRowCount() || !InColumns(column)) return nullptr;
  return rows_[static_cast<size_t>(row)][static_cast<size_t>(column)].c_str();
}

int32_t ngi_QueryTableC::GetSelectableRowCount() const {
  const int32_t count = GetRowCount() - nonSelectable_;
  return count > 0 ? count : 0;
}

bool ngi_QueryTableC::SetColumnHeader(int32_t column, const char* text) {
  if (!InColumns(column)) return false;
  try {
    headers_[static_cast<size_t>(column)] = text != nullptr ? text : "";
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

const char* ngi_QueryTableC::GetColumnHeader(int32_t column) const {
  return InColumns(column) ? headers_[static_cast<size_t>(column)].c_str() : nullptr;
}

bool ngi_QueryTableC::SetColumnWidth(int32_t column, float width) {
  if (!InColumns(column)) return false;
  widths_[static_cast<size_t>(column)] = width;
  return true;
}

float ngi_QueryTableC::GetColumnWidth(int32_t column) const {
  return InColumns(column) ? widths_[static_cast<size_t>(column)] : 0.0f;
}

// Reads the fields of a row: the cell in the field's column, as text, cleaned.
// The sheet and the column map must outlive the reader.
#pragma once

#include "fieldcatalogue.h"
#include "messagelist.h"
#include "regionalsettings.h"
#include "sheet.h"

#include <optional>

namespace dn {

class CellReader {
public:
    CellReader(const Sheet &sheet, const ColumnMap &columns, const RegionalSettings &regional)
        : m_sheet(sheet), m_columns(columns), m_regional(regional) {}

    // The cleaned text of (row, column of `field`); empty when the field has
    // no column or the cell has no text form (an error value, a row past the
    // sheet's end). Never throws. Safe to call from several threads, each
    // with its own message list.
    QString readCell(int row, int field, MessageList &messages) const;

    // The value of a plain number cell (not formatted as a date or
    // currency) in the field's column, or nothing for any other cell. Lets a
    // price skip the round trip through its text where that cannot change
    // the result.
    std::optional<double> plainNumber(int row, int field) const;

    // The last row of the unbroken run of rows, from row 1, whose cell in the
    // column of field 1 reads as non-empty text; 0 when field 1 has no column.
    int lastDataRow(MessageList &messages) const;

    const Sheet &sheet() const { return m_sheet; }
    const ColumnMap &columns() const { return m_columns; }
    const RegionalSettings &regional() const { return m_regional; }

private:
    const Sheet &m_sheet;
    const ColumnMap &m_columns;
    RegionalSettings m_regional;
};

} // namespace dn

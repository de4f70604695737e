// Reads the fields of a row: the cell in the field's column, as text, cleaned.
// The sheet and the column map must outlive the reader.
#pragma once

#include "mapping/fieldcatalogue.h"
#include "text/messagelist.h"
#include "text/regionalsettings.h"
#include "text/numbers.h"
#include "workbook/rowbatch.h"
#include "workbook/sheet.h"

#include <QStringView>

namespace dn {

// Room for the text readView() returns when it is neither the sheet's nor
// the cell's own: a number's digits or a cleaned text. Reused from cell to
// cell; a view into it lasts until the next read with it.
struct CellScratch {
    QString text;
    char16_t digits[kGeneralFormatChars];
};

class CellReader {
public:
    CellReader(const Sheet &sheet, const ColumnMap &columns, const RegionalSettings &regional)
        : m_sheet(sheet), m_batch(dynamic_cast<const RowBatch *>(&sheet)), m_columns(columns),
          m_regional(regional)
    {
    }

    // The cleaned text of (row, column of `field`); empty when the field has
    // no column, the row lies past the sheet's end, or the cell has no text
    // form (an error value, no valid number: in a field of prices, discounts
    // or quantities a message line then names the row and cell). Never
    // throws. Safe to call from several threads, each
    // with its own message list.
    QString readCell(int row, int field, MessageList &messages) const;

    // The two halves of readCell, for a caller that looks at the value
    // first: the raw value (Empty for a field without column or a row past
    // the sheet), and the cleaned text of that value.
    CellValue cellValue(int row, int field) const;
    QString cleanText(const CellValue &value, int row, int field, MessageList &messages) const;

    // The text readCell reads, with the same messages, as a view: of the
    // sheet's storage, or of `scratch` (valid until its next use), for a
    // caller that only copies it on.
    QStringView readView(int row, int field, MessageList &messages, CellScratch &scratch) const;

    // What a reader of numbers needs to know of the cell first: whether it
    // is empty (its text is empty, read without a message) or a finite
    // number in the general format (its text is formatGeneral of `value`,
    // read without a message), or anything else.
    enum class NumberCell { Empty, General, Other };
    NumberCell numberCell(int row, int field, double &value) const;

    // The last row of the unbroken run of rows, from row 1, whose cell in the
    // column of field 1 reads as non-empty text; 0 when field 1 has no column.
    int lastDataRow(MessageList &messages) const;

    const Sheet &sheet() const { return m_sheet; }
    const ColumnMap &columns() const { return m_columns; }
    const RegionalSettings &regional() const { return m_regional; }

private:
    // The cell from a batch of rows without building its value; false when
    // the cell must be read through cellValue().
    bool peek(int row, int field, CellView &out) const
    {
        return m_batch && m_batch->peek(row, m_columns.at(field), out);
    }

    const Sheet &m_sheet;
    // The sheet when it is a batch of rows, whose cells read cheaper.
    const RowBatch *m_batch;
    const ColumnMap &m_columns;
    RegionalSettings m_regional;
};

} // namespace dn

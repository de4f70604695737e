#include "convert/cellreader.h"

#include "workbook/celltext.h"
#include "text/cleaning.h"
#include "base/errors.h"
#include "text/numbers.h"

#include <cmath>

namespace dn {

CellValue CellReader::cellValue(int row, int field) const
{
    const int column = m_columns.at(field);
    if (column <= 0 || row > Sheet::kMaxRows)
        return CellValue();
    return m_sheet.cell(row, column);
}

QString CellReader::cleanText(const CellValue &value, int row, int field, MessageList &messages) const
{
    switch (value.type) {
    case CellType::Empty:
    case CellType::Error:
        return QString();
    case CellType::Text:
        return cleanCellText(value.text, messages);
    case CellType::Number:
        // The general format never writes what cleaning changes.
        if (value.format == NumberFormatKind::General && std::isfinite(value.number))
            return formatGeneral(value.number, m_regional.decimalSeparator);
        break;
    case CellType::Boolean:
        break;
    }
    QString raw;
    try {
        raw = cellText(value, m_regional, m_sheet.fileName(), row, m_columns.at(field));
    } catch (const Error &) {
        return QString();
    }
    return cleanCellText(raw, messages);
}

QString CellReader::readCell(int row, int field, MessageList &messages) const
{
    return cleanText(cellValue(row, field), row, field, messages);
}

int CellReader::lastDataRow(MessageList &messages) const
{
    int n = 0;
    do {
        ++n;
    } while (n <= Sheet::kMaxRows && !readCell(n, ArtikelNrField, messages).isEmpty());
    return n - 1;
}

} // namespace dn

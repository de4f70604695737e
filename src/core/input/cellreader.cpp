/*
 * Turns the cell under a field's column into cleaned text. readCell maps the field through the
 * ColumnMap and gives empty text for a missing column, for a row past Sheet::kMaxRows, and for an
 * empty or error cell. It formats plain numbers directly and otherwise renders the cell with
 * cellText before cleaning it. lastDataRow probes the article-number column row by row with
 * readCell.
 */
#include "cellreader.h"

#include "celltext.h"
#include "cleaning.h"
#include "errors.h"
#include "numbers.h"

#include <cmath>

namespace dn {

QString CellReader::readCell(int row, int field, MessageList &messages) const
{
    const int column = m_columns.at(field);
    if (column <= 0)
        return QString();
    if (row > Sheet::kMaxRows)
        return QString();
    CellValue value = m_sheet.cell(row, column);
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
    default:
        break;
    }
    QString raw;
    try {
        raw = cellText(value, m_regional, m_sheet.fileName(), row, column);
    } catch (const Error &) {
        // A cell whose text cannot be produced reads as empty, and this is what keeps readCell
        // from throwing.
        return QString();
    }
    return cleanCellText(raw, messages);
}

std::optional<double> CellReader::plainNumber(int row, int field) const
{
    const int column = m_columns.at(field);
    if (column <= 0 || row > Sheet::kMaxRows)
        return std::nullopt;
    const CellValue value = m_sheet.cell(row, column);
    if (value.type != CellType::Number || value.format != NumberFormatKind::General)
        return std::nullopt;
    return value.number;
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

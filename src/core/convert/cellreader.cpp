#include "convert/cellreader.h"

#include "workbook/celltext.h"
#include "text/cleaning.h"
#include "base/errors.h"
#include "text/numbers.h"

#include <cmath>

namespace dn {

namespace {

// Fields whose cells hold prices, discounts or quantities.
bool holdsNumber(int field)
{
    return field == ListenpreisField || field == KundenpreisField || field == VerpackungseinheitField ||
           field == RabattField || field >= Staffelmenge1Field;
}

} // namespace

CellValue CellReader::cellValue(int row, int field) const
{
    const int column = m_columns.at(field);
    if (column <= 0 || row > Sheet::kMaxRows)
        return CellValue();
    return m_sheet.cell(row, column);
}

QString CellReader::cleanText(const CellValue &value, int row, int field, MessageList &messages) const
{
    // A price or number with no text form becomes empty, never silently:
    // the row is named. (Other fields take such a value as empty, as ever.)
    const auto unusable = [&](const QString &what) {
        if (holdsNumber(field))
            messages.append(QStringLiteral("Error Zeile %1, Zelle %2: %3, Wert bleibt leer")
                            .arg(row)
                            .arg(cellName(row, m_columns.at(field)), what));
        return QString();
    };
    switch (value.type) {
    case CellType::Empty:
        return QString();
    case CellType::Error:
        return unusable(QStringLiteral("Fehlerwert ") + value.text);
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
        return unusable(value.type == CellType::Number && !std::isfinite(value.number)
                            ? QStringLiteral("keine gültige Zahl")
                            : QStringLiteral("Zahl außerhalb des darstellbaren Bereichs"));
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

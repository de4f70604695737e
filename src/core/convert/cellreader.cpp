/*
 * Reads the sheet cell for one article field of a row as cleaned text. readView and readCell first
 * try the cheap view that peek gives and fall back to cellValue and cleanText. cleanText formats
 * general-format numbers directly and sends other values through cellText, which honours the
 * regional settings. numberCell only classifies a cell, and lastDataRow finds where the article
 * rows end.
 */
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
    // Every field index from Staffelmenge1Field upward counts as numeric.
    return field == ListenpreisField || field == KundenpreisField || field == VerpackungseinheitField ||
           field == RabattField || field >= Staffelmenge1Field;
}

// A number written in the general format: its text is formatGeneral's,
// which cleaning never changes.
bool generalNumber(CellType type, NumberFormatKind format, double number)
{
    // Non-finite numbers are excluded here, so they go through cellText, whose failure is then
    // reported.
    return type == CellType::Number && format == NumberFormatKind::General && std::isfinite(number);
}

} // namespace

CellValue CellReader::cellValue(int row, int field) const
{
    // A column of 0 or less means the field has no column in this sheet. Such a field, or a row
    // past kMaxRows, reads as an empty value.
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
        // Only numeric fields report the lost value; any other field becomes empty without a
        // message.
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
        if (generalNumber(value.type, value.format, value.number))
            return formatGeneral(value.number, m_regional.decimalSeparator);
        break;
    case CellType::Boolean:
        break;
    }
    QString raw;
    // cellText throws Error for values it cannot render. A non-finite number is named as invalid;
    // anything else is named as out of range.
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
    CellView view;
    if (peek(row, field, view)) {
        switch (view.type) {
        case CellType::Empty:
            return QString();
        case CellType::Text:
            // The text as cell() would give it: referring to the batch.
            if (!needsCleaning(view.text))
                return QString::fromRawData(reinterpret_cast<const QChar *>(view.text.data()), view.text.size());
            break;
        case CellType::Number:
            if (generalNumber(view.type, view.format, view.number))
                return formatGeneral(view.number, m_regional.decimalSeparator);
            break;
        case CellType::Boolean:
        case CellType::Error:
            break;
        }
        // Booleans, errors, texts that need cleaning and numbers in other formats are rebuilt as a
        // CellValue. cleanText then treats them exactly as on the path without peek.
        CellValue value;
        value.type = view.type;
        value.format = view.format;
        value.number = view.number;
        value.text = QString::fromRawData(reinterpret_cast<const QChar *>(view.text.data()), view.text.size());
        return cleanText(value, row, field, messages);
    }
    return cleanText(cellValue(row, field), row, field, messages);
}

QStringView CellReader::readView(int row, int field, MessageList &messages, CellScratch &scratch) const
{
    CellView view;
    if (peek(row, field, view)) {
        // The result is a view: into the peeked cell, into scratch.digits, or into scratch.text.
        // It stays valid only until scratch is reused.
        if (view.type == CellType::Empty)
            return QStringView();
        if (view.type == CellType::Text && !needsCleaning(view.text))
            return view.text;
        if (generalNumber(view.type, view.format, view.number))
            return QStringView(scratch.digits, formatGeneral(view.number, m_regional.decimalSeparator, scratch.digits));
    }
    // This covers cells that peek cannot give, as well as anything needing cleaning or cellText.
    scratch.text = readCell(row, field, messages);
    return scratch.text;
}

CellReader::NumberCell CellReader::numberCell(int row, int field, double &value) const
{
    CellView view;
    CellType type;
    NumberFormatKind format;
    if (peek(row, field, view)) {
        type = view.type;
        format = view.format;
        value = view.number;
    } else {
        const CellValue cell = cellValue(row, field);
        type = cell.type;
        format = cell.format;
        value = cell.number;
    }
    // value is set in every case, but only General means it can be used as it stands.
    if (type == CellType::Empty)
        return NumberCell::Empty;
    return generalNumber(type, format, value) ? NumberCell::General : NumberCell::Other;
}

int CellReader::lastDataRow(MessageList &messages) const
{
    int n = 0;
    // The scan starts at row 1 and stops at the first empty article number. With rows 1 to 3
    // filled, n stops at 4 and 3 is returned. A cell that cleans to empty also ends the scan, and
    // cleaning messages are added along the way.
    do {
        ++n;
    } while (n <= Sheet::kMaxRows && !readCell(n, ArtikelNrField, messages).isEmpty());
    return n - 1;
}

} // namespace dn

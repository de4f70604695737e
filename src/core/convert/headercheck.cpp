/*
 * Maps fields to header columns and decides whether the sheet may be converted: each header cell
 * up to kHeaderColumns is reduced to a matching key and compared with every expected heading's
 * key, then fields 1 to 9 left without a column are reported, and any required one refuses the
 * sheet.
 */
#include "convert/headercheck.h"

#include "workbook/celltext.h"
#include "text/cleaning.h"
#include "text/texthelpers.h"

namespace dn {

QString matchingKey(const QString &text, MessageList &messages)
{
    return upperAscii(keepAlphaNum(cleanCellText(text, messages)));
}

HeaderCheckResult checkHeader(const Sheet &sheet, const RegionalSettings &regional,
                              const ExpectedHeadings &headings, ColumnMap &columns, MessageList &messages,
                              const RunLog &log)
{
    // Cleared first so no earlier mapping survives; an unmatched field keeps column 0, which the
    // check below treats as missing.
    columns.clear();
    for (int c = 1; c <= kHeaderColumns; ++c) {
        const QString key =
            matchingKey(cellText(sheet.cell(1, c), regional, sheet.fileName(), 1, c), messages);
        log.write(QStringLiteral("Excel Spalte: ") + QString::number(c) + QStringLiteral(": ") + key);
        for (int f = 1; f <= kFieldCount; ++f) {
            // There is no break after a match, so every heading with this key is mapped to column
            // c.
            if (matchingKey(headings.at(f), messages) == key) {
                columns.set(f, c);
                log.write(QStringLiteral("Mapping Spalte: ") + QString::number(c) + u' ' + headings.at(f));
            }
        }
    }

    HeaderCheckResult result;
    QString missing;
    for (int f = 1; f <= 9; ++f) {
        if (columns.at(f) != 0)
            continue;
        if (FieldCatalogue::isRequired(f))
            missing += u'\r' + headings.at(f);
        const QString line = QStringLiteral("Info: potentiell Fehlende Spalte: ") + headings.at(f);
        messages.append(line);
        log.write(line);
    }
    result.accepted = missing.isEmpty();
    if (!result.accepted) {
        result.refusalText = QStringLiteral("Tabelle enthält fehlende notwendige Kopfdaten! ") + missing;
        log.write(result.refusalText);
    }
    return result;
}

} // namespace dn

/*
 * Proposes a header for each field from row 1 of the sheet. listSheetHeaders reads, cleans and
 * logs header cells from column 1 up to kListedHeaderColumns, stopping at the first empty cell or
 * the first one that throws Error. runIntelliMap then looks for each field's synonyms, upper-cased
 * in ASCII, as substrings of the upper-cased headers.
 */
#include "mapping/intellimap.h"

#include "workbook/celltext.h"
#include "text/cleaning.h"
#include "base/errors.h"
#include "text/texthelpers.h"

namespace dn {

QStringList listSheetHeaders(const Sheet &sheet, const RegionalSettings &regional, MessageList &messages,
                             const RunLog &log)
{
    QStringList headers;
    for (int c = 1; c <= kListedHeaderColumns; ++c) {
        QString text;
        try {
            text = cleanCellText(cellText(sheet.cell(1, c), regional, sheet.fileName(), 1, c), messages);
        } catch (const Error &) {
            log.write(QStringLiteral("Except Excel Spalte "));
            break;
        }
        log.write(QStringLiteral("Excel Spalte ") + QString::number(c) + QStringLiteral("  ") + text);
        if (text.isEmpty())
            break;
        headers.append(QString(text.constData(), text.size())); // outlives the sheet
    }
    return headers;
}

std::array<QString, kFieldCount + 1> runIntelliMap(const QStringList &headers)
{
    QStringList upperHeaders;
    for (const QString &h : headers)
        upperHeaders.append(upperAscii(h));
    // The array is indexed by field number with slot 0 unused, and an empty string means no match.
    // Fields are matched independently, so one header can serve several fields.
    std::array<QString, kFieldCount + 1> result;
    for (int f = 1; f <= kFieldCount; ++f) {
        const QStringList synonyms = FieldCatalogue::synonyms(f).split(u',');
        for (const QString &synonym : synonyms) {
            const QString s = upperAscii(synonym);
            // Synonym order outranks header order: with headers Bestell-Nr and Artikel-Nr., field
            // 1 takes Artikel-Nr. because that synonym comes first.
            for (qsizetype h = 0; h < headers.size() && result[std::size_t(f)].isEmpty(); ++h)
                if (upperHeaders.at(h).contains(s))
                    result[std::size_t(f)] = headers.at(h);
            if (!result[std::size_t(f)].isEmpty())
                break;
        }
    }
    return result;
}

} // namespace dn

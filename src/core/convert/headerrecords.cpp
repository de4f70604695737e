/*
 * Builds the V header record and appends it to the data, discount, price and product-group
 * buffers; the product-group one carries "Warengruppen" as its third info text and is followed by
 * the main group's S record.
 */
#include "convert/headerrecords.h"

#include "text/texthelpers.h"

namespace dn {
namespace {

QString fitted(const QString &text, qsizetype width)
{
    // Cut first, then padded with blanks: "AB" at width 4 becomes "AB  ".
    return text.left(width).leftJustified(width, u' ');
}

} // namespace

QString headerRecordV(const QDate &date, const QString &info1, const QString &info2, const QString &info3,
                      const QString &currency)
{
    return QStringLiteral("V ") + date.toString(QStringLiteral("ddMMyy")) + fitted(info1, 40) + fitted(info2, 40) +
           fitted(info3, 35) + QStringLiteral("04") + currency;
}

void writeHeaderRecords(const RunSettings &s, const QDate &today, LineBuffer &data, LineBuffer &rabatte,
                        LineBuffer &preise, LineBuffer &waren)
{
    const QString v = headerRecordV(today, s.info1, s.info2, s.info3, s.waehrung);
    data.appendText(v);
    rabatte.appendText(v);
    preise.appendText(v);
    waren.appendText(headerRecordV(today, s.info1, s.info2, QStringLiteral("Warengruppen"), s.waehrung));
    waren.appendText(QStringLiteral("S;;") + s.hauptwarengruppe + u';' + trimmed(s.info1) + QStringLiteral(";;;"));
}

} // namespace dn

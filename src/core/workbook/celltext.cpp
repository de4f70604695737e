/*
 * Converts a CellValue into the text the conversion uses: texts pass through, Booleans and
 * Boolean-formatted numbers become True or False, and other numbers, once found finite, are
 * written as date, currency or general number according to their format kind. Error values and
 * numbers out of range for their format throw CellError naming file, row and column.
 */
#include "workbook/celltext.h"

#include "base/errors.h"
#include "text/numbers.h"

#include <QDate>
#include <QTime>
#include <cmath>

namespace dn {
namespace {

QString dateText(double ole, const RegionalSettings &regional)
{
    // OLE automation dates: whole days since 1899-12-30, the fraction is the
    // time of day (also for negative dates). Rounded to the second.
    double days = std::floor(ole);
    // Example: 1.5 gives day 1 and 43200 seconds, 1899-12-31 at 12:00:00; -0.25 gives day -1 and
    // 64800 seconds, 18:00 on 1899-12-29. A fraction that rounds to 86400 seconds becomes midnight
    // of the next day.
    double seconds = std::round((ole - days) * 86400.0);
    if (seconds >= 86400) {
        days += 1;
        seconds = 0;
    }
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
    // Any value on day 0, 0 itself included, gives only the time.
    if (days == 0)
        return time.toString(regional.longTimeFormat);
    if (seconds == 0)
        return date.toString(regional.shortDateFormat);
    return date.toString(regional.shortDateFormat) + u' ' + time.toString(regional.longTimeFormat);
}

} // namespace

QString cellText(const CellValue &value, const RegionalSettings &regional, const QString &file, int row,
                 int column)
{
    switch (value.type) {
    case CellType::Empty:
        return QString();
    case CellType::Text:
        return value.text;
    case CellType::Boolean:
        return value.number != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case CellType::Error:
        throw CellError(file, row, column, QStringLiteral("the cell holds the error value ") + value.text);
    case CellType::Number:
        break;
    }
    const double v = value.number;
    if (!std::isfinite(v))
        throw CellError(file, row, column, QStringLiteral("the cell holds no valid number"));
    switch (value.format) {
    case NumberFormatKind::Date:
        // Dates outside the years 100 to 9999 have no text form.
        if (v < -657434.0 || v >= 2958466.0)
            throw CellError(file, row, column, QStringLiteral("the date is out of range"));
        return dateText(v, regional);
    case NumberFormatKind::Currency: {
        // A currency value holds 4 decimals.
        const auto units = roundToInt64(static_cast<long double>(v) * 10000.0L);
        if (!units)
            throw CellError(file, row, column, QStringLiteral("the currency value is out of range"));
        const std::int64_t u = *units;
        // Negating in unsigned arithmetic also covers the lowest int64 value. Example: -1.25 gives
        // -12500 units, whole part 1, remainder 2500, digits 25, so "-1,25" with a comma as
        // separator.
        const std::uint64_t mag = u < 0 ? 0 - static_cast<std::uint64_t>(u) : static_cast<std::uint64_t>(u);
        QString text = QString::number(mag / 10000);
        std::uint64_t frac = mag % 10000;
        if (frac != 0) {
            QString digits = QString::number(frac).rightJustified(4, u'0');
            while (digits.endsWith(u'0'))
                digits.chop(1);
            text += regional.decimalSeparator + digits;
        }
        return u < 0 ? u'-' + text : text;
    }
    case NumberFormatKind::Boolean:
        return v != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case NumberFormatKind::General:
        break;
    }
    return formatGeneral(v, regional.decimalSeparator);
}

} // namespace dn

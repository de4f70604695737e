/*
 * Turns cell text into canonical money, quantity and rescaled-price texts, adding Info and Error
 * lines to the given message list. Every function reads through parseNumberText and writes through
 * formatGeneral, so the separator passed in governs both reading and writing.
 * normaliseGeneralNumber gives normaliseNumber's result straight from a double when the written
 * text would pass that function unchanged.
 */
#include "text/normalisation.h"

#include "text/numbers.h"
#include "text/texthelpers.h"

#include <cmath>

namespace dn {
namespace {

// The parsed value is narrowed to a double, then scaled by 100 in long double and rounded halves
// to even: with ',' as separator "12,5" gives 1250 and "0,125" gives 12. On failure `result` is
// left as it was.
bool moneyAttempt(const QString &text, QChar sep, QString &result)
{
    const auto parsed = parseNumberText(text, sep);
    if (!parsed)
        return false;
    const double v = static_cast<double>(*parsed);
    if (!std::isfinite(v))
        return false;
    const auto cents = roundToInt64(static_cast<long double>(v) * 100.0L);
    if (!cents)
        return false;
    result = formatGeneral(*cents, sep);
    return true;
}

} // namespace

QString normaliseMoney(const QString &text, QChar decimalSeparator, MessageList &messages)
{
    QString result;
    // An empty cell is no error: it stays empty and adds no message.
    if (text.isEmpty())
        return result;
    if (moneyAttempt(text, decimalSeparator, result))
        return result;
    // With ',' as separator, "12.5" stops at the point and fails, so it adds this line and is
    // retried as "12,5".
    messages.append(QStringLiteral("Info Money (Nur Zahl erwartet) . -> , : ") + quotedText(text));
    const QString replaced = replaceChar(text, u'.', u',');
    if (moneyAttempt(replaced, decimalSeparator, result))
        return result;
    messages.append(QStringLiteral("Error Money (Nur Zahl erwartet) . -> , fehlgeschlagen : ") + quotedText(replaced));
    return QString();
}

QString normaliseNumber(const QString &text, QChar decimalSeparator, MessageList &messages)
{
    // Trimming comes first, so surrounding blanks alone add no Info line; " 10 Stk " still adds
    // one and gives "10".
    const QString trimmedText = trimmed(text);
    const QString filtered = filterNumberChars(trimmedText);
    if (filtered != trimmedText)
        messages.append(QStringLiteral("Info (Nur Zahl erwartet) : ") + quotedText(trimmedText) + QStringLiteral("-> ") +
                        quotedText(filtered));
    // Nothing numeric left ends empty without an Error line.
    if (filtered.isEmpty())
        return QString();
    const auto parsed = parseNumberText(filtered, decimalSeparator);
    const double v = parsed ? static_cast<double>(*parsed) : 0.0;
    if (!parsed || !std::isfinite(v)) {
        messages.append(QStringLiteral("Error (Nur Zahl erwartet) : ") + quotedText(filtered));
        return QString();
    }
    // With ',' as separator, "2,5" is written as "2,5" and then ends as "2.5".
    return replaceChar(formatGeneral(v, decimalSeparator), u',', u'.');
}

qsizetype normaliseGeneralNumber(double value, QChar decimalSeparator, char16_t *out)
{
    // filterNumberChars keeps only ',' and '.' as separators, so with any other separator the
    // written text could not pass normaliseNumber unchanged.
    if (!std::isfinite(value) || (decimalSeparator != u',' && decimalSeparator != u'.'))
        return -1;
    const qsizetype n = formatGeneral(value, decimalSeparator, out);
    // A whole number below 10^13 is written as its digits, which read back
    // as exactly that number.
    if (std::fabs(value) < 1e13 && static_cast<double>(static_cast<std::int64_t>(value)) == value)
        return n;
    const QStringView text(out, n);
    // Without an exponent the text is made of the characters the number
    // filter keeps, starts and ends with none that trimming removes, and so
    // passes unchanged; what it reads back as is formatted again.
    if (text.contains(u'E'))
        return -1;
    const auto parsed = parseNumberText(text, decimalSeparator);
    if (!parsed || static_cast<double>(*parsed) != value)
        return -1;
    for (qsizetype i = 0; i < n; ++i)
        if (out[i] == u',')
            out[i] = u'.';
    return n;
}

QString divideAndRound(const QString &text, double factor, QChar decimalSeparator)
{
    // Empty text, a zero factor, a non-finite factor or unreadable text all give the empty text.
    if (text.isEmpty() || factor == 0 || !std::isfinite(factor))
        return QString();
    const auto parsed = parseNumberText(text, decimalSeparator);
    if (!parsed)
        return QString();
    const double quotient = static_cast<double>(*parsed / static_cast<long double>(factor));
    if (!std::isfinite(quotient))
        return QString();
    // Halves go to even: "125" over factor 10 gives 12.5 and then "12", while "135" gives "14".
    const auto rounded = roundToInt64(quotient);
    if (!rounded)
        return QString();
    return formatGeneral(*rounded, decimalSeparator);
}

} // namespace dn

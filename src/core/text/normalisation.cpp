#include "text/normalisation.h"

#include "text/numbers.h"
#include "text/texthelpers.h"

#include <cmath>

namespace dn {
namespace {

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
    if (text.isEmpty())
        return result;
    if (moneyAttempt(text, decimalSeparator, result))
        return result;
    messages.append(QStringLiteral("Info Money (Nur Zahl erwartet) . -> , : ") + quotedText(text));
    const QString replaced = replaceChar(text, u'.', u',');
    if (moneyAttempt(replaced, decimalSeparator, result))
        return result;
    messages.append(QStringLiteral("Error Money (Nur Zahl erwartet) . -> , fehlgeschlagen : ") + quotedText(replaced));
    return QString();
}

QString normaliseNumber(const QString &text, QChar decimalSeparator, MessageList &messages)
{
    const QString trimmedText = trimmed(text);
    const QString filtered = filterNumberChars(trimmedText);
    if (filtered != trimmedText)
        messages.append(QStringLiteral("Info (Nur Zahl erwartet) : ") + quotedText(trimmedText) + QStringLiteral("-> ") +
                        quotedText(filtered));
    if (filtered.isEmpty())
        return QString();
    const auto parsed = parseNumberText(filtered, decimalSeparator);
    const double v = parsed ? static_cast<double>(*parsed) : 0.0;
    if (!parsed || !std::isfinite(v)) {
        messages.append(QStringLiteral("Error (Nur Zahl erwartet) : ") + quotedText(filtered));
        return QString();
    }
    return replaceChar(formatGeneral(v, decimalSeparator), u',', u'.');
}

QString divideAndRound(const QString &text, double factor, QChar decimalSeparator)
{
    if (text.isEmpty() || factor == 0 || !std::isfinite(factor))
        return QString();
    const auto parsed = parseNumberText(text, decimalSeparator);
    if (!parsed)
        return QString();
    const double quotient = static_cast<double>(*parsed / static_cast<long double>(factor));
    if (!std::isfinite(quotient))
        return QString();
    const auto rounded = roundToInt64(quotient);
    if (!rounded)
        return QString();
    return formatGeneral(*rounded, decimalSeparator);
}

} // namespace dn

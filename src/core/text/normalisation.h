// Prices become whole cents, quantities canonical numbers, and the list price
// is rescaled by the list-price factor. None of these ever throws: a value
// that cannot be read ends as the empty text (with its message lines).
#pragma once

#include "text/messagelist.h"

#include <QChar>
#include <QString>

namespace dn {

// "12,5" -> "1250". A failed first attempt adds the "Info Money" line and is
// retried with every "." turned into ","; a failed retry adds "Error Money".
QString normaliseMoney(const QString &text, QChar decimalSeparator, MessageList &messages);

// " 10 Stk " -> "10", "2,5" -> "2.5" (always a point as decimal separator).
QString normaliseNumber(const QString &text, QChar decimalSeparator, MessageList &messages);

// normaliseNumber(formatGeneral(value, decimalSeparator)) for a finite
// number, written into `out` (room for kGeneralFormatChars units) without
// the round trip through the text, when that text is plain (no exponent, a
// point or comma as separator) and reads back as `value`: such a text gives
// no message. Returns its length, or -1 when the caller must take the long
// way.
qsizetype normaliseGeneralNumber(double value, QChar decimalSeparator, char16_t *out);

// Whole number nearest to text / factor, halves to even; empty on any failure.
QString divideAndRound(const QString &text, double factor, QChar decimalSeparator);

} // namespace dn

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

// Whole number nearest to text / factor, halves to even; empty on any failure.
QString divideAndRound(const QString &text, double factor, QChar decimalSeparator);

} // namespace dn

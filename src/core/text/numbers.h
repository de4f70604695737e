// Parsing and writing numbers the way the conversion needs them.
//
// Number text: optional blanks, optional sign, digits with at most one decimal
// separator (before, among or after them; at least one digit), an optional
// exponent (E or e, optional sign, digits), optional blanks. Parsed in
// extended precision (64-bit mantissa), correctly rounded.
//
// General format: shortest form with at most 15 significant digits, no digit
// grouping; exponent form ("1,5E20", "1E-6") from 10^15 up and below 0.0001.
#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace dn {

std::optional<long double> parseNumberText(QStringView text, QChar decimalSeparator);

// Nearest 64-bit integer, halves to even; nothing when out of range or NaN.
std::optional<std::int64_t> roundToInt64(long double value);

// The value as whole cents when it has at most two decimals and lies below
// 10^13: r / 100 then reads back as the same double, so r / 100 is the
// value's shortest form and its rounding to 15 digits, whatever the decimal
// separator. Nothing for any other value.
std::optional<std::int64_t> exactCents(double value);

QString formatGeneral(double value, QChar decimalSeparator);
// The same text written into `out`, which has room for kGeneralFormatChars
// units, for a caller that needs no QString; returns its length.
constexpr qsizetype kGeneralFormatChars = 64;
qsizetype formatGeneral(double value, QChar decimalSeparator, char16_t *out);
QString formatGeneral(std::int64_t value, QChar decimalSeparator);

} // namespace dn

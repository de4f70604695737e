/*
 * Reads number text into long double and writes doubles and 64-bit integers in the general format.
 * parseNumberText either takes a fast path, one multiply or divide by a power of ten from kPow10,
 * or hands a C-syntax copy of the text to strtold_l under the C locale from cLocale. The writers
 * use exactCents for values with at most two decimals. Otherwise std::to_chars produces scientific
 * text, which layoutGeneral turns into plain or exponent form with the requested separator.
 */
#include "text/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace dn {
namespace {

// Powers 10^0 to 10^27 cover exactly the scale range of parseNumberText's fast path. 5^27 is below
// 2^64, so with a 64-bit mantissa every entry is exact.
constexpr long double kPow10[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                  1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                  1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

locale_t cLocale()
{
    // Created on the first call and kept for the process, so strtold_l reads '.' as the decimal
    // point whatever locale the process runs under.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

// Lays out the digits of a scientific representation "d.dddde[+-]x" in the
// general format into `out`; returns the length.
qsizetype layoutGeneral(const char *sci, std::size_t len, QChar sep, char16_t *out)
{
    const char *p = sci;
    const char *end = sci + len;
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        ++p;
    }
    char digits[32];
    int n = 0;
    // Mantissa digits are gathered without the point, at most 32 of them.
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.' && n < 32)
            digits[n++] = *p;
    int exponent = 0;
    bool expNegative = false;
    if (p < end && *p == 'e') {
        ++p;
        if (p < end && (*p == '-' || *p == '+'))
            expNegative = *p++ == '-';
        for (; p < end; ++p)
            exponent = exponent * 10 + (*p - '0');
    }
    if (expNegative)
        exponent = -exponent;
    // Trailing zeros carry no value: "1.500e+01" becomes digits "15" with exponent 1 and is
    // written "15".
    while (n > 1 && digits[n - 1] == '0')
        --n;
    if (n == 1 && digits[0] == '0') {
        out[0] = u'0';
        return 1;
    }

    int o = 0;
    if (negative)
        out[o++] = u'-';
    // Exponent form applies from 10^15 up and below 10^-4: with ',' as separator, "1.5e+20" gives
    // "1,5E20" and "1e-06" gives "1E-6".
    if (exponent >= 15 || exponent < -4) {
        out[o++] = char16_t(digits[0]);
        if (n > 1) {
            out[o++] = sep.unicode();
            for (int i = 1; i < n; ++i)
                out[o++] = char16_t(digits[i]);
        }
        out[o++] = u'E';
        if (exponent < 0)
            out[o++] = u'-';
        char expDigits[8];
        int e = 0;
        for (int v = std::abs(exponent); v > 0 || e == 0; v /= 10)
            expDigits[e++] = char('0' + v % 10);
        while (e > 0)
            out[o++] = char16_t(expDigits[--e]);
    } else if (exponent < 0) {
        // Between 10^-4 and 1, -exponent - 1 zeros follow the separator: "1.25e-03" gives
        // "0,00125".
        out[o++] = u'0';
        out[o++] = sep.unicode();
        for (int i = 0; i < -exponent - 1; ++i)
            out[o++] = u'0';
        for (int i = 0; i < n; ++i)
            out[o++] = char16_t(digits[i]);
    } else {
        // Missing integer digits are padded with zeros, and a separator is written only before a
        // fractional digit: "1.2e+03" gives "1200", and "1.2345e+01" gives "12,345".
        const int intDigits = exponent + 1;
        for (int i = 0; i < std::max(n, intDigits); ++i) {
            if (i == intDigits)
                out[o++] = sep.unicode();
            out[o++] = i < n ? char16_t(digits[i]) : u'0';
        }
    }
    return o;
}

QString layoutGeneral(const char *sci, std::size_t len, QChar sep)
{
    char16_t out[kGeneralFormatChars];
    const qsizetype n = layoutGeneral(sci, len, sep, out);
    return QString(reinterpret_cast<const QChar *>(out), n);
}

} // namespace

std::optional<long double> parseNumberText(QStringView text, QChar decimalSeparator)
{
    qsizetype i = 0;
    qsizetype n = text.size();
    // Only spaces are trimmed here, not other codes up to 32.
    while (i < n && text[i] == u' ')
        ++i;
    while (n > i && text[n - 1] == u' ')
        --n;
    if (i >= n)
        return std::nullopt;

    std::string ascii; // the same number in C syntax, for the slow path
    if (n - i > 15)
        ascii.reserve(std::size_t(n - i) + 2);
    bool negative = false;
    if (text[i] == u'+' || text[i] == u'-') {
        negative = text[i] == u'-';
        ascii.push_back(char(text[i].unicode()));
        ++i;
    }
    std::uint64_t mantissa = 0;
    int significant = 0;   // significant digits taken into the mantissa
    int dropped = 0;       // further integer digits beyond 19
    int fractionDigits = 0;
    bool anyDigit = false, seenSeparator = false, exact = true;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            anyDigit = true;
            ascii.push_back(char(c));
            // Leading zeros are not significant but still shift the fraction: "0,05" reads as
            // mantissa 5 with two fraction digits.
            if (significant == 0 && c == u'0') {
                if (seenSeparator)
                    ++fractionDigits;
                continue;
            }
            // Up to 19 digits fit in 64 bits. A further nonzero digit makes the fast path inexact,
            // and each further integer digit still scales the mantissa by ten.
            if (significant < 19) {
                mantissa = mantissa * 10 + (c - u'0');
                ++significant;
                if (seenSeparator)
                    ++fractionDigits;
            } else {
                if (c != u'0')
                    exact = false;
                if (!seenSeparator)
                    ++dropped;
            }
        } else if (text[i] == decimalSeparator && !seenSeparator) {
            seenSeparator = true;
            ascii.push_back('.');
        } else {
            // Any other character, including a second separator, ends the digits; unless it starts
            // an exponent, the i != n check below rejects the text.
            break;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    long exponent = 0;
    if (i < n && (text[i] == u'E' || text[i] == u'e')) {
        ascii.push_back('e');
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            expNegative = text[i] == u'-';
            ascii.push_back(char(text[i].unicode()));
            ++i;
        }
        bool expDigit = false;
        for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
            expDigit = true;
            ascii.push_back(char(text[i].unicode()));
            // Accumulation stops once the exponent reaches 100000, so it cannot overflow; such
            // exponents fall outside the fast path, and strtold_l reads the full copy.
            if (exponent < 100000)
                exponent = exponent * 10 + (text[i].unicode() - u'0');
        }
        if (!expDigit)
            return std::nullopt;
        if (expNegative)
            exponent = -exponent;
    }
    if (i != n)
        return std::nullopt;

    // Example: "12,5" with ',' as separator has mantissa 125, one fraction digit and no exponent,
    // so the scale is -1 and the value is 125 / 10.
    const long scale = exponent + dropped - fractionDigits;
    if (exact && scale >= -27 && scale <= 27) {
        // One correctly rounded operation on exact operands.
        long double v = static_cast<long double>(mantissa);
        v = scale >= 0 ? v * kPow10[scale] : v / kPow10[-scale];
        return negative ? -v : v;
    }
    errno = 0;
    char *end = nullptr;
    // The slow path must consume the whole copy and give a finite value, so an overflowing text
    // such as "1e99999" yields nothing.
    const long double v = strtold_l(ascii.c_str(), &end, cLocale());
    if (end != ascii.c_str() + ascii.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<std::int64_t> roundToInt64(long double value)
{
    // NaN fails both comparisons, so it is rejected along with out-of-range values.
    if (!(value >= -9223372036854775808.0L && value < 9223372036854775808.0L))
        return std::nullopt;
    const long double r = std::nearbyintl(value); // default rounding: halves to even
    // Rounding can carry a value just below 2^63 up to 2^63, which has no int64, so the range is
    // checked again.
    if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L))
        return std::nullopt;
    return static_cast<std::int64_t>(r);
}

std::optional<std::int64_t> exactCents(double value)
{
    if (!(std::fabs(value) < 1e13))
        return std::nullopt;
    // Accepted only when the rounded cents divided by 100 give back the same double: 12.34 gives
    // 1234, but 0.125 rounds to 12 cents, 0.12 differs, and nothing is returned.
    const double cents = std::nearbyint(value * 100.0);
    if (cents / 100.0 != value)
        return std::nullopt;
    return static_cast<std::int64_t>(cents);
}

qsizetype formatGeneral(double value, QChar decimalSeparator, char16_t *out)
{
    // Zero, NaN and both infinities are all written as "0".
    if (value == 0 || !std::isfinite(value)) {
        out[0] = u'0';
        return 1;
    }
    // Whole numbers and amounts with two decimals (quantities, EANs, prices)
    // are the common case.
    if (const auto cents = exactCents(value)) {
        const std::uint64_t mag = *cents < 0 ? 0 - static_cast<std::uint64_t>(*cents) : static_cast<std::uint64_t>(*cents);
        int o = 0;
        char digits[24];
        int n = 0;
        // Integer digits are gathered least significant first, always at least one. The fraction
        // follows only when it is nonzero, without a trailing zero: -12.5 is cents -1250, written
        // "-12,5".
        for (std::uint64_t v = mag / 100; v > 0 || n == 0; v /= 10)
            digits[n++] = char('0' + v % 10);
        if (*cents < 0)
            out[o++] = u'-';
        while (n > 0)
            out[o++] = char16_t(digits[--n]);
        const int frac = int(mag % 100);
        if (frac != 0) {
            out[o++] = decimalSeparator.unicode();
            out[o++] = char16_t(u'0' + frac / 10);
            if (frac % 10 != 0)
                out[o++] = char16_t(u'0' + frac % 10);
        }
        return o;
    }
    char buf[64];
    // The shortest form that reads back as the same double is the rounding
    // to 15 digits whenever it has no more than 15: a double's half ulp is
    // smaller than half a unit in the 15th digit.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    // This counts the mantissa digits of the shortest round-trip form; if there are more than 15,
    // precision 14 after the point gives 15 significant digits.
    int digits = 0;
    for (const char *p = buf; p < res.ptr && *p != 'e'; ++p)
        digits += *p >= '0' && *p <= '9';
    if (digits > 15)
        res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    return layoutGeneral(buf, std::size_t(res.ptr - buf), decimalSeparator, out);
}

QString formatGeneral(double value, QChar decimalSeparator)
{
    char16_t out[kGeneralFormatChars];
    const qsizetype n = formatGeneral(value, decimalSeparator, out);
    return QString(reinterpret_cast<const QChar *>(out), n);
}

QString formatGeneral(std::int64_t value, QChar decimalSeparator)
{
    // Below 10^15 in magnitude, the plain digits are the general format. Larger values get 15
    // significant digits in exponent form, so 1234567890123456789 becomes "1,23456789012346E18".
    if (value > -1000000000000000LL && value < 1000000000000000LL)
        return QString::number(value);
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<long double>(value),
                                   std::chars_format::scientific, 14);
    return layoutGeneral(buf, std::size_t(res.ptr - buf), decimalSeparator);
}

} // namespace dn

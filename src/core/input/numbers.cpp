/*
 * Parses and formats numbers as spreadsheet text shows them. parseNumberText accepts an optionally
 * signed decimal with a chosen separator and an optional exponent. It computes exactly
 * representable values with one long double multiply or divide, and otherwise falls back to
 * strtold_l in the C locale. formatGeneral renders to 15 significant digits through to_chars
 * scientific output, which layoutGeneral rearranges into positional or E form. roundToInt64 rounds
 * within the int64 range.
 */
#include "numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace dn {
namespace {

// 5^27 is below 2^64, so in a long double with a 64-bit significand each power here is exact, and
// the fast path relies on that.
constexpr long double kPow10[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                  1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                  1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

locale_t cLocale()
{
    // Created on the first call and kept for the life of the process; strtold_l with this locale
    // reads '.' as the decimal point whatever the process locale is.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

// Lays out the digits of a scientific representation "d.dddde[+-]x" in the
// general format.
QString layoutGeneral(const char *sci, std::size_t len, QChar sep)
{
    std::string_view s(sci, len);
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    const std::size_t ePos = s.find('e');
    std::string digits;
    for (char c : s.substr(0, ePos))
        if (c != '.')
            digits.push_back(c);
    int exponent = std::atoi(std::string(s.substr(ePos + 1)).c_str());
    // Trailing zeros of the 15 digits are dropped: 1234.5 arrives as 1.23450000000000e+03 and
    // leaves digits 12345 with exponent 3.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    if (digits == "0")
        return QStringLiteral("0");

    QString out;
    out.reserve(24);
    if (negative)
        out.append(u'-');
    // Exponents from -4 to 14 print positionally and all others in E form: with ',' as separator,
    // 1.23e-5 becomes 1,23E-5 and 1e15 becomes 1E15.
    if (exponent >= 15 || exponent < -4) {
        out.append(QChar(digits[0]));
        if (digits.size() > 1) {
            out.append(sep);
            out.append(QLatin1String(digits.data() + 1, qsizetype(digits.size() - 1)));
        }
        out.append(u'E');
        if (exponent < 0)
            out.append(u'-');
        out.append(QString::number(std::abs(exponent)));
    } else if (exponent < 0) {
        // Example: 0.00123 (digits 123, exponent -3) becomes 0,00123.
        out.append(u'0');
        out.append(sep);
        out.append(QString(-exponent - 1, u'0'));
        out.append(QLatin1String(digits.data(), qsizetype(digits.size())));
    } else {
        const std::size_t intDigits = std::size_t(exponent) + 1;
        // When there are fewer digits than integer places, zeros pad the end: 1200 (digits 12,
        // exponent 3) becomes 1200. When there are more, the digits split at the separator: 12345
        // with exponent 3 gives 1234,5.
        if (digits.size() <= intDigits) {
            out.append(QLatin1String(digits.data(), qsizetype(digits.size())));
            out.append(QString(qsizetype(intDigits - digits.size()), u'0'));
        } else {
            out.append(QLatin1String(digits.data(), qsizetype(intDigits)));
            out.append(sep);
            out.append(QLatin1String(digits.data() + intDigits, qsizetype(digits.size() - intDigits)));
        }
    }
    return out;
}

} // namespace

std::optional<long double> parseNumberText(QStringView text, QChar decimalSeparator)
{
    qsizetype i = 0;
    qsizetype n = text.size();
    // Only spaces are stripped here, not other white space.
    while (i < n && text[i] == u' ')
        ++i;
    while (n > i && text[n - 1] == u' ')
        --n;
    if (i >= n)
        return std::nullopt;

    std::string ascii; // the same number in C syntax, for the slow path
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
            // Leading zeros are not significant, but after the separator they still count as
            // fraction digits: 0,05 gives mantissa 5 with two fraction digits.
            if (significant == 0 && c == u'0') {
                if (seenSeparator)
                    ++fractionDigits;
                continue;
            }
            // Nineteen digits always fit into uint64, since 10^19 - 1 < 2^64.
            if (significant < 19) {
                mantissa = mantissa * 10 + (c - u'0');
                ++significant;
                if (seenSeparator)
                    ++fractionDigits;
            } else {
                // Beyond 19 digits, a non-zero digit loses precision and sends the value to the
                // slow path; integer digits still raise the scale.
                if (c != u'0')
                    exact = false;
                if (!seenSeparator)
                    ++dropped;
            }
        } else if (text[i] == decimalSeparator && !seenSeparator) {
            seenSeparator = true;
            ascii.push_back('.');
        } else {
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
            // Accumulation stops once the exponent reaches 100000, which keeps the long from
            // overflowing on very long exponents while still leaving the scale far outside the
            // fast range.
            if (exponent < 100000)
                exponent = exponent * 10 + (text[i].unicode() - u'0');
        }
        if (!expDigit)
            return std::nullopt;
        if (expNegative)
            exponent = -exponent;
    }
    // Any trailing text, such as a unit or digit grouping, rejects the input.
    if (i != n)
        return std::nullopt;

    // Example: 1,5E3 gives mantissa 15, exponent 3 and one fraction digit, so the scale is 2 and
    // the value is 15 * 100 = 1500.
    const long scale = exponent + dropped - fractionDigits;
    if (exact && scale >= -27 && scale <= 27) {
        // One correctly rounded operation on exact operands.
        long double v = static_cast<long double>(mantissa);
        v = scale >= 0 ? v * kPow10[scale] : v / kPow10[-scale];
        return negative ? -v : v;
    }
    errno = 0;
    char *end = nullptr;
    // ascii holds the sign and uses '.', so this parse reads the same number; an incomplete parse
    // or an infinite result gives nothing.
    const long double v = strtold_l(ascii.c_str(), &end, cLocale());
    if (end != ascii.c_str() + ascii.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<std::int64_t> roundToInt64(long double value)
{
    // The negated comparison also rejects NaN.
    if (!(value >= -9223372036854775808.0L && value < 9223372036854775808.0L))
        return std::nullopt;
    // Example: 2.5 becomes 2 and 3.5 becomes 4.
    const long double r = std::nearbyintl(value); // default rounding: halves to even
    if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L))
        return std::nullopt;
    return static_cast<std::int64_t>(r);
}

QString formatGeneral(double value, QChar decimalSeparator)
{
    // Zero, the infinities and NaN all print as 0.
    if (value == 0 || !std::isfinite(value))
        return QStringLiteral("0");
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    return layoutGeneral(buf, std::size_t(res.ptr - buf), decimalSeparator);
}

QString formatGeneral(std::int64_t value, QChar decimalSeparator)
{
    // Magnitudes below 10^15 print as plain integers. Larger ones keep 15 significant digits in E
    // form, so with ',' as separator 1234567890123456 prints as 1,23456789012346E15.
    if (value > -1000000000000000LL && value < 1000000000000000LL)
        return QString::number(value);
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<long double>(value),
                                   std::chars_format::scientific, 14);
    return layoutGeneral(buf, std::size_t(res.ptr - buf), decimalSeparator);
}

} // namespace dn

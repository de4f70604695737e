/*
 * Checks the number handling that turns cell values into texts: general formatting, exact cents,
 * parsing number texts, rounding to 64 bits, normalising money and plain numbers, and cellText.
 * Most tests run a table of cases. Each normalisation case gets a fresh MessageList, so its
 * expected Info and Error lines belong to that case alone. The general-number test compares
 * normaliseGeneralNumber, which works from the double, with normaliseNumber applied to
 * formatGeneral's text, over fixed edge values and pseudo-random doubles.
 */
#include "workbook/celltext.h"
#include "base/errors.h"
#include "text/normalisation.h"
#include "text/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace dn {
namespace {

// Fifteen significant digits at most: 9.380000000000001 shows as 9,38 and 1234567890123456789 as
// 1,23456789012346E18. Exponent form starts at 1e15 and below 0.0001, and negative zero shows as
// 0.
TEST(Numbers, GeneralFormatHasFifteenDigitsAndExponentFormOutsideItsRange)
{
    struct {
        double value;
        const char *comma;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {12.5, "12,5"},
        {-3.5, "-3,5"},
        {9.380000000000001, "9,38"},
        {4006381333931, "4006381333931"},
        {999999999999999, "999999999999999"},
        {1e15, "1E15"},
        {1234567890123456789.0, "1,23456789012346E18"},
        {0.0001, "0,0001"},
        {0.00009, "9E-5"},
        {0.000001, "1E-6"},
        {-1.5e-7, "-1,5E-7"},
        {1e308, "1E308"},
        {0.1 + 0.2, "0,3"},
        {123.456, "123,456"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatGeneral(c.value, u','), QString::fromLatin1(c.comma)) << c.comma;
    // The integer overload rounds the same way: 1234567890123456 has sixteen digits, so it takes
    // exponent form.
    EXPECT_EQ(formatGeneral(std::int64_t(1234567890123456), u','), QStringLiteral("1,23456789012346E15"));
    EXPECT_EQ(formatGeneral(std::int64_t(-42), u'.'), QStringLiteral("-42"));
}

// Cents come only when the double equals a two-decimal value. 0.1 + 0.2 is not the double of 0.3,
// 0.125 has three decimals, and 1e13 is already outside the range.
TEST(Numbers, ExactCentsOnlyForTwoDecimalsBelowTenToTheThirteen)
{
    EXPECT_EQ(exactCents(12.5), 1250);
    EXPECT_EQ(exactCents(-0.01), -1);
    EXPECT_EQ(exactCents(9.380000000000001), 938); // the same double as 9.38
    EXPECT_EQ(exactCents(9.38000000000001), std::nullopt);
    EXPECT_EQ(exactCents(0.1 + 0.2), std::nullopt);
    EXPECT_EQ(exactCents(0.125), std::nullopt);
    EXPECT_EQ(exactCents(1e13), std::nullopt);
    EXPECT_EQ(exactCents(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

// Only the given separator counts as a decimal mark. A point, group marks, units, a lone
// separator, an exponent missing digits on either side, and overflow are all refused. Digits may
// be missing on one side of the separator, but not both.
TEST(Numbers, ParseAcceptsNumberTextsOnly)
{
    struct {
        const char *text;
        bool ok;
        long double value;
    } cases[] = {
        {"12,5", true, 12.5L}, {" -3,5 ", true, -3.5L}, {"+7", true, 7}, {"1E3", true, 1000},
        {"2,5e-1", true, 0.25L}, {",5", true, 0.5L}, {"5,", true, 5}, {"12.5", false, 0},
        {"1.234,56", false, 0}, {"12,50 €", false, 0}, {"", false, 0}, {",", false, 0},
        {"E5", false, 0}, {"5E", false, 0}, {"1,2,3", false, 0}, {"1e99999", false, 0},
        {"12345678901234567890123", true, 12345678901234567890123.0L},
    };
    for (const auto &c : cases) {
        const auto v = parseNumberText(QString::fromLatin1(c.text), u',');
        EXPECT_EQ(v.has_value(), c.ok) << c.text;
        // Values are compared only for accepted cases that were expected to be accepted; a wrong
        // acceptance already fails the has_value check.
        if (v && c.ok) {
            EXPECT_EQ(*v, c.value) << c.text;
        }
    }
}

// Halves go to the even neighbour: 12.5 to 12, 13.5 to 14, -2.5 to -2. Both int64 limits are
// accepted, while 2^63, 1e308 and NaN are refused.
TEST(Numbers, RoundingGoesToEvenAndRefusesValuesOutsideSixtyFourBits)
{
    EXPECT_EQ(roundToInt64(12.5L), 12);
    EXPECT_EQ(roundToInt64(13.5L), 14);
    EXPECT_EQ(roundToInt64(-2.5L), -2);
    EXPECT_EQ(roundToInt64(9223372036854775807.0L), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(roundToInt64(9223372036854775808.0L), std::nullopt);
    EXPECT_EQ(roundToInt64(9223372036854775807.5L), std::nullopt);
    EXPECT_EQ(roundToInt64(-9223372036854775808.0L), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(roundToInt64(1e308L), std::nullopt);
    EXPECT_EQ(roundToInt64(std::numeric_limits<long double>::quiet_NaN()), std::nullopt);
}

// Results are whole cents as text. A point where a comma is expected gives an Info line and a
// second try with points as commas. When that try fails, an Error line shows the changed text, as
// for 1.234,56. 1E13 gives 1E15 cents in exponent form, while 1E308 fails.
TEST(Normalisation, MoneyBecomesWholeCents)
{
    const QString info = QStringLiteral("Info Money (Nur Zahl erwartet) . -> , : ");
    const QString error = QStringLiteral("Error Money (Nur Zahl erwartet) . -> , fehlgeschlagen : ");
    struct {
        QChar sep;
        const char16_t *text, *result;
        QStringList messages;
    } cases[] = {
        {u',', u"12,5", u"1250", {}},
        {u',', u"-3,5", u"-350", {}},
        {u',', u"12,0", u"1200", {}},
        {u',', u"0,125", u"12", {}},  // an exact half goes to the even neighbour
        {u',', u"1,015", u"101", {}}, // the double nearest to 1.015 lies below it
        {u',', u"-0", u"0", {}},
        {u',', u"", u"", {}},
        {u',', u"12.50", u"1250", {info + "12.50"}},
        {u',', u"1.234,56", u"", {info + "1.234,56", error + "1,234,56"}},
        {u',', u"12,50 €", u"", {info + QStringLiteral("12,50 €"), error + QStringLiteral("12,50 €")}},
        {u',', u"1E308", u"", {info + "1E308", error + "1E308"}},
        {u',', u"1E13", u"1E15", {}},
        {u'.', u"12,50", u"", {info + "12,50", error + "12,50"}},
        {u'.', u"12.5", u"1250", {}},
    };
    for (const auto &c : cases) {
        // Each case collects into its own list, so the expected lines are compared per case.
        MessageList messages;
        EXPECT_EQ(normaliseMoney(QString::fromUtf16(c.text), c.sep, messages), QString::fromUtf16(c.result))
            << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(messages.lines(), c.messages) << QString::fromUtf16(c.text).toStdString();
    }
}

// Output uses a point, drops trailing zeros and writes small values in exponent form. Text around
// a number is dropped with an Info line. "1.000" with a comma separator gives an Error and an
// empty result, and text holding no number gives an empty result with an Info line.
TEST(Normalisation, NumberBecomesCanonicalWithAPoint)
{
    struct {
        const char *text, *result;
        QStringList messages;
    } cases[] = {
        {" 10 Stk ", "10", {QStringLiteral("Info (Nur Zahl erwartet) : 10 Stk-> 10")}},
        {"2,5", "2.5", {}},
        {"12,0", "12", {}},
        {"0,000001", "1E-6", {}},
        {"1.000", "", {QStringLiteral("Error (Nur Zahl erwartet) : 1.000")}},
        {"Karton", "", {QStringLiteral("Info (Nur Zahl erwartet) : Karton-> ")}},
        {"", "", {}},
    };
    for (const auto &c : cases) {
        MessageList messages;
        EXPECT_EQ(normaliseNumber(QString::fromLatin1(c.text), u',', messages), QString::fromLatin1(c.result)) << c.text;
        EXPECT_EQ(messages.lines(), c.messages) << c.text;
    }
}

// The number of a general-format cell normalised without its text gives
// what normalising its text gives, or leaves it to that; it takes the
// common plain numbers itself.
TEST(Normalisation, GeneralNumberWithoutItsTextAgreesWithNormalisingTheText)
{
    // Fixed edge values: signed zero, the smallest subnormal, the largest double, infinity and
    // NaN.
    std::vector<double> values = {1, 10, 2.5, -3, 0.5, 0, -0.0, 0.1 + 0.2, 1.75, 4250124000004.0, 999999999999999.0,
                                  1e15, 1e20, 1.5e-5, 0.0001, 123456.789, 1.0 / 3, -2.0 / 3, 5e-324, 1.7976931348623157e308,
                                  std::numeric_limits<double>::infinity(), std::nan("")};
    // Doubles of every magnitude and digit count.
    std::uint64_t bits = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        double v;
        // The raw bits become a double of any exponent, NaNs included.
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        // Besides the raw value, one rounded to six decimals and one with three decimals below
        // 100000 give the short texts that cells usually hold.
        values.push_back(std::round(v * 1e6) / 1e6);
        values.push_back(double(std::int64_t(bits % 100000000)) / 1000.0);
    }
    for (const QChar separator : {QChar(u','), QChar(u'.'), QChar(u';')}) {
        int taken = 0;
        for (const double v : values) {
            char16_t out[kGeneralFormatChars];
            const qsizetype n = normaliseGeneralNumber(v, separator, out);
            // A negative count means the function declines the value and leaves it to the text
            // path, so only taken values are compared.
            if (n < 0)
                continue;
            ++taken;
            MessageList messages;
            // The value-based path must give exactly the text path's result and log nothing.
            ASSERT_EQ(QStringView(out, n).toString(), normaliseNumber(formatGeneral(v, separator), separator, messages))
                << v;
            ASSERT_EQ(messages.size(), 0) << v;
        }
        // With ';' as separator nothing is taken, while ',' and '.' must each take more than half
        // the values.
        if (separator == u';')
            EXPECT_EQ(taken, 0);
        else
            EXPECT_GT(taken, int(values.size()) / 2);
    }
    char16_t out[kGeneralFormatChars];
    // With a comma separator the result still uses a point, and 4250124000004 keeps all thirteen
    // digits.
    EXPECT_EQ(QStringView(out, normaliseGeneralNumber(12.5, u',', out)), u"12.5");
    EXPECT_EQ(QStringView(out, normaliseGeneralNumber(4250124000004.0, u',', out)), u"4250124000004");
    EXPECT_EQ(normaliseGeneralNumber(1e20, u',', out), -1); // its text holds an exponent
}

// Quotients round half to even: 997 / 2 = 498.5 gives 498, and 999 / 2 = 499.5 gives 500. A zero
// divisor, a non-number, empty text, or a quotient past 64 bits (9E18 / 0.01 = 9E20) gives an
// empty string.
TEST(Normalisation, DivideAndRound)
{
    EXPECT_EQ(divideAndRound(QStringLiteral("1250"), 1.25, u','), QStringLiteral("1000"));
    EXPECT_EQ(divideAndRound(QStringLiteral("997"), 2, u','), QStringLiteral("498"));
    EXPECT_EQ(divideAndRound(QStringLiteral("999"), 2, u','), QStringLiteral("500"));
    EXPECT_EQ(divideAndRound(QStringLiteral("1250"), 0.5, u','), QStringLiteral("2500"));
    EXPECT_EQ(divideAndRound(QStringLiteral("1250"), 0, u','), QString());
    EXPECT_EQ(divideAndRound(QStringLiteral("abc"), 2, u','), QString());
    EXPECT_EQ(divideAndRound(QString(), 2, u','), QString());
    EXPECT_EQ(divideAndRound(QStringLiteral("9E18"), 0.01, u','), QString()); // quotient beyond 64 bits
}

TEST(CellText, ValuesBecomeTextsAsTheSheetShowsThem)
{
    RegionalSettings regional; // ",", dd.MM.yyyy, HH:mm:ss
    auto text = [&](CellType type, double number, NumberFormatKind kind = NumberFormatKind::General,
                    const QString &s = QString()) {
        CellValue v;
        v.type = type;
        v.number = number;
        v.format = kind;
        v.text = s;
        // Row 2, column 3 name cell C2 in the error message.
        return cellText(v, regional, QStringLiteral("w.xlsx"), 2, 3);
    };
    EXPECT_EQ(text(CellType::Empty, 0), QString());
    EXPECT_EQ(text(CellType::Text, 0, NumberFormatKind::General, QStringLiteral(" x ")), QStringLiteral(" x "));
    EXPECT_EQ(text(CellType::Number, 9.380000000000001), QStringLiteral("9,38"));
    EXPECT_EQ(text(CellType::Boolean, 1), QStringLiteral("True"));
    EXPECT_EQ(text(CellType::Boolean, 0), QStringLiteral("False"));
    // Serial 45000 is 15.03.2023. A fraction adds the time, so .5 gives 12:00:00, and a value
    // under 1 shows the time alone.
    EXPECT_EQ(text(CellType::Number, 45000, NumberFormatKind::Date), QStringLiteral("15.03.2023"));
    EXPECT_EQ(text(CellType::Number, 45000.5, NumberFormatKind::Date), QStringLiteral("15.03.2023 12:00:00"));
    EXPECT_EQ(text(CellType::Number, 0.25, NumberFormatKind::Date), QStringLiteral("06:00:00"));
    // Currency shows at most four decimals, rounded, with trailing zeros dropped: 12.34567 gives
    // 12,3457 and 3 gives 3.
    EXPECT_EQ(text(CellType::Number, 12.34567, NumberFormatKind::Currency), QStringLiteral("12,3457"));
    EXPECT_EQ(text(CellType::Number, -12.5, NumberFormatKind::Currency), QStringLiteral("-12,5"));
    EXPECT_EQ(text(CellType::Number, 3, NumberFormatKind::Currency), QStringLiteral("3"));
    // An error value throws a CellError naming the file and cell, and so does a currency value too
    // large to show.
    try {
        text(CellType::Error, 0, NumberFormatKind::General, QStringLiteral("#N/A"));
        FAIL() << "an error value has no text";
    } catch (const CellError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("w.xlsx: cell C2: the cell holds the error value #N/A"));
    }
    EXPECT_THROW(text(CellType::Number, 1e300, NumberFormatKind::Currency), CellError);
}

} // namespace
} // namespace dn

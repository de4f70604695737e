// Number format kinds, date serials and the _xHHHH_ escapes of OOXML.
#include "workbook/numberformat.h"
#include "workbook/xml/ooxmlescape.h"
#include "workbook/xlsx/xlsxpackage.h"

#include <gtest/gtest.h>

using namespace dn;

namespace {

// Checks the free helpers behind the xlsx reader, one table of inputs per test: classifying format
// codes and builtin format ids into General, Date, Currency or Boolean kinds, turning date serials
// and ISO strings into OLE dates, decoding _xHHHH_ escapes in place, and resolving relationship
// targets against the part that names them. Each failing expectation prints the input it came
// from, so one bad row in a table does not hide the others.
TEST(XlsxNumberFormat, ClassifiesFormatCodes)
{
    // Date tokens count even after a locale tag such as [$-407] or inside elapsed-time brackets,
    // but not when escaped, quoted or in a later section. A bare [$-409] locale tag is not
    // currency while [$EUR-407] is. Boolean needs two or three sections of quoted words that the
    // classifier recognises: "ja"/"nein" and a lone "TRUE" stay General.
    const struct {
        const char *code;
        NumberFormatKind kind;
    } cases[] = {
        {"General", NumberFormatKind::General},
        {"0.00", NumberFormatKind::General},
        {"dd.mm.yyyy", NumberFormatKind::Date},
        {"[$-407]d/m/yy;@", NumberFormatKind::Date},
        {"h:mm AM/PM", NumberFormatKind::Date},
        {"[h]:mm:ss", NumberFormatKind::Date},
        {"[mm]", NumberFormatKind::Date},
        {"[Red]0.00", NumberFormatKind::General},
        {"[>=100]0;0.0", NumberFormatKind::General},
        {"0.00 \"Stück\"", NumberFormatKind::General},
        {"0\\m", NumberFormatKind::General},
        {"#,##0_);[Red](#,##0)", NumberFormatKind::General},
        {"_(* #,##0_);_(* \"-\"_)", NumberFormatKind::General},
        {"* 0.00", NumberFormatKind::General},
        {"0.00;dd", NumberFormatKind::General}, // only the first section counts
        {"#,##0.00 \"€\"", NumberFormatKind::Currency},
        {"#,##0.00 €", NumberFormatKind::Currency},
        {"\\$0.00", NumberFormatKind::Currency},
        {"$#,##0", NumberFormatKind::Currency},
        {"£0", NumberFormatKind::Currency},
        {"¥0", NumberFormatKind::Currency},
        {"#,##0.00 [$EUR-407]", NumberFormatKind::Currency},
        {"[$-409]0.00", NumberFormatKind::General},
        {"\"$\"0", NumberFormatKind::Currency},
        {"@", NumberFormatKind::General},
        {"\"TRUE\";\"TRUE\";\"FALSE\"", NumberFormatKind::Boolean}, // LibreOffice's Booleans
        {"\"WAHR\";\"WAHR\";\"FALSCH\"", NumberFormatKind::Boolean},
        {"\"TRUE\";\"FALSE\"", NumberFormatKind::Boolean},
        {"\"TRUE\"", NumberFormatKind::General},
        {"\"TRUE\";\"TRUE\";0", NumberFormatKind::General},
        {"\"ja\";\"ja\";\"nein\"", NumberFormatKind::General},
    };
    for (const auto &c : cases)
        EXPECT_EQ(numberFormatKind(c.code), c.kind) << c.code;
}

TEST(XlsxNumberFormat, KnowsBuiltinFormats)
{
    // Each id outside the Date and Currency lists here, including 164, is expected to come back
    // General.
    for (int id : {14, 17, 22, 27, 36, 45, 47, 50, 58})
        EXPECT_EQ(builtinNumberFormatKind(id), NumberFormatKind::Date) << id;
    for (int id : {5, 6, 7, 8, 42, 44})
        EXPECT_EQ(builtinNumberFormatKind(id), NumberFormatKind::Currency) << id;
    for (int id : {0, 1, 2, 4, 9, 13, 23, 26, 37, 41, 43, 48, 49, 59, 164})
        EXPECT_EQ(builtinNumberFormatKind(id), NumberFormatKind::General) << id;
}

TEST(XlsxNumberFormat, ConvertsDateSerials)
{
    // In the 1900 system serials below 60 gain one day, so 1 becomes 2 and 59.75 becomes 60.75,
    // while 60 and above pass unchanged. Fractions below 1 are times and stay as they are.
    // Negative serials give no date, and in the 1904 system serial 0 lands on 1462.
    const struct {
        double serial;
        bool date1904;
        std::optional<double> ole;
    } cases[] = {
        {0.5, false, 0.5}, {1, false, 2}, {59.75, false, 60.75}, {60, false, 60},
        {61, false, 61}, {45000, false, 45000}, {-1, false, std::nullopt}, {0, true, 1462},
        {-0.5, true, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(oleDateFromSerial(c.serial, c.date1904), c.ole) << c.serial << " " << c.date1904;
}

TEST(XlsxNumberFormat, ConvertsIsoDates)
{
    // 1899-12-30 is OLE day 0; six in the morning adds 0.25 of a day, and a bare time gives only
    // the fraction. A day that does not exist, such as 30 February, is refused rather than rolled
    // over.
    EXPECT_EQ(oleDateFromIso("1899-12-30"), 0.0);
    EXPECT_EQ(oleDateFromIso("2024-03-15T06:00:00Z"), 45366.25);
    EXPECT_EQ(oleDateFromIso("12:00:00"), 0.5);
    EXPECT_EQ(oleDateFromIso("2024-02-30"), std::nullopt);
    EXPECT_EQ(oleDateFromIso("yesterday"), std::nullopt);
}

TEST(XlsxEscape, DecodesEscapes)
{
    // _x005F_ stands for an underscore, so the escape after it stays literal. Hex digits may be
    // lower case, and a surrogate pair joins into one four-byte UTF-8 character. A high surrogate
    // with no low one is replaced and the text after it kept, and escapes with a non-hex digit or
    // too few digits pass through untouched.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"a_x000D_b", "a\rb"},
        {"_x005F_x000D_", "_x000D_"},
        {"_x00e4_", "ä"},
        {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
        {"_xD83D_x", "\xEF\xBF\xBDx"},
        {"_x12G4_ _x12_", "_x12G4_ _x12_"},
        {"plain_text", "plain_text"},
    };
    for (const auto &c : cases) {
        std::string text = c.in;
        decodeOoxmlEscapes(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(XlsxPackage, ResolvesRelationshipTargets)
{
    // Relative targets resolve against the directory of the source part and a leading slash starts
    // at the package root. "." and ".." segments fold away and %20 decodes to a space. An empty
    // source means the root, and ".." past the root stays at the root.
    EXPECT_EQ(resolveRelationshipTarget("xl/workbook.xml", "worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
    EXPECT_EQ(resolveRelationshipTarget("xl/workbook.xml", "/xl/worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
    EXPECT_EQ(resolveRelationshipTarget("xl/workbook.xml", "../other/./s%20b.xml"), "other/s b.xml");
    EXPECT_EQ(resolveRelationshipTarget("", "xl/workbook.xml"), "xl/workbook.xml");
    EXPECT_EQ(resolveRelationshipTarget("xl/workbook.xml", "../../../x.xml"), "x.xml");
}

} // namespace

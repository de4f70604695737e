// The xlsx reader against packages written part by part: constructs that
// spreadsheet programs and Python tools write and that other readers get
// wrong (inline strings, rich text, missing references, date systems).
#include "workbook/xlsx/xlsxreader.h"
#include "base/errors.h"
#include "support/workbookfixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

using namespace dn;
using dn::test::TempDir;

namespace {

// Writes small xlsx packages from XML fragments with the test fixtures into a temporary directory,
// reads them with XlsxReader and compares cells and the last content row against tables. SheetCase
// pairs fragments with expected cells, DamageCase pairs a broken fragment with the start of the
// WorkbookError cause, and both run as parameterised suites named after their cases. Standalone
// tests cover the fast whole-number parse, refusal of DOCTYPE, workbook and sheet lookup through
// relationships, a sample workbook from the source tree and progress reporting.
struct ExpectedCell {
    int row;
    int column;
    CellType type;
    double number = 0;
    const char *text = "";
    NumberFormatKind format = NumberFormatKind::General;
};

ExpectedCell text(int row, int column, const char *t) { return {row, column, CellType::Text, 0, t}; }
// The format defaults to General, so only cases that expect a Date or Currency kind need to pass
// one.
ExpectedCell number(int row, int column, double n, NumberFormatKind f = NumberFormatKind::General)
{
    return {row, column, CellType::Number, n, "", f};
}
// Empty cells carry no number, text or format, and ReadsCells checks only their type.
ExpectedCell empty(int row, int column) { return {row, column, CellType::Empty}; }

// One worksheet, its expected cells and the row lastContentRow must report; cells not listed are
// not checked.
struct SheetCase {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const SheetCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    test::XlsxParts parts;
    std::vector<ExpectedCell> cells;
    // Whitespace-only text does not count toward it: row 3 of the shared-string case holds "  "
    // yet the expected value is 2.
    int lastContentRow;
};

// Style index s picks the xf at that position: 0→0, 1→14, 2→164, 3→165, 4→7, 5→166, 6→167, 7→4;
// s="99" lies past the end.
const char *kFormats = R"(<xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/>)"
                       R"(<xf numFmtId="7"/><xf numFmtId="166"/><xf numFmtId="167"/><xf numFmtId="4"/>)";
// Custom codes for ids 164 to 167: a date and time, a quoted euro amount, elapsed hours, and a
// number followed by a quoted "d" that must not count as a date.
const char *kNumFmts = R"(<numFmt numFmtId="164" formatCode="dd/mm/yyyy\ hh:mm"/>)"
                       R"(<numFmt numFmtId="165" formatCode="#,##0.00\ &quot;€&quot;"/>)"
                       R"(<numFmt numFmtId="166" formatCode="[h]:mm"/>)"
                       R"(<numFmt numFmtId="167" formatCode="0.00&quot;d&quot;"/>)";

// Runs of rich text concatenate while phonetic rPh text is dropped. A cell or row without r takes
// the next position after the previous one. A formula without <v> reads empty, and t="d" ISO text
// becomes a Date number. With style 1, serial 30 reads as 31 by the 1900 shift, -1 stays a General
// number, and 1.5 with [h]:mm reads 2.5. In the column case, column 100 keeps its text while 1214
// reads empty, and row 5's dropped string still sets the last content row while rows 6 and 7 hold
// only whitespace.
std::vector<SheetCase> sheetCases()
{
    return {
        {"inline strings with runs, phonetic text and escapes",
         {R"(<row r="1"><c r="A1" t="inlineStr"><is><r><t>Heiz</t></r><r><rPr><b/></rPr><t xml:space="preserve">körper </t></r>)"
          R"(<rPh sb="0" eb="1"><t>ヘ</t></rPh></is></c>)"
          R"(<c r="B1" t="inlineStr"><is><t>a_x000D_b &amp; &#228;</t></is></c>)"
          R"(<c r="C1" t="inlineStr"><is><t>_x005F_x0041_</t></is></c></row>)"},
         {text(1, 1, "Heizkörper "), text(1, 2, "a\rb & ä"), text(1, 3, "_x0041_")},
         1},
        {"shared strings with runs, phonetic runs and escapes",
         {R"(<row r="2"><c r="A2" t="s"><v>0</v></c><c r="B2" t="s"><v>1</v></c><c r="C2" t="s"><v>2</v></c>)"
          R"(<c r="D2" t="s"><v>3</v></c></row><row r="3"><c r="A3" t="s"><v>4</v></c></row>)",
          R"(<si><t>plain</t></si><si><r><t>a</t></r><r><rPr><b/></rPr><t>b</t></r><rPh><t>x</t></rPh></si>)"
          R"(<si><t>l1_x000D_&#10;l2</t></si><si><t>_xD83D__xDE00_</t></si><si><t xml:space="preserve">  </t></si>)"},
         {text(2, 1, "plain"), text(2, 2, "ab"), text(2, 3, "l1\r\nl2"), text(2, 4, "\xF0\x9F\x98\x80"), text(3, 1, "  ")},
         2},
        {"missing cell and row references follow the previous ones",
         {R"(<row r="3"><c><v>1</v></c><c r="C3"><v>2</v></c><c><v>3</v></c></row><row><c><v>4</v></c></row>)"},
         {number(3, 1, 1), number(3, 3, 2), number(3, 4, 3), number(4, 1, 4), empty(3, 2)},
         4},
        {"Booleans, errors, formula results and ISO dates",
         {R"(<row r="1"><c r="A1" t="b"><v>1</v></c><c r="B1" t="b"><v>0</v></c><c r="C1" t="e"><v>#N/A</v></c>)"
          R"(<c r="D1" t="str"><f>A1&amp;"x"</f><v>TRUEx</v></c><c r="E1"><f>1+1</f><v>2</v></c>)"
          R"(<c r="F1"><f>1+1</f></c><c r="G1" t="d"><v>2024-03-15T12:00:00</v></c><c r="H1" t="b"><f>TRUE()</f><v>1</v></c></row>)"},
         {{1, 1, CellType::Boolean, 1}, {1, 2, CellType::Boolean, 0}, {1, 3, CellType::Error, 0, "#N/A"},
          text(1, 4, "TRUEx"), number(1, 5, 2), empty(1, 6), number(1, 7, 45366.5, NumberFormatKind::Date),
          {1, 8, CellType::Boolean, 1}},
         1},
        {"number formats and the 1900 date system",
         {R"(<row r="1"><c r="A1" s="1"><v>45000</v></c><c r="B1" s="1"><v>30</v></c><c r="C1" s="1"><v>60</v></c>)"
          R"(<c r="D1" s="1"><v>0.25</v></c><c r="E1" s="1"><v>-1</v></c><c r="F1" s="2"><v>61.5</v></c>)"
          R"(<c r="G1" s="3"><v>9.5</v></c><c r="H1" s="4"><v>1</v></c><c r="I1" s="5"><v>1.5</v></c>)"
          R"(<c r="J1" s="6"><v>2</v></c><c r="K1" s="7"><v>3</v></c><c r="L1" s="99"><v>4</v></c><c r="M1" s="0"><v>5</v></c></row>)",
          "", kNumFmts, kFormats},
         {number(1, 1, 45000, NumberFormatKind::Date), number(1, 2, 31, NumberFormatKind::Date),
          number(1, 3, 60, NumberFormatKind::Date), number(1, 4, 0.25, NumberFormatKind::Date), number(1, 5, -1),
          number(1, 6, 61.5, NumberFormatKind::Date), number(1, 7, 9.5, NumberFormatKind::Currency),
          number(1, 8, 1, NumberFormatKind::Currency), number(1, 9, 2.5, NumberFormatKind::Date), number(1, 10, 2),
          number(1, 11, 3), number(1, 12, 4), number(1, 13, 5)},
         1},
        {"the 1904 date system",
         {R"(<row r="1"><c r="A1" s="1"><v>0</v></c><c r="B1" s="1"><v>100.5</v></c><c r="C1"><v>100</v></c></row>)", "",
          kNumFmts, kFormats, R"(date1904="1")"},
         {number(1, 1, 1462, NumberFormatKind::Date), number(1, 2, 1562.5, NumberFormatKind::Date), number(1, 3, 100)},
         1},
        {"columns past the kept ones are dropped but count for the last content row",
         {R"(<row r="1"><c r="CV1" t="s"><v>0</v></c><c r="ATR1" t="s"><v>0</v></c></row>)"
          R"(<row r="2"><c r="AX2"><v>1</v></c><c r="AY2"><v>2</v></c></row>)"
          R"(<row r="5"><c r="BA5" t="s"><v>0</v></c></row><row r="6"><c r="BA6" t="s"><v>1</v></c></row>)"
          R"(<row r="7"><c r="BB7" t="inlineStr"><is><t> </t></is></c></row>)",
          R"(<si><t>x</t></si><si><t xml:space="preserve"> &#9; </t></si>)"},
         {text(1, 100, "x"), empty(1, 1214), number(2, 50, 1), empty(2, 51), empty(5, 53)},
         5},
        {"comments and CDATA, read by expat after the fast scanner gave up",
         {R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><!-- note --><c r="A2" t="inlineStr"><is><t><![CDATA[a<b]]></t></is></c>)"
          R"(<c r="B2"><v>2</v></c></row>)"},
         {number(1, 1, 1), text(2, 1, "a<b"), number(2, 2, 2)},
         2},
        {"an empty sheet",
         {""},
         {},
         0},
    };
}

class XlsxSheetCases : public testing::TestWithParam<SheetCase> {};

// Only the fields that matter for the expected type are compared: the number for Number and
// Boolean, the format only for Number, and the text for Text and Error.
TEST_P(XlsxSheetCases, ReadsCells)
{
    const SheetCase &c = GetParam();
    TempDir dir;
    const QString path = dir.path("case.xlsx");
    test::writeZip(path, test::xlsxPackage(c.parts));
    // Default read options and no progress callback.
    const auto sheet = XlsxReader().read(path, ReadOptions{}, {});
    for (const ExpectedCell &e : c.cells) {
        // Failures name the cell in A1 style, for example B1 for row 1, column 2.
        SCOPED_TRACE(cellName(e.row, e.column).toStdString());
        const CellValue v = sheet->cell(e.row, e.column);
        EXPECT_EQ(v.type, e.type);
        if (e.type == CellType::Number || e.type == CellType::Boolean) {
            EXPECT_DOUBLE_EQ(v.number, e.number);
        }
        if (e.type == CellType::Number) {
            EXPECT_EQ(v.format, e.format);
        }
        if (e.type == CellType::Text || e.type == CellType::Error) {
            EXPECT_EQ(v.text, QString::fromUtf8(e.text));
        }
    }
    EXPECT_EQ(sheet->lastContentRow(), c.lastContentRow);
}

// Test names may contain only letters, digits and underscores, so every other byte of the case
// name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Xlsx, XlsxSheetCases, testing::ValuesIn(sheetCases()),
                         [](const auto &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

struct DamageCase {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    test::XlsxParts parts;
    const char *cause; // expected start of the cause
};

class XlsxDamageCases : public testing::TestWithParam<DamageCase> {};

// Each damaged package must throw WorkbookError that names the file read and whose cause starts
// with the expected text; reading without a throw fails the test.
TEST_P(XlsxDamageCases, ThrowsWorkbookError)
{
    const DamageCase &c = GetParam();
    TempDir dir;
    const QString path = dir.path("damaged.xlsx");
    test::writeZip(path, test::xlsxPackage(c.parts));
    try {
        XlsxReader().read(path, ReadOptions{}, {});
        FAIL() << "no error";
    } catch (const WorkbookError &e) {
        EXPECT_EQ(e.file(), path);
        EXPECT_TRUE(e.cause().startsWith(QString::fromUtf8(c.cause))) << e.cause().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Xlsx, XlsxDamageCases,
    testing::Values(
        DamageCase{"RowPastSheet", {R"(<row r="1048577"><c><v>1</v></c></row>)"},
                   "the workbook is damaged: row 1048577 lies past the last row"},
        DamageCase{"CellRowPastSheet", {R"(<row r="1"><c r="A1048577"><v>1</v></c></row>)"},
                   "the workbook is damaged: row 1048577 lies past the last row"},
        DamageCase{"GiantColumn", {R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)"},
                   "the workbook is damaged: column 16385 lies past"},
        DamageCase{"HugeRowNumber", {R"(<row r="99999999999999999999999"/>)"}, "the workbook is damaged: invalid row"},
        DamageCase{"BadReference", {R"(<row r="1"><c r="1A"><v>1</v></c></row>)"},
                   "the workbook is damaged: invalid cell reference \"1A\""},
        DamageCase{"BadNumber", {R"(<row r="1"><c r="B1"><v>1,5</v></c></row>)"},
                   "the workbook is damaged: cell B1 holds \"1,5\" as a number"},
        DamageCase{"SharedStringOutOfRange", {R"(<row r="1"><c r="A1" t="s"><v>2</v></c></row>)", "<si><t>a</t></si>"},
                   "the workbook is damaged: a cell refers to shared string 2"},
        DamageCase{"XmlSyntax", {"<row r=\"1\">\n<c r=\"A1\"><v>1</c></row>"},
                   "the workbook is damaged: xl/worksheets/sheet1.xml: XML error at line 2"},
        DamageCase{"UnknownType", {R"(<row r="1"><c r="A1" t="q"><v>1</v></c></row>)"},
                   "the workbook is damaged: cell A1 has the unknown type"},
        DamageCase{"UnknownTypeStartingLikeAKnownOne", {R"(<row r="1"><c r="A1" t="ss"><v>1</v></c></row>)"},
                   "the workbook is damaged: cell A1 has the unknown type \"ss\""}),
    [](const auto &info) { return std::string(info.param.name); });

// Whole numbers take a short way past the general number parser: the value
// must be the one the general parser gives, down to the sign of zero, and
// what is not a short whole number must still reach the general parser.
TEST(XlsxReader, ReadsNumbersAsTheGeneralParserDoes)
{
    // 9007199254740993 cannot be held exactly in a double and must round as the general parser
    // rounds it; 123456789012345678901 is too long for a whole-number shortcut. "-0" must keep its
    // sign, and the decimals, exponents and padded " 42 " must still be read correctly.
    const std::vector<std::string> values = {"0", "-0", "007", "-12", "999999999999999", "-999999999999999",
                                             "9007199254740993", "123456789012345678901", "1.5", "-0.0", "1e3",
                                             "2.5E-3", " 42 "};
    std::string sheetData = "<row r=\"1\">";
    for (std::size_t i = 0; i < values.size(); ++i)
        sheetData += "<c r=\"" + cellName(1, int(i) + 1).toStdString() + "\"><v>" + values[i] + "</v></c>";
    sheetData += "</row>";
    TempDir dir;
    const QString path = dir.path("numbers.xlsx");
    test::writeZip(path, test::xlsxPackage({sheetData}));
    const auto sheet = XlsxReader().read(path, ReadOptions{}, {});
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i]);
        std::string_view v = values[i];
        // from_chars does not skip spaces, so the expected value is parsed from the trimmed text.
        while (v.front() == ' ')
            v.remove_prefix(1);
        while (v.back() == ' ')
            v.remove_suffix(1);
        double expected = 0;
        ASSERT_EQ(std::from_chars(v.data(), v.data() + v.size(), expected).ec, std::errc());
        const CellValue cell = sheet->cell(1, int(i) + 1);
        ASSERT_EQ(cell.type, CellType::Number);
        EXPECT_EQ(cell.number, expected);
        // EXPECT_EQ treats -0 and 0 as equal, so the sign is checked on its own.
        EXPECT_EQ(std::signbit(cell.number), std::signbit(expected));
    }
}

TEST(XlsxReader, RefusesDocumentTypeDeclarations)
{
    TempDir dir;
    // The DOCTYPE is prepended to a sheet that would otherwise read; its nested entities expand
    // tenfold per level, and reading must throw rather than expand them.
    test::ZipParts parts = test::xlsxPackage({R"(<row r="1"><c r="A1"><v>1</v></c></row>)"});
    std::string &sheet = parts["xl/worksheets/sheet1.xml"];
    sheet = R"(<!DOCTYPE x [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]>)" + sheet;
    test::writeZip(dir.path("dtd.xlsx"), parts);
    EXPECT_THROW(XlsxReader().read(dir.path("dtd.xlsx"), {}, {}), WorkbookError);
}

TEST(XlsxReader, FollowsAbsoluteTargetsPrefixesAndTheActiveTab)
{
    // Two sheets, the second active; targets absolute and with "..";
    // elements with a namespace prefix, as some writers produce them.
    const std::string ns = R"(xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    test::ZipParts parts;
    // The root relationships point to the workbook by an absolute target, so its own relationships
    // must be looked up at book/_rels/wb.xml.rels.
    parts["_rels/.rels"] = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                           R"(<Relationship Id="a" Type=")"
        + rel + R"(officeDocument" Target="/book/wb.xml"/></Relationships>)";
    parts["book/wb.xml"] = "<x:workbook " + ns
        + R"( xmlns:rr="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
          R"(<x:bookViews><x:workbookView activeTab="1"/></x:bookViews><x:sheets>)"
          R"(<x:sheet name="one" sheetId="1" rr:id="s1"/><x:sheet name="two" sheetId="2" rr:id="s2"/></x:sheets></x:workbook>)";
    parts["book/_rels/wb.xml.rels"] =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="s1" Type=")"
        + rel + R"(worksheet" Target="/book/sheets/one.xml"/><Relationship Id="s2" Type=")" + rel
        + R"(worksheet" Target="sheets/../other/two%20b.xml"/><Relationship Id="t" Type=")" + rel
        + R"(sharedStrings" Target="/strings.xml"/></Relationships>)";
    parts["book/sheets/one.xml"] = "<x:worksheet " + ns + R"(><x:sheetData><x:row r="1"><x:c r="A1"><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>)";
    parts["book/other/two b.xml"] = "<x:worksheet " + ns
        + R"(><x:sheetData><x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>)";
    parts["strings.xml"] = "<x:sst " + ns + "><x:si><x:t>second</x:t></x:si></x:sst>";
    TempDir dir;
    test::writeZip(dir.path("t.xlsx"), parts);
    const auto sheet = XlsxReader().read(dir.path("t.xlsx"), {}, {});
    // Only sheet two refers to the shared string, so reading "second" shows that activeTab="1"
    // chose it and that the absolute /strings.xml target was found.
    EXPECT_EQ(sheet->cell(1, 1).text, QStringLiteral("second"));
}

TEST(XlsxReader, ReadsTheSampleWorkbook)
{
    // DN_SOURCE_DIR supplies the source tree path at build time, so the test reads the workbook in
    // place.
    const auto sheet = XlsxReader().read(QStringLiteral(DN_SOURCE_DIR "/examples/Artikelliste.xlsx"), {}, {});
    EXPECT_EQ(sheet->cell(1, 1).text, QStringLiteral("Art.-Nummer"));
    EXPECT_EQ(sheet->cell(2, 1).text, QStringLiteral("K-1001"));
    EXPECT_EQ(sheet->cell(2, 7).type, CellType::Number);
    // The exact double stored in the file, not 9.38, so the value must come through unrounded.
    EXPECT_EQ(sheet->cell(2, 7).number, 9.380000000000001);
    // Leading and trailing spaces in text are kept.
    EXPECT_EQ(sheet->cell(8, 2).text, QStringLiteral("  Heizkörper Typ 22  "));
    EXPECT_EQ(sheet->cell(9, 1).type, CellType::Empty);
    // Row 9 is empty in column 1 yet still the last content row.
    EXPECT_EQ(sheet->lastContentRow(), 9);
}

TEST(XlsxReader, ReportsProgressUpToOne)
{
    std::string rows;
    // Row r holds r*7, so row 20000 must read 140000.
    for (int r = 1; r <= 20000; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 7) + "</v></c></row>";
    TempDir dir;
    test::writeZip(dir.path("p.xlsx"), test::xlsxPackage({rows}));
    std::vector<double> seen;
    const auto sheet = XlsxReader().read(dir.path("p.xlsx"), {}, [&](double f) { seen.push_back(f); });
    EXPECT_EQ(sheet->cell(20000, 1).number, 140000);
    // Progress must be reported at least twice and at most 400 times over 20000 rows, never go
    // backwards, and end at exactly 1.0.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_LE(seen.size(), 400u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);
}

} // namespace

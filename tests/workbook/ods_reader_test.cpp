// The OpenDocument reader against packages written part by part: typed
// values, the text of paragraphs, repeated and covered cells, the active
// table, and the damage it must name.
#include "workbook/ods/odsreader.h"
#include "base/errors.h"
#include "workbook/cellstore.h"
#include "support/workbookfixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

using namespace dn;
using dn::test::TempDir;

namespace {

// The expected value of one cell: number holds 1 for a true Boolean, and text holds the text or
// the error string.
struct ExpectedCell {
    int row;
    int column;
    CellType type;
    double number = 0;
    const char *text = "";
    NumberFormatKind format = NumberFormatKind::General;
};

// These helpers fill in type and value so the case tables stay short; empty() relies on the
// defaults of ExpectedCell.
ExpectedCell text(int row, int column, const char *t) { return {row, column, CellType::Text, 0, t}; }
ExpectedCell number(int row, int column, double n, NumberFormatKind f = NumberFormatKind::General)
{
    return {row, column, CellType::Number, n, "", f};
}
ExpectedCell empty(int row, int column) { return {row, column, CellType::Empty}; }

// Wraps row markup in a table element with the given name, the form each sheet takes in
// content.xml.
std::string table(const std::string &name, const std::string &rows)
{
    return "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
}

// A sheet case: the package parts, the cells to check and the expected last content row. PrintTo
// shows the name instead of the parts.
struct SheetCase {
    friend void PrintTo(const SheetCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    test::OdsParts parts;
    std::vector<ExpectedCell> cells;
    int lastContentRow;
};

// Opening tag of a string cell; each use supplies the paragraphs and the closing tag itself.
const std::string kCell = "<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\">";

// Paragraphs are joined with a line break, so an empty first one leaves a leading "\n". text:s
// adds text:c blanks, and text:tab and text:line-break become \t and \n. Plain runs of whitespace
// collapse to one blank and are trimmed. Annotations are left out. Repeated empty rows that fill
// the sheet to exactly 1,048,576 rows are accepted. Covered cells read Empty even when they carry
// a value.
std::vector<SheetCase> sheetCases()
{
    // Dates become day serials: 2024-01-01 is 45292, plus 74 days gives 45366, and noon adds 0.5.
    // Times become fractions of a day: PT36H30M is 36.5 / 24 = 1.5208333, and both keep Date
    // format. Cached formula results are used, and a formula error becomes an Error holding its
    // displayed text. A date before 1900 keeps only its displayed text.
    return {
        {"typed values and cached formula results",
         {table("T", R"(<table:table-row>)"
                     R"(<table:table-cell office:value-type="float" office:value="1.5"><text:p>1,50</text:p></table:table-cell>)"
                     R"(<table:table-cell office:value-type="percentage" office:value="0.25"><text:p>25 %</text:p></table:table-cell>)"
                     R"(<table:table-cell office:value-type="currency" office:currency="EUR" office:value="9.38"><text:p>9,38 €</text:p></table:table-cell>)"
                     R"(<table:table-cell office:value-type="date" office:date-value="2024-03-15"><text:p>15.03.24</text:p></table:table-cell>)"
                     R"(<table:table-cell office:value-type="date" office:date-value="2024-03-15T12:00:00"/>)"
                     R"(<table:table-cell office:value-type="time" office:time-value="PT06H00M00S"><text:p>06:00</text:p></table:table-cell>)"
                     R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>WAHR</text:p></table:table-cell>)"
                     R"(<table:table-cell table:formula="of:=1/0" office:value-type="float" office:value="0" calcext:value-type="error"><text:p>#DIV/0!</text:p></table:table-cell>)"
                     R"(<table:table-cell table:formula="of:=&quot;a&quot;&amp;&quot;b&quot;" office:value-type="string" office:string-value="ab"><text:p>ab</text:p></table:table-cell>)"
                     R"(<table:table-cell table:formula="of:=2*3" office:value-type="float" office:value="6"><text:p>6</text:p></table:table-cell>)"
                     R"(<table:table-cell office:value-type="string"><text:p>007</text:p></table:table-cell>)"
                     R"(<table:table-cell office:value-type="date" office:date-value="1800-01-01"><text:p>01.01.1800</text:p></table:table-cell>)"
                     R"(<table:table-cell office:value-type="time" office:time-value="PT36H30M"/>)"
                     R"(</table:table-row>)")},
         {number(1, 1, 1.5), number(1, 2, 0.25), number(1, 3, 9.38, NumberFormatKind::Currency),
          number(1, 4, 45366, NumberFormatKind::Date), number(1, 5, 45366.5, NumberFormatKind::Date),
          number(1, 6, 0.25, NumberFormatKind::Date), {1, 7, CellType::Boolean, 1}, {1, 8, CellType::Error, 0, "#DIV/0!"},
          text(1, 9, "ab"), number(1, 10, 6), text(1, 11, "007"), text(1, 12, "01.01.1800"),
          number(1, 13, 1.5208333333333333, NumberFormatKind::Date)},
         1},
        {"paragraphs, spaces, tabs, line breaks, spans and comments",
         {table("T", "<table:table-row>" + kCell + "<text:p>Heizkörper</text:p><text:p>Typ 22</text:p></table:table-cell>"
                    + kCell + R"(<text:p><text:s text:c="2"/>a<text:s/>b<text:tab/>c<text:line-break/>d<text:s/></text:p></table:table-cell>)"
                    + kCell + "<text:p>  x \n  y  </text:p></table:table-cell>"
                    + kCell + R"(<office:annotation><text:p>a note</text:p></office:annotation><text:p>R<text:span text:style-name="T1">ot</text:span> &amp; <text:a xlink:href="x">link</text:a></text:p></table:table-cell>)"
                    + kCell + "<text:p/><text:p>second</text:p></table:table-cell>"
                    + "</table:table-row>")},
         {text(1, 1, "Heizkörper\nTyp 22"), text(1, 2, "  a b\tc\nd "), text(1, 3, "x y"), text(1, 4, "Rot & link"),
          text(1, 5, "\nsecond")},
         1},
        {"repeated rows and columns, to the end of the sheet",
         {table("T", R"(<table:table-column table:number-columns-repeated="16384"/>)"
                     R"(<table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="2" office:value-type="float" office:value="7"/>)"
                     R"(<table:table-cell table:number-columns-repeated="16382"/></table:table-row>)"
                     R"(<table:table-row table:number-rows-repeated="3"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)"
                     R"(<table:table-row><table:table-cell/><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)"
                     R"(<table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)")},
         {number(1, 1, 7), number(1, 2, 7), number(2, 1, 7), number(2, 2, 7), empty(1, 3), empty(3, 1), text(6, 2, "x"),
          empty(6, 1)},
         6},
        {"merged cells: the value in the top-left cell only",
         {table("T", R"(<table:table-row><table:table-cell table:number-columns-spanned="2" table:number-rows-spanned="2" office:value-type="float" office:value="1"/>)"
                     R"(<table:covered-table-cell office:value-type="float" office:value="2"/><table:table-cell office:value-type="float" office:value="3"/></table:table-row>)"
                     R"(<table:table-row><table:covered-table-cell table:number-columns-repeated="2"/><table:table-cell office:value-type="float" office:value="4"/></table:table-row>)")},
         {number(1, 1, 1), empty(1, 2), number(1, 3, 3), empty(2, 1), empty(2, 2), number(2, 3, 4)},
         2},
        {"the active table from the settings",
         {table("Erste", "<table:table-row>" + kCell + "<text:p>first</text:p></table:table-cell></table:table-row>")
              + table("Zweite", "<table:table-row>" + kCell + "<text:p>second</text:p></table:table-cell></table:table-row>"),
          "Zweite"},
         {text(1, 1, "second")},
         1},
        {"settings naming a table that is not there: the first one",
         {table("Erste", "<table:table-row>" + kCell + "<text:p>first</text:p></table:table-cell></table:table-row>")
              + table("Zweite", ""),
          "Dritte"},
         {text(1, 1, "first")},
         1},
        {"row groups, header rows and hidden rows read like others",
         {table("T", R"(<table:table-header-rows><table:table-row><table:table-cell office:value-type="float" office:value="1"/></table:table-row></table:table-header-rows>)"
                     R"(<table:table-row-group><table:table-row table:visibility="collapse"><table:table-cell office:value-type="float" office:value="2"/></table:table-row></table:table-row-group>)"
                     R"(<table:table-rows><table:table-row><table:table-cell office:value-type="float" office:value="3"/></table:table-row></table:table-rows>)")},
         {number(1, 1, 1), number(2, 1, 2), number(3, 1, 3)},
         3},
        {"columns past the kept ones count for the last content row",
         {table("T", R"(<table:table-row><table:table-cell table:number-columns-repeated="99"/><table:table-cell office:value-type="float" office:value="1"/></table:table-row>)"
                     R"(<table:table-row><table:table-cell table:number-columns-repeated="60"/><table:table-cell table:number-columns-repeated="9000" office:value-type="float" office:value="2"/></table:table-row>)")},
         {number(1, 100, 1), empty(2, 50), empty(2, 61)},
         2},
    };
}

// Each SheetCase is written as an .ods package and read with default options.
class OdsSheetCases : public testing::TestWithParam<SheetCase> {};

TEST_P(OdsSheetCases, ReadsCells)
{
    const SheetCase &c = GetParam();
    TempDir dir;
    const QString path = dir.path("case.ods");
    test::writeOds(path, c.parts);
    // Default options keep 512 columns in row 1 and 50 in the other rows, as the stored-cell count
    // further down shows. Values past them read Empty but still count as content, which is why row
    // 2 of the last case is the last content row.
    const auto sheet = OdsReader().read(path, ReadOptions{}, {});
    for (const ExpectedCell &e : c.cells) {
        SCOPED_TRACE(cellName(e.row, e.column).toStdString());
        const CellValue v = sheet->cell(e.row, e.column);
        EXPECT_EQ(v.type, e.type);
        // A Boolean is compared through number, where true is 1.
        if (e.type == CellType::Number || e.type == CellType::Boolean) {
            EXPECT_DOUBLE_EQ(v.number, e.number);
        }
        // The format is checked only for numbers, where Date and Currency are expected.
        if (e.type == CellType::Number) {
            EXPECT_EQ(v.format, e.format);
        }
        // Error cells keep their displayed text, such as "#DIV/0!".
        if (e.type == CellType::Text || e.type == CellType::Error) {
            EXPECT_EQ(v.text, QString::fromUtf8(e.text));
        }
    }
    EXPECT_EQ(sheet->lastContentRow(), c.lastContentRow);
}

// Test names may hold only letters, digits and underscores, so every other character of a case
// name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Ods, OdsSheetCases, testing::ValuesIn(sheetCases()),
                         [](const auto &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(OdsReader, RepeatedRowsOfValuesArePushedOnceEachWithinTheKeptColumns)
{
    // 1,000 rows of 16,384 equal values: the store holds the kept columns of
    // every row and nothing of the rest.
    TempDir dir;
    // One row element repeated 1000 times, holding one cell repeated 16384 times, describes
    // 16,384,000 values in a few bytes.
    test::writeOds(dir.path("r.ods"),
                   {table("T", R"(<table:table-row table:number-rows-repeated="1000"><table:table-cell table:number-columns-repeated="16384" office:value-type="float" office:value="5"/></table:table-row>)")});
    const auto sheet = OdsReader().read(dir.path("r.ods"), ReadOptions{}, {});
    EXPECT_EQ(sheet->cell(1000, 50).number, 5);
    EXPECT_EQ(sheet->cell(1, 512).number, 5);
    EXPECT_EQ(sheet->lastContentRow(), 1000);
    // storedCells is a CellStore count, so the sheet is viewed as one: 512 kept cells of row 1
    // plus 50 for each of the other 999 rows, 50,462 in all.
    EXPECT_EQ(static_cast<const CellStore &>(*sheet).storedCells(), std::size_t(512 + 999 * 50));
}

// cause is a prefix: any message that starts with it passes.
struct DamageCase {
    friend void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    test::OdsParts parts;
    const char *cause;
};

class OdsDamageCases : public testing::TestWithParam<DamageCase> {};

// Every case must throw WorkbookError naming the damaged file.
TEST_P(OdsDamageCases, ThrowsWorkbookError)
{
    const DamageCase &c = GetParam();
    TempDir dir;
    const QString path = dir.path("damaged.ods");
    test::writeOds(path, c.parts);
    try {
        OdsReader().read(path, ReadOptions{}, {});
        // A read that returns normally fails the case here.
        FAIL() << "no error";
    } catch (const WorkbookError &e) {
        EXPECT_EQ(e.file(), path);
        EXPECT_TRUE(e.cause().startsWith(QString::fromUtf8(c.cause))) << e.cause().toStdString();
    }
}

// Empty rows may fill the sheet to its last row, but a value in row 1048577 or column 16385 is
// damage. A number or Boolean in the wrong form names its cell. A paragraph of 32768 characters,
// or a text:s count that would pass 32767, is refused. 1048576 repeated rows of 512 values are
// refused as a whole, though each count alone fits a sheet. Encryption data in the last part means
// a password.
INSTANTIATE_TEST_SUITE_P(
    Ods, OdsDamageCases,
    testing::Values(
        DamageCase{"NoTable", {""}, "the workbook has no worksheet"},
        DamageCase{"ValuesPastTheLastRow",
                   {table("T", R"(<table:table-row table:number-rows-repeated="1048576"/>)"
                               R"(<table:table-row><table:table-cell office:value-type="float" office:value="1"/></table:table-row>)")},
                   "the workbook is damaged: row 1048577 lies past the last row of a sheet"},
        DamageCase{"RepeatedValuesPastTheLastRow",
                   {table("T", R"(<table:table-row table:number-rows-repeated="1048577"><table:table-cell office:value-type="float" office:value="1"/></table:table-row>)")},
                   "the workbook is damaged: row 1048577 lies past the last row of a sheet"},
        DamageCase{"ValuesPastTheLastColumn",
                   {table("T", R"(<table:table-row><table:table-cell table:number-columns-repeated="16384"/><table:table-cell office:value-type="float" office:value="1"/></table:table-row>)")},
                   "the workbook is damaged: column 16385 lies past the last column of a sheet"},
        DamageCase{"BadNumber",
                   {table("T", R"(<table:table-row><table:table-cell/><table:table-cell office:value-type="float" office:value="1,5"/></table:table-row>)")},
                   "the workbook is damaged: cell B1 holds \"1,5\" as a number"},
        DamageCase{"BadBoolean",
                   {table("T", R"(<table:table-row><table:table-cell office:value-type="boolean" office:boolean-value="ja"/></table:table-row>)")},
                   "the workbook is damaged: cell A1 holds \"ja\" as a Boolean"},
        DamageCase{"XmlSyntax", {table("T", "<table:table-row><table:table-cell></table:table-row>")},
                   "the workbook is damaged: content.xml: XML error"},
        DamageCase{"TooLongText",
                   {table("T", "<table:table-row><table:table-cell/>" + kCell + "<text:p>" + std::string(32768, 'x')
                                   + "</text:p></table:table-cell></table:table-row>")},
                   "cell B1 holds more than 32767 characters"},
        DamageCase{"SpacesBeyondACell",
                   {table("T", "<table:table-row>" + kCell + R"(<text:p><text:s text:c="4000000000"/></text:p></table:table-cell></table:table-row>)")},
                   "cell A1 holds more than 32767 characters"},
        DamageCase{"RepeatsBeyondAnySheet",
                   {table("T", R"(<table:table-row table:number-rows-repeated="1048576">)"
                               R"(<table:table-cell table:number-columns-repeated="512" office:value-type="float" office:value="1"/></table:table-row>)")},
                   "the sheet's repeated rows and columns expand to more cells than any real sheet holds"},
        DamageCase{"PasswordProtected",
                   {table("T", ""), "", "",
                    R"(<manifest:encryption-data manifest:checksum-type="SHA1/1K" manifest:checksum="x">)"
                    R"(<manifest:algorithm manifest:algorithm-name="Blowfish CFB" manifest:initialisation-vector="x"/>)"
                    R"(</manifest:encryption-data>)"},
                   "the workbook is password-protected"}),
    [](const auto &info) { return std::string(info.param.name); });

// 20,000 rows give the reader many chances to report, and the values r * 7 let the last row be
// checked as 140,000.
TEST(OdsReader, ReportsProgressUpToOne)
{
    std::string rows;
    for (int r = 1; r <= 20000; ++r)
        rows += R"(<table:table-row><table:table-cell office:value-type="float" office:value=")" + std::to_string(r * 7)
            + R"("><text:p>x</text:p></table:table-cell></table:table-row>)";
    TempDir dir;
    test::writeOds(dir.path("p.ods"), {table("T", rows)});
    std::vector<double> seen;
    // The callback collects every reported fraction in order.
    const auto sheet = OdsReader().read(dir.path("p.ods"), {}, [&](double f) { seen.push_back(f); });
    EXPECT_EQ(sheet->cell(20000, 1).number, 140000);
    // There must be at least two reports and at most 400, never decreasing, and the last must be
    // exactly 1.0.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_LE(seen.size(), 400u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);
}

} // namespace

// Hostile workbooks: what would take memory without bound, or time beyond
// linear, is refused early with the bound named, or read in linear time.
#include "base/errors.h"
#include "workbook/csv/csvreader.h"
#include "workbook/readlimits.h"
#include "workbook/xlsx/xlsxreader.h"
#include "support/workbookfixtures.h"

#include <gtest/gtest.h>

using namespace dn;

namespace {

struct BoundCase {
    // gtest prints a parameter through this function, found by argument-dependent lookup; without
    // it gtest would dump the struct's raw bytes, std::function included, in listings and failure
    // messages.
    friend void PrintTo(const BoundCase &c, std::ostream *os) { *os << c.name; }
    // Also the test name through the last argument of INSTANTIATE_TEST_SUITE_P, so it may hold
    // only letters, digits and underscores.
    const char *name;
    std::function<test::XlsxParts()> parts; // built when run: some are large
    const char *cause; // expected start of the cause
};

// `prefix` followed by `s` n times.
std::string repeat(const std::string &s, std::size_t n, const std::string &prefix = {})
{
    // Starting from the prefix means repeat("<si/>", 2, "p") gives "p<si/><si/>", and n of zero
    // gives the prefix alone.
    std::string out = prefix;
    // One reservation for the final length, so the n appends below never reallocate. This matters
    // for the calls that repeat a piece millions of times.
    out.reserve(prefix.size() + s.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

class XlsxBoundCases : public testing::TestWithParam<BoundCase> {};

// Each case is written as a complete .xlsx package and handed straight to XlsxReader. The read
// must throw a WorkbookError, and returning normally fails the case.
TEST_P(XlsxBoundCases, RefusesWithTheBound)
{
    const BoundCase &c = GetParam();
    test::TempDir dir;
    const QString path = dir.path("hostile.xlsx");
    test::writeZip(path, test::xlsxPackage(c.parts()));
    try {
        XlsxReader().read(path, ReadOptions{}, {});
        FAIL() << "no error";
    } catch (const WorkbookError &e) {
        // The error must name the file that was read, not a part inside the zip.
        EXPECT_EQ(e.file(), path);
        // Only the start of the cause is pinned, so a case can leave the tail open. The actual
        // cause is printed when the prefix does not match.
        EXPECT_TRUE(e.cause().startsWith(QString::fromUtf8(c.cause))) << e.cause().toStdString();
    }
}

// 1 << 20 = 1048576 characters, 32 times the 32767 named in the causes. It is built once and
// shared by several cases.
const std::string kMillionX(1 << 20, 'x');

// Every case lies past one bound. HugeNumber puts 1048576 digits into a <v>. EndlessTag and
// EndlessComment hold 8 << 20 = 8388608 bytes inside one tag or comment, eight times the 1048576
// in the cause. QuotedContentIsShortAndEscaped expects the cell text to show the character
// reference &#9; as \t and to be cut off after a fixed length with "...", rather than copying
// 100000 characters into the cause.
INSTANTIATE_TEST_SUITE_P(
    Xlsx, XlsxBoundCases,
    testing::Values(
        BoundCase{"HugeInlineCell",
                  [] { return test::XlsxParts{R"(<row r="1"><c r="B1" t="inlineStr"><is><t>)" + kMillionX + "</t></is></c></row>"}; },
                  "cell B1 holds more than 32767 characters, the most a cell can hold"},
        // Short enough in bytes to be read, too long in characters.
        BoundCase{"CellJustOverTheLimit",
                  [] {
                      // 32768 one-byte characters: one past the 32767 in the cause. The byte count
                      // stays small, so only the character count can refuse it.
                      return test::XlsxParts{R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)" + std::string(32768, 'y') +
                                             "</t></is></c></row>"};
                  },
                  "cell A1 holds more than 32767 characters"},
        BoundCase{"HugeNumber",
                  [] { return test::XlsxParts{R"(<row r="1"><c r="C1"><v>)" + std::string(1 << 20, '7') + "</v></c></row>"}; },
                  "cell C1 holds more than 32767 characters"},
        BoundCase{"HugeSharedString",
                  [] { return test::XlsxParts{R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)", "<si><t>" + kMillionX + "</t></si>"}; },
                  "shared string 0 holds more than 32767 characters"},
        BoundCase{"TooManySharedStrings",
                  [] {
                      // One entry past the bound, all of them empty. The cell refers only to
                      // string 0, so the count alone is what gets refused. The expected cause
                      // writes the bound as 16777216.
                      return test::XlsxParts{R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)",
                                             repeat("<si/>", limits::kSharedStrings + 1)};
                  },
                  "the workbook holds more than 16777216 shared strings"},
        // Nesting beyond the bound makes the fast scanner give up; expat refuses.
        BoundCase{"DeepNesting",
                  [] {
                      // 1 << 17 = 131072 opening <row> tags that are never closed, 512 times the
                      // 256 levels the cause names.
                      return test::XlsxParts{repeat("<row>", 1 << 17)};
                  },
                  "the workbook is damaged: xl/worksheets/sheet1.xml: elements are nested more than 256 levels deep"},
        BoundCase{"EndlessTag",
                  [] { return test::XlsxParts{R"(<row r="1")" + std::string(8 << 20, ' ') + "/>"}; },
                  "the workbook is damaged: xl/worksheets/sheet1.xml: an XML tag or comment at line 1 is longer than 1048576 bytes"},
        BoundCase{"TooManyCellFormats",
                  [] {
                      // The sheet itself is valid, so the only thing over a bound is the style
                      // list built below.
                      test::XlsxParts parts{R"(<row r="1"><c r="A1"><v>1</v></c></row>)"};
                      // kPackageListEntries + 1 cell formats, one past the bound. The expected
                      // cause gives that bound as 131072 and blames xl/styles.xml.
                      parts.cellXfs = repeat("<xf numFmtId=\"14\"/>", limits::kPackageListEntries + 1);
                      return parts;
                  },
                  "the workbook is damaged: xl/styles.xml: it lists more than 131072 entries"},
        BoundCase{"QuotedContentIsShortAndEscaped",
                  [] { return test::XlsxParts{R"(<row r="1"><c r="B1"><v>1&#9;2)" + kMillionX.substr(0, 100000) + "</v></c></row>"}; },
                  "the workbook is damaged: cell B1 holds \"1\\t2xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" as a number"},
        BoundCase{"EndlessComment",
                  [] { return test::XlsxParts{"<!--" + std::string(8 << 20, 'c') + "-->"}; },
                  "the workbook is damaged: xl/worksheets/sheet1.xml: an XML tag or comment"}),
    [](const auto &info) { return std::string(info.param.name); });

// A long run of text between two tags is handed over as it comes: read in
// linear time (rescanning it for every chunk takes minutes on this one).
TEST(ReadBounds, ALongTextRunBetweenTagsIsReadInLinearTime)
{
    // The point of this test is how long the read takes: a reader that rescans the pending text
    // for every chunk would take minutes on the blank run below.
    test::TempDir dir;
    const QString path = dir.path("blanks.xlsx");
    std::string sheet = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Artikel-Nr.</t></is></c></row>)";
    // 128 << 20 = 134217728 blanks between two rows, outside any element.
    sheet += std::string(std::size_t(128) << 20, ' ');
    // Row 2 comes after the run and uses an entity and a character reference. It only reads back
    // as "a&b €" if the text after the run is still decoded.
    sheet += R"(<row r="2"><c r="A2" t="inlineStr"><is><t>a&amp;b &#x20AC;</t></is></c></row>)";
    test::writeZip(path, test::xlsxPackage({sheet}));
    sheet.clear();
    // Nothing is expected to throw: a plain run of text is read, not refused.
    const auto read = XlsxReader().read(path, ReadOptions{}, {});
    EXPECT_EQ(read->cell(2, 1).text, QStringLiteral("a&b €"));
    // The blanks add no rows: the last row with content is still the second one.
    EXPECT_EQ(read->lastContentRow(), 2);
}

// Row 2 appears twice, with an empty row 3 between, so the repeat is not next to its first
// appearance.
TEST(ReadBounds, ARowNumberGivenTwiceIsNoted)
{
    test::TempDir dir;
    const QString path = dir.path("twice.xlsx");
    test::writeZip(path, test::xlsxPackage({R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row>)"
                                            R"(<row r="3"/><row r="2"><c r="A2"><v>3</v></c></row>)"}));
    const auto sheet = XlsxReader().read(path, ReadOptions{}, {});
    // Exactly one note, in German, is expected. It says the row occurs more than once and that the
    // later value wins in the same column.
    EXPECT_EQ(sheet->readerNotes(),
              QStringList{QStringLiteral("Info: Zeile 2 steht in der Tabelle mehrfach, bei gleicher Spalte gilt der spätere Wert")});
    // A2 holds 1 in the first row 2 and 3 in the second one. Reading 3 shows that the later value
    // was kept.
    EXPECT_EQ(sheet->cell(2, 1).number, 3);
}

// The CSV counterpart of BoundCase. Its cause is compared in full, not by prefix.
struct CsvBoundCase {
    friend void PrintTo(const CsvBoundCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    std::function<std::string()> bytes;
    const char *cause;
};

class CsvBoundCases : public testing::TestWithParam<CsvBoundCase> {};

TEST_P(CsvBoundCases, RefusesWithTheBound)
{
    const CsvBoundCase &c = GetParam();
    test::TempDir dir;
    const QString path = dir.path("hostile.csv");
    // Writes the raw bytes as they are, with no container around them.
    test::writeFile(path, c.bytes());
    try {
        CsvReader().read(path, ReadOptions{}, {});
        FAIL() << "no error";
    } catch (const WorkbookError &e) {
        EXPECT_EQ(e.file(), path);
        // An exact match: each CSV cause below is spelled out completely.
        EXPECT_EQ(e.cause(), QString::fromUtf8(c.cause));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Csv, CsvBoundCases,
    testing::Values(
        CsvBoundCase{"OneEndlessField", [] { return repeat("z", std::size_t(64) << 20, "a;b\n1;"); },
                     "cell B2 holds more than 32767 characters, the most a cell can hold"},
        CsvBoundCase{"OneEndlessQuotedField", [] { return repeat("\"\"", std::size_t(16) << 20, "\""); },
                     "cell A1 holds more than 32767 characters, the most a cell can hold"},
        CsvBoundCase{"CharactersOverTheLimit", [] { return std::string(40000, 'c') + "\n"; },
                     "cell A1 holds more than 32767 characters, the most a cell can hold"},
        CsvBoundCase{"TooManyFields", [] { return repeat("1;", 20000, "h\n"); },
                     "line 2 has more than 16384 fields, the most a sheet has columns"}),
    [](const auto &info) { return std::string(info.param.name); });

// Unlike TooManyFields, every field after b is empty. This read must succeed, and quickly.
TEST(ReadBounds, EmptyFieldsBeyondTheLastColumnCostNothing)
{
    test::TempDir dir;
    const QString path = dir.path("wide.csv");
    test::writeFile(path, repeat(";", std::size_t(16) << 20, "a;b"));
    const auto sheet = CsvReader().read(path, ReadOptions{}, {});
    // B1 still reads as "b", so the trailing empty fields did not change the cells in front of
    // them.
    EXPECT_EQ(sheet->cell(1, 2).text, QStringLiteral("b"));
}

TEST(ReadBounds, MostlyUtf8CsvIsDecodedFieldByFieldAndSaysSo)
{
    test::TempDir dir;
    const QString path = dir.path("mixed.csv");
    // Rows 2 and 4 are valid UTF-8. Row 3 repeats row 2's word in single-byte form, and row 5 is a
    // lone byte that is not valid UTF-8.
    test::writeFile(path, "Nr;Text\n1;Gr\xC3\xB6\xC3\x9F" "e\n2;Gr\xF6\xDF" "e\n3;\xE2\x82\xAC\n4;\x80\n");
    const auto sheet = CsvReader().read(path, ReadOptions{}, {});
    // The same word must come out of both rows 2 and 3, however each row is encoded.
    for (int row = 2; row <= 3; ++row)
        EXPECT_EQ(sheet->cell(row, 2).text, QStringLiteral("Größe")) << row;
    EXPECT_EQ(sheet->cell(4, 2).text, QStringLiteral("€"));
    // The lone byte in row 5 is expected to read as "€", the same text as row 4's UTF-8.
    EXPECT_EQ(sheet->cell(5, 2).text, QStringLiteral("€"));
    // The note lists only the rows that could not be read as UTF-8, 3 and 5, in row numbers that
    // count the header as row 1.
    EXPECT_EQ(sheet->readerNotes(),
              QStringList{QStringLiteral("Info: Datei teils UTF-8, teils Windows-1252; in Windows-1252 gelesen: Zeile 3, 5")});
}

} // namespace

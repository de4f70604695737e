// The CSV reader: delimiter and encoding detection, quoting, line ends.
#include "workbook/csv/csvreader.h"
#include "base/errors.h"
#include "support/workbookfixtures.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dn;

namespace {

struct CsvCase {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const CsvCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    std::string bytes;
    std::vector<std::vector<const char *>> rows; // expected texts, nullptr = Empty
    int lastContentRow;
};

class CsvCases : public testing::TestWithParam<CsvCase> {};

TEST_P(CsvCases, ReadsCells)
{
    const CsvCase &c = GetParam();
    test::TempDir dir;
    const QString path = dir.path("list.csv");
    test::writeFile(path, c.bytes);
    const auto sheet = CsvReader().read(path, {}, {});
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        for (std::size_t k = 0; k < c.rows[r].size(); ++k) {
            SCOPED_TRACE("row " + std::to_string(r + 1) + " column " + std::to_string(k + 1));
            // Cells are addressed from 1, the expectations from 0.
            const CellValue v = sheet->cell(int(r) + 1, int(k) + 1);
            if (!c.rows[r][k]) {
                EXPECT_EQ(v.type, CellType::Empty);
            } else {
                EXPECT_EQ(v.type, CellType::Text);
                EXPECT_EQ(v.text, QString::fromUtf8(c.rows[r][k]));
            }
        }
    }
    EXPECT_EQ(sheet->lastContentRow(), c.lastContentRow);
}

// From the cases: a tab beats ';', and a tie between ';' and ',' goes to ';'. Delimiters inside
// quotes do not count, "" is one quote, and an empty quoted field reads Empty. "\r\r\n" ends two
// lines. The Windows-1252 case keeps 0x81 as U+0081. Fields are never trimmed or turned into
// numbers.
INSTANTIATE_TEST_SUITE_P(
    Csv, CsvCases,
    testing::Values(
        CsvCase{"SemicolonUtf8Bom", "\xEF\xBB\xBFNr;Preis\r\n1;9,5\r\n", {{"Nr", "Preis"}, {"1", "9,5"}}, 2},
        CsvCase{"CommaWithSemicolonInsideQuotes", "a,\"b;c;d\",e\n1,2,3\n", {{"a", "b;c;d", "e"}, {"1", "2", "3"}}, 2},
        CsvCase{"TabWins", "a\tb\tc;d\n", {{"a", "b", "c;d"}}, 1},
        CsvCase{"TieGoesToSemicolon", "a;b,c\n", {{"a", "b,c"}}, 1},
        CsvCase{"QuotesAndLineBreaksInside", "\"x\"\"y\";\"line1\nline2\";\"\"\n", {{"x\"y", "line1\nline2", nullptr}}, 1},
        CsvCase{"CrLineEndsAndEmptyLines", "a;b\r\r\n; \rc\r", {{"a", "b"}, {nullptr}, {nullptr, " "}, {"c"}}, 4},
        CsvCase{"NoFinalLineEnd", "a;;c", {{"a", nullptr, "c"}}, 1},
        CsvCase{"Windows1252", "Gr\xF6\xDF" "e;\x80\x81\x9F\n", {{"Größe", "€\xC2\x81Ÿ"}}, 1},
        CsvCase{"TextStaysAsWritten", " 007 ;1.5e3;  \n", {{" 007 ", "1.5e3", "  "}}, 1},
        CsvCase{"EmptyFile", "", {{nullptr}}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// There are 60 fields per line. With ReadOptions{55, 50}, row 1 keeps columns up to 55 and row 2
// up to 50.
TEST(CsvReader, KeepsOnlyTheConfiguredColumns)
{
    std::string line1, line2;
    for (int k = 1; k <= 60; ++k) {
        line1.append("h").append(std::to_string(k)).append(";");
        line2.append("d").append(std::to_string(k)).append(";");
    }
    test::TempDir dir;
    // The third line holds only empty fields, so the last content row stays 2.
    test::writeFile(dir.path("wide.csv"), line1 + "\n" + line2 + "\n;;;\n");
    const auto sheet = CsvReader().read(dir.path("wide.csv"), ReadOptions{55, 50}, {});
    EXPECT_EQ(sheet->cell(1, 55).text, QStringLiteral("h55"));
    EXPECT_EQ(sheet->cell(1, 56).type, CellType::Empty);
    EXPECT_EQ(sheet->cell(2, 50).text, QStringLiteral("d50"));
    EXPECT_EQ(sheet->cell(2, 51).type, CellType::Empty);
    EXPECT_EQ(sheet->lastContentRow(), 2);
}

} // namespace

namespace {

TEST(CsvReader, RefusesNulBytesAndMixedDelimitersNamingTheLine)
{
    const struct {
        std::string bytes;
        const char *cause; // nullptr: read without error
    } cases[] = {
        {std::string("a;b\nc;d\ne\0f;g\n", 14), "line 3 holds a NUL byte: not a text file"},
        {"Nr;Text;Preis\n1;a;2\n2,b,3\n", "line 3 is separated by \",\", the first line by \";\" (mixed delimiters)"},
        {"Nr,Text\r\n\"x\r\ny\",1\r\n2;b\r\n", "line 4 is separated by \";\", the first line by \",\" (mixed delimiters)"},
        {"Nr;Text\n1\tx\n", "line 2 is separated by tabs, the first line by \";\" (mixed delimiters)"},
        // Not mixed: commas inside quotes, a line with the delimiter and commas,
        // a one-column list, a line with a single field.
        {"Nr;Text\n\"1,5\";\"a,b\"\n2;c,d\n3\n", nullptr},
        {"Liste\n1,5\n", nullptr},
    };
    for (const auto &c : cases) {
        test::TempDir dir;
        test::writeFile(dir.path("list.csv"), c.bytes);
        try {
            CsvReader().read(dir.path("list.csv"), {}, {});
            // Reaching this point means no error was thrown, which only the nullptr cases expect.
            EXPECT_EQ(c.cause, nullptr) << c.bytes;
        } catch (const WorkbookError &e) {
            // ASSERT stops before comparing with a null cause and prints the unexpected message.
            ASSERT_NE(c.cause, nullptr) << e.cause().toStdString();
            EXPECT_EQ(e.cause(), QString::fromUtf8(c.cause));
            // The error carries the path of the file it is about.
            EXPECT_EQ(e.file(), dir.path("list.csv"));
        }
    }
}

} // namespace

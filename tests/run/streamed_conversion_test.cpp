// Rows converted as they stream out of the reader against the whole sheet
// read first: the same files byte for byte, the same message list, the same
// outcome or error, for every reader and for what the stream cannot decide
// alone (rows out of order, a reader that starts the sheet again).
#include "base/errors.h"
#include "run/conversionrun.h"
#include "support/testfiles.h"
#include "support/workbookfixtures.h"

#include <QDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dn {
namespace {

const QStringList kHeader = {"Artikel-Nr.", "Bezeichnung1", "Bezeichnung2", "Warengruppe", "Warengruppenbezeichnung",
                             "Listenpreis", "Kundenpreis", "Mengeneinheit", "Verpackungseinheit", "Langtext",
                             "EAN", "Matchcode", "Rabattgruppe", "Rabatt", "Rabattgruppenbezeichnung",
                             "Staffelmenge1", "Staffelpreis1"};

// Row `r` of an article list. Some rows earn messages (a price that is no
// number, an article number with a character to clean, a long text), and
// product groups repeat, so that joining in row order shows.
QStringList articleRow(int r)
{
    const QString n = QString::number(r);
    QStringList row = {r % 97 == 0 ? QStringLiteral("A\t") + n : QStringLiteral("A") + n,
                       QStringLiteral("Schraube %1 mit einer Bezeichnung, die länger als vierzig Zeichen ist").arg(n),
                       r % 3 == 0 ? QStringLiteral("zweite Zeile") : QString(),
                       QStringLiteral("W%1").arg(r % 50),
                       QStringLiteral("Gruppe %1").arg(r % 50),
                       r % 89 == 0 ? QStringLiteral("zehn") : QStringLiteral("%1,%2").arg(r % 100).arg(r % 10),
                       QStringLiteral("%1,5").arg(r % 90),
                       r % 5 == 0 ? QStringLiteral("STK") : QString(),
                       QStringLiteral("10"),
                       r % 7 == 0 ? QString(300, u'x') + n : QString(),
                       QString(),
                       QStringLiteral("MC") + n,
                       QStringLiteral("R%1").arg(r % 4),
                       QStringLiteral("5"),
                       QStringLiteral("Rabatt"),
                       r % 11 == 0 ? QStringLiteral("100") : QString(),
                       r % 11 == 0 ? QStringLiteral("9,99") : QString()};
    return row;
}

// The sheet as rows (row 1 first); `skip` leaves rows out of the file.
struct Rows {
    std::vector<std::pair<int, QStringList>> rows; // row number, cells
};

Rows articleList(int last, const std::function<void(int, QStringList &)> &change = {})
{
    Rows rows;
    rows.rows.push_back({1, kHeader});
    for (int r = 2; r <= last; ++r) {
        QStringList row = articleRow(r);
        if (change)
            change(r, row);
        rows.rows.push_back({r, row});
    }
    return rows;
}

std::string xmlEscaped(const QString &text)
{
    std::string out;
    for (char c : text.toStdString()) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string columnName(int column)
{
    std::string name;
    for (; column > 0; column = (column - 1) / 26)
        name.insert(name.begin(), char('A' + (column - 1) % 26));
    return name;
}

// An xlsx workbook: texts as shared strings (every other column inline;
// all of them without `shared`), rows in the order given; `rowOneExtra` goes
// into row 1, `extraRows` after the last row.
void writeXlsx(const QString &path, const Rows &rows, const std::string &extraRows = {},
               const std::string &rowOneExtra = {}, bool shared = true)
{
    std::map<std::string, int> index;
    std::string table, data;
    for (const auto &[r, cells] : rows.rows) {
        data += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 1; c <= cells.size(); ++c) {
            const QString &text = cells[c - 1];
            if (text.isEmpty())
                continue;
            const std::string ref = columnName(c) + std::to_string(r);
            const std::string escaped = xmlEscaped(text);
            if (c % 2 == 0 || !shared) {
                data += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + escaped + "</t></is></c>";
                continue;
            }
            auto [it, added] = index.emplace(escaped, int(index.size()));
            if (added)
                table += "<si><t>" + escaped + "</t></si>";
            data += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(it->second) + "</v></c>";
        }
        if (r == 1)
            data += rowOneExtra;
        data += "</row>";
    }
    test::writeZip(path, test::xlsxPackage({data + extraRows, table}));
}

void writeOds(const QString &path, const Rows &rows)
{
    std::string table = "<table:table table:name=\"T\">";
    int next = 1;
    for (const auto &[r, cells] : rows.rows) {
        if (r > next)
            table += "<table:table-row table:number-rows-repeated=\"" + std::to_string(r - next)
                + "\"><table:table-cell/></table:table-row>";
        table += "<table:table-row>";
        for (const QString &text : cells) {
            if (text.isEmpty())
                table += "<table:table-cell/>";
            else
                table += "<table:table-cell office:value-type=\"string\"><text:p>" + xmlEscaped(text)
                    + "</text:p></table:table-cell>";
        }
        table += "</table:table-row>";
        next = r + 1;
    }
    table += "</table:table>";
    test::writeOds(path, {table});
}

void writeCsv(const QString &path, const Rows &rows)
{
    std::vector<QStringList> lines;
    for (const auto &[r, cells] : rows.rows) {
        while (int(lines.size()) + 1 < r)
            lines.push_back({});
        lines.push_back(cells);
    }
    test::writeCsv(path, lines);
}

struct Result {
    bool streamed = false;
    ConversionRun::Outcome outcome = ConversionRun::Outcome::Accepted;
    QString error;
    QStringList messages;
    int lastDataRow = 0;
    std::map<QString, QByteArray> files;
    QStringList log; // the run log's lines without their time stamps
};

// Converts and saves as the command line does, with a small memory budget
// so that the record buffers spill while the rows stream.
Result convert(const QString &workbook, const QString &outDir, bool streaming, int threads)
{
    const QString logDir = outDir + QStringLiteral("-log/");
    ConversionRun run(RegionalSettings{}, RunLog(logDir, QStringLiteral("test"), QStringLiteral("host"), RegionalSettings{}));
    run.setToday(QDate(2024, 2, 29));
    run.setThreads(threads);
    run.setStreaming(streaming);
    run.setStreamingDirectory(outDir, 2048);
    Result result;
    try {
        result.outcome = run.convertWorkbook(workbook);
        if (result.outcome == ConversionRun::Outcome::Accepted)
            run.saveDatanormFiles(outDir);
    } catch (const Error &e) {
        result.error = e.message();
    }
    result.streamed = run.streamed();
    result.messages = run.messages().lines();
    result.lastDataRow = run.lastDataRow();
    const QDir dir(outDir);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        result.files[name] = test::readFile(dir.filePath(name));
    const QDir logs(logDir);
    for (const QString &name : logs.entryList(QDir::Files))
        for (const QString &line : QString::fromUtf8(test::readFile(logs.filePath(name))).split(u'\n', Qt::SkipEmptyParts))
            result.log << line.section(u' ', 2);
    return result;
}

// Returns the whole sheet's result.
Result expectSameAsWholeSheet(const QString &workbook, bool streams = true)
{
    static int n = 0;
    test::TempDir dir;
    const Result whole = convert(workbook, dir.path(QStringLiteral("whole%1").arg(++n)), false, 2);
    EXPECT_FALSE(whole.streamed);
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const Result streamed = convert(workbook, dir.path(QStringLiteral("streamed%1").arg(++n)), true, threads);
        EXPECT_EQ(streamed.streamed, streams);
        EXPECT_EQ(streamed.outcome, whole.outcome);
        EXPECT_EQ(streamed.error, whole.error);
        EXPECT_EQ(streamed.lastDataRow, whole.lastDataRow);
        EXPECT_EQ(streamed.messages, whole.messages);
        // The header check is logged once, also when the stream gave up.
        EXPECT_EQ(streamed.log, whole.log);
        EXPECT_EQ(streamed.files.size(), whole.files.size());
        for (const auto &[name, bytes] : whole.files) {
            const auto file = streamed.files.find(name);
            EXPECT_TRUE(file != streamed.files.end() && file->second == bytes) << name.toStdString();
        }
    }
    return whole;
}

struct Case {
    const char *name;
    std::function<void(const QString &path)> write;
    const char *suffix;
    bool streams; // false: the stream must give up and the sheet be read whole
    int lastDataRow; // where the table ends, to show the case is what it says
    bool rowsBelow; // whether the message on rows below the table is there
};

class StreamedConversion : public ::testing::TestWithParam<Case> {};

TEST_P(StreamedConversion, GivesWhatTheWholeSheetGives)
{
    test::TempDir dir;
    const QString path = dir.path(QStringLiteral("book.") + QString::fromLatin1(GetParam().suffix));
    GetParam().write(path);
    const Result whole = expectSameAsWholeSheet(path, GetParam().streams);
    EXPECT_EQ(whole.lastDataRow, GetParam().lastDataRow);
    const bool rowsBelow = whole.messages.join(u'\n').contains(QStringLiteral(" ohne Artikel-Nr. beendet die Tabelle"));
    EXPECT_EQ(rowsBelow, GetParam().rowsBelow);
}

// Row 1026 is the first row of the second batch, row 1025 the last of the first.
const Case kCases[] = {
    {"CsvAcrossBatchEnds", [](const QString &p) { writeCsv(p, articleList(2600)); }, "csv", true, 2600, false},
    {"EndAtFirstRowOfABatchContentBelow",
     [](const QString &p) {
         writeCsv(p, articleList(1400, [](int r, QStringList &row) {
                      if (r == 1026)
                          row[0].clear();
                  }));
     },
     "csv", true, 1025, true},
    {"EndAtLastRowOfABatchBlankTextBelow",
     [](const QString &p) {
         Rows rows = articleList(1024);
         rows.rows.push_back({1025, QStringList{"", "  "}});
         rows.rows.push_back({1030, QStringList{" ", "", "\t"}});
         writeXlsx(p, rows);
     },
     "xlsx", true, 1024, false},
    {"MissingRowEndsTheTable",
     [](const QString &p) {
         Rows rows = articleList(1700);
         rows.rows.erase(rows.rows.begin() + 1299); // row 1300
         writeXlsx(p, rows);
     },
     "xlsx", true, 1299, true},
    {"MissingRowAtABatchStart",
     [](const QString &p) {
         Rows rows = articleList(1100);
         rows.rows.erase(rows.rows.begin() + 1025); // row 1026
         writeXlsx(p, rows);
     },
     "xlsx", true, 1025, true},
    {"RowsOutOfOrderInTheTable",
     [](const QString &p) {
         Rows rows = articleList(1500);
         std::swap(rows.rows[5], rows.rows[1200]);
         writeXlsx(p, rows);
     },
     "xlsx", false, 1500, false},
    {"RowsOutOfOrderBelowTheTable",
     [](const QString &p) {
         Rows rows = articleList(1200);
         rows.rows.erase(rows.rows.begin() + 1099); // row 1100 ends the table
         std::swap(rows.rows[1150], rows.rows[1160]);
         writeXlsx(p, rows);
     },
     "xlsx", true, 1099, true},
    {"RowOneAfterOtherRows",
     [](const QString &p) {
         Rows rows = articleList(40);
         std::rotate(rows.rows.begin(), rows.rows.begin() + 1, rows.rows.end());
         writeXlsx(p, rows);
     },
     "xlsx", false, 40, false},
    {"RowGivenTwice",
     [](const QString &p) {
         Rows rows = articleList(1200);
         QStringList again = rows.rows[700].second;
         again[6] = QStringLiteral("1,25");
         rows.rows.insert(rows.rows.begin() + 701, {rows.rows[700].first, again});
         writeXlsx(p, rows);
     },
     "xlsx", true, 1200, false},
    // A carriage return is beyond the fast scanner: expat reads the sheet
    // again. Early (in row 1, before the header check), the stream starts
    // again too; late (without shared strings, rows go to the converter at
    // once), the sheet is read whole.
    {"FastScannerGivesUpEarly",
     [](const QString &p) {
         writeXlsx(p, articleList(1300), {}, "<c r=\"R1\" t=\"inlineStr\"><is><t>a\rb</t></is></c>");
     },
     "xlsx", true, 1300, false},
    {"FastScannerGivesUpLate",
     [](const QString &p) {
         writeXlsx(p, articleList(3000), "<row r=\"3100\"><c r=\"A3100\" t=\"inlineStr\"><is><t>a\rb</t></is></c></row>",
                   {}, false);
     },
     "xlsx", false, 3000, true},
    {"SharedStringPastTheTable",
     [](const QString &p) {
         writeXlsx(p, articleList(1100), "<row r=\"1200\"><c r=\"B1200\" t=\"s\"><v>999999</v></c></row>");
     },
     "xlsx", false, 0, false},
    // The same after batches were joined and their records spilled into the
    // output directory (more batches than the workers take ahead): nothing
    // of them is left behind.
    {"SharedStringPastTheTableAfterSpilling",
     [](const QString &p) {
         writeXlsx(p, articleList(6200), "<row r=\"6300\"><c r=\"B6300\" t=\"s\"><v>999999</v></c></row>");
     },
     "xlsx", false, 0, false},
    {"RefusedSheet",
     [](const QString &p) {
         Rows rows = articleList(1500);
         rows.rows[0].second[0] = QStringLiteral("Nummer");
         writeXlsx(p, rows);
     },
     "xlsx", true, 0, false},
    {"HeaderCellWithoutText",
     [](const QString &p) {
         // An error value in row 1: the header check cannot read it.
         writeXlsx(p, articleList(1200), {}, "<c r=\"T1\" t=\"e\"><v>#N/A</v></c>");
     },
     "xlsx", true, 0, false},
    {"OdsAcrossBatchEndsWithMissingRow",
     [](const QString &p) {
         Rows rows = articleList(2200);
         rows.rows.erase(rows.rows.begin() + 2099); // row 2100
         writeOds(p, rows);
     },
     "ods", true, 2099, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, StreamedConversion, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(StreamedConversionFixtures, EveryReaderGivesWhatTheWholeSheetGives)
{
    for (const char *name : {"artikel.xlsx", "artikel.ods", "artikel.xls", "artikel.csv"}) {
        SCOPED_TRACE(name);
        const Result whole = expectSameAsWholeSheet(QStringLiteral(DN_SOURCE_DIR "/tests/fixtures/libreoffice/")
                                                    + QString::fromLatin1(name));
        EXPECT_EQ(whole.outcome, ConversionRun::Outcome::Accepted);
        EXPECT_GT(whole.lastDataRow, 1);
    }
    expectSameAsWholeSheet(QStringLiteral(DN_SOURCE_DIR "/tests/golden/sample-1/Artikelliste.xlsx"));
}

} // namespace
} // namespace dn

// Workbooks that other programs wrote, through the whole run: one small
// article list (its second sheet active, a formula column, a date column, a
// merged cell, numbers, texts with line breaks, Booleans) saved by
// LibreOffice Calc as .xlsx, .ods, .xls and .csv (tests/fixtures/libreoffice,
// made by its make-fixtures.sh), and written by libxlsxwriter with inline
// strings. Every workbook format must give the same file set.
#include "base/errors.h"
#include "run/conversionrun.h"
#include "workbook/celltext.h"
#include "workbook/detect/workbookformats.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <map>

namespace dn {
namespace {

const QString kFixtures = QStringLiteral(DN_SOURCE_DIR "/tests/fixtures/libreoffice/");

RegionalSettings regional()
{
    RegionalSettings r;
    r.decimalSeparator = u'.'; // as the .csv shows its numbers
    return r;
}

// The file set a workbook converts to, by file name.
std::map<QString, QByteArray> fileSet(const QString &workbook)
{
    QTemporaryDir out;
    ConversionRun run(regional(), RunLog{});
    run.setToday(QDate(2024, 3, 15));
    run.setSettingsSource([] { return SettingsValues{}; });
    EXPECT_EQ(run.convertWorkbook(workbook), ConversionRun::Outcome::Accepted) << workbook.toStdString();
    run.saveDatanormFiles(out.path());
    std::map<QString, QByteArray> files;
    for (const QString &name : QDir(out.path()).entryList(QDir::Files))
        files[name] = test::readFile(out.filePath(name));
    return files;
}

// The same content as source.fods, written by libxlsxwriter in its
// constant-memory mode, which writes every text as an inline string.
QString writeWithLibxlsxwriter(const QString &path)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet *first = workbook_add_worksheet(book, "Hinweise");
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Artikel");
    worksheet_write_string(first, 0, 0, "Bitte die Tabelle Artikel lesen", nullptr);
    worksheet_write_number(first, 1, 0, 99, nullptr);
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_format *euro = workbook_add_format(book);
    format_set_num_format(euro, "#,##0.00 [$\xE2\x82\xAC-407]");
    lxw_format *whole = workbook_add_format(book);
    format_set_num_format(whole, "0");

    const char *headings[] = {"Artikel-Nr.", "Bezeichnung1", "Bezeichnung2", "Warengruppe", "Warengruppenbezeichnung",
                              "Listenpreis", "Kundenpreis", "Mengeneinheit", "Langtext", "EAN", "Matchcode"};
    for (lxw_col_t c = 0; c < 11; ++c)
        worksheet_write_string(sheet, 0, c, headings[c], nullptr);
    worksheet_write_string(sheet, 1, 0, "K-1001", nullptr);
    worksheet_write_string(sheet, 1, 1, "Heizk\xC3\xB6rper\nTyp 22", nullptr);
    worksheet_write_number(sheet, 1, 2, 45366, date);
    worksheet_write_string(sheet, 1, 3, "WG1", nullptr);
    worksheet_write_string(sheet, 1, 4, "Heizung", nullptr);
    worksheet_write_number(sheet, 1, 5, 10.5, nullptr);
    worksheet_write_formula_num(sheet, 1, 6, "=F2*0.8", nullptr, 8.4);
    worksheet_write_string(sheet, 1, 7, "ST", nullptr);
    worksheet_write_string(sheet, 1, 8, "Erste Zeile des Langtexts\nzweite Zeile", nullptr);
    worksheet_write_number(sheet, 1, 9, 4012345678901, nullptr);
    worksheet_write_boolean(sheet, 1, 10, 1, nullptr);

    worksheet_write_string(sheet, 2, 0, "K-1002", nullptr);
    worksheet_write_string(sheet, 2, 1, "Ventil  DN 15", nullptr);
    worksheet_merge_range(sheet, 2, 2, 3, 2, "Zusammengefasst", nullptr);
    worksheet_write_string(sheet, 2, 3, "WG1", nullptr);
    worksheet_write_string(sheet, 2, 4, "Heizung", nullptr);
    worksheet_write_number(sheet, 2, 5, 9.38, nullptr);
    worksheet_write_formula_num(sheet, 2, 6, "=F3*0.8", nullptr, 7.504);
    worksheet_write_string(sheet, 2, 7, "ST", nullptr);
    worksheet_write_string(sheet, 2, 9, "007", nullptr);
    worksheet_write_boolean(sheet, 2, 10, 0, nullptr);

    worksheet_write_number(sheet, 3, 0, 1003, nullptr);
    worksheet_write_string(sheet, 3, 1, "Rohr 1/2\" & Bogen", nullptr);
    worksheet_write_string(sheet, 3, 3, "WG2", nullptr);
    worksheet_write_string(sheet, 3, 4, "Sanit\xC3\xA4r", nullptr);
    worksheet_write_number(sheet, 3, 5, 1234.5, euro);
    worksheet_write_formula_num(sheet, 3, 6, "=F4*0.8", euro, 987.6);
    worksheet_write_string(sheet, 3, 7, "M", nullptr);
    worksheet_write_string(sheet, 3, 8, "Mit Zeilenumbruch\nim Absatz", nullptr);
    worksheet_write_number(sheet, 3, 9, 4012345678918, whole);
    worksheet_write_boolean(sheet, 3, 10, 1, nullptr);

    worksheet_write_string(sheet, 4, 0, "K-1004", nullptr);
    worksheet_write_string(sheet, 4, 1, "Thermostat", nullptr);
    worksheet_write_number(sheet, 4, 2, 36525, date);
    worksheet_write_string(sheet, 4, 3, "WG2", nullptr);
    worksheet_write_string(sheet, 4, 4, "Sanit\xC3\xA4r", nullptr);
    worksheet_write_number(sheet, 4, 5, 0.25, nullptr);
    worksheet_write_formula_num(sheet, 4, 6, "=F5*0.8", nullptr, 0.2);
    worksheet_write_string(sheet, 4, 7, "PAK", nullptr);
    worksheet_write_string(sheet, 4, 10, "Thermo", nullptr);
    worksheet_activate(sheet);
    EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
    return path;
}

bool hasReader(const QString &format)
{
    for (const WorkbookFormat &f : workbookFormats()) {
        if (f.name == format)
            return f.makeReader != nullptr;
    }
    return false;
}

TEST(OtherPrograms, EveryWorkbookFormatGivesTheSameFileSet)
{
    const auto reference = fileSet(kFixtures + "artikel.xlsx");
    ASSERT_TRUE(reference.count(QStringLiteral("DATANORM.001")));
    // The content arrived: the active sheet's articles, the formula, the
    // date, the merged cell, the multi-line texts.
    const QByteArray data = reference.at(QStringLiteral("DATANORM.001"));
    EXPECT_TRUE(data.contains("A;N;K-1001;")) << data.constData();
    EXPECT_TRUE(data.contains("15.03.2024")) << data.constData();
    EXPECT_TRUE(data.contains("Zusammengefasst")) << data.constData();
    EXPECT_FALSE(data.contains("Bitte die Tabelle")) << data.constData();

    test::TempDir dir;
    const struct {
        const char *name;
        QString path;
    } others[] = {{"ods", kFixtures + "artikel.ods"},
                  {"xlsx", writeWithLibxlsxwriter(dir.path("inline.xlsx"))}};
    for (const auto &other : others) {
        SCOPED_TRACE(other.path.toStdString());
        EXPECT_EQ(fileSet(other.path), reference);
    }
}

TEST(OtherPrograms, LegacyXlsGivesTheSameFileSet)
{
    if (!hasReader(QStringLiteral("xls")))
        GTEST_SKIP() << ".xls workbooks have no reader yet";
    EXPECT_EQ(fileSet(kFixtures + "artikel.xls"), fileSet(kFixtures + "artikel.xlsx"));
}

// A .csv holds the texts as the program showed them: they must equal the
// texts of the stored values wherever the two agree by nature, that is
// everywhere but in Booleans and currency-formatted numbers.
TEST(OtherPrograms, CsvTextsEqualTheWorkbooksTexts)
{
    const auto csv = openWorkbook(kFixtures + "artikel.csv");
    const auto xlsx = openWorkbook(kFixtures + "artikel.xlsx");
    ASSERT_EQ(csv->lastContentRow(), xlsx->lastContentRow());
    int compared = 0;
    for (int row = 1; row <= xlsx->lastContentRow(); ++row) {
        for (int column = 1; column <= 12; ++column) {
            const CellValue value = xlsx->cell(row, column);
            if (value.type == CellType::Boolean || value.format == NumberFormatKind::Currency)
                continue;
            SCOPED_TRACE(cellName(row, column).toStdString());
            EXPECT_EQ(cellText(csv->cell(row, column), regional(), {}, row, column),
                      cellText(value, regional(), {}, row, column));
            ++compared;
        }
    }
    EXPECT_GT(compared, 40);
}

} // namespace
} // namespace dn

// The xlsx reader against workbooks written by libxlsxwriter, which writes
// what spreadsheet programs write: shared strings, styles, formulas with
// cached results, several sheets.
#include "workbook/xlsx/xlsxreader.h"
#include "base/errors.h"
#include "support/workbookfixtures.h"

#include <QFile>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

using namespace dn;

namespace {

TEST(XlsxWrittenWorkbook, ReadsTheActiveSheetWithFormatsAndFormulas)
{
    test::TempDir dir;
    const QString path = dir.path("written.xlsx");
    lxw_workbook *book = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *first = workbook_add_worksheet(book, "First");
    lxw_worksheet *second = workbook_add_worksheet(book, "Second");
    // This cell must not be read: the reader is expected to read the active sheet, set to Second
    // by worksheet_activate below.
    worksheet_write_string(first, 0, 0, "not this sheet", nullptr);

    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_format *euro = workbook_add_format(book);
    format_set_num_format(euro, "#,##0.00 [$\xE2\x82\xAC-407]");
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);

    worksheet_write_string(second, 0, 0, "Art.-Nr.", bold);
    worksheet_write_string(second, 0, 1, "Preis", nullptr);
    worksheet_write_string(second, 1, 0, "K-1001", nullptr);
    // libxlsxwriter counts rows and columns from 0, the reader from 1: (1, 1) here is cell(2, 2)
    // below.
    worksheet_write_number(second, 1, 1, 9.380000000000001, euro);
    worksheet_write_number(second, 1, 2, 45366, date);
    worksheet_write_boolean(second, 1, 3, 1, nullptr);
    // Formulas are written with a cached result, and the reader must give that cached value: 18.76
    // and "K-1001x".
    worksheet_write_formula_num(second, 1, 4, "=B2*2", nullptr, 18.76);
    worksheet_write_formula_str(second, 1, 5, "=A2&\"x\"", nullptr, "K-1001x");
    // The same text a second time reuses its shared string entry, so both cells must read the same
    // text.
    worksheet_write_string(second, 2, 0, "K-1001", nullptr); // the same shared string again
    worksheet_write_string(second, 4, 1, "Zeile\r\nzwei", nullptr);
    // A cell with only a style must read as Empty and not count as content: row 7 is styled, yet
    // the last content row is 5.
    worksheet_write_blank(second, 6, 0, bold); // a styled cell with nothing in it
    worksheet_activate(second);
    // libxlsxwriter writes the file only on workbook_close, so its result is checked before
    // reading.
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

    const auto sheet = XlsxReader().read(path, {}, {});
    EXPECT_EQ(sheet->cell(1, 1).text, QStringLiteral("Art.-Nr."));
    EXPECT_EQ(sheet->cell(2, 1).text, QStringLiteral("K-1001"));
    EXPECT_EQ(sheet->cell(3, 1).text, QStringLiteral("K-1001"));
    const CellValue price = sheet->cell(2, 2);
    EXPECT_EQ(price.number, 9.380000000000001);
    EXPECT_EQ(price.format, NumberFormatKind::Currency);
    EXPECT_EQ(sheet->cell(2, 3).format, NumberFormatKind::Date);
    EXPECT_EQ(sheet->cell(2, 3).number, 45366);
    EXPECT_EQ(sheet->cell(2, 4).type, CellType::Boolean);
    EXPECT_EQ(sheet->cell(2, 5).number, 18.76);
    EXPECT_EQ(sheet->cell(2, 6).text, QStringLiteral("K-1001x"));
    EXPECT_EQ(sheet->cell(5, 2).text, QStringLiteral("Zeile\r\nzwei"));
    EXPECT_EQ(sheet->cell(7, 1).type, CellType::Empty);
    EXPECT_EQ(sheet->lastContentRow(), 5);
}

TEST(XlsxWrittenWorkbook, ReadsLargeSheetsCompletely)
{
    // Large enough to cross many inflate chunks and the shared strings thread.
    test::TempDir dir;
    const QString path = dir.path("large.xlsx");
    lxw_workbook *book = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    const int rows = 30000;
    for (int r = 0; r < rows; ++r) {
        worksheet_write_string(sheet, lxw_row_t(r), 0, std::string("A").append(std::to_string(r)).c_str(), nullptr);
        worksheet_write_number(sheet, lxw_row_t(r), 1, r * 0.5, nullptr);
        // Column 59 from 0 is column 60 from 1, the column later checked to be empty.
        worksheet_write_string(sheet, lxw_row_t(r), 59, std::string("far").append(std::to_string(r % 100)).c_str(), nullptr);
    }
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

    const auto read = XlsxReader().read(path, {}, {});
    // Every 997th row is sampled; lastContentRow is still 30000, since column A has text in every
    // row.
    for (int r = 1; r < rows; r += 997) { // data rows: row 1 keeps more columns
        EXPECT_EQ(read->cell(r + 1, 1).text, QStringLiteral("A%1").arg(r));
        EXPECT_EQ(read->cell(r + 1, 2).number, r * 0.5);
        EXPECT_EQ(read->cell(r + 1, 60).type, CellType::Empty); // past the kept columns
    }
    EXPECT_EQ(read->lastContentRow(), rows);
}

} // namespace

// Every reader against one table of cases (support/readerconformance.h):
// each format writes the case as its own kind of workbook, the file is
// opened by content, and every cell must give the same text.
#include "base/errors.h"
#include "workbook/celltext.h"
#include "workbook/detect/workbookformats.h"
#include "support/readerconformance.h"
#include "support/workbookfixtures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <utility>

using namespace dn;

namespace {

using Combination = std::pair<std::size_t, std::size_t>; // format, case

// Pairs are kept as indices into the two tables, so the test parameter is small and printable. A
// format that cannot hold a case is left out, not failed.
std::vector<Combination> combinations()
{
    std::vector<Combination> list;
    const auto &formats = test::conformanceFormats();
    const auto &cases = test::conformanceCases();
    for (std::size_t f = 0; f < formats.size(); ++f) {
        for (std::size_t c = 0; c < cases.size(); ++c) {
            if (formats[f].holds(cases[c]))
                list.emplace_back(f, c);
        }
    }
    return list;
}

class ReaderConformance : public testing::TestWithParam<Combination> {};

TEST_P(ReaderConformance, ReadsTheCaseAlike)
{
    // Looks up the format and the case again from the indices that combinations() produced.
    const test::ConformanceFormat &format = test::conformanceFormats()[GetParam().first];
    const test::ConformanceCase &c = test::conformanceCases()[GetParam().second];
    test::TempDir dir;
    // The file name takes the format's own extension, but the reader is still chosen from the
    // content by openWorkbook.
    const QString path = dir.path(QStringLiteral("case.") + QString::fromUtf8(format.extension));
    format.write(path, c);
    const auto sheet = openWorkbook(path);
    // These are default regional settings, and every expected text in the table is written for
    // them.
    const RegionalSettings regional; // decimal comma, dd.MM.yyyy, HH:mm:ss
    for (const test::ConformanceCell &cell : c.cells) {
        SCOPED_TRACE(cellName(cell.row, cell.column).toStdString());
        const CellValue value = sheet->cell(cell.row, cell.column);
        // An empty cell must come back with type Empty, not as an empty text.
        if (cell.kind == test::ConformanceKind::Empty) {
            EXPECT_EQ(value.type, CellType::Empty);
        } else if (!cell.expected) {
            EXPECT_THROW(cellText(value, regional, path, cell.row, cell.column), CellError);
        } else {
            EXPECT_EQ(cellText(value, regional, path, cell.row, cell.column), QString::fromUtf8(cell.expected));
        }
    }
    // Checks the sheet as a whole: every format must agree on the last row that holds content.
    EXPECT_EQ(sheet->lastContentRow(), c.lastContentRow);
}

// gtest names allow only letters, digits and underscores, so each other character in a case name
// becomes '_'. The cast to unsigned char keeps std::isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Readers, ReaderConformance, testing::ValuesIn(combinations()), [](const auto &info) {
    std::string name = std::string(test::conformanceFormats()[info.param.first].name) + "_";
    for (const char *p = test::conformanceCases()[info.param.second].name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

} // namespace

// CellStore: lookup, ordering repairs, kept columns and the last content row.
#include "base/errors.h"
#include "workbook/cellstore.h"

#include <gtest/gtest.h>

#include <thread>

using namespace dn;

namespace {

// Row 0, column 0 and rows past Sheet::kMaxRows throw. A column past Sheet::kMaxColumns reads as
// Empty instead. An empty store has last content row 0.
TEST(CellStore, ThrowsForCellsThatCannotExist)
{
    CellStore store(QStringLiteral("f.xlsx"), {});
    store.finish();
    EXPECT_THROW(store.cell(0, 1), CellError);
    EXPECT_THROW(store.cell(1, 0), CellError);
    EXPECT_THROW(store.cell(Sheet::kMaxRows + 1, 1), CellError);
    EXPECT_EQ(store.cell(Sheet::kMaxRows, 1).type, CellType::Empty);
    EXPECT_EQ(store.cell(1, Sheet::kMaxColumns + 5).type, CellType::Empty);
    EXPECT_EQ(store.lastContentRow(), 0);
}

// Writes come out of row and column order and overwrite earlier ones, even with another type.
// After finish(), each lookup sees the last write, and four distinct cells remain.
TEST(CellStore, RepairsRowsAndColumnsOutOfOrderLastWriteWins)
{
    CellStore store(QStringLiteral("f.xlsx"), {});
    store.addNumber(5, 3, 53, NumberFormatKind::General);
    store.addNumber(5, 1, 51, NumberFormatKind::Currency);
    store.addNumber(2, 2, 22, NumberFormatKind::General);
    store.addText(5, 3, "new");
    store.addNumber(9, 1, 91, NumberFormatKind::General);
    store.addBoolean(2, 2, true);
    store.finish();
    EXPECT_EQ(store.cell(5, 1).number, 51);
    EXPECT_EQ(store.cell(5, 1).format, NumberFormatKind::Currency);
    EXPECT_EQ(store.cell(5, 3).text, QStringLiteral("new"));
    EXPECT_EQ(store.cell(2, 2).type, CellType::Boolean);
    EXPECT_EQ(store.cell(9, 1).number, 91);
    EXPECT_EQ(store.cell(3, 1).type, CellType::Empty);
    EXPECT_EQ(store.storedCells(), 4u);
}

TEST(CellStore, ARowWrittenOverAndOverStaysSmall)
{
    CellStore store(QStringLiteral("f.xlsx"), {});
    // Columns alternate 1, 2, so column 1 ends with the last even i (99998). Two stored cells show
    // that overwrites replace rather than pile up.
    for (int i = 0; i < 100000; ++i)
        store.addNumber(3, 1 + i % 2, i, NumberFormatKind::General);
    store.finish();
    EXPECT_EQ(store.storedCells(), 2u);
    EXPECT_EQ(store.cell(3, 1).number, 99998);
    EXPECT_EQ(store.cell(3, 2).number, 99999);
}

TEST(CellStore, LastContentRowLooksAtEveryColumnAndIgnoresBlankText)
{
    // With these options column 2 is kept, while columns 20, 30 and 40 are not. Text past the kept
    // columns still counts for the last content row, but whitespace-only text never does, so the
    // answer is row 4.
    CellStore store(QStringLiteral("f.xlsx"), ReadOptions{10, 5});
    StringPool &shared = store.sharedStrings();
    store.addText(1, 20, "header far right"); // not kept, but content
    store.addSharedString(4, 30, 0); // resolved later: visible
    store.addSharedString(6, 30, 1); // blank
    store.addSharedString(7, 2, 1); // kept, blank
    store.addText(8, 40, " \t\r\n");
    // The strings arrive from another thread after cells refer to them. sharedStringsComplete()
    // comes before finish().
    std::thread filler([&] {
        shared.add("x");
        shared.add(" \t ");
    });
    filler.join();
    store.sharedStringsComplete();
    store.finish();
    EXPECT_EQ(store.lastContentRow(), 4);
    EXPECT_EQ(store.cell(1, 20).type, CellType::Empty);
    EXPECT_EQ(store.cell(7, 2).text, QStringLiteral(" \t "));
}

TEST(CellStore, ErrorValuesAndContent)
{
    CellStore store(QStringLiteral("f.xlsx"), {});
    store.addError(3, 60, "#DIV/0!"); // beyond the kept columns
    store.addError(2, 1, "#N/A");
    store.finish();
    EXPECT_EQ(store.cell(2, 1).type, CellType::Error);
    EXPECT_EQ(store.cell(2, 1).text, QStringLiteral("#N/A"));
    EXPECT_EQ(store.lastContentRow(), 3);
}

TEST(CellStore, ASharedStringPastTheTableIsDamage)
{
    CellStore store(QStringLiteral("f.xlsx"), {});
    store.sharedStrings().add("only");
    // Index 1 with a one-string pool is past the table, and finish() reports it.
    store.addSharedString(1, 1, 1);
    EXPECT_THROW(store.finish(), WorkbookError);
}

} // namespace

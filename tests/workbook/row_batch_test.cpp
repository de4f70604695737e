#include "workbook/rowbatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dn {
namespace {

// Shared strings converted once per batch read as the same texts as those
// converted on each read, whatever they hold and however often the cells of
// a column repeat them.
TEST(RowBatch, SharedTextsConvertedOnceReadAsConvertedOnEachRead)
{
    const std::vector<std::string> texts = {
        "",
        "plain ASCII 123",
        "Bogen 90\xC2\xB0 \xC3\x84\xC3\xB6\xC3\xBC\xC3\x9F", // Bogen 90° Äöüß
        "5 \xE2\x82\xAC",                                    // 5 €
        "a;b\nc\r\nd\te\x01",                                // ';', line breaks, controls
        "\xE4\xB8\xAD \xF0\x9F\x98\x80 \xC4\x81",            // not in Windows-1252, a surrogate pair
        "broken \xC3 \xFF end",                              // not valid UTF-8
        std::string(40000, 'x') + "\xC3\xA4",                // long, non-ASCII at its end
        "  blanks around  ",
        // More than a batch converts: read from the pool as before.
        std::string(5 << 20, 'y'),
        std::string(5 << 20, 'z') + "\xC3\xBC",
    };
    StringPool pool;
    for (const std::string &t : texts)
        pool.add(t);

    // Column 1 repeats a string down the rows, column 2 alternates, column 3
    // takes each in turn, column 4 holds a number between them, column 5
    // alternates the two largest.
    auto fill = [&](RowBatch &batch) {
        for (int row = 5; row < 5 + 3 * int(texts.size()); ++row) {
            const auto k = std::uint32_t(row) % std::uint32_t(texts.size());
            batch.addSharedString(row, 1, std::uint32_t(row / 4) % std::uint32_t(texts.size()));
            batch.addSharedString(row, 2, row % 2 ? 7 : 2);
            batch.addSharedString(row, 3, k);
            batch.addNumber(row, 4, row, NumberFormatKind::General);
            batch.addSharedString(row, 5, row % 2 ? 9 : 10);
        }
        batch.seal();
    };
    RowBatch onEachRead(QStringLiteral("w.xlsx"), 5, 5, pool);
    RowBatch once(QStringLiteral("w.xlsx"), 5, 5, pool);
    fill(onEachRead);
    fill(once);
    once.prepareReading();

    int shared = 0;
    for (int row = 4; row <= once.lastRow() + 1; ++row)
        for (int column = 1; column <= 6; ++column) {
            const CellValue expected = onEachRead.cell(row, column);
            const CellValue got = once.cell(row, column);
            ASSERT_EQ(got.type, expected.type) << row << "/" << column;
            EXPECT_EQ(got.text, expected.text) << row << "/" << column;
            EXPECT_EQ(got.text.isNull(), expected.text.isNull()) << row << "/" << column;
            EXPECT_EQ(got.number, expected.number);
            shared += column != 4 && expected.type == CellType::Text;
        }
    EXPECT_EQ(shared, 4 * 3 * int(texts.size()));
    EXPECT_EQ(once.cell(6, 3).text, QString::fromUtf8(texts[6]));
    EXPECT_EQ(once.cell(5, 2).text, QString::fromUtf8(texts[7]));
}

} // namespace
} // namespace dn

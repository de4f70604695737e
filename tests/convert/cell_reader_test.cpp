/*
 * Checks that a CellReader over a RowBatch answers every question exactly as a CellReader over a
 * CellStore holding the same cells: the text of each cell, its number kind, its message lines and
 * the article a RowConverter builds from each row. A fixed list of cell kinds is laid over a grid
 * of rows and fields by a rotating index, so each kind reaches each field. fill() writes that grid
 * into any sink and takes texts through a callback, because each sink stores text its own way
 * (plain, pooled or inline). Both batches are read under both decimal separators, and rows just
 * outside the grid are read too.
 */
#include "convert/cellreader.h"
#include "convert/rowconverter.h"
#include "workbook/cellstore.h"
#include "workbook/rowbatch.h"
#include "workbook/stringpool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace dn {
namespace {

// One kind of cell, as any field might hold it.
struct Kind {
    // type decides which sink call fill() makes; text is the text of a Text cell and the error
    // text of an Error cell.
    enum { Empty, Text, Number, Boolean, Error } type;
    std::string text;
    // Also carries a Boolean cell's value: nonzero is true.
    double number = 0;
    // Passed only with Number cells, to addNumber.
    NumberFormatKind format = NumberFormatKind::General;
};

const std::vector<Kind> &kinds()
{
    // Built once, on the first call, and shared by every later call. kindAt and lastRow both
    // depend on its size (34 entries), so adding an entry changes both the rotation and the height
    // of the grid.
    static const std::vector<Kind> k = {
        {Kind::Empty, "", 0},
        {Kind::Text, "Schraube M4 x 20", 0},
        {Kind::Text, "", 0},
        {Kind::Text, "  padded  ", 0},
        {Kind::Text, "a;b\nc\td", 0},
        {Kind::Text, "[x] {y} ~z", 0},
        {Kind::Text, "Gr\xC3\xB6\xC3\x9F" "e 5 \xE2\x82\xAC", 0}, // Größe 5 €
        {Kind::Text, "12,50", 0},
        {Kind::Text, "1.234,5", 0},
        {Kind::Text, "-3", 0},
        {Kind::Text, "10 Stk", 0},
        {Kind::Text, "12345", 0},
        {Kind::Text, "abc", 0},
        {Kind::Text, std::string(60, 'L') + " " + std::string(30, 'M'), 0},
        {Kind::Number, "", 1},
        {Kind::Number, "", 10},
        {Kind::Number, "", 12.5},
        {Kind::Number, "", 1.75},
        {Kind::Number, "", -4.2},
        {Kind::Number, "", 0.1 + 0.2},
        {Kind::Number, "", 4250124000004.0},
        {Kind::Number, "", 123456789012345678.0},
        {Kind::Number, "", 1e-7},
        {Kind::Number, "", 12345},
        {Kind::Number, "", 0},
        {Kind::Number, "", std::numeric_limits<double>::infinity()},
        {Kind::Number, "", std::nan("")},
        {Kind::Number, "", 45000.5, NumberFormatKind::Date},
        {Kind::Number, "", 1e300, NumberFormatKind::Date},
        {Kind::Number, "", 12.34567, NumberFormatKind::Currency},
        {Kind::Number, "", -7.5, NumberFormatKind::Currency},
        {Kind::Boolean, "", 1},
        {Kind::Boolean, "", 0},
        {Kind::Error, "#N/A", 0},
    };
    return k;
}

// Fields per row; also the column count both batches are built with and the extent of the identity
// ColumnMap.
constexpr int kFields = 25;
// The reading loop starts one row above this and ends one row below lastRow(), so cells that were
// never filled are compared too.
constexpr int kFirstRow = 2;

// The kind in `field` of `row`: every kind comes into every field.
const Kind &kindAt(int row, int field)
{
    // Because 7 and 34 share no factor, 34 consecutive rows put every kind once into each field.
    // Example: row 2, field 1 gives (14 + 1) % 34 = 15, the Number 10; row 3, field 1 gives 22,
    // the Number 0.
    return kinds()[std::size_t(row * 7 + field) % kinds().size()];
}

int lastRow()
{
    // 2 + 3 * 34 = 104: rows 2 to 104 inclusive, so each field gets three full cycles of kinds
    // plus one row.
    return kFirstRow + 3 * int(kinds().size());
}

template <typename Sink, typename AddText>
void fill(Sink &sink, AddText addText)
{
    for (int row = kFirstRow; row <= lastRow(); ++row)
        for (int field = 1; field <= kFields; ++field) {
            const Kind &k = kindAt(row, field);
            switch (k.type) {
            case Kind::Empty:
                break;
            case Kind::Text:
                // An empty text still goes through the callback and becomes a text cell, which is
                // unlike the Empty kind, where nothing is added.
                addText(row, field, k.text);
                break;
            case Kind::Number:
                sink.addNumber(row, field, k.number, k.format);
                break;
            case Kind::Boolean:
                // Booleans are stored in Kind::number: 1 gives true and 0 gives false.
                sink.addBoolean(row, field, k.number != 0);
                break;
            case Kind::Error:
                sink.addError(row, field, k.text);
                break;
            }
        }
}

// What converting one row yields: the article's fields and the message lines in order.
struct Read {
    TArtikel article;
    QStringList messages;
};

// Each call gets its own default RunSettings and RowConverter, so the two readers are converted
// under identical conditions.
Read readRow(const CellReader &reader, int row)
{
    RunSettings settings;
    RowConverter converter(reader, settings);
    Read r;
    MessageList messages;
    converter.readArticleRow(row, r.article, messages);
    r.messages = messages.lines();
    return r;
}

// A batch of rows reads its cells without building their values; whatever
// the cells hold, in whatever field, the texts, the stored fields and the
// message lines (in order) are those of the sheet read value by value. The
// batch holds the texts as shared strings (read from its own storage) and,
// in a second batch, inline (read through the values).
TEST(CellReader, ABatchReadsEveryKindOfCellAsTheSheetDoes)
{
    // The reference sheet, read value by value; finish() ends its filling before any reader is
    // built over it.
    CellStore store(QStringLiteral("w.xlsx"), ReadOptions{});
    fill(store, [&](int row, int column, const std::string &t) { store.addText(row, column, t); });
    store.finish();

    // The texts go into this pool, and the batch keeps the index pool.add returns; the pool is
    // declared first, so it outlives the batch.
    StringPool pool;
    RowBatch shared(QStringLiteral("w.xlsx"), kFirstRow, kFields, pool);
    fill(shared, [&](int row, int column, const std::string &t) {
        shared.addSharedString(row, column, pool.add(t));
    });
    // Both batches are sealed and then prepared before any reader is built over them.
    shared.seal();
    shared.prepareReading();

    // The inline batch keeps its texts itself, so the pool it is handed stays empty.
    const StringPool none;
    RowBatch inlined(QStringLiteral("w.xlsx"), kFirstRow, kFields, none);
    fill(inlined, [&](int row, int column, const std::string &t) { inlined.addText(row, column, t); });
    inlined.seal();
    inlined.prepareReading();

    // Identity mapping: field n is read from column n, so the kinds in the grid reach every field
    // the converter reads.
    ColumnMap columns;
    for (int field = 1; field <= kFields; ++field)
        columns.set(field, field);
    // Readers format numbers and read texts such as "12,50" or "1.234,5" by the decimal separator,
    // so both separators are checked.
    for (const QChar separator : {QChar(u','), QChar(u'.')}) {
        RegionalSettings regional;
        regional.decimalSeparator = separator;
        const CellReader expected(store, columns, regional);
        for (const Sheet *sheet : {static_cast<const Sheet *>(&shared), static_cast<const Sheet *>(&inlined)}) {
            const CellReader reader(*sheet, columns, regional);
            // One scratch for every readView call of this reader, so reusing it between cells of
            // different kinds is covered.
            CellScratch scratch;
            // From kFirstRow - 1 to lastRow() + 1: row 1 and row 105 hold no cells in any sheet.
            for (int row = kFirstRow - 1; row <= lastRow() + 1; ++row) {
                for (int field = 1; field <= kFields; ++field) {
                    MessageList want, got, gotView;
                    const QString text = expected.readCell(row, field, want);
                    EXPECT_EQ(reader.readCell(row, field, got), text) << row << "/" << field;
                    EXPECT_EQ(reader.readView(row, field, gotView, scratch), text) << row << "/" << field;
                    EXPECT_EQ(got.lines(), want.lines()) << row << "/" << field;
                    EXPECT_EQ(gotView.lines(), want.lines()) << row << "/" << field;
                    // Only the kind is compared between the readers; the value written to a is
                    // checked below through formatGeneral against the reference text.
                    double a = -1, b = -2;
                    const auto kind = expected.numberCell(row, field, b);
                    EXPECT_EQ(reader.numberCell(row, field, a), kind) << row << "/" << field;
                    // An empty cell must read as an empty text and give no message.
                    if (kind == CellReader::NumberCell::Empty) {
                        EXPECT_TRUE(text.isEmpty() && want.size() == 0);
                    } else if (kind == CellReader::NumberCell::General) {
                        // A General number must format, under the same separator, to exactly the
                        // text the reference reader gave for the cell.
                        EXPECT_EQ(formatGeneral(a, separator), text);
                    }
                }
                // The whole row converted from both readers; every article field and the message
                // list must agree.
                const Read want = readRow(expected, row);
                const Read got = readRow(reader, row);
                const TArtikel &w = want.article, &g = got.article;
                EXPECT_EQ(g.artikelNr, w.artikelNr) << row;
                EXPECT_EQ(g.bezeichnung1, w.bezeichnung1) << row;
                EXPECT_EQ(g.kurztext2, w.kurztext2) << row;
                EXPECT_EQ(g.warengruppe, w.warengruppe) << row;
                EXPECT_EQ(g.warengruppenbezeichnung, w.warengruppenbezeichnung) << row;
                EXPECT_EQ(g.listenpreis, w.listenpreis) << row;
                EXPECT_EQ(g.kundenpreis, w.kundenpreis) << row;
                EXPECT_EQ(g.mengeneinheit, w.mengeneinheit) << row;
                EXPECT_EQ(g.verpackungseinheit, w.verpackungseinheit) << row;
                EXPECT_EQ(g.langtext, w.langtext) << row;
                EXPECT_EQ(g.ean, w.ean) << row;
                EXPECT_EQ(g.matchcode, w.matchcode) << row;
                EXPECT_EQ(g.rabattgruppe, w.rabattgruppe) << row;
                EXPECT_EQ(g.rabatt, w.rabatt) << row;
                EXPECT_EQ(g.rabattgruppenbezeichnung, w.rabattgruppenbezeichnung) << row;
                EXPECT_EQ(g.staffelmenge, w.staffelmenge) << row;
                EXPECT_EQ(g.staffelpreis, w.staffelpreis) << row;
                EXPECT_EQ(got.messages, want.messages) << row;
            }
        }
    }
}

} // namespace
} // namespace dn

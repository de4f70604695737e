// A few consecutive rows of a sheet, held while they are converted: the rows
// that stream out of a reader in sheet order, or the header row alone. Cells
// are compact as in the cell store; shared strings are read from the
// workbook's table, which must be complete before the batch is read.
//
// Rows are added in ascending order, each row's cells in any order: a row's
// cells are sorted by column when the next row begins (of equal columns the
// one added last stays). After seal() the batch is read-only and may be read
// from any thread.
#pragma once

#include "workbook/sheet.h"
#include "workbook/storedcell.h"
#include "workbook/stringpool.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dn {

// A cell as a batch holds it, read without building its CellValue: a text
// is a view of the batch's own storage, valid while the batch lives.
struct CellView {
    CellType type = CellType::Empty;
    NumberFormatKind format = NumberFormatKind::General;
    double number = 0;
    QStringView text;
};

class RowBatch final : public Sheet {
public:
    // Rows from `firstRow` on; cells right of `keptColumns` are not kept.
    RowBatch(const QString &fileName, int firstRow, int keptColumns, const StringPool &shared);

    int firstRow() const { return m_firstRow; }
    // The last row that holds kept cells, or firstRow() - 1.
    int lastRow() const { return m_firstRow + int(m_rowStart.size()) - 1; }
    bool keeps(int column) const { return column <= m_keptColumns; }

    // `row` must not lie above a row added before; cells right of the kept
    // columns are ignored.
    void addNumber(int row, int column, double value, NumberFormatKind format);
    void addBoolean(int row, int column, bool value);
    void addText(int row, int column, std::string_view utf8);
    void addError(int row, int column, std::string_view code);
    void addSharedString(int row, int column, std::uint32_t index);

    // All rows are in.
    void seal();

    // Makes reading cheap: a table from row and column to the cell, so a
    // read costs no search, and the shared strings the batch refers to
    // converted into text once each (a string the row above holds in the
    // same column is not converted again), so a read costs no conversion and
    // no allocation; the texts read then refer to the batch. Call after
    // seal(), once the shared strings are complete and every reference lies
    // inside them, from the one thread that reads the batch, before it reads.
    void prepareReading();

    // The cell that cell() reads, when the batch holds it in a form that
    // needs no conversion: empty, a number, a Boolean, a text held as UTF-16
    // (after prepareReading()). False for any other cell (an inline text, an
    // error value, an address cell() refuses): cell() reads it.
    bool peek(int row, int column, CellView &out) const;

    // Sheet
    QString fileName() const override { return m_fileName; }
    CellValue cell(int row, int column) const override;
    // Within the batch's rows only.
    int lastContentRow() const override;

private:
    using Cell = StoredCell;
    using Kind = StoredCell::Kind;
    using enum StoredCell::Kind;

    void append(int row, int column, Kind kind, NumberFormatKind format, std::uint64_t payload);
    void tidyRow();
    bool hasContent(const Cell &cell) const;
    void buildColumnTable();
    void convertSharedTexts();
    // The cell at `column` of the batch's row `i`, or null.
    // A shared cell's text as prepareReading() converted it; false when it
    // was not converted (read it from the pool).
    bool convertedText(const Cell &c, QStringView &text) const;
    const Cell *find(std::size_t i, int column) const;

    QString m_fileName;
    int m_firstRow;
    int m_keptColumns;
    const StringPool &m_shared;
    StringPool m_inline;
    // After convertSharedTexts(): the texts of the shared strings, a shared
    // cell's second payload word naming its text here (kNotConverted: read
    // from the pool, as before).
    static constexpr std::uint32_t kNotConverted = 0xFFFFFFFFu;
    // Bounds the texts a batch holds, whatever its cells refer to.
    static constexpr std::size_t kMaxSharedTextChars = std::size_t(8) << 20;
    std::unique_ptr<char16_t[]> m_sharedTexts;
    std::vector<std::uint32_t> m_sharedTextEnds;
    bool m_sharedConverted = false;
    // After prepareReading(), for batches of up to kMaxTableColumns kept
    // columns: per row, per kept column, 1 + the cell's place in its row, or
    // 0 for none.
    static constexpr int kMaxTableColumns = 255;
    std::vector<std::uint8_t> m_columnTable;
    std::vector<Cell> m_cells;
    // Index of the first cell of each row from firstRow() to lastRow(); the
    // row after the last ends at m_cells.size().
    std::vector<std::uint32_t> m_rowStart;
    int m_lastColumn = 0; // of the current row, to notice columns out of order
    bool m_rowSorted = true;
};

// Inline: the conversion reads every cell of a row through peek().
inline const StoredCell *RowBatch::find(std::size_t i, int column) const
{
    const std::size_t begin = m_rowStart[i];
    if (!m_columnTable.empty()) {
        const std::uint8_t place = m_columnTable[i * std::size_t(m_keptColumns) + std::size_t(column - 1)];
        return place ? &m_cells[begin + place - 1] : nullptr;
    }
    const auto first = m_cells.begin() + std::ptrdiff_t(begin);
    const auto last = i + 1 < m_rowStart.size() ? m_cells.begin() + std::ptrdiff_t(m_rowStart[i + 1]) : m_cells.end();
    const auto found =
        std::lower_bound(first, last, column, [](const Cell &c, int col) { return c.column < col; });
    return found == last || found->column != column ? nullptr : &*found;
}

inline bool RowBatch::convertedText(const Cell &c, QStringView &text) const
{
    if (!m_sharedConverted || c.payload[1] == kNotConverted)
        return false;
    const std::uint32_t slot = c.payload[1];
    const std::uint32_t begin = slot == 0 ? 0 : m_sharedTextEnds[slot - 1];
    text = QStringView(m_sharedTexts.get() + begin, qsizetype(m_sharedTextEnds[slot] - begin));
    return true;
}

inline bool RowBatch::peek(int row, int column, CellView &out) const
{
    if (!isAddress(row, column))
        return false;
    out = CellView();
    if (row < m_firstRow || row > lastRow() || column > m_keptColumns)
        return true;
    const Cell *found = find(std::size_t(row - m_firstRow), column);
    if (!found)
        return true;
    const Cell &c = *found;
    switch (Kind(c.type)) {
    case KNumber:
        out.type = CellType::Number;
        out.format = NumberFormatKind(c.format);
        out.number = c.number();
        return true;
    case KBoolean:
        out.type = CellType::Boolean;
        out.number = c.payload[0] ? 1 : 0;
        return true;
    case KShared:
        out.type = CellType::Text;
        if (convertedText(c, out.text))
            return true;
        if (m_shared.hasUtf16()) {
            // Refers to the pool's storage, which outlives this copy.
            const QString text = m_shared.text(c.payload[0]);
            out.text = QStringView(text);
            return true;
        }
        return false;
    case KInline:
    case KError:
        return false;
    }
    return false;
}

} // namespace dn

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

} // namespace dn

// The in-memory sheet that every reader fills: compact cells, texts in two
// string pools, and a per-row index so that cell() is O(1) in the row.
//
// Readers add cells in sheet order (rows ascending). Rows that come out of
// order, or columns repeated within a row, are put right once in finish();
// the last value written for a cell wins. Cells outside the kept columns
// (ReadOptions) are not stored, but still count for lastContentRow().
//
// Threads: as CellSink says. After finish() the store is read-only and may be
// read from any thread.
#pragma once

#include "workbook/cellsink.h"
#include "workbook/sheet.h"
#include "workbook/storedcell.h"
#include "workbook/stringpool.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace dn {

class CellStore final : public Sheet, public CellSink {
public:
    CellStore(const QString &fileName, const ReadOptions &options);
    ~CellStore() override;

    // Row and column are 1-based and must lie within Sheet's limits; the
    // readers check them because they know how to word the damage.
    void addNumber(int row, int column, double value, NumberFormatKind format) override;
    void addBoolean(int row, int column, bool value) override;
    void addText(int row, int column, std::string_view utf8) override;
    void addError(int row, int column, std::string_view code) override;
    // A reference to sharedStrings()[index], which may not be there yet.
    void addSharedString(int row, int column, std::uint32_t index) override;

    // The shared-string table of an xlsx workbook, filled by its own thread.
    StringPool &sharedStrings() override { return m_shared; }
    // Converts the table to UTF-16 while the sheet is still being read, so
    // that cells refer to its texts without a conversion.
    void sharedStringsRead() override { m_shared.buildUtf16(); }
    // The shared strings are complete: references to them are resolved from
    // now on instead of being remembered.
    void sharedStringsComplete() override;
    // Shared-string references beyond the kept columns wait in a list until
    // the table is complete (they may decide lastContentRow()); past a few
    // million of them the reader should wait for the table, which empties
    // the list.
    bool waitsForSharedStrings() const override { return m_pending.size() > kMaxPending; }

    void addNote(const QString &line) override { m_notes << line; }

    // Forgets every cell and note, to read the sheet again from the start;
    // the shared strings stay.
    void resetCells() override;

    // All cells are in. Sorts if needed and builds the row index. Throws
    // WorkbookError when a shared-string reference points past the table.
    void finish() override;

    // Sheet
    QString fileName() const override { return m_fileName; }
    // The name messages give the file (a pipe's, when a copy was read).
    void setFileName(const QString &name) { m_fileName = name; }
    CellValue cell(int row, int column) const override;
    int lastContentRow() const override { return m_lastContentRow; }

    QStringList readerNotes() const override { return m_notes; }

    std::size_t storedCells() const { return m_cellCount; }

private:
    using Cell = StoredCell;
    using Kind = StoredCell::Kind;
    using enum StoredCell::Kind;
    // A run of cells of one row, in the order they came.
    struct Run {
        std::uint32_t row;
        std::uint32_t first;
    };
    struct Pending {
        std::uint32_t row;
        std::uint32_t index;
    };

    static constexpr std::size_t kMaxPending = std::size_t(1) << 22;
    static constexpr std::uint32_t kBlockBits = 16;
    static constexpr std::uint32_t kBlockSize = 1u << kBlockBits;

    bool keeps(int row, int column) const
    {
        return column <= (row == 1 ? m_options.headerColumns : m_options.dataColumns);
    }
    void noteContent(int row)
    {
        if (row > m_lastContentRow)
            m_lastContentRow = row;
    }
    std::uint32_t addInline(std::string_view utf8);
    void append(int row, int column, Kind kind, NumberFormatKind format, std::uint64_t payload);
    Cell &at(std::size_t index) { return m_blocks[index >> kBlockBits][index & (kBlockSize - 1)]; }
    const Cell &at(std::size_t index) const { return m_blocks[index >> kBlockBits][index & (kBlockSize - 1)]; }
    void tidyRun(std::size_t first);
    void sortRuns();
    bool isBlankText(const Cell &cell) const;
    [[noreturn]] void damaged(const QString &detail) const;

    QString m_fileName;
    ReadOptions m_options;
    QStringList m_notes;
    StringPool m_shared;
    StringPool m_inline;
    bool m_sharedComplete = false;

    std::vector<std::unique_ptr<Cell[]>> m_blocks;
    std::size_t m_cellCount = 0;
    std::size_t m_maxCells;
    std::vector<Run> m_runs;
    bool m_runsOrdered = true;
    // Column of the last cell of the current run, to notice repeated or
    // unordered columns.
    int m_lastColumn = 0;
    bool m_runSorted = true;

    std::vector<Pending> m_pending;
    std::uint32_t m_pendingMaxRow = 0;
    std::uint32_t m_maxSharedIndex = 0;
    bool m_hasShared = false;

    std::vector<std::uint32_t> m_rowStart; // size lastRow + 2 after finish()
    int m_lastContentRow = 0;
    bool m_finished = false;
};

} // namespace dn

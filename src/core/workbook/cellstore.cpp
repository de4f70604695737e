/*
 * Stores the cells a reader hands in as compact StoredCell records in fixed blocks of 65536,
 * grouped into runs of consecutive cells of one row. Cells in kept columns are stored, but every
 * add may still raise the last content row, and shared-string references whose text is not known
 * yet wait in a pending list. Each run is sorted and rid of repeated columns when the next run
 * starts, or sooner when a row grows long. finish() merges rows that came out of order, resolves
 * and checks the shared strings and builds m_rowStart, after which cell() finds a cell by binary
 * search within its row.
 */
#include "workbook/cellstore.h"

#include "base/errors.h"
#include "text/texthelpers.h"
#include "text/utf8lead.h"
#include "workbook/readlimits.h"

#include <algorithm>
#include <cstring>

namespace dn {

// Row 1 keeps at most headerColumns cells and every other row at most dataColumns, which gives the
// cap m_maxCells that append() enforces.
CellStore::CellStore(const QString &fileName, const ReadOptions &options)
    : m_fileName(fileName), m_options(options)
{
    m_options.headerColumns = std::clamp(m_options.headerColumns, 0, kMaxColumns);
    m_options.dataColumns = std::clamp(m_options.dataColumns, 0, kMaxColumns);
    // No sheet holds more distinct kept cells than this; more can only come
    // from a file that writes the same cells again and again.
    m_maxCells = std::size_t(kMaxRows - 1) * std::size_t(m_options.dataColumns) + std::size_t(m_options.headerColumns);
}

CellStore::~CellStore() = default;

void CellStore::damaged(const QString &detail) const
{
    throw WorkbookError(m_fileName, QStringLiteral("the workbook is damaged: ") + detail);
}

void CellStore::addNumber(int row, int column, double value, NumberFormatKind format)
{
    // Content is noted before the column test, so a number in a column that is not kept still
    // moves lastContentRow().
    noteContent(row);
    if (!keeps(row, column))
        return;
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    append(row, column, KNumber, format, bits);
}

void CellStore::addBoolean(int row, int column, bool value)
{
    noteContent(row);
    if (keeps(row, column))
        append(row, column, KBoolean, NumberFormatKind::General, value ? 1 : 0);
}

void CellStore::addText(int row, int column, std::string_view utf8)
{
    // Each UTF-8 byte gives at most one UTF-16 unit, so a text of at most kCellCharacters bytes
    // cannot pass the limit and the count is only taken for longer ones; kept or not, every column
    // is checked.
    if (utf8.size() > limits::kCellCharacters && utf16Length(utf8) > limits::kCellCharacters)
        throw WorkbookError(m_fileName, QStringLiteral("cell %1 holds more than %2 characters, the most a cell can hold")
                                            .arg(cellName(row, column))
                                            .arg(limits::kCellCharacters));
    if (!isBlank(utf8))
        noteContent(row);
    if (keeps(row, column))
        append(row, column, KInline, NumberFormatKind::General, addInline(utf8));
}

std::uint32_t CellStore::addInline(std::string_view utf8)
{
    if (m_inline.byteSize() + utf8.size() > limits::kSheetTextBytes)
        throw WorkbookError(m_fileName, QStringLiteral("the sheet's texts are longer than %1 MiB in all")
                                            .arg(limits::kSheetTextBytes >> 20));
    return m_inline.add(utf8);
}

void CellStore::addError(int row, int column, std::string_view code)
{
    noteContent(row);
    if (keeps(row, column))
        append(row, column, KError, NumberFormatKind::General, addInline(code.substr(0, 64)));
}

void CellStore::addSharedString(int row, int column, std::uint32_t index)
{
    m_hasShared = true;
    m_maxSharedIndex = std::max(m_maxSharedIndex, index);
    if (keeps(row, column)) {
        // Stored cells are looked at once in finish(), from the last row down.
        append(row, column, KShared, NumberFormatKind::General, index);
        return;
    }
    // A reference can only raise lastContentRow(), so one at or above the row already known tells
    // nothing.
    if (row <= m_lastContentRow)
        return;
    if (m_sharedComplete) {
        if (index < m_shared.size() && !isBlank(m_shared.at(index)))
            noteContent(row);
        return;
    }
    // m_pendingMaxRow is at least every pending row, so once it is not above the last content row
    // no entry can matter. Example: pending rows 3 and 5, then a number in row 7: the next
    // reference, in row 8, clears the list before it is added.
    if (!m_pending.empty() && m_pendingMaxRow <= std::uint32_t(m_lastContentRow))
        m_pending.clear(); // content further down made them irrelevant
    m_pending.push_back({std::uint32_t(row), index});
    m_pendingMaxRow = std::max(m_pendingMaxRow, std::uint32_t(row));
}

void CellStore::sharedStringsComplete()
{
    m_sharedComplete = true;
    for (const Pending &p : m_pending) {
        if (int(p.row) > m_lastContentRow && p.index < m_shared.size() && !isBlank(m_shared.at(p.index)))
            noteContent(int(p.row));
    }
    // Swapping with an empty vector frees the memory that clear() would keep;
    // waitsForSharedStrings() is false from here on.
    std::vector<Pending>().swap(m_pending);
}

void CellStore::resetCells()
{
    // m_shared and m_sharedComplete are left as they are, so a table read before the reset still
    // resolves the references of the second reading.
    m_notes.clear();
    m_inline = StringPool();
    std::vector<std::unique_ptr<Cell[]>>().swap(m_blocks);
    m_cellCount = 0;
    std::vector<Run>().swap(m_runs);
    m_runsOrdered = true;
    m_lastColumn = 0;
    m_runSorted = true;
    std::vector<Pending>().swap(m_pending);
    m_pendingMaxRow = 0;
    m_maxSharedIndex = 0;
    m_hasShared = false;
    std::vector<std::uint32_t>().swap(m_rowStart);
    m_lastContentRow = 0;
    m_finished = false;
}

void CellStore::append(int row, int column, Kind kind, NumberFormatKind format, std::uint64_t payload)
{
    if (m_runs.empty() || m_runs.back().row != std::uint32_t(row)) {
        if (!m_runs.empty()) {
            // Each run is tidied once it is left, so every run but the current one is sorted and
            // free of repeated columns.
            if (!m_runSorted)
                tidyRun(m_runs.back().first);
            // A row lower than the previous one means finish() must merge runs with sortRuns().
            if (std::uint32_t(row) < m_runs.back().row)
                m_runsOrdered = false;
        }
        m_runs.push_back({std::uint32_t(row), std::uint32_t(m_cellCount)});
        m_lastColumn = 0;
        m_runSorted = true;
    }
    if (column <= m_lastColumn)
        m_runSorted = false;
    m_lastColumn = column;

    if (m_cellCount >= m_maxCells)
        damaged(QStringLiteral("it holds more cells than a sheet can"));
    if ((m_cellCount >> kBlockBits) >= m_blocks.size())
        m_blocks.emplace_back(new Cell[kBlockSize]); // blocks, so growing never copies
    Cell &cell = at(m_cellCount++);
    cell.column = std::uint16_t(column);
    cell.type = kind;
    cell.format = std::uint8_t(format);
    cell.payload[0] = std::uint32_t(payload);
    cell.payload[1] = std::uint32_t(payload >> 32);

    // A row that repeats its cells is squeezed as it grows, so that memory
    // stays bounded by the number of distinct cells.
    const std::size_t limit = std::size_t(row == 1 ? m_options.headerColumns : m_options.dataColumns);
    // Only kept columns are stored, so a tidied run holds at most limit cells. Example: limit 10
    // and a row that repeats columns 1 to 10: at 85 cells the run is squeezed back to 10, and
    // m_lastColumn becomes its highest column so that later ascending cells keep it sorted.
    if (!m_runSorted && m_cellCount - m_runs.back().first > 2 * limit + 64) {
        tidyRun(m_runs.back().first);
        m_runSorted = true;
        m_lastColumn = at(m_cellCount - 1).column;
    }
}

// Sorts the cells from `first` to the end by column; of equal columns the
// one written last stays.
void CellStore::tidyRun(std::size_t first)
{
    std::vector<Cell> cells;
    cells.reserve(m_cellCount - first);
    for (std::size_t i = first; i < m_cellCount; ++i)
        cells.push_back(at(i));
    std::stable_sort(cells.begin(), cells.end(), [](const Cell &a, const Cell &b) { return a.column < b.column; });
    std::size_t out = first;
    // Of each group of equal columns only the last, the latest written, goes back. Example:
    // columns 3, 1, 3 holding a, b, c leave column 1 = b and column 3 = c. Writing never passes
    // the read position; blocks emptied by the shrink stay allocated.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i + 1 < cells.size() && cells[i + 1].column == cells[i].column)
            continue;
        at(out++) = cells[i];
    }
    m_cellCount = out;
}

// Rows came out of order: bring runs of the same row together (in the order
// they came) and copy everything once into new blocks.
void CellStore::sortRuns()
{
    std::vector<std::pair<Run, std::uint32_t>> runs; // run, end
    runs.reserve(m_runs.size());
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        const std::uint32_t end = i + 1 < m_runs.size() ? m_runs[i + 1].first : std::uint32_t(m_cellCount);
        runs.push_back({m_runs[i], end});
    }
    // A stable sort keeps the runs of one row in arrival order, so after the column sort the
    // latest value of a repeated cell is still last. Example: runs of rows 2, 1, 2 become row 1,
    // then both row 2 runs in the order they came.
    std::stable_sort(runs.begin(), runs.end(), [](const auto &a, const auto &b) { return a.first.row < b.first.row; });

    std::vector<std::unique_ptr<Cell[]>> blocks;
    std::size_t count = 0;
    std::vector<Run> newRuns;
    std::vector<Cell> row;
    for (std::size_t i = 0; i < runs.size();) {
        const std::uint32_t rowNumber = runs[i].first.row;
        row.clear();
        for (; i < runs.size() && runs[i].first.row == rowNumber; ++i) {
            for (std::uint32_t k = runs[i].first.first; k < runs[i].second; ++k)
                row.push_back(at(k));
        }
        std::stable_sort(row.begin(), row.end(), [](const Cell &a, const Cell &b) { return a.column < b.column; });
        newRuns.push_back({rowNumber, std::uint32_t(count)});
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (k + 1 < row.size() && row[k + 1].column == row[k].column)
                continue;
            if ((count >> kBlockBits) >= blocks.size())
                blocks.emplace_back(new Cell[kBlockSize]);
            blocks[count >> kBlockBits][count & (kBlockSize - 1)] = row[k];
            ++count;
        }
    }
    m_blocks = std::move(blocks);
    m_cellCount = count;
    m_runs = std::move(newRuns);
    m_runsOrdered = true;
}

bool CellStore::isBlankText(const Cell &cell) const
{
    const StringPool &pool = cell.type == KShared ? m_shared : m_inline;
    return isBlank(pool.at(cell.payload[0]));
}

void CellStore::finish()
{
    if (m_finished)
        return;
    if (!m_runSorted && !m_runs.empty())
        tidyRun(m_runs.back().first);
    m_runSorted = true;
    if (!m_runsOrdered)
        sortRuns();
    if (!m_sharedComplete)
        sharedStringsComplete();
    // m_hasShared keeps a sheet without references from being checked against an empty table,
    // where index 0 would fail.
    if (m_hasShared && m_maxSharedIndex >= m_shared.size())
        damaged(QStringLiteral("a cell refers to shared string %1, but the workbook has only %2")
                    .arg(m_maxSharedIndex)
                    .arg(m_shared.size()));

    const std::uint32_t lastRow = m_runs.empty() ? 0 : m_runs.back().row;
    // Rows without cells take the start of the next row that has some, so their range is empty.
    // Example: row 1 from cell 0, row 3 from cell 4, six cells: m_rowStart becomes 0, 0, 4, 4, 6,
    // giving row 2 the range 4..4 and row 3 cells 4 and 5.
    m_rowStart.assign(std::size_t(lastRow) + 2, std::uint32_t(m_cellCount));
    std::uint32_t nextRow = 0;
    for (const Run &run : m_runs) {
        for (; nextRow <= run.row; ++nextRow)
            m_rowStart[nextRow] = run.first;
    }

    // Stored shared strings decide the last content row only below what is
    // known already, so this stops at the first row with visible text.
    for (auto run = m_runs.rbegin(); run != m_runs.rend() && int(run->row) > m_lastContentRow; ++run) {
        const std::uint32_t end = m_rowStart[run->row + 1];
        for (std::uint32_t k = run->first; k < end; ++k) {
            const Cell &c = at(k);
            if (c.type == KShared && !isBlankText(c)) {
                // noteContent() raises m_lastContentRow to this row, so the outer loop's condition
                // ends the scan at the next run.
                noteContent(int(run->row));
                break;
            }
        }
    }
    std::vector<Run>().swap(m_runs);
    m_finished = true;
    m_shared.dropUtf8(); // cells read the UTF-16 copy from now on
}

CellValue CellStore::cell(int row, int column) const
{
    checkAddress(row, column);
    CellValue value;
    // Rows below the last stored one, and every row before finish() while m_rowStart is empty,
    // read as empty cells.
    if (std::size_t(row) + 1 >= m_rowStart.size() || column > kMaxColumns)
        return value;
    std::uint32_t lo = m_rowStart[std::size_t(row)];
    std::uint32_t hi = m_rowStart[std::size_t(row) + 1];
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (at(mid).column < column)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == m_rowStart[std::size_t(row) + 1] || at(lo).column != column)
        return value;
    const Cell &c = at(lo);
    value = c.value(m_inline);
    if (c.type == KShared)
        value.text = m_shared.text(c.payload[0]);
    return value;
}

} // namespace dn

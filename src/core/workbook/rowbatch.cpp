/*
 * Collects a run of sheet rows as compact cells and serves them through the Sheet interface. The
 * add methods drop columns past the kept count and pass everything else to append(). append()
 * opens row boundaries in m_rowStart and, through tidyRow(), leaves each finished row sorted by
 * column with one cell per column. seal() tidies the last row. prepareReading() then builds a
 * row-by-column lookup table and converts the shared strings the cells refer to into one UTF-16
 * block, storing each cell's slot in its second payload word, which cell(), find() and peek()
 * read.
 */
#include "workbook/rowbatch.h"

#include "base/errors.h"
#include "text/texthelpers.h"
#include "text/utf8lead.h"

#include <algorithm>
#include <cstring>

namespace dn {

// Clamping means a negative count keeps no column and the kept width never exceeds kMaxColumns,
// which bounds the per-row table and the 16-bit cell column.
RowBatch::RowBatch(const QString &fileName, int firstRow, int keptColumns, const StringPool &shared)
    : m_fileName(fileName), m_firstRow(firstRow), m_keptColumns(std::clamp(keptColumns, 0, kMaxColumns)),
      m_shared(shared)
{
}

void RowBatch::addNumber(int row, int column, double value, NumberFormatKind format)
{
    if (!keeps(column))
        return;
    // The double's bit pattern is copied, not converted, into the 64-bit payload;
    // StoredCell::number() reassembles it from the two 32-bit words.
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    append(row, column, KNumber, format, bits);
}

void RowBatch::addBoolean(int row, int column, bool value)
{
    if (keeps(column))
        append(row, column, KBoolean, NumberFormatKind::General, value ? 1 : 0);
}

void RowBatch::addText(int row, int column, std::string_view utf8)
{
    if (keeps(column))
        append(row, column, KInline, NumberFormatKind::General, m_inline.add(utf8));
}

void RowBatch::addError(int row, int column, std::string_view code)
{
    // Error codes are cut to 64 bytes before they enter the inline pool.
    if (keeps(column))
        append(row, column, KError, NumberFormatKind::General, m_inline.add(code.substr(0, 64)));
}

void RowBatch::addSharedString(int row, int column, std::uint32_t index)
{
    if (keeps(column))
        append(row, column, KShared, NumberFormatKind::General, index);
}

void RowBatch::append(int row, int column, Kind kind, NumberFormatKind format, std::uint64_t payload)
{
    // A new row, or the very first cell: the previous row is finished first, then one m_rowStart
    // entry is pushed per row up to `row`. Example: with firstRow 5 and last row 6, a cell for row
    // 9 pushes entries for 7, 8 and 9, all at the same index, so rows 7 and 8 are empty.
    if (row != lastRow() || m_rowStart.empty()) {
        tidyRow();
        // Rows without cells in between start where the new row starts.
        while (lastRow() < row)
            m_rowStart.push_back(std::uint32_t(m_cells.size()));
        m_lastColumn = 0;
        m_rowSorted = true;
    }
    // A column not above the previous one means the row is out of order or repeats a column, so
    // tidyRow() will have to sort it.
    if (column <= m_lastColumn)
        m_rowSorted = false;
    m_lastColumn = column;
    Cell cell;
    cell.column = std::uint16_t(column);
    cell.type = kind;
    cell.format = std::uint8_t(format);
    cell.payload[0] = std::uint32_t(payload);
    cell.payload[1] = std::uint32_t(payload >> 32);
    m_cells.push_back(cell);

    // A row that repeats its cells is squeezed as it grows.
    if (!m_rowSorted && m_cells.size() - m_rowStart.back() > 2 * std::size_t(m_keptColumns) + 64) {
        // An unsorted row is squeezed once it holds more than 2 × kept + 64 cells (164 for 50 kept
        // columns), leaving one cell per column and bounding memory for rows that repeat columns.
        tidyRow();
        // After sorting, the back cell has the row's highest column, so later cells are compared
        // against it.
        m_lastColumn = m_cells.back().column;
        m_rowSorted = true;
    }
}

// Sorts the current row's cells by column; of equal columns the one added
// last stays.
void RowBatch::tidyRow()
{
    if (m_rowSorted || m_rowStart.empty())
        return;
    const auto first = m_cells.begin() + std::ptrdiff_t(m_rowStart.back());
    // stable_sort keeps cells of one column in the order they were added, so the loop can keep the
    // last of each run. Example: columns added 3, 1, 3 sort to 1, 3(first), 3(second), and the
    // first 3 is skipped.
    std::stable_sort(first, m_cells.end(), [](const Cell &a, const Cell &b) { return a.column < b.column; });
    auto out = first;
    for (auto in = first; in != m_cells.end(); ++in) {
        if (in + 1 != m_cells.end() && (in + 1)->column == in->column)
            continue;
        *out++ = *in;
    }
    // The current row is always the tail of m_cells, so erasing the tail touches no other row.
    m_cells.erase(out, m_cells.end());
    m_rowSorted = true;
}

void RowBatch::seal()
{
    tidyRow();
    m_cells.shrink_to_fit();
}

void RowBatch::prepareReading()
{
    // Both steps assume every row is final, as seal() leaves it.
    buildColumnTable();
    convertSharedTexts();
}

void RowBatch::buildColumnTable()
{
    // Places are stored in one byte, so wider batches and empty ones fall back to the binary
    // search in find().
    if (m_keptColumns > kMaxTableColumns || m_rowStart.empty())
        return;
    const std::size_t width = std::size_t(m_keptColumns);
    // One byte per kept column per row, 0 meaning no cell. Example: a row whose cells sit in
    // columns 2 and 5 gets place 1 at index 1 and place 2 at index 4.
    m_columnTable.assign(m_rowStart.size() * width, 0);
    for (std::size_t i = 0; i < m_rowStart.size(); ++i) {
        const std::size_t begin = m_rowStart[i];
        const std::size_t end = i + 1 < m_rowStart.size() ? m_rowStart[i + 1] : m_cells.size();
        std::uint8_t *row = m_columnTable.data() + i * width;
        // Sorted, one per column, all kept: at most `width` of them.
        for (std::size_t k = begin; k < end; ++k)
            row[m_cells[k].column - 1] = std::uint8_t(k - begin + 1);
    }
}

void RowBatch::convertSharedTexts()
{
    // When the pool already holds UTF-16, shared cells keep their payload and m_sharedConverted
    // stays false, so reads go to the pool.
    if (m_shared.hasUtf16())
        return; // the pool's texts cost nothing to read
    // Which strings to convert: per column, the shared string of the row
    // above is not converted again. Each takes at most as many UTF-16 units
    // as it has bytes.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> above(std::size_t(m_keptColumns) + 1,
                                                               {kNotConverted, kNotConverted});
    // strings lists pool indexes in slot order; bound sums their byte sizes, which serves both as
    // the UTF-16 buffer size and as the budget checked against kMaxSharedTextChars.
    std::vector<std::uint32_t> strings;
    std::size_t bound = 0;
    // Pool entries 16 cells ahead, and later 16 strings ahead, are prefetched so that the
    // scattered memory reads overlap.
    constexpr std::size_t kAhead = 16;
    for (std::size_t k = 0; k < m_cells.size(); ++k) {
        if (k + kAhead < m_cells.size() && m_cells[k + kAhead].type == KShared)
            m_shared.prefetchEnd(m_cells[k + kAhead].payload[0]);
        Cell &c = m_cells[k];
        if (c.type != KShared)
            continue;
        // above[c.column] remembers the index and slot of the last shared cell seen in that
        // column. Example: column 3 holding indexes 7, 7, 9 in successive rows gets slots 0, 0 and
        // 1; a 7 after the 9 is converted again.
        auto &[index, slot] = above[c.column];
        if (index != c.payload[0]) {
            index = c.payload[0];
            const std::size_t bytes = m_shared.at(index).size();
            // Past the byte budget a string gets no slot; its cells keep kNotConverted and are
            // read from the pool.
            if (bound + bytes > kMaxSharedTextChars) {
                slot = kNotConverted;
            } else {
                slot = std::uint32_t(strings.size());
                strings.push_back(index);
                bound += bytes;
            }
        }
        // A shared cell does not use its second payload word, so it now carries the slot.
        c.payload[1] = slot;
    }
    // Not zeroed: every unit read is written first.
    m_sharedTexts.reset(new char16_t[std::max<std::size_t>(bound, 1)]);
    m_sharedTextEnds.reserve(strings.size());
    char16_t *const base = m_sharedTexts.get();
    std::size_t at = 0;
    for (std::size_t k = 0; k < strings.size(); ++k) {
        if (k + kAhead < strings.size())
            m_shared.prefetchText(strings[k + kAhead]);
        const std::uint32_t index = strings[k];
        const std::string_view utf8 = m_shared.at(index);
        // decodeUtf8 writes straight into the buffer and reports invalid input with a negative
        // count.
        std::ptrdiff_t units = decodeUtf8(utf8, base + at);
        if (units < 0) {
            // Not valid UTF-8: decoded with replacement characters, one per
            // bad byte at most, so it still fits.
            const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
            std::copy_n(reinterpret_cast<const char16_t *>(text.constData()), text.size(), base + at);
            units = text.size();
        }
        at += std::size_t(units);
        // Ends are cumulative: slot s spans from the end of slot s - 1 (or 0) up to its own end.
        m_sharedTextEnds.push_back(std::uint32_t(at));
    }
    // Set last, so convertedText() uses slots only once the whole buffer is written.
    m_sharedConverted = true;
}

bool RowBatch::hasContent(const Cell &cell) const
{
    switch (Kind(cell.type)) {
    case KInline:
        return !isBlank(m_inline.at(cell.payload[0]));
    case KShared:
        // A pool index past the pool's size counts as no content rather than being read.
        if (cell.payload[0] >= m_shared.size())
            return false;
        if (m_shared.hasUtf16())
            return !isBlank(QStringView(m_shared.text(cell.payload[0])));
        return !isBlank(m_shared.at(cell.payload[0]));
    default:
        // Numbers, Booleans and errors count as content whatever their value.
        return true;
    }
}

int RowBatch::lastContentRow() const
{
    // Rows are scanned bottom-up, so the first row with content is the answer; an empty batch has
    // lastRow() below m_firstRow and skips the loop.
    for (int row = lastRow(); row >= m_firstRow; --row) {
        const std::size_t i = std::size_t(row - m_firstRow);
        const std::size_t end = i + 1 < m_rowStart.size() ? m_rowStart[i + 1] : m_cells.size();
        for (std::size_t k = m_rowStart[i]; k < end; ++k) {
            if (hasContent(m_cells[k]))
                return row;
        }
    }
    return 0;
}

CellValue RowBatch::cell(int row, int column) const
{
    // Invalid addresses throw before any lookup; valid ones outside the batch's rows or kept
    // columns read as Empty.
    checkAddress(row, column);
    CellValue value;
    if (row < m_firstRow || row > lastRow() || column > m_keptColumns)
        return value;
    const Cell *found = find(std::size_t(row - m_firstRow), column);
    if (!found)
        return value;
    const Cell &c = *found;
    // StoredCell::value fills all but a shared string's text, which is taken from the converted
    // block or else from the pool.
    value = c.value(m_inline);
    if (c.type == KShared) {
        // The stream hands a batch on only with every reference inside the table.
        if (QStringView text; convertedText(c, text)) {
            // fromRawData makes the QString refer to m_sharedTexts without copying, so the value
            // is valid only while the batch lives.
            value.text = QString::fromRawData(text.data(), text.size());
        } else {
            value.text = m_shared.text(c.payload[0]);
        }
    }
    return value;
}

} // namespace dn

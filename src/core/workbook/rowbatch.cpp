#include "workbook/rowbatch.h"

#include "base/errors.h"

#include <algorithm>
#include <cstring>

namespace dn {

namespace {

bool blank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

} // namespace

RowBatch::RowBatch(const QString &fileName, int firstRow, int keptColumns, const StringPool &shared)
    : m_fileName(fileName), m_firstRow(firstRow), m_keptColumns(std::clamp(keptColumns, 0, kMaxColumns)),
      m_shared(shared)
{
}

void RowBatch::addNumber(int row, int column, double value, NumberFormatKind format)
{
    if (!keeps(column))
        return;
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
    if (row != lastRow() || m_rowStart.empty()) {
        tidyRow();
        // Rows without cells in between start where the new row starts.
        while (lastRow() < row)
            m_rowStart.push_back(std::uint32_t(m_cells.size()));
        m_lastColumn = 0;
        m_rowSorted = true;
    }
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
        tidyRow();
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
    std::stable_sort(first, m_cells.end(), [](const Cell &a, const Cell &b) { return a.column < b.column; });
    auto out = first;
    for (auto in = first; in != m_cells.end(); ++in) {
        if (in + 1 != m_cells.end() && (in + 1)->column == in->column)
            continue;
        *out++ = *in;
    }
    m_cells.erase(out, m_cells.end());
    m_rowSorted = true;
}

void RowBatch::seal()
{
    tidyRow();
    m_cells.shrink_to_fit();
}

void RowBatch::convertSharedTexts()
{
    if (m_shared.hasUtf16())
        return; // the pool's texts cost nothing to read
    // Per column: the shared string of the row above and its text here.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> above(std::size_t(m_keptColumns) + 1,
                                                               {kNotConverted, kNotConverted});
    for (Cell &c : m_cells) {
        if (c.type != KShared)
            continue;
        auto &[index, slot] = above[c.column];
        if (index != c.payload[0]) {
            index = c.payload[0];
            const std::string_view utf8 = m_shared.at(index);
            if (m_sharedTexts.size() + utf8.size() > kMaxSharedTextChars) {
                slot = kNotConverted;
                c.payload[1] = slot;
                continue;
            }
            slot = std::uint32_t(m_sharedTextEnds.size());
            // ASCII is its own UTF-16: widened, and taken back when a byte is not.
            const std::size_t base = m_sharedTexts.size();
            m_sharedTexts.resize(base + utf8.size());
            char16_t *d = m_sharedTexts.data() + base;
            unsigned char high = 0;
            for (std::size_t i = 0; i < utf8.size(); ++i) {
                const unsigned char b = static_cast<unsigned char>(utf8[i]);
                high |= b;
                d[i] = b;
            }
            if (high & 0x80) {
                m_sharedTexts.resize(base);
                const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
                m_sharedTexts.append(reinterpret_cast<const char16_t *>(text.constData()), std::size_t(text.size()));
            }
            m_sharedTextEnds.push_back(std::uint32_t(m_sharedTexts.size()));
        }
        c.payload[1] = slot;
    }
    m_sharedConverted = true;
}

bool RowBatch::hasContent(const Cell &cell) const
{
    switch (Kind(cell.type)) {
    case KInline:
        return !blank(m_inline.at(cell.payload[0]));
    case KShared:
        if (cell.payload[0] >= m_shared.size())
            return false;
        if (m_shared.hasUtf16()) {
            const QString text = m_shared.text(cell.payload[0]);
            return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 32; });
        }
        return !blank(m_shared.at(cell.payload[0]));
    default:
        return true;
    }
}

int RowBatch::lastContentRow() const
{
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
    checkAddress(row, column);
    CellValue value;
    if (row < m_firstRow || row > lastRow() || column > m_keptColumns)
        return value;
    const std::size_t i = std::size_t(row - m_firstRow);
    const auto begin = m_cells.begin() + std::ptrdiff_t(m_rowStart[i]);
    const auto end = i + 1 < m_rowStart.size() ? m_cells.begin() + std::ptrdiff_t(m_rowStart[i + 1]) : m_cells.end();
    const auto found =
        std::lower_bound(begin, end, column, [](const Cell &c, int col) { return c.column < col; });
    if (found == end || found->column != column)
        return value;
    const Cell &c = *found;
    value = c.value(m_inline);
    if (c.type == KShared) {
        // The stream hands a batch on only with every reference inside the table.
        if (m_sharedConverted && c.payload[1] != kNotConverted) {
            const std::uint32_t slot = c.payload[1];
            const std::uint32_t begin = slot == 0 ? 0 : m_sharedTextEnds[slot - 1];
            value.text = QString::fromRawData(reinterpret_cast<const QChar *>(m_sharedTexts.data() + begin),
                                              qsizetype(m_sharedTextEnds[slot] - begin));
        } else {
            value.text = m_shared.text(c.payload[0]);
        }
    }
    return value;
}

} // namespace dn

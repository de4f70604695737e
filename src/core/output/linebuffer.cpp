#include "output/linebuffer.h"

#include "text/codepage.h"
#include "output/tempfile.h"

#include <algorithm>

namespace dn {
namespace {
// Blocks start small (most buffers are) and grow to this size.
constexpr std::size_t kFirstBlockSize = 16 << 10;
constexpr std::size_t kBlockSize = 1 << 20;
} // namespace

void LineBuffer::clear()
{
    m_blocks.clear();
    m_lines = 0;
    m_memoryBytes = 0;
    m_spill.reset();
    m_memoryBudget = 0;
}

void LineBuffer::spillTo(std::shared_ptr<TempFile> spill, std::size_t memoryBudget, CodePage codePage)
{
    m_spill = std::move(spill);
    m_codePage = codePage;
    m_memoryBudget = memoryBudget;
    spillIfOverBudget();
}

void LineBuffer::spillIfOverBudget()
{
    if (!m_spill || m_memoryBytes <= m_memoryBudget || m_blocks.size() < 2)
        return;
    // Everything but the block being filled.
    std::string out;
    const std::size_t keep = m_blocks.size() - 1;
    for (std::size_t i = 0; i < keep; ++i) {
        out.clear();
        appendDosLines(out, m_blocks[i], m_codePage);
        m_spill->write(out);
        m_memoryBytes -= m_blocks[i].size();
    }
    m_blocks.erase(m_blocks.begin(), m_blocks.begin() + std::ptrdiff_t(keep));
}

void LineBuffer::append(std::string_view line)
{
    if (m_blocks.empty() || m_blocks.back().size() + line.size() + 1 > m_blocks.back().capacity()) {
        const std::size_t size =
            m_blocks.empty() ? kFirstBlockSize : std::min(kBlockSize, m_blocks.back().capacity() * 2);
        m_blocks.emplace_back();
        m_blocks.back().reserve(std::max(size, line.size() + 1));
    }
    m_blocks.back().append(line);
    m_blocks.back().push_back('\n');
    m_memoryBytes += line.size() + 1;
    ++m_lines;
    if (m_spill && m_memoryBytes > m_memoryBudget)
        spillIfOverBudget();
}

void LineBuffer::appendText(QStringView line)
{
    append(toWindows1252(line));
}

void LineBuffer::appendAll(LineBuffer &&other)
{
    for (auto &block : other.m_blocks)
        m_blocks.push_back(std::move(block));
    m_lines += other.m_lines;
    m_memoryBytes += other.m_memoryBytes;
    other.m_blocks.clear();
    other.m_lines = 0;
    other.m_memoryBytes = 0;
    spillIfOverBudget();
}

QStringList LineBuffer::lines() const
{
    QStringList out;
    for (const std::string &block : m_blocks) {
        std::size_t start = 0;
        while (start < block.size()) {
            const std::size_t end = block.find('\n', start);
            out.append(fromWindows1252(std::string_view(block).substr(start, end - start)));
            start = end + 1;
        }
    }
    return out;
}

} // namespace dn

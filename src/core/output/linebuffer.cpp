#include "linebuffer.h"

#include "codepage.h"

namespace dn {
namespace {
constexpr std::size_t kBlockSize = 1 << 20;
}

void LineBuffer::clear()
{
    m_blocks.clear();
    m_lines = 0;
}

void LineBuffer::append(std::string_view line)
{
    if (m_blocks.empty() || m_blocks.back().size() + line.size() + 1 > m_blocks.back().capacity()) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(std::max(kBlockSize, line.size() + 1));
    }
    m_blocks.back().append(line);
    m_blocks.back().push_back('\n');
    ++m_lines;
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
    other.clear();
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

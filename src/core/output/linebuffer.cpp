/*
 * Holds text lines, each ended by '\n', in string blocks, and once a spill file is set moves all
 * but the newest block into it whenever memory passes the budget. The spill holds either the raw
 * bytes as a cache, which readLines reads back before the blocks, or lines already converted by
 * appendDosLines, which readLines does not read back. readLines hands out whole lines only, so
 * lines() can split on '\n'.
 */
#include "output/linebuffer.h"

#include "text/codepage.h"
#include "base/errors.h"
#include "output/tempfile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dn {
namespace {
// Blocks start small (most buffers are) and grow to this size.
constexpr std::size_t kFirstBlockSize = 16 << 10;
// Capacities double from block to block: 16, 32, 64 KiB and so on, up to 1 MiB.
constexpr std::size_t kBlockSize = 1 << 20;
// A cache is read back this much at a time.
constexpr std::size_t kReadPiece = 4 << 20;
} // namespace

void LineBuffer::clear()
{
    m_blocks.clear();
    m_lines = 0;
    m_memoryBytes = 0;
    m_spilledBytes = 0;
    // The spill form and code page stay; with no spill and a budget of 0, nothing spills until
    // spillTo is called again.
    m_spill.reset();
    m_memoryBudget = 0;
}

void LineBuffer::spillTo(std::shared_ptr<TempFile> spill, std::size_t memoryBudget, CodePage codePage,
                         SpillForm form)
{
    m_spill = std::move(spill);
    m_codePage = codePage;
    m_spillForm = form;
    m_memoryBudget = memoryBudget;
    spillIfOverBudget();
}

void LineBuffer::spillIfOverBudget()
{
    // The last block is still being filled and never spills, so a single block over budget stays
    // in memory.
    if (!m_spill || m_memoryBytes <= m_memoryBudget || m_blocks.size() < 2)
        return;
    // Everything but the block being filled.
    std::string out;
    const std::size_t keep = m_blocks.size() - 1;
    for (std::size_t i = 0; i < keep; ++i) {
        if (m_spillForm == SpillForm::Cache) {
            m_spill->write(m_blocks[i]);
        } else {
            out.clear();
            appendDosLines(out, m_blocks[i], m_codePage);
            m_spill->write(out);
        }
        m_memoryBytes -= m_blocks[i].size();
        // Counts raw bytes, which match the file's length only in cache form, the only form
        // readLines reads back.
        m_spilledBytes += m_blocks[i].size();
    }
    m_blocks.erase(m_blocks.begin(), m_blocks.begin() + std::ptrdiff_t(keep));
}

std::string &LineBuffer::blockWithRoom(std::size_t bytes)
{
    // A new block is started when the line does not fit the remaining capacity; a line longer than
    // the planned size gets a block of its own length.
    if (m_blocks.empty() || m_blocks.back().size() + bytes > m_blocks.back().capacity()) {
        const std::size_t size =
            m_blocks.empty() ? kFirstBlockSize : std::min(kBlockSize, m_blocks.back().capacity() * 2);
        m_blocks.emplace_back();
        m_blocks.back().reserve(std::max(size, bytes));
    }
    return m_blocks.back();
}

void LineBuffer::lineAdded(std::size_t bytes)
{
    m_memoryBytes += bytes;
    ++m_lines;
    if (m_spill && m_memoryBytes > m_memoryBudget)
        spillIfOverBudget();
}

void LineBuffer::append(std::string_view line)
{
    std::string &block = blockWithRoom(line.size() + 1);
    block.append(line);
    block.push_back('\n');
    lineAdded(line.size() + 1);
}

void LineBuffer::appendText(QStringView line)
{
    append(toWindows1252(line));
}

void LineBuffer::appendAll(LineBuffer &&other)
{
    // Blocks move without copying their text; the counts are added, and other is left with no
    // blocks in memory.
    for (auto &block : other.m_blocks)
        m_blocks.push_back(std::move(block));
    m_lines += other.m_lines;
    m_memoryBytes += other.m_memoryBytes;
    other.m_blocks.clear();
    other.m_lines = 0;
    other.m_memoryBytes = 0;
    spillIfOverBudget();
}

void LineBuffer::readLines(const LinePieces &piece) const
{
    if (spillIsCache() && m_spilledBytes > 0) {
        const QString &path = m_spill->path();
        auto fail = [&path](int err) {
            throw OutputError(path, QStringLiteral("the cached records cannot be read: ") +
                                        QString::fromLocal8Bit(std::strerror(err)));
        };
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fail(errno);
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        std::string bytes(kReadPiece, '\0');
        std::size_t held = 0;  // bytes in `bytes` not handed out yet
        std::uint64_t at = 0;  // where they start in the cache
        // `held` bytes starting at cache offset `at` are read but not handed out; the loop ends
        // once every spilled byte is read and handed out.
        while (at + held < m_spilledBytes) {
            // A full buffer with no '\n' in it means one line is longer than a piece, so room is
            // doubled before reading on.
            if (held == bytes.size())
                bytes.resize(bytes.size() * 2); // a line longer than a piece
            const std::size_t want = std::size_t(std::min<std::uint64_t>(bytes.size() - held, m_spilledBytes - at - held));
            const ssize_t n = ::pread(fd, bytes.data() + held, want, off_t(at + held));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail(errno);
            if (n == 0)
                fail(EIO); // shorter than what was written to it
            held += std::size_t(n);
            // With no '\n', rfind gives npos and end becomes 0, so more is read. For "ab\ncdef",
            // end is 3: "ab\n" goes out, and "cdef" moves to the front with held at 4.
            const std::size_t end = std::string_view(bytes.data(), held).rfind('\n') + 1;
            if (end == 0)
                continue;
            // The offset is where the piece starts in the cache; blocks from memory pass -1.
            piece(std::string_view(bytes.data(), end), std::int64_t(at));
            std::memmove(bytes.data(), bytes.data() + end, held - end);
            held -= end;
            at += end;
        }
    }
    // Memory blocks come after the cache, so the lines come out in the order they were appended.
    for (const std::string &block : m_blocks)
        if (!block.empty())
            piece(block, -1);
}

QStringList LineBuffer::lines() const
{
    QStringList out;
    readLines([&out](std::string_view piece, std::int64_t) {
        std::size_t start = 0;
        while (start < piece.size()) {
            const std::size_t end = piece.find('\n', start);
            // Every piece ends in '\n', so find never returns npos here.
            out.append(fromWindows1252(piece.substr(start, end - start)));
            start = end + 1;
        }
    });
    return out;
}

} // namespace dn

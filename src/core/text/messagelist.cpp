#include "text/messagelist.h"

#include <algorithm>
#include <cstdint>
#include <unistd.h>
#include <vector>
#include <stdexcept>

namespace dn {

namespace {

// What a line costs in memory: its UTF-16 text and the list's overhead.
std::size_t lineCost(const QString &line)
{
    return std::size_t(line.size()) * 2 + 40;
}

} // namespace

MessageList::MessageList(const MessageList &other) : m_lines(other.lines()), m_memoryBudget(0)
{
    for (const QString &line : m_lines)
        m_memoryBytes += lineCost(line);
}

MessageList &MessageList::operator=(const MessageList &other)
{
    if (this != &other)
        *this = MessageList(other);
    return *this;
}

MessageList::~MessageList() = default;

void MessageList::append(const QString &message)
{
    qsizetype start = 0;
    const qsizetype n = message.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = message.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        appendLine(message.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && message.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    appendLine(start == 0 ? message : message.mid(start));
}

void MessageList::appendLine(const QString &line)
{
    m_lines.append(line);
    m_memoryBytes += lineCost(line);
    if (m_memoryBudget > 0 && m_memoryBytes > m_memoryBudget)
        spillIfOverBudget();
}

void MessageList::appendAll(MessageList &&other)
{
    if (other.isSpilled() && appendSpilled(other)) {
        // The other's spilled lines were copied as they are; its lines in
        // memory follow.
        m_lines.append(std::move(other.m_lines));
        m_memoryBytes += other.m_memoryBytes;
        if (m_memoryBudget > 0 && m_memoryBytes > m_memoryBudget)
            spillIfOverBudget();
    } else if (other.isSpilled()) {
        other.forEachLine([this](const QString &line) { appendLine(line); });
    } else if (m_lines.isEmpty() && !isSpilled()) {
        m_lines = std::move(other.m_lines);
        m_memoryBytes = other.m_memoryBytes;
        if (m_memoryBudget > 0 && m_memoryBytes > m_memoryBudget)
            spillIfOverBudget();
    } else {
        m_lines.append(std::move(other.m_lines));
        m_memoryBytes += other.m_memoryBytes;
        if (m_memoryBudget > 0 && m_memoryBytes > m_memoryBudget)
            spillIfOverBudget();
    }
    other.clear();
}

bool MessageList::appendSpilled(MessageList &other)
{
    // Only a list that spills itself takes the other's file whole: its own
    // lines in memory go to its file first, then the other's file is copied
    // behind them, in the same form. Otherwise, or should anything fail,
    // nothing has changed and the lines are taken one by one.
    if (m_memoryBudget == 0 || m_spillFailed)
        return false;
    std::FILE *from = other.m_file.get();
    if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(from);
    if (size < 0 || std::fseek(from, 0, SEEK_SET) != 0)
        return false;
    if (!m_lines.isEmpty() || !m_file) {
        spillIfOverBudget(); // all of them, whatever the budget
        if (!m_lines.isEmpty() || !m_file)
            return false;
    }
    std::FILE *to = m_file.get();
    if (std::fseek(to, 0, SEEK_END) != 0)
        return false;
    const long start = std::ftell(to);
    std::vector<char> chunk(std::size_t(1) << 20);
    long copied = 0;
    while (copied < size) {
        const std::size_t want = std::size_t(std::min<long>(size - copied, long(chunk.size())));
        if (std::fread(chunk.data(), 1, want, from) != want || std::fwrite(chunk.data(), 1, want, to) != want)
            break;
        copied += long(want);
    }
    std::fseek(from, 0, SEEK_END);
    if (copied != size || std::fflush(to) != 0) {
        // Back to the lines this list had: the copy is cut off. Should even
        // that fail, the file is not written again, and what follows its
        // counted lines is never read.
        std::fflush(to);
        if (start < 0 || ::ftruncate(::fileno(to), start) != 0 || std::fseek(to, 0, SEEK_END) != 0)
            m_spillFailed = true;
        return false;
    }
    m_spilledLines += other.m_spilledLines;
    return true;
}

void MessageList::clear()
{
    m_lines.clear();
    m_memoryBytes = 0;
    m_file.reset();
    m_spilledLines = 0;
}

void MessageList::spillBeyond(std::size_t memoryBudget)
{
    m_memoryBudget = memoryBudget;
    if (m_memoryBudget > 0 && m_memoryBytes > m_memoryBudget)
        spillIfOverBudget();
}

// Each line in the file: its length in UTF-16 code units (32 bits), then the
// code units as they are in memory. A line may hold any code unit, a lone
// surrogate too, so it is not written as UTF-8.
void MessageList::spillIfOverBudget()
{
    if (m_spillFailed)
        return;
    if (!m_file) {
        m_file.reset(std::tmpfile());
        if (!m_file) {
            m_spillFailed = true;
            return;
        }
    }
    if (std::fseek(m_file.get(), 0, SEEK_END) != 0) {
        m_spillFailed = true;
        return;
    }
    qsizetype written = 0;
    for (const QString &line : std::as_const(m_lines)) {
        const std::uint32_t length = std::uint32_t(line.size());
        if (std::fwrite(&length, sizeof length, 1, m_file.get()) != 1
            || (length > 0 && std::fwrite(line.constData(), 2, length, m_file.get()) != length)) {
            break;
        }
        ++written;
    }
    bool complete = written == m_lines.size();
    if (std::fflush(m_file.get()) != 0) {
        written = 0; // nothing of this round is sure to be there
        complete = false;
    }
    // A file that failed once is not written again: every line from here
    // on stays in memory.
    if (!complete)
        m_spillFailed = true;
    if (written == 0)
        return;
    m_spilledLines += written;
    m_lines.erase(m_lines.begin(), m_lines.begin() + written);
    m_memoryBytes = 0;
    for (const QString &line : std::as_const(m_lines))
        m_memoryBytes += lineCost(line);
}

void MessageList::forEachLine(const std::function<void(const QString &)> &f) const
{
    if (m_spilledLines > 0) {
        std::FILE *file = m_file.get();
        if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0)
            throw std::runtime_error("the message list cannot be read back from its temporary file");
        QString line;
        for (qsizetype i = 0; i < m_spilledLines; ++i) {
            std::uint32_t length = 0;
            if (std::fread(&length, sizeof length, 1, file) != 1)
                throw std::runtime_error("the message list cannot be read back from its temporary file");
            line.resize(qsizetype(length));
            if (length > 0 && std::fread(line.data(), 2, length, file) != length)
                throw std::runtime_error("the message list cannot be read back from its temporary file");
            f(line);
        }
        std::fseek(file, 0, SEEK_END);
    }
    for (const QString &line : m_lines)
        f(line);
}

QStringList MessageList::lines() const
{
    if (m_spilledLines == 0)
        return m_lines;
    QStringList out;
    out.reserve(size());
    forEachLine([&out](const QString &line) { out.append(line); });
    return out;
}

} // namespace dn

// The message list: every correction or rejection of a run, one line each, in
// the order in which it arose. Saved beside the file set as its log copy.
//
// A list may be told to keep only a few MiB in memory (spillBeyond): older
// lines then go to an anonymous temporary file, so a run whose every row
// earns a message does not hold them all. Reading the lines back (lines(),
// forEachLine()) takes them from there.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <memory>

namespace dn {

class MessageList {
public:
    MessageList() = default;
    MessageList(MessageList &&) noexcept = default;
    MessageList &operator=(MessageList &&) noexcept = default;
    // A copy shares nothing with the list it came from: its lines are in
    // memory.
    MessageList(const MessageList &other);
    MessageList &operator=(const MessageList &other);
    ~MessageList();

    // Appends one message. A message holding line breaks (the raw text of a
    // cell) becomes several lines, split at CR LF, CR or LF, as a text view
    // shows it; a list of lines never holds a line break itself.
    void append(const QString &message);
    void appendAll(MessageList &&other);
    void clear();

    // From now on, whenever the lines in memory take more than about
    // `memoryBudget` bytes, they are moved to an anonymous temporary file.
    // Should the file fail, the lines stay in memory.
    void spillBeyond(std::size_t memoryBudget);

    // All lines, in order (read back from the temporary file when spilled:
    // meant for lists that fit in memory, such as tests and the window's).
    QStringList lines() const;
    // Each line in order, without holding them all.
    void forEachLine(const std::function<void(const QString &)> &f) const;
    qsizetype size() const { return m_spilledLines + m_lines.size(); }
    bool isSpilled() const { return m_spilledLines > 0; }

private:
    void appendLine(const QString &line);
    void spillIfOverBudget();
    bool appendSpilled(MessageList &other);

    struct FileCloser {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };

    QStringList m_lines; // the lines after those in the file
    std::size_t m_memoryBytes = 0;
    std::size_t m_memoryBudget = 0; // 0: never spill
    std::unique_ptr<std::FILE, FileCloser> m_file;
    qsizetype m_spilledLines = 0;
    bool m_spillFailed = false;
};

} // namespace dn

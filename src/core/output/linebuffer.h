// A record buffer: an ordered list of record lines held as Windows-1252 bytes
// (see codepage.h), in blocks so that a million lines cost no more than their
// bytes and buffers filled in parallel can be joined without copying.
#pragma once

#include "text/codepage.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dn {

class TempFile;

class LineBuffer {
public:
    // What a spill holds.
    enum class SpillForm {
        // The lines in the form of the file (DOS code page, CR LF): saving
        // completes that file and renames it into place, so the buffer can
        // be saved once, into the spill's directory, in the same code page.
        FileSet,
        // The lines as held here (Windows-1252, each ended by '\n'): a cache
        // standing in for memory. It is never renamed; every save converts
        // it anew (see readLines), so the buffer can be saved any number of
        // times, anywhere.
        Cache,
    };

    // From now on, whenever the buffer holds more than `memoryBudget` bytes,
    // its older blocks are written to `spill` in the given form and dropped
    // from memory.
    void spillTo(std::shared_ptr<TempFile> spill, std::size_t memoryBudget, CodePage codePage = CodePage::Dos,
                 SpillForm form = SpillForm::FileSet);
    const std::shared_ptr<TempFile> &spill() const { return m_spill; }
    bool spillIsCache() const { return m_spill && m_spillForm == SpillForm::Cache; }
    // Bytes moved to the spill so far; in a cache, its first bytes.
    std::uint64_t spilledBytes() const { return m_spilledBytes; }

    void clear();
    // `line` must not hold a line break.
    void append(std::string_view line);
    // Appends the line that `build` appends to the string it is handed (no
    // line break in it): the line is built where it is kept rather than
    // built elsewhere and copied, which would read its bytes back at once.
    template <class Build>
    void appendBuilt(Build &&build);
    void appendText(QStringView line);
    void appendAll(LineBuffer &&other);

    qsizetype lineCount() const { return m_lines; }
    // Bytes of lines held in memory (not yet spilled).
    std::size_t memoryBytes() const { return m_memoryBytes; }
    bool isEmpty() const { return m_lines == 0; }

    // The lines held in memory (all of them unless spilled), joined by
    // '\n', each terminated, in blocks of whole lines.
    const std::vector<std::string> &blocks() const { return m_blocks; }
    // Decoded, those of a cache too (see readLines); meant for tests and
    // small buffers.
    QStringList lines() const;

    // Hands every line in order, in pieces of whole lines each ended by
    // '\n': first those in a cache spill (read back from it in pieces of
    // a few MiB; `cacheOffset` is where the piece starts in the cache file,
    // the piece itself is valid during the call only), then those held in
    // memory (`cacheOffset` -1; the piece lives as long as the buffer is
    // not changed). Lines spilled in the file set's form are not handed
    // out. Throws OutputError when the cache cannot be read.
    using LinePieces = std::function<void(std::string_view lines, std::int64_t cacheOffset)>;
    void readLines(const LinePieces &piece) const;

private:
    // Room every built line gets in its block; a longer line still fits, the
    // block grows for it.
    static constexpr std::size_t kBuiltLineRoom = 4096;

    // The block to append `bytes` to, a new one when the last lacks the room.
    std::string &blockWithRoom(std::size_t bytes);
    void lineAdded(std::size_t bytes);
    void spillIfOverBudget();

    std::vector<std::string> m_blocks;
    qsizetype m_lines = 0;
    std::size_t m_memoryBytes = 0;
    std::size_t m_memoryBudget = 0;
    std::uint64_t m_spilledBytes = 0;
    std::shared_ptr<TempFile> m_spill;
    CodePage m_codePage = CodePage::Dos;
    SpillForm m_spillForm = SpillForm::FileSet;
};

template <class Build>
void LineBuffer::appendBuilt(Build &&build)
{
    std::string &block = blockWithRoom(kBuiltLineRoom);
    const std::size_t start = block.size();
    try {
        build(block);
    } catch (...) {
        block.resize(start);
        throw;
    }
    block.push_back('\n');
    lineAdded(block.size() - start);
}

} // namespace dn

// A record buffer: an ordered list of record lines held as Windows-1252 bytes
// (see codepage.h), in blocks so that a million lines cost no more than their
// bytes and buffers filled in parallel can be joined without copying.
#pragma once

#include "text/codepage.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dn {

class TempFile;

class LineBuffer {
public:
    // From now on, whenever the buffer holds more than `memoryBudget` bytes,
    // its older blocks are written to `spill` in the form of the file (DOS
    // code page, CR LF) and dropped from memory. Saving completes that file
    // and renames it into place, so a spilled buffer can be saved once, into
    // the spill's directory, in the same code page.
    void spillTo(std::shared_ptr<TempFile> spill, std::size_t memoryBudget, CodePage codePage = CodePage::Dos);
    const std::shared_ptr<TempFile> &spill() const { return m_spill; }

    void clear();
    // `line` must not hold a line break.
    void append(std::string_view line);
    void appendText(QStringView line);
    void appendAll(LineBuffer &&other);

    qsizetype lineCount() const { return m_lines; }
    // Bytes of lines held in memory (not yet spilled).
    std::size_t memoryBytes() const { return m_memoryBytes; }
    bool isEmpty() const { return m_lines == 0; }

    // The lines held in memory (all of them unless spilled), joined by
    // '\n', each terminated, in blocks of whole lines.
    const std::vector<std::string> &blocks() const { return m_blocks; }
    QStringList lines() const; // decoded; meant for tests and small buffers

private:
    void spillIfOverBudget();

    std::vector<std::string> m_blocks;
    qsizetype m_lines = 0;
    std::size_t m_memoryBytes = 0;
    std::size_t m_memoryBudget = 0;
    std::shared_ptr<TempFile> m_spill;
    CodePage m_codePage = CodePage::Dos;
};

} // namespace dn

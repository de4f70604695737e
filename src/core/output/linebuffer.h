// A record buffer: an ordered list of record lines held as Windows-1252 bytes
// (see codepage.h), in blocks so that a million lines cost no more than their
// bytes and buffers filled in parallel can be joined without copying.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

namespace dn {

class LineBuffer {
public:
    void clear();
    // `line` must not hold a line break.
    void append(std::string_view line);
    void appendText(QStringView line);
    void appendAll(LineBuffer &&other);

    qsizetype lineCount() const { return m_lines; }
    bool isEmpty() const { return m_lines == 0; }

    // Lines joined by '\n', each terminated, in blocks of whole lines.
    const std::vector<std::string> &blocks() const { return m_blocks; }
    QStringList lines() const; // decoded; meant for tests and small buffers

private:
    std::vector<std::string> m_blocks;
    qsizetype m_lines = 0;
};

} // namespace dn

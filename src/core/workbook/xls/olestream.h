// The workbook stream of a legacy .xls file. The file is an OLE2 compound
// file (read with libgsf) whose stream "Workbook" (BIFF8) or "Book" (BIFF5)
// holds the records. Every read is checked: a sector table that libgsf
// cannot follow, a stream that claims more than the file holds or ends
// early, all become a WorkbookError naming the file.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dn {

class OleWorkbookStream {
public:
    // Opens the file and its workbook stream. Throws WorkbookError.
    explicit OleWorkbookStream(const QString &path);
    ~OleWorkbookStream();
    OleWorkbookStream(const OleWorkbookStream &) = delete;
    OleWorkbookStream &operator=(const OleWorkbookStream &) = delete;

    const QString &path() const { return m_path; }
    std::uint64_t size() const { return m_size; }
    std::uint64_t position() const { return m_position; }
    void seek(std::uint64_t offset);
    // Reads min(n, size() - position()) bytes into `out` and returns how
    // many; throws when the container cannot deliver them.
    std::size_t read(std::uint8_t *out, std::size_t n);

    [[noreturn]] void damaged(const QString &detail) const;

private:
    struct Handles;
    QString m_path;
    std::unique_ptr<Handles> m_handles;
    std::uint64_t m_size = 0;
    std::uint64_t m_position = 0;
};

// libgsf is loaded when the first .xls workbook is opened (from
// DN_LIBGSF_SONAME, its name at build time). This loads it from `soname`
// and returns why it cannot be loaded, or an empty text.
QString loadLibgsf(const char *soname);

} // namespace dn

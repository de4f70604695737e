/*
 * Writes legacy Excel workbooks byte by byte for tests. The little-endian helpers feed biffRecord,
 * which frames data as id, 16-bit length and bytes. The cell, string and shared-string helpers
 * return framed records that a test concatenates into XlsSheet::records or XlsBook::globals.
 * xlsStream lays out the globals substream and then each sheet, building the globals twice so that
 * each sheet entry can carry its sheet's byte offset. writeOle packs named streams into an OLE2
 * compound file through libgsf, and writeXls names the one stream after the BIFF version.
 */
#include "support/xlswriter.h"

#include <QFile>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <cstring>
#include <stdexcept>

namespace dn::test {

// Low byte first, and bits above 16 are dropped, so 0x0203 becomes the bytes 03 02.
std::string le16(unsigned value)
{
    return {char(value & 0xFF), char((value >> 8) & 0xFF)};
}

std::string le32(std::uint32_t value)
{
    return le16(value & 0xFFFF) + le16(value >> 16);
}

// Copies the double's bit pattern, then writes the low 32 bits before the high ones, giving the
// IEEE 754 value in little-endian order.
std::string le64(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return le32(std::uint32_t(bits)) + le32(std::uint32_t(bits >> 32));
}

std::string biffRecord(std::uint16_t id, std::string_view data)
{
    // The length field is 16 bits, so longer data cannot be framed and throws; empty data yields a
    // 4-byte record.
    if (data.size() > 0xFFFF)
        throw std::length_error("BIFF record too long");
    return le16(id) + le16(unsigned(data.size())) + std::string(data);
}

namespace {

// Empty text counts as fitting.
bool fitsInByte(std::u16string_view text)
{
    for (char16_t c : text)
        if (c > 0xFF)
            return false;
    return true;
}

// Narrow output truncates each character to one byte, so callers pass wide whenever any character
// exceeds 0xFF.
std::string characters(std::u16string_view text, bool wide)
{
    std::string bytes;
    for (char16_t c : text)
        bytes += wide ? le16(c) : std::string(1, char(c));
    return bytes;
}

// Turns the 1-based row and column into the 0-based fields of a cell record, so row 1, column 1
// gives zeros; the format index follows.
std::string cellHeader(int row, int column, int xf)
{
    return le16(unsigned(row - 1)) + le16(unsigned(column - 1)) + le16(unsigned(xf));
}

} // namespace

std::string biff8String(std::u16string_view text, bool shortLength)
{
    const bool wide = !fitsInByte(text);
    const std::string count = shortLength ? std::string(1, char(text.size())) : le16(unsigned(text.size()));
    // The flag byte is 1 when the characters are 16 bits wide. For example, "Sheet1" with
    // shortLength gives 06, 00, then six bytes.
    return count + char(wide ? 1 : 0) + characters(text, wide);
}

std::string sstRecords(const std::vector<std::u16string> &strings, std::size_t maxRecord)
{
    // The first piece opens with two 32-bit counts, both the number of strings given, so 8 of its
    // bytes are taken before any string.
    std::vector<std::string> pieces(1, le32(std::uint32_t(strings.size())) + le32(std::uint32_t(strings.size())));
    const auto room = [&] { return maxRecord - pieces.back().size(); };
    for (const std::u16string &s : strings) {
        // The header and a first character stay together.
        if (room() < 5)
            pieces.emplace_back();
        std::u16string_view rest(s);
        bool header = true;
        // The loop runs at least once, so an empty string still writes its count and flag.
        while (header || !rest.empty()) {
            // A string's start costs a count and a flag (3 bytes), and each continuation costs a
            // flag. For example, with maxRecord 12 and "abcdefghijkl", the first piece has 4 bytes
            // left, under 5, so a new piece starts. Nine narrow characters fill it to 12, and the
            // last 3 go into a CONTINUE piece after their flag.
            const std::size_t space = room() - (header ? 3 : 1);
            std::size_t n = std::min(rest.size(), space);
            // When a wide character lies in the first n, only half as many fit. The shorter piece
            // is checked again because its wide characters may now lie beyond it, and then it is
            // written narrow.
            bool wide = !fitsInByte(rest.substr(0, n));
            if (wide)
                n = std::min(rest.size(), space / 2);
            wide = !fitsInByte(rest.substr(0, n));
            if (header)
                pieces.back() += le16(unsigned(s.size())) + char(wide ? 1 : 0);
            else
                pieces.back() += char(wide ? 1 : 0);
            pieces.back() += characters(rest.substr(0, n), wide);
            rest.remove_prefix(n);
            header = false;
            // A piece is closed only when the string goes on, so the next string may share the
            // current piece.
            if (!rest.empty())
                pieces.emplace_back();
        }
    }
    // The first piece becomes the SST record and each later one a CONTINUE record.
    std::string records = biffRecord(0x00FC, pieces[0]);
    for (std::size_t i = 1; i < pieces.size(); ++i)
        records += biffRecord(0x003C, pieces[i]);
    return records;
}

std::string numberCell(int row, int column, double value, int xf)
{
    return biffRecord(0x0203, cellHeader(row, column, xf) + le64(value));
}

std::string rkCell(int row, int column, std::uint32_t rk, int xf)
{
    return biffRecord(0x027E, cellHeader(row, column, xf) + le32(rk));
}

std::string mulRkCells(int row, int firstColumn, const std::vector<std::uint32_t> &rks, int xf)
{
    std::string data = le16(unsigned(row - 1)) + le16(unsigned(firstColumn - 1));
    for (std::uint32_t rk : rks)
        data += le16(unsigned(xf)) + le32(rk);
    // The last field is the 0-based last column: first column 2 with three values stores 1 here
    // and 3 at the end.
    data += le16(unsigned(firstColumn - 1 + int(rks.size()) - 1));
    return biffRecord(0x00BD, data);
}

std::string labelSstCell(int row, int column, std::uint32_t index, int xf)
{
    return biffRecord(0x00FD, cellHeader(row, column, xf) + le32(index));
}

std::string boolErrCell(int row, int column, int value, bool error)
{
    // The format index is always 0 here. The byte after the value is 1 for an error code and 0 for
    // a boolean.
    return biffRecord(0x0205, cellHeader(row, column, 0) + char(value) + char(error ? 1 : 0));
}

std::string formulaCell(int row, int column, std::string_view result, int xf)
{
    // Result, flags, a reserved word, and the expression "=1" (tInt 1).
    const std::string expression = std::string("\x1E\x01\x00", 3);
    return biffRecord(0x0006, cellHeader(row, column, xf) + std::string(result) + le16(0) + le32(0)
                                  + le16(unsigned(expression.size())) + expression);
}

std::string numberResult(double value) { return le64(value); }

namespace {
std::string specialResult(std::uint8_t type, std::uint8_t value)
{
    // The first byte says what kind of result this is. Setting the last two bytes to 0xFF makes
    // these eight bytes a NaN pattern when read as a double, which sets them apart from a
    // numberResult.
    return std::string{char(type), 0, char(value), 0, 0, 0, char(0xFF), char(0xFF)};
}
} // namespace

std::string textResult() { return specialResult(0, 0); }
std::string booleanResult(bool value) { return specialResult(1, value ? 1 : 0); }
std::string errorResult(std::uint8_t code) { return specialResult(2, code); }
std::string emptyTextResult() { return specialResult(3, 0); }

std::uint32_t rkInteger(std::int32_t value, bool times100)
{
    // Bit 1 marks an integer and bit 0 a value divided by 100: 5 gives 22, and 1250 with times100
    // gives 5003, read back as 12.5.
    return (std::uint32_t(value) << 2) | 2u | (times100 ? 1u : 0u);
}

std::uint32_t rkDouble(double value, bool times100)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Keeps the high 32 bits of the double with the two flag bits cleared, so 1.0 (bits
    // 0x3FF0000000000000) gives 0x3FF00000. Values whose dropped bits are not zero come back
    // changed.
    return (std::uint32_t(bits >> 32) & 0xFFFFFFFCu) | (times100 ? 1u : 0u);
}

std::string xlsStream(const XlsBook &book)
{
    const bool biff8 = book.biff == 8;
    const auto bof = [&](unsigned type) {
        // Type 0x0005 opens the globals. A sheet gets 0x0020 when its type is 2 and 0x0010
        // otherwise. BIFF8 appends eight more bytes.
        std::string data = le16(biff8 ? 0x0600 : 0x0500) + le16(type) + le16(0x0DBB) + le16(0x07CC);
        if (biff8)
            data += le32(0) + le32(0x0006);
        return biffRecord(0x0809, data);
    };
    const std::string eof = biffRecord(0x000A, "");
    const auto globals = [&](const std::vector<std::uint32_t> &offsets) {
        std::string records = bof(0x0005) + book.globals;
        // activeTab is the only variable field of the WINDOW1 record.
        if (book.window)
            records += biffRecord(0x003D, le16(0) + le16(0) + le16(0x4000) + le16(0x2000) + le16(0x38)
                                              + le16(unsigned(book.activeTab)) + le16(0) + le16(1) + le16(0x258));
        for (std::size_t i = 0; i < book.sheets.size(); ++i) {
            const std::string name = "Sheet" + std::to_string(i + 1);
            // Names run Sheet1, Sheet2 and so on. BIFF8 writes a BIFF8 string with an 8-bit count;
            // BIFF5 writes a length byte and the bytes.
            const std::string encoded = biff8 ? biff8String(std::u16string(name.begin(), name.end()), true)
                                              : std::string(1, char(name.size())) + name;
            // Each sheet entry holds the offset of the sheet's BOF, a zero byte, then the sheet
            // type and name.
            records += biffRecord(0x0085, le32(offsets[i]) + char(0) + char(book.sheets[i].type) + encoded);
        }
        return records + eof;
    };
    std::vector<std::uint32_t> offsets(book.sheets.size(), 0);
    // This first pass, with zero offsets, only measures the globals. Offsets are fixed 4-byte
    // fields, so the second pass has the same length. For example, globals of 200 bytes and a
    // first sheet of 100 bytes give offsets 200 and 300.
    std::string stream = globals(offsets);
    std::string sheets;
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        offsets[i] = std::uint32_t(stream.size() + sheets.size());
        sheets += bof(book.sheets[i].type == 2 ? 0x0020 : 0x0010) + book.sheets[i].records + eof;
    }
    return globals(offsets) + sheets;
}

void writeOle(const QString &path, const std::vector<std::pair<std::string, std::string>> &streams)
{
    // gsf_init runs before any other libgsf call.
    gsf_init();
    GError *error = nullptr;
    GsfOutput *sink = gsf_output_stdio_new(QFile::encodeName(path).constData(), &error);
    if (!sink) {
        // The error is released before throwing.
        g_clear_error(&error);
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    GsfOutfile *ole = gsf_outfile_msole_new(sink);
    for (const auto &[name, bytes] : streams) {
        // FALSE makes each entry a stream rather than a storage.
        GsfOutput *child = gsf_outfile_new_child(ole, name.c_str(), FALSE);
        gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8 *>(bytes.data()));
        gsf_output_close(child);
        g_object_unref(child);
    }
    // Closing the compound file writes it out; only then are it and the sink released, the child
    // handles having been dropped in the loop.
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    g_object_unref(sink);
}

void writeXls(const QString &path, const XlsBook &book)
{
    writeOle(path, {{book.biff == 8 ? "Workbook" : "Book", xlsStream(book)}});
}

} // namespace dn::test

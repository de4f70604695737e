// The records of a BIFF stream (the binary .xls format): a 2-byte id, a
// 2-byte length and that many bytes. A record longer than the format allows
// goes on in CONTINUE records, which ContinuedRecord reads as one sequence,
// including the strings whose character width may change at each boundary.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dn {

class OleWorkbookStream;

namespace biff {

enum RecordId : std::uint16_t {
    Formula = 0x0006,
    Eof = 0x000A,
    DateMode = 0x0022,
    FilePass = 0x002F,
    Continue = 0x003C,
    Window1 = 0x003D,
    CodePage = 0x0042,
    BoundSheet = 0x0085,
    MulRk = 0x00BD,
    RString = 0x00D6,
    Xf = 0x00E0,
    Sst = 0x00FC,
    LabelSst = 0x00FD,
    Number = 0x0203,
    Label = 0x0204,
    BoolErr = 0x0205,
    String = 0x0207,
    Rk = 0x027E,
    Format = 0x041E,
    Bof = 0x0809,
};

inline std::uint16_t u16(const std::uint8_t *p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t u32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
double f64(const std::uint8_t *p);
// "0x00FC": a record id as messages name it.
QString recordId(std::uint16_t id);
// The value of an RK number: a 30-bit integer or the top 30 bits of a
// double, possibly divided by 100.
double rkValue(std::uint32_t rk);

// Appends Latin-1 bytes (a BIFF8 string without high bytes) as UTF-8.
void appendLatin1(std::string &utf8, const std::uint8_t *bytes, std::size_t count);

// Appends UTF-16LE code units as UTF-8. A surrogate pair may be split over
// two calls (a string split by CONTINUE): the first half waits in `pending`
// until the next call, or until finishUtf16() turns it into U+FFFD.
void appendUtf16(std::string &utf8, const std::uint8_t *bytes, std::size_t units, char16_t &pending);
void finishUtf16(std::string &utf8, char16_t &pending);

} // namespace biff

struct BiffRecord {
    std::uint16_t id = 0;
    std::uint16_t size = 0;
    // The record's bytes; valid until the reader's next call.
    const std::uint8_t *data = nullptr;
    // Stream position of the record's header.
    std::uint64_t offset = 0;
};

class BiffRecordReader {
public:
    explicit BiffRecordReader(OleWorkbookStream &stream);

    // The next record; false at the end of the stream. A record cut short
    // by the end of the stream is damage.
    bool next(BiffRecord &record);
    // The id of the record that next() will return; nothing at the end.
    std::optional<std::uint16_t> peekId();
    void seek(std::uint64_t offset);
    // Stream position of the next record.
    std::uint64_t position() const { return m_bufferOffset + m_begin; }
    std::uint64_t size() const;

    const QString &path() const;
    [[noreturn]] void damaged(const QString &detail) const;

private:
    bool fill(std::size_t n);

    OleWorkbookStream &m_stream;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::uint64_t m_bufferOffset = 0;
};

// A record and the CONTINUE records that follow it, read front to back as
// one sequence of bytes. Running past the last of them is damage.
class ContinuedRecord {
public:
    ContinuedRecord(BiffRecordReader &reader, const BiffRecord &first);

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    void skip(std::uint64_t n);
    // No byte left here nor in a CONTINUE record after it.
    bool atEnd();

    // A BIFF8 string: a 16-bit (or, with `shortLength`, 8-bit) character
    // count, option flags, and the characters, 8 or 16 bits wide; a CONTINUE
    // record in the middle of the characters starts with a new width flag.
    // Rich-text runs and phonetic blocks (in `extended` strings of the
    // shared-string table) are skipped. Appends the text as UTF-8.
    void readString(std::string &utf8, bool shortLength = false, bool extended = false);

private:
    bool nextPiece();
    void needByte();

    BiffRecordReader &m_reader;
    std::uint16_t m_id;
    std::vector<std::uint8_t> m_piece;
    std::size_t m_at = 0;
};

} // namespace dn

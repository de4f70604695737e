/*
 * Reads BIFF records from an OLE workbook stream and decodes the primitives inside them.
 * BiffRecordReader keeps a sliding buffer over the stream and hands out each record's id, size and
 * data pointer. ContinuedRecord copies a record and moves on into the CONTINUE records that follow
 * it, so its readers can take values that straddle record boundaries. The biff helpers turn
 * little-endian doubles and RK numbers into doubles, and Latin-1 or UTF-16 bytes into UTF-8, with
 * a pending surrogate carried between UTF-16 calls.
 */
#include "workbook/xls/biffrecords.h"

#include "workbook/xls/olestream.h"

#include <cstring>

namespace dn {

namespace biff {

double f64(const std::uint8_t *p)
{
    std::uint64_t bits = 0;
    // Bytes are assembled from last to first, so p[7] ends up most significant whatever the host's
    // byte order.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QString recordId(std::uint16_t id)
{
    // Example: id 0x3C becomes "0x003C".
    return QStringLiteral("0x") + QString::number(id, 16).toUpper().rightJustified(4, u'0');
}

double rkValue(std::uint32_t rk)
{
    double value;
    // Bit 1 marks a 30-bit signed integer in the upper bits, and the arithmetic shift keeps its
    // sign; otherwise the upper 30 bits are the top of a double whose other bits are zero.
    // Example: rk 0x192 has bit 1 set and gives 402 >> 2 = 100.
    if (rk & 2) {
        value = double(std::int32_t(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    // Bit 0 scales by 1/100: rk 0x193 gives 100 / 100 = 1.
    return (rk & 1) ? value / 100 : value;
}

void appendLatin1(std::string &utf8, const std::uint8_t *bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            utf8 += char(b);
        } else {
            // Latin-1 maps each byte to the same code point, so bytes from 0x80 up take two UTF-8
            // bytes: 0xE9 becomes 0xC3 0xA9.
            utf8 += char(0xC0 | (b >> 6));
            utf8 += char(0x80 | (b & 0x3F));
        }
    }
}

namespace {

void appendCodePoint(std::string &utf8, char32_t c)
{
    if (c < 0x80) {
        utf8 += char(c);
    } else if (c < 0x800) {
        utf8 += char(0xC0 | (c >> 6));
        utf8 += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        utf8 += char(0xE0 | (c >> 12));
        utf8 += char(0x80 | ((c >> 6) & 0x3F));
        utf8 += char(0x80 | (c & 0x3F));
    } else {
        utf8 += char(0xF0 | (c >> 18));
        utf8 += char(0x80 | ((c >> 12) & 0x3F));
        utf8 += char(0x80 | ((c >> 6) & 0x3F));
        utf8 += char(0x80 | (c & 0x3F));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

void appendUtf16(std::string &utf8, const std::uint8_t *bytes, std::size_t units, char16_t &pending)
{
    for (std::size_t i = 0; i < units; ++i) {
        // Units are little-endian byte pairs.
        const char16_t unit = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        // A high surrogate left from the previous unit, possibly from an earlier call, is joined
        // with a low surrogate; otherwise it becomes U+FFFD and the current unit is handled alone.
        // Example: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (pending) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                appendCodePoint(utf8, 0x10000 + ((char32_t(pending) - 0xD800) << 10) + (unit - 0xDC00));
                pending = 0;
                continue;
            }
            appendCodePoint(utf8, kReplacement);
            pending = 0;
        }
        // A high surrogate waits for the next unit; a stray low surrogate is replaced.
        if (unit >= 0xD800 && unit <= 0xDBFF)
            pending = unit;
        else if (unit >= 0xDC00 && unit <= 0xDFFF)
            appendCodePoint(utf8, kReplacement);
        else
            appendCodePoint(utf8, unit);
    }
}

void finishUtf16(std::string &utf8, char16_t &pending)
{
    // A high surrogate still waiting when the string ends has no partner and is replaced.
    if (pending)
        appendCodePoint(utf8, kReplacement);
    pending = 0;
}

} // namespace biff

namespace {

// Records are at most 4 + 65535 bytes; the buffer holds a few of the usual
// size at once.
constexpr std::size_t kBufferSize = 256 * 1024;
// Reads are taken in pieces of at most 64 KiB; the buffer is larger than the largest record, so a
// compacted buffer can hold any one record.
constexpr std::size_t kReadSize = 64 * 1024;

} // namespace

BiffRecordReader::BiffRecordReader(OleWorkbookStream &stream) : m_stream(stream), m_buffer(kBufferSize) {}

std::uint64_t BiffRecordReader::size() const { return m_stream.size(); }

const QString &BiffRecordReader::path() const { return m_stream.path(); }

void BiffRecordReader::damaged(const QString &detail) const { m_stream.damaged(detail); }

bool BiffRecordReader::fill(std::size_t n)
{
    if (m_end - m_begin >= n)
        return true;
    // Unread bytes move to the front and m_bufferOffset follows, keeping it the stream offset of
    // buffer byte 0; this moves data that an earlier record's pointer referred to.
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_bufferOffset += m_begin;
        m_end -= m_begin;
        m_begin = 0;
    }
    while (m_end < n) {
        const std::size_t want = std::min(kReadSize, m_buffer.size() - m_end);
        const std::size_t got = m_stream.read(m_buffer.data() + m_end, want);
        // The stream ended before n bytes were there; the caller decides whether that is damage.
        if (got == 0)
            return false;
        m_end += got;
    }
    return true;
}

bool BiffRecordReader::next(BiffRecord &record)
{
    // A clean end means no bytes at all; a partial header is reported as damage.
    if (!fill(4)) {
        if (m_end != m_begin)
            damaged(QStringLiteral("the workbook stream ends inside a record header"));
        return false;
    }
    const std::uint8_t *header = m_buffer.data() + m_begin;
    record.id = biff::u16(header);
    record.size = biff::u16(header + 2);
    record.offset = position();
    if (!fill(4 + std::size_t(record.size)))
        damaged(QStringLiteral("the workbook stream ends inside record %1 at offset %2").arg(biff::recordId(record.id)).arg(record.offset));
    // The pointer is into the buffer and holds only until a later fill compacts or reads.
    record.data = m_buffer.data() + m_begin + 4;
    m_begin += 4 + std::size_t(record.size);
    return true;
}

std::optional<std::uint16_t> BiffRecordReader::peekId()
{
    // Reads the next record's id without consuming it; nullopt at the end of the stream.
    if (!fill(4))
        return std::nullopt;
    return biff::u16(m_buffer.data() + m_begin);
}

void BiffRecordReader::seek(std::uint64_t offset)
{
    // A target inside the buffered bytes only moves m_begin; any other target seeks the stream and
    // drops the buffer.
    if (offset >= m_bufferOffset && offset <= m_bufferOffset + m_end) {
        m_begin = std::size_t(offset - m_bufferOffset);
        return;
    }
    m_stream.seek(offset);
    m_bufferOffset = offset;
    m_begin = m_end = 0;
}

// The first record's data is copied, because reading CONTINUE records later may move the reader's
// buffer.
ContinuedRecord::ContinuedRecord(BiffRecordReader &reader, const BiffRecord &first)
    : m_reader(reader), m_id(first.id), m_piece(first.data, first.data + first.size)
{
}

bool ContinuedRecord::nextPiece()
{
    // An end of stream (nullopt) also compares unequal, so the record simply has no further piece.
    if (m_reader.peekId() != biff::Continue)
        return false;
    BiffRecord record;
    m_reader.next(record);
    m_piece.assign(record.data, record.data + record.size);
    m_at = 0;
    return true;
}

void ContinuedRecord::needByte()
{
    // A loop, because a CONTINUE record may be empty.
    while (m_at == m_piece.size()) {
        if (!nextPiece())
            m_reader.damaged(QStringLiteral("record %1 ends early").arg(biff::recordId(m_id)));
    }
}

bool ContinuedRecord::atEnd()
{
    while (m_at == m_piece.size()) {
        if (!nextPiece())
            return true;
    }
    return false;
}

std::uint8_t ContinuedRecord::u8()
{
    needByte();
    return m_piece[m_at++];
}

std::uint16_t ContinuedRecord::u16()
{
    // The low byte is read in its own statement so it comes first; the two bytes may come from
    // different pieces.
    const std::uint16_t low = u8();
    return std::uint16_t(low | (u8() << 8));
}

std::uint32_t ContinuedRecord::u32()
{
    const std::uint32_t low = u16();
    return low | (std::uint32_t(u16()) << 16);
}

void ContinuedRecord::skip(std::uint64_t n)
{
    while (n > 0) {
        needByte();
        const std::size_t step = std::size_t(std::min<std::uint64_t>(n, m_piece.size() - m_at));
        m_at += step;
        n -= step;
    }
}

void ContinuedRecord::readString(std::string &utf8, bool shortLength, bool extended)
{
    // count is in characters, not bytes.
    std::size_t count = shortLength ? u8() : u16();
    std::uint8_t flags = u8();
    std::uint16_t runs = 0;
    std::uint32_t phonetic = 0;
    // The rich-text run count (flag 0x08) and the phonetic size (flag 0x04) are read here; their
    // bytes are skipped after the characters.
    if (extended && (flags & 0x08))
        runs = u16();
    if (extended && (flags & 0x04))
        phonetic = u32();
    bool wide = flags & 0x01;
    char16_t pending = 0;
    while (count > 0) {
        if (m_at == m_piece.size()) {
            // The characters go on in the next CONTINUE record, which starts
            // with their width.
            if (!nextPiece())
                m_reader.damaged(QStringLiteral("a string in record %1 ends early").arg(biff::recordId(m_id)));
            // Each continuing piece starts with a flags byte whose bit 0 gives the width of the
            // characters that follow.
            if (!m_piece.empty())
                wide = u8() & 0x01;
            continue;
        }
        const std::size_t width = wide ? 2 : 1;
        // Only whole characters are taken from a piece. Example: 10 wide characters with 7 bytes
        // left take 3; the single byte left then gives 0 available, which is reported as a split
        // character.
        const std::size_t available = std::min(count, (m_piece.size() - m_at) / width);
        if (available == 0)
            m_reader.damaged(QStringLiteral("a string in record %1 is split inside a character").arg(biff::recordId(m_id)));
        if (wide)
            biff::appendUtf16(utf8, m_piece.data() + m_at, available, pending);
        else
            biff::appendLatin1(utf8, m_piece.data() + m_at, available);
        m_at += available * width;
        count -= available;
    }
    // A surrogate cut off by the end of the string becomes U+FFFD.
    biff::finishUtf16(utf8, pending);
    // Formatting runs take 4 bytes each; the phonetic block is skipped by its stated size.
    skip(std::uint64_t(runs) * 4 + phonetic);
}

} // namespace dn

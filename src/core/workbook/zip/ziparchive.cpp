/*
 * Opens a zip package read-only with libzip, turns its open failures into WorkbookError messages,
 * and streams one entry's inflated bytes in chunks of kChunk. EntryStream picks a decoder per
 * entry: raw deflate data inflated with ISA-L, or libzip's own reading. Both paths go through
 * readChunk, which applies the bomb bound, the directory size and, at the end, the CRC. With
 * read-ahead, produce fills a ring of kSlots strings on its own thread, and nextWritable takes
 * them under one mutex and condition variable. A producer exception is stored and rethrown only
 * after the chunks already filled are handed out.
 */
#include "workbook/zip/ziparchive.h"

#include "base/errors.h"
#include "workbook/readlimits.h"

#include <QFile>

#include <isa-l/igzip_lib.h>
#include <zip.h>

namespace dn {

ZipArchive::ZipArchive(const QString &path) : m_path(path)
{
    int error = 0;
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (m_zip)
        return;
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    const QString detail = QString::fromUtf8(zip_error_strerror(&ze));
    zip_error_fini(&ze);
    // damaged is [[noreturn]], so every case throws and none falls through to the next.
    switch (error) {
    case ZIP_ER_NOENT:
        throw WorkbookError(path, QStringLiteral("file not found"));
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        throw WorkbookError(path, QStringLiteral("the file cannot be read: ") + detail);
    case ZIP_ER_NOZIP:
        damaged(QStringLiteral("the zip archive is incomplete (truncated file?)"));
    default:
        damaged(QStringLiteral("the zip archive is corrupt (") + detail + u')');
    }
}

ZipArchive::~ZipArchive()
{
    if (m_zip)
        zip_discard(m_zip);
}

void ZipArchive::damaged(const QString &detail) const
{
    throw WorkbookError(m_path, QStringLiteral("the workbook is damaged: ") + detail);
}

std::optional<std::uint64_t> ZipArchive::find(const std::string &name) const
{
    // If two entries differ only in case, the exact spelling wins; otherwise libzip picks among
    // the case-insensitive matches.
    zip_int64_t index = zip_name_locate(m_zip, name.c_str(), 0);
    if (index < 0)
        index = zip_name_locate(m_zip, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
        return std::nullopt;
    return std::uint64_t(index);
}

// Returns 0 both for an empty entry and when the directory gives no size, so a caller cannot tell
// the two apart.
std::uint64_t ZipArchive::size(std::uint64_t index) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return 0;
    return st.size;
}

// maxBytes of 0 selects limits::kPartBytes.
EntryStream::EntryStream(const ZipArchive &archive, std::uint64_t index, bool readAhead, std::uint64_t maxBytes)
    : m_archive(archive), m_maxBytes(maxBytes ? maxBytes : limits::kPartBytes), m_readAhead(readAhead)
{
    const char *name = zip_get_name(archive.handle(), index, 0);
    m_name = name ? name : "?";
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.handle(), index, 0, &st) != 0)
        damagedEntry(QString::fromUtf8(zip_error_strerror(zip_get_error(archive.handle()))));
    if (!(st.valid & ZIP_STAT_SIZE))
        damagedEntry(QStringLiteral("the zip directory gives no size"));
    m_size = st.size;
    // The directory's size is checked here before anything is inflated; readChunk checks the real
    // output again because the directory may understate it.
    if (m_size > m_maxBytes)
        refuseAsBomb();
    // ISA-L takes the raw deflate data, which libzip hands out undecrypted
    // and uninflated; the CRC-32 is then checked here. An empty entry may
    // have no deflate data at all: libzip reads it.
    constexpr zip_uint64_t kNeeded = ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    const bool isal = (st.valid & kNeeded) == kNeeded && st.comp_method == ZIP_CM_DEFLATE
        && st.encryption_method == ZIP_EM_NONE && m_size > 0;
    m_crc = st.crc;
    // With ZIP_FL_COMPRESSED, zip_fread returns the stored compressed bytes for inflateDeflated to
    // decode.
    m_file = zip_fopen_index(archive.handle(), index, isal ? ZIP_FL_COMPRESSED : 0);
    if (!m_file) {
        zip_error_t *error = zip_get_error(archive.handle());
        const int code = zip_error_code_zip(error);
        // Password and encryption errors get their own message instead of being reported as
        // damage.
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
            throw WorkbookError(archive.path(), QStringLiteral("the workbook is password-protected"));
        damagedEntry(QString::fromUtf8(zip_error_strerror(error)));
    }
    if (isal) {
        m_inflate = std::make_unique<inflate_state>();
        isal_inflate_init(m_inflate.get());
        m_inflate->crc_flag = ISAL_GZIP_NO_HDR; // raw deflate; the CRC-32 of the output in crc
        // m_input holds at most one kChunk of compressed data at a time.
        m_input.resize(kChunk);
    }
    // The thread starts last, so every member that produce reads is already set.
    if (m_readAhead) {
        m_slots.resize(kSlots);
        m_thread = std::thread([this] { produce(); });
    }
}

EntryStream::~EntryStream()
{
    // m_stop is set under the mutex so the producer's wait predicate sees it. The producer may
    // finish a chunk in progress first, and it is joined before zip_fclose because it reads
    // m_file.
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    if (m_file)
        zip_fclose(m_file);
}

// The bomb bound is checked before the size match. For example, with m_size 1000, a chunk that
// brings m_inflated to 1200 is reported as damage. A zero-length read means the end of the entry
// and triggers checkEnd.
std::size_t EntryStream::readChunk(std::string &buffer)
{
    buffer.resize(kChunk);
    const std::size_t filled = m_inflate ? inflateDeflated(buffer.data(), kChunk) : readThroughLibzip(buffer.data(), kChunk);
    buffer.resize(filled);
    m_inflated += filled;
    if (m_inflated > m_maxBytes)
        refuseAsBomb();
    if (m_inflated > m_size)
        damagedEntry(QStringLiteral("it inflates to more than the %1 bytes its zip directory gives").arg(m_size));
    if (filled == 0)
        checkEnd();
    return filled;
}

std::size_t EntryStream::readThroughLibzip(char *out, std::size_t capacity)
{
    std::size_t filled = 0;
    // zip_fread may return fewer bytes than asked, so the loop keeps reading; a chunk comes back
    // short only at the end of the entry.
    while (filled < capacity) {
        const zip_int64_t n = zip_fread(m_file, out + filled, capacity - filled);
        if (n < 0)
            damagedEntry(QString::fromUtf8(zip_file_strerror(m_file)));
        if (n == 0)
            break;
        filled += std::size_t(n);
    }
    return filled;
}

std::size_t EntryStream::inflateDeflated(char *out, std::size_t capacity)
{
    inflate_state &state = *m_inflate;
    state.next_out = reinterpret_cast<std::uint8_t *>(out);
    state.avail_out = std::uint32_t(capacity);
    // The loop runs until the chunk is full or ISA-L reports the end of the deflate stream.
    while (state.avail_out > 0 && state.block_state != ISAL_BLOCK_FINISH) {
        // Input is refilled only after ISA-L has taken all of it; a zero-byte read marks the end
        // of the compressed data.
        if (state.avail_in == 0 && !m_inputEnd) {
            const zip_int64_t n = zip_fread(m_file, m_input.data(), m_input.size());
            if (n < 0)
                damagedEntry(QString::fromUtf8(zip_file_strerror(m_file)));
            m_inputEnd = n == 0;
            state.next_in = reinterpret_cast<std::uint8_t *>(m_input.data());
            state.avail_in = std::uint32_t(n);
        }
        // inputLeft and room are recorded so the next check can tell a call that made no progress
        // at all.
        const bool inputLeft = state.avail_in > 0;
        const std::uint32_t room = state.avail_out;
        const int result = isal_inflate(&state);
        if (result < 0)
            damagedEntry(QStringLiteral("its compressed data is invalid"));
        // With all input taken, nothing more written and no end of the
        // stream, the compressed data is cut short.
        if (m_inputEnd && !inputLeft && state.avail_out == room && state.block_state != ISAL_BLOCK_FINISH)
            damagedEntry(QStringLiteral("its compressed data ends early"));
    }
    return capacity - state.avail_out;
}

void EntryStream::checkEnd() const
{
    // For example, a directory size of 5000 with a stream that ends after 4096 bytes is refused.
    // The CRC is compared only on the ISA-L path.
    if (m_inflated != m_size)
        damagedEntry(QStringLiteral("it inflates to %1 bytes, but its zip directory gives %2").arg(m_inflated).arg(m_size));
    if (m_inflate && m_inflate->crc != m_crc)
        damagedEntry(QStringLiteral("its CRC-32 does not match the zip directory"));
}

void EntryStream::damagedEntry(const QString &detail) const
{
    m_archive.damaged(QString::fromStdString(m_name) + QStringLiteral(": ") + detail);
}

void EntryStream::refuseAsBomb() const
{
    // A bound that is a whole number of GiB prints in GiB, so 2147483648 shows as "2 GiB"; any
    // other bound prints in MiB.
    const QString bound = m_maxBytes % (1u << 30) == 0 ? QStringLiteral("%1 GiB").arg(m_maxBytes >> 30)
                                                       : QStringLiteral("%1 MiB").arg(m_maxBytes >> 20);
    throw WorkbookError(m_archive.path(), QStringLiteral("%1 inflates to more than %2, far more than any real sheet "
                                                         "needs; refused as a zip bomb")
                                              .arg(QString::fromStdString(m_name), bound));
}

void EntryStream::produce()
{
    try {
        for (;;) {
            std::size_t slot;
            {
                std::unique_lock lock(m_mutex);
                // A slot is free unless the consumer holds it or it waits to be taken.
                m_changed.wait(lock, [this] { return m_stop || m_filled + (m_holding ? 1 : 0) < kSlots; });
                if (m_stop)
                    return;
                // For example, with m_head 6 and m_filled 3, the free slot is (6+3)%8 = 1. It is
                // written outside the lock because the consumer does not touch it until m_filled
                // counts it.
                slot = (m_head + m_filled) % kSlots;
            }
            const bool more = readChunk(m_slots[slot]) > 0;
            {
                std::lock_guard lock(m_mutex);
                if (more)
                    ++m_filled;
                else
                    m_end = true;
            }
            m_changed.notify_all();
            if (!more)
                return;
        }
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_error = std::current_exception();
        m_end = true;
        m_changed.notify_all();
    }
}

std::string_view EntryStream::next()
{
    const std::span<char> chunk = nextWritable();
    return std::string_view(chunk.data(), chunk.size());
}

std::span<char> EntryStream::nextWritable()
{
    // Without read-ahead, inflation runs on the caller's thread into m_buffer, which the next call
    // overwrites.
    if (!m_readAhead) {
        const std::size_t n = readChunk(m_buffer);
        m_done += n;
        return std::span<char>(m_buffer.data(), n);
    }
    std::unique_lock lock(m_mutex);
    // Giving back the previous slot may unblock a producer that waits for room.
    if (m_holding) {
        m_holding = false;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [this] { return m_filled > 0 || m_end; });
    // Reaching this point with nothing filled means the producer has stopped: its stored error is
    // rethrown, or else the entry is complete.
    if (m_filled == 0) {
        if (m_error)
            std::rethrow_exception(m_error);
        return {};
    }
    std::string &chunk = m_slots[m_head];
    m_head = (m_head + 1) % kSlots;
    --m_filled;
    // The caller owns this slot until its next call, so the producer must not refill it.
    m_holding = true;
    // m_done counts bytes handed to the caller, which can lag behind what the producer has already
    // inflated.
    m_done += chunk.size();
    return std::span<char>(chunk.data(), chunk.size());
}

} // namespace dn

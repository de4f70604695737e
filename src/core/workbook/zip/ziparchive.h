// A zip package opened with libzip, and streams of its inflated entries.
//
// One ZipArchive belongs to one thread (libzip shares the file position
// among the entries of one archive); threads that read parts in parallel
// open the file once each. Failures throw WorkbookError naming the file.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct zip;
struct zip_file;
struct inflate_state;

namespace dn {

class ZipArchive {
public:
    explicit ZipArchive(const QString &path);
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    const QString &path() const { return m_path; }

    // Index of the entry with this name; package part names are
    // case-insensitive, so an exact match is tried first, then any case.
    std::optional<std::uint64_t> find(const std::string &name) const;
    std::uint64_t size(std::uint64_t index) const;

    [[noreturn]] void damaged(const QString &detail) const;

    struct zip *handle() const { return m_zip; }

private:
    QString m_path;
    struct zip *m_zip = nullptr;
};

// The inflated bytes of one entry, chunk by chunk, never the whole entry at
// once. An entry that inflates past limits::kPartBytes (workbook/readlimits.h) is
// refused as a zip bomb. With readAhead a thread of its own inflates the next chunks while the
// caller parses the current one.
//
// Deflated entries are inflated with ISA-L (several times faster than zlib
// on the large sheets); other entries (stored, other methods, encrypted) are
// read through libzip. Either way an entry must inflate to exactly the size
// its zip directory gives and match its CRC-32, else it is refused as
// damaged.
class EntryStream {
public:
    // `maxBytes`: how far the entry may inflate (lower only in tests).
    EntryStream(const ZipArchive &archive, std::uint64_t index, bool readAhead, std::uint64_t maxBytes = 0);
    ~EntryStream();
    EntryStream(const EntryStream &) = delete;
    EntryStream &operator=(const EntryStream &) = delete;

    // The next chunk; empty at the end of the entry. The view stays valid
    // until the next call. Throws WorkbookError on a damaged entry.
    std::string_view next();
    // The same, for a reader that overwrites the chunk's bytes in place
    // (until the next call they are the caller's).
    std::span<char> nextWritable();

    // Uncompressed size from the zip directory, and bytes handed out so far.
    std::uint64_t size() const { return m_size; }
    std::uint64_t done() const { return m_done; }

private:
    static constexpr std::size_t kChunk = 256 * 1024;
    static constexpr std::size_t kSlots = 8;

    std::size_t readChunk(std::string &buffer); // inflates one chunk; 0 at end
    std::size_t readThroughLibzip(char *out, std::size_t capacity);
    std::size_t inflateDeflated(char *out, std::size_t capacity);
    void checkEnd() const;
    [[noreturn]] void damagedEntry(const QString &detail) const;
    [[noreturn]] void refuseAsBomb() const;
    void produce();

    const ZipArchive &m_archive;
    std::string m_name;
    struct zip_file *m_file = nullptr;
    std::uint64_t m_size = 0;
    std::uint64_t m_done = 0;
    std::uint64_t m_inflated = 0; // by readChunk, in whichever thread inflates
    std::uint64_t m_maxBytes;
    std::uint32_t m_crc = 0; // from the zip directory

    // ISA-L's inflate over the entry's raw deflate data (deflated entries only).
    std::unique_ptr<inflate_state> m_inflate;
    std::string m_input;
    bool m_inputEnd = false;

    // Synchronous reading.
    std::string m_buffer;

    // Read-ahead: a ring of filled chunks between the two threads.
    bool m_readAhead = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_slots;
    std::size_t m_head = 0; // next slot the consumer takes
    std::size_t m_filled = 0; // slots ready for the consumer
    bool m_holding = false; // consumer still uses slot m_head - 1
    bool m_end = false;
    bool m_stop = false;
    std::exception_ptr m_error;
};

} // namespace dn

// An append-only store of UTF-8 strings: all bytes in one blob, one end offset
// per string. A sheet with millions of text cells would spend more on the
// headers of millions of small allocations than on the text itself.
//
// Not thread-safe: one thread fills a pool; others may read it only after
// that thread has finished (joined).
#pragma once

#include "base/hugepages.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dn {

class StringPool {
public:
    // Offsets are 32-bit to keep the index small; a pool never holds more.
    static constexpr std::size_t kMaxBytes = 0xFFFFFFFFu;

    // Adds a string and returns its index. Throws std::length_error when the
    // pool would exceed kMaxBytes.
    std::uint32_t add(std::string_view utf8)
    {
        if (m_bytes.size() + utf8.size() > kMaxBytes || m_ends.size() >= 0xFFFFFFFFu)
            throw std::length_error("string pool full");
        m_bytes.append(utf8);
        m_ends.push_back(static_cast<std::uint32_t>(m_bytes.size()));
        return static_cast<std::uint32_t>(m_ends.size() - 1);
    }

    std::string_view at(std::uint32_t index) const
    {
        if (m_utf8Dropped)
            throw std::logic_error("string pool: UTF-8 dropped");
        const std::uint32_t begin = index == 0 ? 0 : m_ends[index - 1];
        return std::string_view(m_bytes).substr(begin, m_ends[index] - begin);
    }

    std::uint32_t size() const { return static_cast<std::uint32_t>(m_ends.size()); }

    // Hints that the string will be read soon: where it ends (what at()
    // reads first) or, once that is at hand, its first bytes. Reading
    // strings scattered over a large pool waits on memory for each; asking
    // ahead lets those waits overlap.
    void prefetchEnd(std::uint32_t index) const { __builtin_prefetch(m_ends.data() + index); }
    void prefetchText(std::uint32_t index) const
    {
        const std::uint32_t begin = index == 0 ? 0 : m_ends[index - 1];
        const std::uint32_t end = m_ends[index];
        for (std::uint32_t at = begin; at < end && at < begin + 1024; at += 64)
            __builtin_prefetch(m_bytes.data() + at);
    }

    // Reserving only claims address space: pages that are never written do
    // not count against the process's memory.
    // Large pools ask for huge pages (see hugepages.h): the strings are read
    // in the order the cells name them, all over the pool.
    void reserveBytes(std::size_t bytes)
    {
        m_bytes.reserve(bytes < kMaxBytes ? bytes : kMaxBytes);
        adviseHugePages(m_bytes.data(), m_bytes.capacity());
    }

    void reserveStrings(std::size_t count)
    {
        m_ends.reserve(count);
        adviseHugePages(m_ends.data(), m_ends.capacity() * sizeof(std::uint32_t));
    }

    std::size_t byteSize() const { return m_bytes.size(); }

    // Converts every string to UTF-16 once, so that reading a string that
    // many cells share costs no conversion and no allocation (see text()).
    // Call when the pool is complete, from the thread that filled it.
    void buildUtf16()
    {
        m_utf16.clear();
        m_ends16.clear();
        m_ends16.reserve(m_ends.size());
        QString text;
        for (std::uint32_t i = 0; i < size(); ++i) {
            const std::string_view bytes = at(i);
            text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
            m_utf16.append(reinterpret_cast<const char16_t *>(text.constData()), std::size_t(text.size()));
            m_ends16.push_back(static_cast<std::uint32_t>(m_utf16.size()));
        }
        m_utf16.shrink_to_fit();
    }
    // Frees the UTF-8 copy once buildUtf16() is done: from then on only
    // text() and size() may be used.
    void dropUtf8()
    {
        if (!hasUtf16())
            return;
        std::string().swap(m_bytes);
        m_ends.assign(m_ends16.size(), 0); // keeps size(); at() is no longer valid
        m_utf8Dropped = true;
    }

    bool hasUtf16() const { return !m_ends16.empty() && m_ends16.size() == m_ends.size(); }

    // The string as text. With buildUtf16() done, the text refers to the
    // pool's storage without copying it: it stays valid as long as the pool
    // does, and a text that must outlive the pool has to be copied deeply.
    QString text(std::uint32_t index) const
    {
        if (hasUtf16()) {
            const std::uint32_t begin = index == 0 ? 0 : m_ends16[index - 1];
            return QString::fromRawData(reinterpret_cast<const QChar *>(m_utf16.data() + begin),
                                        qsizetype(m_ends16[index] - begin));
        }
        const std::string_view bytes = at(index);
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    }

private:
    std::string m_bytes;
    std::vector<std::uint32_t> m_ends;
    std::u16string m_utf16;
    std::vector<std::uint32_t> m_ends16;
    bool m_utf8Dropped = false;
};

} // namespace dn

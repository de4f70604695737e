// An append-only store of UTF-8 strings: all bytes in one blob, one end offset
// per string. A sheet with millions of text cells would spend more on the
// headers of millions of small allocations than on the text itself.
//
// Not thread-safe: one thread fills a pool; others may read it only after
// that thread has finished (joined).
#pragma once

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
        const std::uint32_t begin = index == 0 ? 0 : m_ends[index - 1];
        return std::string_view(m_bytes).substr(begin, m_ends[index] - begin);
    }

    std::uint32_t size() const { return static_cast<std::uint32_t>(m_ends.size()); }

    // Reserving only claims address space: pages that are never written do
    // not count against the process's memory.
    void reserveBytes(std::size_t bytes) { m_bytes.reserve(bytes < kMaxBytes ? bytes : kMaxBytes); }

    void reserveStrings(std::size_t count) { m_ends.reserve(count); }

    std::size_t byteSize() const { return m_bytes.size(); }

private:
    std::string m_bytes;
    std::vector<std::uint32_t> m_ends;
};

} // namespace dn

// An open-addressing hash table keyed by byte strings that the caller keeps
// alive (views into mapped files): no allocation per key, one probe sequence
// per lookup. A salt lets one table hold the same text as different keys.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace dn {

inline std::uint64_t hashBytes(std::string_view s, unsigned salt)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ (s.size() * 0x100000001B3ULL) ^ salt;
    const char *p = s.data();
    std::size_t n = s.size();
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
        p += 8;
        n -= 8;
    }
    std::uint64_t w = 0;
    if (n > 0)
        std::memcpy(&w, p, n);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 29;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 32;
    return h;
}

template <typename V>
class ViewTable {
public:
    // Inserts `value` under `key` unless the key is there; returns the entry
    // and whether it was inserted.
    std::pair<V *, bool> insert(std::string_view key, const V &value, unsigned salt = 0)
    {
        if ((m_count + 1) * 4 > m_slots.size() * 3)
            grow();
        const std::uint64_t h = hashBytes(key, salt);
        Slot *s = probe(key, h, salt);
        if (s->data)
            return {&s->value, false};
        *s = Slot{key.data(), std::uint32_t(key.size()), std::uint32_t(h >> 32), salt, value};
        ++m_count;
        return {&s->value, true};
    }

    V *find(std::string_view key, unsigned salt = 0)
    {
        if (m_count == 0)
            return nullptr;
        Slot *s = probe(key, hashBytes(key, salt), salt);
        return s->data ? &s->value : nullptr;
    }

    std::size_t size() const { return m_count; }

private:
    struct Slot {
        const char *data = nullptr; // null: free
        std::uint32_t size = 0;
        std::uint32_t hash = 0;
        unsigned salt = 0;
        V value{};
    };

    Slot *probe(std::string_view key, std::uint64_t h, unsigned salt)
    {
        const std::size_t mask = m_slots.size() - 1;
        const auto tag = std::uint32_t(h >> 32);
        for (std::size_t i = std::size_t(h) & mask;; i = (i + 1) & mask) {
            Slot &s = m_slots[i];
            if (!s.data)
                return &s;
            if (s.hash == tag && s.salt == salt && s.size == key.size() &&
                (key.empty() || std::memcmp(s.data, key.data(), key.size()) == 0))
                return &s;
        }
    }

    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
        for (Slot &s : old) {
            if (!s.data)
                continue;
            const std::size_t mask = m_slots.size() - 1;
            const std::string_view key(s.data, s.size);
            std::size_t i = std::size_t(hashBytes(key, s.salt)) & mask;
            while (m_slots[i].data)
                i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};

} // namespace dn

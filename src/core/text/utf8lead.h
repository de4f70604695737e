// What strict UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF) allows after a lead byte: how many continuation bytes follow, and
// the range of the first of them (the others are 0x80..0xBF).
#pragma once

#include <cstddef>
#include <string_view>

namespace dn {

struct Utf8Lead {
    int continuation = -1; // -1: not a lead byte of a valid sequence
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

constexpr Utf8Lead utf8Lead(unsigned char b)
{
    if (b < 0x80)
        return {0, 0x80, 0xBF};
    if (b >= 0xC2 && b <= 0xDF)
        return {1, 0x80, 0xBF};
    if (b >= 0xE0 && b <= 0xEF)
        return {2, static_cast<unsigned char>(b == 0xE0 ? 0xA0 : 0x80), static_cast<unsigned char>(b == 0xED ? 0x9F : 0xBF)};
    if (b >= 0xF0 && b <= 0xF4)
        return {3, static_cast<unsigned char>(b == 0xF0 ? 0x90 : 0x80), static_cast<unsigned char>(b == 0xF4 ? 0x8F : 0xBF)};
    return {};
}

// The length in UTF-16 code units of valid UTF-8 text (what a cell's limit
// counts): one per sequence, two for one of four bytes.
inline std::size_t utf16Length(std::string_view utf8)
{
    std::size_t n = 0;
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        n += (b & 0xC0) != 0x80;
        n += b >= 0xF0;
    }
    return n;
}

} // namespace dn

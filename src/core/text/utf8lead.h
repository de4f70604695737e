// What strict UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF) allows after a lead byte: how many continuation bytes follow, and
// the range of the first of them (the others are 0x80..0xBF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Decodes strict UTF-8 into UTF-16 at `out`, which must have room for
// utf8.size() code units (never more are needed). Returns the number of
// units written, or -1 when the text is not strict UTF-8: the caller then
// decodes it in a form that replaces the bad bytes. For valid text the
// result is what QString::fromUtf8 gives, without its allocation.
inline std::ptrdiff_t decodeUtf8(std::string_view utf8, char16_t *out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *const end = p + utf8.size();
    char16_t *o = out;
    while (p < end) {
#if defined(__SSE2__)
        // ASCII, 16 bytes at a time. Each byte makes at most one unit, so
        // while 16 bytes are left, 16 units fit: the units past the ASCII
        // run are written and then overwritten.
        const __m128i zero = _mm_setzero_si128();
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(bytes, zero));
            const unsigned high = unsigned(_mm_movemask_epi8(bytes));
            if (high == 0) {
                p += 16;
                o += 16;
                continue;
            }
            const int ascii = __builtin_ctz(high);
            p += ascii;
            o += ascii;
            break;
        }
#endif
        if (p == end)
            break;
        const unsigned char b = *p;
        if (b < 0x80) {
            *o++ = b;
            ++p;
            continue;
        }
        // Two bytes (Latin letters with accents): the common case.
        if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            *o++ = char16_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
            continue;
        }
        const Utf8Lead lead = utf8Lead(b);
        if (lead.continuation < 0 || end - p <= lead.continuation || p[1] < lead.low || p[1] > lead.high)
            return -1;
        char32_t cp = b & (0x3F >> lead.continuation);
        for (int i = 1; i <= lead.continuation; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return -1;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        p += 1 + lead.continuation;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = char16_t(0xD800 + (cp >> 10));
            *o++ = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = char16_t(cp);
        }
    }
    return o - out;
}

} // namespace dn

/*
 * Decodes the _xHHHH_ escapes of OOXML text into UTF-8. decodeOoxmlEscapes walks the text once,
 * asks escapeAt whether an escape starts at each position, and copies other bytes unchanged.
 * escapeAt reads the four hex digits through hexValue. A high surrogate is combined with a
 * following low-surrogate escape. appendUtf8 encodes each resulting code point.
 */
#include "workbook/xml/ooxmlescape.h"

namespace dn {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of an escape starting at text[i], or -1.
int escapeAt(const std::string &text, std::size_t i)
{
    // An escape is exactly seven bytes: "_x", four hex digits and "_". The size test comes first,
    // so text[i + 6] is never read beyond the end.
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
        return -1;
    int value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int h = hexValue(text[k]);
        if (h < 0)
            return -1;
        value = value * 16 + h;
    }
    return value;
}

} // namespace

void decodeOoxmlEscapes(std::string &text)
{
    // Text without "_x" is left untouched and no copy is made.
    std::size_t i = text.find("_x");
    if (i == std::string::npos)
        return;
    // Everything before the first "_x" is copied as is. From there, each byte is either copied or
    // begins a decoded escape.
    std::string out(text, 0, i);
    while (i < text.size()) {
        const int unit = escapeAt(text, i);
        if (unit < 0) {
            out += text[i++];
            continue;
        }
        // i moves past the whole escape, so "_x005F_x0041_" yields "_x0041_" and not "_A".
        i += 7;
        char32_t c = char32_t(unit);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = escapeAt(text, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Example: _xD83D__xDE00_ gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
                i += 7;
            } else {
                // The high surrogate alone becomes U+FFFD, and i stays put, so whatever follows is
                // read again as ordinary text.
                c = 0xFFFD;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    text.swap(out);
}

void appendUtf8(std::string &out, char32_t c)
{
    // Example: U+00E9 falls in the two-byte range and gives 0xC3 (0xC0 | 0x03) then 0xA9 (0x80 |
    // 0x29).
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace dn

/*
 * Holds the non-template helpers of the fast scanner: checking text bytes, resolving references,
 * finding where a chunk's text may be cut, and the entry point over the XmlHandler base. Each
 * helper throws XmlScanUnsupported through unsupported() rather than reporting an error, so that
 * the caller starts over with expat. Scanner::text calls checkCharacters and, when it reports a
 * '&', decodeReferences. Scanner::scan uses completeTextEnd to hand a text that crosses a chunk
 * boundary to the handler in pieces.
 */
#include "workbook/xml/xmlscannerimpl.h"

#include "text/utf8lead.h"
#include "workbook/xml/ooxmlescape.h"

namespace dn {

namespace xmlscan {

[[noreturn]] void unsupported()
{
    throw XmlScanUnsupported();
}

bool checkCharacters(std::string_view s, bool inAttribute)
{
    bool amp = false;
    for (std::size_t i = 0; i < s.size();) {
#if defined(__SSE2__)
        // Printable ASCII 16 bytes at a time: as signed bytes, control
        // characters and the bytes of multi-byte sequences are below 0x20.
        while (i + 16 <= s.size()) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.data() + i));
            // special marks the first byte the scalar code below must classify. The '&' and '<'
            // tests still cover all 16 bytes, which are all part of s.
            const int special = _mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
            amp = amp || _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&'))) != 0;
            if (inAttribute && _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('<'))) != 0)
                unsupported();
            if (special != 0) {
                i += std::size_t(__builtin_ctz(unsigned(special)));
                break;
            }
            i += 16;
        }
        if (i >= s.size())
            break;
#endif
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x20 && b < 0x80) {
            amp = amp || b == '&';
            if (inAttribute && b == '<')
                unsupported();
            ++i;
            continue;
        }
        // Tab and line feed may appear in text. CR falls through to the refusal below, because XML
        // would normalise it.
        if (b == '\n' || b == '\t') {
            if (inAttribute)
                unsupported(); // attribute values are normalised to spaces
            ++i;
            continue;
        }
        if (b < 0x80)
            unsupported();
        const Utf8Lead lead = utf8Lead(b);
        if (lead.continuation < 0)
            unsupported();
        const int needed = lead.continuation;
        unsigned char low = lead.low, high = lead.high;
        // A sequence cut off by the end of s is refused.
        if (i + std::size_t(needed) >= s.size())
            unsupported();
        for (int k = 1; k <= needed; ++k) {
            const auto c = static_cast<unsigned char>(s[i + std::size_t(k)]);
            if (c < low || c > high)
                unsupported();
            // Only the first continuation byte is held to the lead's own range; the others may be
            // anything from 0x80 to 0xBF.
            low = 0x80, high = 0xBF;
        }
        // U+FFFE and U+FFFF are not XML characters.
        if (b == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBF && static_cast<unsigned char>(s[i + 2]) >= 0xBE)
            unsupported();
        i += std::size_t(needed) + 1;
    }
    return amp;
}

void decodeReferences(std::string_view s, std::string &out)
{
    out.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t amp = s.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, amp - i));
        const std::size_t semi = s.find(';', amp);
        // Without a ';', or with more than 12 bytes from '&' to ';', the reference goes to expat.
        // The longest accepted, "&#x0010FFFF;", fits.
        if (semi == std::string_view::npos || semi - amp > 12)
            unsupported();
        const std::string_view ref = s.substr(amp + 1, semi - amp - 1);
        if (ref == "amp")
            out += '&';
        else if (ref == "lt")
            out += '<';
        else if (ref == "gt")
            out += '>';
        else if (ref == "quot")
            out += '"';
        else if (ref == "apos")
            out += '\'';
        else if (ref.size() >= 2 && ref[0] == '#') {
            std::uint32_t c = 0;
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            // At most eight digits keeps c within 32 bits: eight hex digits reach at most
            // 0xFFFFFFFF.
            if (digits.empty() || digits.size() > 8)
                unsupported();
            for (char d : digits) {
                int v;
                if (d >= '0' && d <= '9')
                    v = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    v = d - 'A' + 10;
                else
                    unsupported();
                c = c * (hex ? 16 : 10) + std::uint32_t(v);
            }
            // These are the ranges of XML characters, so "&#0;" or "&#xD800;" is refused.
            const bool valid = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
                || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
            if (!valid)
                unsupported();
            appendUtf8(out, c);
        } else {
            unsupported();
        }
        i = semi + 1;
    }
}

std::size_t completeTextEnd(std::string_view s)
{
    std::size_t end = s.size();
    // Looks back at most three bytes for a lead byte. If it needs k or more continuation bytes but
    // only k - 1 follow it, the cut goes before it. Example: a text ending in 0xE2 0x82 gives k =
    // 2 and continuation 2, so end drops by 2.
    for (std::size_t k = 1; k <= 3 && end >= k; ++k) {
        const auto b = static_cast<unsigned char>(s[end - k]);
        if (b < 0x80)
            break;
        if (b >= 0xC0) {
            const int continuation = utf8Lead(b).continuation;
            if (continuation < 0 || std::size_t(continuation) >= k)
                end -= k;
            break;
        }
    }
    // A reference is at most 12 bytes long (decodeReferences refuses longer ones).
    const std::size_t from = end > 16 ? end - 16 : 0;
    // A '&' in the last 16 bytes before the cut, with no ';' before the cut, moves the cut to that
    // '&'. The reference then reaches the handler whole with the next chunk.
    const std::size_t amp = s.substr(from, end - from).rfind('&');
    if (amp != std::string_view::npos && s.find(';', from + amp) >= end)
        end = from + amp;
    return end;
}

} // namespace xmlscan

void scanXmlEntry(const ZipArchive &archive, std::uint64_t index, XmlHandler &handler, bool readAhead,
                  const std::function<void(const EntryStream &)> &afterChunk)
{
    // Instantiated over XmlHandler itself, so every handler call here is a virtual one.
    xmlscan::scanEntry(archive, index, handler, readAhead, afterChunk);
}

} // namespace dn

#include "text/codepage.h"

#include "text/codepage850.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dn {
namespace {

// Unicode of the bytes 0x80..0x9F; the five undefined bytes stand for the
// C1 controls of the same value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char encodeHigh(char16_t c)
{
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

} // namespace

namespace {

// Encodes the n characters at `s` into at most n bytes at `d`; returns the
// end of the bytes.
char *encodeWindows1252(const char16_t *s, const qsizetype n, char *d)
{
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Plain ASCII, eight characters at a time. No character makes more
        // than one byte, so while eight are left eight bytes fit: those past
        // the ASCII ones are written and then overwritten.
        const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
        while (n - i >= 8) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d), _mm_packus_epi16(c, c));
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(c, notAscii), _mm_setzero_si128());
            const unsigned other = ~unsigned(_mm_movemask_epi8(ascii)) & 0xFFFFu;
            if (!other) {
                d += 8;
                i += 8;
                continue;
            }
            const int plain = __builtin_ctz(other) / 2;
            d += plain;
            i += plain;
            break;
        }
#else
        // Plain ASCII, four characters at a time.
        while (i + 4 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (word & 0xFF80FF80FF80FF80ULL)
                break;
            d[0] = char(s[i]);
            d[1] = char(s[i + 1]);
            d[2] = char(s[i + 2]);
            d[3] = char(s[i + 3]);
            d += 4;
            i += 4;
        }
#endif
        if (i >= n)
            break;
        const char16_t c = s[i];
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            *d++ = static_cast<char>(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            *d++ = '?';
            ++i;
        } else {
            *d++ = encodeHigh(c);
        }
        ++i;
    }
    return d;
}

} // namespace

void appendWindows1252(std::string &out, QStringView text)
{
    const qsizetype n = text.size();
    const char16_t *s = reinterpret_cast<const char16_t *>(text.data());
    // Encoded in place: bytes encoded into a buffer and copied from there
    // at once are read back before the processor has stored them, which
    // stalls the copy.
    const std::size_t base = out.size();
    out.resize(base + std::size_t(n));
    char *const end = encodeWindows1252(s, n, out.data() + base);
    out.resize(std::size_t(end - out.data()));
}

std::string toWindows1252(QStringView text)
{
    std::string out;
    appendWindows1252(out, text);
    return out;
}

QString fromWindows1252(std::string_view bytes)
{
    QString out;
    out.resize(qsizetype(bytes.size()));
    QChar *d = out.data();
    for (unsigned char b : bytes)
        *d++ = QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b));
    return out;
}

QString codePageName(CodePage codePage)
{
    return codePage == CodePage::Cp850 ? QStringLiteral("850") : QStringLiteral("dos");
}

std::optional<CodePage> parseCodePage(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("850") || t == QLatin1String("cp850") || t == QLatin1String("ibm850"))
        return CodePage::Cp850;
    if (t == QLatin1String("dos") || t == QLatin1String("default"))
        return CodePage::Dos;
    return std::nullopt;
}

void appendDosCodePage(std::string &out, std::string_view bytes, CodePage codePage)
{
    // Windows-1252 byte to code page 850 byte, "?" for what it lacks.
    static const std::array<char, 256> strict = [] {
        std::array<char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const char16_t c = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b);
            const unsigned char to = c == 0x20AC ? 0xD5 : unicodeToCp850(c);
            t[std::size_t(b)] = static_cast<char>(to != 0 || b == 0 ? to : '?');
        }
        return t;
    }();
    static const std::array<std::string_view, 256> table = [] {
        std::array<std::string_view, 256> t{};
        t[0xE4] = "\x84"; // ä
        t[0xF6] = "\x94"; // ö
        t[0xFC] = "\x81"; // ü
        t[0xC4] = "\x8E"; // Ä
        t[0xD6] = "\x99"; // Ö
        t[0xDC] = "\x9A"; // Ü
        t[0xDF] = "\xE1"; // ß
        t[0x80] = "\x1B\x74\x13\xD5"; // €
        return t;
    }();
    std::size_t start = 0;
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Plain ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        if (codePage == CodePage::Cp850) {
            out.append(bytes.data() + start, i - start);
            out.push_back(strict[static_cast<unsigned char>(bytes[i])]);
            start = i + 1;
            continue;
        }
        const std::string_view repl = table[static_cast<unsigned char>(bytes[i])];
        if (repl.empty())
            continue;
        out.append(bytes.data() + start, i - start);
        out.append(repl);
        start = i + 1;
    }
    out.append(bytes.data() + start, bytes.size() - start);
}

namespace {

// What a byte of a Windows-1252 line becomes in the files: itself, a
// replacement of up to four bytes, or for '\n' the line end CR LF.
struct DosBytes {
    unsigned char length;
    char bytes[4];
};
using DosTable = std::array<DosBytes, 256>;

DosTable makeDosTable(CodePage codePage)
{
    DosTable t{};
    for (int b = 0; b < 256; ++b) {
        std::string converted;
        appendDosCodePage(converted, std::string_view(reinterpret_cast<const char *>(&b), 1), codePage);
        if (b == '\n')
            converted = "\r\n";
        t[std::size_t(b)].length = static_cast<unsigned char>(converted.size());
        std::memcpy(t[std::size_t(b)].bytes, converted.data(), converted.size());
    }
    return t;
}

} // namespace

std::size_t appendDosLines(std::string &out, std::string_view lines, CodePage codePage)
{
    static const DosTable dos = makeDosTable(CodePage::Dos);
    static const DosTable cp850 = makeDosTable(CodePage::Cp850);
    const DosTable &table = codePage == CodePage::Cp850 ? cp850 : dos;
    // Only whole lines; a byte other than '\n' below 0x80 stays as it is.
    const std::size_t last = lines.rfind('\n');
    if (last == std::string_view::npos)
        return 0;
    const auto *s = reinterpret_cast<const unsigned char *>(lines.data());
    const unsigned char *const end = s + last + 1;
    // Converted a slice at a time into a buffer: a byte makes at most four,
    // and a copy of sixteen may reach past the last.
    constexpr std::size_t kSlice = 8 << 10;
    char buffer[kSlice * 4 + 16];
    std::size_t count = 0;
    while (s < end) {
        const unsigned char *const sliceEnd = s + std::min<std::size_t>(kSlice, std::size_t(end - s));
        char *d = buffer;
        while (s < sliceEnd) {
#if defined(__SSE2__)
            // Sixteen at a time up to the next byte that needs a look.
            while (sliceEnd - s >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
                const unsigned look = unsigned(_mm_movemask_epi8(v)) |
                                      unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d), v);
                if (look == 0) {
                    s += 16;
                    d += 16;
                    continue;
                }
                const int plain = __builtin_ctz(look);
                s += plain;
                d += plain;
                break;
            }
            if (s == sliceEnd)
                break;
#endif
            const unsigned char c = *s++;
            if (c < 0x80 && c != '\n') {
                *d++ = static_cast<char>(c);
                continue;
            }
            const DosBytes &r = table[c];
            std::memcpy(d, r.bytes, 4);
            d += r.length;
            count += c == '\n';
        }
        out.append(buffer, std::size_t(d - buffer));
    }
    return count;
}

std::string convertToDosCodePage(QStringView line, CodePage codePage)
{
    std::string out;
    appendDosCodePage(out, toWindows1252(line), codePage);
    return out;
}

} // namespace dn

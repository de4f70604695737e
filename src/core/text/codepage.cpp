#include "text/codepage.h"

#include "text/codepage850.h"

#include <array>
#include <cstdint>
#include <cstring>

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

void appendWindows1252(std::string &out, QStringView text)
{
    const qsizetype n = text.size();
    const std::size_t base = out.size();
    out.resize(base + std::size_t(n));
    char *d = out.data() + base;
    const char16_t *s = reinterpret_cast<const char16_t *>(text.data());
    for (qsizetype i = 0; i < n; ++i) {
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
    }
    out.resize(std::size_t(d - out.data()));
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
    static const std::array<const char *, 256> table = [] {
        std::array<const char *, 256> t{};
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
        const char *repl = table[static_cast<unsigned char>(bytes[i])];
        if (!repl)
            continue;
        out.append(bytes.data() + start, i - start);
        out.append(repl);
        start = i + 1;
    }
    out.append(bytes.data() + start, bytes.size() - start);
}

std::size_t appendDosLines(std::string &out, std::string_view lines, CodePage codePage)
{
    std::size_t count = 0;
    std::size_t from = 0;
    for (std::size_t nl; (nl = lines.find('\n', from)) != std::string_view::npos; from = nl + 1) {
        appendDosCodePage(out, lines.substr(from, nl - from), codePage);
        out.append("\r\n", 2);
        ++count;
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

#include "text/cleaning.h"

#include "text/texthelpers.h"

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dn {

namespace {

// Whether any of the characters is one of isInvalidChar.
bool holdsInvalid(const char16_t *s, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i bracketLow = _mm_set1_epi16(0x5B), braceLow = _mm_set1_epi16(0x7B), three = _mm_set1_epi16(3);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        // c - 0x5B <= 3 and c - 0x7B <= 3, unsigned: [ \ ] ^ and { | } ~
        const __m128i hit =
            _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(c, bracketLow), three), zero),
                         _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(c, braceLow), three), zero));
        if (_mm_movemask_epi8(hit))
            return true;
    }
#endif
    for (; i < n; ++i)
        if (isInvalidChar(s[i]))
            return true;
    return false;
}

} // namespace

QString removeInvalidChars(const QString &text, MessageList &messages)
{
    if (!holdsInvalid(reinterpret_cast<const char16_t *>(text.constData()), text.size()))
        return text;
    qsizetype invalid = 0;
    for (QChar c : text)
        if (isInvalidChar(c.unicode()))
            ++invalid;
    if (invalid == 0)
        return text;
    QString out;
    out.reserve(text.size() - invalid);
    for (QChar c : text) {
        if (isInvalidChar(c.unicode()))
            messages.append(QStringLiteral("Fehler: Ungültiges Zeichen in:") + quotedText(text));
        else
            out.append(c);
    }
    return out;
}

namespace {

// The characters that cleaning changes inside a text.
constexpr std::array<bool, 128> kSpecial = [] {
    std::array<bool, 128> t{};
    t[';'] = true;
    for (int c = 0; c < 32; ++c)
        t[std::size_t(c)] = true;
    for (int c = 0; c < 128; ++c)
        if (isInvalidChar(char16_t(c)))
            t[std::size_t(c)] = true;
    return t;
}();

// Whether any of the characters is one that cleaning changes inside a text.
bool holdsSpecial(const char16_t *s, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i semicolon = _mm_set1_epi16(';'), control = _mm_set1_epi16(31);
    const __m128i lowerCase = _mm_set1_epi16(0x20), braceLow = _mm_set1_epi16(0x7B), three = _mm_set1_epi16(3);
    const __m128i zero = _mm_setzero_si128();
    // All lanes set where the character is special.
    const auto hits = [&](const char16_t *at) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        // c == ';' or c <= 31, unsigned
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(c, semicolon), _mm_cmpeq_epi16(_mm_subs_epu16(c, control), zero));
        // (c | 0x20) - 0x7B <= 3, unsigned: [ \ ] ^ (0x5B to 0x5E) and { | } ~ (0x7B to 0x7E)
        const __m128i folded = _mm_sub_epi16(_mm_or_si128(c, lowerCase), braceLow);
        return _mm_or_si128(hit, _mm_cmpeq_epi16(_mm_subs_epu16(folded, three), zero));
    };
    for (; i + 16 <= n; i += 16)
        if (_mm_movemask_epi8(_mm_or_si128(hits(s + i), hits(s + i + 8))))
            return true;
    if (i + 8 <= n) {
        if (_mm_movemask_epi8(hits(s + i)))
            return true;
        i += 8;
    }
    // The last characters in one more block, overlapping the one before.
    if (n >= 8 && i < n)
        return _mm_movemask_epi8(hits(s + n - 8)) != 0;
#endif
    for (; i < n; ++i)
        if (s[i] < 128 && kSpecial[s[i]])
            return true;
    return false;
}

} // namespace

bool needsCleaning(QStringView raw)
{
    const qsizetype n = raw.size();
    if (n == 0)
        return false;
    const char16_t *s = reinterpret_cast<const char16_t *>(raw.data());
    return s[0] <= 32 || s[n - 1] <= 32 || holdsSpecial(s, n);
}

QString cleanCellText(const QString &raw, MessageList &messages)
{
    if (!needsCleaning(raw))
        return raw;
    const qsizetype n = raw.size();

    QString text = raw;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u';')
            text[i] = u',';
        else if (c < 32) // line breaks, tabs and every other control character
            text[i] = u' ';
    }
    QString result = trimmed(removeInvalidChars(text, messages));
    if (result != raw)
        messages.append(QStringLiteral("Info: Ungültiges Eingabe Daten in:") + quotedText(raw) + QStringLiteral("->") +
                        quotedText(result));
    return result;
}

QString sanitizeSettingText(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u';')
            text[i] = u',';
        else if (c < 32) // line breaks, tabs and every other control character
            text[i] = u' ';
    }
    return text;
}

} // namespace dn

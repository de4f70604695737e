/*
 * UTF-16 helpers that work on raw code units. Trimming and the blank test treat every code up to
 * 32 as blank. The three character filters share filterTrimmed, which keeps the chosen units and
 * then trims the result. replaceText repeats a replacement until no occurrence remains, using
 * findPair, vectorised with SSE2 where available, to find runs of one character. quotedText makes
 * cell text fit on a single message line.
 */
#include "text/texthelpers.h"

#include <algorithm>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dn {
namespace {

// The first i from `from` on with t[i] == t[i + 1] == c; n when there is none.
qsizetype findPair(const char16_t *t, qsizetype n, char16_t c, qsizetype from)
{
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i cc = _mm_set1_epi16(static_cast<short>(c));
    // Each step compares eight units at i and eight at i + 1; i + 9 <= n keeps the second load
    // inside the text, and the scalar loop finishes the rest.
    for (; i + 9 <= n; i += 8) {
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i)), cc);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i + 1)), cc);
        // movemask gives two bits per 16-bit lane, so halving the index of the lowest set bit
        // yields the lane of the first pair.
        if (const int hit = _mm_movemask_epi8(_mm_and_si128(a, b)))
            return i + __builtin_ctz(unsigned(hit)) / 2;
    }
#endif
    for (; i + 1 < n; ++i)
        if (t[i] == c && t[i + 1] == c)
            return i;
    return n;
}

// Small letters a..z are tested as their capitals.
inline unsigned testCode(char16_t c) { return (c >= 97 && c <= 122) ? c - 32u : c; }

template <typename Pred>
QString filterTrimmed(QStringView text, Pred keep)
{
    // Sized for the case where every unit is kept, then shortened.
    QString out(text.size(), Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    char16_t *const begin = d;
    for (QChar ch : text)
        if (keep(ch.unicode()))
            *d++ = ch.unicode();
    // Trim in place: nothing kept is below 20, but blanks and codes 20..32 are.
    char16_t *end = d;
    char16_t *first = begin;
    while (first < end && *first <= 32)
        ++first;
    while (end > first && end[-1] <= 32)
        --end;
    // If leading blanks were trimmed, the kept range is copied into a new string; otherwise the
    // buffer is just shortened.
    if (first != begin)
        return QString(reinterpret_cast<const QChar *>(first), end - first);
    out.truncate(end - begin);
    return out;
}

} // namespace

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    // With nothing to trim, `text` itself is returned.
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

bool isBlank(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

QString replaceChar(QString text, QChar find, QChar replacement)
{
    // `text` is taken by value, so the caller's string is left untouched.
    return text.replace(find, replacement);
}

QString replaceText(const QString &text, const QString &pattern, const QString &replacement)
{
    const qsizetype m = pattern.size();
    const qsizetype n = text.size();
    // An empty pattern, or a text shorter than the pattern, leaves the text unchanged.
    if (m == 0 || n < m)
        return text;
    const char16_t *t = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *p = reinterpret_cast<const char16_t *>(pattern.constData());

    // A run of one character shrinking to that character (the blank runs of
    // the long texts): each maximal run of length L >= m loses m - 1
    // characters per replacement until it is shorter than m.
    const bool runOfOne = m > 1 && replacement.size() == 1 &&
                          std::all_of(p, p + m, [&](char16_t c) { return c == replacement.at(0).unicode(); });
    if (runOfOne) {
        const char16_t c = p[0];
        qsizetype first = 0; // start of the first run that long
        for (;;) {
            // A run of two or more starts at a pair, found quickly.
            first = findPair(t, n, c, first);
            // No run reaches length m, so the text is returned as it is, without a new buffer.
            if (first >= n)
                return text;
            qsizetype run = 2;
            while (first + run < n && t[first + run] == c)
                ++run;
            // Runs shorter than m are skipped whole, and the search resumes after them.
            if (run >= m)
                break;
            first += run;
        }
        QString out(n, Qt::Uninitialized);
        char16_t *d = std::copy(t, t + first, reinterpret_cast<char16_t *>(out.data()));
        for (qsizetype i = first; i < n;) {
            if (t[i] != c) {
                *d++ = t[i++];
                continue;
            }
            qsizetype run = 0;
            while (i < n && t[i] == c) {
                ++run;
                ++i;
            }
            // Each replacement shortens a run by m - 1 until it is below m, which leaves (run - 1)
            // % (m - 1) + 1: with a pattern of three blanks, a run of 6 becomes 4 and then 2.
            const qsizetype keep = run < m ? run : (run - 1) % (m - 1) + 1;
            d = std::fill_n(d, keep, c);
        }
        out.truncate(d - reinterpret_cast<char16_t *>(out.data()));
        return out;
    }

    bool found = false;
    // A quick first scan: without any occurrence the text is returned as it is.
    for (qsizetype i = 0; i + m <= n && !found; ++i)
        found = t[i] == p[0] && std::equal(p + 1, p + m, t + i + 1);
    if (!found)
        return text;
    // QString::replace works left to right over the original text and does not search inserted
    // text again.
    if (replacement.contains(pattern)) {
        QString once = text;
        return once.replace(pattern, replacement);
    }
    // The text before the newest occurrence never holds the pattern, so a new
    // occurrence can only end inside what was appended last. Feeding every
    // character through `out` and re-feeding each replacement finds exactly
    // the occurrences that restarting the search from the beginning finds.
    std::u16string out;
    out.reserve(std::size_t(text.size()));
    const std::u16string_view pat(reinterpret_cast<const char16_t *>(pattern.data()), std::size_t(m));
    const std::u16string_view rep(reinterpret_cast<const char16_t *>(replacement.data()),
                                  std::size_t(replacement.size()));
    // Example with pattern "ab" and replacement "b": feeding "aab" matches at the end and leaves
    // "a"; re-feeding "b" matches again and leaves "b", just as two restarts from the beginning
    // would.
    auto feed = [&](char16_t c, auto &self) -> void {
        out.push_back(c);
        // Testing the last unit first skips the tail comparison for most characters.
        if (c == pat.back() && out.size() >= pat.size() &&
            std::u16string_view(out).substr(out.size() - pat.size()) == pat) {
            out.resize(out.size() - pat.size());
            for (char16_t r : rep)
                self(r, self);
        }
    };
    for (QChar c : text)
        feed(c.unicode(), feed);
    return QString::fromUtf16(out.data(), qsizetype(out.size()));
}

QString takeToken(QString &text, QChar separator)
{
    // Example: "a;b;c" with ';' returns "a" and leaves "b;c".
    const qsizetype pos = text.indexOf(separator);
    if (pos < 0) {
        QString token = text;
        text.clear();
        return token;
    }
    QString token = text.left(pos);
    text.remove(0, pos + 1);
    return token;
}

QString filterTextChars(QStringView text)
{
    return filterTrimmed(text, [](char16_t c) { return isTextChar(c); });
}

QString filterNumberChars(QStringView text)
{
    // Codes 43 to 46 are + , - . and codes 48 to 57 are the digits.
    return filterTrimmed(text, [](char16_t c) { return (c >= 43 && c <= 46) || (c >= 48 && c <= 57); });
}

bool isCodeChar(char16_t c)
{
    // testCode lifts a..z to A..Z, so lower-case letters pass the A..Z test; ÄÖÜßäöü pass through
    // isGermanLetter.
    const unsigned code = testCode(c);
    return code == 45 || (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || isGermanLetter(char16_t(code));
}

QString filterCodeChars(QStringView text)
{
    return filterTrimmed(text, [](char16_t c) { return isCodeChar(c); });
}

QString keepAlphaNum(QStringView text)
{
    // Nothing kept is blank, so no trimming is needed.
    QString out(text.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            *d++ = ch;
    }
    out.truncate(d - out.data());
    return out;
}

QString upperAscii(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= u'a' && c <= u'z')
            text[i] = QChar(char16_t(c - 32));
    }
    return text;
}

QString quotedText(QStringView text, qsizetype maxChars)
{
    // maxChars counts UTF-16 units.
    const bool cut = text.size() > maxChars;
    const QStringView shown = cut ? text.left(maxChars) : text;
    QString out;
    out.reserve(shown.size() + 3);
    for (QChar ch : shown) {
        const char16_t c = ch.unicode();
        if (c >= 32) {
            out += ch;
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else {
            // Other control codes become \x with two upper-case hex digits, so code 1 is written
            // \x01.
            out += QStringLiteral("\\x") + QString::number(c, 16).rightJustified(2, u'0').toUpper();
        }
    }
    if (cut)
        out += QStringLiteral("...");
    return out;
}

} // namespace dn

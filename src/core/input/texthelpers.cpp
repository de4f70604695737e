/*
 * ASCII-based text helpers that consult no locale. Trimming and the blank test treat every code
 * unit up to 32 as white space. The filters keep characters by fixed code ranges and then trim;
 * they test a-z as their capitals but append the original character, and always keep the German
 * letters. The remaining helpers replace, split and upper-case text.
 */
#include "texthelpers.h"

namespace dn {
namespace {

// Small letters a..z are tested as their capitals.
inline unsigned testCode(char16_t c) { return (c >= 97 && c <= 122) ? c - 32u : c; }

inline bool isGermanLetter(unsigned code)
{
    // Latin-1 code points of Ä, Ö, Ü, ß, ä, ö and ü.
    return code == 196 || code == 214 || code == 220 || code == 223 || code == 228 || code == 246 || code == 252;
}

template <typename Pred>
QString filterTrimmed(QStringView text, Pred keep)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text)
        if (keep(testCode(ch.unicode())))
            out.append(ch);
    return trimmed(out);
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
    // When there is nothing to strip, the input itself is returned rather than a substring.
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

bool isBlank(QStringView text)
{
    // Empty text counts as blank.
    for (QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

QString replaceChar(QString text, QChar find, QChar replacement)
{
    return text.replace(find, replacement);
}

QString replaceText(const QString &text, const QString &pattern, const QString &replacement)
{
    const qsizetype m = pattern.size();
    if (m == 0 || text.size() < m)
        return text;
    if (!text.contains(pattern))
        return text;
    // If the replacement contains the pattern, repeated rescanning would never end, so one
    // left-to-right pass replaces only the occurrences in the original text.
    if (replacement.contains(pattern)) {
        QString once = text;
        return once.replace(pattern, replacement);
    }
    // The text before the newest occurrence never holds the pattern, so a new
    // occurrence can only end inside what was appended last. Feeding every
    // character through `out` and re-feeding each replacement finds exactly
    // the occurrences that restarting the search from the beginning finds.
    QString out;
    out.reserve(text.size());
    const QStringView pat(pattern);
    // Example: text aab, pattern ab, replacement b. After aab is fed, the match is cut back to a
    // and b is re-fed; ab then matches again and leaves b, the same result as replacing until no
    // occurrence is left.
    auto feed = [&](QChar c, auto &self) -> void {
        out.append(c);
        if (out.size() >= m && QStringView(out).right(m) == pat) {
            out.chop(m);
            for (QChar r : replacement)
                self(r, self);
        }
    };
    for (QChar c : text)
        feed(c, feed);
    return out;
}

QString takeToken(QString &text, QChar separator)
{
    const qsizetype pos = text.indexOf(separator);
    // Without a separator, the whole text is the token and text is left empty. Otherwise the
    // separator is consumed, so a;b;c yields a and leaves b;c.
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
    // Keeps codes 20 to 122 after capital folding, so '{', '|', '}', '~' and every non-ASCII
    // character other than the German letters are dropped.
    return filterTrimmed(text, [](unsigned code) { return (code >= 20 && code <= 122) || isGermanLetter(code); });
}

QString filterNumberChars(QStringView text)
{
    // Keeps '+', ',', '-', '.' and the digits: EUR 1.234,50 becomes 1.234,50.
    return filterTrimmed(text, [](unsigned code) { return (code >= 43 && code <= 46) || (code >= 48 && code <= 57); });
}

bool isCodeChar(char16_t c)
{
    const unsigned code = testCode(c);
    return code == 45 || (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || isGermanLetter(code);
}

QString filterCodeChars(QStringView text)
{
    return filterTrimmed(text, [](unsigned code) {
        return code == 45 || (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || isGermanLetter(code);
    });
}

QString keepAlphaNum(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        // Unlike the filters, this keeps no German letters and does no trimming.
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
            out.append(ch);
    }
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

} // namespace dn

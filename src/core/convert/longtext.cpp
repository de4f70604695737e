#include "convert/longtext.h"

#include "text/cleaning.h"
#include "text/codepage.h"
#include "text/texthelpers.h"

#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dn {
namespace {

constexpr qsizetype kLineWidth = 40;

bool isBreakChar(char16_t c)
{
    return c == u'\n' || c == u' ' || c == u',' || c == u'.' || c == u';';
}

// Length of the line that starts at `start`: the whole rest when it has at
// most 40 characters, else up to and with the last line feed, blank, ",",
// "." or ";" within the first 40, else 40.
qsizetype wrappedLineLength(const char16_t *text, qsizetype start, qsizetype size)
{
    if (size - start <= kLineWidth)
        return size - start;
    qsizetype p = kLineWidth;
    while (p >= 1 && !isBreakChar(text[start + p - 1]))
        --p;
    return p >= 1 ? p : kLineWidth;
}

// For the characters below 256: 1 = kept by FilterTextChars, 2 = kept and
// changed by CleanCellText. Everything from 256 up is dropped.
constexpr std::array<unsigned char, 256> kLineChar = [] {
    std::array<unsigned char, 256> t{};
    for (char16_t c = 0; c < 256; ++c)
        if (isTextChar(c))
            t[c] = (c == u';' || isInvalidChar(c)) ? 2 : 1;
    return t;
}();

// How many of the eight characters at `s`, from the first, are from the
// blank to 'z' and neither dropped nor changed by the filters (';' [ \ ] ^).
// All eight are stored as bytes at `out`; only that many of them count.
int takePlainAscii(const char16_t *s, char *out)
{
#if defined(__SSE2__)
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    const __m128i zero = _mm_setzero_si128();
    // c - 32 > 90, unsigned: outside ' ' .. 'z'
    __m128i other = _mm_subs_epu16(_mm_sub_epi16(c, _mm_set1_epi16(32)), _mm_set1_epi16(90));
    other = _mm_or_si128(_mm_xor_si128(_mm_cmpeq_epi16(other, zero), _mm_set1_epi16(-1)),
                         _mm_cmpeq_epi16(c, _mm_set1_epi16(';')));
    // c - 0x5B <= 3, unsigned: [ \ ] ^
    other = _mm_or_si128(other, _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(c, _mm_set1_epi16(0x5B)),
                                                               _mm_set1_epi16(3)),
                                                zero));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(c, c));
    const unsigned hits = unsigned(_mm_movemask_epi8(other));
    return hits ? __builtin_ctz(hits) / 2 : 8;
#else
    (void)s;
    (void)out;
    return 0;
#endif
}

// Appends one line of the wrapped text to a T record: FilterTextChars, then
// CleanCellText, then the record's code page. A line that cleaning would
// change takes the general way, with its messages.
void appendLine(std::string &record, QStringView line, MessageList &messages)
{
    if (line.size() <= 256) {
        // Taken straight into the record: bytes gathered in a buffer and
        // copied from there at once are read back before the processor has
        // stored them, which stalls the copy.
        const std::size_t base = record.size();
        const qsizetype size = line.size();
        record.resize(base + std::size_t(size));
        char *const buffer = record.data() + base;
        int n = 0;
        bool plain = true;
        const char16_t *s = reinterpret_cast<const char16_t *>(line.data());
        for (qsizetype i = 0; i < size; ++i) {
            // No character makes more than one byte: with eight left, eight fit.
            if (i + 8 <= size) {
                const int plain = takePlainAscii(s + i, buffer + n);
                n += plain;
                i += plain;
                if (plain == 8 || i >= size) {
                    --i;
                    continue;
                }
            }
            const char16_t c = s[i];
            const unsigned char kind = c < 256 ? kLineChar[c] : 0;
            if (kind == 0)
                continue;
            plain = plain && kind == 1;
            buffer[n++] = static_cast<char>(c);
        }
        if (plain) {
            int first = 0;
            while (first < n && static_cast<unsigned char>(buffer[first]) <= 32)
                ++first;
            while (n > first && static_cast<unsigned char>(buffer[n - 1]) <= 32)
                --n;
            if (first > 0)
                std::memmove(buffer, buffer + first, std::size_t(n - first));
            record.resize(base + std::size_t(n - first));
            return;
        }
        record.resize(base);
    }
    appendWindows1252(record, cleanCellText(filterTextChars(line), messages));
}

} // namespace

QString wrapLongText(const QString &text)
{
    QString result;
    result.reserve(text.size() + text.size() / kLineWidth + 1);
    const char16_t *t = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (n - start > kLineWidth) {
        const qsizetype length = wrappedLineLength(t, start, n);
        result.append(QStringView(t + start, length));
        result.append(u'\n');
        start += length;
    }
    result.append(QStringView(t + start, n - start));
    return trimmed(result);
}

void addLongTextRecords(TArtikel &article, int row, LineBuffer &data, MessageList &messages, LongTextMemo *memo)
{
    if (article.langtext.isEmpty() && article.bezeichnung1.size() > 80) {
        article.langtext = article.bezeichnung1;
        messages.append(QStringLiteral("Info: Langtext automatisch erzeugt") + quotedText(article.langtext));
    }
    if (isBlank(article.langtext)) {
        article.textkennzeichen = '0';
        return;
    }
    const QStringView given(article.langtext);
    if (memo && memo->valid && given == QStringView(memo->text)) {
        std::uint32_t begin = 0;
        for (const std::uint32_t end : memo->tailEnds) {
            data.appendBuilt([&](std::string &record) {
                record.append("T;N;", 4);
                appendDecimal(record, row);
                record.append(memo->tails, begin, end - begin);
            });
            begin = end;
        }
        article.textkennzeichen = '3';
        return;
    }
    const qsizetype messagesBefore = messages.size();
    if (memo) {
        memo->valid = false;
        memo->tails.clear();
        memo->tailEnds.clear();
    }
    QString text = removeInvalidChars(article.langtext, messages);
    text = replaceText(text, QStringLiteral("    "), QStringLiteral(" "));
    text = trimmed(replaceText(text, QStringLiteral("  "), QStringLiteral(" ")));

    // The lines are taken one after the other; what matters of the rest is
    // whether it still holds a non-blank or a code character at all. A text
    // without line feeds (every cell text: cleaning turned them into blanks)
    // is wrapped line by line as the lines are taken; the wrapped text itself
    // is never needed.
    const bool hasLineFeed = text.contains(u'\n');
    if (hasLineFeed)
        text = wrapLongText(text);
    const char16_t *t = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    qsizetype lastNonBlank = -1, lastCode = -1;
    for (qsizetype i = n - 1; i >= 0 && (lastNonBlank < 0 || lastCode < 0); --i) {
        if (lastNonBlank < 0 && t[i] > 32)
            lastNonBlank = i;
        if (lastCode < 0 && isCodeChar(t[i]))
            lastCode = i;
    }
    qsizetype pos = 0;
    auto appendNextLine = [&](std::string &record) {
        qsizetype end;
        qsizetype next;
        if (hasLineFeed) {
            end = text.indexOf(u'\n', pos);
            if (end < 0)
                end = n;
            next = end + 1;
        } else {
            end = pos + wrappedLineLength(t, pos, n);
            next = end;
        }
        appendLine(record, QStringView(t + pos, end - pos), messages);
        pos = next;
    };
    int lineNo = 1;
    do {
        data.appendBuilt([&](std::string &record) {
            record.append("T;N;", 4);
            appendDecimal(record, row);
            const std::size_t tail = record.size();
            record.append(";;", 2);
            appendDecimal(record, lineNo);
            record.append(";;", 2);
            appendNextLine(record);
            record += ';';
            ++lineNo;
            appendDecimal(record, lineNo);
            if (pos <= lastNonBlank) {
                record.append(";;", 2);
                appendNextLine(record);
                record += ';';
                ++lineNo;
            } else {
                record.append(";;;", 3);
            }
            if (memo) {
                memo->tails.append(record, tail);
                memo->tailEnds.push_back(std::uint32_t(memo->tails.size()));
            }
        });
    } while (pos <= lastCode);
    if (memo && messages.size() == messagesBefore) {
        memo->text.assign(reinterpret_cast<const char16_t *>(given.data()), std::size_t(given.size()));
        memo->valid = true;
    }
    article.textkennzeichen = '3';
}

} // namespace dn

/*
 * Turns an article's long text into text records: the text is cleaned, wrapped into lines of at
 * most 40 characters and written two lines per record into the data buffer, with the article's
 * text flag set to '3', or to '0' when there is no text.
 */
#include "longtext.h"

#include "cleaning.h"
#include "codepage.h"
#include "texthelpers.h"

namespace dn {
namespace {

constexpr qsizetype kLineWidth = 40;

bool isBreakChar(char16_t c)
{
    return c == u'\n' || c == u' ' || c == u',' || c == u'.' || c == u';';
}

} // namespace

QString wrapLongText(const QString &text)
{
    QString result;
    result.reserve(text.size() + text.size() / kLineWidth + 1);
    qsizetype start = 0;
    const qsizetype n = text.size();
    // Each pass cuts one line ending with the last break character within the next 40, e.g. 50
    // characters with a space at index 34 give a line of 35 and a rest of 15; without a break
    // character the cut falls at 40.
    while (n - start > kLineWidth) {
        qsizetype p = kLineWidth;
        while (p >= 1 && !isBreakChar(text.at(start + p - 1).unicode()))
            --p;
        if (p < 1)
            p = kLineWidth;
        result.append(QStringView(text).mid(start, p));
        result.append(u'\n');
        start += p;
    }
    result.append(QStringView(text).mid(start));
    return trimmed(result);
}

void addLongTextRecords(TArtikel &article, int row, LineBuffer &data, MessageList &messages)
{
    // Only an empty long text is filled from a name longer than 80 characters.
    if (article.langtext.isEmpty() && article.bezeichnung1.size() > 80) {
        article.langtext = article.bezeichnung1;
        messages.append(QStringLiteral("Info: Langtext automatisch erzeugt") + article.langtext);
    }
    if (isBlank(article.langtext)) {
        article.textkennzeichen = '0';
        return;
    }
    QString text = removeInvalidChars(article.langtext, messages);
    text = replaceText(text, QStringLiteral("    "), QStringLiteral(" "));
    text = trimmed(replaceText(text, QStringLiteral("  "), QStringLiteral(" ")));
    article.langtext = wrapLongText(text);

    // The rest of the text is article.langtext from `pos` on; what matters of
    // it is whether it still holds a non-blank or a code character at all.
    const QString &wrapped = article.langtext;
    const qsizetype n = wrapped.size();
    qsizetype lastNonBlank = -1, lastCode = -1;
    // Scans backwards and stops once both positions are known; the record loop ends past lastCode
    // and leaves a record's second line empty past lastNonBlank.
    for (qsizetype i = n - 1; i >= 0 && (lastNonBlank < 0 || lastCode < 0); --i) {
        const char16_t c = wrapped.at(i).unicode();
        if (lastNonBlank < 0 && c > 32)
            lastNonBlank = i;
        if (lastCode < 0 && isCodeChar(c))
            lastCode = i;
    }
    qsizetype pos = 0;
    auto takeLine = [&]() {
        qsizetype end = wrapped.indexOf(u'\n', pos);
        if (end < 0)
            end = n;
        const QString line = cleanCellText(filterTextChars(QStringView(wrapped).mid(pos, end - pos)), messages);
        pos = end + 1;
        return line;
    };
    const std::string rowText = std::to_string(row);
    int lineNo = 1;
    std::string record;
    do {
        record = "T;N;" + rowText + ";;" + std::to_string(lineNo) + ";;";
        appendWindows1252(record, takeLine());
        record += ';';
        ++lineNo;
        record += std::to_string(lineNo);
        if (pos <= lastNonBlank) {
            record += ";;";
            appendWindows1252(record, takeLine());
            record += ';';
            ++lineNo;
        } else {
            record += ";;;";
        }
        data.append(record);
    } while (pos <= lastCode);
    article.textkennzeichen = '3';
}

} // namespace dn

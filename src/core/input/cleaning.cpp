#include "cleaning.h"

#include "texthelpers.h"

namespace dn {

QString removeInvalidChars(const QString &text, MessageList &messages)
{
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
            messages.append(QStringLiteral("Fehler: Ungültiges Zeichen in:") + text);
        else
            out.append(c);
    }
    return out;
}

QString cleanCellText(const QString &raw, MessageList &messages)
{
    const qsizetype n = raw.size();
    if (n == 0)
        return raw;
    bool needsWork = raw.at(0).unicode() <= 32 || raw.at(n - 1).unicode() <= 32;
    for (qsizetype i = 0; !needsWork && i < n; ++i) {
        const char16_t c = raw.at(i).unicode();
        needsWork = c == u';' || c == u'\n' || c == u'\r' || isInvalidChar(c);
    }
    if (!needsWork)
        return raw;

    QString text = raw;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u';')
            text[i] = u',';
        else if (c == u'\n' || c == u'\r')
            text[i] = u' ';
    }
    QString result = trimmed(removeInvalidChars(text, messages));
    if (result != raw)
        messages.append(QStringLiteral("Info: Ungültiges Eingabe Daten in:") + raw + QStringLiteral("->") + result);
    return result;
}

QString sanitizeSettingText(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u';')
            text[i] = u',';
        else if (c == u'\n' || c == u'\r')
            text[i] = u' ';
    }
    return text;
}

} // namespace dn

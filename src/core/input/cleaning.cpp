/*
 * Cleans cell text for export: ';' becomes ',', line breaks become spaces, invalid characters are
 * dropped, and characters up to 32 are trimmed from both ends. cleanCellText first decides, from
 * the end characters and the kSpecial table, whether any of this can apply, and returns its input
 * unchanged when none can. It reports a changed text as an info message. sanitizeSettingText
 * applies only the two replacements.
 */
#include "cleaning.h"

#include "texthelpers.h"

#include <array>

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

namespace {

// The characters that cleaning changes inside a text.
constexpr std::array<bool, 128> kSpecial = [] {
    std::array<bool, 128> t{};
    t[';'] = t['\n'] = t['\r'] = true;
    for (int c = 0; c < 128; ++c)
        if (isInvalidChar(char16_t(c)))
            t[std::size_t(c)] = true;
    return t;
}();

} // namespace

QString cleanCellText(const QString &raw, MessageList &messages)
{
    const qsizetype n = raw.size();
    if (n == 0)
        return raw;
    const char16_t *s = reinterpret_cast<const char16_t *>(raw.constData());
    bool needsWork = s[0] <= 32 || s[n - 1] <= 32;
    for (qsizetype i = 0; !needsWork && i < n; ++i)
        needsWork = s[i] < 128 && kSpecial[s[i]];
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
    // The replacements run before invalid characters are removed, so ';', CR and LF are always
    // replaced and never dropped: "a;" followed by a line feed becomes "a, " and then "a," after
    // trimming.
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

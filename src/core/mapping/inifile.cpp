/*
 * Parses INI bytes in one pass into sections of key/value pairs. decode drops a UTF-8 byte-order
 * mark and falls back to Windows-1252 when the UTF-8 decoder reports an error. fromBytes splits
 * lines on LF, CR or CRLF and collects key=value lines under the latest section header. value
 * searches that section's keys in file order.
 */
#include "mapping/inifile.h"

#include "text/codepage.h"
#include "text/texthelpers.h"

#include <QStringDecoder>

namespace dn {

QString IniFile::decode(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(view);
    if (!utf8.hasError())
        return text;
    return fromWindows1252(std::string_view(view.data(), std::size_t(view.size())));
}

IniFile IniFile::fromBytes(const QByteArray &bytes)
{
    IniFile ini;
    const QString text = decode(bytes);
    Section *current = nullptr;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // start may equal n, so a last line without a line break is still read.
    while (start <= n) {
        qsizetype end = start;
        while (end < n && text.at(end) != u'\n' && text.at(end) != u'\r')
            ++end;
        const QString line = trimmed(text.mid(start, end - start));
        if (end < n && text.at(end) == u'\r' && end + 1 < n && text.at(end + 1) == u'\n')
            ++end;
        start = end + 1;

        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // Without a closing bracket, the rest of the line is the name.
            const QString name = trimmed(line.mid(1, close < 0 ? -1 : close - 1));
            // Sections are found by their folded name: a file of many
            // sections is read in linear time.
            const QString key = name.toCaseFolded();
            auto it = ini.m_index.constFind(key);
            if (it == ini.m_index.constEnd()) {
                it = ini.m_index.insert(key, ini.m_sections.size());
                ini.m_sections.push_back(Section{name, {}});
            }
            // A repeated header reopens the first section, so later keys append there and value
            // finds the earlier ones first. current is taken after push_back, because push_back
            // may move the sections.
            current = &ini.m_sections[it.value()];
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!current || eq < 0)
            continue;
        // The line splits at the first '=': a = b = c gives key a and value b = c.
        current->entries.emplace_back(trimmed(line.left(eq)), trimmed(line.mid(eq + 1)));
    }
    return ini;
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const auto it = m_index.constFind(section.toCaseFolded());
    if (it == m_index.constEnd())
        return std::nullopt;
    for (const auto &[k, v] : m_sections[it.value()].entries)
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    return std::nullopt;
}

} // namespace dn

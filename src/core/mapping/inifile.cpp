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
            const QString name = trimmed(line.mid(1, close < 0 ? -1 : close - 1));
            current = nullptr;
            for (Section &s : ini.m_sections)
                if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                    current = &s;
            if (!current) {
                ini.m_sections.push_back(Section{name, {}});
                current = &ini.m_sections.back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!current || eq < 0)
            continue;
        current->entries.emplace_back(trimmed(line.left(eq)), trimmed(line.mid(eq + 1)));
    }
    return ini;
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    for (const Section &s : m_sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        for (const auto &[k, v] : s.entries)
            if (k.compare(key, Qt::CaseInsensitive) == 0)
                return v;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace dn

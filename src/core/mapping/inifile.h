// A small reader for INI text: sections in brackets, key=value lines. Section
// and key names compare without regard to case; keys and values are trimmed
// (characters <= 32). The first of duplicate sections or keys wins. Text is
// UTF-8 (with or without byte-order mark), or Windows-1252 when the bytes are
// not valid UTF-8.
#pragma once

#include <QByteArray>
#include <QString>
#include <QHash>
#include <optional>
#include <utility>
#include <vector>

namespace dn {

class IniFile {
public:
    static IniFile fromBytes(const QByteArray &bytes);

    std::optional<QString> value(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key, const QString &fallback) const
    {
        return value(section, key).value_or(fallback);
    }

    // Text decoding used for the file: UTF-8, else Windows-1252.
    static QString decode(const QByteArray &bytes);

private:
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> entries;
    };
    std::vector<Section> m_sections;
    QHash<QString, std::size_t> m_index; // case-folded name -> section
};

} // namespace dn

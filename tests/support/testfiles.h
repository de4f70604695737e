// Writing small input files for tests.
#pragma once

#include "support/workbookfixtures.h" // writeFile

#include <QFile>
#include <QString>
#include <QStringList>
#include <vector>

namespace dn::test {

// A ";"-separated UTF-8 CSV file; every field is quoted.
inline void writeCsv(const QString &path, const std::vector<QStringList> &rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    for (const QStringList &row : rows) {
        QStringList quoted;
        for (QString field : row)
            quoted << u'"' + field.replace(u'"', QStringLiteral("\"\"")) + u'"';
        f.write(quoted.join(u';').toUtf8() + "\r\n");
    }
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace dn::test

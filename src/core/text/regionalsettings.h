// The user's regional settings as the conversion uses them: decimal separator
// for parsing and writing numbers, date and time formats for date cells and
// the run log. Taken once from the locale (German conventions under the C
// locale); tests and the command line can fix them.
#pragma once

#include <QChar>
#include <QString>

namespace dn {

struct RegionalSettings {
    QChar decimalSeparator = u',';
    QString shortDateFormat = QStringLiteral("dd.MM.yyyy"); // QDate::toString format
    QString longTimeFormat = QStringLiteral("HH:mm:ss");    // QTime::toString format

    static RegionalSettings fromSystemLocale();
};

} // namespace dn

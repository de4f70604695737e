#include "text/regionalsettings.h"

#include <QLocale>

namespace dn {

RegionalSettings RegionalSettings::fromSystemLocale()
{
    const QLocale locale = QLocale::system();
    RegionalSettings s;
    // The C/POSIX locale is no regional setting anybody chose (servers,
    // containers): the German conventions of this program's users apply.
    if (locale.language() == QLocale::C)
        return s;
    const QString sep = locale.decimalPoint();
    s.decimalSeparator = sep.isEmpty() ? QChar(u'.') : sep.at(0);
    s.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    s.longTimeFormat = locale.timeFormat(QLocale::LongFormat);
    // Long time formats of some locales carry a time zone; a cell has none.
    s.longTimeFormat.remove(QLatin1String(" t")).remove(QLatin1String("t"));
    s.longTimeFormat = s.longTimeFormat.trimmed();
    if (s.longTimeFormat.isEmpty())
        s.longTimeFormat = QStringLiteral("HH:mm:ss");
    return s;
}

} // namespace dn

/*
 * Reads a mapping file's INI text into the expected headings and the fixed run settings, and
 * judges beforehand why a path cannot serve as one. readMappingFile renames each field's heading
 * under [Mapping], keyed by the heading the field holds now, then reads the four [Static] texts
 * and FaktorLP100, writing problems to the run log instead of throwing. mappingFileProblem is a
 * separate check that readMappingFile does not call.
 */
#include "mapping/mappingfile.h"

#include "text/cleaning.h"
#include "mapping/inifile.h"
#include "text/texthelpers.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <limits>
#include <sys/stat.h>

namespace dn {

// An optional sign, then an optional "$" or "0x" prefix, then digits; "-0x10" gives -16 and
// "$FFFFFFFF" gives -1.
std::optional<int> parseIniInteger(const QString &text)
{
    QString s = trimmed(text);
    bool negative = false;
    if (s.startsWith(u'-') || s.startsWith(u'+')) {
        negative = s.startsWith(u'-');
        s.remove(0, 1);
    }
    int base = 10;
    if (s.startsWith(u'$')) {
        base = 16;
        s.remove(0, 1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s.remove(0, 2);
    }
    if (s.isEmpty())
        return std::nullopt;
    long long value = 0;
    for (QChar ch : s) {
        // Only ASCII 0 to 9 are digits, and a to f only in base 16; any other character, a space
        // inside included, makes the whole text no number.
        const int digit = ch.isDigit() && ch.unicode() < 128 ? ch.unicode() - u'0'
                          : (base == 16 && ch.toLower() >= u'a' && ch.toLower() <= u'f')
                              ? ch.toLower().unicode() - u'a' + 10
                              : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        // The cap after each digit keeps the long long from overflowing; 2147483648 lets
        // "-2147483648" through, while the positive "2147483648" is refused at the range check
        // below.
        if (value > (base == 16 ? 0xFFFFFFFFLL : 2147483648LL))
            return std::nullopt;
    }
    // "0x80000000" becomes -2147483648; with a minus sign no such folding happens, so
    // "-0xFFFFFFFF" falls out of range and is refused.
    if (base == 16 && !negative && value > std::numeric_limits<int>::max())
        value -= 0x100000000LL; // hexadecimal denotes the 32-bit pattern
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

QString mappingFileProblem(const QString &path)
{
    const QFileInfo info(path);
    struct stat status;
    // QFileInfo::exists follows links, so a looped link reads as missing; only stat's ELOOP tells
    // it apart from a broken link.
    if (!info.exists() && info.isSymLink() && ::stat(QFile::encodeName(path).constData(), &status) != 0 &&
        errno == ELOOP)
        return QStringLiteral("the symbolic links of the mapping file form a loop");
    if (!info.exists())
        return QStringLiteral("mapping file not found");
    if (info.isDir())
        return QStringLiteral("the mapping file is a directory");
    // kMaxMappingFileBytes is 1 MiB, which the message gives as 1024 KiB.
    if (info.size() > kMaxMappingFileBytes)
        return QStringLiteral("the mapping file is larger than %1 KiB, more than a mapping file can be")
            .arg(kMaxMappingFileBytes >> 10);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the mapping file cannot be read: ") + file.errorString();
    // A pipe can be read once only: its content is looked at when it is read.
    if (!file.isSequential() && file.read(1 << 16).contains('\0'))
        return QStringLiteral("the mapping file is not a text file");
    return QString();
}

void readMappingFile(const QString &path, ExpectedHeadings &headings, RunSettings &settings, const RunLog &log)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        log.write(QStringLiteral("Mappingfile File not found: ") + path);
        return;
    }
    QFile file(path);
    // Reading one byte past the limit tells a file of exactly the limit from a larger one without
    // reading all of it; an open failure gives empty bytes, which go on as an empty INI text.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.read(kMaxMappingFileBytes + 1) : QByteArray();
    if (bytes.size() > kMaxMappingFileBytes) {
        log.write(QStringLiteral("Mappingfile zu groß, nicht gelesen: ") + path);
        return;
    }
    const IniFile ini = IniFile::fromBytes(bytes);
    log.write(QStringLiteral("Lese Mappingfile") + path);

    const QString mapping = QStringLiteral("Mapping");
    // The current heading is both the key and the default, so a field without an entry keeps its
    // heading, only trimmed.
    for (int f = 1; f <= kFieldCount; ++f)
        headings.set(f, trimmed(ini.value(mapping, headings.at(f), headings.at(f))));

    const QString statics = QStringLiteral("Static");
    auto readStatic = [&](const char *key, QString &field) {
        field = sanitizeSettingText(trimmed(ini.value(statics, QString::fromLatin1(key), field)));
    };
    readStatic("Hauptwarengruppe", settings.hauptwarengruppe);
    readStatic("WarengruppenBezeichnung", settings.warengruppenBezeichnung);
    readStatic("Waehrung", settings.waehrung);
    readStatic("Mengeneinheit", settings.mengeneinheit);

    // FaktorLP100 counts hundredths: "250" gives a factor of 2.5; a missing, non-integer or
    // non-positive value leaves 100, that is 1.0.
    int factor100 = 100;
    if (const auto raw = ini.value(statics, QStringLiteral("FaktorLP100"))) {
        const auto parsed = parseIniInteger(*raw);
        if (!parsed) {
            log.write(QStringLiteral("FaktorLP100 ist keine ganze Zahl: \"") + *raw +
                      QStringLiteral("\", Faktor 1.0 wird verwendet"));
        } else if (*parsed <= 0) {
            log.write(QStringLiteral("FaktorLP100 muss größer als 0 sein: \"") + *raw +
                      QStringLiteral("\", Faktor 1.0 wird verwendet"));
        } else {
            factor100 = *parsed;
        }
    }
    settings.faktorLP = factor100 / 100.0;
}

} // namespace dn

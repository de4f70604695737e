/*
 * Parses the desktop program's arguments into a CommandLine. Each named parameter is found by a
 * prefix match that ignores ASCII case, and a first argument is taken as the workbook when no
 * InFile= is given. Every given path is also kept in absolute form. usageText builds the message
 * for wrong arguments from the values as given, separating its lines with carriage returns that
 * callers replace.
 */
#include "commandline.h"

#include <QDir>
#include <QFileInfo>

namespace dn::gui {
namespace {

// Only a to z change, each losing 32: 'f' (102) becomes 'F' (70). Umlauts and other letters stay
// as they are, so the match is ASCII-only.
QString upperAscii(QString text)
{
    for (QChar &c : text)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return text;
}

QString trimControls(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    // Spaces and control characters are removed at both ends only, so "InFile= my file.xlsx "
    // yields "my file.xlsx" with its inner space kept.
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QString absolute(const QString &path)
{
    // An empty path stays empty, so a parameter that was not given does not turn into the working
    // directory.
    return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString GetParamValue(const QStringList &arguments, const QString &name)
{
    const QString key = upperAscii(name);
    for (const QString &argument : arguments)
        if (upperAscii(argument.left(key.size())) == key && argument.size() >= key.size())
            return trimControls(argument.mid(key.size()));
    return QString();
}

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine c;
    c.arguments = arguments;
    c.inFile = GetParamValue(arguments, QStringLiteral("InFile="));
    c.outDir = GetParamValue(arguments, QStringLiteral("OutDir="));
    c.mapFile = GetParamValue(arguments, QStringLiteral("MapFile="));
    // The first argument becomes the workbook path only when no InFile= argument exists, whatever
    // that argument contains.
    if (c.inFile.isEmpty() && !arguments.isEmpty())
        c.inFile = arguments.first();
    c.inFilePath = absolute(c.inFile);
    c.outDirPath = absolute(c.outDir);
    c.mapFilePath = absolute(c.mapFile);
    return c;
}


QString usageText(const CommandLine &c)
{
    // Lines are separated by carriage returns; the window replaces them with newlines before
    // showing or printing the text.
    const QChar cr = u'\r';
    return QStringLiteral("Falsche Commandline Parameter!") + cr + QStringLiteral("Format:") + cr +
           QStringLiteral(" DataNorm.exe InFile=<ExcelDatei> [OutDir=<Ausgabeverzeichnis>] "
                          "[MapFile=<Feldmappingdatei>] ") +
           cr + QStringLiteral(" InFile=") + c.inFile + cr + QStringLiteral(" OutDir=") + c.outDir + cr +
           QStringLiteral(" MapFile=") + c.mapFile;
}

} // namespace dn::gui

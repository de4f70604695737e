// The desktop program's command line: "InFile=", "OutDir=" and "MapFile="
// parameters, or a bare workbook path.
#pragma once

#include <QString>
#include <QStringList>

namespace dn::gui {

// The value of the first argument that begins with `name` (its equals sign
// included; letters a to z compared without regard to case), trimmed of
// characters up to code 32; empty when no argument carries the name. The
// value is never shortened: a cut path would name another file.
QString GetParamValue(const QStringList &arguments, const QString &name);

// What the program was started with, as given and as the run uses it.
struct CommandLine {
    QStringList arguments;      // without the program's own path
    QString inFile, outDir, mapFile; // as given (the usage message shows these)

    // The same paths made absolute against the working directory when the
    // line was read, so that they name the same files whatever happens later.
    QString inFilePath, outDirPath, mapFilePath;

    static CommandLine parse(const QStringList &arguments);
};

// The usage message for the values given.
QString usageText(const CommandLine &commandLine);

} // namespace dn::gui

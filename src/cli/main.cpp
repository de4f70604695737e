// datanorm-convert: converts a workbook into a DATANORM file set without a
// window. See `datanorm-convert --help` and README.md.
#include "cliapp.h"

#include "base/temporaryfiles.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // Temporary files go with the process on INT, TERM and HUP.
    dn::temporaryFiles::installSignalCleanup();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KLT"));
    QCoreApplication::setApplicationName(QStringLiteral("Datanorm"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DN_VERSION));
    return dn::runCommandLine(dn::commandLineArguments(argc, argv));
}
